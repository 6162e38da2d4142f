// The capture flow's shot results and its queue of captures that wait for their full-image
// development.
#include <algorithm>
#include <cstring>
#include <new>

#include "camera/capture/ActiveCapture.h"
#include "camera/capture/Camera.h"
#include "pipeline/CameraPixelCorrection.h"
#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureImageList.h"
#include "camera/capture/PictureGeometry.h"
#include "camera/capture/RawCaptureLoader.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/Mutex.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/BitMap32Buffer.h"
#include "pipeline/ImageData.h"
#include "pipeline/LineCorrection.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "imagefiles/LensInfo.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageDescription.h"

CCaptureFlow::~CCaptureFlow() {
    // The camera no longer hands its previews here.
    if (m_camera != nullptr && m_camera->GetPreviewSink() == this)
        m_camera->SetPreviewParameters(nullptr, m_previewFactor, 0, 0, 0, 0);
    m_lineCorrection.reset();
    ReleasePixelCorrection();
    for (CActiveCapture* capture : m_captures)
        delete capture;
    ReleaseFileLock();
}

int CCaptureFlow::CaptureErrorMessage(int code) {
    switch (code) {
    case 2: return 10;
    case -1: return 1;
    case -2: return 11;
    case -3: return 2;
    case -4: return 3;
    case -5: return 4;
    case -6: return 5;
    case -8: return 6;
    case -9: return 7;
    case -14: return 12;
    case -16: return 8;
    case -17: return 9;
    case -22: return 13;
    default: return 0;
    }
}

int CCaptureFlow::CaptureResultMessage(int result, bool cameraReady) {
    if (result == -4 && !cameraReady)
        result = -16;
    return CaptureErrorMessage(result);
}

bool CCaptureFlow::HasSpaceForShot(std::int64_t freeKB, std::uint64_t estimateBytes) {
    return freeKB >= static_cast<std::int64_t>(estimateBytes / 1024 + 100);
}

bool CCaptureFlow::SwitchCaptureMode(CImageDescription& description, std::int32_t newMode) {
    const auto oldMode = static_cast<std::int32_t>(description.m_captureType);
    const bool clear = (oldMode == 2) != (newMode == 2);
    if (clear)
        description.m_cropLeft = description.m_cropRight = description.m_cropTop = description.m_cropBottom = 0.0f;
    description.m_captureType = static_cast<std::uint32_t>(newMode);
    return clear;
}

std::int64_t CCaptureFlow::DevelopmentSpaceKB(std::int32_t pictureWidth, const SPictureGeometry* geometry,
                                               std::int32_t fullWidth, std::int32_t fullHeight) {
    const std::int64_t overhead = pictureWidth < 4001 ? 180026 : 271034;
    std::int64_t width = fullWidth;
    std::int64_t height = fullHeight;
    if (geometry != nullptr) {
        width = 2 * (std::int64_t(geometry->width) - geometry->leftCrop - geometry->rightCrop);
        height = 2 * (std::int64_t(geometry->height) - geometry->topCrop - geometry->bottomCrop);
    }
    width = std::max<std::int64_t>(width, 0);
    height = std::max<std::int64_t>(height, 0);
    return (overhead + height * (width / 8) + height * width * 12 + 1252) / 1024 + 100;
}

CActiveCapture* CCaptureFlow::CreateActiveCapture(CCamera* camera, const CFileSpec& file, int developmentMode,
                                                  bool keepFile) {
    return new (std::nothrow) CActiveCapture(this, camera, 0, file, developmentMode, keepFile);
}

bool CCaptureFlow::GetCurrentFileCaptureProgress(float& fraction) const {
    if (m_currentCapture == nullptr || !(m_currentCapture->GetFileSpec() == m_currentFile))
        return false;
    fraction = m_currentCapture->GetProgress();
    return true;
}

CActiveCapture* CCaptureFlow::FindCapture(const CFileSpec& file) const {
    for (const auto& [id, capture] : m_waitingCaptures)
        if (capture->GetFileSpec() == file)
            return capture;
    return nullptr;
}

CActiveCapture* CCaptureFlow::FindWaitingCapture(const CFileSpec& file) const {
    for (const auto& [id, capture] : m_waitingCaptures)
        if (capture->GetState() == CActiveCapture::kStateWaiting && capture->GetFileSpec() == file)
            return capture;
    return nullptr;
}

