// The one-row Bayer kernels: the even-row and the odd-row form of each variant.
#include "noise/BayerNoiseKernelsSSE2.h"
#include "noise/BayerNoiseReduction.h"
#include "noise/sse2/BayerNoiseKernelCore.h"

void ReduceBayerNoiseEvenRowSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                 std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                 const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRow<false, false>(engine.m_halfWidth, engine.m_halfHeight, source, sourcePitch,
                                       destination, true, thresholds);
}

void ReduceBayerNoiseOddRowSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRow<false, false>(engine.m_halfWidth, engine.m_halfHeight, source, sourcePitch,
                                       destination, false, thresholds);
}

void ReduceBayerNoiseEvenRowDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                          std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                          const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRow<false, true>(engine.m_halfWidth, engine.m_halfHeight, source, sourcePitch,
                                      destination, true, thresholds);
}

void ReduceBayerNoiseOddRowDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                         std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                         const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRow<false, true>(engine.m_halfWidth, engine.m_halfHeight, source, sourcePitch,
                                      destination, false, thresholds);
}

void ReduceBayerNoiseEvenRowFullSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                     std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                     const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRow<true, false>(engine.m_halfWidth, engine.m_halfHeight, source, sourcePitch,
                                      destination, true, thresholds);
}

void ReduceBayerNoiseOddRowFullSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                    std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                    const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRow<true, false>(engine.m_halfWidth, engine.m_halfHeight, source, sourcePitch,
                                      destination, false, thresholds);
}

void ReduceBayerNoiseEvenRowFullDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                              std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                              const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRow<true, true>(engine.m_halfWidth, engine.m_halfHeight, source, sourcePitch,
                                     destination, true, thresholds);
}

void ReduceBayerNoiseOddRowFullDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                             std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                             const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRow<true, true>(engine.m_halfWidth, engine.m_halfHeight, source, sourcePitch,
                                     destination, false, thresholds);
}
