// The black level of a black frame: one level for the dark signal of a whole exposure taken
// with the shutter closed.
#pragma once

#include <cstddef>
#include <cstdint>

// The median of the `count` words (the lower one of the middle pair for an even count), so
// hot pixels and dead columns do not move it; 0 for no words.
std::uint16_t ComputeBlackLevel(const std::uint16_t* words, std::size_t count);
