// A synthetic colour scene for demosaic tests and benchmarks: smooth colour ramps, a disc of
// sectors whose sharp edges run at many angles, and a grid of one-pixel lines, with its RGGB
// mosaic. Header-only so that tests and benchmarks take it without a library.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace testing_scene {

// The scene's RGB triple at pixel (x, y) of a width x height scene.
inline void SceneColour(int x, int y, int width, int height, std::uint16_t* rgb) {
    double r = 8000 + 30000.0 * x / width;
    double g = 10000 + 25000.0 * y / height;
    double b = 6000 + 20000.0 * (x + y) / (width + height);
    const double dx = x - width * 0.4, dy = y - height * 0.4;
    const double radius = std::sqrt(dx * dx + dy * dy);
    if (radius < width * 0.3) {
        constexpr double kPi = 3.14159265358979323846;
        const int sector = int(std::floor((std::atan2(dy, dx) + kPi) / (kPi / 9)));
        if (sector & 1) {
            r = 40000, g = 30000, b = 12000;
        } else {
            r = 12000, g = 22000, b = 36000;
        }
    }
    if (x > width * 3 / 4 && y > height * 3 / 4 && (x % 6 == 0 || y % 6 == 0))
        r = g = b = 50000;
    rgb[0] = std::uint16_t(r);
    rgb[1] = std::uint16_t(g);
    rgb[2] = std::uint16_t(b);
}

inline std::vector<std::uint16_t> SceneImage(int width, int height) {
    std::vector<std::uint16_t> image(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SceneColour(x, y, width, height, &image[3 * (std::size_t(y) * width + x)]);
    return image;
}

// RGGB mosaic of an RGB image: red at even rows and columns, blue at odd ones.
inline std::vector<std::uint16_t> MosaicOf(const std::vector<std::uint16_t>& image, int width, int height) {
    std::vector<std::uint16_t> mosaic(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int channel = (y & 1) + (x & 1);
            mosaic[std::size_t(y) * width + x] = image[3 * (std::size_t(y) * width + x) + channel];
        }
    return mosaic;
}

} // namespace testing_scene
