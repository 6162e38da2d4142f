// The application's camera capture flow as the preview window's hardware start makes it: the
// flow over the image data and the camera, its clones folder, its link to the image browser's
// folder list, whether it works for a camera, and the capture folder's poll of the heartbeat.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "camera/capture/Camera.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "devices/DeviceManagerPC.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/preview/DetailWindow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowParts.h"

namespace {

// The clones folder's name below the per-user data folder.
constexpr const char* kPreviewClonesFolderName = "RuvoClones";

// The rows of a shot that the camera flow receives go straight on to the window's display
// (on the thread that drives the shot).
void CameraFlowLines(int firstLine, int lineCount, int width, const std::uint16_t* lines, void* window) {
    if (auto* self = static_cast<CPreviewWindow*>(window))
        self->OnCaptureLines(firstLine, lineCount, width, lines);
}

} // namespace

CFileSpec CPreviewWindow::FindClonesFolder() {
    const std::string base = WideToUtf8String(GetAppDataFolder());
    if (base.empty())
        return {};
    const std::filesystem::path folder = std::filesystem::path(base) / kPreviewClonesFolderName;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return {};
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    return spec;
}

void CPreviewWindow::InstallCameraCaptureFlow() {
    IAppLink* app = GetAppLink();
    CImageData* data = GetImageData();
    if (!app || !data)
        return;
    // 16. The flow over the image data, the camera of the camera interface and the
    // application's windows.
    CCamera* camera = m_pCamera ? dynamic_cast<CCamera*>(m_pCamera->GetDeviceCamera()) : nullptr;
    auto flow = std::make_unique<CAppCaptureFlow>(data, camera, app->MakeCaptureWindowSide());
    flow->SetFlowPreferences(GetAppPreferences());
    flow->SetDeviceManager(m_pDeviceManager.get());
    flow->SetCameraFlag(m_bCameraOperation);
    flow->CreateTaskServer();
    // What the flow tells its owner about its current file reaches this window.
    flow->SetOwnerCallback(&CPreviewWindow::CameraFlowOwnerCallback, this);
    // A shot's rows are drawn as they arrive; the file the flow makes its picture reaches the
    // window through the owner callback.
    flow->SetPreviewWindowCallbacks(&CameraFlowLines, nullptr, this);
    // 17.
    if (const CFileSpec clones = FindClonesFolder(); !clones.GetPath().empty())
        flow->SetClonesFolder(clones);
    // 18. The application links the image browser's folder list and the flow when it takes
    // the flow; the browser then reads its folder through the flow.
    m_pInstalledCaptureFlow = flow.get();
    app->SetCameraCaptureFlow(std::move(flow));
    if (IIconViewerLink* viewer = app->GetBrowserView(false); viewer && viewer->GetCaptureFolderList())
        viewer->RefreshFolder();
    TraceLog(eTracePreviewWindow, "CPreviewWindow::InstallCameraCaptureFlow: camera %s, capture folder \"%s\"",
             camera ? "yes" : "no", m_pInstalledCaptureFlow->GetCaptureFolder().GetPath().c_str());
}

CAppCaptureFlow* CPreviewWindow::GetInstalledCaptureFlow() const {
    IAppLink* app = GetAppLink();
    if (!app || !m_pInstalledCaptureFlow || app->GetCameraCaptureFlow() != m_pInstalledCaptureFlow)
        return nullptr;
    return m_pInstalledCaptureFlow;
}

void CPreviewWindow::UninstallCameraCaptureFlow() {
    // The flow works with this window's camera and device manager: it goes with them.
    if (CAppCaptureFlow* flow = GetInstalledCaptureFlow())
        if (IAppLink* app = GetAppLink()) {
            // The browser's list keeps its records; only the link goes with the flow.
            flow->UnlinkCaptureFolderList(flow->GetThumbnailHandler());
            flow->SetOwnerCallback(nullptr, nullptr);
            flow->SetPreviewWindowCallbacks(nullptr, nullptr, nullptr);
            // The detail views' thread copies of the image data let go of the flow too.
            if (TDetailWindow* detail = TDetailWindow::GetProcessDetailWindow())
                detail->ReleaseThreadCaptureFlows();
            app->SetCameraCaptureFlow(nullptr);
        }
    m_pInstalledCaptureFlow = nullptr;
}

void CPreviewWindow::TellCaptureFlowCameraMode() {
    if (CAppCaptureFlow* flow = GetInstalledCaptureFlow())
        flow->SetCameraFlag(m_bCameraOperation);
}

void CPreviewWindow::GiveCaptureFlowDeviceManager() {
    if (CAppCaptureFlow* flow = GetInstalledCaptureFlow())
        flow->SetDeviceManager(m_pDeviceManager.get());
}

void CPreviewWindow::DetachCaptureFlowCamera() {
    if (CAppCaptureFlow* flow = GetInstalledCaptureFlow()) {
        if (CCamera* camera = flow->GetCamera(); camera && camera->GetTaskManager() == flow->GetTaskManager())
            camera->SetTaskManager(nullptr);
        flow->SetCamera(nullptr);
        if (CThumbnailHandler* list = flow->GetThumbnailHandler())
            list->SetCamera(nullptr);
        if (CThumbnailHandler* card = flow->GetCardImageList()) {
            card->SetCamera(nullptr);
            card->SetCardDirectory(nullptr);
        }
    }
}

bool CPreviewWindow::PollCaptureFolder(IIconViewerLink* iconWindow) {
    // Not while an imaging operation runs (it lists its own files).
    if (m_nImaging.load() != 0 || !iconWindow)
        return false;
    CAppCaptureFlow* flow = GetInstalledCaptureFlow();
    CThumbnailHandler* list = iconWindow->GetCaptureFolderList();
    if (!flow || !list || flow->GetThumbnailHandler() != list)
        return false;
    if (!flow->PollFolder())
        return false;
    iconWindow->FullRefresh();
    return true;
}
