// The last shot developed again (after the user changed the camera gain): its raw file
// becomes the camera's picture once more, is developed through the preview chain into a new
// stored preview, and a finished file keeps its directory as the one it can be restored to.
// A camera file's stored preview rebuilt with a neutral (the batch neutralisation).
#include <algorithm>
#include <cstring>
#include <vector>

#include "camera/capture/ActiveCapture.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CaptureDevelopment.h"
#include "pipeline/CameraPixelCorrection.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureImageList.h"
#include "camera/capture/RawCaptureLoader.h"
#include "camera/capture/StoredPreviewDevelopment.h"
#include "core/Mutex.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageData.h"
#include "settings/ImageSetting.h"
#include "settings/Preferences.h"
#include "settings/Progress.h"
#include "pipeline/LineCorrection.h"

namespace {

// Where a rebuilt preview's lines go: copied into the rebuild buffer from their first line on.
class CRebuildPreviewLines : public ICameraPreviewSink {
public:
    CRebuildPreviewLines(std::vector<std::uint16_t>& buffer, std::int32_t width, std::int32_t height)
        : m_buffer(buffer), m_width(width), m_height(height) {}
    void OnPreviewRows(std::int32_t firstRow, std::int32_t rows, std::int32_t columns,
                       const std::uint16_t* pixels) override {
        CopyPreviewLines(firstRow, rows, columns, pixels);
    }
    // Copies `lineCount` lines of `lineWidth` RGB pixels from `source` into the buffer from
    // `firstLine` on; nothing without a source or a buffer.
    void CopyPreviewLines(std::int32_t firstLine, std::int32_t lineCount, std::int32_t lineWidth,
                          const std::uint16_t* source) {
        if (source == nullptr || m_buffer.empty() || firstLine < 0)
            return;
        const std::int32_t copied = std::min(lineWidth, m_width);
        for (std::int32_t r = 0; r < lineCount && firstLine + r < m_height; ++r)
            std::memcpy(m_buffer.data() + static_cast<std::size_t>(firstLine + r) * static_cast<std::size_t>(m_width) * 3,
                        source + static_cast<std::size_t>(r) * static_cast<std::size_t>(lineWidth) * 3,
                        static_cast<std::size_t>(std::max(copied, 0)) * 3 * sizeof(std::uint16_t));
    }

private:
    std::vector<std::uint16_t>& m_buffer;
    std::int32_t m_width;
    std::int32_t m_height;
};

} // namespace

int CCaptureFlow::RebuildCameraPreview(const CFileSpec& file, CProgress* progress, const float* neutral) {
    if (progress != nullptr)
        progress->SetFraction(0.0);
    CRawImageFile raw(file);
    if (raw.Open(false) != 0)
        return -1;
    CSourceInfo* source = raw.GetSourceInfo();
    if (source == nullptr || source->GetKind() != kSourceCamera || m_camera == nullptr)
        return -100;
    // The camera holds the file as its picture. The preview below develops from the file
    // itself, so a file the camera cannot hold (a turned or RGB capture) is still rebuilt.
    LoadCameraPicture(*m_camera, &raw, nullptr);
    // The neutral the picture is developed with: the one given, else the file's own.
    float gains[3] = {1.0f, 1.0f, 1.0f};
    if (neutral != nullptr)
        std::copy(neutral, neutral + 3, gains);
    else
        raw.GetWhiteBalanceGains(gains);
    m_camera->SetNeutral(gains[0], gains[1], gains[2]);
    if (progress != nullptr)
        progress->SetFraction(0.5);
    int result = 1;
    {
        CMutexProtector lock(GetFileLock());
        const auto width = static_cast<std::int32_t>(raw.GetWidth());
        const auto height = static_cast<std::int32_t>(raw.GetHeight());
        const std::int32_t factor = GetRebuildFactor(width, height);
        const std::int32_t previewWidth = width / factor;
        const std::int32_t previewHeight = height / factor;
        std::vector<std::uint16_t> buffer(static_cast<std::size_t>(std::max(previewWidth, 0)) *
                                          static_cast<std::size_t>(std::max(previewHeight, 0)) * 3);
        CRebuildPreviewLines lines(buffer, previewWidth, previewHeight);
        m_camera->SetPreviewParameters(&lines, factor, 0, 0, width, height);
        result = buffer.empty() ? 1 : m_camera->DevelopFileIntoPreview(&raw);
        // The camera's previews come to the flow again.
        m_camera->SetPreviewParameters(nullptr, m_previewFactor, 0, 0, 0, 0);
        SetPreviewScaleFromCamera();
        if (result == 0) {
            // The camera's rows are the binned picture; the stored preview keeps it developed
            // with the neutral, in 14-bit samples (the development's last step shifts by 2).
            const std::size_t pixels = buffer.size() / 3;
            DevelopBinnedPreview(raw, gains, buffer.data(), buffer.data(), pixels);
            const auto w = static_cast<std::uint32_t>(previewWidth);
            const auto h = static_cast<std::uint32_t>(previewHeight);
            if (raw.WritePreviewImage(0, buffer.data(), w, h, false) == 0)
                raw.WritePreviewImage(1, buffer.data(), w, h, false);
            raw.Save();
        }
        // The stored preview shows the file's current setting, rendered with that setting's
        // profiles; the image data's own profiles are put back afterwards.
        if (m_imageData != nullptr) {
            raw.LoadMetadata();
            if (CImageSetting* setting = raw.GetCurrentSetting()) {
                CImageData::ApplyProfiles(m_imageData, setting->GetImageCorrection());
                raw.RenderPreview(setting->GetImageDescription(), m_imageData, setting->GetImageCorrection(), true);
                CImageData::ApplyProfiles(m_imageData, nullptr);
            }
        }
        if (progress != nullptr)
            progress->SetFraction(0.8);
        raw.SaveFirstDirectory();
        raw.Close();
    }
    if (progress != nullptr)
        progress->SetFraction(1.0);
    return result;
}

