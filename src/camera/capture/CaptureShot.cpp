// The road of one camera shot: from the back into a new raw file of the capture folder, its
// stored preview and records, and into the image list as the current picture.
#include <algorithm>
#include <memory>
#include <vector>

#include "camera/capture/ActiveCapture.h"
#include "camera/capture/Camera.h"
#include "pipeline/CameraPixelCorrection.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureImageList.h"
#include "camera/capture/CaptureRawWriter.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/commands/CameraHW.h"
#include "core/FinalFile.h"
#include "core/StreamFactory.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/BitMap32Buffer.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/ImageData.h"
#include "raw/develop/CaptureFrame.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/Preferences.h"
#include "settings/Progress.h"

namespace {
constexpr std::int32_t kNoCameraType = 99;
// The preferences keep no bound of their own: a red gain at or below this one means no
// gains were stored yet.
constexpr float kCameraGainLowerBound = 0.0f;
constexpr std::int32_t kDefaultShotTemperature = 5000;

// The shot's preview as the camera handed it, before the pixel correction, becomes the image
// data's preview, as the marked stored preview of a camera file switched to does: every
// rendering develops it through the pixel correction with the white balance and exposure of
// the moment, so that a change of either shows on the shot. Nothing when it does not fit the
// preview buffer.
void TakeShotPreviewIntoImageData(CImageData* data, const std::vector<std::uint16_t>& pixels,
                                  std::int32_t width, std::int32_t height, const CFileSpec& shot) {
    if (data == nullptr || width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height * 3)
        return;
    std::uint16_t* target = data->GetPreviewPixels(true);
    const CImageBuffer* buffer = data->GetPreviewBuffer();
    if (target == nullptr || buffer == nullptr || pixels.size() > static_cast<std::size_t>(buffer->GetCapacity()) * 3)
        return;
    std::copy(pixels.begin(), pixels.end(), target);
    data->SetRawPreview(true);
    data->SetPreviewUndeveloped(true);
    data->SetPreviewPixelCount(static_cast<std::uint32_t>(width * height));
    // What measures the preview (histograms, pickers) reads it at the shot's preview size.
    data->SetCapturePreviewSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), shot);
    if (data->GetCameraPixelCorrection() != nullptr)
        data->SetCameraPixelCorrectionEnabled(true);
}

} // namespace

bool CCaptureFlow::CopyCameraBurnOut() {
    const CCaptureFrame* frame = m_camera != nullptr ? m_camera->GetCaptureFrame() : nullptr;
    const CBitMap32Buffer* mask = frame != nullptr ? frame->GetClippingMask() : nullptr;
    if (mask == nullptr || m_burnOutBitmap == nullptr)
        return false;
    const std::size_t words = std::min(mask->GetWordCount(), m_burnOutBitmap->GetWordCount());
    std::copy_n(mask->GetWords(), words, m_burnOutBitmap->GetWords());
    m_burnOutBitmap->RecomputeBounds();
    return true;
}

void CCaptureFlow::PrepareShotWhiteBalance() {
    CImageCorrection* correction = m_imageData != nullptr ? m_imageData->GetCorrection() : nullptr;
    if (correction != nullptr && correction->m_colorTemperature > 0) {
        m_pixelCorrection->SetColorTemperature(correction->m_colorTemperature,
                                               static_cast<std::int32_t>(correction->m_tint));
        const double* gains = m_pixelCorrection->GetGains();
        if (m_camera != nullptr)
            m_camera->SetNeutral(static_cast<float>(gains[0]), static_cast<float>(gains[1]),
                                 static_cast<float>(gains[2]));
        return;
    }
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    m_preferences->GetCameraGains(red, green, blue);
    if (red <= kCameraGainLowerBound) {
        m_pixelCorrection->SetColorTemperature(kDefaultShotTemperature, 0);
        const double* gains = m_pixelCorrection->GetGains();
        red = static_cast<float>(gains[0]);
        green = static_cast<float>(gains[1]);
        blue = static_cast<float>(gains[2]);
        m_preferences->SetCameraGains(red, green, blue);
        if (m_camera != nullptr)
            m_camera->SetNeutral(red, green, blue);
    }
    m_pixelCorrection->SetGains(red, green, blue);
}

