// The development of the capture the camera holds: its preparation, its development into the
// camera's image buffer by the capture worker, and the hand-over of the developed picture to
// a raw file, whole or piece by piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/CaptureRawWriter.h"
#include "imagefiles/RawImageFile.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/RawCropDevelopment.h"
#include "raw/develop/ShotImageDevelopment.h"
#include "settings/ImageDescription.h"
#include "settings/TaskQueues.h"
#include "tasks/CameraWorkerTasks.h"

namespace {

constexpr std::int32_t kCdsDeveloping = 1;
constexpr std::int32_t kCdsDeveloped = 2;
constexpr std::int32_t kCdsNoGeometry = 3;
constexpr std::int32_t kCdsWaiting = 4;
constexpr std::int32_t kCdsNewData = 5;
constexpr std::int32_t kCdsNoImage = 6;
constexpr std::int32_t kCdsNewData9 = 9;
constexpr std::int32_t kCdsNoContext = 10;
constexpr std::int32_t kCdsCancelled = 11;
constexpr int kCdsHandedToFile = 12;
constexpr std::uint32_t kCdsWholeLimit = 1000000000;

// The shot image when it holds the one-shot capture being developed: the flow loads a mosaic
// capture into it (LoadCameraPicture), which leaves it a single shot of the capture's size; a
// multi-shot capture is not loaded there.
CCaptureFrame* HeldOneShotCapture(CCamera& camera) {
    CCaptureFrame* frame = camera.GetCaptureFrame();
    const CCamera::SCaptureGeometry& g = camera.GetCaptureGeometry();
    if (frame == nullptr || camera.GetDevelopMode() != 0 || g.kind == 4 || g.kind == 16 || !g.present ||
        g.orientation != frame->GetRotation() || frame->GetShotMode() != 1 ||
        frame->GetBuffer(CCaptureFrame::eRawFrame, 0) == nullptr)
        return nullptr;
    return g.width == frame->GetActiveWidth() && g.height == frame->GetActiveHeight() ? frame : nullptr;
}

// Scratch of the shot development: max(138 x frame width, 685500) bytes.
std::size_t ShotDevelopmentWorkBytes(const CCaptureFrame& frame) {
    return std::max<std::size_t>(138 * static_cast<std::size_t>(std::max(frame.GetWidth(), 0)), 685500);
}

// The development side's road: the prepared job of the whole developed picture, developed
// into the buffer as the crop development's strip.
bool DevelopThroughDevelopmentSide(CTaskQueues* queues, CCamera& camera, int option, CRawImageFile* rawImage,
                                   CCropDevelopment& development, std::uint8_t* buffer, std::int32_t width,
                                   std::int32_t height) {
    SCropJob job;
    job.area = CXRect(0, 0, width, height);
    if (!development.Prepare(rawImage, job))
        return false;
    CDevelopStripArgs args;
    args.destination = buffer;
    args.mosaic = &job;
    args.progress = queues;
    args.third = job.filterLevel;
    args.fourth = option;
    args.fifth = static_cast<std::int32_t>(camera.GetImageFlags());
    args.sixth = camera.GetSensorType() > 3 ? 1 : 0;
    args.raw = rawImage;
    CTaskProcessCrop task(&development.GetStripDeveloper(), args);
    const bool developed = task.Run() == 1;
    development.Release(job);
    return developed;
}

} // namespace

bool GetDevelopedPictureSize(const CCamera& camera, std::int32_t& width, std::int32_t& height) {
    const CCamera::SCaptureGeometry& g = camera.GetCaptureGeometry();
    width = height = 0;
    if (!g.present)
        return false;
    width = std::max(g.width - g.left - g.right, 0);
    height = std::max(g.height - g.top - g.bottom, 0);
    if (g.orientation == 90 || g.orientation == 270)
        std::swap(width, height);
    if (g.kind == 16) {
        width *= 2;
        height *= 2;
    }
    return true;
}

int StartCaptureDevelopment(CRawImageFile* rawImage, CCamera& camera, bool& started, CCropDevelopment& development) {
    if (rawImage == nullptr || (camera.GetImageFlags() & 0x8000) != 0)
        return -1;
    std::int32_t width = 0, height = 0, stored = 0;
    int kind = 0;
    std::uint32_t flags = 0;
    SCropJob job;
    bool prepared = development.GetImageInfo(rawImage, width, height, kind, flags, stored) && width > 0 && height > 0;
    if (prepared) {
        job.area = CXRect(0, 0, width, height);
        prepared = development.Prepare(rawImage, job);
    }
    if (!prepared) {
        camera.FreeSecondBuffer();
        return -1;
    }
    started = true;
    camera.SetDevelopMode(kind == 4 ? 1 : kind == 16 ? 2 : 0);
    camera.DevelopWritePosition() = 0;
    CCamera::SCaptureGeometry geometry;
    geometry.present = true;
    // The geometry is the sensor's: a turned picture's size is given back unturned, a
    // sixteen-shot capture's (developed at twice the size) halved.
    const bool turned = job.rotation == 90 || job.rotation == 270;
    const std::int32_t scale = kind == 16 ? 2 : 1;
    geometry.width = (turned ? height : width) / scale;
    geometry.height = (turned ? width : height) / scale;
    geometry.orientation = job.rotation;
    geometry.kind = kind;
    camera.SetCaptureGeometry(geometry);
    development.Release(job);
    camera.SetDevelopState(kCdsNewData);
    return 0;
}

