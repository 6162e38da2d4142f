#include "camera/capture/ByteOrder.h"

#include <cstring>

std::uint16_t SwapBytes16(std::uint16_t value) {
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

std::int16_t SwapBytes16(std::int16_t value) {
    return static_cast<std::int16_t>(SwapBytes16(static_cast<std::uint16_t>(value)));
}

std::uint32_t SwapBytes32(std::uint32_t value) {
    return __builtin_bswap32(value);
}

std::int32_t SwapBytes32(std::int32_t value) {
    return static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(value)));
}

float SwapBytesFloat(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = __builtin_bswap32(bits);
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

double SwapBytesDouble(double value) {
    std::uint32_t halves[2];
    std::memcpy(halves, &value, sizeof halves);
    halves[0] = __builtin_bswap32(halves[0]);
    halves[1] = __builtin_bswap32(halves[1]);
    std::memcpy(&value, halves, sizeof halves);
    return value;
}

void SwapWords16(std::uint16_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<std::uint16_t>((values[i] >> 8) | (values[i] << 8));
}

void SwapWords32(std::uint32_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        values[i] = __builtin_bswap32(values[i]);
}
