// Small helpers shared by the files of the shot correction (private to this folder).
#pragma once

#include <algorithm>
#include <cstdint>

namespace shotcorrection {

// A gain map entry of this or more is a gain; below it marks a defective pixel.
inline constexpr std::uint16_t kGoodGain = 4096;
// The value that debug value 9 paints on known columns.
inline constexpr std::uint16_t kKnownColumnMark = 32700;

template <typename T>
T Median3(T a, T b, T c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

} // namespace shotcorrection
