#include "ui/frame/MainFrame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "core/ResourceText.h"
#include "core/UIMessage.h"
#include "ui/app/App.h"
#include "ui/app/TraceChannel.h"
#include "core/AppState.h"
#include "core/WindowMessagePoster.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SbEx.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/QtPlatform.h"

namespace {

struct CMenuItem {
    int command; // 0 for a separator
    const char* text;
};

struct CMenuPopup {
    const char* title;
    std::vector<CMenuItem> items;
};

// Menu 111. The language packs translate the texts; the numbers are the commands.
const std::vector<CMenuPopup>& MainMenuTable() {
    static const std::vector<CMenuPopup> table{
        {"&File",
         {{32958, "&Scan"},
          {32959, "Scan to &File..."},
          {57603, "&Save"},
          {0, nullptr},
          {57606, "Print Set&up..."},
          {57607, "&Print..."},
          {0, nullptr},
          {57665, "E&xit"}}},
        {"&Edit",
         {{57643, "&Undo"},
          {57644, "&Redo"},
          {0, nullptr},
          {57635, "Cu&t"},
          {57634, "&Copy"},
          {57637, "&Paste"},
          {57632, "Cl&ear"},
          {57642, "Select &All"}}},
        {"&View",
         {{32976, "Zoom &Out"},
          {32977, "Zoom &In"},
          {32978, "&Fit to Window"},
          {32979, "&Actual Size"},
          {33029, "&Reset Crop"},
          {0, nullptr},
          {33074, "&Navigator"},
          {33417, "&Gather Windows"}}},
        {"&Image",
         {{32961, "Image &Information..."},
          {32962, "&Approval Level"},
          {32965, "&Modify Selected Images..."}}},
        {"&Tools",
         {{32966, "&Hide All Tools"},
          {0, nullptr},
          {32987, "&Detail Window"},
          {32985, "&Color Correction"},
          {32984, "&Gradation"},
          {33416, "&Histogram"},
          {32986, "&Unsharp Mask"},
          {32990, "&Browser"},
          {32989, "&Exposure"},
          {32991, "Color &Info"},
          {32992, "&Task Window"},
          {32988, "Batch &Scan"},
          {33032, "Scan to &File Window"},
          {33051, "&Card Browser"},
          {33065, "&Log Window"},
          {32799, "&Live Video"}}},
        {"&Service",
         {{32980, "&Focus Calibration"},
          {32981, "&White Calibration"},
          {33055, "Feeder &Maintenance..."},
          {33063, "&Preventive Maintenance..."},
          {41845, "Camera &Diagnostics File"}}},
        {"&Help", {{57667, "&Help Topics"}, {0, nullptr}, {57664, "&About Vantrel..."}}},
    };
    return table;
}

} // namespace

CMainFrame::CMainFrame() {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("CMainFrame"));
    // Trace lines of every thread are announced to this window from now on.
    GetUIMessagePoster().SetWindow(ToWindowHandle(this));
    m_remoteEvents.SetWindow(ToWindowHandle(this));
    RegisterAppWindow(this);
    CreateStatusBar();
    RegisterSetupCommands();
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && widget && widget != this &&
            isAncestorOf(widget)) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, key->modifiers() & ~Qt::KeypadModifier);
            QCoreApplication::sendEvent(widget, &tab);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::CreateStatusBar() {
    m_pStatusBar = new CSbEx(this);
    m_pStatusBar->setObjectName(QStringLiteral("StatusBar59393"));
    setStatusBar(m_pStatusBar);
    m_pStatusBar->SetupPanes(-1, false);
    for (int pane = 0; pane < 5; ++pane)
        m_pStatusBar->SetPaneText(pane, QString());
}

void CMainFrame::SetStatusPaneText(int pane, const QString& text, bool) {
    if (!IsAppQuitting() && m_pStatusBar)
        m_pStatusBar->SetPaneText(pane, text);
}

void CMainFrame::ShowDeviceStatus(bool flag, int state, const QString& text) {
    if (!IsAppQuitting() && m_pStatusBar)
        m_pStatusBar->SetDeviceStatus(text, state, flag);
}

int CMainFrame::GetDeviceStatus() const {
    return IsAppQuitting() || !m_pStatusBar ? 0 : m_pStatusBar->GetDeviceStatus();
}

void CMainFrame::BeginStatusAnimation(const QString& text) {
    if (!m_pStatusBar)
        return;
    if (!IsStatusAnimationRunning()) {
        if (!m_pStatusAnimationTimer) {
            m_pStatusAnimationTimer = new QTimer(this);
            connect(m_pStatusAnimationTimer, &QTimer::timeout, this, [this] { m_pStatusBar->StepPreviewProgress(); });
        }
        m_pStatusAnimationTimer->start(55);
    }
    m_pStatusBar->BeginPreviewProgress(text);
}

