#include "camera/capture/StepStitch.h"

#include <cstdlib>

CStepStitch::~CStepStitch() {
    Release();
    FreeStitchParams(m_state.params);
}

void CStepStitch::Release() {
    std::free(m_copy);
    m_copy = nullptr;
    m_samples = 0;
}

void CStepStitch::Prepare(int sensorType, std::int32_t width, std::int32_t height) {
    // The shot is not measured yet; no file holds its record while it is captured.
    m_state.file = nullptr;
    ResetStitchParams(m_state, sensorType, nullptr);
    if (width <= 0 || height <= 0) {
        Release();
        m_state.notCarriedOut = 1;
        return;
    }
    const std::size_t samples = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The pictures of one shot share their size: the copy of the previous one is taken again.
    if (m_copy != nullptr && m_samples == samples && (sensorType == 8 || sensorType == 9)) {
        m_state.notCarriedOut = 0;
        return;
    }
    Release();
    m_copy = AllocStitchBuffer(sensorType, m_state, samples);
    m_samples = m_copy != nullptr ? samples : 0;
}
