// Reading of the code strip of a film holder: one scanned line across the strip becomes a
// 15-bit holder code. A holder inserted the other way round reads as the mirror image of
// its code; the holder table carries those mirror codes as aliases.
#pragma once

#include <cstdint>
#include <span>

// Reads the code from a line of interleaved R, G, B samples (only G is looked at).
// `whiteLevel` is the scanner's white level (0 for the default thresholds 8000 / 4000),
// `pixelsPerInch` the density along the line and `lineLengthCm` its length. `found` is set
// when a complete code was read and the code is then its value; otherwise the answer is 0.
// `blank` is set when the middle of the line shows no dark mark at all. Every window and
// cell is clipped to the samples given.
std::uint16_t ReadHolderCode(std::uint16_t whiteLevel, bool& blank, bool& found,
                             std::span<const std::uint16_t> samples, float pixelsPerInch, float lineLengthCm);

// True when the cell of `width` pixels starting at pixel `cellStart` holds a run of
// width / 7 consecutive G samples below (`dark`) or above the threshold among its
// samples 1 .. width - 1. A cell narrower than 7 pixels is always set.
bool IsCodeCellSet(std::span<const std::uint16_t> samples, std::int32_t width, std::int32_t cellStart, bool dark,
                   std::uint16_t threshold);
