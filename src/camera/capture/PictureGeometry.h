// The geometry record of the camera's picture in hand: its size, the crop of each edge, the
// shots per picture, the bits per sample and the rotation in degrees.
#pragma once

#include <cstdint>

struct SPictureGeometry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t leftCrop = 0;
    std::int32_t rightCrop = 0;
    std::int32_t topCrop = 0;
    std::int32_t bottomCrop = 0;
    std::int32_t shotsPerPicture = 1;
    std::int32_t bits = 16;
    std::int32_t rotation = 0;
};
