// CBlackReference: what the camera keeps of the last black frame: whether it was processed,
// the band buffer and the black frame buffer (both from the camera's allocator, slot 24),
// the frame's length and its decoded header record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagefiles/K40ImageCaptureData.h"

class CCamera;

struct CBlackReference {
    bool processed = false;
    std::uint8_t* bandBuffer = nullptr;
    std::uint8_t* frameBuffer = nullptr;
    std::uint32_t length = 0;
    CK40_ImageCaptureData header;
    // The camera whose allocator (slots 24 and 25) gives the buffers; none: nothing is allocated.
    CCamera* owner = nullptr;

    // Gives both buffers `bytes` bytes: a new length drops the record and the buffers and
    // allocates them anew; both buffers are zeroed and the processed byte cleared. True when
    // both buffers exist.
    bool Prepare(std::uint32_t bytes);
    // Whether a black frame is held.
    bool HasFrame() const { return frameBuffer != nullptr && length > 0; }

    // The pre-image band of a black record over a frame of frameWidth x frameHeight samples:
    // 4090 columns from the even column at or left of the record's left edge less 2, the
    // rows from its top less 6 to its bottom plus 4 (exclusive), cut within the frame.
    struct SBand {
        int left = 0;
        int top = 0;
        int width = 0;
        int rows = 0;
    };
    static constexpr int kBandWidth = 4090;
    static SBand BandOf(const CK40_ImageCaptureData& record, int frameWidth, int frameHeight);
    // Copies the band of the header's record from the frame buffer (rows of the record's
    // width) into the cleared band buffer, band rows of kBandWidth samples; false (nothing
    // copied) when the band or the frame does not fit the buffers' length.
    bool CutPreImageBand(SBand& band);
};
