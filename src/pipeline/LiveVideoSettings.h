// LiveVideoSettings: the frame geometry and picture settings of the live video readout, as
// the capture code takes them from the back's frame header and the user's choices.
#pragma once

#include <cstdint>

struct LiveVideoSettings {
    std::int32_t frameType = 3; // 3 or 4
    std::int32_t outputWidth = 0;
    std::int32_t outputHeight = 0;
    bool color = false;
    std::int32_t rawLineLength = 0;
    std::int32_t decimation = 1;
    bool cellMode = false;
    bool darkLine = false;
    std::int32_t darkLineRow = -1;
    std::int32_t firstColumn = 0;
    std::int32_t columnOffset = 0;
    std::int32_t firstImageRow = 0;
    std::int32_t imageRows = 0;
    std::int32_t darkBandHeight = 0;
    // Bytes of the frame buffer (the frame header's count).
    std::uint32_t byteCount = 0;
    std::int32_t readoutPairs = 0;
    std::int32_t phaseOffset = 0;
    std::int16_t rotation = 0; // 0, 90, 180, 270 (or -90)
    float gains[3] = {1.0f, 1.0f, 1.0f};
};
