// Packing of 16-bit picture samples into 14-bit data and back, in place.
#pragma once

#include <cstddef>
#include <cstdint>

// Reduces each sample to 14 bits ((value + 2) / 4, or value / 4 from 0xFFFD on) and packs
// them most significant bit first into consecutive native 16-bit words: every 8 samples give
// 7 words; the bits of a last word that is not complete are not written.
void PackSamplesTo14Bit(std::uint16_t* samples, std::size_t count);

// The reverse on a byte stream of `count` 14-bit values, most significant bit first: value i
// becomes a 16-bit number, high byte first, at bytes 2i and 2i + 1, shifted left by 2. The
// buffer must hold 2 * count bytes.
void UnpackSamplesFrom14Bit(std::uint8_t* data, std::size_t count);
