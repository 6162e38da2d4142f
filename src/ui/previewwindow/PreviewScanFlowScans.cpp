// The window's own flow scanning through the capture flow: a scanner preview runs its preview
// scan into the window's view; a scan to raw scan files runs its frame run into the image
// list's folder, and the last file it wrote becomes the flow's open file. The run's status
// lines go to the log progress window.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QString>

#include "camera/capture/CaptureFlowPC.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/TraceLog.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "pipeline/PreviewLineHandler.h"
#include "platform/StringConversions.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/PreviewServiceLinks.h"
#include "ui/kit/LiveStep.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/ScopeCleanup.h"

void CPreviewScanFlow::BindToWindow() {
    SetFlowImageData(m_window.GetImageData());
    SetFlowPreferences(GetAppPreferences());
    SetCaptureFolder(m_imageListFolder);
    SetClonesFolder(CPreviewWindow::FindClonesFolder());
}

void CPreviewScanFlow::BorrowBrowserList() {
    CThumbnailHandler* shown = nullptr;
    ICaptureImageList* list = nullptr;
    if (CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow())
        if (CThumbnailHandler* folderList = camera->GetThumbnailHandler();
            folderList && !m_imageListFolder.GetFullPath().empty() &&
            folderList->GetFolder().GetFullPath() == m_imageListFolder.GetFullPath()) {
            shown = folderList;
            list = camera->GetImageList();
        }
    SetThumbnailHandler(shown);
    SetImageList(list);
}

bool CPreviewScanFlow::FileRemoved(const CFileSpec* file) {
    if (!GetThumbnailHandler())
        BorrowBrowserList();
    return CCaptureFlow::FileRemoved(file);
}

bool CPreviewScanFlow::ForgetFile(const CFileSpec& file) {
    const bool current = CCaptureFlow::ForgetFile(file);
    if (CAppCaptureFlow* camera = m_window.GetInstalledCaptureFlow())
        if (camera->ForgetFile(file))
            camera->ClearCurrentFile();
    return current;
}

