// Removal of lens diffusion and colour crosstalk from raw Bayer rows: every output sample is a
// fixed-point weighted sum of the sample, its horizontal neighbours and the samples above and
// below, with weights that change linearly along the row.
#pragma once

#include <cstdint>

// Weights with `shift` fraction bits; steps in 1/65536 of a weight unit per pixel of a parity.
// The first ten fields are the 20-byte per-row record of calibration data.
struct DiffusionWeights {
    std::int16_t aboveEven = 0;
    std::int16_t belowEven = 0;
    std::int16_t aboveOdd = 0;
    std::int16_t belowOdd = 0;
    std::int16_t verticalStepEven = 0;
    std::int16_t verticalStepOdd = 0;
    std::int16_t sideEven = 0;
    std::int16_t sideOdd = 0;
    std::int16_t sideStepEven = 0;
    std::int16_t sideStepOdd = 0;
    std::int16_t centreEven = 0;
    std::int16_t centreOdd = 0;
    // Non-zero boostOdd selects the boosted kernel.
    std::int16_t boostOdd = 0;
    std::int16_t boostEven = 0;
};

// True when every weight accumulator stays within its 32-bit range along a row of that width.
bool DiffusionWeightsFitRow(const DiffusionWeights& weights, int width);

// Writes width samples of out (which may be another buffer than centre). above or below may be
// null (the term is left out). centreTable, when given, holds 32-bit (even, odd) knot pairs of
// position (low 16 bits) and centre weight (high 16 bits), from position 0 to beyond the row.
// A row whose weights do not fit it (damaged calibration data) is refused: false, and out gets
// the centre row unchanged.
bool CorrectLensDiffusionRow(const DiffusionWeights& weights, const std::uint16_t* centre, std::uint16_t* out,
                             const std::uint16_t* above, const std::uint16_t* below, int width, int shift,
                             const std::uint32_t* centreTable);
// The same with vertical weights raised for neighbours brighter than the pixel.
bool CorrectLensDiffusionRowBoosted(const DiffusionWeights& weights, const std::uint16_t* centre, std::uint16_t* out,
                                    const std::uint16_t* above, const std::uint16_t* below, int width, int shift,
                                    const std::uint32_t* centreTable);
// The plain pixel-by-pixel form of the two above (boosted or not), which they match exactly.
bool CorrectLensDiffusionRowReference(bool boosted, const DiffusionWeights& weights, const std::uint16_t* centre,
                                      std::uint16_t* out, const std::uint16_t* above, const std::uint16_t* below,
                                      int width, int shift, const std::uint32_t* centreTable);
// Lowers belowEven and belowOdd for row r of n by the parabolas of the three level sets
// (top, middle, bottom each).
void ApplyDiffusionLevels(int row, int rowCount, DiffusionWeights& weights, const std::int16_t levels[9]);
