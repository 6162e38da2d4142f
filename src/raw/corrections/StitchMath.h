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
    // Limited first so that the conversion (which truncates toward zero) stays in range.
    v = std::clamp(v, -2.0, 65537.0);
    const int t = static_cast<int>(v >= 0.0 ? v + kStitchRoundUp : v - kStitchRoundUp);
    return static_cast<std::uint16_t>(std::clamp(t, 0, 65535));
}

// A corrected right-half sample: limited, then truncated.
inline std::uint16_t StitchRightResult(double v) {
    return static_cast<std::uint16_t>(static_cast<int>(std::clamp(v, 0.0, 65535.0)));
}

// x + a (1 - x^2 / T^2) below the fade threshold T; x itself at and above it.
inline double StitchFaded(unsigned x, double a, int threshold) {
    return x + a * (1.0 - double(x) * x / (double(threshold) * threshold));
}
