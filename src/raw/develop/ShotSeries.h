// What a raw shot image does with a shot once its last byte has arrived: the last correction,
// then by the series purpose the channel levels and light check of a development series (and
// the placement and repair of its last shot), the brightness test of calibration test shots,
// or the accumulation of a noise series; and turning accumulated noise frames into the dark
// frame.
#pragma once

#include <cstdint>

class CProgress;
class CRawShotImage;

// True when the shot is accepted.
bool ProcessReceivedShot(CRawShotImage& image);
// The brightness test of a flat test frame (loose or strict bounds); true when it passes.
bool TestShotBrightness(CRawShotImage& image, bool loose);

// Progress of FinishNoiseFrames: positions base + lower + (upper - lower) x row / height.
struct NoiseFrameProgress {
    CProgress* progress = nullptr;
    std::int32_t base = 0;
    std::int32_t lower = 0;
    std::int32_t upper = 0;
};
// Kind 4: the raw frame becomes the dark frame and its noise is measured; other kinds: the
// accumulated noise pairs become the dark frame. False when no pair was accumulated.
bool FinishNoiseFrames(CRawShotImage& image, int kind, const NoiseFrameProgress* progress);
