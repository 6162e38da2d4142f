// Decodes an arbitrary file as an animated GIF picture and reads every frame's raster.
#include <cstddef>
#include <cstdint>

#include "imagefiles/GifFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CGifFrameSet set;
    LoadGif(data, size, set);
    volatile unsigned sum = 0;
    for (const auto& frame : set.m_frames)
        for (std::uint32_t y = 0; y < frame->m_height; ++y)
            sum = sum + frame->GetPixel(frame->m_width - 1, y);
    return 0;
}
