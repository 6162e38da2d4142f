#include "camera/capture/RawCaptureLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "core/Stream.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageBufferInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/BitMap32Buffer.h"
#include "kernels/VectorMethods.h"
#include "pipeline/RawColorParams.h"
#include "raw/corrections/SensorGeometry.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/Progress.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::int32_t kStoredSlack = 6;
constexpr std::uint32_t kLegacyRecordLimit = 484;
constexpr int kCopyProgressRows = 50;

bool IsTurnedAngle(int angle) {
    return (angle >= 45 && angle < 135) || angle >= 225;
}

} // namespace

double ExposureCodeToMilliseconds(int code) {
    const int n = (code - 30) / 3;
    return std::ldexp(1000.0, n);
}

CXRect RoundCropRect(const CXRect& crop) {
    CXRect out = crop;
    // Down to multiples of 4, also for negative edges.
    out.m_left = crop.m_left >= 0 ? crop.m_left / 4 * 4 : -((-crop.m_left + 3) / 4 * 4);
    out.m_top = crop.m_top >= 0 ? crop.m_top / 4 * 4 : -((-crop.m_top + 3) / 4 * 4);
    if ((out.m_right - out.m_left) % 2 != 0)
        ++out.m_right;
    if ((out.m_bottom - out.m_top) % 2 != 0)
        ++out.m_bottom;
    return out;
}

bool CopyCaptureCrop(const std::uint16_t* stored, std::int32_t storedWidth, std::int32_t storedRows,
                     std::int32_t channels, const CXRect& crop, std::uint16_t* out, CProgress* progress) {
    const std::int32_t width = crop.m_right - crop.m_left;
    const std::int32_t height = crop.m_bottom - crop.m_top;
    if (width <= 0 || height <= 0 || storedWidth < 2 || storedRows < 2 || channels <= 0)
        return false;
    const std::size_t rowSamples = std::size_t(width) * channels;
    // The column of the stored area a crop column takes: two places inward until inside.
    auto sourceColumn = [storedWidth](std::int32_t column) {
        while (column < 0)
            column += 2;
        while (column >= storedWidth)
            column -= 2;
        return column;
    };
    const std::int32_t firstInside = std::clamp(crop.m_left, 0, storedWidth);
    const std::int32_t endInside = std::clamp(crop.m_right, 0, storedWidth);
    for (std::int32_t row = crop.m_top; row < crop.m_bottom; ++row) {
        const std::int32_t r = row - crop.m_top;
        if (r % kCopyProgressRows == 0 && progress != nullptr) {
            progress->SetFraction(double(r) / height);
            if (progress->IsCancelled())
                return false;
        }
        if (row < 0)
            continue; // filled afterwards, from the bottom up
        std::uint16_t* line = out + std::size_t(r) * rowSamples;
        if (row >= storedRows) {
            // Below the stored area: the row two above.
            const std::uint16_t* above = line - 2 * rowSamples;
            if (r >= 2)
                std::memcpy(line, above, rowSamples * 2);
            continue;
        }
        const std::uint16_t* source = stored + std::size_t(row) * storedWidth * channels;
        if (endInside > firstInside)
            std::memcpy(line + std::size_t(firstInside - crop.m_left) * channels, source + std::size_t(firstInside) * channels,
                        std::size_t(endInside - firstInside) * channels * 2);
        for (std::int32_t column = crop.m_left; column < crop.m_right; ++column) {
            if (column >= firstInside && column < endInside)
                continue;
            const std::int32_t from = sourceColumn(column);
            std::memcpy(line + std::size_t(column - crop.m_left) * channels, source + std::size_t(from) * channels,
                        std::size_t(channels) * 2);
        }
    }
    // Above the stored area: the row two below, from the bottom up.
    for (std::int32_t row = std::min<std::int32_t>(-1, crop.m_bottom - 1); row >= crop.m_top; --row) {
        const std::int32_t r = row - crop.m_top;
        if (r + 2 < height)
            std::memcpy(out + std::size_t(r) * rowSamples, out + std::size_t(r + 2) * rowSamples, rowSamples * 2);
    }
    return true;
}

std::uint16_t ReadLegacyCaptureMode(CImageFileDirectory* directory) {
    if (directory == nullptr)
        return 0;
    std::uint64_t byteSize = 0;
    CStream* stream = directory->GetTagData(kRawDataHeader, &byteSize);
    if (stream == nullptr || byteSize < 2)
        return 0;
    std::uint8_t bytes[kLegacyRecordLimit] = {};
    const auto size = static_cast<int>(std::min<std::uint64_t>(byteSize, kLegacyRecordLimit));
    stream->Read(bytes, size);
    // The record's mode word is its first 16-bit value, in the file's byte order.
    const std::uint16_t word = stream->IsBigEndian() ? static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1])
                                                     : static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    if (((word >> 8) & 3) == 1)
        return word;
    return directory->GetImageLength() <= 1000 ? 256 : 1280;
}

