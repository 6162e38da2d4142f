// The application's side of the Ctrl+Tab window switcher: making, showing and hiding it, and
// the tool windows it lists.
#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/CommandTarget.h"
#include "ui/frame/ToolWindow.h"

void CApp::ShowWindowSwitcher() {
    if (!m_windowSwitcher) {
        if (!m_windowSwitcherFactory)
            return;
        m_windowSwitcher = m_windowSwitcherFactory();
        QWidget* window = m_windowSwitcher ? m_windowSwitcher->GetWindow() : nullptr;
        if (!window) {
            m_windowSwitcher.reset();
            return;
        }
        // Centred on the screen the main window is on (the primary screen without one).
        const QWidget* main = GetMainWnd();
        const QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        window->adjustSize();
        window->move(area.center() - window->rect().center());
    }
    QWidget* window = m_windowSwitcher->GetWindow();
    ClearPreviewDragGhost();
    if (window->isVisible())
        m_windowSwitcher->SelectNextRow();
    else
        window->show();
}

void CApp::HideWindowSwitcher() {
    if (IsWindowSwitcherVisible())
        m_windowSwitcher->GetWindow()->hide();
}

bool CApp::IsWindowSwitcherVisible() const {
    QWidget* window = m_windowSwitcher ? m_windowSwitcher->GetWindow() : nullptr;
    return window && window->isVisible();
}

namespace {
// The main frame's window commands, as the switcher lists them.
constexpr int kLiveVideoCommand = 32799;
constexpr int kServerWindowCommand = 32993;
constexpr int kBatchScanCommand = 32988;
constexpr int kCustomFramesCommand = 33333;
constexpr int kScanRuvoCommand = 33032;
constexpr int kNavigatorCommand = 33074;
constexpr int kColorInfoCommand = 32991;
constexpr int kColorCorrectionCommand = 32985;
constexpr int kGradationCommand = 32984;
constexpr int kHistogramCommand = 33416;
constexpr int kTextureCommand = 32986;
constexpr int kTaskCommand = 32992;
constexpr int kDetailCommand = 32987;
constexpr int kBrowserCommand = 32990;
constexpr int kCardBrowserCommand = 33051;
constexpr int kExposureCommand = 32989;
constexpr int kLogWindowCommand = 33065;
} // namespace

void CApp::AddApplicationToolWindows(std::vector<QWidget*>& listed, std::vector<int>& commands) {
    CollectOpenToolWindows(listed, commands);
}

void CApp::AddOpenToolWindow(std::vector<QWidget*>& listed, std::vector<int>& commands, QWidget* window,
                             int command) {
    if (!window || std::find(listed.begin(), listed.end(), window) != listed.end())
        return;
    listed.push_back(window);
    commands.push_back(command);
}

void CApp::CollectOpenToolWindows(std::vector<QWidget*>& listed, std::vector<int>& commands) {
    auto add = [&](QWidget* window, int command) { AddOpenToolWindow(listed, commands, window, command); };
    auto tool = [this](EToolWindow kind) -> QWidget* { return GetToolWindow(kind); };
    auto enabled = [this](int command) {
        std::vector<CCommandTarget*> chain = m_pMainFrame ? m_pMainFrame->GetCommandChain()
                                                          : std::vector<CCommandTarget*>{this};
        return QueryCommandState(command, chain).m_enabled;
    };
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (m_pMainFrame && preview) {
        if (preview->IsCameraMode()) {
            // The window menu's state as it would show: the live video item only while enabled.
            if (enabled(kLiveVideoCommand))
                add(tool(EToolWindow::eLiveVideo), kLiveVideoCommand);
            IRemoteServerWindow* server = GetExistingTQRPServerDlg();
            add(server ? server->GetWindow() : nullptr, kServerWindowCommand);
        } else {
            add(tool(EToolWindow::eBatchScan), kBatchScanCommand);
            add(tool(EToolWindow::eCustomFrame), kCustomFramesCommand);
            if (enabled(kScanRuvoCommand))
                add(tool(EToolWindow::eScanRuvo), kScanRuvoCommand);
        }
    }
    if (!m_pNavigator)
        CreateNavigator(GetPreviewView());
    add(m_pNavigator.data(), kNavigatorCommand);
    add(tool(EToolWindow::eColorInfo), kColorInfoCommand);
    add(tool(EToolWindow::eColorCorrection), kColorCorrectionCommand);
    add(tool(EToolWindow::eGradation), kGradationCommand);
    add(tool(EToolWindow::eHistogram), kHistogramCommand);
    add(tool(EToolWindow::eTexture), kTextureCommand);
    add(tool(EToolWindow::eTask), kTaskCommand);
    add(tool(EToolWindow::eDetail), kDetailCommand);
    add(tool(EToolWindow::eIconViewer), kBrowserCommand);
    if (!tool(EToolWindow::eCardBrowser) && m_pToolManager && GetPreviewView() && enabled(kCardBrowserCommand))
        CreateBrowserWindow(m_pToolManager.get(), GetPreviewView());
    add(tool(EToolWindow::eCardBrowser), kCardBrowserCommand);
    add(tool(EToolWindow::eExposure), kExposureCommand);
    if (!GetLogProgressWindow() && m_pLogWindowLink && enabled(kLogWindowCommand))
        m_pLogWindowLink->CreateLogWindow();
    add(GetLogProgressWindow(), kLogWindowCommand);
}