bool MakeNativeSizeImage(CCamera& camera) {
    const auto* developed = reinterpret_cast<const std::uint16_t*>(camera.GetImageBuffer());
    auto* native = reinterpret_cast<std::uint16_t*>(camera.GetMainBuffer());
    std::int32_t width = 0, height = 0;
    if (camera.GetDevelopMode() != 2 || developed == nullptr || native == nullptr ||
        static_cast<const void*>(developed) == static_cast<const void*>(native) ||
        !GetDevelopedPictureSize(camera, width, height))
        return false;
    const std::size_t bytes = static_cast<std::size_t>(width / 2) * static_cast<std::size_t>(height / 2) * 6;
    if (bytes == 0 || bytes > camera.GetImageBufferBytes())
        return false;
    MakeHalfSizePreview(width, height, native, developed, nullptr);
    return true;
}

int DevelopCurrentCapture(CTaskQueues* queues, CCamera& camera, int option, CRawImageFile* rawImage,
                          CCropDevelopment* development) {
    if (development == nullptr) {
        camera.SetDevelopState(kCdsNoContext);
        return kCdsNoContext;
    }
    std::uint8_t* buffer = camera.GetImageBuffer();
    std::int32_t width = 0, height = 0;
    GetDevelopedPictureSize(camera, width, height);
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 6;
    // The developed picture must fit the buffer it is developed into.
    if (rawImage == nullptr || buffer == nullptr || bytes == 0 || bytes > camera.GetImageBufferBytes()) {
        camera.SetDevelopState(kCdsNoImage);
        return kCdsNoImage;
    }
    const std::int32_t state = camera.GetDevelopState();
    if (state == kCdsWaiting)
        return kCdsWaiting;
    if (state == kCdsNewData || state == kCdsNewData9) {
        camera.SetDevelopState(kCdsDeveloping);
        bool developed = false;
        if (CCaptureFrame* frame = HeldOneShotCapture(camera)) {
            // A one-shot capture that the flow loaded into the shot image is developed from
            // it, with the worker's option as the quick flag, the camera's image flags as the
            // capture flags and a sensor type above 3 as the composite flag.
            std::vector<std::uint8_t> work(ShotDevelopmentWorkBytes(*frame));
            developed = DevelopShotImage(*frame, work.data(), work.size(), reinterpret_cast<std::uint16_t*>(buffer),
                                         queues, option != 0, camera.GetImageFlags(), camera.GetSensorType() > 3);
        } else {
            // Any other capture (a multi-shot one, stored as its developed composite, or one the
            // shot image could not take): the whole developed picture (turned, and doubled for a
            // sixteen-shot capture) by the development side.
            developed = DevelopThroughDevelopmentSide(queues, camera, option, rawImage, *development, buffer,
                                                      width, height);
        }
        if (queues != nullptr && queues->IsCancelled()) {
            camera.SetDevelopState(kCdsCancelled);
        } else if (!developed) {
            camera.SetDevelopState(kCdsNoImage);
        } else {
            if (camera.GetDevelopMode() == 2 && camera.GetMainBuffer() != nullptr && MakeNativeSizeImage(camera))
                camera.SetImageFlags(camera.GetImageFlags() | 0x400);
            camera.SetDevelopState(kCdsDeveloped);
        }
    }
    return camera.GetDevelopState() & 0xFFFF;
}

int WriteCaptureToRawFile(CRawImageFile* rawFile, CCamera& camera, SCapturePictureInfo& info, bool whole,
                          std::uint32_t chunkBytes) {
    const int state = whole ? camera.GetDevelopState()
                            : (camera.GetCaptureGeometry().present ? kCdsDeveloped : kCdsNoGeometry);
    std::int32_t width = 0, height = 0;
    GetDevelopedPictureSize(camera, width, height);
    const std::uint32_t total = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 6, 0xFFFFFFFFu));
    const bool mode2 = camera.GetDevelopMode() == 2;
    const auto* image = reinterpret_cast<const std::uint16_t*>(camera.GetImageBuffer());
    if (state != kCdsDeveloped || image == nullptr || total > camera.GetImageBufferBytes())
        return state;
    std::uint32_t& position = camera.DevelopWritePosition();
    if (!whole && rawFile != nullptr) {
        AppendImageData16(total, rawFile, image, position, chunkBytes);
        if (position < total)
            return kCdsHandedToFile;
        camera.FreeSecondBuffer();
        return kCdsDeveloped;
    }
    position = 0;
    if (mode2) {
        info.width = width / 2;
        info.height = height / 2;
        info.image = reinterpret_cast<const std::uint16_t*>(camera.GetMainBuffer());
        info.lineLength = info.width * 6;
    } else {
        info.width = width;
        info.height = height;
        info.image = image;
        info.lineLength = width * 6;
    }
    if (rawFile == nullptr)
        return state;
    {
        CRawImageFile::CTempOpen open(rawFile, false);
        if (open.GetResult() != 0)
            return state;
        // The file's main image is sized to the picture: 16-bit RGB of its extent.
        rawFile->SetColorMode(eColorModeRGB16);
        rawFile->SetWidth(static_cast<std::uint32_t>(width));
        rawFile->SetHeight(static_cast<std::uint32_t>(height));
        std::uint32_t cursor = 0;
        AppendImageData16(total, rawFile, image, cursor);
        rawFile->Save();
    }
    return whole && chunkBytes >= kCdsWholeLimit ? state : kCdsHandedToFile;
}
