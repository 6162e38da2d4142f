// Medians of a few samples.
#pragma once

#include <algorithm>
#include <cstdint>

// The middle one of three integers.
constexpr int MedianOfThree(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The median of four samples: the mean of the two middle values, rounded down.
inline std::uint16_t Median4(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    const std::uint32_t sum = std::uint32_t(a) + b + c + d;
    const std::uint16_t largest = std::max({a, b, c, d});
    const std::uint16_t smallest = std::min({a, b, c, d});
    return static_cast<std::uint16_t>((sum - largest - smallest) / 2);
}
