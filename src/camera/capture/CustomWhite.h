// The custom white balance of a camera: channel gains that make a grey or white target,
// photographed to fill the frame, neutral. They come from a camera raw file's stored samples
// or from the raw frame in the camera's buffers.
#pragma once

#include <array>
#include <cstdint>

class CRawImageFile;

// The samples a cell must lie between to count: brighter ones may be clipped, darker ones are
// mostly noise and black-level error.
inline constexpr std::uint16_t kCustomWhiteClip = 64000;
inline constexpr std::uint16_t kCustomWhiteDark = 512;

// The part of a picture the white is taken from: `samples` holds `height` rows of `width`
// pixels of `channels` samples (1: the mosaic, red at even rows and columns, blue at odd ones,
// green elsewhere; 3: red, green, blue), and the rows and columns left..right-1,
// top..bottom-1 are used.
struct SCustomWhiteArea {
    const std::uint16_t* samples = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 1;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Gains inversely proportional to the mean red, green and blue of the usable cells (a mosaic's
// 2 x 2 cells or single RGB pixels whose samples all lie within kCustomWhiteDark..
// kCustomWhiteClip), scaled so that the smallest is 1. False, `gains` unchanged, for an
// area outside the picture or when fewer than a quarter of its cells are usable.
bool ComputeAreaWhite(const SCustomWhiteArea& area, std::array<double, 3>& gains);

// The same from a camera raw file's stored samples over its active area: a one-shot mosaic or
// a multi-shot RGB picture. False when the file holds no capture record, its stored sample
// count does not fit the record's sizes, or the samples give no white.
bool ComputeRawFileWhite(CRawImageFile& file, std::array<double, 3>& gains);
