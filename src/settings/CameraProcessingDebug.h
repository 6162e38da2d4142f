// The process-wide camera-processing debug settings that the debug settings sheet edits.
// The development and the interpolation tile driver read them; all start at 0.
#pragma once

#include <cstdint>

struct CCameraProcessingDebugSettings {
    std::int16_t m_filmRepairMode = 0;    // 1 allows the strong dust mode
    std::int16_t m_sharpenOverride1 = 0;  // 0: the built-in 200
    std::int16_t m_sharpenOverride2 = 0;  // 0: the built-in 120
    std::int16_t m_lightReadout = 0;      // non-zero shows the scanner's light value
    std::int16_t m_interpolator = 0;      // non-zero: tiled gradient interpolation (255: no colour filter)
    std::int16_t m_timing = 0;            // non-zero: the tile driver appends its timing report
    // The Bayer noise reduction of developed shot files: 0 off, else the strength (levels of
    // 98 and above also choose the mode, level - 98).
    std::uint16_t m_noiseReduction = 0;
};

CCameraProcessingDebugSettings& GetCameraProcessingDebugSettings();
