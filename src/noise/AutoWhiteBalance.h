// Automatic white balance of a camera capture from a small 16-bit RGB rendition of it: six
// estimators (dominant reference-light cluster, uniform regions, brightest percentile, two
// grey worlds, brightest near-neutral pixel) propose gain pairs, each checked against 30
// reference lights, and vote. Integer fixed point: 4096 stands for a gain of 1.0.
#pragma once

#include <cstdint>

enum AutoWhiteBalanceResult : std::int32_t {
    kAutoWhiteBalanceOk = 0,
    kAutoWhiteBalanceNoMemory = 1,
    kAutoWhiteBalanceBadArguments = 2,
};

// rendition: width x height pixels of interleaved R, G, B, rows without padding (1 to 360
// each way). mask: one bit per pixel in the same order, most significant bit first (bit 7
// of byte 0 is the first pixel); a set bit marks a usable (unclipped) pixel.
// brightness: scene exposure value x 4096 (0 when unknown). mode: 0 or 1, the reference
// gain set. The gains are written only on success. The four optional arrays of twelve
// receive per estimator slot the candidate gains, the final weights and the agreement with
// the chosen slot (weights and agreement are zero outside the odd slots).
std::int32_t EstimateAutoWhiteBalance(const std::uint16_t* rendition, const std::uint8_t* mask, std::int32_t width,
                                      std::int32_t height, std::int32_t brightness, std::int32_t mode,
                                      std::int32_t* redGain, std::int32_t* blueGain,
                                      std::int32_t* slotRedGains = nullptr, std::int32_t* slotBlueGains = nullptr,
                                      std::int32_t* slotWeights = nullptr, std::int32_t* slotAgreement = nullptr);
