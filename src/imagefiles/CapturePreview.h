// The preview of a camera capture rendered from its raw data.
#pragma once

#include <cstdint>

class CRawImageFile;

// Renders the file's raw data into a new array of 3 x width x height 16-bit RGB values at
// about the requested size (the size used comes back in width and height); with stitch the
// seam correction of sensor types 8 and 9 is applied first with the given strength. Null
// when the raw data cannot be read; the caller frees the array with delete[].
std::uint16_t* RenderCapturePreview16(void* context, CRawImageFile* file, std::uint32_t* width,
                                      std::uint32_t* height, bool stitch, int strength);

// The renderer behind RenderCapturePreview16, installed by the raw development; none
// answers null (the raw data cannot be rendered).
using CapturePreviewRenderer = std::uint16_t* (*)(void* context, CRawImageFile* file, std::uint32_t* width,
                                                  std::uint32_t* height, bool stitch, int strength);
void SetCapturePreviewRenderer(CapturePreviewRenderer renderer);
