// Aligned storage of the filter stages: blocks whose size is rounded up to a multiple of
// the alignment, the rounding tail zeroed; released with FreeAligned.
#pragma once

#include <cstddef>
#include <cstdint>

// `count` 32-bit values at `alignment` bytes (at least the pointer size); null for 0 or
// when memory is exhausted.
std::int32_t* AllocAlignedInts(int alignment, std::size_t count);
// `count` 16-bit words at `alignment` bytes (a power of two, at least the pointer size is
// used); null for 0 or when memory is exhausted.
std::uint16_t* AlignedAllocWords(std::size_t count, int alignment);
// `count` pointers at `alignment` bytes, the rounding tail zeroed; null for 0 or on failure.
void** AlignedAllocPointers(int alignment, std::size_t count);
// `count` 16-byte vectors on a 16-byte boundary, zeroed; null for 0 or on failure.
void* AllocAlignedVectors(std::size_t count);
void FreeAligned(void* block);