CActiveCapture* CCaptureFlow::FirstWaitingCapture() const {
    for (const auto& [id, capture] : m_waitingCaptures)
        if (capture->GetState() == CActiveCapture::kStateWaiting)
            return capture;
    return nullptr;
}

std::vector<std::int32_t> CCaptureFlow::GetWaitingIds() const {
    std::vector<std::int32_t> ids;
    for (const auto& entry : m_waitingCaptures)
        ids.push_back(entry.first);
    return ids;
}

void CCaptureFlow::AddWaitingCapture(CActiveCapture* capture) {
    if (capture == nullptr)
        return;
    if (std::find(m_captures.begin(), m_captures.end(), capture) == m_captures.end())
        m_captures.push_back(capture);
    m_waitingCaptures[capture->GetId()] = capture;
}

void CCaptureFlow::DeleteCapture(CActiveCapture* capture) {
    if (capture == nullptr)
        return;
    for (auto it = m_waitingCaptures.begin(); it != m_waitingCaptures.end();)
        it = it->second == capture ? m_waitingCaptures.erase(it) : std::next(it);
    if (m_currentCapture == capture)
        m_currentCapture = nullptr;
    if (m_readingCapture == capture)
        m_readingCapture = nullptr;
    auto held = std::find(m_captures.begin(), m_captures.end(), capture);
    if (held != m_captures.end())
        m_captures.erase(held);
    delete capture;
}

void CCaptureFlow::StartDevelopingCapture(CActiveCapture* capture) {
    if (capture == nullptr)
        return;
    if (!capture->GetFileSpec().IsTempFile()) {
        DeleteCapture(capture);
        return;
    }
    const std::int64_t freeKB = m_imageList != nullptr ? m_imageList->GetFreeSpaceKB() : 0;
    const SPictureGeometry* geometry = m_camera != nullptr ? m_camera->GetCaptureInfo().m_geometry : nullptr;
    const std::int64_t needed =
        DevelopmentSpaceKB(geometry != nullptr ? geometry->width : m_fullWidth, geometry, m_fullWidth, m_fullHeight);
    if (freeKB < needed) {
        if (!m_lowSpaceWarned)
            ShowGroupMessage("Processing", 2);
        m_lowSpaceWarned = true;
        return;
    }
    m_lowSpaceWarned = false;
    if (m_currentCapture != nullptr) {
        if (!m_currentCapture->IsInterruptible())
            return;
        m_currentCapture->WaitForCompletion();
        m_currentCapture->SetState(CActiveCapture::kStateWaiting);
        if (m_imageList != nullptr)
            m_imageList->SetFileProgress(m_currentCapture->GetFileSpec(), ICaptureImageList::kProgressFinished);
    }
    m_currentCapture = capture;
    if (m_camera != nullptr) {
        // The loaded picture's development is prepared here; the capture's worker develops it.
        if (LoadCaptureAsPicture(*capture) && m_captureDevelopment != nullptr) {
            bool started = false;
            StartCaptureDevelopment(capture->GetRawFile(), *m_camera, started, *m_captureDevelopment);
        }
        FinishFullImageSteps();
    }
    capture->CreateFull();
}

bool CCaptureFlow::LoadCaptureAsPicture(CActiveCapture& capture) {
    return m_camera != nullptr && LoadCameraPicture(*m_camera, capture.GetRawFile(), nullptr);
}

void CCaptureFlow::OnCaptureTick() {
    if (m_currentCapture != nullptr) {
        if (m_imageList != nullptr)
            m_imageList->SetFileProgress(m_currentCapture->GetFileSpec(),
                                         static_cast<int>(m_currentCapture->GetProgress() * 10.0f));
    } else if (m_captureState == 0) {
        if (CActiveCapture* first = FirstWaitingCapture())
            StartDevelopingCapture(first);
    }
    if (++m_tickCounter >= 51) {
        if (m_imageList != nullptr)
            m_imageList->UpdateView();
        m_tickCounter = 0;
    }
}

void CCaptureFlow::AdoptTemporaryShots() {
    if (m_imageList == nullptr)
        return;
    for (const CFileSpec& file : m_imageList->EnumerateFiles()) {
        if (!file.IsTempFile() || FindCapture(file) != nullptr)
            continue;
        CActiveCapture* capture = CreateActiveCapture(m_camera, file, GetTempFileMode(), true);
        if (capture == nullptr)
            continue;
        capture->SetState(CActiveCapture::kStateWaiting);
        capture->SetId(m_nextCaptureId++);
        AddWaitingCapture(capture);
    }
}

