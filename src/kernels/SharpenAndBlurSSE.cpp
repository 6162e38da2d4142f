#include "kernels/SharpenAndBlurSSE.h"

CSharpenAndBlurSSE::CSharpenAndBlurSSE(CColorManager* colorManager, std::uint32_t pixels,
                                       CImageCorrection* correction, ICaptureSharpenSource* imageData, float firstFactor,
                                       float secondFactor)
    : CSharpenAndBlur(colorManager, pixels, correction, imageData, firstFactor, secondFactor) {
    m_vectorReady = m_vector.Allocate();
    UpdateKernelCopies();
}

CSharpenAndBlurSSE::~CSharpenAndBlurSSE() {
    m_vector.Release();
}

CSharpenPassInput CSharpenAndBlurSSE::PassInput() const {
    CSharpenPassInput input;
    input.constants = &m_vector;
    input.lumaKernel = m_kernelLuma.data();
    input.chromaKernel = m_kernelChroma.data();
    input.lumaSum = m_sumLuma;
    input.chromaSum = m_sumChroma;
    input.taps = m_taps;
    input.pixels = m_pixels;
    return input;
}

void CSharpenAndBlurSSE::UpdateKernelCopies() {
    for (int k = 0; k < kMaxTaps; ++k) {
        m_kernelLumaF[static_cast<std::size_t>(k)] = static_cast<float>(m_kernelLuma[static_cast<std::size_t>(k)]);
        m_kernelChromaF[static_cast<std::size_t>(k)] =
            static_cast<float>(m_kernelChroma[static_cast<std::size_t>(k)]);
    }
    // Computed in extended precision, rounded once to single.
    m_reciprocalLuma = m_sumLuma != 0 ? static_cast<float>(1.0L / m_sumLuma) : 0.0f;
    m_reciprocalChroma = m_sumChroma != 0 ? static_cast<float>(1.0L / m_sumChroma) : 0.0f;
    if (m_vectorReady) {
        m_vector.Build(m_kernelLuma.data(), m_kernelChroma.data(), m_taps, m_sumLuma, m_sumChroma);
        m_rowPass = SelectRowPass(m_taps);
        m_columnPass = SelectColumnPass(m_taps);
    }
    m_tablesStale = false;
}

void CSharpenAndBlurSSE::FilterLineSharpen() {
    if (m_tablesStale)
        UpdateKernelCopies();
    if (!VectorPasses()) {
        CSharpenAndBlur::FilterLineSharpen();
        return;
    }
    m_rowPass(PassInput(), m_inputRing[m_ringIndex], m_hRing[m_ringIndex]);
}

void CSharpenAndBlurSSE::FilterLineBlur() {
    if (m_tablesStale)
        UpdateKernelCopies();
    if (!VectorPasses()) {
        CSharpenAndBlur::FilterLineBlur();
        return;
    }
    // Tap 0 weighs the oldest held line, tap n - 1 the newest.
    const std::uint16_t* lines[kMaxTaps];
    for (int k = 0; k < m_taps; ++k)
        lines[k] = m_hRing[static_cast<std::size_t>((m_ringIndex + 1 + k) % m_taps)];
    m_columnPass(PassInput(), lines, m_lineOut);
}
