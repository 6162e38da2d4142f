#include "noise/Matrix.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace {

constexpr double kSingular = 1e-30;

matrix* NotInvertible(matrix* work, matrix* result) {
    std::fputs("matrix::invert: not invertible, aborting inversion", stderr);
    matrix::release(work);
    matrix::release(result);
    return nullptr;
}

// Gaussian elimination with partial pivoting on a copy, the same row operations applied to an
// identity, then back substitution column by column.
matrix* InvertByElimination(const matrix* m) {
    const int n = m->rows;
    matrix* a = matrix::copy(m);
    matrix* inverse = matrix::create(n, n);
    if (!a || !inverse) {
        matrix::release(a);
        matrix::release(inverse);
        return nullptr;
    }
    for (int i = 0; i < n; ++i)
        inverse->at(i, i) = 1.0;
    for (int i = 0; i < n; ++i) {
        int pivot = i;
        for (int r = i + 1; r < n; ++r)
            if (std::fabs(a->at(r, i)) > std::fabs(a->at(pivot, i)))
                pivot = r;
        if (pivot != i) {
            for (int c = i; c < n; ++c)
                std::swap(a->at(i, c), a->at(pivot, c));
            for (int c = 0; c < n; ++c)
                std::swap(inverse->at(i, c), inverse->at(pivot, c));
        }
        if (std::fabs(a->at(i, i)) < kSingular)
            return NotInvertible(a, inverse);
        for (int r = i + 1; r < n; ++r) {
            const double factor = a->at(r, i) / a->at(i, i);
            for (int c = i; c < n; ++c)
                a->at(r, c) -= factor * a->at(i, c);
            for (int c = 0; c < n; ++c)
                inverse->at(r, c) -= factor * inverse->at(i, c);
        }
    }
    for (int c = 0; c < n; ++c)
        for (int i = n - 1; i >= 0; --i) {
            if (std::fabs(a->at(i, i)) < kSingular)
                return NotInvertible(a, inverse);
            double value = inverse->at(i, c);
            for (int k = i + 1; k < n; ++k)
                value -= a->at(i, k) * inverse->at(k, c);
            inverse->at(i, c) = value / a->at(i, i);
        }
    matrix::release(a);
    return inverse;
}

} // namespace

matrix::~matrix() {
    delete[] data;
}

matrix* matrix::create(std::int32_t rows, std::int32_t columns) {
    if (rows < 0 || columns < 0)
        return nullptr;
    matrix* m = new (std::nothrow) matrix;
    if (!m)
        return nullptr;
    m->rows = rows;
    m->columns = columns;
    m->data = new (std::nothrow) double[std::size_t(rows) * std::size_t(columns) + 1]();
    if (!m->data) {
        delete m;
        return nullptr;
    }
    return m;
}

void matrix::release(matrix* m) {
    delete m;
}

matrix* matrix::transpose(const matrix* m) {
    matrix* t = create(m->columns, m->rows);
    if (!t)
        return nullptr;
    for (int i = 0; i < m->rows; ++i)
        for (int j = 0; j < m->columns; ++j)
            t->at(j, i) = m->at(i, j);
    return t;
}

matrix* matrix::multiply(const matrix* a, const matrix* b) {
    if (a->columns != b->rows)
        return nullptr;
    matrix* p = create(a->rows, b->columns);
    if (!p)
        return nullptr;
    for (int i = 0; i < a->rows; ++i)
        for (int j = 0; j < b->columns; ++j) {
            double sum = 0.0;
            for (int k = 0; k < a->columns; ++k)
                sum += a->at(i, k) * b->at(k, j);
            p->at(i, j) = sum;
        }
    return p;
}

matrix* matrix::copy(const matrix* m) {
    matrix* c = create(m->rows, m->columns);
    if (!c)
        return nullptr;
    for (std::int64_t i = 0; i < std::int64_t(m->rows) * m->columns; ++i)
        c->data[i] = m->data[i];
    return c;
}

matrix* matrix::invert(const matrix* m) {
    if (m->rows != m->columns)
        return nullptr;
    const int n = m->rows;
    if (n >= 4)
        return InvertByElimination(m);
    matrix* inverse = create(n, n);
    if (!inverse)
        return nullptr;
    if (n == 1) {
        if (std::fabs(m->at(0, 0)) < kSingular)
            return NotInvertible(nullptr, inverse);
        inverse->at(0, 0) = 1.0 / m->at(0, 0);
    } else if (n == 2) {
        const double det = m->at(0, 0) * m->at(1, 1) - m->at(0, 1) * m->at(1, 0);
        if (std::fabs(det) < kSingular)
            return NotInvertible(nullptr, inverse);
        inverse->at(0, 0) = m->at(1, 1) / det;
        inverse->at(0, 1) = -m->at(0, 1) / det;
        inverse->at(1, 0) = -m->at(1, 0) / det;
        inverse->at(1, 1) = m->at(0, 0) / det;
    } else if (n == 3) {
        const auto a = [m](int i, int j) { return m->at(i, j); };
        const double det = a(2, 2) * a(0, 0) * a(1, 1) - a(1, 2) * a(0, 0) * a(2, 1) -
                           a(2, 2) * a(0, 1) * a(1, 0) + a(1, 2) * a(0, 1) * a(2, 0) +
                           a(2, 1) * a(0, 2) * a(1, 0) - a(1, 1) * a(0, 2) * a(2, 0);
        if (std::fabs(det) < kSingular)
            return NotInvertible(nullptr, inverse);
        const double s = 1.0 / det;
        inverse->at(0, 0) = (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) * s;
        inverse->at(0, 1) = (a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2)) * s;
        inverse->at(0, 2) = (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) * s;
        inverse->at(1, 0) = (a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2)) * s;
        inverse->at(1, 1) = (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) * s;
        inverse->at(1, 2) = (a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2)) * s;
        inverse->at(2, 0) = (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)) * s;
        inverse->at(2, 1) = (a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1)) * s;
        inverse->at(2, 2) = (a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)) * s;
    }
    return inverse;
}

matrix* SolveLeastSquares(const matrix* x, const matrix* y) {
    if (y->columns != x->columns)
        return nullptr;
    matrix* xt = matrix::transpose(x);
    matrix* p = xt ? matrix::multiply(x, xt) : nullptr;
    matrix* pi = p ? matrix::invert(p) : nullptr;
    matrix* r = pi ? matrix::multiply(y, xt) : nullptr;
    matrix* result = r ? matrix::multiply(r, pi) : nullptr;
    matrix::release(xt);
    matrix::release(p);
    matrix::release(pi);
    matrix::release(r);
    return result;
}