bool CCaptureFlow::ReleaseCurrentCapture(bool busy) {
    if (m_currentCapture == nullptr || m_currentCapture->IsInterruptible() == busy)
        return false;
    m_currentCapture->WaitForCompletion();
    m_currentCapture->SetState(CActiveCapture::kStateWaiting);
    if (m_imageList != nullptr)
        m_imageList->SetFileProgress(m_currentCapture->GetFileSpec(), ICaptureImageList::kProgressFinished);
    m_currentCapture = nullptr;
    return true;
}

std::uint32_t CCaptureFlow::GetHandOverBlockBytes() const {
    return static_cast<std::uint32_t>(std::max<std::int32_t>(m_blockUnit, 1)) * kHandOverBlockBytes;
}

std::int32_t CCaptureFlow::TakeReaderGeometry(CRawImageFile* raw, std::uint32_t blockBytes) {
    SCapturePictureInfo info;
    m_camera->DevelopWritePosition() = 0;
    const std::int32_t result = WriteCaptureToRawFile(raw, *m_camera, info, true, blockBytes);
    // A picture that is not developed describes nothing: no earlier picture is shown for it.
    m_readerWidth = info.width;
    m_readerHeight = info.height;
    m_readerPixels = info.image;
    return result;
}

std::int32_t CCaptureFlow::HandOverNextBlock() {
    CRawImageFile* raw = m_readingCapture != nullptr ? m_readingCapture->GetRawFile() : nullptr;
    if (m_camera == nullptr || !m_camera->GetCaptureGeometry().present)
        return kHandOverNoGeometry;
    if (raw == nullptr) {
        TakeReaderGeometry(nullptr, 0);
        return kHandOverComplete;
    }
    SCapturePictureInfo info;
    return WriteCaptureToRawFile(raw, *m_camera, info, false, GetHandOverBlockBytes());
}

std::int32_t CCaptureFlow::StepFullImage() {
    if (m_abortStep) {
        m_abortStep = false;
        return 14;
    }
    if (m_captureState == 1) {
        // The picture goes into the raw file block by block.
        const std::int32_t result = HandOverNextBlock();
        if (result == kHandOverComplete) {
            m_captureState = 2;
            return 0;
        }
        if (result != kHandOverMore) {
            // A failed hand-over leaves the file as far as it was written.
            m_captureState = 0;
            if (CRawImageFile* raw = m_readingCapture != nullptr ? m_readingCapture->GetRawFile() : nullptr)
                raw->Close();
        }
        return result;
    }
    if (m_captureState == 2) {
        // The hand-over is complete: the raw file is closed and the reading capture delivered.
        const CFileSpec delivered = m_developingFile;
        if (CRawImageFile* raw = m_readingCapture != nullptr ? m_readingCapture->GetRawFile() : nullptr;
            raw != nullptr && raw->IsOpen()) {
            raw->Save();
            raw->Close();
        }
        const std::int32_t result = delivered == m_currentFile ? ShowDeliveredPicture(delivered) : 2;
        DeleteCapture(m_readingCapture);
        if (m_imageList != nullptr) {
            m_imageList->RefreshFile(delivered);
            if (delivered == m_currentFile)
                m_imageList->SelectFile(&m_currentFile);
        }
        m_captureState = 0;
        return result;
    }
    if (m_captureState != 0)
        return 0;
    // Without a capture to develop, a full-image reader that has ended is done with.
    if (m_currentCapture == nullptr)
        return DeleteEndedFullImageReader() ? 14 : 0;
    CActiveCapture* capture = m_currentCapture;
    const bool runsHere = m_fullImageMode == 1 && capture->GetState() == CActiveCapture::kStateStarted;
    if (!runsHere && !capture->IsFinished())
        return 0;
    m_developingFile = capture->GetFileSpec();
    m_currentCapture = nullptr;
    // A capture the worker developed is delivered only when its development succeeded (the
    // state the loading set, 5, has become 2); a failed or cancelled one is dropped.
    if (m_camera == nullptr || m_camera->GetDevelopState() != 2) {
        DeleteCapture(capture);
        return 0;
    }
    m_readingCapture = capture;
    for (auto it = m_waitingCaptures.begin(); it != m_waitingCaptures.end();)
        it = it->second == capture ? m_waitingCaptures.erase(it) : std::next(it);
    CRawImageFile* raw = capture->GetRawFile();
    // A temporary file takes the developed picture whole, and the picture is delivered at
    // once: its pixels (the reader's geometry) become the preview.
    if (capture->GetFileSpec().IsTempFile()) {
        if (raw != nullptr && raw->Open(false) == 0)
            raw->LoadMetadata();
        TakeReaderGeometry(raw, GetHandOverBlockBytes());
        m_captureState = 2;
        return 0;
    }
    // A finished file takes the picture in blocks, sized for the developed picture.
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (raw != nullptr && GetDevelopedPictureSize(*m_camera, width, height) && raw->Open(false) == 0) {
        // The main image becomes the developed picture: 16-bit RGB of its size.
        raw->SetColorMode(eColorModeRGB16);
        raw->SetWidth(static_cast<std::uint32_t>(width));
        raw->SetHeight(static_cast<std::uint32_t>(height));
    }
    m_camera->DevelopWritePosition() = 0;
    const std::int32_t result = HandOverNextBlock();
    m_captureState = result == kHandOverMore ? 1 : result == kHandOverComplete ? 2 : 0;
    if (m_captureState == 0 && result == kHandOverNoGeometry)
        return kHandOverNoGeometry;
    return 0;
}

