// Robust means of the four Bayer channels of a rectangle of a 16-bit frame, as the
// calibration procedures judge their shots.
#pragma once

#include <cstdint>

// Means of the four channels (2 x row parity + column parity, in frame coordinates) of rows
// firstRow..endRow - 1 and columns firstColumn + 2..endColumn - 3, each sample taken as the
// median of itself and its same-colour neighbours two columns to each side (of the
// differences to `second` when given). 1 when valid; 0 (means still written) when a median
// reached 0xFFFC or the saturated samples reach 1 % of the brightest channel's count.
int MeasureBayerChannelMeans(std::uint16_t out[4], int firstRow, int firstColumn, int endRow, int endColumn,
                             const std::uint16_t* second, const std::uint16_t* frame, int rowLength);
