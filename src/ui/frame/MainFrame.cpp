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

#include "core/AppState.h"
#include "core/ResourceText.h"
#include "core/UIMessage.h"
#include "core/WindowMessagePoster.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/LocalServerManager.h"
#include "devices/ScsiDebugDialog.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/LocalServerWatch.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/frame/SbEx.h"
#include "ui/frame/TraceChannel.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/QtPlatform.h"


CMainFrame::CMainFrame() : m_pLocalServerManager(std::make_unique<CLocalServerManager>()) {
    // The local server's notifications come in with this window's messages.
    m_pLocalServerManager->GetDispatcher().SetWatchFactory(&MakeLocalServerNotificationWatch);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("CMainFrame"));
    // Trace lines of every thread are announced to this window from now on.
    GetUIMessagePoster().SetWindow(ToWindowHandle(this));
    m_remoteEvents.SetWindow(ToWindowHandle(this));
    RegisterAppWindow(this);
    CreateStatusBar();
    RegisterFrameCommands();
    m_monitorCount = static_cast<int>(QGuiApplication::screens().size());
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
    if (IsAppQuitting() || !m_pStatusBar)
        return;
    m_pStatusBar->SetDeviceStatus(text, state, flag);
    if (!IsLocalServerMode())
        return;
    // The local server learns which driver device the program works with.
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    CDeviceManager* manager = preview ? preview->GetDeviceManager() : nullptr;
    CDevice* device = manager ? manager->GetCurrentDevice() : nullptr;
    if (auto* driver = device ? dynamic_cast<CHWInterfaceIOCTLPC*>(device->GetInterface()) : nullptr)
        driver->ReportInquiry();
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
    IAppLink* app = GetAppLink();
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
    if (IRemoteServerWindow* server = GetExistingTQRPServerDlg(); server && server->GetMainFrame() == this)
        server->SetMainFrame(nullptr);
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
    // The remote-control server window hands this frame its requests.
    AttachRemoteServerWindow();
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

std::vector<CCommandTarget*> CMainFrame::GetCommandChain() {
    IAppLink* app = GetAppLink();
    return {this, m_pActiveView, app ? app->GetCommandTarget() : nullptr};
}

bool CMainFrame::ExecuteCommand(int command) {
    const std::vector<CCommandTarget*> chain = GetCommandChain();
    if (!QueryCommandState(command, chain).m_enabled)
        return false;
    return RouteCommand(command, chain);
}

void CMainFrame::mouseMoveEvent(QMouseEvent* event) {
    ClearPreviewDragGhost();
    QMainWindow::mouseMoveEvent(event);
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride)
        UpdateShortcutItems(*static_cast<QKeyEvent*>(event));
    if (event->type() == CWindowMessageEvent::EventType()) {
        auto* message = static_cast<CWindowMessageEvent*>(event);
        if (message->m_message == kUIMessagePosterMessage) {
            DrainUIMessages();
            return true;
        }
        if (message->m_message == kRemoteQueueMessage) {
            DrainRemoteEventQueue(this);
            return true;
        }
        if (message->m_message == kDebugWindowRefreshMessage) {
            IAppLink* app = GetAppLink();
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

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Qt tells no end of a size change: a short quiet time after the last one stands for it.
    constexpr int kSizeSettleMs = 150;
    if (!m_pSizeSettleTimer) {
        m_pSizeSettleTimer = new QTimer(this);
        m_pSizeSettleTimer->setSingleShot(true);
        m_pSizeSettleTimer->setInterval(kSizeSettleMs);
        connect(m_pSizeSettleTimer, &QTimer::timeout, this, [this] {
            if (IsAppQuitting() || m_bClosing)
                return;
            if (IPreviewWindowLink* preview = GetPreviewWindowLink())
                preview->PostMessage(kWmExitSizeMove, 0, 0);
        });
    }
    m_pSizeSettleTimer->start();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The first request lets the exit command do the exit.
    IAppLink* app = GetAppLink();
    if (!m_bClosing && !(app && app->IsRestartInProgress())) {
        m_bClosing = true;
        PostWindowMessage(ToWindowHandle(this), kWmCommand, kAppExitCommand, 0);
        event->ignore();
        return;
    }
    m_bClosing = true;
    if (app) {
        SetAppExitReason(0x200);
        app->SaveBrowserState();
        app->CloseAuxiliaryWindows();
        app->DoAppExitStuff();
    }
    // Waiting remote requests go unanswered.
    m_remoteEvents.Clear();
    event->accept();
}
