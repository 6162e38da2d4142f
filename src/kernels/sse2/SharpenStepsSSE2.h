// The last step of the sharpen stage in SSE2, for processors without AVX2: every pixel's
// three samples moved by the pixel's luminance step.
#pragma once

#include <cstdint>

// output[3i + k] = clamp(source[3i + k] + steps[i], 0, 16383) for i < count and k < 3, in
// 32-bit arithmetic (any step, any 16-bit sample); `output` may be `source`.
void AddStepsSSE2(const std::uint16_t* source, const std::int32_t* steps, int count, std::uint16_t* output);

// What SharpenStepsSSE2 needs besides the lines.
struct SSse2StepSetup {
    const std::int32_t* amount = nullptr; // per level 0..16383, each within -32768..32767
    const std::uint8_t* noise = nullptr;  // per difference 0..16383
    // The noise table holds one weight throughout that divides 25500, and `multiplier` and
    // `shift` divide by 25500 / that weight: the weight is taken into the divisor.
    bool weightFolded = false;
    // The step's divisor (25500, or 25500 over the folded weight) as n -> ((n x multiplier)
    // >> 32) >> shift, exact for n below 2^31 (with multiplier 0: n >> shift).
    std::uint32_t multiplier = 0;
    int shift = 0;
    // Room for a line of 32-bit values, which the loop uses.
    std::int32_t* scratch = nullptr;
};

// The sharpen step of a one-word-a-pixel line in one pass: with f from `luma`, e from
// `blurred`, L = min(f, 16383) and d = min(|L - e|, 16383), the pixel's step is the 32-bit
// product (f - e) amount[L] noise[d] (with a folded weight (f - e) amount[L]), its magnitude
// divided by the divisor and the sign put back; every sample of the pixel in `source` moves by
// it, within 0..16383, into `output` (which may be `source`). The same bytes as the AVX2 step.
void SharpenStepsSSE2(const std::uint16_t* luma, const std::uint16_t* blurred, int count,
                      const SSse2StepSetup& setup, const std::uint16_t* source, std::uint16_t* output);
