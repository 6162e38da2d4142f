// The Exit command: what refuses or waits (a calibration, a preview scan, capture tasks the
// user keeps, idle work), and the preferences folder deleted at the end on request.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/SystemHelpers.h"
#include "core/TraceLog.h"
#include "devicelink/SCSIScanLink.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "settings/MessageFactory.h"
#include "settings/StackHandler.h"
#include "ui/app/App.h"
#include "ui/app/DeviceLinkStart.h"
#include "ui/frame/Doc.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/ProgressPC.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/ThreadManager.h"
#include "tasks/tests/TaskTestSupport.h"
#include "testing/DriverNodes.h"
#include "testing/SimulatedScsiScanner.h"
#include "ui/tasks/TaskWindow.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace exit_test {

namespace fs = std::filesystem;

class CFakeCaptureFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return m_running; }
    void RefuseTasks() override { m_refused = true; }
    void CancelAndStopTasks() override { m_running = false; }
    bool ConfirmQuit() override {
        ++m_confirms;
        return ICaptureFlowLink::ConfirmQuit();
    }
    bool HasCurrentFile() override { return true; }
    CFileSpec GetCurrentFileSpec() override { return CFileSpec("Image 002.ruv"); }
    int StoreCurrentFileSetting() override {
        ++m_stores;
        return m_storeResult;
    }
    bool RequestCaptureWorkerStop() override {
        ++m_workerStops;
        return true;
    }
    bool m_running = false;
    int m_workerStops = 0;
    bool m_refused = false;
    int m_confirms = 0;
    int m_stores = 0;
    int m_storeResult = 0;
};

class CFakePreviewWindow : public CQuietPreviewWindow {
public:
    bool IsCalibrationRunning() override { return m_calibrating; }
    bool IsPreviewScanning() override { return m_scanning; }
    ICaptureFlowLink* GetCaptureFlow() override { return &m_flow; }
    void StartTimer(int id, int milliseconds) override { m_started.emplace_back(id, milliseconds); }
    void StopTimer(int id) override { m_stopped.push_back(id); }
    bool IsCommandRunning() override { return m_commandRunning; }
    CDoc* GetDocument() override { return &m_document; }
    void EndFullScreen() override { ++m_fullScreenEnds; }
    void StopDetailViews() override { ++m_detailStops; }
    int GetCurrentCameraBackType() override { return 3; }
    void WriteCameraDiagnostics() override {
        if (m_duringDiagnostics)
            m_duringDiagnostics();
    }

    std::function<void()> m_duringDiagnostics;
    QWidget m_widget;
    CDoc m_document;
    int m_detailStops = 0;
    int m_fullScreenEnds = 0;
    bool m_commandRunning = false;
    bool m_calibrating = false;
    bool m_scanning = false;
    CFakeCaptureFlow m_flow;
    std::vector<std::pair<int, int>> m_started;
    std::vector<int> m_stopped;
};

class CFakePreviewView : public CFakePreviewViewOf<CFakePreviewWindow> {
public:
    void KillUpdate() override { ++m_killedUpdates; }
    int m_killedUpdates = 0;
};

// Yes/no boxes get the answer set here; all boxes are recorded.
class CYesNoPresenter : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        const int answer = CHeadlessMessageBoxPresenter::ShowBox(request);
        if ((request.m_type & 0xF) == MB_YESNOCANCEL)
            return m_yesNoCancel;
        return (request.m_type & 0xF) == MB_YESNO ? m_yesNo : answer;
    }
    int m_yesNo = IDYES;
    int m_yesNoCancel = IDYES;
};

class ExitTest : public testing::Test {
protected:
    void SetUp() override {
        m_prefs = PrepareTracingPreferences();
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_presenter);
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        m_presenter.TakeShown();
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        CApp::SetZapPreferencesFolder(false);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
    }
    bool FrameStillOpen() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_app->GetMainFrame() && m_app->GetMainFrame()->isVisible();
    }

    fs::path m_prefs;
    CTestDebugSink m_sink;
    CFakePreviewView m_view;
    CYesNoPresenter m_presenter;
    std::unique_ptr<CApp> m_app;
};

