#include "pipeline/LineHandlerCorrection.h"

#include "core/Stream.h"
#include "pipeline/ImageData.h"
#include "pipeline/LineCorrection.h"

CLineHandlerCorrection::CLineHandlerCorrection(CImageData* owner, CStream* output, std::uint32_t pixels)
    : m_buffer(std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(pixels) * 3)) {
    m_owner = owner;
    m_output = output;
    m_pixels = pixels;
    m_correction = std::make_unique<CLineCorrection>(owner, pixels, static_cast<CStream*>(nullptr), 0.0f,
                                                     static_cast<CPixelCorrection*>(nullptr));
    m_correction->SetOutputLine(m_buffer.get());
    m_correction->SetMirrorAllowed(false);
}

CLineHandlerCorrection::~CLineHandlerCorrection() {
    delete m_output;
}

void CLineHandlerCorrection::Deliver() {
    if (m_next != nullptr)
        m_next->HandleLine(m_buffer.get());
    if (m_output != nullptr)
        WriteShortArray(m_output, reinterpret_cast<const std::int16_t*>(m_buffer.get()), m_pixels * 3);
}

std::uint16_t CLineHandlerCorrection::HandleLine(std::uint16_t* line) {
    if (m_correction->ProcessLine(line) != 0)
        return 0;
    Deliver();
    return 0;
}

void CLineHandlerCorrection::Flush() {
    while (m_correction->GetPendingLines() > 0 && m_correction->GetSharpener() != nullptr) {
        if (m_correction->EmitHeldLine())
            Deliver();
    }
    if (m_next != nullptr)
        m_next->Flush();
}
