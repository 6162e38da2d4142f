#include "pipeline/LineHandlerResize.h"

#include "core/Stream.h"
#include "kernels/Resize.h"

CLineHandlerResize::CLineHandlerResize(CStream* output, std::uint16_t sourceWidth, std::uint16_t sourceHeight,
                                       std::uint16_t targetWidth, std::uint16_t targetHeight)
    : m_sourceWidth(sourceWidth), m_sourceHeight(sourceHeight), m_targetWidth(targetWidth),
      m_targetHeight(targetHeight),
      m_resize(std::make_unique<CResize>(sourceWidth, sourceHeight, targetWidth, targetHeight, false)),
      m_buffer(std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(targetWidth) * 3)) {
    m_output = output;
    m_pixels = sourceWidth;
}

CLineHandlerResize::~CLineHandlerResize() = default;

std::uint16_t CLineHandlerResize::HandleLine(std::uint16_t* line) {
    bool needInput = false;
    bool produced = false;
    m_resize->ResizeLine(line, m_buffer.get(), needInput, produced);
    if (produced) {
        if (m_output != nullptr)
            WriteShortArray(m_output, reinterpret_cast<const std::int16_t*>(m_buffer.get()),
                            static_cast<unsigned>(m_targetWidth) * 3);
        if (m_next != nullptr)
            m_next->HandleLine(m_buffer.get());
    }
    return 0;
}
