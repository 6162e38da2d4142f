#include "raw/corrections/CubicSpline.h"

#include <cmath>

bool CCubicSpline::Init(const double* x, const double* y, int count) {
    m_x.clear();
    m_y.clear();
    m_second.clear();
    if (count < 2)
        return false;
    for (int i = 1; i < count; ++i)
        if (!(x[i] > x[i - 1]))
            return false;

    std::vector<double> second(count, 0.0);
    std::vector<double> u(count, 0.0);
    // Tridiagonal sweep for the second derivatives with zero curvature at both ends.
    for (int i = 1; i < count - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * second[i - 1] + 2.0;
        second[i] = (sig - 1.0) / p;
        const double slopes = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0 * slopes / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    second[count - 1] = 0.0;
    for (int k = count - 2; k >= 0; --k)
        second[k] = second[k] * second[k + 1] + u[k];

    m_x.assign(x, x + count);
    m_y.assign(y, y + count);
    m_second = std::move(second);
    return true;
}

double CCubicSpline::Evaluate(double x) const {
    if (m_x.empty())
        return x;
    std::size_t lo = 0;
    std::size_t hi = m_x.size() - 1;
    while (hi - lo > 1) {
        const std::size_t k = (hi + lo) / 2;
        if (m_x[k] > x)
            hi = k;
        else
            lo = k;
    }
    const double h = m_x[hi] - m_x[lo];
    const double a = (m_x[hi] - x) / h;
    const double b = (x - m_x[lo]) / h;
    return a * m_y[lo] + b * m_y[hi] +
           ((a * a * a - a) * m_second[lo] + (b * b * b - b) * m_second[hi]) * h * h / 6.0;
}
