// Private to the adaptive demosaic: where a column lives in the engine's rings, the pixel
// states, and the stages that the stripe sweep calls.
#pragma once

#include <cstdint>

#include "noise/AdaptiveDemosaic.h"

namespace demosaic {

enum PixelState : std::uint8_t {
    kFlat = 0,
    kTexturedGreen = 1,
    kBorder = 2,
    kDetail = 4,
    kThinLine = 5,      // red or blue detail site on a one-pixel line
    kAlternatesRow = 6, // thin-line site whose green alternates along its row
    kAlternatesColumn = 7,
};

constexpr int kRgbColumns = 7;
constexpr int kYccColumns = 3;
constexpr int kFilteredColumns = 5;
// Rows past the processed rows that a four-row chroma call may read.
constexpr int kYccGuardRows = 3;

// Phase of a mosaic pixel: 0 red, 1 green on red rows, 2 green on blue rows, 3 blue.
inline int Phase(int x, int y) {
    return ((y & 1) << 1) | (x & 1);
}

inline std::uint16_t* RgbColumn(const DemosaicState& s, int column) {
    return s.rgbRing + std::ptrdiff_t(column % kRgbColumns) * s.ringRows * 3;
}
inline std::uint8_t* StateColumn(const DemosaicState& s, int column) {
    return s.stateRing + std::ptrdiff_t(column % kRgbColumns) * s.ringRows;
}
inline std::int16_t* YccColumn(const DemosaicState& s, int column) {
    return s.yccRing + std::ptrdiff_t(column % kYccColumns) * s.yccRingRows * 3;
}
inline std::int16_t* FilteredColumn(const DemosaicState& s, int column) {
    return s.filteredRing + std::ptrdiff_t(column % kFilteredColumns) * s.ringRows * 3;
}
inline const std::uint16_t* Sample(const DemosaicState& s, int x, int y) {
    return s.workBuffer + std::ptrdiff_t(y) * s.workStride + x;
}

// The bright-outlier check and the own channel of a detail pixel (sweep, column x).
void SetDetailPixel(const DemosaicState& s, std::uint16_t* rgb, int x, int y, const std::uint32_t* sums,
                    const std::uint32_t* squares, const bool* smooth);

// The delayed detail passes after column x was swept: green at colour sites of x - 1, the
// alternation check of x - 3 and the missing channels of x - 4, each where that column has
// detail pixels.
void RunDetailPasses(DemosaicState& s, int x);

// Column finishing for t = x - 4: conversion of t, chroma filter of t - 1, sharpening and
// conversion back of t - 3 into the output column.
void FinishDemosaicColumn(DemosaicState& s, int t);

} // namespace demosaic