TEST_F(ExitTest, ARunningCalibrationOrPreviewScanKeepsTheProgramRunning) {
    m_view.m_window.m_calibrating = true;
    m_app->ExecuteCommand(kExitCommand);
    std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_text, u"Please wait for the calibration to finish.");
    EXPECT_TRUE(boxes[0].m_restoreForeground);
    EXPECT_FALSE(IsAppQuitting());
    EXPECT_TRUE(FrameStillOpen());

    m_view.m_window.m_calibrating = false;
    m_view.m_window.m_scanning = true;
    m_app->ExecuteCommand(kExitCommand);
    boxes = m_presenter.TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_stringId, 41922u);
    EXPECT_FALSE(IsAppQuitting());
    EXPECT_TRUE(FrameStillOpen());
    // Each exit first ends the full-screen presentation (a slide show), also one that stays.
    EXPECT_EQ(m_view.m_window.m_fullScreenEnds, 2);
}

// On a 64-bit system an exit that goes on asks a running device link server to close once the
// main frame is closed; a refused exit, a 32-bit system or a server that is not running asks
// nothing.
TEST_F(ExitTest, AnExitThatGoesOnAsksTheRunningDeviceLinkServerToClose) {
    std::vector<bool> frameShownAtRequest;
    struct CSeams {
        ~CSeams() {
            SetDeviceLinkSystem64BitOverride(-1);
            SetDeviceLinkCloseSender(nullptr);
        }
    } restore;
    SetDeviceLinkCloseSender([&] {
        CMainFrame* frame = m_app->GetMainFrame();
        frameShownAtRequest.push_back(frame && frame->isVisible());
        return 0;
    });
    SetDeviceLinkSystem64BitOverride(1);
    std::unique_ptr<CServerLockFile> marker = CreateServerMutex();
    ASSERT_NE(marker, nullptr);

    m_view.m_window.m_calibrating = true;
    m_app->ExecuteCommand(kExitCommand);
    EXPECT_TRUE(frameShownAtRequest.empty());
    m_view.m_window.m_calibrating = false;
    m_app->ExecuteCommand(kExitCommand);
    EXPECT_EQ(frameShownAtRequest, std::vector<bool>{false});

    SetDeviceLinkSystem64BitOverride(0);
    m_app->CloseDeviceLinkServer();
    SetDeviceLinkSystem64BitOverride(1);
    marker.reset();
    m_app->CloseDeviceLinkServer();
    EXPECT_EQ(frameShownAtRequest.size(), 1u);
}

// The exit work stops the detail views and the preview's update before it closes anything;
// an exit that is refused stops neither.
TEST_F(ExitTest, TheExitWorkStopsTheDetailViewsAndThePreviewsUpdate) {
    m_view.m_window.m_calibrating = true;
    m_app->ExecuteCommand(kExitCommand);
    EXPECT_EQ(m_view.m_window.m_detailStops, 0);
    EXPECT_EQ(m_view.m_killedUpdates, 0);
    m_view.m_window.m_calibrating = false;
    m_app->ExecuteCommand(kExitCommand);
    EXPECT_TRUE(IsAppQuitting());
    EXPECT_EQ(m_view.m_window.m_detailStops, 1);
    EXPECT_EQ(m_view.m_killedUpdates, 1);
}

// The exit work stops the camera timer before anything can refuse (the frame's close runs it
// directly; the exit command starts the timer again when the exit is refused), and asks the
// capture worker to stop only on an exit that goes on.
TEST_F(ExitTest, TheExitWorkStopsTheCameraTimerFirstAndTheCaptureWorkerOnAnExitThatGoesOn) {
    m_app->StartCameraStatusTimer();
    m_view.m_window.m_calibrating = true;
    EXPECT_FALSE(m_app->DoAppExitStuff());
    EXPECT_EQ(m_app->GetCameraStatusTimer(), -1);
    EXPECT_EQ(m_view.m_window.m_stopped, std::vector<int>{kCameraStatusTimerId});
    EXPECT_EQ(m_view.m_window.m_flow.m_workerStops, 0);

    m_app->StartCameraStatusTimer();
    m_app->ExecuteCommand(kExitCommand);
    EXPECT_EQ(m_app->GetCameraStatusTimer(), kCameraStatusTimerId);
    EXPECT_FALSE(IsAppQuitting());
    EXPECT_EQ(m_view.m_window.m_flow.m_workerStops, 0);

    m_view.m_window.m_calibrating = false;
    m_presenter.TakeShown();
    EXPECT_TRUE(m_app->DoAppExitStuff());
    EXPECT_EQ(m_app->GetCameraStatusTimer(), -1);
    EXPECT_EQ(m_view.m_window.m_flow.m_workerStops, 1);
    EXPECT_TRUE(IsAppQuitting());
    // A second request does nothing.
    EXPECT_TRUE(m_app->DoAppExitStuff());
    EXPECT_EQ(m_view.m_window.m_flow.m_workerStops, 1);
}

