// The last shot developed again (after the user changed the camera gain): its raw file
// becomes the camera's picture once more, is developed through the preview chain into a new
// stored preview, and a finished file keeps its directory as the one it can be restored to.
#include <algorithm>

#include "camera/capture/ActiveCapture.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureImageList.h"
#include "core/Mutex.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/LineCorrection.h"

std::uint8_t CCaptureFlow::RedevelopLastShot() {
    FinishFullImageSteps();
    StopFullImageReader();
    if (CActiveCapture* current = m_currentCapture) {
        if (!current->IsInterruptible())
            return 0;
        current->WaitForCompletion();
        current->SetQueueState(CActiveCapture::kStateWaiting);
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
    if (raw != nullptr && raw->Open(false) == 0) {
        LoadCaptureAsPicture(*capture);
        float gains[3] = {1.0f, 1.0f, 1.0f};
        if (ReadFileNeutral(raw, gains))
            m_camera->SetNeutral(gains[0], gains[1], gains[2]);
        SetPreviewScaleFromCamera();
        BuildCameraPreviewChain();
        m_refreshing = true;
        result = m_camera->DevelopFileIntoPreview(raw);
        m_refreshing = false;
        if (result == 0 && !m_cameraPreviewPixels.empty()) {
            // The chain wrote 16-bit samples; the stored preview takes 14-bit ones.
            for (std::uint16_t& sample : m_cameraPreviewPixels)
                sample = static_cast<std::uint16_t>(sample >> 2);
            const auto width = static_cast<std::uint32_t>(GetPreviewWidth());
            const auto height = static_cast<std::uint32_t>(GetPreviewHeight());
            if (raw->WritePreviewImage(0, m_cameraPreviewPixels.data(), width, height, false) == 0)
                raw->WritePreviewImage(1, m_cameraPreviewPixels.data(), width, height, false);
            raw->Save();
        }
        // A finished file keeps this directory as the one it can be brought back to.
        if (!temporary)
            raw->SaveFirstDirectory();
        raw->Close();
    }
    if (temporary) {
        capture->SetQueueState(CActiveCapture::kStateWaiting);
        AddWaitingCapture(capture);
        if (m_fullImageMode != 2) {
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