bool CPreviewScanFlow::CurrentFileExists() {
    std::error_code error;
    const std::string path = m_file.GetName().empty() ? std::string() : m_file.GetFullPath();
    return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

int CPreviewScanFlow::ScanToRawFile(std::u16string& errors, bool first, bool second) {
    errors.clear();
    if (m_imageListFolder.GetFullPath().empty())
        return kScanCancelled;
    BindToWindow();
    CloseCurrentFile();
    m_statusOpen = false;
    // The browser's list is borrowed for the run only: it may go while no scan runs.
    BorrowBrowserList();
    CScopeCleanup releaseList([this] {
        SetThumbnailHandler(nullptr);
        SetImageList(nullptr);
    });
    const int code = ScanFrames(errors, first, second);
    if (m_statusOpen)
        EndStatus();
    // The file the run wrote last is the open one; the window shows its name. A run that
    // wrote nothing names no file (each frame's scan showed the name it was writing).
    const CFileSpec written = GetLastScanFile();
    SetWindowTitle(OpenWrittenFile(written) ? written.GetName() : std::string());
    TraceLog(kTraceAll, "CPreviewScanFlow::ScanToRawFile: %d, \"%s\"", code, written.GetName().c_str());
    return code;
}

bool CPreviewScanFlow::OpenWrittenFile(const CFileSpec& written) {
    if (written.GetName().empty() || !FileExists(written))
        return false;
    m_file = written;
    m_kind = kCaptureFileScan;
    m_rawFile = std::make_unique<CRawImageFile>(written);
    m_settingIndex = m_rawFile->GetSettingCount() > 0 ? m_rawFile->GetCurrentSettingIndex() : -1;
    return true;
}

void CPreviewScanFlow::SetFrameState(int frameIndex, int state) {
    if (state != kCaptureStageScanEnded && state != kCaptureStageFileWritten)
        return;
    if (state == kCaptureStageFileWritten)
        OpenWrittenFile(GetCurrentFile());
    m_window.OnCaptureFlowStage(state, static_cast<std::uint32_t>(frameIndex));
}

int CPreviewScanFlow::RunScannerPreview(int argument) {
    BindToWindow();
    return ScanPreview(argument);
}

CCaptureFlow::SPreviewDisplay CPreviewScanFlow::GetPreviewDisplay() {
    // The handler places the scan's lines unturned and the working image turns them into the
    // view's picture: a picture turned a quarter is as wide as the preview is high.
    const std::int32_t width = CCaptureFlow::GetPreviewWidth();
    const std::int32_t height = CCaptureFlow::GetPreviewHeight();
    CImageData* data = m_window.GetImageData();
    const CImageDescription* description = data != nullptr ? data->GetDescription() : nullptr;
    const bool turned =
        description != nullptr && (description->m_rotation == 90 || description->m_rotation == 270);
    SPreviewDisplay display;
    display.pixels =
        m_window.PrepareRawScanDisplay(turned ? height : width, turned ? width : height, display.rowBytes);
    if (display.pixels != nullptr) {
        display.width = width;
        display.height = height;
    }
    return display;
}

CPreviewLineHandler* CPreviewScanFlow::InstallCallback(CPreviewLineHandler* handler) {
    if (CImageData* data = m_window.GetImageData(); handler != nullptr && data != nullptr)
        handler->SetDrawCallback(data->GetPreviewDrawCallback());
    return handler;
}

int CPreviewScanFlow::ScanPreviewImage() {
    return m_window.ScanSourcePreview();
}

void CPreviewScanFlow::AnnounceFrame(std::int32_t frame) {
    m_window.OnCaptureFlowStage(kCaptureStageScanBegins, static_cast<std::uint32_t>(frame));
}

void CPreviewScanFlow::SetStatusText(int kind, const std::string& text, std::int32_t thumbnailWidth,
                                     std::int32_t thumbnailHeight, const std::uint8_t* thumbnail) {
    // A line still open keeps its own row.
    if (m_statusOpen)
        GetPreviewServiceLinks().CommitLogEntry();
    GetPreviewServiceLinks().BeginLogEntry(kind, text, thumbnailWidth, thumbnailHeight, thumbnail);
    m_statusOpen = true;
}

void CPreviewScanFlow::SetStatusValue(int value) {
    GetPreviewServiceLinks().SetLogEntryKind(static_cast<std::int16_t>(value));
}

void CPreviewScanFlow::SetPreviewCaption(const std::string& text, int index) {
    GetPreviewServiceLinks().SetLogEntryText(text, index);
}

void CPreviewScanFlow::SetStatusFile(const CFileSpec* file) {
    GetPreviewServiceLinks().SetLogEntryFile(file);
}

void CPreviewScanFlow::SetPreviewPixels(std::int32_t width, std::int32_t height, const std::uint8_t* rgb) {
    GetPreviewServiceLinks().SetLogEntryThumbnail(width, height, rgb);
}

CTaskManager* CPreviewScanFlow::GetTaskManager() {
    CAppCaptureFlow* installed = m_window.GetInstalledCaptureFlow();
    return installed != nullptr ? installed->GetTaskManager() : CCaptureFlow::GetTaskManager();
}

void CPreviewScanFlow::ShowTaskWindow(bool show) {
    if (CAppCaptureFlow* installed = m_window.GetInstalledCaptureFlow())
        installed->ShowTaskWindow(show);
}

void CPreviewScanFlow::RunFileStep(const std::function<void()>& step) {
    RunKeepingWindowsLive(step);
}

void CPreviewScanFlow::EndStatus() {
    if (!m_statusOpen)
        return;
    GetPreviewServiceLinks().CommitLogEntry();
    m_statusOpen = false;
}

std::string CPreviewScanFlow::GetSoftwareName() {
    IAppLink* app = GetAppLink();
    return app ? app->GetVersionText(false) : std::string();
}

std::int32_t CPreviewScanFlow::GetTimeZoneOffset() {
    return LocalTimeZoneOffset();
}

void CPreviewScanFlow::SetWindowTitle(const std::string& title) {
    m_window.SetMainWindowTitleSafe(QString::fromStdString(title));
}

std::string CPreviewScanFlow::GetScanDeviceName() {
    IAppLink* app = GetAppLink();
    return app ? WideToUtf8String(app->GetCurrentDeviceIoctlName()) : std::string();
}