TEST_F(ExitTest, KeepingTheCaptureTasksRestartsTheCameraTimer) {
    m_app->StartCameraStatusTimer();
    m_view.m_window.m_started.clear();
    m_view.m_window.m_flow.m_running = true;
    m_presenter.m_yesNo = IDNO;
    m_app->ExecuteCommand(kExitCommand);
    const std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
    // The question (the test has no message catalogue, which reports that first).
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().m_type & 0xF, MB_YESNO);
    EXPECT_NE(boxes.back().m_text.find(u"16"), std::u16string::npos);
    EXPECT_TRUE(m_view.m_window.m_flow.m_refused);
    EXPECT_TRUE(m_view.m_window.m_flow.m_running);
    EXPECT_EQ(m_view.m_window.m_flow.m_confirms, 1); // the flow asks (its task manager's question)
    EXPECT_EQ(m_view.m_window.m_stopped, std::vector<int>{kCameraStatusTimerId});
    EXPECT_EQ(m_view.m_window.m_started, (std::vector<std::pair<int, int>>{{6666, 250}}));
    EXPECT_EQ(m_app->GetCameraStatusTimer(), 6666);
    EXPECT_FALSE(IsAppQuitting());
    EXPECT_TRUE(FrameStillOpen());

    // Yes ends the tasks and the program.
    m_presenter.m_yesNo = IDYES;
    m_app->ExecuteCommand(kExitCommand);
    EXPECT_FALSE(m_view.m_window.m_flow.m_running);
    EXPECT_TRUE(IsAppQuitting());
    EXPECT_FALSE(FrameStillOpen());
}

// A modified document (an edited shot) asks before the exit: Cancel and a failed save keep the
// program and its camera timer, Yes stores the changes in the shot and ends the program.
TEST_F(ExitTest, AnEditedShotIsAskedAboutAndCancelOrAFailedSaveKeepsTheProgram) {
    CFakePreviewWindow& window = m_view.m_window;
    window.m_document.SetModifiedFlag(true);
    m_app->StartCameraStatusTimer();
    struct Step {
        int answer;
        int storeResult;
        int stores;
        std::size_t boxes;
        bool quits;
    } steps[] = {
        {IDCANCEL, 0, 0, 1, false},
        {IDYES, -1, 1, 2, false}, // the save failed: told, and the program stays
        {IDYES, 0, 2, 1, true},
    };
    for (const Step& step : steps) {
        window.m_started.clear();
        m_presenter.m_yesNoCancel = step.answer;
        window.m_flow.m_storeResult = step.storeResult;
        m_app->ExecuteCommand(kExitCommand);
        const std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
        ASSERT_EQ(boxes.size(), step.boxes) << step.answer;
        EXPECT_EQ(boxes[0].m_text, u"Save changes to Image 002.ruv?");
        EXPECT_EQ(boxes[0].m_type & 0xF, MB_YESNOCANCEL);
        EXPECT_EQ(window.m_flow.m_stores, step.stores);
        EXPECT_EQ(IsAppQuitting(), step.quits);
        EXPECT_EQ(FrameStillOpen(), !step.quits);
        if (!step.quits) {
            EXPECT_TRUE(window.m_document.IsModified());
            EXPECT_EQ(window.m_started, (std::vector<std::pair<int, int>>{{6666, 250}}));
        }
    }
    EXPECT_FALSE(window.m_document.IsModified());
}

TEST_F(ExitTest, NoEndsTheProgramWithoutStoringTheChanges) {
    CFakePreviewWindow& window = m_view.m_window;
    window.m_document.SetModifiedFlag(true);
    m_presenter.m_yesNoCancel = IDNO;
    m_app->ExecuteCommand(kExitCommand);
    const std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_text, u"Save changes to Image 002.ruv?");
    EXPECT_EQ(window.m_flow.m_stores, 0);
    EXPECT_TRUE(IsAppQuitting());
    EXPECT_FALSE(FrameStillOpen());
}

