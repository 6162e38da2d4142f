#include "imagefiles/CapturePreview.h"

#include <atomic>

namespace {
std::atomic<CapturePreviewRenderer> gRenderer{nullptr};
} // namespace

std::uint16_t* RenderCapturePreview16(void* context, CRawImageFile* file, std::uint32_t* width,
                                      std::uint32_t* height, bool stitch, int strength) {
    const CapturePreviewRenderer renderer = gRenderer.load();
    if (renderer == nullptr || file == nullptr || width == nullptr || height == nullptr)
        return nullptr;
    return renderer(context, file, width, height, stitch, strength);
}

void SetCapturePreviewRenderer(CapturePreviewRenderer renderer) {
    gRenderer.store(renderer);
}
