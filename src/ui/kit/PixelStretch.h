// Nearest-neighbour rescale of 32-bit pixels, sampling each destination pixel at its centre
// (the picture a fast, unsmoothed stretch gives). Reads only the source's own rows.
#pragma once

#include <cstdint>

void StretchPixelsNearest(const std::uint8_t* source, int sourceWidth, int sourceHeight, std::uint32_t sourceStride,
                          std::uint8_t* destination, int destinationWidth, int destinationHeight,
                          std::uint32_t destinationStride);
