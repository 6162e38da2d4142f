#include "camera/capture/CaptureFlowPC.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>

#include <fcntl.h>
#include <stdio.h>

#include "camera/capture/ActiveCapturePC.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/CaptureImageList.h"
#include "camera/capture/CaptureProgressInPreview.h"
#include "camera/capture/CaptureWindowSide.h"
#include "camera/capture/FullImageReaderPC.h"
#include "camera/capture/JpegConversion.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "devices/HWInterface.h"
#include "pipeline/ImageData.h"
#include "platform/StringConversions.h"
#include "settings/Preferences.h"
#include "tasks/ExportJob.h"

namespace {
bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}
} // namespace

CCaptureFlowPC::CCaptureFlowPC(CImageData* data, CCamera* camera, ICaptureWindowSide* windows)
    : m_windows(windows) {
    SetFlowImageData(data);
    SetCamera(camera);
    InitPreviewScale();
    AttachPixelCorrection();
    std::int32_t width = kNoCameraPreviewWidth;
    std::int32_t height = kNoCameraPreviewHeight;
    if (camera != nullptr)
        camera->GetImageSize(width, height, false);
    // The system version cannot be determined here, so the buffer is always made.
    if (width > 0 && height > 0) {
        try {
            m_previewBuffer.resize(std::size_t(width) * std::size_t(height) * 3);
            m_bufferWidth = width;
            m_bufferHeight = height;
            m_bufferCapacity = std::int64_t(width) * height;
        } catch (...) {
            // The flow goes on without the buffer; no full image is read into it.
            ReportCurrentException(__FILE__, __LINE__);
            m_previewBuffer.clear();
        }
    }
    // The progress reporter of the flow's shots; its caption counts the shots still waiting in
    // the camera's shot queue.
    m_progress = std::make_unique<CProgressInPreviewPC>(m_windows, nullptr, [this] {
        CCamera* shooting = GetCamera();
        CCameraHW* hw = shooting != nullptr ? shooting->GetHW() : nullptr;
        return hw != nullptr ? static_cast<int>(hw->State().queue.count) : 0;
    });
}

CProgress* CCaptureFlowPC::GetShotProgress(bool previewProgress) {
    if (previewProgress)
        return m_progress.get();
    CImageData* data = GetFlowImageData();
    return data != nullptr ? data->GetProgress() : nullptr;
}

CCaptureFlowPC::~CCaptureFlowPC() {
    // A picture still being handed into its raw file is finished first: the file is whole.
    FinishFullImageSteps();
    // The reader writes into the buffer: it goes next.
    StopFullImageReader();
}

std::int32_t LocalTimeZoneOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return -1;
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

std::int32_t CCaptureFlowPC::GetTimeZoneOffset() {
    return LocalTimeZoneOffset();
}

void CCaptureFlowPC::StopFullImageReader() {
    if (!m_reader)
        return;
    m_reader->RequestStop();
    m_reader->Stop();
    m_reader.reset();
}

bool CCaptureFlowPC::RequestCaptureWorkerStop() {
    if (!m_reader)
        return false;
    m_reader->RequestStop();
    return true;
}

bool CCaptureFlowPC::DeleteEndedFullImageReader() {
    if (!m_reader || m_reader->IsRunning())
        return false;
    m_reader.reset();
    return true;
}

int CCaptureFlowPC::StartFullImageRead(const CFileSpec& raw) {
    StopFullImageReader();
    if (m_previewBuffer.empty())
        return 0;
    m_reader.reset(new (std::nothrow)
                       CFullImageReaderPC(raw, m_previewBuffer.data(), static_cast<std::uint32_t>(m_bufferCapacity)));
    if (m_reader)
        m_reader->Start();
    return 0;
}

std::int16_t CCaptureFlowPC::WriteJpegPreviewFile(const CFileSpec& raw, const CFileSpec& targetFolder,
                                                  int qualityCode) {
    CThumbnailHandler* list = GetThumbnailHandler();
    CRawImageFile* file = list != nullptr ? list->FindImage(raw, true) : nullptr;
    if (file == nullptr)
        return -1;
    CheckImageCrop(file);
    CImageData* data = GetFlowImageData();
    CColorManager* colors = data != nullptr ? data->GetColorManager() : nullptr;
    return static_cast<std::int16_t>(WriteJpegPreview(file, targetFolder, qualityCode, colors));
}

