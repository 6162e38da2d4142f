// CBlackReference: what the camera keeps of the last black frame: whether it was processed,
// the band buffer and the black frame buffer (both from the camera's allocator, slot 24),
// the frame's length and its decoded header record.
#pragma once

#include <cstdint>

#include "camera/storage/K40ImageCaptureData.h"

struct CBlackReference {
    bool processed = false;
    std::uint8_t* bandBuffer = nullptr;
    std::uint8_t* frameBuffer = nullptr;
    std::uint32_t length = 0;
    CK40_ImageCaptureData header;
};
