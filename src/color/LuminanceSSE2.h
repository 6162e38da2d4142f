// The luminance of RGB16 lines with SSE2, four pixels at a time, for processors without AVX2:
// (r R + g G + b B) / 1000 of every pixel, each sample taken as at most 16383, for weights
// below 32768 whose sum times 16383 stays below 2^31.
#pragma once

#include <cstdint>

// The luminance of the first pixels of `source` (three samples each) into `destination`, the
// quotient's low 16 bits as the plain loop stores them, in whole groups of four; it reads two
// words past each group, so it stops before the last pixel. Returns the pixels done, the rest
// left to the caller.
int WeightedLuminanceSSE2(std::uint32_t r, std::uint32_t g, std::uint32_t b, const std::uint16_t* source,
                          std::uint16_t* destination, int count);
