// Shut-down: CApp::DoAppExitStuff, the ordered exit work when the main frame closes, and
// CApp::ExitInstance, which releases the process-wide objects once the event loop ended.
// Every release tests for the object and forgets it, so that a partly started program
// shuts down as well as a fully started one.
#include <algorithm>
#include <atomic>
#include <filesystem>

#include <QApplication>

#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileVersionInfo.h"
#include "core/FileWalker.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/StreamFactory.h"
#include "core/StreamPC.h"
#include "platform/StringConversions.h"
#include "core/SystemHelpers.h"
#include "core/TraceLog.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "devices/Device.h"
#include "devices/TransportSetup.h"
#include "film/FrameManager.h"
#include "pipeline/ImageDataPC.h"
#include "platform/TempFolder.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"
#include "settings/MessageFactoryPC.h"
#include "settings/PreferencesPC.h"
#include "settings/StackHandler.h"
#include "tasks/LocationManager.h"
#include "tasks/ThreadManager.h"
#include "ui/app/App.h"
#include "ui/app/SingleInstance.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/AppWaitCursor.h"
#include "ui/frame/DeviceRecordLinks.h"
#include "ui/frame/Doc.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/Navigator.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ProgressPC.h"
#include "ui/tasks/TaskWindow.h"

namespace {

std::atomic<bool> gExitInstanceRan{false};
std::atomic<bool> gZapPreferences{false};

constexpr unsigned kCalibrationRunningText = 41713;
constexpr unsigned kPreviewScanRunningText = 41922;
constexpr unsigned kZapQuestionText = 41923;

} // namespace

bool HasExitInstanceRun() {
    return gExitInstanceRan.load();
}

// Start-up clears them for the user interface it builds; a new application object too.
void ClearQuitFlags() {
    SetAppClosing(false);
    SetAppQuitting(false);
    SetAppShuttingDown(false);
}

void ResetExitFlags() {
    ClearQuitFlags();
    gExitInstanceRan.store(false);
}

void CApp::SetZapPreferencesFolder(bool zap) {
    gZapPreferences.store(zap);
}

bool CApp::IsZapPreferencesFolderSet() {
    return gZapPreferences.load();
}

void ShowPrefsFolderDeletionWarning() {
    const std::u16string text = LoadResourceText("WARNING!", 41930) + u" " +
                                LoadResourceText("The Vantrel Preferences Folder will be deleted when the application quits",
                                                 41926);
    AppMessageBox(text, MB_ICONWARNING);
}

IPreviewWindowLink* CApp::GetPreviewWindowLink() const {
    IPreviewViewLink* view = GetPreviewView();
    return view ? view->GetPreviewWindow() : nullptr;
}

void CApp::StartCameraStatusTimer() {
    m_cameraStatusTimer = kCameraStatusTimerId;
    if (IPreviewWindowLink* preview = GetPreviewWindowLink())
        preview->StartTimer(kCameraStatusTimerId, kCameraStatusTimerPeriodMs);
}

void CApp::StopCameraStatusTimer() {
    if (m_cameraStatusTimer == -1)
        return;
    if (IPreviewWindowLink* preview = GetPreviewWindowLink())
        preview->StopTimer(m_cameraStatusTimer);
    m_cameraStatusTimer = -1;
}

void CApp::OnExit() {
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    // 1.
    if (preview)
        preview->EndFullScreen();
    // 2. The preview window's timer gives the command again once the idle work is over, and
    // once a running camera diagnosis or a command under a progress window (its Cancel gives
    // the main window back before the work has stopped) has ended: they run inside the
    // command that started them, on the windows an exit would delete, and stop at their next
    // step on the request.
    const bool underProgress = CProgressPC::CancelRunsForExit();
    if (m_idleNesting.load() != 0 || IsCameraDiagnosticsRunning() || underProgress) {
        m_bQuitRequested.store(true);
        return;
    }
    // 3.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct CCursorRestore {
        ~CCursorRestore() { QApplication::restoreOverrideCursor(); }
    } restoreCursor;
    if (preview && preview->IsPreviewScanning()) {
        AppMessageBoxById(kPreviewScanRunningText);
        m_bQuitRequested.store(false);
        return;
    }
    // 4.
    const bool timerRan = m_cameraStatusTimer != -1;
    StopCameraStatusTimer();
    // 5.
    if (ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr) {
        if (flow->HasPendingOrRunningTasks()) {
            // The task manager asks (message 16 of the "Confirm" group) with its polling held,
            // and on yes cancels the tasks; a closing signal asks nothing.
            if (m_bClosingBySignal) {
                flow->CancelAndStopTasks();
            } else if (!flow->ConfirmQuit()) {
                flow->RefuseTasks();
                if (m_pMainFrame)
                    m_pMainFrame->SetClosing(false);
                m_bQuitRequested.store(false);
                if (timerRan)
                    StartCameraStatusTimer();
                return;
            }
        }
    }
    // 6.
    if (!DoAppExitStuff()) {
        if (timerRan)
            StartCameraStatusTimer();
        return;
    }
    // The process's remote-control server window keeps its settings (shown as it is now) and
    // goes with its link, whichever frame made it; another dialog is stopped after it.
    DestroyTQRPServerDlg();
    StopRemoteControlDialog();
    // 7. The frame's end ends the event loop with exit code 0 (9.).
    if (m_pMainFrame) {
        m_pMainFrame->SetClosing(true);
        m_pMainFrame->close();
    }
    // 8.
    CloseDeviceLinkServer();
}

