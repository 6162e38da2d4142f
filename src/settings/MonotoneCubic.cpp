#include "settings/MonotoneCubic.h"

void MonotoneTangents(const double* x, const double* y, int n, double* tangent) {
    auto secant = [&](int i) { return (y[i + 1] - y[i]) / (x[i + 1] - x[i]); };
    tangent[0] = secant(0);
    tangent[n - 1] = secant(n - 2);
    for (int i = 1; i + 1 < n; ++i) {
        const double s0 = secant(i - 1);
        const double s1 = secant(i);
        if (s0 * s1 <= 0) {
            tangent[i] = 0;
            continue;
        }
        const double h0 = x[i] - x[i - 1];
        const double h1 = x[i + 1] - x[i];
        const double w1 = 2 * h1 + h0;
        const double w2 = h1 + 2 * h0;
        tangent[i] = (w1 + w2) / (w1 / s0 + w2 / s1);
    }
}