TEST_F(ExitTest, ExitDuringIdleWorkOnlyKeepsTheRequest) {
    m_app->EnterIdle();
    m_app->ExecuteCommand(kExitCommand);
    m_app->LeaveIdle();
    EXPECT_TRUE(m_app->IsQuitRequested());
    EXPECT_FALSE(IsAppQuitting());
    EXPECT_TRUE(FrameStillOpen());
    EXPECT_TRUE(m_presenter.TakeShown().empty());
}

// An exit chosen while the camera diagnosis runs (its progress window pumps the events) keeps
// the program and its windows, which the diagnosis still uses, and only keeps the request;
// the next exit after the diagnosis ends the program.
TEST_F(ExitTest, ExitDuringTheCameraDiagnosisWaitsForItsEnd) {
    CFakePreviewWindow& window = m_view.m_window;
    m_app->GetMainFrame()->SetPreviewWindow(&window.m_widget);
    bool openInside = false;
    window.m_duringDiagnostics = [&] {
        m_app->ExecuteCommand(kExitCommand);
        openInside = FrameStillOpen();
    };
    m_app->ExecuteCommand(41845);
    EXPECT_TRUE(openInside);
    EXPECT_TRUE(m_app->IsQuitRequested());
    EXPECT_FALSE(IsAppQuitting());
    EXPECT_TRUE(FrameStillOpen());
    m_app->ExecuteCommand(kExitCommand);
    EXPECT_TRUE(IsAppQuitting());
    EXPECT_FALSE(FrameStillOpen());
}

// Cancel in a command's progress window gives the main window back while the work finishes
// its step; File > Exit chosen then arrives inside the run's event pumping. It cancels the
// run, keeps the frame (the progress window is its child, on the run's stack) and only keeps
// the request; the next exit after the run ends the program.
TEST_F(ExitTest, ExitFromInsideAProgressWindowsRunCancelsItAndWaitsForItsEnd) {
    bool openInside = false;
    bool cancelledAfter = false;
    {
        CProgressPC progress(0, nullptr, nullptr, true);
        ASSERT_EQ(progress.parentWidget(), m_app->GetMainFrame());
        progress.Begin(10, "W");
        QTimer::singleShot(0, [&] {
            m_app->ExecuteCommand(kExitCommand);
            openInside = FrameStillOpen();
        });
        QElapsedTimer clock;
        clock.start();
        while (!progress.IsCancelled() && clock.elapsed() < 5000) {
        }
        cancelledAfter = progress.IsCancelled();
        progress.End();
    }
    EXPECT_TRUE(openInside);
    EXPECT_TRUE(cancelledAfter);
    EXPECT_TRUE(m_app->IsQuitRequested());
    EXPECT_FALSE(IsAppQuitting());
    EXPECT_TRUE(FrameStillOpen());
    EXPECT_FALSE(CProgressPC::CancelRunsForExit()) << "no run pumps any more";
    m_app->ExecuteCommand(kExitCommand);
    EXPECT_TRUE(IsAppQuitting());
    EXPECT_FALSE(FrameStillOpen());
}

TEST_F(ExitTest, TheZapQuestionDecidesWhetherThePreferencesFolderGoes) {
    for (int answer : {IDNO, IDYES}) {
        if (!m_app) {
            m_app = std::make_unique<CApp>();
            m_app->SetDebugDescriptionWindow(&m_sink);
            m_app->SetPreviewView(&m_view);
            ASSERT_TRUE(m_app->InitInstance());
            ASSERT_TRUE(m_app->StartUp());
            m_presenter.TakeShown();
        }
        std::ofstream(m_prefs / "marker.txt") << "x";
        CApp::SetZapPreferencesFolder(true);
        m_presenter.m_yesNo = answer;
        m_app->ExecuteCommand(kExitCommand);
        const std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].m_text, u"Zap Vantrel Preferences Folder now?");
        EXPECT_EQ(boxes[0].m_type, 0x14u);
        // Still there until everything is released.
        EXPECT_TRUE(fs::exists(m_prefs / "marker.txt"));
        m_app->ExitInstance();
        EXPECT_EQ(fs::exists(m_prefs), answer == IDNO) << answer;
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The folder holding the tracing settings comes back for the following tests.
    PrepareTracingPreferences();
}

