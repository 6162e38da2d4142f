// The one-word-a-pixel line loops of the sharpen and blur stage in AVX-512 (F, BW and VL),
// sixteen or thirty-two pixels at a time, for processors that have it. Their results equal
// the plain arithmetic of CSharpenAndBlur to the bit. Each loop also finishes the pixels left
// over at the end of the line, so it always does the whole line.
#pragma once

#include <cstdint>

// True when the processor and the system support AVX-512 F, BW and VL.
bool HasAVX512();

// A fixed divisor as n -> ((n x multiplier) >> 32) >> shift, exact for n below 2^31 (with
// multiplier 0: n >> shift).
struct SExactDivision {
    std::uint32_t multiplier = 0;
    int shift = 0;
};

// dst[i] = (sum over j < taps of weights[j] x rows[j][i]) / divisor for i < count. Every
// weight is below 32768, every row value below 32768 and every sum below 2^31. For a kernel
// of 3 to 9 taps read the same from both ends, the two rows of each weight are added first
// when their values are known to be at most 16383: when `rowsBelow16384` says so, or, with
// `checkMiddleRow`, when every value of rows[taps / 2] is (checked on the way; if one is not,
// the line is done again the plain way). Answers whether the rows' values were known or
// found to be at most 16383.
bool WeightedSumAVX512(const std::uint16_t* const* rows, const std::int32_t* weights, int taps, int count,
                       SExactDivision divisor, bool rowsBelow16384, bool checkMiddleRow, std::uint16_t* dst);

// The curve the amount table is built from (CSharpenAndBlur::BuildTables), in the same
// single-precision steps, so that the vector loop can compute an amount instead of looking
// it up. A level x below the dark limit b has l = x x x (3b - c) / (b b) + x (2c / b - 3);
// from b on, with y = x - b, l = (c + 3y) + y y ((16383 - c) - 3e) / (e e). The amount is
// (int)(g l - 100) for 0 < l < 16384, else -100 below b and `amount` from b on.
struct SAmountCurve {
    bool constant = false; // every level has `amount`
    bool reversed = false; // level x has the amount of 16383 - x
    std::int32_t amount = 0;
    float darkLimit = 0.0f;         // b
    float centre = 0.0f;            // c
    float gain = 0.0f;              // g
    float lowSquare = 0.0f;         // 3b - c
    float lowSquareDivisor = 1.0f;  // b b
    float lowSlope = 0.0f;          // 2c / b - 3
    float highSquare = 0.0f;        // (16383 - c) - 3e
    float highSquareDivisor = 1.0f; // e e
    // With `highRatioExact`, (16383 - c - 3e) / (e e) as one number: the AVX2 step's upper
    // part multiplies by it instead of dividing, which BuildTables found to give every level
    // of that part its amount.
    bool highRatioExact = false;
    float highRatio = 0.0f;
};

// True when the vector form of `curve` gives every one of the 16384 entries of `table`
// (false without AVX-512).
bool AmountCurveMatches(const SAmountCurve& curve, const std::int32_t* table);

// What SharpenStepsAVX512 needs besides the lines.
struct SSharpenStepTables {
    // The amounts from `curve` when it is given, else from `amount`.
    const SAmountCurve* curve = nullptr;
    const std::int32_t* amount = nullptr; // per level 0..16383
    const std::uint8_t* noise = nullptr;  // per difference 0..16383, then four bytes of padding
    // With `ramp` above 0 the noise weight of a difference d is
    // min(max(d - rampStart, 0), ramp) x 255 / ramp, which equals the table.
    std::int32_t rampStart = 0;
    std::int32_t ramp = 0;
    // The noise table holds one weight throughout, and `stepScale` divides by 25500 over that
    // weight: the step is (f - e) amount[L] / stepScale, and no weight is read.
    bool weightFolded = false;
    SExactDivision stepScale; // 25500, or 25500 over the folded weight
    // Room for a line of 16-bit values, which the loop may use.
    std::int16_t* scratch = nullptr;
};

// Every pixel's three samples of `source` moved by the pixel's step, (f - e) amount[L]
// noise[d] / 25500 truncated toward zero (f from `luma`, e from `blurred`, L = min(f, 16383),
// d = min(|L - e|, 16383)), within 0..16383, into `output` (which may be `source`). Every
// product (f - e) amount[L] noise[d] is below 2^31 in magnitude.
void SharpenStepsAVX512(const std::uint16_t* luma, const std::uint16_t* blurred, int count,
                        const SSharpenStepTables& tables, const std::uint16_t* source, std::uint16_t* output);
