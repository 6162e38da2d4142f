#include "pipeline/CubicSpline.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kNaturalSlope = 1e30;

} // namespace

double* vector(int n) {
    if (n < 0)
        return nullptr;
    auto* block = static_cast<double*>(std::malloc((static_cast<std::size_t>(n) + 1) * sizeof(double)));
    // The failure is said on the standard output; the caller goes on without a spline rather
    // than the program stopping.
    if (block == nullptr)
        std::fputs("allocation failure in vector()\n", stdout);
    return block;
}

CCubicSpline::~CCubicSpline() {
    std::free(y2);
}

bool CCubicSpline::SetPoints(const double* x, const double* y, int n) {
    std::free(y2);
    y2 = nullptr;
    count = 0;
    xa = ya = nullptr;
    if (!x || !y || n < 2)
        return false;
    for (int i = 1; i < n; ++i)
        if (!(x[i] > x[i - 1]))
            return false;
    double* second = vector(n);
    if (!second)
        return false;
    if (!ComputeSecondDerivatives(x, y, n, kNaturalSlope, kNaturalSlope, second)) {
        std::free(second);
        return false;
    }
    y2 = second;
    count = n;
    xa = x;
    ya = y;
    return true;
}

double CCubicSpline::Evaluate(double x) const {
    double value = x;
    if (y2)
        splint(count, xa, ya, y2, &value, x);
    return value;
}

bool ComputeSecondDerivatives(const double* x, const double* y, int n, double slope1, double slopeN, double* y2) {
    if (n < 2)
        return false;
    double* u = vector(n);
    if (!u)
        return false;
    if (slope1 > 0.99e30) {
        y2[0] = u[0] = 0.0;
    } else {
        y2[0] = -0.5;
        u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - slope1);
    }
    // Tridiagonal decomposition.
    for (int i = 1; i < n - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    double qn = 0.0, un = 0.0;
    if (!(slopeN > 0.99e30)) {
        qn = 0.5;
        un = (3.0 / (x[n - 1] - x[n - 2])) * (slopeN - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
    }
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
    // Back substitution.
    for (int k = n - 2; k >= 0; --k)
        y2[k] = y2[k] * y2[k + 1] + u[k];
    std::free(u);
    return true;
}

bool splint(int n, const double* xa, const double* ya, const double* y2, double* value, double x) {
    if (n < 2)
        return false;
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int k = (hi + lo) / 2;
        if (x < xa[k])
            hi = k;
        else
            lo = k;
    }
    const double h = xa[hi] - xa[lo];
    if (h == 0.0) {
        std::fputs("Bad xa input to routine splint\n", stdout);
        return false;
    }
    const double a = (xa[hi] - x) / h;
    const double b = (x - xa[lo]) / h;
    *value = a * ya[lo] + b * ya[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
    return true;
}