std::uint8_t CCaptureFlow::RedevelopLastShot() {
    FinishFullImageSteps();
    StopFullImageReader();
    if (CActiveCapture* current = m_currentCapture) {
        if (!current->IsInterruptible())
            return 0;
        current->WaitForCompletion();
        current->SetState(CActiveCapture::kStateWaiting);
        if (current->GetId() != m_lastShotId) {
            if (m_imageList != nullptr)
                m_imageList->SetFileProgress(current->GetFileSpec(), ICaptureImageList::kProgressFinished);
        } else {
            DeleteCapture(current);
        }
        m_currentCapture = nullptr;
    }
    if (m_lastShotId < 1)
        m_targetFile = m_currentFile;
    if (m_targetFile.GetName().empty() || m_camera == nullptr)
        return 1;

    const CFileSpec target = m_targetFile;
    const bool temporary = target.IsTempFile();
    std::uint8_t result = 1;
    CMutexProtector lock(GetFileLock());
    CActiveCapture* capture = CreateActiveCapture(m_camera, target, GetTempFileMode(), true);
    if (capture == nullptr)
        return 1;
    m_captures.push_back(capture);
    capture->SetId(m_lastShotId);
    CRawImageFile* raw = capture->GetRawFile();
    bool loaded = false;
    if (raw != nullptr && raw->Open(false) == 0) {
        loaded = LoadCaptureAsPicture(*capture);
        float gains[3] = {1.0f, 1.0f, 1.0f};
        if (ReadFileNeutral(raw, gains))
            m_camera->SetNeutral(gains[0], gains[1], gains[2]);
        SetPreviewScaleFromCamera();
        BuildCameraPreviewChain();
        m_refreshing = true;
        result = m_camera->DevelopFileIntoPreview(raw);
        m_refreshing = false;
        // The shot looks different now: its automatic colour temperature is estimated afresh.
        ClearAutoColorTemperature();
        if (result == 0 && !m_cameraPreviewPixels.empty()) {
            // The chain's output handler wrote 16-bit samples; the stored preview takes 14-bit
            // ones: the 8-bit one as the chain showed it, the 16-bit one the development alone
            // (14-bit as it is), as a shot's.
            for (std::uint16_t& sample : m_cameraPreviewPixels)
                sample = static_cast<std::uint16_t>(sample >> 2);
            const auto width = static_cast<std::uint32_t>(GetPreviewWidth());
            const auto height = static_cast<std::uint32_t>(GetPreviewHeight());
            if (raw->WritePreviewImage(0, m_cameraPreviewPixels.data(), width, height, false) == 0 &&
                m_developedPreviewPixels.size() == m_cameraPreviewPixels.size())
                raw->WritePreviewImage(1, m_developedPreviewPixels.data(), width, height, false);
            raw->Save();
        }
        // A finished file keeps this directory as the one it can be brought back to.
        if (!temporary)
            raw->SaveFirstDirectory();
        raw->Close();
    }
    PointFileScannerAt(capture->GetFileSpec());
    if (temporary) {
        capture->SetState(CActiveCapture::kStateWaiting);
        AddWaitingCapture(capture);
        if (m_fullImageMode != 2) {
            // The worker develops the picture the camera loaded, as a waiting capture's does.
            if (loaded && m_captureDevelopment != nullptr) {
                bool started = false;
                StartCaptureDevelopment(raw, *m_camera, started, *m_captureDevelopment);
            }
            FinishFullImageSteps();
            m_currentCapture = capture;
            capture->CreateFull();
        }
    }
    m_currentFile = capture->GetFileSpec();
    if (!temporary)
        DeleteCapture(capture);
    if (m_imageList != nullptr)
        m_imageList->RefreshFile(target);
    AddCurrentFileToList();
    return result;
}

bool CCaptureFlow::SetGains(const float gains[3], float previous[3]) {
    float old[3] = {1.0f, 1.0f, 1.0f};
    if (m_preferences != nullptr) {
        m_preferences->GetCameraGains(old[0], old[1], old[2]);
    } else if (m_pixelCorrection != nullptr) {
        const double* current = m_pixelCorrection->GetGains();
        for (int channel = 0; channel < 3; ++channel)
            old[channel] = static_cast<float>(current[channel]);
    }
    auto apply = [this](const float values[3]) {
        if (m_preferences != nullptr)
            m_preferences->SetCameraGains(values[0], values[1], values[2]);
        if (m_pixelCorrection != nullptr)
            m_pixelCorrection->SetGains(values[0], values[1], values[2]);
    };
    apply(gains);
    if (RedevelopLastShot() != 0) {
        apply(old);
        return false;
    }
    std::copy(old, old + 3, previous);
    if (m_imageData != nullptr)
        m_imageData->SetGainsApplied(true);
    return true;
}