std::uint64_t CCaptureFlow::EstimateShotBytes() {
    return m_camera != nullptr ? m_camera->EstimateMemory(m_captureMode) : 0;
}

int CCaptureFlow::CaptureIntoRawFile(CRawImageFile* file, const CFileSpec& target, CProgress* progress) {
    if (m_camera == nullptr || file == nullptr)
        return -1;
    // Capture mode 2 is the sixteen-shot picture of twice the linear resolution.
    const int result = m_camera->Capture(m_captureMode == 2 ? 2 : 0, &target, progress);
    if (result != 0)
        return result;
    // Writing the shot into its file is the last stretch of its progress: a run of its own
    // after the camera's, ended once the file holds the shot.
    constexpr std::int32_t kWriteSteps = 1000;
    CCamera::SProgressRange range;
    range.progress = progress;
    if (progress != nullptr) {
        progress->Begin(kWriteSteps, "");
        range.to = kWriteSteps;
    }
    SCaptureWrite write;
    write.image = m_cameraPreviewPixels.empty() ? nullptr : m_cameraPreviewPixels.data();
    write.width = GetPreviewWidth();
    write.height = GetPreviewHeight();
    write.appendImage = false;
    write.singleShot = m_captureMode == 0;
    WriteCaptureToRawFile(*m_camera, file, range, write);
    if (progress != nullptr) {
        progress->SetPosition(kWriteSteps);
        progress->End();
    }
    return 0;
}

