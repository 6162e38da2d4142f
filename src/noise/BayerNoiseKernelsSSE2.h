// The SSE2 kernels of the Bayer noise reduction: one call filters 16 columns of one row (the
// even or the odd row of a quad row pair) or of both rows, reading a block-interleaved copy
// (each run of 16 samples stored as its 8 even-column samples, then its 8 odd-column ones).
// "Full" kernels take the full 16-bit range and compare halved quantities; "DiagGreen"
// kernels add the diagonal green test at green sites.
#pragma once

#include <cstddef>
#include <cstdint>

class CBayerNoiseReduction;

// The four thresholds, one value in all eight lanes each: Ts' (signature), Tv (value), Trb
// (red/blue-site estimates) and Tg (green-site estimates).
struct alignas(16) BayerKernelThresholds {
    std::int16_t signature[8];
    std::int16_t value[8];
    std::int16_t redBlue[8];
    std::int16_t green[8];
};

// One row: `source` is the block holding column x0 of that row, `destination` receives its
// 16 results in column order.
void ReduceBayerNoiseEvenRowSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                 std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                 const BayerKernelThresholds& thresholds);
void ReduceBayerNoiseOddRowSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                const BayerKernelThresholds& thresholds);
void ReduceBayerNoiseEvenRowDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                          std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                          const BayerKernelThresholds& thresholds);
void ReduceBayerNoiseOddRowDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                         std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                         const BayerKernelThresholds& thresholds);
void ReduceBayerNoiseEvenRowFullSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                     std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                     const BayerKernelThresholds& thresholds);
void ReduceBayerNoiseOddRowFullSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                    std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                    const BayerKernelThresholds& thresholds);
void ReduceBayerNoiseEvenRowFullDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                              std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                              const BayerKernelThresholds& thresholds);
void ReduceBayerNoiseOddRowFullDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                             std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                             const BayerKernelThresholds& thresholds);
// Both rows: `source` is the even row's block, the odd row's results go to
// `destination` + `destinationPitch`.
void ReduceBayerNoiseRowPairSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                 std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                 std::ptrdiff_t destinationPitch, const BayerKernelThresholds& thresholds);
void ReduceBayerNoiseRowPairDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                          std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                          std::ptrdiff_t destinationPitch,
                                          const BayerKernelThresholds& thresholds);
void ReduceBayerNoiseRowPairFullSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                     std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                     std::ptrdiff_t destinationPitch,
                                     const BayerKernelThresholds& thresholds);
void ReduceBayerNoiseRowPairFullDiagGreenSSE2(const CBayerNoiseReduction& engine, const std::uint16_t* source,
                                              std::ptrdiff_t sourcePitch, std::uint16_t* destination,
                                              std::ptrdiff_t destinationPitch,
                                              const BayerKernelThresholds& thresholds);
