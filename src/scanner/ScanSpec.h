// CScanSpec: the request that sizes a preview scan: a reference size, the width and height
// in pixels at that reference, and the left and top of the area.
#pragma once

#include <cstdint>

class CScanSpec {
public:
    CScanSpec() = default;
    CScanSpec(std::uint32_t reference, std::uint32_t width, std::uint32_t height)
        : m_reference(reference), m_width(width), m_height(height) {}
    CScanSpec(const CScanSpec&) = default;
    CScanSpec& operator=(const CScanSpec&) = default;
    virtual ~CScanSpec() = default;

    std::uint32_t GetReference() const { return m_reference; }
    void SetReference(std::uint32_t reference) { m_reference = reference; }
    std::uint32_t GetWidth() const { return m_width; }
    void SetWidth(std::uint32_t width) { m_width = width; }
    std::uint32_t GetHeight() const { return m_height; }
    void SetHeight(std::uint32_t height) { m_height = height; }
    std::uint32_t GetLeft() const { return m_left; }
    void SetLeft(std::uint32_t left) { m_left = left; }
    std::uint32_t GetTop() const { return m_top; }
    void SetTop(std::uint32_t top) { m_top = top; }
    // Width x height, in 64 bits so that no request wraps.
    std::uint64_t GetPixelCount() const { return static_cast<std::uint64_t>(m_width) * m_height; }

private:
    std::uint32_t m_reference = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_left = 0;
    std::uint32_t m_top = 0;
};