int CCaptureFlow::CaptureShot(bool toTemporary) {
    int result = 0;
    if (m_preferences == nullptr || m_preferences->GetCameraType() == kNoCameraType)
        result = -17;

    bool heldRedraws = false;
    if (result == 0) {
        if (m_thumbnailHandler != nullptr)
            heldRedraws = m_thumbnailHandler->SuspendUpdates();
        m_speedFactor = 0.0f;
        m_captureToTemporary = toTemporary;
        m_blockUnit = 1;
        // The file scanner keeps no speed factor of a scan shown before.
        if (CScannerTIFF* scanner = m_imageData != nullptr ? m_imageData->GetFileSource() : nullptr)
            scanner->SetNoiseFactor(0.0f);
        // The shot is developed with the back's colour device, whatever device a file shown
        // before made the colour manager's.
        if (m_camera != nullptr)
            m_camera->RegisterColorDevice(true);
        SetFixedPreviewSize(0, 0);

        CImageDescription* description = m_imageData != nullptr ? m_imageData->GetDescription() : nullptr;
        if (description != nullptr)
            SwitchCaptureMode(*description, m_captureMode);
        UpdateCameraPreviewScale();
        if (m_captureMode == 1 || m_captureMode == 2)
            FinishFullImageSteps();

        // Room for the shot in the capture folder.
        const std::int64_t freeKB = m_imageList != nullptr ? m_imageList->GetFreeSpaceKB() : 0;
        if (!HasSpaceForShot(freeKB, EstimateShotBytes())) {
            result = -9;
            if (m_camera != nullptr && m_camera->GetHW() != nullptr)
                m_camera->GetHW()->DrainHeldShots();
        }
    }

    if (result == 0) {
        CFileSpec target;
        MakeNewCaptureFileSpec(target);
        if (toTemporary)
            target.SetName(kTemporaryCaptureName);
        m_targetFile = target;

        // A capture still in hand goes back to waiting first.
        if (CActiveCapture* previous = m_currentCapture) {
            previous->WaitForCompletion();
            previous->SetState(2);
            if (previous->GetFileSpec() == target) {
                DeleteCapture(previous);
            } else if (m_imageList != nullptr) {
                m_imageList->SetFileProgress(previous->GetFileSpec(), ICaptureImageList::kProgressFinished);
            }
            m_currentCapture = nullptr;
        }

        // The shot's file is written beside its name and takes it once it is whole: a shot cut
        // off, a failure or a killed run leaves nothing under the name (and the next start
        // removes what a killed run left). A shot into a temporary file needs none.
        std::unique_ptr<CFinalFile> shotFile;
        if (!target.IsTempFile())
            shotFile = std::make_unique<CFinalFile>(target);
        // The capture starts from an empty file: the new temporary is one.
        CActiveCapture* capture = shotFile && !shotFile->IsReady()
                                      ? nullptr
                                      : CreateActiveCapture(m_camera, target, GetTempFileMode(), shotFile != nullptr);
        if (capture == nullptr || capture->GetRawFile() == nullptr) {
            delete capture;
            result = -3;
        } else {
            m_captures.push_back(capture);
            m_currentCapture = capture;
            CRawImageFile* raw = capture->GetRawFile();
            if (shotFile)
                raw->SetWrittenAt(shotFile->GetTemporarySpec());
            AddInitialSetting(raw, 1);

            // The pixel correction follows the back's sensor; the preview chain starts with it.
            PreparePixelCorrection();
            BuildCameraPreviewChain();
            m_pixelCorrection->SetFlag(1);
            PrepareShotWhiteBalance();
            CProgress* progress = GetShotProgress(toTemporary || m_captureMode == 0);
            result = CaptureIntoRawFile(raw, target, progress);
            // The shot's own preview does not count as one the window completed.
            if (m_captureMode == 0)
                m_previewUpdateCount = static_cast<std::uint16_t>(std::max(m_previewUpdateCount - 1, 0));
            else
                m_previewUpdateCount = 0;
            m_currentPictureFinal = false;
            bool placed = true;

            if (result != 0) {
                if (m_imageList != nullptr)
                    m_imageList->RefreshFile(target);
                if (gStreamFactory != nullptr && !shotFile)
                    gStreamFactory->DeleteFile(target);
                DeleteCapture(capture);
            } else {
                CopyCameraBurnOut();
                const std::int32_t factor = m_captureMode == 2 ? 2 : 1;
                SetFullSize(m_previewWidth * factor, m_previewHeight * factor);
                {
                    CRawImageFile::CTempOpen open(raw, false);
                    SetDefaultIPTC(raw, this);
                    // The film curve the shot is developed with (the shot's own kind, 4, is
                    // the default kind 2 at capture) goes into its capture record.
                    const CImageCorrection* correction =
                        m_imageData != nullptr ? m_imageData->GetCorrection() : nullptr;
                    CSourceInfo* source = raw->GetSourceInfo();
                    if (correction != nullptr && source != nullptr && source->GetCaptureInfo() != nullptr) {
                        source->GetCaptureInfo()->SetFilmCurveKind(correction->m_filmCurve == 4 ? 2
                                                                                             : correction->m_filmCurve);
                        raw->WriteSourceInfo(source);
                    }
                    SetSourceInfoCopy(raw->GetSourceInfo());
                    // The lens-corrected preview is kept beside the plain one the image data
                    // shows the shot from (the camera's picture, developed at each rendering); a
                    // file's preview is corrected again each time it is shown.
                    const bool wholePreview =
                        m_undevelopedPreviewPixels.size() ==
                        static_cast<std::size_t>(std::max(GetPreviewWidth(), 0)) * std::max(GetPreviewHeight(), 0) * 3;
                    LensCorrectPreview(raw, wholePreview ? m_undevelopedPreviewPixels.data() : nullptr,
                                       GetPreviewWidth(), GetPreviewHeight(), 0);
                    // The stored preview: the 8-bit one first, as the chain showed it (setting
                    // applied, converted; the chain's output handler wrote 16-bit samples),
                    // then the 16-bit one behind it, the development alone (14-bit samples),
                    // which whatever shows the file later takes through the setting and the
                    // conversion once, as it does a rebuilt preview.
                    if (!m_cameraPreviewPixels.empty()) {
                        const auto width = static_cast<std::uint32_t>(GetPreviewWidth());
                        const auto height = static_cast<std::uint32_t>(GetPreviewHeight());
                        if (raw->WritePreviewImage16(0, m_cameraPreviewPixels.data(), width, height) == 0)
                            raw->WritePreviewImage(1, m_developedPreviewPixels.data(), width, height, false);
                    }
                    // How the shot was taken goes into the file as EXIF entries.
                    raw->ExportMetadata(raw->GetDirectory());
                    raw->Save();
                }
                // The whole file takes its name; the record names it from here on.
                if (shotFile) {
                    placed = shotFile->Commit();
                    raw->SetWrittenAt(CFileSpec());
                }
            }
            if (!placed) {
                result = -3;
                if (m_imageList != nullptr)
                    m_imageList->RefreshFile(target);
                DeleteCapture(capture);
            } else if (result == 0) {
                TakeShotPreviewIntoImageData(m_imageData, m_undevelopedPreviewPixels, GetPreviewWidth(),
                                             GetPreviewHeight(), target);
                // The shot was developed with the gains its white balance gave the camera.
                if (m_imageData != nullptr)
                    m_imageData->SetGainsApplied(true);
                ++m_shotCounter;
                m_sourceKind = kSourceCamera;
                m_newShot = true;
                m_lastShotId = m_shotCounter;
                capture->SetId(m_shotCounter);
                // The file scanner reads the shot from here on (its frame is the picture's
                // extent).
                if (!PointFileScannerAt(target))
                    result = -1;
                m_currentFile = target;
                m_exposureRatingPending = m_preferences->GetDefaultApprovalLevel() == 3;
                ClearAutoColorTemperature();
                AddCurrentFileToList();
                if (m_thumbnailHandler != nullptr && m_thumbnailHandler->FindImage(target, true) == nullptr) {
                    const CDateTime now = GetCurrentDate();
                    m_thumbnailHandler->AddImageFile(target, now, now);
                }
                if (m_imageList != nullptr)
                    m_imageList->RefreshFile(target);
                DeleteCapture(capture);
                if (m_imageList != nullptr)
                    m_imageList->SelectFile(&m_currentFile);
            }
        }
    }

    if (heldRedraws && m_thumbnailHandler != nullptr)
        m_thumbnailHandler->ResumeUpdates();

    if (result == 0) {
        if (m_camera != nullptr) {
            const std::int32_t kind = m_camera->GetCaptureInfo().m_pictureKind;
            const int notice = kind == 8 ? 1 : kind == 13 ? 2 : kind == 14 ? 3 : 0;
            if (notice != 0)
                ShowGroupMessage("ImageStatus", notice);
        }
        if (m_imageList != nullptr) {
            m_imageList->RefreshFile(m_currentFile);
            m_imageList->SelectFile(&m_currentFile);
        }
        m_flowSettingIndex = 0;
    } else {
        const int message = CaptureResultMessage(result, m_cameraReady);
        if (message != 0)
            ShowGroupMessage("CaptureError", message);
    }
    return result;
}

bool CCaptureFlow::PointFileScannerAt(const CFileSpec& file) {
    CScannerTIFF* scanner = m_imageData != nullptr ? m_imageData->EnsureFileSource() : nullptr;
    if (scanner == nullptr || !scanner->SetFile(file))
        return false;
    scanner->SetFileScale(static_cast<float>(m_previewFactor * (m_captureMode == 2 ? 2 : 1)));
    // Its open directory and stream go: the file is read afresh when it scans.
    scanner->CloseFile();
    return true;
}
