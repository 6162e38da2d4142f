// CResizeIntegralDown: shrinks 16-bit RGB lines by whole factors in both directions by
// averaging boxes of pixels; a last, partial group of pixels is weighted up to a full one.
#pragma once

#include <vector>

#include "kernels/ResizeAC.h"

class CResizeIntegralDown : public CResizeAC {
public:
    CResizeIntegralDown() = default;
    ~CResizeIntegralDown() override = default;

    void ResizeLine(const std::uint16_t* source, std::uint16_t* target, bool& needInput,
                    bool& produced) override;
    // The flag is not used: averages cannot leave the source range.
    bool Init(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t outputWidth,
              std::uint32_t outputHeight, bool fullRange) override;

    std::uint16_t GetHorizontalFactor() const { return m_factorX; }
    std::uint16_t GetVerticalFactor() const { return m_factorY; }
    float GetPartialWeight() const { return m_partialWeight; }

private:
    std::uint32_t m_sourceWidth = 0;
    std::uint32_t m_outputWidth = 0;
    std::uint32_t m_sourceHeight = 0;
    std::uint32_t m_outputHeight = 0;
    std::uint32_t m_linesRead = 0;
    std::uint32_t m_linesWritten = 0;
    std::uint16_t m_factorX = 1;
    std::uint16_t m_factorY = 1;
    // Three sums per output pixel; 64 bits, so that no box of any size can overflow them.
    std::vector<std::uint64_t> m_accumulator;
    std::uint32_t m_fullGroups = 0;
    std::uint32_t m_partialPixels = 0;
    float m_partialWeight = 0.0f;
    bool m_valid = false;
};
