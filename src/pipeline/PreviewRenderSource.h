// What a rendering of the preview reads of the image data's current source: the width and
// line count of its preview data, its speed factor and its preview resolution. The thread
// that starts a render takes them; the source answers through the device's state and the
// frame list, which that thread goes on changing while the render runs on another one.
#pragma once

#include <cstdint>

struct SPreviewRenderSource {
    std::uint32_t width = 0;
    std::uint32_t lines = 0;
    float speed = 0.0f;
    double resolution = 0.0;
};
