// The main frame's own commands: the SCSI debug window (32788), the remote-control server
// window (32993), the device list (32797), deleting the open capture's images (33050),
// closing a window (33038) and the window list (11024 to 13524, and the custom frame
// window's item 1752).
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QWidget>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "devices/ScsiDebugDialog.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/FrameWindowsLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/frame/ScsiDebugWindow.h"
#include "ui/kit/DialogHelpers.h"

namespace {

constexpr int kScsiDebugCommand = 32788;
constexpr int kServerWindowCommand = 32993;
constexpr int kDeviceListCommand = 32797;
constexpr int kDeleteImagesCommand = 33050;
constexpr int kCloseWindowCommand = 33038;
constexpr int kFirstWindowListCommand = 11024;
constexpr int kLastWindowListCommand = 13524;
// The custom frame window's item in the window list; the item's own action opens the window.
constexpr int kCustomFrameWindowItemCommand = 1752;

IScsiDebugWindow* MakeScsiDebugWindow(void* context) {
    return new CScsiDebugWindow(static_cast<QWidget*>(static_cast<CMainFrame*>(context)));
}

bool IsVisibleWindow(const QWidget* window) {
    return window && window->isVisible();
}

} // namespace

void CMainFrame::RegisterFrameCommands() {
    CCommandMap& map = GetCommandMap();
    auto nothing = [](CCmdUI&) {};
    map.AddCommand(kScsiDebugCommand, [this](int) { OnTestScsiDbg(); });
    map.AddUpdate(kScsiDebugCommand, nothing);
    map.AddCommand(kServerWindowCommand, [this](int) { OnToggleServerWindow(); });
    map.AddUpdate(kServerWindowCommand, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ui.Enable(preview && preview->IsCameraMode() && !preview->IsCurrentDeviceVirtual() &&
                  preview->HasRemoteControlCapability());
    });
    map.AddCommand(kDeviceListCommand, [this](int) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        if (!preview || IsAppQuitting())
            return;
        // Ctrl held switches the event trace on for what the list does.
        if (IsCtrlKeyDown())
            if (CDebugSettings* settings = GetDebugSettings())
                settings->m_LogEvent = true;
        preview->ShowDeviceWindow();
    });
    map.AddUpdate(kDeviceListCommand, nothing);
    map.AddCommand(kDeleteImagesCommand, [this](int) {
        if (IPreviewWindowLink* preview = GetPreviewWindowLink())
            preview->DeleteCurrentImages();
    });
    map.AddUpdate(kDeleteImagesCommand, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
        bool enable = false;
        if (flow && flow->HasCurrentFile()) {
            const CFileSpec file = flow->GetCurrentFileSpec();
            std::error_code error;
            enable = !file.GetName().empty() && !file.IsTempFile() &&
                     std::filesystem::exists(std::filesystem::path(file.GetPath()) / file.GetName(), error);
        }
        ui.Enable(enable);
    });
    map.AddCommand(kCloseWindowCommand, [this](int) { OnCloseWindow(); });
    map.AddUpdate(kCloseWindowCommand, [this](CCmdUI& ui) {
        IFrameWindowsLink* link = GetWindowsLink();
        ui.Enable(QApplication::activeWindow() && link &&
                  (link->IsAnyToolWindowVisible() || link->HasClosableBrowserView()));
    });
    map.AddCommandRange(kFirstWindowListCommand, kLastWindowListCommand, [this](int command) {
        IFrameWindowsLink* link = GetWindowsLink();
        QWidget* window = link ? link->GetToolWindowOfCommand(command) : nullptr;
        if (!window)
            return;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
    });
    map.AddUpdateRange(kFirstWindowListCommand, kLastWindowListCommand, [](CCmdUI& ui) { ui.Enable(true); });
    map.AddUpdate(kCustomFrameWindowItemCommand, [](CCmdUI& ui) { ui.Enable(true); });
}

IFrameWindowsLink* CMainFrame::GetWindowsLink() const {
    return m_pWindowsLink ? m_pWindowsLink : &GetAppWindowsLink();
}

void CMainFrame::OnTestScsiDbg() {
    if (!GetAppLink() && !m_scsiDebugFactory)
        return;
    ToggleScsiDebugDialog(m_pScsiDebug, m_scsiDebugFactory ? m_scsiDebugFactory : &MakeScsiDebugWindow, this);
}

void CMainFrame::OnCloseWindow() {
    QWidget* foreground = QApplication::activeWindow();
    if (!foreground)
        return;
    if (foreground != this) {
        if (foreground->isVisible())
            foreground->close();
        return;
    }
    IFrameWindowsLink* link = GetWindowsLink();
    if (!link)
        return;
    // From the frame: the first visible tool or browser window, else a visible browser view.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == this || !IsVisibleWindow(window))
            continue;
        if (link->IsToolOrBrowserWindow(window)) {
            window->close();
            return;
        }
        if (QWidget* view = link->FindVisibleBrowserView()) {
            view->close();
            return;
        }
    }
}

void CMainFrame::AttachRemoteServerWindow() {
    // The server's settings live in UserLinks.ini once the preferences are there.
    if (const std::string links = BuildUserLinksIniPathIfReady(); !links.empty())
        SetServerSettingsPath(links);
    IRemoteServerWindow* server = GetTQRPServerDlg();
    if (!server)
        return;
    server->SetMainFrame(this);
    if (!m_pRemoteServer)
        m_pRemoteServer = server;
    // The window is the process's: the application stops it at exit, whichever frame made it.
    if (IAppLink* app = GetAppLink())
        app->SetRemoteControlDialog(server);
}

void CMainFrame::OnToggleServerWindow() {
    IRemoteServerWindow* server = GetTQRPServerDlg();
    if (!server)
        return;
    ShowTQRPServerDlg(!server->GetWindow()->isVisible());
}
