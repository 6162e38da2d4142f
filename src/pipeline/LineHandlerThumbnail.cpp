#include "pipeline/LineHandlerThumbnail.h"

#include <algorithm>

#include "pipeline/IntegralDownsizer.h"

std::uint32_t CLineHandlerThumbnail::GetDivisor(std::uint32_t sourceWidth, std::uint32_t sourceHeight) {
    const std::uint32_t longer = std::max(sourceWidth, sourceHeight);
    return longer == 0 ? 1 : (longer - 1) / kMaxSide + 1;
}

CLineHandlerThumbnail::CLineHandlerThumbnail(std::uint32_t sourceHeight, std::uint32_t sourceWidth,
                                             std::uint8_t* destination)
    : m_destination(destination), m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight) {
    const std::uint32_t divisor = GetDivisor(sourceWidth, sourceHeight);
    m_thumbnailWidth = static_cast<std::uint16_t>(sourceWidth / divisor);
    m_thumbnailHeight = static_cast<std::uint16_t>(sourceHeight / divisor);
    m_pixels = sourceWidth;
    m_downsizer =
        std::make_unique<CIntegralDownsizer>(m_thumbnailWidth, sourceWidth, sourceHeight, m_thumbnailHeight);
    // The downsizer writes one output line of the thumbnail width; the source width is
    // never smaller.
    m_buffer = std::make_unique<std::uint16_t[]>(
        static_cast<std::size_t>(std::max<std::uint32_t>(sourceWidth, 1)) * 3);
}

CLineHandlerThumbnail::~CLineHandlerThumbnail() = default;

std::uint16_t CLineHandlerThumbnail::HandleLine(std::uint16_t* line) {
    if (m_next != nullptr)
        m_next->HandleLine(line);
    if (m_downsizer->AddLine(line, m_buffer.get()) & 2) {
        const std::size_t n = static_cast<std::size_t>(m_thumbnailWidth) * 3;
        for (std::size_t i = 0; i < n; ++i)
            *m_destination++ = static_cast<std::uint8_t>(m_buffer[i] >> 6);
    }
    return 0;
}