int CCaptureFlowPC::WritePreviewFile(const CFileSpec& raw, const CFileSpec& target, int jpeg, int qualityCode) {
    if (jpeg == 0)
        return CCaptureFlow::WritePreviewFile(raw, target, jpeg, qualityCode);
    return WriteJpegPreviewFile(raw, target, qualityCode);
}

std::int16_t CCaptureFlowPC::ConvertTIFFToJPEG(const CFileSpec& tiff, const CFileSpec& jpeg, int qualityCode,
                                               int unused) {
    return ::ConvertTIFFToJPEG(tiff, jpeg, qualityCode, unused);
}

int CCaptureFlowPC::ConvertTIFFToJPEG(const CFileSpec& tiff, const CFileSpec& jpeg, std::int16_t quality) {
    return ::ConvertTIFFToJPEG(tiff, jpeg, quality, 0) == 0 ? 0 : 1;
}

void CCaptureFlowPC::OpenInLinkedApp(const CFileSpec& file, bool force) {
    if ((force || IsOpenResultOn()) && m_windows != nullptr && !file.GetName().empty())
        m_windows->OpenInLinkedApp(file.GetFullPath(), 0);
}

bool CCaptureFlowPC::IsOpenResultOn() {
    const CPreferences* preferences = GetFlowPreferences();
    return preferences != nullptr && preferences->GetUseLink();
}

void CCaptureFlowPC::WriteSettingToFile(CImageCorrection* correction, CImageDescription* description,
                                        const CFileSpec& raw, const std::string& name, bool refresh) {
    CCaptureFlow::WriteSettingToFile(raw, name, correction, description, false, refresh);
}

void CCaptureFlowPC::UpdateImageEntry(const CFileSpec& file) {
    if (CThumbnailHandler* list = GetThumbnailHandler())
        list->RefreshImage(file);
    else if (ICaptureImageList* images = GetImageList())
        images->RefreshFile(file);
}

void CCaptureFlowPC::StopPreviewRender() {
    if (m_windows != nullptr)
        m_windows->StopPreviewRender();
}

void CCaptureFlowPC::ShowDevelopProgress(const CFileSpec&, int) {}

void CCaptureFlowPC::FinishExportJob(CExportJob* job) {
    if (job == nullptr)
        return;
    if (CThumbnailHandler* list = GetThumbnailHandler()) {
        list->FinishExportJob(job);
        return;
    }
    job->WriteJobFile();
    delete job;
}

void CCaptureFlowPC::ShowTaskWindow(bool show) {
    if (IsAppQuitting() || m_windows == nullptr)
        return;
    m_windows->ShowTaskWindow(show);
}

void CCaptureFlowPC::UpdateTaskWindow() {
    if (IsAppQuitting() || m_windows == nullptr)
        return;
    m_windows->UpdateTaskWindow();
}

bool CCaptureFlowPC::LaunchExternalEditor(const CFileSpec& spec, std::uint8_t option) {
    const std::string path = spec.GetName().empty() ? std::string() : spec.GetFullPath();
    if (path.empty())
        return true;
    if (m_windows != nullptr)
        m_windows->OpenInLinkedApp(path, option);
    return false;
}

void CCaptureFlowPC::SetWindowTitle(const std::string& title) {
    if (m_windows != nullptr)
        m_windows->SetMainWindowTitle(title);
}

std::string CCaptureFlowPC::AskPresetName(const std::string& baseName) {
    if (m_windows == nullptr)
        return {};
    const std::string prompt = WideToUtf8String(LoadResourceText("Neutralization Preset based on ", 44128)) + baseName;
    return m_windows->AskText(prompt, WideToUtf8String(LoadResourceText("Create", 44129)),
                              WideToUtf8String(LoadResourceText("Untitled", 41548)));
}

