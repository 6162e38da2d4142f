#include "camera/capture/CapturePreviewRendering.h"

#include <cstdint>
#include <memory>
#include <mutex>

#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/CaptureFlow.h"
#include "imagefiles/CapturePreview.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"

namespace {

// The installed flow; held while a preview renders, so that the flow cannot go meanwhile.
std::mutex gRendererLock;
CCaptureFlow* gRendererFlow = nullptr;

// The sensor type of a file's capture record (0 without one).
int FileSensorType(CRawImageFile* file) {
    CSourceInfo* source = file->GetSourceInfo();
    const CRawCaptureInfo* capture = source != nullptr ? source->GetCaptureInfo() : nullptr;
    return capture != nullptr ? capture->m_ccdType : 0;
}

std::uint16_t* RenderThroughFlow(void*, CRawImageFile* file, std::uint32_t* width, std::uint32_t* height,
                                 bool stitch, int strength) {
    std::lock_guard<std::mutex> guard(gRendererLock);
    CCropDevelopment* development = gRendererFlow != nullptr ? gRendererFlow->GetCropDevelopment() : nullptr;
    if (development == nullptr)
        return nullptr;
    // A requested side beyond the signed range asks for no particular size.
    auto wanted = [](std::uint32_t side) { return side <= 0x7FFFFFFFu ? static_cast<std::int32_t>(side) : 0; };
    std::int32_t w = wanted(*width);
    std::int32_t h = wanted(*height);
    // The seam is the attached camera's sensor's; without a camera, the file's own.
    CCamera* camera = gRendererFlow->GetCamera();
    const int sensorType = camera != nullptr ? camera->GetSensorType() : FileSensorType(file);
    std::unique_ptr<std::uint16_t[]> preview =
        MakeCapturePreview(sensorType, file, w, h, stitch, strength, *development);
    if (preview == nullptr || w <= 0 || h <= 0)
        return nullptr;
    *width = static_cast<std::uint32_t>(w);
    *height = static_cast<std::uint32_t>(h);
    return preview.release();
}

} // namespace

void InstallCapturePreviewRenderer(CCaptureFlow* flow) {
    std::lock_guard<std::mutex> guard(gRendererLock);
    gRendererFlow = flow;
    SetCapturePreviewRenderer(flow != nullptr ? &RenderThroughFlow : nullptr);
}

void RemoveCapturePreviewRenderer(CCaptureFlow* flow) {
    std::lock_guard<std::mutex> guard(gRendererLock);
    if (flow == nullptr || gRendererFlow != flow)
        return;
    gRendererFlow = nullptr;
    SetCapturePreviewRenderer(nullptr);
}
