// CPixelCorrection: the base of the per-pixel corrections of 16-bit RGB pixels; the base
// itself copies pixels unchanged. The camera's correction derives from it.
#pragma once

#include <cstdint>

class CPixelCorrection {
public:
    CPixelCorrection() = default;
    CPixelCorrection(const CPixelCorrection&) = default;
    CPixelCorrection& operator=(const CPixelCorrection&) = default;
    virtual ~CPixelCorrection() = default;

    // Corrects `count` pixels of three 16-bit samples from source into destination; the
    // base copies them (6 bytes each) unchanged.
    virtual void Apply(const std::uint16_t* source, std::uint16_t* destination, int count);

    std::uint8_t GetFlag() const { return m_flag; }
    void SetFlag(std::uint8_t flag) { m_flag = flag; }

protected:
    std::uint8_t m_flag = 1;
};
