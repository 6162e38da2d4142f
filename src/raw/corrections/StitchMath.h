// The arithmetic that the stitch correction and its model scores share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// 4194303 / 2^23: added to a non-negative left-half result (subtracted from a negative one)
// before truncation.
inline constexpr double kStitchRoundUp = 4194303.0 / 8388608.0;

// c0 + c1 x + ... + cn x^n.
inline double StitchPolyAt(const double* c, int degree, double x) {
    double v = 0.0;
    for (int i = degree; i >= 0; --i)
        v = v * x + c[i];
    return v;
}

// A corrected left-half sample: rounded half away from zero, then limited.
inline std::uint16_t StitchLeftResult(double v) {
    v += v >= 0.0 ? kStitchRoundUp : -kStitchRoundUp;
    return static_cast<std::uint16_t>(std::clamp(std::trunc(v), 0.0, 65535.0));
}

// A corrected right-half sample: limited, then truncated.
inline std::uint16_t StitchRightResult(double v) {
    return static_cast<std::uint16_t>(std::trunc(std::clamp(v, 0.0, 65535.0)));
}

// x + a (1 - x^2 / T^2) below the fade threshold T; x itself at and above it.
inline double StitchFaded(unsigned x, double a, int threshold) {
    return x + a * (1.0 - double(x) * x / (double(threshold) * threshold));
}
