// CLineHandlerResize: resamples the lines passing through to a target size (results held
// to 14 bits); each produced line is written to the output, when there is one, and
// passed on.
#pragma once

#include <cstdint>
#include <memory>

#include "pipeline/LineHandler.h"

class CResize;

class CLineHandlerResize : public CLineHandler {
public:
    CLineHandlerResize(CStream* output, std::uint16_t sourceWidth, std::uint16_t sourceHeight,
                       std::uint16_t targetWidth, std::uint16_t targetHeight);
    ~CLineHandlerResize() override;

    std::uint16_t HandleLine(std::uint16_t* line) override;

    std::uint16_t GetSourceWidth() const { return m_sourceWidth; }
    std::uint16_t GetSourceHeight() const { return m_sourceHeight; }
    std::uint16_t GetTargetWidth() const { return m_targetWidth; }
    std::uint16_t GetTargetHeight() const { return m_targetHeight; }

private:
    std::uint16_t m_sourceWidth;
    std::uint16_t m_sourceHeight;
    std::uint16_t m_targetWidth;
    std::uint16_t m_targetHeight;
    std::unique_ptr<CResize> m_resize;
    std::unique_ptr<std::uint16_t[]> m_buffer;
};