namespace {

// Step 3 of the load: the frame record from the capture record and the stored samples.
bool LoadIntoFrame(CRawImageFile& file, CRawCaptureInfo& capture, SRawFrameRecord& frame, bool rgb,
                   std::uint32_t storedWidth, std::uint32_t storedHeight, std::uint32_t storedCount,
                   CProgress* progress, int margin) {
    CRawImageBufferInfo& layout = capture.m_bufferInfo;
    frame.captureMode = static_cast<std::int16_t>(capture.m_modeWord);
    std::int32_t left = layout.m_leftMargin;
    std::int32_t top = layout.m_topMargin;
    std::int32_t width = static_cast<std::int32_t>(storedWidth);
    std::int32_t height = static_cast<std::int32_t>(storedHeight);
    // A sensor read out through two outputs: the seam lies half the raw stride in, moved by
    // the stored left margin less the sensor's stitch offset.
    frame.stitchColumn = -1;
    if (capture.m_ccdType == 8 || capture.m_ccdType == 9)
        frame.stitchColumn =
            CCameraHW::GetRawStride(capture.m_ccdType) / 2 + left - GetInnerColumnStart(capture.m_ccdType);
    // The angle comes from the file: NaN and values no int holds are refused before the
    // conversion (the same range the conversion below accepts).
    if (!(capture.m_rotation > -361.0f && capture.m_rotation < 360.0f))
        return false;
    int angle = static_cast<int>(capture.m_rotation);
    if (angle < 0)
        angle += 360;
    if (angle < 0 || angle >= 360)
        return false;
    const bool turned = IsTurnedAngle(angle);
    if (rgb) {
        width -= layout.m_leftMargin + layout.m_rightMargin;
        height -= layout.m_topMargin + layout.m_bottomMargin;
        left = top = 0;
        if (turned)
            std::swap(width, height);
        if (frame.captureMode > 4) {
            width *= 2;
            height *= 2;
        }
        if (width <= 0 || height <= 0)
            return false;
        if (frame.activeRect.IsEmpty())
            frame.activeRect = CXRect(0, 0, width, height);
        frame.angle = 0;
    } else {
        if (frame.activeRect.IsEmpty()) {
            std::int32_t w = width - left;
            std::int32_t h = height - top;
            if (turned)
                std::swap(w, h);
            frame.activeRect = CXRect(0, 0, w, h);
        }
        frame.angle = static_cast<std::int16_t>(angle);
    }
    if (frame.activeRect.IsEmpty())
        return false;
    frame.lensRect = frame.activeRect;
    CXRect grown(frame.lensRect.m_left - margin, frame.lensRect.m_top - margin, frame.lensRect.m_right + margin,
                 frame.lensRect.m_bottom + margin);
    frame.cropRect = RoundCropRect(grown);
    const std::int32_t cropWidth = frame.cropRect.m_right - frame.cropRect.m_left;
    const std::int32_t cropHeight = frame.cropRect.m_bottom - frame.cropRect.m_top;
    // The crop may reach past the stored area by at most what the replication can fill.
    if (cropWidth <= 0 || cropHeight <= 0 || std::int64_t(cropWidth) * cropHeight > (std::int64_t{1} << 28))
        return false;

    frame.channels = rgb ? 3 : 1;
    frame.wordsPerRow = (frame.activeRect.m_right - frame.activeRect.m_left + 63) / 32;
    frame.cropWidth = cropWidth;
    frame.samples.assign(std::size_t(cropWidth) * cropHeight * frame.channels, 0);
    if (!rgb) {
        frame.burnout.assign(std::size_t(frame.wordsPerRow) *
                                 std::size_t(frame.activeRect.m_bottom - frame.activeRect.m_top),
                             0);
        frame.ownsBitmap = 1;
    }
    frame.captureValue = static_cast<std::int16_t>(capture.m_captureSetting);
    float values[3];
    layout.GetChannelGains(values);
    for (int i = 0; i < 3; ++i)
        frame.channelValues[i] = values[i];
    frame.channelScale = values[0] == values[1] && values[1] == values[2] && values[0] != 0 ? values[0] : 1.0;
    frame.exposureMs = ExposureCodeToMilliseconds(capture.m_shutterIndex);
    frame.captureFlags = 0;
    if (rgb) {
        if ((capture.m_captureFlags & 0x1000) != 0)
            frame.captureFlags |= 1;
        if (height > 5000)
            frame.captureFlags |= 2;
    } else if ((capture.m_captureFlags & 0x2000) != 0) {
        frame.captureFlags |= 4;
    }
    if (capture.m_ccdType < 8)
        frame.captureFlags |= 8;
    // Later sensors whose setting mask records the sample layout (bit 13) but whose setting
    // table does not mark it.
    if (capture.m_ccdType >= 15 && (capture.m_settingMask & 0x2000) != 0 && capture.GetSettingValue() < 1)
        frame.captureFlags |= 0x10;
    frame.sensorType = capture.m_ccdType;
    // The sensor's colour correction: the look-up table of the sensor type and further value
    // gives its reference temperature, the capture value its contrast; it corrects through
    // the process-wide vector kernels.
    const int lookupFactor = GetCameraFlashTemperature(frame.sensorType, frame.furtherValue);
    frame.colorCorrection =
        CRawColorCorrection::Create(frame.sensorType, frame.furtherValue, lookupFactor, frame.captureValue);
    if (!frame.colorCorrection)
        return false;
    frame.colorCorrection->SetVectorMethodsObject(GetVectorMethods());

    // The stored samples (in the machine's order), then the crop with its edges.
    std::vector<std::uint16_t> stored(storedCount);
    std::uint32_t count = storedCount;
    if (file.ReadRawData(stored.data(), &count) != storedCount)
        return false;
    const std::int32_t rowSamples = static_cast<std::int32_t>(storedWidth) * frame.channels;
    const std::int32_t storedRows = static_cast<std::int32_t>(storedCount / std::uint32_t(rowSamples));
    // The stored area begins at the margins; the crop is relative to the active area.
    const CXRect crop(frame.cropRect.m_left + left, frame.cropRect.m_top + top, frame.cropRect.m_right + left,
                      frame.cropRect.m_bottom + top);
    if (!CopyCaptureCrop(stored.data(), static_cast<std::int32_t>(storedWidth), storedRows, frame.channels, crop,
                         frame.samples.data(), progress))
        return false;
    if (!frame.burnout.empty())
        file.ReadBurnoutRows(frame.activeRect.m_top, frame.activeRect.m_bottom, frame.activeRect.m_left / 32 * 32,
                             frame.burnout.data(), frame.wordsPerRow);
    frame.prepared = 1;
    return true;
}

} // namespace