// The full release at exit takes the message catalogue and the crash handler with it (its
// filter first) and frees the diagnostic settings record; a later start in the same process
// makes them again, so none is left dangling nor deleted twice.
TEST_F(ExitTest, ExitReleasesTheCatalogueAndTheCrashHandlerAndAStartMakesThemAgain) {
    for (int round = 0; round < 2; ++round) {
        if (!m_app) {
            m_app = std::make_unique<CApp>();
            m_app->SetDebugDescriptionWindow(&m_sink);
            m_app->SetPreviewView(&m_view);
            ASSERT_TRUE(m_app->InitInstance());
            ASSERT_TRUE(m_app->StartUp());
            m_presenter.TakeShown();
        }
        ASSERT_NE(GetMessageFactory(), nullptr) << round;
        CStackHandler* handler = CStackHandler::GetInstance();
        ASSERT_NE(handler, nullptr) << round;
        EXPECT_EQ(handler->GetCrashLogPath(), GetLogFolder() + "qvbomblog.txt");
        // A diagnostic value that only lives in the record, never in its ini file.
        ASSERT_NE(GetDebugSettings(), nullptr);
        GetDebugSettings()->m_HiresRedrawMethod = 7;
        m_app->ExecuteCommand(kExitCommand);
        m_app->ExitInstance();
        EXPECT_EQ(GetMessageFactory(), nullptr) << round;
        EXPECT_EQ(CStackHandler::GetInstance(), nullptr) << round;
        ASSERT_NE(GetDebugSettings(), nullptr);
        EXPECT_EQ(GetDebugSettings()->m_HiresRedrawMethod, 0) << round;
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The release at exit closes the ports of the scanner driver's device lists and empties them,
// and the program counts as shutting down from then on; a new application object starts
// without that mark.
TEST_F(ExitTest, TheReleaseClosesTheDriverPortsEmptiesTheDeviceListsAndMarksTheShutDown) {
    CDriverNodes driver;
    driver.sysfs.AddScsiGeneric("sg2", 0, 0, 2, 0, "QUORAX", "Sindral 4000", "1.20", 6, "aic7xxx");
    driver.nodes.AddNode("/dev/sg2", std::make_shared<CSimulatedScsiScanner>(), 0, 0, 2, 0);
    driver.Install();
    CHWInterfaceIOCTLPC::FindDevices(nullptr, false);
    ASSERT_EQ(DeviceListCount(1), 1u);
    const IOCTLDeviceEntryPtr entry = FindIOCTLDevice(0, 2);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->IsOpen());
    EXPECT_FALSE(IsAppShuttingDown());

    m_app->ExecuteCommand(kExitCommand);
    EXPECT_TRUE(entry->IsOpen()) << "the exit work leaves the ports to the release";
    m_app->ExitInstance();
    EXPECT_FALSE(entry->IsOpen());
    EXPECT_EQ(DeviceListCount(1), 0u);
    EXPECT_EQ(DeviceListCount(2), 0u);
    EXPECT_TRUE(IsAppShuttingDown());

    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app = std::make_unique<CApp>();
    EXPECT_FALSE(IsAppShuttingDown());
}

TEST_F(ExitTest, APreferencesFolderThatIsALinkIsNeverZapped) {
    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const fs::path target = m_prefs.parent_path() / "linked-prefs";
    fs::remove_all(m_prefs);
    fs::create_directories(target);
    fs::create_directory_symlink(target, m_prefs);
    PrepareTracingPreferences();
    std::ofstream(target / "marker.txt") << "x";

    m_app = std::make_unique<CApp>();
    m_app->SetDebugDescriptionWindow(&m_sink);
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(m_app->StartUp());
    CApp::SetZapPreferencesFolder(true);
    m_presenter.m_yesNo = IDYES;
    m_app->ExecuteCommand(kExitCommand);
    m_app->ExitInstance();
    EXPECT_TRUE(fs::is_symlink(m_prefs));
    EXPECT_TRUE(fs::exists(target / "marker.txt"));

    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::remove(m_prefs);
    fs::remove_all(target);
    PrepareTracingPreferences();
}

TEST_F(ExitTest, ExitWaitsForAPreviewCommandAndStopsTheRemoteControlServer) {
    m_view.m_window.m_commandRunning = true;
    EXPECT_FALSE(m_app->ExecuteCommand(kExitCommand));
    EXPECT_TRUE(FrameStillOpen());
    m_view.m_window.m_commandRunning = false;

    struct CRemoteDialog : IRemoteControlDialogLink {
        QWidget* GetWindow() override { return m_window; }
        void StopServer() override { m_stoppedVisible = m_window->isVisible(); }
        QPointer<QWidget> m_window = new QWidget;
        bool m_stoppedVisible = false;
    } dialog;
    dialog.m_window->show();
    m_app->SetRemoteControlDialog(&dialog);
    m_app->GetMainFrame()->show();
    EXPECT_TRUE(m_app->ExecuteCommand(kExitCommand));
    // The server stops before its dialog is hidden and destroyed.
    EXPECT_TRUE(dialog.m_stoppedVisible);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.m_window.isNull());
    EXPECT_TRUE(IsAppQuitting());
}

