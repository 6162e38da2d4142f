// MosaicRGBBuffer: how the raw development lays out an interleaved 16-bit RGB buffer for
// its per-pixel helpers.
#pragma once

#include <cstdint>

struct MosaicRGBBuffer {
    std::uint16_t* m_samples = nullptr;
    int m_pixelStride = 3;  // samples from one pixel to the next
    int m_lineStride = 0;   // samples from one line to the next
    int m_rowOffset = 0;    // added to every row
    int m_columnOffset = 0; // added to every column

    // Channel 0 red, 1 green, 2 blue at (row, column).
    std::uint16_t& At(int row, int column, int channel) const {
        return m_samples[static_cast<std::ptrdiff_t>(m_lineStride) * (row + m_rowOffset) +
                         static_cast<std::ptrdiff_t>(m_pixelStride) * (column + m_columnOffset) + channel];
    }
};
