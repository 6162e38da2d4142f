#include "camera/capture/CaptureRawWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/commands/CameraHW.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/ShotParameters.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/StitchParams.h"
#include "kernels/BitMap32Buffer.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotAssembly.h"
#include "raw/develop/MultiShotComposite.h"
#include "settings/Progress.h"

namespace {

// The capture record's flag table entry that marks a sample layout of a type-7 back.
constexpr std::int32_t kLayoutFlagKey = 8192;
constexpr std::uint32_t kStitchFlagBit = 0x20000;

void AskCancel(const CCamera::SProgressRange& range) {
    if (range.progress != nullptr)
        (void)range.progress->IsCancelled();
}

} // namespace

void AdvanceProgressFifth(CCamera::SProgressRange& range) {
    const auto from = static_cast<std::uint32_t>(range.from);
    const auto to = static_cast<std::uint32_t>(range.to);
    range.from = static_cast<std::int32_t>(from + (to - from) / 5);
    if (range.progress != nullptr) {
        range.progress->SetPosition(static_cast<std::uint32_t>(range.base + range.from));
        (void)range.progress->IsCancelled();
    }
}

namespace {

// Fills the capture record from the camera, its back and its capture frame.
void FillCaptureRecord(CCamera& camera, CRawCaptureInfo& record, const SCaptureWrite& capture, CRawImageFile* file) {
    CCameraHW* hw = camera.GetHW();
    const int backType = hw != nullptr ? hw->GetBackType() : 0;
    // The shot's parameter record: the capture frame's buffer geometry and rotation, and the
    // neutral in force for the shot as its channel gains (the file keeps it as its own).
    CShotParameters shotRecord;
    CCaptureFrame* frame = camera.GetCaptureFrame();
    if (frame != nullptr) {
        shotRecord.width = frame->GetWidth();
        shotRecord.height = frame->GetHeight();
        shotRecord.leftMargin = frame->GetLeftMargin();
        shotRecord.rightMargin = frame->GetRightMargin();
        shotRecord.topMargin = frame->GetTopMargin();
        shotRecord.bottomMargin = frame->GetBottomMargin();
        shotRecord.sampleLayout = capture.singleShot ? 1 : 0;
        shotRecord.rotation = static_cast<std::int16_t>(frame->GetRotation());
    }
    const std::array<double, 3>& neutral = camera.GetNeutral();
    if (neutral[0] > 0 && neutral[1] > 0 && neutral[2] > 0)
        shotRecord.channelGains = neutral;
    // The back: its serial, model code (by which the file names the back, the DNG's Model
    // among others), model number, revision word, the sensor and the ISO of the shot.
    SCaptureBackValues back;
    double temperature = 0;
    if (hw != nullptr) {
        back.connected = hw->IsConnected() != nullptr;
        back.serial = static_cast<std::int32_t>(hw->GetSerialNumber());
        back.modelCode = static_cast<std::uint8_t>(hw->GetModelCode());
        if (const CCameraHW::SBackInfo* info = hw->GetBackInfo(); info != nullptr && info->valid)
            back.modelNumber = static_cast<std::int16_t>(info->modelNumber);
        back.revision = static_cast<std::int16_t>(hw->GetHardwareRevision());
        double sensor = 0;
        if (hw->ReadTemperature(sensor) == 0)
            temperature = sensor;
    }
    back.ccdType = static_cast<std::uint8_t>(camera.GetSensorType());
    back.iso = camera.GetISO();
    record.SetFromCamera(camera.GetCameraBodyCode(), frame != nullptr ? &shotRecord : nullptr, temperature, back,
                         camera.GetCaptureMode());
    record.m_format = CRawCaptureInfo::kCurrentFormat;
    record.m_exposureTime = camera.GetShutterTime();
    record.m_aperture = camera.GetAperture();
    // Flags: the complement of the sample layout bits, the stitch bit cleared when the
    // file's stitch correction is skipped. A sensor read out through two outputs has its seam
    // determined only by the correction pass of the shot: without one, or when that pass was
    // skipped, the bit is cleared too, so that the file check measures the seam later. The
    // camera's record of the shot goes into the capture record.
    const std::uint32_t layoutBits = 0;
    std::uint32_t flags = ~layoutBits;
    bool skipped = IsStitchCorrectionSkipped(file->GetStitchState());
    const CStepStitch& shot = camera.GetStepStitch();
    if (record.m_ccdType == 8 || record.m_ccdType == 9 || shot.IsMeasured()) {
        if (shot.IsMeasured() && shot.GetState().params != nullptr)
            SetupStitchForFile(nullptr, shot.GetState().params, file, &record);
        skipped = skipped || !shot.IsMeasured() || IsStitchCorrectionSkipped(shot.GetState());
    }
    if (skipped)
        flags &= ~kStitchFlagBit;
    record.m_settingMask = static_cast<std::int32_t>(flags);
    if (layoutBits != 0 && backType == kBackLater)
        record.m_settingValues[kLayoutFlagKey] = 1;
    record.m_modeWord = capture.rawFromCamera ? 2 : 1;
}

} // namespace