TEST_F(ExitTest, ExitStopsAndDestroysTheProcesssServerWindowThatNoFrameAttached) {
    struct CServerWindow : IRemoteServerWindow {
        ~CServerWindow() override { ++*m_deleted; }
        void AddTQRPLogLine(const std::string&) override {}
        void DeliverRemoteResponse(CEventHeader&) override {}
        QWidget* GetWindow() override { return m_window; }
        void StopServer() override { ++*m_stops; }
        void SetMainFrame(IRemoteMainFrame*) override {}
        IRemoteMainFrame* GetMainFrame() override { return nullptr; }
        QPointer<QWidget> m_window = new QWidget;
        int* m_stops = nullptr;
        int* m_deleted = nullptr;
    };
    int stops = 0;
    int deleted = 0;
    QPointer<QWidget> window;
    SetRemoteServerWindowFactory([&]() -> std::unique_ptr<IRemoteServerWindow> {
        auto made = std::make_unique<CServerWindow>();
        made->m_stops = &stops;
        made->m_deleted = &deleted;
        window = made->m_window;
        return made;
    });
    ASSERT_NE(GetTQRPServerDlg(), nullptr);
    m_app->GetMainFrame()->show();
    EXPECT_TRUE(m_app->ExecuteCommand(kExitCommand));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(GetExistingTQRPServerDlg(), nullptr);
    SetRemoteServerWindowFactory({});
}

