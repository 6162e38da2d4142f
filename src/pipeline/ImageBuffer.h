// CImageBuffer: an in-memory 16-bit RGB image of bounded size, filled line by line by a
// rendering run.
#pragma once

#include <cstdint>
#include <memory>

class CImageBuffer {
public:
    explicit CImageBuffer(std::uint32_t capacityPixels);
    CImageBuffer(const CImageBuffer&) = delete;
    CImageBuffer& operator=(const CImageBuffer&) = delete;
    virtual ~CImageBuffer() = default;

    // False, leaving the buffer as it was, unless width x height is below the capacity.
    bool SetSize(std::uint16_t width, std::uint16_t height);
    // Copies one line of width x 3 samples at the write position; lines offered after the
    // image is full are ignored. Always 0.
    int AppendLine(const std::uint16_t* line);

    std::uint16_t GetWidth() const { return m_width; }
    std::uint16_t GetHeight() const { return m_height; }
    std::uint32_t GetPixelCount() const { return m_pixelCount; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint16_t* GetPixels() { return m_pixels.get(); }
    const std::uint16_t* GetReadPosition() const { return m_readPosition; }
    // Samples written so far.
    std::uint32_t GetWrittenSamples() const {
        return static_cast<std::uint32_t>(m_writePosition - m_pixels.get());
    }

private:
    std::unique_ptr<std::uint16_t[]> m_pixels;
    std::uint32_t m_pixelCount = 0;
    std::uint32_t m_capacity;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
    std::uint16_t* m_readPosition;
    std::uint16_t* m_writePosition;
};
