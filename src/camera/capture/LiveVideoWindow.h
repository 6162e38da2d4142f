// SLiveVideoWindow: the 60-byte live-video window record the camera keeps twice (the whole
// sensor and the zoom window) and hands to the back's live-video page. The first direction
// counts sensor rows, the second columns.
#pragma once

#include <cstddef>
#include <cstdint>

struct SLiveVideoWindow {
    std::int16_t originFirst = 0;    // 0
    std::int16_t originSecond = 0;   // 2
    std::int16_t extentFirst = 0;    // 4: binned pixels
    std::int16_t extentSecond = 0;   // 6: binned pixels
    std::uint8_t binningFirst = 0;   // 8
    std::uint8_t binningSecond = 0;  // 9
    std::uint8_t greyFrame = 0;      // 10: 1 when the frame is read out black and white
    std::uint8_t reserved11 = 0;
    std::int32_t mode = 0;           // 12: 1 after the set-up; 3 or 4 once the back's window is set
    std::uint32_t frameBytes = 0;    // 16: bytes of one live-video frame
    std::int16_t fullSecond = 0;     // 20: unbinned extent in the second direction
    std::int16_t binnedFirst = 0;    // 22
    std::int16_t value24 = 0;        // 24: 1 on type-3 backs, 15 on type-7 backs
    std::int16_t value26 = 0;        // 26: type 3 a byte (1 for an even second binning), type 7 15
    std::uint8_t reserved28[12] = {};
    std::uint8_t byte40 = 0;         // 40
    std::uint8_t reserved41 = 0;
    std::int16_t rotation = 0;       // 42: 0, 90, 180, 270
    std::int16_t level = 0;          // 44
    std::uint8_t reserved46[2] = {};
    float gains[3] = {0.0f, 0.0f, 0.0f}; // 48, 52, 56
};

static_assert(sizeof(SLiveVideoWindow) == 60, "the live-video window record is 60 bytes");
static_assert(offsetof(SLiveVideoWindow, mode) == 12 && offsetof(SLiveVideoWindow, frameBytes) == 16 &&
                  offsetof(SLiveVideoWindow, byte40) == 40 && offsetof(SLiveVideoWindow, rotation) == 42 &&
                  offsetof(SLiveVideoWindow, gains) == 48,
              "live-video window record layout");

// Where the camera converts the frames of one view: 32-bit pixels (blue, green, red, spare)
// of the given size and row length; no pixels, no target.
struct SLiveFrameTarget {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
};

// The live frame set of a camera: the window records of the normal (whole sensor) and the
// detail (zoom) view and the frame target of each.
struct SLiveFrameSet {
    SLiveVideoWindow* normal = nullptr;
    SLiveVideoWindow* detail = nullptr;
    SLiveFrameTarget* normalTarget = nullptr;
    SLiveFrameTarget* detailTarget = nullptr;
};

// The body's exposure limits as the live video window offers them: apertures and shutter
// times as 16.16 fractions (smaller value first), and the first and last position of the
// aperture limits in the f-number menu (kFStopMenu, largest f-number first).
struct SLiveApertureRange {
    std::uint32_t apertureLimits[2] = {0, 0};
    std::uint32_t shutterLimits[2] = {0, 0};
    int firstApertureStep = 0;
    int lastApertureStep = 0;
};