void CMainFrame::EndStatusAnimation() {
    if (!IsStatusAnimationRunning())
        return;
    m_pStatusAnimationTimer->stop();
    m_pStatusBar->EndPreviewProgress();
}

bool CMainFrame::IsStatusAnimationRunning() const {
    return m_pStatusAnimationTimer && m_pStatusAnimationTimer->isActive();
}

IPreviewWindowLink* CMainFrame::GetPreviewWindowLink() const {
    if (m_pPreviewLink)
        return m_pPreviewLink;
    CApp* app = CApp::GetApp();
    return app && app->GetMainFrame() == this ? app->GetPreviewWindow() : nullptr;
}

int CMainFrame::PostRemoteEvent(const CEventHeader& event, std::int32_t userId, bool queueWhenBusy) {
    return HandleOrQueueRemoteEvent(this, event, userId, queueWhenBusy);
}

CMainFrame::~CMainFrame() {
    CUIMessagePoster& poster = GetUIMessagePoster();
    if (poster.GetWindow() == ToWindowHandle(this))
        poster.SetWindow(nullptr);
    UnregisterAppWindow(this);
}

bool CMainFrame::LoadFrame(int resource, unsigned, QWidget* parent) {
    if (resource != kMainFrameResource)
        return false;
    if (parent)
        setParent(parent, windowFlags());
    setWindowTitle(QString::fromStdU16String(GetProductName()));
    BuildMainMenu();
    // The workspace of the preview window; a plain area until that window exists.
    auto* workspace = new QLabel(this);
    workspace->setObjectName(QStringLiteral("workspace"));
    workspace->setAutoFillBackground(true);
    QPalette palette = workspace->palette();
    palette.setColor(QPalette::Window, QColor(0x40, 0x44, 0x4c));
    workspace->setPalette(palette);
    setCentralWidget(workspace);
    // The smallest size the frame can be dragged to, and the tallest: the primary screen's
    // height, or the whole desktop's when several screens make it taller.
    setMinimumSize(200, 200);
    // Devices and media that come and go reach the frame from udev and the mount table.
    if (!m_pDeviceLink)
        m_pDeviceLink = &GetAppDeviceLink();
    StartDeviceEventSource();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        int height = screen->geometry().height();
        if (QGuiApplication::screens().size() > 1)
            height = std::max(height, screen->virtualGeometry().height());
        setMaximumHeight(height);
    }
    resize(1024, 720);
    return true;
}

QMenu* CMainFrame::AddPopup(const QString& title) {
    QMenu* popup = menuBar()->addMenu(title);
    connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenuCommands(popup, GetCommandChain()); });
    return popup;
}

void CMainFrame::BuildMainMenu() {
    menuBar()->clear();
    for (const CMenuPopup& popup : MainMenuTable()) {
        QMenu* menu = AddPopup(QString::fromUtf8(popup.title));
        for (const CMenuItem& item : popup.items) {
            if (item.command == 0)
                menu->addSeparator();
            else
                AppendMenuItem(MF_BYCOMMAND, menu, item.command, QString::fromUtf8(item.text));
        }
    }
    connect(menuBar(), &QMenuBar::triggered, this, [this](QAction* action) {
        if (const int command = GetActionCommand(action))
            ExecuteCommand(command);
    });
}

std::vector<CCommandTarget*> CMainFrame::GetCommandChain() {
    return {this, m_pActiveView, CApp::GetApp()};
}

bool CMainFrame::ExecuteCommand(int command) {
    const std::vector<CCommandTarget*> chain = GetCommandChain();
    if (!QueryCommandState(command, chain).m_enabled)
        return false;
    return RouteCommand(command, chain);
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType()) {
        auto* message = static_cast<CWindowMessageEvent*>(event);
        if (message->m_message == kTraceQueueMessage) {
            DrainUIMessages();
            return true;
        }
        if (message->m_message == kRemoteQueueMessage) {
            DrainRemoteEventQueue(this);
            return true;
        }
        if (message->m_message == kDebugWindowRefreshMessage) {
            CApp* app = CApp::GetApp();
            if (app && !IsAppQuitting())
                app->RefreshDebugWindow();
            return true;
        }
        if (message->m_message == kWmCommand) {
            ExecuteCommand(static_cast<int>(message->m_wParam));
            return true;
        }
    }
    return QMainWindow::event(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The first request lets the exit command do the exit.
    CApp* app = CApp::GetApp();
    if (!m_bClosing && !(app && app->IsRestartInProgress())) {
        m_bClosing = true;
        PostWindowMessage(ToWindowHandle(this), kWmCommand, kAppExitCommand, 0);
        event->ignore();
        return;
    }
    m_bClosing = true;
    if (app) {
        CApp::SetExitReason(0x200);
        app->SaveBrowserState();
        app->CloseAuxiliaryWindows();
        app->DoAppExitStuff();
    }
    // Waiting remote requests go unanswered.
    m_remoteEvents.Clear();
    event->accept();
}
