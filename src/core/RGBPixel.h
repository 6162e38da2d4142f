// CRGBPixel: a streamable 16-bit RGB colour. Its binary form is the version byte alone;
// its keyed form carries the colour under "R", "G" and "B".
#pragma once

#include <cstdint>

#include "core/Streamable.h"

class CRGBPixel : public CStreamable {
public:
    CRGBPixel() = default;
    CRGBPixel(std::uint16_t red, std::uint16_t green, std::uint16_t blue)
        : m_red(red), m_green(green), m_blue(blue) {}
    CRGBPixel(const CRGBPixel&) = default;
    CRGBPixel& operator=(const CRGBPixel&) = default;
    ~CRGBPixel() override = default;

    int Encode(CKeyCoder* coder) override;
    // Keeps the low 16 bits of each stored value.
    int Decode(CKeyCoder* coder) override;

    bool operator==(const CRGBPixel& other) const {
        return m_red == other.m_red && m_green == other.m_green && m_blue == other.m_blue;
    }

    std::uint16_t m_red = 0;
    std::uint16_t m_green = 0;
    std::uint16_t m_blue = 0;
};
