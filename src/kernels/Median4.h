// The median of four samples: the mean of the two middle values, rounded down.
#pragma once

#include <algorithm>
#include <cstdint>

inline std::uint16_t Median4(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    const std::uint32_t sum = std::uint32_t(a) + b + c + d;
    const std::uint16_t largest = std::max({a, b, c, d});
    const std::uint16_t smallest = std::min({a, b, c, d});
    return static_cast<std::uint16_t>((sum - largest - smallest) / 2);
}
