// The tool windows as a group: which windows count as tool windows, hiding all of them and
// bringing them back, the single toggles of the correction windows, and their refresh.
#include <QApplication>
#include <QCloseEvent>

#include "core/AppState.h"
#include "ui/app/App.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/CorrectionRefreshHold.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/AppWindows.h"

namespace {

constexpr std::uint32_t kPreviewBusyBits = 0x10000 | 0x800000 | 0x20000000;
constexpr int kDetailButtonId = 2021;
// The preview's own tool window's button: it shows the navigator.
constexpr int kNavigatorButtonId = 32939;

} // namespace

CToolWindow* CApp::GetToolWindow(EToolWindow kind) const {
    return m_toolWindows[static_cast<int>(kind)].data();
}

void CApp::EnableAppWindows(bool enable) {
    if (m_pMainFrame && m_pMainFrame->GetPreviewWindow()) {
        m_pMainFrame->GetPreviewWindow()->setEnabled(enable);
        m_pMainFrame->setEnabled(enable);
    }
    for (EToolWindow kind : {EToolWindow::eIconViewer, EToolWindow::eScanRuvo, EToolWindow::eTask}) {
        if (CToolWindow* window = ExistingWindow(kind))
            window->setEnabled(enable);
    }
    if (QWidget* log = GetLogProgressWindow())
        log->setEnabled(enable);
    if (CToolWindow* window = ExistingWindow(EToolWindow::eCardBrowser))
        window->setEnabled(enable);
}

bool CApp::IsToolWindow(QWidget* window, bool include) const {
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (!window || !preview)
        return false;
    const bool camera = preview->IsCameraMode();
    const auto is = [&](EToolWindow kind) {
        return m_toolWindows[static_cast<int>(kind)] && window == m_toolWindows[static_cast<int>(kind)];
    };
    if (is(EToolWindow::eColorCorrection) || is(EToolWindow::eGradation) || is(EToolWindow::eHistogram) ||
        is(EToolWindow::eTexture) || is(EToolWindow::eDetail) || is(EToolWindow::eColorInfo))
        return true;
    if ((m_pNavigator && window == m_pNavigator.data()) ||
        (m_pDebugWindowWidget && window == m_pDebugWindowWidget.data()))
        return true;
    if (is(EToolWindow::eTask) || is(EToolWindow::eIconViewer))
        return include;
    if (is(EToolWindow::eBatchScan))
        return !camera;
    if (is(EToolWindow::eCustomFrame) || is(EToolWindow::eScanRuvo))
        return !camera && include;
    if (is(EToolWindow::eCardBrowser))
        return camera && include;
    if (is(EToolWindow::eExposure))
        return camera;
    return false;
}

bool CApp::IsAnyToolWindowVisible() const {
    for (EToolWindow kind : {EToolWindow::eColorCorrection, EToolWindow::eGradation, EToolWindow::eTask,
                             EToolWindow::eHistogram, EToolWindow::eTexture, EToolWindow::eBatchScan,
                             EToolWindow::eScanRuvo, EToolWindow::eCustomFrame, EToolWindow::eDetail,
                             EToolWindow::eIconViewer, EToolWindow::eCardBrowser, EToolWindow::eExposure,
                             EToolWindow::eColorInfo}) {
        if (CToolWindow* window = m_toolWindows[static_cast<int>(kind)]; window && window->isVisible())
            return true;
    }
    return (m_pNavigator && m_pNavigator->isVisible()) ||
           (m_pDebugWindowWidget && m_pDebugWindowWidget->isVisible());
}

void CApp::HideToolWindows() {
    m_hiddenToolWindows.clear();
    for (QWidget* window : GetAppWindowsByActivation()) {
        if (window->isVisible() && IsToolWindow(window, false))
            m_hiddenToolWindows.emplace_back(window);
    }
    for (const QPointer<QWidget>& window : m_hiddenToolWindows) {
        window->hide();
        window->setEnabled(false);
    }
}

void CApp::RestoreToolWindows() {
    for (auto it = m_hiddenToolWindows.rbegin(); it != m_hiddenToolWindows.rend(); ++it) {
        // A window closed for good since then is skipped.
        if (QWidget* window = it->data()) {
            window->show();
            window->setEnabled(true);
            window->raise();
        }
    }
}

void CApp::OnToggleToolWindows() {
    if (!HasFramePreview())
        return;
    if (m_bToolWindowDisplay)
        HideToolWindows();
    else
        RestoreToolWindows();
    m_bToolWindowDisplay = !m_bToolWindowDisplay;
    SetPreviewToolButtons();
}

void CApp::SetPreviewToolButtons() {
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (!preview)
        return;
    const auto shown = [this](QWidget* window) { return m_bToolWindowDisplay && window && window->isVisible(); };
    const std::pair<int, QWidget*> buttons[] = {
        {32936, ExistingWindow(EToolWindow::eIconViewer)},   {2022, ExistingWindow(EToolWindow::eBatchScan)},
        {2143, ExistingWindow(EToolWindow::eCardBrowser)},   {kNavigatorButtonId, m_pNavigator.data()},
        {32940, ExistingWindow(EToolWindow::eColorInfo)},    {33418, ExistingWindow(EToolWindow::eGradation)},
        {2016, ExistingWindow(EToolWindow::eHistogram)},     {33419, ExistingWindow(EToolWindow::eColorCorrection)},
        {1030, ExistingWindow(EToolWindow::eTexture)},       {kDetailButtonId, ExistingWindow(EToolWindow::eDetail)}};
    for (const auto& [button, window] : buttons)
        preview->SetToolButtonCheckById(button, shown(window));
    // The detail window's pick tool follows its button.
    if (auto* detail = dynamic_cast<IDetailWindowLink*>(ExistingWindow(EToolWindow::eDetail))) {
        if (shown(ExistingWindow(EToolWindow::eDetail)))
            detail->ActivatePickTool();
        else
            detail->DeactivatePickTool();
    }
}

