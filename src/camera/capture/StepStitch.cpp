#include "camera/capture/StepStitch.h"

#include <cstdlib>

#include "raw/corrections/StitchCorrection.h"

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
    m_measured = false;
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

bool CStepStitch::CorrectCopy(int sensorType, std::uint16_t noiseLevel, double gain, std::int32_t width,
                              std::int32_t height) {
    if (m_copy == nullptr || width <= 0 || height <= 0 ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) != m_samples)
        return false;
    // No file holds the shot yet: the record stays with the camera until the raw writer
    // stores it with the file.
    m_state.file = nullptr;
    const bool corrected = ApplyStitchCorrection(noiseLevel, m_copy, &m_state, width, height, width / 2, gain, sensorType);
    m_measured = true;
    return corrected;
}
