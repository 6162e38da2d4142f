// The SSE2 form of the plain (not boosted) lens diffusion row: eight pixels a step, exactly the
// values of the pixel-by-pixel form.
#pragma once

#include <cstdint>

#include "raw/corrections/LensDiffusion.h"

// What the vector loop needs of a row. centres: per-pixel centre weights (from a knot table)
// or null for the parities' constant ones.
struct DiffusionVectorJob {
    const DiffusionWeights* weights;
    const std::uint16_t* centre;
    std::uint16_t* out;
    const std::uint16_t* above;
    const std::uint16_t* below;
    int width;
    int shift;
    const std::int32_t* centres;
    // On return: the centre sample before the first pixel left to the caller.
    int previous;
};

// Writes the first pixels of the row and returns how many (a multiple of eight, 0 when the row
// is too short or its weights could carry a sum past 32 bits); the caller finishes the row
// with the weights advanced past them.
int CorrectLensDiffusionRowSSE2(DiffusionVectorJob& job);
