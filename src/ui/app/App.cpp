#include "settings/StackHandler.h"
#include "ui/app/App.h"

#include <atomic>
#include <mutex>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include "color/ICMColorManager.h"
#include "core/AppState.h"
#include "core/FileVersionInfo.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "core/SystemHelpers.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"
#include "core/WindowMessagePoster.h"
#include "pipeline/ImageDataPC.h"
#include "platform/StringConversions.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupListHandler.h"
#include "tasks/LocationManager.h"
#include "ui/app/EntryPoints.h"
#include "ui/app/SignalCloser.h"
#include "ui/app/SingleInstance.h"
#include "ui/app/WindowPlacementRecord.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToneGenerator.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/TraceChannel.h"
#include "ui/frame/WindowServices.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/QtPlatform.h"
#include "ui/tasks/TaskWindow.h"

namespace {

std::atomic<CApp*> gApp{nullptr};

// How often a close by signal looks again whether the modal dialogs it ended have returned.
constexpr int kModalEndRetryMs = 50;

// Closes the frame as a close by signal: the modal dialogs that are up end first (each is
// rejected, as Escape would), since the exit must not run inside a modal loop, under whose
// dialog and callers it would destroy the windows; the frame closes once no modal dialog
// remains.
void CloseAfterModalLoops(QPointer<QWidget> frame) {
    if (!frame)
        return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(kModalEndRetryMs, frame, [frame] { CloseAfterModalLoops(frame); });
        return;
    }
    frame->close();
}

// The receiver of the main thread's messages: lives on the user-interface thread.
class CThreadMessageTarget : public QObject {
public:
    explicit CThreadMessageTarget(CApp* app) : m_app(app) {}
    bool event(QEvent* event) override {
        if (event->type() != CWindowMessageEvent::EventType())
            return QObject::event(event);
        auto* message = static_cast<CWindowMessageEvent*>(event);
        m_app->OnThreadMessage(message->m_message, message->m_wParam, message->m_lParam);
        return true;
    }

private:
    CApp* m_app;
};

// Posting from any thread: the target is read under a lock so that it cannot go away between
// the test and the post.
std::mutex gThreadTargetLock;
QObject* gThreadTarget = nullptr;

int PostToThreadTarget(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    std::lock_guard lock(gThreadTargetLock);
    if (!gThreadTarget)
        return 0;
    QCoreApplication::postEvent(gThreadTarget, new CWindowMessageEvent(message, wParam, lParam));
    return 1;
}

// The Qt application object wants an argument count and vector that outlive it.
int gArgumentCount = 1;
char gProgramName[] = "vantrel";
char* gArguments[] = {gProgramName, nullptr};

} // namespace

// AppExit.cpp: the quitting, closing and exit-instance-ran flags start cleared.
void ResetExitFlags();

CApp::CApp() : m_uiThread(std::this_thread::get_id()), m_pPlacement(std::make_unique<CWindowPlacementRecord>()) {
    gApp.store(this);
    SetAppLink(this);
    CAppCaptureFlow::SetTaskDoneNotifier(&NotifyTaskWindow);
    ResetExitFlags();
    SetCrashLogFileName();
    SetTraceToDebugWindowHandler(&RouteTraceLine);
    SelectShellHandlerNames();
    BuildCommandTable();
    EnsureThreadMessageTarget();
    // The guards of the modal dialogs and message boxes switch off the application's own set.
    SetAppWindowsEnabler([this](bool enable) { EnableAppWindows(enable); });
}

void CApp::SetCrashLogFileName() {
    CStackHandler::SetCrashLogName(kCrashLogName);
}

void CApp::SetCameraCaptureFlow(std::unique_ptr<CAppCaptureFlow> flow) {
    m_pCameraCaptureFlow = std::move(flow);
    LinkBrowserToCaptureFlow();
}

CApp::~CApp() {
    // From here on the guards switch the registered windows: the application's own go.
    if (gApp.load() == this)
        SetAppWindowsEnabler(nullptr);
    // The monitor profile poll reads the preview view and the colour manager: it ends before
    // either goes.
    StopICMPollThread();
    DestroyDebugDescriptionWindow();
    {
        std::lock_guard lock(gThreadTargetLock);
        if (gThreadTarget == m_pThreadTarget)
            gThreadTarget = nullptr;
    }
    delete m_pThreadTarget;
    m_pSignalCloser.reset();
    RemoveEventHooks();
    delete m_pEventHooks;
    m_pEventHooks = nullptr;
    DestroyToolWindows();
    if (m_pMainFrame) {
        delete m_pMainFrame;
        m_pMainFrame = nullptr;
    }
    // The image data points into the preferences: it goes first.
    m_pImageData.reset();
    if (GetAppPreferences() == m_pPreferences.get())
        SetAppPreferences(nullptr);
    m_pPreferences.reset();
    m_pColorManager.reset();
    ReleaseQtApplication();
    ReleaseHostMutex();
    CApp* self = this;
    if (gApp.compare_exchange_strong(self, nullptr)) {
        SetAppLink(nullptr);
        SetTraceToDebugWindowHandler(nullptr);
        SetAppThreadMessagePoster(nullptr);
    }
}

