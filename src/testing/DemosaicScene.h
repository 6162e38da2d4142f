// A synthetic colour scene for demosaic tests and benchmarks: smooth colour ramps, a disc of
// sectors whose sharp edges run at many angles, and a grid of one-pixel lines, with its RGGB
// mosaic, and the adaptive demosaic's state for developing it. Header-only so that tests and
// benchmarks take it without a library.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "noise/AdaptiveDemosaic.h"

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

// Sets `state` for a width x height mosaic developed into `output` (RGB triples, rows
// packed), with a fixed pair of YCbCr matrices and `methods` (null for none). The caller
// sets the mosaic (workBuffer, workStride).
inline void PrepareDemosaicState(DemosaicState& state, int width, int height, std::uint16_t* output,
                                 CVectorMethods* methods) {
    static constexpr std::int16_t kToYcc[9] = {1024, 2048, 1024, 0, -2048, 2048, 2048, -2048, 0};
    static constexpr std::int16_t kFromYcc[9] = {4096, -2048, 6144, 4096, -2048, -2048, 4096, 6144, -2048};
    state.width = width;
    state.height = height;
    state.endInteriorRow = height - 5;
    state.endInteriorColumn = width - 7;
    state.output = output;
    state.outputPixelStep = 3;
    state.outputRowStep = 3 * width;
    for (int i = 0; i < 9; ++i) {
        state.toYcc[i] = kToYcc[i];
        state.fromYcc[i] = kFromYcc[i];
        state.toYccHalf[i] = float(kToYcc[i]) / 8192.0f;
    }
    state.vectorMethods = methods;
}

} // namespace testing_scene