bool CApp::ZapPreferencesFolder() {
    if (!gZapPreferences.load() || m_preferencesFolder.empty() || !m_bOwnPreferencesFolder)
        return false;
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(WideToUtf8String(m_preferencesFolder)).lexically_normal();
    const fs::path program = fs::path(WideToUtf8String(m_programFolder)).lexically_normal();
    std::error_code error;
    // Never the program folder or a folder that holds it.
    if (!m_programFolder.empty()) {
        const fs::path a = fs::weakly_canonical(folder, error);
        const fs::path b = fs::weakly_canonical(program, error);
        const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        if (mismatch.first == a.end()) {
            TraceLog(eTraceApp, "CApp::ZapPreferencesFolder: the folder holds the program; kept");
            return false;
        }
    }
    // A link is never followed: the folder itself must be a real folder.
    fs::path plain = folder;
    if (plain.filename().empty())
        plain = plain.parent_path();
    const fs::file_status status = fs::symlink_status(plain, error);
    if (error || !fs::is_directory(status)) {
        TraceLog(eTraceApp, "CApp::ZapPreferencesFolder: not a plain folder; kept");
        return false;
    }
    // The tree walker removes links below it as links, never what they point to.
    return RemoveDirectoryTree(plain.string()) == 0;
}

bool CApp::SaveModifiedDocument() {
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    CDoc* document = preview ? preview->GetDocument() : nullptr;
    // A signal closes without questions.
    if (!document || !document->IsModified() || m_bClosingBySignal)
        return true;
    ICaptureFlowLink* flow = preview->GetCaptureFlow();
    const std::u16string name = Utf8StringToWide(flow ? flow->GetCurrentFileSpec().GetName() : std::string());
    const int answer = AppMessageBox(u"Save changes to " + name + u"?", MB_YESNOCANCEL | MB_ICONWARNING);
    if (answer == IDCANCEL)
        return false;
    if (answer == IDYES && (!flow || flow->StoreCurrentFileSetting() != 0)) {
        AppMessageBox(u"The changes to " + name + u" could not be saved.", MB_ICONERROR);
        return false;
    }
    document->SetModifiedFlag(false);
    return true;
}

bool CApp::DoAppExitStuff() {
    if (IsAppQuitting())
        return true;
    // 1. The exit command restarts it when the exit is refused.
    StopCameraStatusTimer();
    // 2.
    TraceLog(eTraceApp, "1.CApp::DoAppExitStuff");
    // 3.
    if (IPreviewWindowLink* preview = GetPreviewWindowLink()) {
        if (preview->IsCalibrationRunning()) {
            CMessageBoxRequest request;
            request.m_text = LoadResourceText("Please wait for the calibration to finish.", kCalibrationRunningText);
            request.m_helpContext = kCalibrationRunningText;
            request.m_restoreForeground = true;
            GetMessageBoxPresenter().ShowBox(request);
            return false;
        }
    }
    // 4. The framework's save-all of a closing application stores the main window's
    // placement while the frame is still there; the tool windows' places and open states
    // are stored with it, before anything below closes or hides one of them.
    if (!SaveAllModified()) {
        // Cancelled: the program goes on.
        if (m_pMainFrame)
            m_pMainFrame->SetClosing(false);
        m_bQuitRequested.store(false);
        return false;
    }
    SaveToolWindowStates();
    ClearPreviewDragGhost();
    SetAppClosing(true);
    SetAppQuitting(true);
    // The monitor profile poll wakes, leaves its loop and is waited for.
    StopICMPollThread();
    // 5. (6. The recent file list went with the save-all above.)
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (preview)
        preview->StopDetailViews();
    // 7.
    if (CTaskWindow* tasks = GetTaskWindow()) {
        TraceLog(eTraceApp, "1.CApp::DoAppExitStuff m_pTaskWindow->TerminateTasks before");
        tasks->TerminateTasks();
        TraceLog(eTraceApp, "1.CApp::DoAppExitStuff m_pTaskWindow->TerminateTasks after");
    }
    // 8.
    if (m_pMainFrame && preview)
        if (IPreviewViewLink* view = GetPreviewView())
            view->KillUpdate();
    // 9. The libraries named for preloading are forgotten; the fragmentation check, silent
    // and writing, names the ones to preload at the next start.
    const std::string userLinks = GetUserLinksIniPath();
    if (!userLinks.empty()) {
        OzkIniFile ini(userLinks.c_str(), false);
        if (ini.Load(userLinks.c_str()) && ini.RemovePreloadSection())
            ini.Write();
        CheckMemoryFragmentingDlls(nullptr, nullptr, userLinks, false, true);
    }
    // 10. The diagnostic off-screen parameter window goes before the preview view it reads.
    TraceLog(eTraceApp, "2.CApp::DoAppExitStuff");
    if (auto* links = dynamic_cast<IDeviceRecordLinks*>(GetPreviewWindow()))
        links->DestroyOffscreenParameterWindow();
    TraceLog(eTraceApp, "3.CApp::DoAppExitStuff");
    CloseBrowserWindow();
    // 12. The capture worker ends after its current line rather than being given up by the
    // registry's stop below.
    TraceLog(eTraceApp, "4.CApp::DoAppExitStuff");
    if (ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr)
        flow->RequestCaptureWorkerStop();
    // 13.
    TraceLog(eTraceApp, "5.CApp::DoAppExitStuff");
    if (GetThreadManager())
        GetThreadManager()->StopAllThreads();
    // 14. A camera back left with a shooting target would keep it after the program.
    TraceLog(eTraceApp, "6.CApp::DoAppExitStuff");
    if (preview && preview->GetCurrentDeviceType() == kDeviceTypeCamera)
        if (CCamera* camera = preview->GetCurrentCameraObject())
            if (CCameraHW* hw = camera->GetHW(); hw && hw->GetShootingTarget() != 0)
                hw->SetShootingTarget(0, false);
    // 15.
    StopLocalServerAndSaveSettings();
    // 16. The navigator saves its placement and goes before the preview window it sits on.
    DestroyNavigator();
    SetNavigatorWindow(nullptr);
    // 17.
    if (gZapPreferences.load()) {
        const std::u16string question = LoadResourceText("Zap Vantrel Preferences Folder now?", kZapQuestionText);
        gZapPreferences.store(AppMessageBox(question, MB_YESNO | MB_ICONERROR, kZapQuestionText) == IDYES);
    }
    return true;
}