std::int32_t CCaptureFlow::ShowDeliveredPicture(const CFileSpec& delivered) {
    CScannerTIFF* scanner = m_imageData != nullptr ? m_imageData->EnsureFileSource() : nullptr;
    if (scanner == nullptr)
        return 2;
    if (!scanner->SetFile(delivered))
        return 10;
    scanner->CloseFile();
    if (!delivered.IsTempFile())
        m_currentPictureFinal = true;
    m_sourceFile = delivered;
    // The reader's picture becomes the preview when the RGB16 buffer holds it whole, else
    // there is no preview. A picture handed into its raw file leaves no reader picture: the
    // preview stays as the shot made it (the rule for that road is ours).
    const std::int64_t pixels = std::int64_t(m_readerWidth) * m_readerHeight;
    std::uint16_t* buffer = GetRGB16Buffer();
    if (m_readerPixels != nullptr && pixels > 0) {
        if (buffer != nullptr && GetRGB16BufferCapacity() >= pixels) {
            SetPreviewSize(m_readerWidth, m_readerHeight);
            UpdatePreviewFactor();
            std::memcpy(buffer, m_readerPixels, static_cast<std::size_t>(pixels) * 6);
        } else {
            SetPreviewSize(0, 0);
        }
    }
    // The picture's burn-out mask, sized to the developed picture.
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (CopyCameraBurnOut() && GetDevelopedPictureSize(*m_camera, width, height))
        m_burnOutBitmap->Resize(width, height, false);
    return 2;
}

std::int32_t CCaptureFlow::FinishFullImageSteps() {
    do {
        StepFullImage();
    } while (m_captureState != 0 && m_captureState != 3);
    return m_captureState;
}

void CCaptureFlow::FinishIfDeveloping(const CFileSpec& file) {
    if (m_captureState != 0 && m_readingCapture != nullptr && m_readingCapture->GetFileSpec() == file)
        FinishFullImageSteps();
}

bool CCaptureFlow::ProcessWorkList() {
    bool current = false;
    if (m_thumbnailHandler != nullptr)
        while (CRawImageFile* record = m_thumbnailHandler->PopWorkItem()) {
            // Forgetting may drop the record from the list: its name is taken first.
            const CFileSpec file = record->GetFileSpec();
            current = ForgetFile(file) || current;
        }
    if (m_imageList != nullptr)
        m_imageList->UpdateView();
    return current;
}

bool CCaptureFlow::ForgetFile(const CFileSpec& file) {
    const bool current = file == m_currentFile;
    if (current) {
        StopFullImageReader();
        m_lastShotId = -1;
        m_currentFile.SetName("");
        if (m_imageList != nullptr)
            m_imageList->SelectFile(nullptr);
        m_currentPictureFinal = false;
    }
    if (CActiveCapture* capture = FindCapture(file))
        DeleteCapture(capture);
    if (m_imageList != nullptr)
        m_imageList->RemoveFile(file);
    return current;
}