CApp* CApp::GetApp() {
    return gApp.load();
}

bool CApp::InitInstance() {
    m_bInitInstanceDone = true;
    // The processor's SSE2 bit becomes the process-wide switch the image filters read.
    DetectCpuFeatures();
    SetSse2Enabled(GetDetectedSse2());
    return true;
}

QApplication* CApp::EnsureQtApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    m_pQtApplication = std::make_unique<QApplication>(gArgumentCount, gArguments);
    return m_pQtApplication.get();
}

void CApp::ReleaseQtApplication() {
    if (!m_pQtApplication)
        return;
    {
        std::lock_guard lock(gThreadTargetLock);
        if (gThreadTarget == m_pThreadTarget)
            gThreadTarget = nullptr;
    }
    delete m_pThreadTarget;
    m_pThreadTarget = nullptr;
    m_windowSwitcher.reset();
    UninstallQtPlatformInterfaces();
    m_pQtApplication.reset();
}

void CApp::EnsureThreadMessageTarget() {
    if (m_pThreadTarget || !QCoreApplication::instance())
        return;
    m_pThreadTarget = new CThreadMessageTarget(this);
    {
        std::lock_guard lock(gThreadTargetLock);
        gThreadTarget = m_pThreadTarget;
    }
    SetAppThreadMessagePoster(&PostToThreadTarget);
}

int CApp::Run() {
    m_uiThread = std::this_thread::get_id();
    EnsureQtApplication();
    if (!m_bInitInstanceDone)
        InitInstance();
    InstallQtPlatformInterfaces();
    EnsureThreadMessageTarget();
    SelectShellHandlerNames();
    // A signal read before the main frame is up (the splash window lets events run during
    // start-up) closes the frame once start-up has made it.
    static bool signalBeforeFrame = false;
    signalBeforeFrame = false;
    m_pSignalCloser = std::make_unique<CSignalCloser>([this] {
        // Nobody is there to answer a question: running tasks are cancelled unasked.
        m_bClosingBySignal = true;
        if (m_pMainFrame)
            CloseAfterModalLoops(m_pMainFrame);
        else
            signalBeforeFrame = true;
    });
    m_exitCode = 0;
    bool started = false;
    try {
        started = StartUp();
    } catch (...) {
        ReleaseWindowsAfterFailedStartUp();
        m_pSignalCloser.reset();
        throw;
    }
    if (!started) {
        ReleaseWindowsAfterFailedStartUp();
        m_pSignalCloser.reset();
        return 1;
    }
    InstallEventHooks();
    if (signalBeforeFrame && m_pMainFrame)
        QTimer::singleShot(0, m_pMainFrame, [frame = m_pMainFrame] { CloseAfterModalLoops(frame); });
    m_bInEventLoop = true;
    m_exitCode = QApplication::exec();
    m_bInEventLoop = false;
    const int result = ExitInstance();
    m_pSignalCloser.reset();
    return result;
}

void CApp::ReleaseWindowsAfterFailedStartUp() {
    DestroyToolWindows();
    // The image data's progress window goes too (a silent reporter in its place).
    if (m_pImageData)
        m_pImageData->ReplaceProgress();
    if (m_pMainFrame) {
        CMainFrame* frame = m_pMainFrame;
        m_pMainFrame = nullptr;
        SetAppMainWindow(nullptr);
        delete frame;
    }
}

bool CApp::OnThreadMessage(unsigned message, std::uintptr_t, std::intptr_t) {
    if (message != kDamagedFilesMessage)
        return false;
    auto* factory = dynamic_cast<CStreamFactoryPC*>(gStreamFactory);
    if (!factory)
        return true;
    // The browser windows stop watching their folders while a file is renamed.
    factory->RenameDamagedFiles([](const std::string& from, const std::string& to) {
        return RenameWatchedFolder(Utf8StringToWide(from), Utf8StringToWide(to));
    });
    // A file that keeps failing (still open elsewhere, a folder without write access) is
    // tried again after a pause, not in a loop that would keep the thread busy.
    if (factory->GetDamagedCount() > 0 && !IsAppQuitting())
        QTimer::singleShot(kDamagedRetryDelayMs, m_pThreadTarget, [] { CStreamFactoryPC::PostDamagedRetry(); });
    return true;
}
