#include "pipeline/ImageBuffer.h"

#include <algorithm>

CImageBuffer::CImageBuffer(std::uint32_t capacityPixels)
    : m_pixels(std::make_unique<std::uint16_t[]>(std::size_t(capacityPixels) * 3)),
      m_capacity(capacityPixels), m_readPosition(m_pixels.get()), m_writePosition(m_pixels.get()) {}

bool CImageBuffer::SetSize(std::uint16_t width, std::uint16_t height) {
    const std::uint32_t pixels = std::uint32_t(width) * height;
    if (pixels >= m_capacity)
        return false;
    m_width = width;
    m_height = height;
    m_pixelCount = pixels;
    m_readPosition = m_pixels.get();
    m_writePosition = m_pixels.get();
    return true;
}

int CImageBuffer::AppendLine(const std::uint16_t* line) {
    const std::uint16_t* end = m_pixels.get() + std::size_t(m_pixelCount) * 3;
    if (m_writePosition < end) {
        const std::size_t samples = std::size_t(m_width) * 3;
        m_writePosition = std::copy(line, line + samples, m_writePosition);
    }
    return 0;
}
