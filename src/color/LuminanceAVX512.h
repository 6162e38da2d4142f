// The luminance of RGB16 lines with AVX-512 (F and BW), thirty-two pixels at a time, for
// processors that have it: (r R + g G + b B) / 1000 of every pixel, each sample taken as at
// most 16383, for weights below 32768 whose sum times 16383 stays below 2^31.
#pragma once

#include <cstdint>

// True when the processor and the system support AVX-512 F and BW.
bool HasLuminanceAVX512();

// The luminance of the first pixels of `source` (three samples each) into `destination`, in
// whole groups of thirty-two; returns the pixels done, the rest left to the caller.
int WeightedLuminanceAVX512(std::uint32_t r, std::uint32_t g, std::uint32_t b, const std::uint16_t* source,
                            std::uint16_t* destination, int count);
