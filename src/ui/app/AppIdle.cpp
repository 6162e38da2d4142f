// The idle work of the user interface: CApp::OnIdle runs each time the event loop is about
// to wait (outside modal states), and again at the idle period while it asks for more; the
// key filter of AppKeys.cpp is installed with it. Also the end of a mouse action, the
// preview window's state bits and the idle test that the monitor profile poll reads.
#include <chrono>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "ui/app/App.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"

namespace {

constexpr int kIdlePeriodMs = 250;
constexpr int kFastIdlePeriodMs = 50;
// The preview window's busy bits that make the user interface count as busy.
constexpr std::uint32_t kBusyStateBits = 0x4000000 | 0x10000 | 0x800000;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The application's event filter and idle driver. The idle timer only wakes the loop: the
// idle round itself runs when the loop is about to wait again.
class CAppEventHooks : public QObject {
public:
    explicit CAppEventHooks(CApp* app) : m_app(app) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_woken = true; });
    }

    void Install() {
        if (m_installed)
            return;
        QCoreApplication* application = QCoreApplication::instance();
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (!application || !dispatcher)
            return;
        application->installEventFilter(this);
        m_connection = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { RunIdle(); });
        m_installed = true;
    }

    void Remove() {
        if (!m_installed)
            return;
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(this);
        disconnect(m_connection);
        m_timer.stop();
        m_installed = false;
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && !IsFirstReceiver(receiver))
            return false;
        return m_app->PreTranslateMessage(receiver, event);
    }

private:
    // A key event passes the filter once on its way (the platform window, the focus widget
    // and the parents it is passed on to); the application looks at it at the focus widget,
    // or at the window when nothing has the focus.
    static bool IsFirstReceiver(QObject* receiver) {
        auto* widget = qobject_cast<QWidget*>(receiver);
        if (!widget)
            return false;
        QWidget* focus = QApplication::focusWidget();
        return focus ? widget == focus : widget->isWindow();
    }

    void RunIdle() {
        if (m_running || IsModalStateActive() || QApplication::activeModalWidget())
            return;
        m_running = true;
        m_count = m_woken ? m_count + 1 : 0;
        m_woken = false;
        const bool more = m_app->OnIdle(m_count);
        m_running = false;
        if (more && !m_timer.isActive())
            m_timer.start(m_app->GetIdlePeriod());
    }

    CApp* m_app;
    QTimer m_timer;
    QMetaObject::Connection m_connection;
    long m_count = 0;
    bool m_woken = false;
    bool m_running = false;
    bool m_installed = false;
};

QObject* CApp::GetEventHooks() {
    if (!m_pEventHooks)
        m_pEventHooks = new CAppEventHooks(this);
    return m_pEventHooks;
}

void CApp::InstallEventHooks() {
    static_cast<CAppEventHooks*>(GetEventHooks())->Install();
}

void CApp::RemoveEventHooks() {
    if (m_pEventHooks)
        static_cast<CAppEventHooks*>(m_pEventHooks)->Remove();
}

