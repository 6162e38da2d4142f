// Reading an animated GIF89a picture into palette frames: global and local colour tables,
// the graphic control extension (delay, transparent colour, disposal), interlaced images
// and the variable-length-code LZW image data. Frames are clipped to the logical screen;
// a frame whose data do not decode is left out and the others are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One decoded image.
class CGifFrame {
public:
    // Size of the bitmap header in front of the colour table of the drawing description.
    static constexpr std::size_t kBitmapHeaderBytes = 40;

    // Makes an empty frame of that size whose colour table has 2^bits entries.
    void Init(int bitsPerPixel, std::uint32_t width, std::uint32_t height);
    // Fills the colour table (blue, green, red, zero entries) and its copy in the description.
    void SetColourTable(const std::vector<std::uint8_t>& table);

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    int m_bitsPerPixel = 0;
    std::vector<std::uint8_t> m_raster; // one byte per pixel, rows top down
    std::uint32_t m_bytesPerRow = 0;    // width rounded up to a multiple of 4
    std::vector<std::uint8_t> m_colourTable; // 2^bits entries of blue, green, red, 0
    int m_transparentIndex = -1;
    std::uint32_t m_x = 0;
    std::uint32_t m_y = 0;
    std::uint32_t m_delayMs = 0; // 0: none given
    bool m_transparency = false; // the file asked for a disposal method
    std::vector<std::uint8_t> m_bitmapInfo; // 40-byte bitmap header, then the colour table

    std::uint8_t GetPixel(std::uint32_t x, std::uint32_t y) const { return m_raster[y * m_bytesPerRow + x]; }
};

class CGifFrameSet {
public:
    std::uint32_t m_width = 0; // logical screen
    std::uint32_t m_height = 0;
    int m_loopLimit = 0;       // 0: endless
    std::vector<std::unique_ptr<CGifFrame>> m_frames;

    int GetFrameCount() const { return static_cast<int>(m_frames.size()); }
    void Clear() { m_frames.clear(); m_width = m_height = 0; m_loopLimit = 0; }
};

// Frames bigger than this (after clipping) are left out.
constexpr std::uint64_t kMaxGifFramePixels = std::uint64_t(1) << 24;

// Replaces the set by the frames of the picture in the bytes; the number of frames, 0 when
// the bytes do not begin with "GI" or hold no frame that decodes.
int LoadGif(const std::uint8_t* data, std::size_t size, CGifFrameSet& set);
// The same for the file at the path; 0 when it cannot be read.
int LoadGif(const std::u16string& path, CGifFrameSet& set);
