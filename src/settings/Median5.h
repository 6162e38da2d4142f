// The median of five unsigned 16-bit values, for the robust profiles of the sensor corrections.
#pragma once

#include <algorithm>
#include <cstdint>

inline std::uint16_t Median5(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint16_t e) {
    // Order the pairs, drop the smaller of the two pair minima and the larger of the maxima:
    // the median of five is then the median of the three left.
    if (a > b)
        std::swap(a, b);
    if (c > d)
        std::swap(c, d);
    if (a > c) {
        std::swap(a, c);
        std::swap(b, d);
    }
    // a is the smallest of a..d: out. Median of b, c, d, e without a is the second smallest.
    if (b > e)
        std::swap(b, e);
    if (b > c) {
        std::swap(b, c);
        std::swap(e, d);
    }
    // b is now the smallest of b, c, d, e: out; the answer is min(c, e).
    return std::min(c, e);
}
