// The row-pair Bayer kernels: both rows of a quad row pair in one call, for each variant.
#include "noise/BayerNoiseKernelsSSE2.h"
#include "noise/BayerNoiseReduction.h"
#include "noise/sse2/BayerNoiseKernelCore.h"

namespace bayersse2 {

namespace {

template <bool kFull, bool kIgp>
void FilterRowPair(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                   std::ptrdiff_t sourcePitch, std::uint16_t* destination, std::ptrdiff_t destinationPitch,
                   const BayerKernelThresholds& t) {
    FilterRow<kFull, kIgp>(engine.m_halfWidth, engine.m_halfHeight, source, sourcePitch, destination, true,
                           t);
    FilterRow<kFull, kIgp>(engine.m_halfWidth, engine.m_halfHeight, source + sourcePitch, sourcePitch,
                           destination + destinationPitch, false, t);
}

} // namespace

} // namespace bayersse2

void ReduceBayerNoiseRowPairSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                 std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                 std::ptrdiff_t destinationPitch, const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRowPair<false, false>(engine, source, sourcePitch, destination, destinationPitch,
                                           thresholds);
}

void ReduceBayerNoiseRowPairDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                          std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                          std::ptrdiff_t destinationPitch,
                                          const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRowPair<false, true>(engine, source, sourcePitch, destination, destinationPitch,
                                          thresholds);
}

void ReduceBayerNoiseRowPairFullSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                     std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                     std::ptrdiff_t destinationPitch,
                                     const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRowPair<true, false>(engine, source, sourcePitch, destination, destinationPitch,
                                          thresholds);
}

void ReduceBayerNoiseRowPairFullDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                              std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                              std::ptrdiff_t destinationPitch,
                                              const BayerKernelThresholds& thresholds) {
    bayersse2::FilterRowPair<true, true>(engine, source, sourcePitch, destination, destinationPitch,
                                         thresholds);
}