void WriteCaptureToRawFile(CCamera& camera, CRawImageFile* file, CCamera::SProgressRange& range,
                           SCaptureWrite& capture) {
    if (file == nullptr)
        return;
    CRawImageFile::CTempOpen open(file, false);
    AskCancel(range);

    std::vector<std::uint8_t> thumbnail(kCaptureThumbnailBytes);
    if (MakeThumbnail300(capture.image, thumbnail.data(), capture.width, capture.height) > 0) {
        std::uint16_t size[2];
        std::memcpy(size, thumbnail.data() + 2, sizeof size);
        file->WriteTagData(size[0], size[1], thumbnail.data() + kCaptureThumbnailHeader);
    }

    CSourceInfo source;
    if (const CSourceInfo* stored = file->GetSourceInfo())
        source = *stored;
    // The new record keeps the file's approval level (a fresh shot's is the preferences'
    // default, given before the file had a record to hold it).
    source.SetApprovalLevel(file->GetApprovalLevel());
    source.SetSoftware(camera.GetSoftwareName());
    source.SetKind(1);
    source.SetCaptureInfo(new CRawCaptureInfo());
    std::int16_t year, month, day, hour, minute, second;
    camera.GetDateTime(year, month, day, hour, minute, second);
    source.SetTime(CDateTime(year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
                             static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                             static_cast<std::uint8_t>(second)));
    CRawCaptureInfo& record = *source.GetCaptureInfo();
    FillCaptureRecord(camera, record, capture, file);

    std::uint32_t bytes = 0;
    if (record.m_bufferInfo.GetBufferSize(&bytes, nullptr, nullptr, nullptr)) {
        file->WriteSourceInfo(&source);
        CCaptureFrame* frame = camera.GetCaptureFrame();
        if (capture.rawFromCamera) {
            if (auto* samples = reinterpret_cast<std::uint16_t*>(camera.GetImageBuffer()))
                file->WriteRawData(samples, bytes / 2);
        } else if (frame != nullptr) {
            AdvanceProgressFifth(range);
            // A multi-shot's raw frame holds only the last shot of its series: the frame is
            // written as the mosaic of the developed image the series built. A turned series
            // placed through its composite lies turned in the developed image, where the
            // mosaic's site-for-pixel reading does not hold: its frame is written as it is.
            if ((frame->GetShotMode() == 4 || frame->GetShotMode() == 16) &&
                CMultiShotComposite::NormalizeRotation(*frame) == 0)
                DevelopedToMosaic(*frame);
            if (std::uint16_t* samples = frame->GetBuffer(CCaptureFrame::eRawFrame, 0))
                file->WriteRawData(samples, static_cast<std::uint32_t>(frame->GetWidth()) *
                                                static_cast<std::uint32_t>(frame->GetHeight()));
        }
        if (capture.writeBurnout && frame != nullptr && frame->GetClippingMask() != nullptr)
            file->WriteBurnoutBuffer(frame->GetClippingMask());
    }

    file->SetWidth(static_cast<std::uint32_t>(capture.width));
    file->SetHeight(static_cast<std::uint32_t>(capture.height));
    file->Save();
    capture.outSize = static_cast<std::uint32_t>(capture.width) * static_cast<std::uint32_t>(capture.height) * 6;
    if (capture.appendImage) {
        std::uint32_t cursor = 0;
        AppendImageData16(capture.outSize, file, capture.image, cursor);
    }
}