bool CApp::OnIdle(long count) {
    (void)count;
    // 1. The framework has no idle work of its own here.
    ++m_idleNesting;
    bool more = false;
    int period = kIdlePeriodMs;
    const bool quitting = IsAppQuitting();
    // 2.
    if (m_bMouseUpPending && QGuiApplication::mouseButtons() == Qt::NoButton) {
        m_bMouseUpPending = false;
        OnMouseReleased();
    }
    // 3. Without the frame's media notification the browsers look for a folder that went
    // away themselves.
    if (!quitting && m_pMainFrame && !m_pMainFrame->HasMediaNotification()) {
        for (EToolWindow kind : {EToolWindow::eIconViewer, EToolWindow::eCardBrowser}) {
            if (auto* browser = dynamic_cast<IBrowserWindowLink*>(GetToolWindow(kind)))
                browser->OnIdleUpdate();
        }
    }
    if (!quitting)
        if (auto* detail = dynamic_cast<IDetailWindowLink*>(ExistingWindow(EToolWindow::eDetail)))
            detail->IsPickInProgress();
    // 4. An active live video window pulls its next frame (the detail window before the
    // live video window) and wants frequent rounds.
    for (EToolWindow kind : {EToolWindow::eLiveVideoDetail, EToolWindow::eLiveVideo}) {
        CToolWindow* window = GetToolWindow(kind);
        if (window && window->isVisible() && window->isActiveWindow()) {
            if (auto* detail = dynamic_cast<ILiveVideoDetailLink*>(window))
                detail->OnIdleUpdate();
            else if (auto* video = dynamic_cast<ILiveVideoWindowLink*>(window))
                video->UpdateLiveVideo();
            period = kFastIdlePeriodMs;
            more = true;
            break;
        }
    }
    // 5.
    IPreviewViewLink* view = GetPreviewView();
    IPreviewWindowLink* preview = view ? view->GetPreviewWindow() : nullptr;
    if (!quitting && preview) {
        preview->OnIdleUpdates(GetToolWindow(EToolWindow::eCardBrowser) != nullptr);
        ICaptureFlowLink* flow = preview->GetCaptureFlow();
        if (!flow || flow->WantsFastUpdates()) {
            period = kFastIdlePeriodMs;
            more = true;
        }
        const std::int64_t now = NowMs();
        if (now - m_lastIdleTick > period) {
            m_lastIdleTick = now;
            if (!view->IsRendering())
                preview->OnIdleTick(m_idleNesting.load() == 1 && !IsModalStateActive());
        }
        // The local server's activity display is not part of this program yet.
    }
    if (!quitting && view)
        view->CheckOffscreen();
    if (!quitting && m_idleDllCheck)
        m_idleDllCheck(NowMs());
    m_idlePeriod.store(period);
    // What the idle test of other threads reads.
    m_previewStateWord.store(preview ? preview->GetStateWord() : 0);
    m_bDeviceSearching.store(preview && preview->IsDeviceSearchRunning());
    m_bDeviceListUpdating.store(IsDeviceListCheckRunning());
    m_bPreviewRendering.store(view && view->IsRendering());
    // 6.
    PollMonitorProfileWhenIdle();
    // 7.
    if (m_idleNesting.load() > 0)
        --m_idleNesting;
    return more;
}

bool CApp::IsUIIdle() {
    CApp* app = GetApp();
    if (!app || IsAppQuitting())
        return false;
    // The user-interface thread sees the main frame's device-list check as it runs (the check
    // waits in nested loops); other threads read the copy of the last idle round.
    const bool listChecking =
        app->IsUiThread() ? app->IsDeviceListCheckRunning() : app->m_bDeviceListUpdating.load();
    if (listChecking || app->m_bDeviceSearching.load() || app->m_bPreviewRendering.load())
        return false;
    if (GetImagingCounter().load() != 0)
        return false;
    return !app->TestPreviewStateBits(kBusyStateBits);
}

bool CApp::IsDeviceListCheckRunning() const {
    return m_pMainFrame && m_pMainFrame->GetDeviceListCheckCount() != 0;
}

void CApp::OnMouseReleased() {
    for (bool card : {true, false}) {
        IIconViewerLink* viewer = GetBrowserView(card);
        if (viewer && viewer->GetViewerWidget())
            viewer->FinishMouseAction();
    }
    if (IPreviewViewLink* view = GetPreviewView())
        view->ResetDropTarget();
}

void CApp::SetPreviewStateBits(std::uint32_t bits, bool set) {
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (!preview)
        return;
    std::uint32_t word = preview->GetStateWord();
    if (set && (word & bits) != 0)
        return;
    word = set ? (word | bits) : (word & ~bits);
    preview->SetStateWord(word);
    m_previewStateWord.store(word);
}

bool CApp::TestPreviewStateBits(std::uint32_t bits) const {
    // Other threads (the monitor profile poll asking whether the user interface is idle) read
    // the copy the idle handler and the changes above keep: a moment stale, never a window
    // that is being destroyed.
    if (!IsUiThread())
        return (m_previewStateWord.load() & bits) != 0;
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    return preview && (preview->GetStateWord() & bits) != 0;
}
