#include "noise/PolynomialFit.h"

#include <cstdio>
#include <cstdlib>

#include "noise/Matrix.h"

namespace {

// x^j by repeated squaring in extended precision.
long double PowerOf(long double x, int j) {
    long double result = 1.0L;
    while (j > 0) {
        if (j & 1)
            result *= x;
        x *= x;
        j >>= 1;
    }
    return result;
}

} // namespace

double* FitPolynomial(std::int32_t degree, const double* points, std::int32_t count, double* residual) {
    if (degree < 0)
        return nullptr;
    if (count < degree + 1) {
        std::fputs("not enough points", stderr);
        std::fprintf(stderr, "cannot fit %dth degree polynomial with %d points", degree, count);
        return nullptr;
    }
    matrix* a = matrix::create(degree + 1, count);
    matrix* y = matrix::create(1, count);
    matrix* w = nullptr;
    if (a && y) {
        for (int i = 0; i < count; ++i) {
            const long double x = points[2 * i];
            a->at(0, i) = 1.0;
            for (int j = 1; j <= degree; ++j)
                a->at(j, i) = double(PowerOf(x, j));
            y->at(0, i) = points[2 * i + 1];
        }
        w = SolveLeastSquares(a, y);
        if (!w)
            std::fputs("cannot fit: non-invertible matrix", stderr);
    }
    matrix::release(a);
    matrix::release(y);
    if (!w)
        return nullptr;
    double* coefficients = static_cast<double*>(std::malloc(sizeof(double) * std::size_t(degree + 1)));
    if (coefficients)
        for (int j = 0; j <= degree; ++j)
            coefficients[j] = w->at(0, j);
    matrix::release(w);
    if (coefficients && residual) {
        long double sum = 0.0L;
        for (int i = 0; i < count; ++i) {
            const long double x = points[2 * i];
            long double p = coefficients[0];
            for (int j = 1; j <= degree; ++j)
                p += coefficients[j] * PowerOf(x, j);
            const long double e = points[2 * i + 1] - p;
            sum += e * e;
        }
        *residual = double(sum / count);
    }
    return coefficients;
}
