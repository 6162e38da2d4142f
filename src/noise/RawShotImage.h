// RawShotImage: what the noise-reduction set-up reads of a raw shot under development. Raw
// development and the camera back's full-raw correction fill it from their own records.
#pragma once

#include <cstdint>

#include "core/XRect.h"

class CRawColorCorrection;

struct RawShotImage {
    std::uint16_t* pixels = nullptr; // first sample of the mosaic, filtered in place
    std::int32_t rowLength = 0;      // samples per row
    CXRect bounds;                   // rows processed: bottom minus top, from the first row
    // Its film-curve selection decides whether extraGain counts; absent in the full-raw
    // correction, which does not read it.
    const CRawColorCorrection* colorCorrection = nullptr;
    double gain = 1.0;
    double extraGain = 1.0;
    double exposure = 0.0;
    double gainFactor = 0.0; // applied only above 0.01
    std::int32_t backType = 0;
    std::int16_t level = 0; // the user's noise-reduction adjustment, -10 to +10
};