CActiveCapture* CCaptureFlowPC::CreateActiveCapture(CCamera* camera, const CFileSpec& file, int developmentMode,
                                                    bool keepFile) {
    auto* capture = new (std::nothrow) CActiveCapturePC(this, camera, 0, file, developmentMode, keepFile);
    CCropDevelopment* development = GetCropDevelopment();
    if (capture != nullptr && camera != nullptr && development != nullptr) {
        // The worker develops the picture the camera loaded from the capture's raw file into
        // the camera's image buffer; the state it leaves is read by the flow's poll. The job
        // holds shares of the raw file and (when the flow shares it) the development side: a
        // worker abandoned after its wait may end after the capture and the flow are gone.
        std::shared_ptr<CRawImageFile> raw = capture->ShareRawFile();
        std::shared_ptr<CCropDevelopment> share = ShareCropDevelopment();
        capture->SetJob([camera, raw, developmentMode, development, share](CTaskQueues& queue) {
            DevelopCurrentCapture(&queue, *camera, developmentMode, raw.get(), development);
        });
    }
    return capture;
}

std::int32_t CCaptureFlowPC::GetLineBytes() {
    return m_windows != nullptr ? m_windows->GetOffscreenWidth() * 4 : 0;
}

std::int32_t CCaptureFlowPC::GetLineCount() {
    return m_windows != nullptr ? m_windows->GetOffscreenLineCount() : 0;
}

void CCaptureFlowPC::OnPreviewRows(std::int32_t firstRow, std::int32_t rows, std::int32_t columns,
                                   const std::uint16_t* pixels) {
    CCaptureFlow::OnPreviewRows(firstRow, rows, columns, pixels);
    if (m_lineCallback != nullptr)
        m_lineCallback(firstRow, rows, columns, pixels, m_previewWindow);
}

void CCaptureFlowPC::InvalidatePreview() {
    if (m_windows != nullptr)
        m_windows->InvalidatePreview();
}

void CCaptureFlowPC::ShowFileInPreview(CFileSpec file) {
    if (m_fileCallback != nullptr)
        m_fileCallback(file, m_previewWindow);
}

void CCaptureFlowPC::AddCurrentFileToList() {
    if (IsAppQuitting() || m_windows == nullptr)
        return;
    CRawImageFile* image = nullptr;
    if (CThumbnailHandler* list = GetThumbnailHandler(); list != nullptr && !m_currentFile.GetName().empty())
        image = list->FindImage(m_currentFile, true);
    m_windows->UpdateDetailFeedback(image);
}

bool ICaptureWindowSide::RenameWatchedFile(const std::string& oldPath, const std::string& newPath) {
    // Without windows nothing watches; the rename still never replaces a file.
    errno = 0;
    const bool renamed = !oldPath.empty() && !newPath.empty() &&
                         ::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed && errno == 0)
        errno = EINVAL;
    return renamed;
}

int CCaptureFlowPC::RenameCurrentFile(const std::string& newPath) {
    const std::string current = m_currentFile.GetFullPath();
    if (newPath.empty() || SamePathIgnoringCase(newPath, current))
        return 0;
    ICaptureWindowSide fallback;
    ICaptureWindowSide& windows = m_windows != nullptr ? *m_windows : fallback;
    if (!windows.RenameWatchedFile(current, newPath)) {
        const int error = errno != 0 ? errno : EINVAL;
        errno = error;
        ShowSystemErrorMessage(nullptr, nullptr);
        return error;
    }
    const std::filesystem::path renamed(newPath);
    m_currentFile.SetName(renamed.filename().string());
    m_currentFile.SetPath(renamed.parent_path().string());
    return 0;
}

std::string CCaptureFlowPC::GetSoftwareName() {
    return m_windows != nullptr ? m_windows->GetVersionText() : std::string();
}

void CCaptureFlowPC::SelectCurrentDeviceAgain() {
    if (m_deviceManager == nullptr)
        return;
    const CDevice* device = m_deviceManager->GetCurrentDevice();
    if (device != nullptr && device->GetInterface() != nullptr)
        m_deviceManager->SelectDevice(device->GetInterface()->GetDeviceID());
}