void SaveCaptureToRawFile(CRawImageFile* file, CCamera& camera, CCamera::SProgressRange& range,
                          SCaptureWrite& capture) {
    if (file == nullptr)
        return;
    CRawImageFile::CTempOpen open(file, false);
    AskCancel(range);
    if (capture.storeGains) {
        StoreCaptureGains(file, camera);
        std::vector<std::uint8_t> thumbnail(kCaptureThumbnailBytes);
        if (MakeThumbnail300(capture.image, thumbnail.data(), capture.width, capture.height) > 0) {
            std::uint16_t size[2];
            std::memcpy(size, thumbnail.data() + 2, sizeof size);
            file->WriteTagData(size[0], size[1], thumbnail.data() + kCaptureThumbnailHeader);
        }
    } else {
        SetCaptureModeWord(file, static_cast<std::uint16_t>(camera.GetCaptureMode()));
    }
    const bool holdsRaw = file->SetupImageDirectory(static_cast<std::uint32_t>(capture.width),
                                                    static_cast<std::uint32_t>(capture.height));
    AdvanceProgressFifth(range);
    AdvanceProgressFifth(range);
    capture.outSize = static_cast<std::uint32_t>(capture.width) * static_cast<std::uint32_t>(capture.height) * 6;
    if (holdsRaw && !capture.forceFullWrite) {
        if (capture.appendImage) {
            file->SetWidth(static_cast<std::uint32_t>(capture.width));
            file->SetHeight(static_cast<std::uint32_t>(capture.height));
            std::uint32_t cursor = 0;
            AppendImageData16(capture.outSize, file, capture.image, cursor);
        }
    } else {
        WriteCaptureToRawFile(camera, file, range, capture);
    }
    if (range.progress != nullptr) {
        range.progress->SetPosition(static_cast<std::uint32_t>(range.base + range.to));
        (void)range.progress->IsCancelled();
    }
}

namespace {

// Runs `change` on the file's capture record (the source information read first when
// missing), then writes the source information and saves. Nothing without a capture record.
template <typename Change>
void EditCaptureRecord(CRawImageFile* file, Change change) {
    if (file == nullptr)
        return;
    CRawImageFile::CTempOpen open(file, false);
    CSourceInfo* source = file->GetSourceInfo();
    if (source == nullptr || source->GetCaptureInfo() == nullptr)
        return;
    change(*source->GetCaptureInfo());
    file->WriteSourceInfo();
    file->Save();
}

} // namespace

void SetCaptureModeWord(CRawImageFile* file, std::uint16_t word) {
    EditCaptureRecord(file, [word](CRawCaptureInfo& record) { record.m_captureFlags = static_cast<std::int16_t>(word); });
}

void StoreCaptureGains(CRawImageFile* file, CCamera& camera) {
    const CCaptureFrame* frame = camera.GetCaptureFrame();
    EditCaptureRecord(file, [frame](CRawCaptureInfo& record) {
        record.m_captureFlags = static_cast<std::int16_t>(record.m_captureFlags & ~0x400);
        if (frame == nullptr)
            return;
        const std::array<double, 3>& gains = frame->GetNeutralGains();
        const float values[3] = {static_cast<float>(gains[0]), static_cast<float>(gains[1]),
                                 static_cast<float>(gains[2])};
        record.m_bufferInfo.SetChannelGains(values);
    });
}

bool DevelopAndSaveCapture(CCamera& camera, SCaptureJob& job, CCamera::SProgressRange& range) {
    bool cancelled = false;
    if (job.development != nullptr) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        job.development->GetDevelopedSize(width, height);
        const std::uint16_t* image = job.development->GetDevelopedImage();
        std::vector<std::uint16_t> developed;
        if (image == nullptr && width > 0 && height > 0) {
            developed.resize(std::size_t(width) * std::size_t(height) * 3);
            if (job.development->DevelopCaptureImage(developed.data(), range.progress))
                image = developed.data();
        }
        cancelled = range.progress != nullptr && range.progress->IsCancelled();
        if (!cancelled && image != nullptr && job.file != nullptr) {
            SCaptureWrite capture;
            capture.image = image;
            capture.width = width;
            capture.height = height;
            capture.storeGains = true;
            SaveCaptureToRawFile(job.file, camera, range, capture);
        }
    }
    job.status = cancelled ? SCaptureJob::kCancelled : SCaptureJob::kDone;
    return !cancelled;
}
