// Shut-down: CApp::DoAppExitStuff, the ordered exit work when the main frame closes, and
// CApp::ExitInstance, which releases the process-wide objects once the event loop ended.
// Every release tests for the object and forgets it, so that a partly started program
// shuts down as well as a fully started one.
#include <atomic>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileVersionInfo.h"
#include "core/IniFile.h"
#include "core/StreamPC.h"
#include "core/SystemHelpers.h"
#include "core/TraceLog.h"
#include "imagefiles/StreamFactory.h"
#include "platform/TempFolder.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"
#include "tasks/LocationManager.h"
#include "tasks/ThreadManager.h"
#include "ui/app/App.h"
#include "ui/app/AppSettings.h"
#include "ui/app/SingleInstance.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/ModalDialog.h"

namespace {

std::atomic<bool> gClosing{false};
std::atomic<bool> gExitInstanceRan{false};

} // namespace

bool IsAppClosing() {
    return gClosing.load();
}

bool HasExitInstanceRun() {
    return gExitInstanceRan.load();
}

// Start-up clears them for the user interface it builds; a new application object too.
void ClearQuitFlags() {
    gClosing.store(false);
    SetAppQuitting(false);
}

void ResetExitFlags() {
    ClearQuitFlags();
    gExitInstanceRan.store(false);
}

bool CApp::DoAppExitStuff() {
    if (IsAppQuitting())
        return true;
    // 1. The preview timer belongs to the preview window, which does not exist yet.
    TraceLog(eTraceApp, "1.CApp::DoAppExitStuff");
    // 3. A running calibration would refuse the exit here; there is no calibration yet.
    // 4.
    ClearPreviewDragGhost();
    gClosing.store(true);
    SetAppQuitting(true);
    // 5. to 8. Detail views, the recent file list, the task window and the preview have
    // nothing to stop yet.
    // 9. The libraries named for preloading are forgotten; the fragmentation check only
    // reports (nothing it finds is ever loaded at start).
    const std::string userLinks = GetUserLinksIniPath();
    if (!userLinks.empty()) {
        OzkIniFile ini(userLinks.c_str(), false);
        if (ini.Load(userLinks.c_str()) && ini.RemovePreloadSection())
            ini.Write();
        CheckMemoryFragmentingDlls(nullptr, nullptr, userLinks, false, false);
    }
    TraceLog(eTraceApp, "2.CApp::DoAppExitStuff");
    TraceLog(eTraceApp, "3.CApp::DoAppExitStuff");
    TraceLog(eTraceApp, "4.CApp::DoAppExitStuff");
    TraceLog(eTraceApp, "5.CApp::DoAppExitStuff");
    if (GetThreadManager())
        GetThreadManager()->StopAllThreads();
    TraceLog(eTraceApp, "6.CApp::DoAppExitStuff");
    // 15. to 17. The local server, the navigator and the preferences sheet's zap request
    // are not part of this program yet.
    return true;
}

int CApp::ExitInstance() {
    // 1.
    const bool quittingClearOnEntry = !IsAppQuitting();
    // 2. The settings keys of the user ini (also after a loop that ended without the exit
    // work). 3. The preview timer belongs to the preview window, which does not exist yet.
    WriteSettingsKeys();
    // 4.
    if (gExitInstanceRan.load())
        return 0;
    gExitInstanceRan.store(true);
    if (m_pLocationManager)
        m_pLocationManager->SaveLocations();
    // 5.
    TraceLog(eTraceApp, "2.ExitInstance");
    // 6.
    if (GetThreadManager())
        GetThreadManager()->StopAllThreads();
    RemoveTemporaryFiles();
    RemoveProcessTempFolderIfEmpty();
    // 7. An end of the loop without the exit work leaves the objects to the process end.
    if (quittingClearOnEntry) {
        SetAppQuitting(true);
        gClosing.store(true);
        return m_exitCode;
    }
    // 9. Released in their order, each pointer forgotten after its object is gone.
    m_pVersionInfo.reset();
    m_pDebugWindow = nullptr;
    DestroyToolWindows();
    if (m_pMainFrame) {
        CMainFrame* frame = m_pMainFrame;
        m_pMainFrame = nullptr;
        SetAppMainWindow(nullptr);
        SafeDestroyWindow(frame);
    }
    m_pLocationManager.reset();
    if (CMessageFactory* catalogue = GetMessageFactory()) {
        SetMessageFactory(nullptr);
        delete catalogue;
    }
    SetStreamFactory(nullptr);
    // The single-instance lock and its hand-over socket.
    m_pShellOpenListener.reset();
    m_pInstanceLock.reset();
    DeleteThreadManager();
    if (CDebugManager* manager = GetDebugManager()) {
        SetDebugManager(nullptr);
        delete manager;
    }
    // 10.
    return m_exitCode;
}
