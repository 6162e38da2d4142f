// One film frame that the scanner found in a holder aperture or on a strip: where the film
// lies (cm, relative to the aperture), the detector's gap line and edge levels, and where
// and by how much the frame was autofocused.
#pragma once

#include <array>
#include <cstdint>

struct FoundFrame {
    std::uint8_t Index = 0;
    std::uint8_t Aperture = 1;
    std::int32_t FrameID = 0;
    float Top = 0.0f;
    float Bottom = 0.0f;
    float Left = 0.0f;
    float Right = 0.0f;
    std::int16_t DetectedLine = 0;
    // The fraction of the frame's length at which autofocus is made.
    float AutoPosition = 0.5f;
    std::int32_t FocusCorrection = 0;
    std::array<std::uint16_t, 3> EdgeLow{0, 0, 0};
    std::array<std::uint16_t, 3> EdgeHigh{16383, 16383, 16383};
};

// A crop as fractions of the aperture's width and height.
struct SRelativeCrop {
    float left = 0.0f;
    float top = 0.0f;
    float right = 1.0f;
    float bottom = 1.0f;
};

// One aperture of a holder user frame as the holder measurement finds it (cm, rounded):
// the holder code, the aperture number (0: the whole holder), the aperture's offset from
// the holder's base, length and width, and the framing rectangle around it.
struct SMeasuredAperture {
    std::uint16_t code = 0;
    std::uint8_t number = 0;
    float offset = 0.0f;
    float length = 0.0f;
    float width = 0.0f;
    float framingOffset = 0.0f;
    float framingLength = 0.0f;
    float framingWidth = 0.0f;
};

// What the autofocus pass over found frames takes from the batch settings for the output
// resolution of each frame.
struct SFrameScanSettings {
    // A fixed output size in pixels (targetPixels on the frame's height, at least
    // minimumPixels) instead of a percentage of the scanner's resolution.
    bool fixedSize = false;
    std::int32_t targetPixels = 0;
    std::int32_t minimumPixels = 0;
    // 0: the limited frame width, 1: the found frame's own width, 2: the frame's width.
    int sizeMode = 0;
    float percentage = 100.0f;
    // Largest scan in MiB; 0 for no limit.
    float sizeLimitMiB = 0.0f;
};
