// Per-pixel arithmetic of the Bayer interpolation in raw development: a 4.12 gain, ratio
// scaling guarded against dark denominators, constant-hue scaling by a green ratio, a
// clip into the range of four neighbours and the median of four rounded half up.
#pragma once

#include <cstdint>

struct MosaicRGBBuffer;

// value x gain / 4096, within 0..65535.
std::uint16_t ApplyGainQ12(std::int32_t value, std::int32_t gain);
// value x numerator / denominator, within 0..65535; the value itself when the
// denominator is below 128.
std::uint16_t ScaleByRatio(std::uint16_t value, std::uint16_t denominator, std::uint16_t numerator);
// The channel's sample at (row, column) scaled by the green at the target position over
// the green at (row, column); unscaled when that green is below 128.
std::uint16_t GetRatioScaledSample(const MosaicRGBBuffer& buffer, int column, int row, int targetRow,
                                   int targetColumn, int channel);
// The value held within the smallest and largest of four neighbours.
std::int32_t ClipToNeighbourRange(std::int32_t value, std::int32_t n1, std::int32_t n2, std::int32_t n3,
                                  std::int32_t n4);
// (second smallest + second largest + 1) / 2.
std::uint16_t MedianOfFour(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
