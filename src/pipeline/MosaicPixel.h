// Per-pixel arithmetic of the Bayer interpolation in raw development: a 4.12 gain, ratio
// scaling guarded against dark denominators, constant-hue scaling by a green ratio, a
// clip into the range of four neighbours and the median of four rounded half up. They sit
// in the demosaic loops, so they are inline.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pipeline/MosaicRGBBuffer.h"

// value x gain / 4096, within 0..65535.
inline std::uint16_t ApplyGainQ12(std::int32_t value, std::int32_t gain) {
    const std::int64_t product = std::int64_t(value) * gain;
    if (product > 268431360) // 65535 x 4096
        return 65535;
    if (product <= 0)
        return 0;
    return static_cast<std::uint16_t>(product >> 12);
}

// value x numerator / denominator, within 0..65535; the value itself when the
// denominator is below 128.
inline std::uint16_t ScaleByRatio(std::uint16_t value, std::uint16_t denominator, std::uint16_t numerator) {
    if (denominator < 128)
        return value;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t(value) * numerator / denominator, 65535));
}

// The channel's sample at (row, column) scaled by the green at the target position over
// the green at (row, column); unscaled when that green is below 128.
inline std::uint16_t GetRatioScaledSample(const MosaicRGBBuffer& buffer, int column, int row, int targetRow,
                                          int targetColumn, int channel) {
    const std::uint32_t sample = buffer.At(row, column, channel);
    const std::uint32_t green = buffer.At(row, column, 1);
    if (green < 128)
        return static_cast<std::uint16_t>(sample);
    const std::uint32_t targetGreen = buffer.At(targetRow, targetColumn, 1);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(sample * targetGreen / green, 65535));
}

// The value held within the smallest and largest of four neighbours.
inline std::int32_t ClipToNeighbourRange(std::int32_t value, std::int32_t n1, std::int32_t n2, std::int32_t n3,
                                         std::int32_t n4) {
    return std::clamp(value, std::min({n1, n2, n3, n4}), std::max({n1, n2, n3, n4}));
}

// (second smallest + second largest + 1) / 2.
inline std::uint16_t MedianOfFour(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    const std::uint32_t sum = std::uint32_t(a) + b + c + d;
    const std::uint32_t middle = sum - std::min({a, b, c, d}) - std::max({a, b, c, d});
    return static_cast<std::uint16_t>((middle + 1) / 2);
}