int CApp::ExitInstance() {
    // 1.
    const bool quittingClearOnEntry = !IsAppQuitting();
    // 2. The settings keys of the user ini (also after a loop that ended without the exit
    // work).
    WriteSettingsKeys();
    // 3.
    StopCameraStatusTimer();
    // 4.
    if (gExitInstanceRan.load())
        return 0;
    gExitInstanceRan.store(true);
    // The log window keeps its place in the preferences written below.
    if (m_pLogWindowLink)
        m_pLogWindowLink->DestroyLogWindow();
    if (m_pLocationManager)
        m_pLocationManager->SaveLocations();
    // 5.
    TraceLog(eTraceApp, "2.ExitInstance");
    // 6. The monitor profile poll too (the exit work stops it, a loop that ended without
    // that work did not).
    StopICMPollThread();
    if (GetThreadManager())
        GetThreadManager()->StopAllThreads();
    RemoveTemporaryFiles();
    CICMColorManager::RemoveGrayProfileFiles();
    RemoveProcessTempFolderIfEmpty();
    // 7. An end of the loop without the exit work leaves the objects to the process end;
    // the user's preferences are written all the same, so that nothing set in this run is lost.
    if (quittingClearOnEntry) {
        SetAppQuitting(true);
        SetAppClosing(true);
        WritePreferences();
        return m_exitCode;
    }
    // 8.
    WritePreferences();
    // 9. Released in their order, each pointer forgotten after its object is gone.
    m_pVersionInfo.reset();
    DestroyDebugDescriptionWindow();
    m_pDebugWindow = nullptr;
    DestroyToolWindows();
    if (m_pMainFrame) {
        CMainFrame* frame = m_pMainFrame;
        m_pMainFrame = nullptr;
        SetAppMainWindow(nullptr);
        SafeDestroyWindow(frame);
    }
    m_pLocationManager.reset();
    RemoveEventHooks();
    m_pImageData.reset();
    SetAppPreferences(nullptr);
    m_pPreferences.reset();
    CPreferencesPC::DeleteCameraPreferences();
    SetProgressWindowMaker(nullptr);
    SetProgressWindowSwitch(nullptr);
    DeleteMessageFactory();
    SetStreamFactory(nullptr);
    InstallAppWaitCursor(false);
    DestroySharedAccelerators();
    // The single-instance lock and its hand-over socket.
    m_pShellOpenListener.reset();
    m_pInstanceLock.reset();
    delete GetFrameManager();
    SetFrameManager(nullptr);
    // The host adapter layer and the driver's device lists with their open ports; from here on
    // the program counts as shutting down.
    CleanUpTransportsAtExit();
    DeleteThreadManager();
    ZapPreferencesFolder();
    if (CDebugManager* manager = GetDebugManager()) {
        SetDebugManager(nullptr);
        delete manager;
    }
    m_pColorManager.reset();
    ClearProfileLists();
    // A crash from here on is the process end's own: the filter goes with the handler.
    ShutdownCrashHandler();
    // Last of the services: the diagnostic settings record (a later ask loads a new one).
    FreeDebugSettings();
    // 10.
    return m_exitCode;
}
