// CLineHandlerThumbnail: keeps an 8-bit RGB thumbnail of the lines passing through, the
// longer side at most 300 pixels, shrunk by a whole divisor. The destination must hold
// 300 x 300 x 3 bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "pipeline/LineHandler.h"

class CIntegralDownsizer;

class CLineHandlerThumbnail : public CLineHandler {
public:
    static constexpr std::uint32_t kMaxSide = 300;

    CLineHandlerThumbnail(std::uint32_t sourceHeight, std::uint32_t sourceWidth, std::uint8_t* destination);
    ~CLineHandlerThumbnail() override;

    std::uint16_t HandleLine(std::uint16_t* line) override;

    // ceil(longer side / 300).
    static std::uint32_t GetDivisor(std::uint32_t sourceWidth, std::uint32_t sourceHeight);
    std::uint32_t GetSourceWidth() const { return m_sourceWidth; }
    std::uint32_t GetSourceHeight() const { return m_sourceHeight; }
    std::uint16_t GetThumbnailWidth() const { return m_thumbnailWidth; }
    std::uint16_t GetThumbnailHeight() const { return m_thumbnailHeight; }

private:
    std::uint8_t* m_destination;
    std::uint32_t m_sourceWidth;
    std::uint32_t m_sourceHeight;
    std::uint16_t m_thumbnailWidth;
    std::uint16_t m_thumbnailHeight;
    std::unique_ptr<CIntegralDownsizer> m_downsizer;
    std::unique_ptr<std::uint16_t[]> m_buffer;
};
