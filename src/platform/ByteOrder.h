// Loads and stores of 16-, 32- and 64-bit values in an explicit byte order.
// Every file and protocol layout of the program goes through these, never through
// a struct copied to or from memory.
#pragma once

#include <cstdint>
#include <cstring>

namespace byteorder {

inline std::uint16_t LoadBE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint16_t LoadLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[1] << 8) | p[0]);
}
inline std::uint32_t LoadBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}
inline void StoreBE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void StoreLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline std::uint16_t Load16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? LoadBE16(p) : LoadLE16(p);
}
inline std::uint32_t Load32(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? LoadBE32(p) : LoadLE32(p);
}
inline void Store16(std::uint8_t* p, std::uint16_t v, bool bigEndian) {
    bigEndian ? StoreBE16(p, v) : StoreLE16(p, v);
}
inline void Store32(std::uint8_t* p, std::uint32_t v, bool bigEndian) {
    bigEndian ? StoreBE32(p, v) : StoreLE32(p, v);
}
// A plain 64-bit value: the eight bytes in one byte order (as a TIFF DOUBLE is stored).
inline std::uint64_t Load64(const std::uint8_t* p, bool bigEndian) {
    const std::uint64_t first = Load32(p, bigEndian), second = Load32(p + 4, bigEndian);
    return bigEndian ? (first << 32) | second : (second << 32) | first;
}
inline void Store64(std::uint8_t* p, std::uint64_t v, bool bigEndian) {
    const auto high = static_cast<std::uint32_t>(v >> 32), low = static_cast<std::uint32_t>(v);
    Store32(p, bigEndian ? high : low, bigEndian);
    Store32(p + 4, bigEndian ? low : high, bigEndian);
}

inline std::uint32_t FloatBits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float BitsToFloat(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline std::uint64_t DoubleBits(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}
inline double BitsToDouble(std::uint64_t u) {
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

} // namespace byteorder
