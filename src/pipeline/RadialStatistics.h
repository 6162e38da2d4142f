// Ring means around a centre: values grouped by their squared distance from the centre into
// rings with ascending bounds, each ring's integer mean.
#pragma once

#include <cstdint>

// `values` row by row (width x height, 32-bit). A value belongs to the first ring whose bound
// its squared distance (scale x column offset)^2 + (scale x row offset)^2 does not exceed.
// False, with the means unset, when the farthest corner lies beyond the last bound.
bool RadialStatistics(const std::int32_t* values, int width, int height, int centreColumn, int centreRow, int scale,
                      const std::int64_t* limits, int ringCount, std::int64_t* means);
// The same over channel values taken every `stride` 16-bit values (one channel of a block grid
// of four values a block), with the scale 10.
bool RadialChannelStatistics(const std::uint16_t* channel, int stride, int width, int height, int centreColumn,
                             int centreRow, const std::int64_t* limits, int ringCount, std::int64_t* means);
