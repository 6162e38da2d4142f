// Small numeric helpers of the lens and sensor corrections: the running sums of a
// straight-line fit with its least-squares slope, and the smaller of two doubles.
#pragma once

#include <cstdint>

struct SLinearFit {
    std::int32_t count = 0;
    double sumX = 0.0;
    double sumY = 0.0;
    double sumXY = 0.0;
    double sumXX = 0.0;

    void Add(double x, double y) {
        ++count;
        sumX += x;
        sumY += y;
        sumXY += x * y;
        sumXX += x * x;
    }
};

// 0 for fewer than two points or when every x is the same.
double LeastSquaresSlope(const SLinearFit& fit);
// `a` when b > a, otherwise `b` (so `b` on ties).
const double& MinOfTwo(const double& a, const double& b);