void CApp::ToggleDetailWindow() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!preview)
        return;
    ToggleToolWindow(EToolWindow::eDetail, 6, false);
    if (auto* detail = dynamic_cast<IDetailWindowLink*>(ExistingWindow(EToolWindow::eDetail))) {
        if (preview->IsInPickMode())
            detail->ActivatePickTool();
        else
            detail->DeactivatePickTool();
    }
}

void CApp::ToggleBatchScanWindow() {
    if (!GetPreviewWindowLink() || IsAppQuitting())
        return;
    ToggleToolWindow(EToolWindow::eBatchScan, 4, false);
}

bool CApp::ShowProgressWindow(bool show) {
    QWidget* window = m_progressWindowSource ? m_progressWindowSource() : nullptr;
    if (!window)
        return false;
    const bool wasVisible = window->isVisible();
    if (wasVisible != show) {
        window->setVisible(show);
        if (show)
            window->raise();
    }
    return wasVisible;
}

void CApp::RefreshReloadToolPanels() {
    for (EToolWindow kind : {EToolWindow::eColorCorrection, EToolWindow::eGradation, EToolWindow::eHistogram,
                             EToolWindow::eTexture}) {
        // The base refresh only: each reload-tools panel rebuilds its presets menu, nothing
        // of the window's own refresh runs.
        if (CToolWindow* window = ExistingWindow(kind))
            window->CToolWindow::UpdateControls();
    }
}

void CApp::ToggleToolWindow(EToolWindow kind, int buttonIndex, bool keepEnabled) {
    CToolWindow* window = m_toolWindows[static_cast<int>(kind)];
    if (!window)
        return;
    m_bToolWindowDisplay = true;
    const bool show = !window->isVisible();
    window->Show(show ? kSwShow : kSwHide);
    window->setEnabled(show || keepEnabled);
    if (IPreviewWindowLink* preview = GetPreviewWindowLink())
        preview->SetToolButtonCheck(buttonIndex, show);
}

void CApp::UpdateCorrectionWindows(int mask) {
    if (IPreviewWindowLink* preview = GetPreviewWindowLink(); preview && (preview->GetStateWord() & kPreviewBusyBits))
        return;
    const std::pair<int, EToolWindow> order[] = {{1, EToolWindow::eColorCorrection},
                                                 {2, EToolWindow::eHistogram},
                                                 {4, EToolWindow::eGradation},
                                                 {8, EToolWindow::eTexture},
                                                 {0x10, EToolWindow::eExposure}};
    // A refresh of them all does not refresh the detail views.
    const CCorrectionRefreshHold hold;
    for (const auto& [bit, kind] : order) {
        if (mask != 63 && !(mask & bit))
            continue;
        if (CToolWindow* window = m_toolWindows[static_cast<int>(kind)])
            window->UpdateControls();
    }
}

void CApp::CloseOtherWindows(QWidget* keep) {
    // Without the window that asked, nothing is closed.
    if (!keep || IsAppQuitting())
        return;
    std::vector<QPointer<QWidget>> closing;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window == keep || window == m_pMainFrame ||
            window->property(kScanFileInfoWindowProperty).toBool())
            continue;
        closing.emplace_back(window);
    }
    for (const QPointer<QWidget>& window : closing) {
        if (window)
            window->close();
    }
}

void CApp::BuildToolWindowCommands() {
    m_commands.AddCommand(kToggleToolWindowsCommand, [this](int) { OnToggleToolWindows(); });
    m_commands.AddUpdate(kToggleToolWindowsCommand, [this](CCmdUI& ui) {
        bool any = false;
        for (EToolWindow kind : {EToolWindow::eColorCorrection, EToolWindow::eGradation, EToolWindow::eHistogram,
                                 EToolWindow::eTexture, EToolWindow::eBatchScan, EToolWindow::eDetail,
                                 EToolWindow::eExposure, EToolWindow::eColorInfo})
            any = any || m_toolWindows[static_cast<int>(kind)];
        ui.Enable(any || m_pNavigator);
        ui.SetCheck(m_bToolWindowDisplay ? 0 : 1);
    });
    const struct {
        int command;
        EToolWindow kind;
        int button;
        bool keepEnabled;
    } toggles[] = {{32984, EToolWindow::eGradation, 0, false},
                   {33416, EToolWindow::eHistogram, 1, false},
                   {32985, EToolWindow::eColorCorrection, 2, false},
                   {32986, EToolWindow::eTexture, 3, true}};
    for (const auto& toggle : toggles) {
        m_commands.AddCommand(toggle.command, [this, toggle](int) {
            ToggleToolWindow(toggle.kind, toggle.button, toggle.keepEnabled);
        });
        m_commands.AddUpdate(toggle.command, [](CCmdUI& ui) { ui.Enable(true); });
    }
    m_commands.AddCommand(32987, [this](int) { ToggleDetailWindow(); });
    m_commands.AddUpdate(32987, [](CCmdUI& ui) { ui.Enable(true); });
    m_commands.AddCommand(32988, [this](int) { ToggleBatchScanWindow(); });
    m_commands.AddUpdate(32988, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ui.Enable(preview && (!preview->HasCameraInterface() || preview->GetCurrentDeviceType() != 1));
    });
}
