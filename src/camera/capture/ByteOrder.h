// Byte order of the camera's raw files and transfers. The raw file's records store their
// doubles with SwapBytesDouble, which reverses each 4-byte half and leaves the halves in
// place; files written that way are read back the same way, so that order is kept.
#pragma once

#include <cstddef>
#include <cstdint>

std::uint16_t SwapBytes16(std::uint16_t value);
std::int16_t SwapBytes16(std::int16_t value);
std::uint32_t SwapBytes32(std::uint32_t value);
std::int32_t SwapBytes32(std::int32_t value);
float SwapBytesFloat(float value);
double SwapBytesDouble(double value);
// Every element of the array, in place.
void SwapWords16(std::uint16_t* values, std::size_t count);
void SwapWords32(std::uint32_t* values, std::size_t count);