TEST_F(ExitTest, TheTaskWindowsTasksAreTerminatedBetweenTheirTraceLines) {
    m_app->SetScannerObjectProbe([] { return true; });
    m_app->CreateTaskWindow(m_app->EnsureToolManager(), &m_view);
    auto* window = dynamic_cast<CTaskWindow*>(m_app->GetToolWindow(EToolWindow::eTask));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(m_app->GetTaskWindow(), window);

    CTaskManagerPC manager;
    ASSERT_NE(manager.AddServer(new CTestServer(kTaskContextSaveFromRuvo,
                                                [](CTestServer& server) {
                                                    while (!server.IsCancelled())
                                                        std::this_thread::yield();
                                                    server.SignalTaskDone(1);
                                                })),
              0u);
    const std::uint32_t id = manager.AddTask(new CTestContext(kTaskContextSaveFromRuvo), "running");
    manager.PollTasks();
    ASSERT_EQ(manager.FindTask(id)->fState, kTaskActive);
    window->SetTaskManager(&manager);

    m_sink.m_window.show(); // lines reach a shown debug window only
    m_sink.m_lines.clear();
    ASSERT_TRUE(m_app->DoAppExitStuff());
    EXPECT_TRUE(manager.FindTask(id)->fServerTask->WaitForThreadEnd(0));
    // The trace lines reach the sink through the event loop.
    auto traced = [this] {
        for (const std::string& line : m_sink.m_lines)
            if (line.find("2.CApp::DoAppExitStuff") != std::string::npos)
                return true;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    while (!traced() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::vector<std::string> lines;
    for (const std::string& line : m_sink.m_lines)
        if (line.find("DoAppExitStuff") != std::string::npos)
            lines.push_back(line.substr(0, line.find_last_not_of("\r\n") + 1));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find("1.CApp::DoAppExitStuff"), std::string::npos);
    EXPECT_NE(lines[1].find("1.CApp::DoAppExitStuff m_pTaskWindow->TerminateTasks before"),
              std::string::npos);
    EXPECT_NE(lines[2].find("1.CApp::DoAppExitStuff m_pTaskWindow->TerminateTasks after"), std::string::npos);
    EXPECT_NE(lines[3].find("2.CApp::DoAppExitStuff"), std::string::npos);
    window->SetTaskManager(nullptr);
}

// A worker still registered when the program exits is given up by the exit work at once,
// without waiting for it to end; the application's end deletes the thread registry.
struct SStubbornWorker {
    CLatch started;
    CLatch release;
    std::atomic<int> removals{0};
    ThreadHandle handle = nullptr;
};

std::uint32_t StubbornWorker(void* param) {
    auto* worker = static_cast<SStubbornWorker*>(param);
    worker->started.Open();
    worker->release.Wait(60000);
    return 0;
}

int StubbornWorkerRemoved(void* param, ThreadHandle*) {
    ++static_cast<SStubbornWorker*>(param)->removals;
    return 0;
}

TEST_F(ExitTest, TheExitWorkGivesUpEveryRegisteredWorkerAndTheEndDeletesTheRegistry) {
    SStubbornWorker worker;
    ASSERT_NE(StartManagedThread(&worker.handle, "ExitTest", StubbornWorker, StubbornWorkerRemoved, &worker, -1, 0),
              nullptr);
    ASSERT_TRUE(worker.started.Wait());
    ThreadHandle observer = DuplicateThreadHandle(worker.handle);
    ASSERT_TRUE(m_app->DoAppExitStuff());
    // Still waiting for its release, yet no longer registered.
    EXPECT_EQ(WaitForThreadHandle(observer, 0), eThreadWaitTimeout);
    ASSERT_NE(GetThreadManager(), nullptr);
    EXPECT_EQ(GetThreadManager()->GetCount(), 0);
    EXPECT_EQ(worker.removals, 1);
    EXPECT_TRUE(IsThreadAbandoned(observer));
    worker.release.Open();
    EXPECT_EQ(WaitForThreadHandle(observer, kWaitInfinite), eThreadWaitEnded);
    CloseThreadHandle(observer);
    StopManagedThread(&worker.handle);
    m_app->ExitInstance();
    EXPECT_EQ(GetThreadManager(), nullptr);
}


std::vector<std::string> gExitLowLibraries;
void ProbeExitLowLibraries(std::vector<std::string>& paths, std::vector<std::string>& lines) {
    paths = gExitLowLibraries;
    for (const std::string& path : paths)
        lines.push_back("      1  00500000               12288  " + path + "\r\n");
}

// The exit forgets the libraries named for preloading and names the ones loaded where the
// program keeps the address space free, without asking; the language library, which start-up
// excludes, is never named.
TEST_F(ExitTest, TheExitNamesTheLibrariesThatFragmentTheAddressSpaceForTheNextStart) {
    const std::string userLinks = GetUserLinksIniPath();
    ASSERT_FALSE(userLinks.empty());
    const fs::path folder = fs::path(userLinks).parent_path();
    const std::string stale = (folder / "libStale.so").string();
    const std::string low = (folder / "libLowLoaded.so").string();
    const std::string language = (folder / "vantrellang.so").string();
    for (const std::string& file : {stale, low, language})
        std::ofstream(file) << "x";
    std::ofstream(userLinks, std::ios::binary) << "[Other]\r\nkeep=yes\r\n[PreloadDLLS]\r\n" << stale << "=1\r\n";
    gExitLowLibraries = {low, language};
    SetFragmentingModulesProbe(&ProbeExitLowLibraries);
    m_presenter.TakeShown();
    EXPECT_TRUE(m_app->DoAppExitStuff());
    SetFragmentingModulesProbe(nullptr);
    std::ifstream in(userLinks, std::ios::binary);
    const std::string ini((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(ini.find("[PreloadDLLS]\r\n" + low + "=1\r\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find(stale), std::string::npos) << ini;
    EXPECT_EQ(ini.find(language), std::string::npos) << ini;
    EXPECT_NE(ini.find("keep=yes"), std::string::npos) << ini;
    EXPECT_TRUE(m_presenter.TakeShown().empty());
    for (const std::string& file : {stale, low, language})
        fs::remove(file);
}

}  // namespace exit_test
