// The calibration file a type-7 back keeps on its card, as read from it (all words
// little-endian): "GAIN" at 0, the total size at 4 (at least 513, and the size minus 513
// below 149999487), a check sum at 0x44 (0: none) and four bytes at 0x48 outside the sum.
#pragma once

#include <cstddef>
#include <cstdint>

// The sum of the file's 16-bit words at even offsets below the size, without 0x44 to 0x4B.
std::uint32_t GainFileChecksum(const std::uint8_t* data, std::uint32_t size);
// The file's size when `length` bytes hold a whole, consistent file; else 0.
std::uint32_t CheckGainFile(const std::uint8_t* data, std::size_t length);