bool LoadRawCaptureFile(CCamera& camera, CRawImageFile* file, SRawFrameRecord* frame, bool preview,
                        CProgress* progress, int margin) {
    (void)preview;
    if (file == nullptr)
        return false;
    CRawImageFile::CTempOpen open(file, true);
    CSourceInfo* source = file->GetSourceInfo();
    if (source == nullptr || source->GetCaptureInfo() == nullptr)
        return false;
    CRawCaptureInfo& capture = *source->GetCaptureInfo();
    std::uint32_t count = 0;
    file->ReadRawData(nullptr, &count);
    std::uint32_t size = 0, width = 0, height = 0;
    bool rgb = false;
    if (!capture.m_bufferInfo.GetBufferSize(&size, &rgb, &width, &height) || width < 2 || height < 2)
        return false;
    const std::int64_t low = std::int64_t(width - kStoredSlack) * (std::int64_t(height) - kStoredSlack);
    const std::int64_t high = std::int64_t(width + kStoredSlack) * (std::int64_t(height) + kStoredSlack);
    const std::uint32_t channels = rgb ? 3 : 1;
    if (count != size / 2 && !(count >= low * channels && count <= high * channels))
        return false;
    if (count == 0 || count / (width * channels) < 2)
        return false;
    if (frame != nullptr)
        return LoadIntoFrame(*file, capture, *frame, rgb, width, height, count, progress, margin);

    // Into the camera's buffers: the sensor type by size for the first types, else the
    // record's; mosaic captures of no rotation only.
    const bool set = capture.m_ccdType < 4
                         ? camera.SetSensorTypeForSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height))
                         : camera.SetSensorType(capture.m_ccdType, 0, false);
    if (!set || rgb || capture.m_rotation != 0.0f)
        return false;
    if (camera.GetImageBuffer() == nullptr)
        camera.AllocateImageBuffer();
    // The mosaic goes into the shot image's raw frame, which the capture worker develops; the
    // frame the sensor type set up must have the stored layout.
    CCaptureFrame* shot = camera.GetCaptureFrame();
    const CRawImageBufferInfo& layout = capture.m_bufferInfo;
    std::uint16_t* raw = shot != nullptr ? shot->GetBuffer(CCaptureFrame::eRawFrame, 0) : nullptr;
    if (raw == nullptr || camera.GetImageBuffer() == nullptr || std::int64_t(shot->GetWidth()) != width ||
        std::int64_t(shot->GetHeight()) != height || layout.m_leftMargin != shot->GetLeftMargin() ||
        layout.m_topMargin != shot->GetTopMargin() || layout.m_rightMargin != shot->GetRightMargin() ||
        layout.m_bottomMargin != shot->GetBottomMargin())
        return false;
    std::uint32_t wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::uint64_t(width) * height));
    if (file->ReadRawData(raw, &wanted) != wanted)
        return false;
    shot->SetShotMode(1);
    shot->SetRotation(capture.m_rotation);
    // The clipped samples are this capture's: the file's burnout map, or none.
    if (CBitMap32Buffer* mask = shot->GetClippingMask())
        file->ReadBurnoutBuffer(mask);
    return true;
}

bool LoadCameraPicture(CCamera& camera, CRawImageFile* file, CProgress* progress) {
    return LoadRawCaptureFile(camera, file, nullptr, false, progress, 0);
}
