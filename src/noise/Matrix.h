// matrix: a small dense matrix of doubles for the normal equations of least-squares fits.
// Every operation returns a new matrix that the caller releases with matrix::release, or none
// (null) when the computation is impossible; nothing is changed in place.
#pragma once

#include <cstdint>

class matrix {
public:
    // A rows x columns matrix of zeros; none when memory cannot be obtained.
    static matrix* create(std::int32_t rows, std::int32_t columns);
    static matrix* transpose(const matrix* m);
    // None when a's columns differ from b's rows.
    static matrix* multiply(const matrix* a, const matrix* b);
    static matrix* copy(const matrix* m);
    // None for a matrix that is not square (silently) or that cannot be inverted (with a
    // message on standard error).
    static matrix* invert(const matrix* m);
    // Accepts none.
    static void release(matrix* m);

    double& at(std::int32_t i, std::int32_t j) { return data[std::int64_t(i) * columns + j]; }
    double at(std::int32_t i, std::int32_t j) const { return data[std::int64_t(i) * columns + j]; }

    std::int32_t rows = 0;
    std::int32_t columns = 0;
    double* data = nullptr; // rows x columns, row after row

private:
    matrix() = default;
    ~matrix();
};

// The q x p coefficients W = Y Xt (X Xt)^-1 that minimise the squared error of W X against Y,
// X being p x n and Y q x n; none when X Xt cannot be inverted.
matrix* SolveLeastSquares(const matrix* x, const matrix* y);
