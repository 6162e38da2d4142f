// CIconImageDIB: the one 32-bit picture through which the thumbnail grid draws every
// thumbnail (made 300 x 300, resized per thumbnail). CopyThumbnailPixels fills it from packed
// RGB rows, showing a crop by dimming the outside to 100/255 or filling it with the mask
// colour.
#pragma once

#include <cstdint>

#include "ui/kit/ImageDIB.h"

class CIconImageDIB : public CImageDIB {
public:
    CIconImageDIB();
    ~CIconImageDIB() override;

    // Sizes the picture to width x height and copies the RGB rows into it (blue, green, red,
    // 0). With `crop` (right and bottom exclusive), pixels outside it are dimmed (`dim`) or
    // take `maskColour` (0x00BBGGRR). False when the picture cannot take the size.
    bool CopyThumbnailPixels(const std::uint8_t* rgb, int width, int height, const CRect* crop, bool dim,
                             std::uint32_t maskColour);
};
