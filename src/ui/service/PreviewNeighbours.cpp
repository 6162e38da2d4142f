#include "ui/service/PreviewNeighbours.h"

#include <QAbstractButton>
#include <QPointer>

#include "core/MessageBox.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/PreviewDeviceNeighbours.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/service/ColorTempPanel.h"
#include "ui/service/DeviceListDialog.h"
#include "ui/service/FeederMaintenanceWindow.h"
#include "ui/service/QmfFirmwareDialog.h"

namespace {

// The application's custom frames command: it makes the window when missing, shows it and
// binds it to the image data's scanner.
constexpr int kCustomFramesCommand = 33333;

void HideToolWindow(IAppLink& app, EToolWindow kind) {
    if (CToolWindow* window = app.GetToolWindow(kind))
        window->Show(kSwHide);
}

ICustomFrameWindowLink* CustomFrameWindow() {
    IAppLink* app = GetAppLink();
    return app != nullptr ? dynamic_cast<ICustomFrameWindowLink*>(app->GetToolWindow(EToolWindow::eCustomFrame))
                          : nullptr;
}

class CPreviewNeighbours : public IPreviewDeviceNeighbours {
public:
    bool RunDeviceListDialog(CDeviceManager& manager, const std::function<void(QWidget*)>& shown) override {
        CDeviceListDialog dialog(&manager, GetAppMainWindow());
        m_open = &dialog;
        if (shown)
            shown(&dialog);
        const int result = RunModalDialog(&dialog);
        m_open = nullptr;
        if (shown)
            shown(nullptr);
        return result == IDOK;
    }
    void RefreshDeviceListDialog(CDeviceManager& manager) override {
        if (m_open == nullptr || !m_open->isVisible())
            return;
        m_open->SetManager(&manager);
        m_open->Refill();
    }
    void RunFeederMaintenance() override { RunPreviewFeederMaintenance(); }
    // The package upload of the firmware command: a plain file choice and progress window, the
    // upload dialog with Alt held.
    void RunCameraSystemUpdate(CCamera* camera, QWidget* parent) override {
        UpdateFirmwareFromPackage(camera, parent);
    }
    bool IsCaptureFolderWindowShown() override {
        IAppLink* app = GetAppLink();
        QWidget* window = app != nullptr ? app->GetBrowserWindow(true) : nullptr;
        return window != nullptr && window->isVisible();
    }
    void HideCaptureFolderWindow() override {
        IAppLink* app = GetAppLink();
        if (QWidget* window = app != nullptr ? app->GetBrowserWindow(true) : nullptr)
            window->hide();
    }
    // The levels and texture windows take the source from the preview window's readouts; here
    // the windows of the other kind go: the batch scan and scan-file windows for a camera, the
    // exposure window for a scanner.
    void EmptyShownBrowserFolder() override {
        IAppLink* app = GetAppLink();
        QWidget* window = app != nullptr ? app->GetBrowserWindow(false) : nullptr;
        if (window == nullptr || !window->isVisible())
            return;
        if (IIconViewerLink* view = app->GetBrowserView(false))
            view->ShowFolder(std::string());
    }
    void RefreshBatchScanWindow() override { GetAppDeviceLink().RefreshAfterDeviceCheck(); }
    void SetToolWindowsSourceMode(bool camera) override {
        IAppLink* app = GetAppLink();
        if (app == nullptr)
            return;
        if (camera) {
            HideToolWindow(*app, EToolWindow::eBatchScan);
            HideToolWindow(*app, EToolWindow::eScanRuvo);
        } else {
            HideToolWindow(*app, EToolWindow::eExposure);
        }
    }
    void HideCustomFrameWindow() override {
        if (ICustomFrameWindowLink* window = CustomFrameWindow())
            window->HideWithMenuItem();
    }
    void OpenCustomFrameWindow() override {
        if (IAppLink* app = GetAppLink())
            app->ExecuteCommand(kCustomFramesCommand);
    }
    void SelectCustomFrame(int frameId) override {
        if (ICustomFrameWindowLink* window = CustomFrameWindow())
            window->ShowChosenFrame(frameId);
    }
    void RefreshCustomFrameWindow(int frameId) override {
        if (ICustomFrameWindowLink* window = CustomFrameWindow())
            window->RefreshForFrame(frameId);
    }
    void UncheckColorTemperatureToggle() override {
        IAppLink* app = GetAppLink();
        IPreviewWindowLink* preview = app != nullptr ? app->GetPreviewWindow() : nullptr;
        QWidget* window = preview != nullptr ? preview->GetWindow() : nullptr;
        auto* panel = dynamic_cast<CColorTempECChildWindow*>(GetDlgItem(window, kColorTempPanelId));
        if (auto* toggle = panel != nullptr ? qobject_cast<QAbstractButton*>(GetDlgItem(panel, kExposureWindowButtonId))
                                            : nullptr)
            toggle->setChecked(false);
    }

private:
    QPointer<CDeviceListDialog> m_open;
};

} // namespace

IPreviewDeviceNeighbours& GetPreviewNeighbours() {
    static CPreviewNeighbours neighbours;
    return neighbours;
}
