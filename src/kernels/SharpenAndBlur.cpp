#include "kernels/SharpenAndBlur.h"

#include <cstring>

#include "pipeline/ImageCorrection.h"
#include "settings/DebugManager.h"

namespace {
// Debug value that keeps the colour noise filter off.
constexpr int kNoColorNoiseDebugValue = 36;
} // namespace

CSharpenAndBlur::CSharpenAndBlur(CColorManager* colorManager, std::uint32_t pixels,
                                 CImageCorrection* correction, CImageData* imageData, float firstFactor,
                                 float secondFactor)
    : m_colorManager(colorManager), m_pixels(pixels) {
    Configure(pixels, correction, imageData, firstFactor, secondFactor, colorManager);
}

CSharpenAndBlur::CSharpenAndBlur(std::uint32_t width, CColorManager* colorManager, std::int32_t amount,
                                 std::int32_t darkLimit, std::int32_t noiseLimit, float radiusScale)
    : m_colorManager(colorManager), m_pixels(width), m_amount(amount), m_darkLimit(darkLimit),
      m_noiseLimit(noiseLimit), m_radiusScale(radiusScale) {}

CSharpenAndBlur::~CSharpenAndBlur() = default;

void CSharpenAndBlur::Configure(std::uint32_t width, CImageCorrection* correction, CImageData* /*imageData*/,
                                float /*speedFactor*/, float scale, CColorManager* colorManager) {
    m_pixels = width;
    if (colorManager)
        m_colorManager = colorManager;
    m_amount = 0;
    m_darkLimit = 640;
    m_noiseLimit = 0;
    m_radius = 0.0f;
    m_blurRadius = 0.0f;
    if (correction == nullptr)
        return;
    if (correction->m_applyUSM) {
        m_amount = correction->m_usmAmount;
        m_darkLimit = correction->m_usmDarkLimit << 6;
        m_noiseLimit = correction->m_usmNoiseLimit << 6;
        m_radius = static_cast<float>(correction->m_usmRadius) * scale / 10.0f;
    }
    if (scale > 0.8f && correction->m_applyCNFilter && debugValue[kNoColorNoiseDebugValue].load() == 0)
        m_blurRadius = static_cast<float>(correction->m_colorNoiseRadius) / 10.0f;
}

bool CSharpenAndBlur::ProcessLine(const std::uint16_t* input, std::uint16_t* output) {
    if (input == nullptr)
        return false;
    if (input != output)
        std::memcpy(output, input, static_cast<std::size_t>(m_pixels) * 6);
    return true;
}

std::uint16_t CSharpenAndBlur::GetLineDelay() const {
    if (m_amount == 0 && m_blurRadius == 0.0f)
        return 0;
    return m_delay;
}
