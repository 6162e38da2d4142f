// CSharpenAndBlurSSE: the sharpen and blur stage for processors with SSE2. It keeps
// single-precision copies of the two kernels and the reciprocals of their sums for its
// vector passes, rebuilt whenever the base rebuilds the kernels; until the vector passes
// are in place it runs the plain ones, so its lines equal the base's.
#pragma once

#include <array>

#include "kernels/SharpenAndBlur.h"

class CSharpenAndBlurSSE : public CSharpenAndBlur {
public:
    CSharpenAndBlurSSE(CColorManager* colorManager, std::uint32_t pixels, CImageCorrection* correction,
                       CImageData* imageData, float firstFactor, float secondFactor);
    ~CSharpenAndBlurSSE() override;

    const float* GetLumaKernelCopy() const { return m_kernelLumaF.data(); }
    const float* GetChromaKernelCopy() const { return m_kernelChromaF.data(); }
    float GetLumaReciprocal() const { return m_reciprocalLuma; }
    float GetChromaReciprocal() const { return m_reciprocalChroma; }

protected:
    void FilterLineSharpen() override;
    void FilterLineBlur() override;

private:
    // The kernel copies and reciprocals from the current kernels; clears the stale flag.
    void UpdateKernelCopies();

    alignas(16) std::array<float, kMaxTaps> m_kernelLumaF{};
    alignas(16) std::array<float, kMaxTaps> m_kernelChromaF{};
    float m_reciprocalLuma = 0.0f;
    float m_reciprocalChroma = 0.0f;
};
