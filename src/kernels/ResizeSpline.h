// CResizeSpline: resamples 16-bit RGB lines to an exact size with a four-tap cubic
// convolution kernel (or, with debug value 10 at 1, the smoothing cubic B-spline), first
// along each line into a ring of four rows, then down the ring.
#pragma once

#include <vector>

#include "kernels/ResizeAC.h"

class CResizeSpline : public CResizeAC {
public:
    CResizeSpline() = default;
    ~CResizeSpline() override = default;

    void ResizeLine(const std::uint16_t* source, std::uint16_t* target, bool& needInput,
                    bool& produced) override;
    bool Init(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
              std::uint32_t targetHeight, bool fullRange) override;

private:
    struct SAxis {
        std::uint32_t source = 0;
        std::uint32_t target = 0;
        bool bSpline = false;
        // Per output index: the step of the base tap from the previous index (the first
        // entry holds the base itself) and the four tap weights.
        std::vector<std::uint16_t> steps;
        std::vector<std::int32_t> bases;
        std::vector<double> weights;
        void Build(std::uint32_t sourceSize, std::uint32_t targetSize, bool useBSpline);
    };

    void HorizontalPass(const std::uint16_t* source);
    void CopyNewestRow();
    void VerticalPass(std::uint16_t* target);
    std::uint16_t* RingRow(std::int64_t counter) {
        return &m_ring[(counter & 3) * 3 * std::size_t(m_targetWidth)];
    }

    std::uint32_t m_sourceWidth = 0;
    std::uint32_t m_targetWidth = 0;
    std::uint32_t m_sourceHeight = 0;
    std::uint32_t m_targetHeight = 0;
    std::uint32_t m_linesRead = 0;
    std::uint32_t m_linesWritten = 0;
    std::int64_t m_ringCounter = 0;
    std::vector<std::uint16_t> m_ring;
    SAxis m_horizontal;
    SAxis m_vertical;
    std::int16_t m_pending = -1;
    double m_maxValue = 16383.0;
    bool m_valid = false;
};
