// CScanSpec: a scan or preview request of five unsigned values: the reference size the
// others are measured against, the width and height, and the left and top offsets.
#pragma once

#include <cstdint>

class CScanSpec {
public:
    CScanSpec() = default;
    CScanSpec(std::uint32_t reference, std::uint32_t width, std::uint32_t height)
        : fReference(reference), fWidth(width), fHeight(height) {}
    CScanSpec(const CScanSpec&) = default;
    CScanSpec& operator=(const CScanSpec&) = default;
    virtual ~CScanSpec() = default;

    std::uint32_t GetReference() const { return fReference; }
    void SetReference(std::uint32_t value) { fReference = value; }
    std::uint32_t GetWidth() const { return fWidth; }
    void SetWidth(std::uint32_t value) { fWidth = value; }
    std::uint32_t GetHeight() const { return fHeight; }
    void SetHeight(std::uint32_t value) { fHeight = value; }
    std::uint32_t GetLeft() const { return fLeft; }
    void SetLeft(std::uint32_t value) { fLeft = value; }
    std::uint32_t GetTop() const { return fTop; }
    void SetTop(std::uint32_t value) { fTop = value; }

    // Rescales height, width, left and top to a new reference (each newReference x value /
    // reference, rounded half away from zero); nothing for a zero reference.
    void Scale(std::uint32_t newReference);
    // Scales so that neither side exceeds `max`.
    void LimitSize(std::uint32_t max);
    // Scales by reference x max / pixel count.
    void LimitArea(std::uint32_t max);
    // Width x height, in 64 bits so that no request wraps.
    std::uint64_t GetPixelCount() const { return static_cast<std::uint64_t>(fWidth) * fHeight; }

private:
    std::uint32_t fReference = 0;
    std::uint32_t fWidth = 0;
    std::uint32_t fHeight = 0;
    std::uint32_t fLeft = 0;
    std::uint32_t fTop = 0;
};
