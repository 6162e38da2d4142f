#include "kernels/SharpenAndBlurSSE.h"

CSharpenAndBlurSSE::CSharpenAndBlurSSE(CColorManager* colorManager, std::uint32_t pixels,
                                       CImageCorrection* correction, CImageData* imageData, float firstFactor,
                                       float secondFactor)
    : CSharpenAndBlur(colorManager, pixels, correction, imageData, firstFactor, secondFactor) {
    UpdateKernelCopies();
}

CSharpenAndBlurSSE::~CSharpenAndBlurSSE() = default;

void CSharpenAndBlurSSE::UpdateKernelCopies() {
    for (int k = 0; k < kMaxTaps; ++k) {
        m_kernelLumaF[static_cast<std::size_t>(k)] = static_cast<float>(m_kernelLuma[static_cast<std::size_t>(k)]);
        m_kernelChromaF[static_cast<std::size_t>(k)] =
            static_cast<float>(m_kernelChroma[static_cast<std::size_t>(k)]);
    }
    // Computed in extended precision, rounded once to single.
    m_reciprocalLuma = m_sumLuma != 0 ? static_cast<float>(1.0L / m_sumLuma) : 0.0f;
    m_reciprocalChroma = m_sumChroma != 0 ? static_cast<float>(1.0L / m_sumChroma) : 0.0f;
    m_tablesStale = false;
}

void CSharpenAndBlurSSE::FilterLineSharpen() {
    if (m_tablesStale)
        UpdateKernelCopies();
    CSharpenAndBlur::FilterLineSharpen();
}

void CSharpenAndBlurSSE::FilterLineBlur() {
    if (m_tablesStale)
        UpdateKernelCopies();
    CSharpenAndBlur::FilterLineBlur();
}
