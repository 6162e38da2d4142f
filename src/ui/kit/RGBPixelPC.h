// CRGBPixelPC: the colour value of the window layer, a CRGBPixel built from its three
// channels (binary form the version byte, keyed form "R", "G", "B"), and the two constant
// colours the live-video drawing takes its text and background from.
#pragma once

#include <cstdint>

#include "core/RGBPixel.h"

class CRGBPixelPC : public CRGBPixel {
public:
    CRGBPixelPC(std::uint16_t red, std::uint16_t green, std::uint16_t blue) : CRGBPixel(red, green, blue) {}
    ~CRGBPixelPC() override = default;
};

inline const CRGBPixelPC kWhitePixelPC{65535, 65535, 65535};
inline const CRGBPixelPC kBlackPixelPC{0, 0, 0};
