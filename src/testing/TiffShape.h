// The size and sample layout of a TIFF's current directory, as libtiff reads them: what the
// tests that read a written file back check first.
#pragma once

#include <cstdint>

#include <tiffio.h>

struct STiffShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
};

inline STiffShape ReadTiffShape(TIFF* tiff) {
    STiffShape shape;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &shape.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &shape.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &shape.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &shape.samples);
    return shape;
}
