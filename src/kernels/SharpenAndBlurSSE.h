// CSharpenAndBlurSSE: the sharpen and blur stage for processors with SSE2. It keeps
// single-precision copies of the two kernels and the reciprocals of their sums, and the
// vector constants of its SSE2 passes, rebuilt whenever the base rebuilds the kernels. In
// three-channel mode (a chroma blur radius of at least 0.01) the row and column passes run
// in SSE2, whose values are those of the plain passes or one apart; otherwise, and when the
// vector constants could not be allocated, it runs the plain passes.
#pragma once

#include <array>

#include "kernels/SharpenAndBlur.h"
#include "kernels/sse2/SharpenPassesSSE2.h"

class CSharpenAndBlurSSE : public CSharpenAndBlur {
public:
    CSharpenAndBlurSSE(CColorManager* colorManager, std::uint32_t pixels, CImageCorrection* correction,
                       ICaptureSharpenSource* imageData, float firstFactor, float secondFactor);
    ~CSharpenAndBlurSSE() override;

    const float* GetLumaKernelCopy() const { return m_kernelLumaF.data(); }
    const float* GetChromaKernelCopy() const { return m_kernelChromaF.data(); }
    float GetLumaReciprocal() const { return m_reciprocalLuma; }
    float GetChromaReciprocal() const { return m_reciprocalChroma; }

protected:
    void FilterLineSharpen() override;
    void FilterLineBlur() override;

private:
    // The kernel copies, reciprocals and vector constants from the current kernels, and the
    // passes for the kernel length; clears the stale flag.
    void UpdateKernelCopies();
    bool VectorPasses() const { return m_vectorReady && m_sigmaChroma >= 0.01f; }
    CSharpenPassInput PassInput() const;

    alignas(16) std::array<float, kMaxTaps> m_kernelLumaF{};
    alignas(16) std::array<float, kMaxTaps> m_kernelChromaF{};
    float m_reciprocalLuma = 0.0f;
    float m_reciprocalChroma = 0.0f;
    CSharpenVectorConstants m_vector;
    bool m_vectorReady = false;
    SharpenRowPass m_rowPass = RowPass3;
    SharpenColumnPass m_columnPass = ColumnPass3;
};
