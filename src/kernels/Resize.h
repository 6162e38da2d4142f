// CResize: scales a stream of 16-bit RGB lines from a source size to a target size, one
// line in and at most one line out per call: a box average by whole factors where the
// sizes allow it, then cubic resampling to the exact size.
#pragma once

#include <memory>
#include <vector>

#include "kernels/ResizeAC.h"

class CResizeIntegralDown;
class CResizeSpline;

class CResize : public CResizeAC {
public:
    CResize(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
            std::uint32_t targetHeight, bool fullRange);
    ~CResize() override;

    void ResizeLine(const std::uint16_t* source, std::uint16_t* target, bool& needInput,
                    bool& produced) override;
    // Plans the stages; buffers grow only when needed. False (nothing produced until the
    // next successful Init) when a size is 0.
    bool Init(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
              std::uint32_t targetHeight, bool fullRange) override;

    bool UsesBoxAverage() const { return m_useBox; }
    bool UsesCubic() const { return m_useCubic; }
    std::uint32_t GetIntermediateWidth() const { return m_intermediateWidth; }
    std::uint32_t GetIntermediateHeight() const { return m_intermediateHeight; }
    const CResizeIntegralDown* GetBoxStage() const { return m_box.get(); }

    // The size after a box average from `source` towards `target` that leaves the cubic
    // stage a ratio below 2: `source` itself when it is less than twice the target.
    static std::uint32_t FindBoxSize(std::uint32_t target, std::uint32_t source);

private:
    std::uint32_t m_sourceWidth = 0;
    std::uint32_t m_targetWidth = 0;
    std::uint32_t m_sourceHeight = 0;
    std::uint32_t m_targetHeight = 0;
    std::uint32_t m_linesRequested = 0;
    std::uint32_t m_linesProduced = 0;
    std::uint32_t m_intermediateWidth = 0;
    std::uint32_t m_intermediateHeight = 0;
    std::vector<std::uint16_t> m_intermediate;
    bool m_pendingCubic = false;
    bool m_useBox = false;
    bool m_useCubic = false;
    bool m_valid = false;
    std::unique_ptr<CResizeIntegralDown> m_box;
    std::unique_ptr<CResizeSpline> m_spline;
};
