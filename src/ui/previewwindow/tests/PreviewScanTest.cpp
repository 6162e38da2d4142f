// The preview window's current-device answers, its status codes and its scan roads (preview
// scan, shot, final scan) over a simulated bus and a recording capture flow.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/DebugSettings.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/TextLookup.h"
#include "core/WaitCursor.h"
#include "core/WindowMessagePoster.h"
#include "devices/Device.h"
#include "pipeline/ImageBuffer.h"
#include "remote/SessionEvents.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerTIFF.h"
#include "settings/Progress.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/SbEx.h"
#include "ui/frame/RemoteDispatch.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/tests/FileDialogProbe.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/ScopeCleanup.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"

namespace preview_scan_test {

namespace fs = std::filesystem;

// A capture flow that answers scripted results (or throws) and records what the window saw
// while it ran.
class CRecordingFlow : public IPreviewCaptureFlow {
public:
    int GetFileKind() override { return m_kind; }
    void SetFileKind(int kind) override { m_kind = kind; }
    int RunScannerPreview(int) override { return Run(); }
    int CaptureShot(bool) override { return Run(); }
    bool HasCurrentFile() override { return m_open; }
    void StopBackgroundReader() override { m_steps.push_back("stop reader"); }
    void CloseCurrentFile() override {
        m_steps.push_back("close");
        m_open = false;
    }
    int Run() {
        ++m_runs;
        m_imagingWhileRunning = CPreviewWindow::m_nImaging.load();
        m_appImagingWhileRunning = CApp::GetImagingCount();
        if (m_during)
            m_during();
        if (m_throw)
            throw std::runtime_error("boom");
        return m_result;
    }
    int m_kind = kCaptureFileNone;
    int m_result = 0;
    bool m_throw = false;
    int m_runs = 0;
    int m_imagingWhileRunning = -1;
    int m_appImagingWhileRunning = -1;
    bool m_open = false;
    std::vector<std::string> m_steps;
    std::function<void()> m_during;
};

class PreviewScanTest : public testing::Test {
protected:
    std::unique_ptr<CPreviewWindow> Start() {
        auto window = m_rig.MakeWindow();
        window->m_askYesNo = [](const QString&) { return false; };
        window->m_showMessage = [this](const QString& text) { m_shown.push_back(text.toStdString()); };
        CDeviceSearchScope startUp;
        window->InitializeHardware();
        m_shown.clear();
        auto flow = std::make_unique<CRecordingFlow>();
        m_flow = flow.get();
        window->SetCaptureFlow(std::move(flow));
        return window;
    }
    CScanner* ScannerOf(CPreviewWindow& window) {
        CDevice* device = window.GetCurrentDevice();
        return device ? dynamic_cast<CScanner*>(device->GetScanner()) : nullptr;
    }
    void TearDown() override {
        if (CDebugSettings* settings = GetDebugSettings())
            settings->m_LoopFlags = 0;
    }
    CWindowRig m_rig;
    CRecordingFlow* m_flow = nullptr;
    std::vector<std::string> m_shown;
};

TEST_F(PreviewScanTest, ScannerStatusFollowsTheBusAndTheCaptureState) {
    const struct {
        int bus;
        int captureState;
        int code;
        bool modelText;
    } cases[] = {{6, 0, 7, false}, {6, 8, 7, false}, {9, 0, 5, true}, {9, 8, 0, false}, {9, 3, 5, false}};
    for (const auto& c : cases) {
        m_rig.m_parts.ClearBus();
        m_rig.m_parts.AddScanner(c.bus, 0);
        auto window = Start();
        ASSERT_EQ(window->GetCurrentDeviceType(), kDeviceTypeScanner) << c.bus;
        window->m_CaptureState = c.captureState;
        QString text;
        EXPECT_EQ(window->ComputeDeviceStatus(text, 42), c.code) << c.bus << " " << c.captureState;
        CScanner* scanner = ScannerOf(*window);
        ASSERT_NE(scanner, nullptr);
        const std::string model = window->GetCurrentDevice()->GetScanner()->GetScannerModelName(scanner->GetModel());
        EXPECT_EQ(text.toStdString(), c.modelText ? model : std::string()) << c.bus << " " << c.captureState;
    }
}

TEST_F(PreviewScanTest, CameraStatusFollowsTheCaptureStateAndTheIdentityRecords) {
    m_rig.m_parts.m_withCamera = true;
    m_rig.m_parts.AddCameraBack(0, 1);
    auto window = Start();
    ASSERT_TRUE(window->IsCameraDeviceSelected());
    CRecordingCameraInterface* camera = m_rig.m_parts.m_camera;
    camera->m_backModel = "Back 48";
    const struct {
        int captureState;
        const char* back;
        const char* controller;
        int code;
        const char* text;
    } cases[] = {
        {5, "", "", 8, ""},           {8, "", "", 4, ""},       {2, "", "", 42, ""},
        {0, "B", "C", 3, "Back 48"},  {0, "", "C", 8, ""},      {0, "", "", 0, ""},
        {9, "B", "C", 0, ""},
    };
    for (const auto& c : cases) {
        window->m_CaptureState = c.captureState;
        camera->m_backRecord = c.back;
        camera->m_controllerRecord = c.controller;
        QString text;
        EXPECT_EQ(window->ComputeDeviceStatus(text, 42), c.code) << c.captureState;
        EXPECT_EQ(text.toStdString(), c.text) << c.captureState;
    }
}

// The status bar's code, as the window hands it over: a device is taken for virtual by its
// name (in any case) before anything else; a camera on a virtual interface under another name
// shows the virtual code only while it is idle.
TEST_F(PreviewScanTest, TheStatusBarTellsVirtualDevicesByNameAndByInterface) {
    m_rig.m_parts.AddScanner(9, 0);
    auto window = Start();
    ASSERT_EQ(window->GetCurrentDeviceType(), kDeviceTypeScanner);
    CDevice* scanner = window->GetCurrentDevice();
    const auto shown = [&](int captureState) {
        window->m_CaptureState = captureState;
        window->UpdateDeviceStatus(true);
        return m_rig.m_frame.GetDeviceStatus();
    };
    scanner->SetName("Bench virtual scanner");
    EXPECT_EQ(shown(3), 7);
    scanner->SetName("Bench scanner");
    EXPECT_EQ(shown(3), 5);

    // Without a back on the bus the virtual camera is the current device.
    m_rig.m_parts.ClearBus();
    m_rig.m_parts.m_withCamera = true;
    window = Start();
    ASSERT_TRUE(window->IsCameraDeviceSelected());
    ASSERT_TRUE(window->IsCurrentDeviceVirtual());
    CDevice* camera = window->GetCurrentDevice();
    const struct {
        const char* name;
        int captureState;
        int code;
    } cases[] = {
        {"Bench back", 0, 6}, {"Bench back", 5, 8}, {"Bench back", 8, 4},
        {"bench Virtual back", 5, 6}, {"bench Virtual back", 0, 6},
    };
    for (const auto& c : cases) {
        camera->SetName(c.name);
        EXPECT_EQ(shown(c.captureState), c.code) << c.name << " " << c.captureState;
    }
}

TEST_F(PreviewScanTest, CameraModeFollowsTheOpenFileBeforeTheDevice) {
    m_rig.m_parts.AddScanner(0, 2);
    auto window = Start();
    EXPECT_FALSE(window->IsCameraMode());
    m_flow->m_kind = kCaptureFileCamera;
    EXPECT_TRUE(window->IsCameraMode());
    EXPECT_FALSE(window->IsCameraDeviceSelected());
}

TEST_F(PreviewScanTest, ScanPreviewAnswersAndKeepsTheStatusCode) {
    m_rig.m_parts.AddScanner(0, 2);
    const struct {
        int flowResult;
        bool busy;
        int model;
        int answer;
        int pending;
        int runs;
    } cases[] = {
        {5, false, 0, 0, 814, 1}, {1, false, 0, 0, 0, 1}, {0, false, 0, 0, 0, 1},
        {-1, false, 0, 0, 0, 1},  {0, true, 0, 1, 0, 0},  {0, false, 13, 1, 0, 0},
    };
    for (const auto& c : cases) {
        auto window = Start();
        m_flow->m_result = c.flowResult;
        window->m_bBusy = c.busy;
        ScannerOf(*window)->SetModel(c.model);
        EXPECT_EQ(window->ScanPreview(true, 0), c.answer) << c.flowResult;
        EXPECT_EQ(window->m_PendingStatusCode, c.pending) << c.flowResult;
        EXPECT_EQ(m_flow->m_runs, c.runs) << c.flowResult;
        EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
        if (c.runs) {
            EXPECT_EQ(window->m_WorkState, 0x20000);
            EXPECT_EQ(m_flow->m_kind, kCaptureFileScan);
            EXPECT_TRUE(window->m_bPreviewTaken);
            EXPECT_EQ(window->GetPreview()->ShowsImage(), c.flowResult != 5) << c.flowResult;
        }
        EXPECT_FALSE(window->IsPreviewScanning());
    }
}

TEST_F(PreviewScanTest, APreviewOverAnOpenFileStopsItsReaderBeforeClosingIt) {
    m_rig.m_parts.AddScanner(0, 2);
    auto window = Start();
    m_flow->m_open = true;
    EXPECT_EQ(window->ScanPreview(true, 0), 0);
    EXPECT_EQ(m_flow->m_steps, (std::vector<std::string>{"stop reader", "close"}));
    EXPECT_EQ(m_flow->m_runs, 1);
}

TEST_F(PreviewScanTest, ScanPreviewWithoutDeviceOrCameraModelIsRefused) {
    // No device at all: no virtual scanner either.
    auto window = m_rig.MakeWindow();
    window->m_showMessage = [this](const QString& text) { m_shown.push_back(text.toStdString()); };
    EXPECT_EQ(window->ScanPreview(true, 0), 3);
    EXPECT_EQ(m_shown, std::vector<std::string>{"No scanner or camera is selected."});
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);

    m_rig.m_parts.m_withCamera = true;
    m_rig.m_parts.AddCameraBack(0, 1);
    m_rig.Preferences().SetCameraType(99);
    auto camera = Start();
    ASSERT_TRUE(camera->IsCameraDeviceSelected());
    GetHeadlessMessageBoxPresenter().TakeShown();
    EXPECT_EQ(camera->ScanPreview(true, 0), 1);
    EXPECT_EQ(camera->m_PendingStatusCode, 133);
    EXPECT_EQ(m_flow->m_runs, 0);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    // The application asks for a camera model in its own box.
    const std::vector<CMessageBoxRequest> boxes = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_text, u"Please select a camera model in the Preferences dialog!");
    EXPECT_FALSE(camera->IsPreviewScanning());
}

TEST_F(PreviewScanTest, AFinalScanWithoutADeviceReportsThatNoneWasFound) {
    auto window = m_rig.MakeWindow();
    window->m_showMessage = [this](const QString& text) { m_shown.push_back(text.toStdString()); };
    window->RunCommand(kScanFinalButton);
    EXPECT_EQ(m_shown, std::vector<std::string>{"No device found!."});
    // Boxes held back: no message, the status is brought up to date all the same.
    m_shown.clear();
    SetMessageBoxesSuppressed(true);
    window->RunCommand(kScanFinalButton);
    SetMessageBoxesSuppressed(false);
    EXPECT_TRUE(m_shown.empty());
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

TEST_F(PreviewScanTest, Command2024HoldsTheImagingCounterAndThePollForItsRunOnly) {
    m_rig.m_parts.AddScanner(0, 2);
    const struct {
        int flowResult;
        bool throws;
        std::size_t boxes;
    } cases[] = {{0, false, 0}, {5, false, 0}, {1, false, 0}, {0, true, 1}};
    for (const auto& c : cases) {
        auto window = Start();
        m_flow->m_result = c.flowResult;
        m_flow->m_throw = c.throws;
        m_rig.m_app.ResumeICMPoll();
        const int pollBefore = m_rig.m_app.GetICMPollCounter();
        // A hires result the view still waited for belongs to the picture the preview replaces.
        window->GetPreview()->SetWaitHiresResult(true, true);
        window->RunCommand(kScanPreviewButton);
        EXPECT_FALSE(window->GetPreview()->IsWaitingForHiresResult());
        EXPECT_EQ(m_flow->m_runs, 1);
        // One counter for the whole process: the application sees the window's imaging.
        EXPECT_EQ(m_flow->m_imagingWhileRunning, 2);
        EXPECT_EQ(m_flow->m_appImagingWhileRunning, 2);
        EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
        EXPECT_EQ(CApp::GetImagingCount(), 0);
        EXPECT_EQ(m_rig.m_app.GetICMPollCounter(), pollBefore);
        ASSERT_EQ(m_shown.size(), c.boxes);
        EXPECT_EQ(window->GetPreview()->ShowsImage(), c.flowResult != 5 && !c.throws) << c.flowResult;
        if (c.throws) {
            const std::string& box = m_shown.front();
            EXPECT_EQ(box.rfind("Exception thrown:boom in File:", 0), 0u) << box;
            EXPECT_NE(box.find("PreviewWindowScan.cpp at Line:"), std::string::npos) << box;
        }
        m_shown.clear();
    }
}

// Alt+Ctrl with command 2024 over a file of the other kind takes the selected device up again
// in its own mode: the file closes, nothing is scanned or shot.
TEST_F(PreviewScanTest, AltCtrlPreviewSwitchesToTheSelectedDevicesModeWithoutScanning) {
    class CAltCtrlHeld : public IKeyStateSource {
    public:
        CAltCtrlHeld() { SetKeyStateSource(this); }
        ~CAltCtrlHeld() override { SetKeyStateSource(nullptr); }
        bool IsKeyHeld(int key) override { return key == eHeldKeyAlt || key == eHeldKeyCtrl; }
    };
    m_rig.m_parts.m_withCamera = true;
    m_rig.m_parts.AddCameraBack(0, 1);
    m_rig.Preferences().SetCameraType(5);
    auto window = Start();
    ASSERT_TRUE(window->IsCameraDeviceSelected());
    // A scan file is shown: the device scanner's source, corrected as a scan.
    m_flow->m_kind = kCaptureFileScan;
    m_flow->m_open = true;
    m_rig.m_data.SetSource(CImageData::kSourceDevice);
    m_rig.m_correction.SetSourceKind(1);
    ASSERT_FALSE(window->IsCameraMode());
    {
        CAltCtrlHeld keys;
        window->RunCommand(kScanPreviewButton);
    }
    EXPECT_TRUE(window->IsCameraMode());
    EXPECT_EQ(m_flow->m_kind, kCaptureFileCamera);
    EXPECT_FALSE(m_flow->m_open);
    EXPECT_EQ(m_flow->m_runs, 0);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    // The camera's pictures come through the file scanner, corrected as camera pictures.
    EXPECT_EQ(m_rig.m_data.GetCurrentSource(), m_rig.m_data.GetFileSource());
    EXPECT_EQ(m_rig.m_correction.GetSourceKind(), 2);
}

// A remote request that arrives while a scan runs waits in the main frame's queue; the queue's
// message goes out once the scan's imaging count is down again, and not while boxes are held.
TEST_F(PreviewScanTest, RemoteRequestsThatWaitedForAScanAreTakenUpWhenItEnds) {
    m_rig.m_parts.AddScanner(0, 2);
    const struct {
        const char* name;
        int command;
        bool suppressed;
        int posted;
    } cases[] = {
        {"preview", kScanPreviewButton, false, 1},
        {"final scan", kScanFinalButton, false, 1},
        {"preview with boxes held", kScanPreviewButton, true, 0},
    };
    CMainFrame& frame = m_rig.m_frame;
    for (const auto& c : cases) {
        auto window = Start();
        window->GetPreview()->SetHasImage(true);
        std::size_t queuedDuring = 0;
        auto arrive = [&] {
            CEventVantrelLogonRequest logon;
            EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, logon, 5, true), 1) << c.name;
            queuedDuring = frame.GetRemoteEventQueue().GetCount();
        };
        m_flow->m_during = arrive;
        window->m_saveScanToFile = [&] {
            arrive();
            return 0;
        };
        GetHeadlessWindowMessagePoster().TakePosted();
        SetMessageBoxesSuppressed(c.suppressed);
        window->RunCommand(c.command);
        SetMessageBoxesSuppressed(false);
        EXPECT_EQ(queuedDuring, 1u) << c.name;
        int posted = 0;
        for (const CPostedWindowMessage& message : GetHeadlessWindowMessagePoster().TakePosted())
            if (message.m_window == ToWindowHandle(&frame) && message.m_message == kRemoteQueueMessage)
                ++posted;
        EXPECT_EQ(posted, c.posted) << c.name;
        // The posted message carries the waiting request out.
        if (posted)
            DrainRemoteEventQueue(&frame);
        EXPECT_EQ(frame.GetRemoteEventQueue().GetCount(), c.posted ? 0u : 1u) << c.name;
        while (frame.GetRemoteEventQueue().GetCount() > 0)
            frame.GetRemoteEventQueue().TakeFirst();
    }
}

// The preview and final-scan commands start from the crop tool whatever picker was active; a
// preview of its own (a shot the camera body triggered) leaves a picker other than the detail
// pick alone.
TEST_F(PreviewScanTest, ThePreviewAndFinalScanCommandsGoBackToTheCropToolFirst) {
    m_rig.m_parts.AddScanner(0, 2);
    for (int command : {kScanPreviewButton, kScanFinalButton}) {
        auto window = Start();
        window->GetPreview()->SetHasImage(true);
        CToolManager* tools = m_rig.m_app.EnsureToolManager();
        window->InitToolHandlers(tools);
        tools->SetTool(CToolManager::kColorPickTool, new CToolHandler(nullptr, QCursor(), nullptr));
        tools->SelectTool(CToolManager::kColorPickTool);
        if (command == kScanPreviewButton) {
            EXPECT_EQ(window->ScanPreview(true, 0), 0);
            EXPECT_EQ(tools->GetCurrentIndex(), CToolManager::kColorPickTool);
        }
        int toolDuringRun = -1;
        m_flow->m_during = [&] { toolDuringRun = tools->GetCurrentIndex(); };
        window->m_saveScanToFile = [&] {
            toolDuringRun = tools->GetCurrentIndex();
            return 0;
        };
        window->RunCommand(command);
        EXPECT_EQ(toolDuringRun, CToolManager::kCropTool) << command;
        EXPECT_EQ(tools->GetCurrentIndex(), CToolManager::kCropTool) << command;
    }
}

// A progress whose Cancel was pressed or not.
class CScanProgress : public CProgress {
public:
    explicit CScanProgress(bool cancelled) : m_cancelled(cancelled) {}
    bool IsCancelled() override { return m_cancelled; }

private:
    bool m_cancelled;
};

// Lookups of string-table text 0, which no table has (a test loads no table, so the texts the
// window looks up without an English one miss here too).
int gStringZeroLookups = 0;
void CountStringZeroLookups(ETextLookup kind, int, unsigned number, bool) {
    if (kind == ETextLookup::eString && number == 0)
        ++gStringZeroLookups;
}

// After a scan that saved a file, the next one that saves none: the status bar never goes on
// saying "Final scan done." (neither while it runs nor when its message is up), and it says
// "Cancelled" only when the user stopped the scan, not for a failure that answered 1 after
// its own message. Clearing the pane looks up no text.
TEST_F(PreviewScanTest, AFinalScanThatSavedNothingLeavesNoDoneTextAndTellsOnlyAUsersCancel) {
    m_rig.m_parts.AddScanner(0, 2);
    gStringZeroLookups = 0;
    SetTextLookupListener(&CountStringZeroLookups);
    CScopeCleanup listener([] { SetTextLookupListener(nullptr); });
    const struct {
        const char* name;
        int result;
        bool userCancelled;
        const char* after;
    } cases[] = {
        {"cancelled by the user", 1, true, "Cancelled"},
        {"a write failure already reported", 1, false, ""},
        {"not enough disk space", 1000, false, ""},
        {"a scanner error", 7, false, ""},
    };
    CSbEx* bar = m_rig.m_frame.GetStatusBar();
    ASSERT_NE(bar, nullptr);
    for (const auto& c : cases) {
        auto window = Start();
        window->GetPreview()->SetHasImage(true);
        m_rig.m_data.SetProgress(new CScanProgress(false));
        window->m_saveScanToFile = [] { return 0; };
        window->RunCommand(kScanFinalButton);
        ASSERT_EQ(bar->GetPaneText(0).toStdString(), "Final scan done.") << c.name;

        std::string during = "(not scanned)";
        window->m_saveScanToFile = [&] {
            during = bar->GetPaneText(0).toStdString();
            m_rig.m_data.SetProgress(new CScanProgress(c.userCancelled));
            return c.result;
        };
        m_shown.clear();
        window->RunCommand(kScanFinalButton);
        EXPECT_EQ(during, "") << c.name;
        EXPECT_EQ(bar->GetPaneText(0).toStdString(), c.after) << c.name;
        if (c.result == 1000) {
            EXPECT_EQ(m_shown.size(), 1u) << c.name;
        }
    }
    m_rig.m_data.SetProgress(nullptr);
    EXPECT_EQ(gStringZeroLookups, 0);
}

TEST_F(PreviewScanTest, ImagingCounterMakesTheApplicationBusy) {
    const bool idle = CApp::IsUIIdle();
    {
        CImagingScope imaging;
        EXPECT_FALSE(CApp::IsUIIdle());
    }
    EXPECT_EQ(CApp::IsUIIdle(), idle);
}

TEST_F(PreviewScanTest, LoopedFinalScansRepeatUntilAFailingResult) {
    m_rig.m_parts.AddScanner(0, 2);
    auto window = Start();
    window->GetPreview()->SetHasImage(true);
    GetDebugSettings()->m_LoopFlags = kLoopFinalScanBit;
    const std::vector<int> results = {0, -1, 0, 7, 0};
    std::size_t calls = 0;
    bool busyDuringScan = false;
    window->m_saveScanToFile = [&] {
        busyDuringScan = window->m_bBusy && CPreviewWindow::m_nImaging.load() == 1;
        return results[calls++];
    };
    m_rig.m_app.ResumeICMPoll();
    const int pollBefore = m_rig.m_app.GetICMPollCounter();
    window->RunCommand(kScanFinalButton);
    EXPECT_EQ(calls, 4u);
    EXPECT_TRUE(busyDuringScan);
    EXPECT_EQ(GetDebugSettings()->m_LoopFlags & kLoopFinalScanBit, 0);
    EXPECT_FALSE(window->m_bBusy);
    EXPECT_EQ(window->m_WorkState, 0x40000);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    EXPECT_EQ(m_rig.m_app.GetICMPollCounter(), pollBefore);

    // Without a preview image nothing is saved, and the counter and poll are balanced.
    window->GetPreview()->SetHasImage(false);
    window->RunCommand(kScanFinalButton);
    EXPECT_EQ(calls, 4u);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    EXPECT_EQ(m_rig.m_app.GetICMPollCounter(), pollBefore);
}

// The scan's save dialog: a bare name starts in the folder of the last save (the folder
// remembered for saving a scan), else in the user's pictures folder, else in the home folder;
// never in the folder the program runs in.
TEST_F(PreviewScanTest, TheSaveDialogStartsInTheLastFolderUsedElseInThePictures) {
    m_rig.m_parts.AddScanner(0, 2);
    auto window = Start();
    const fs::path root = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "save_dialog_start";
    fs::remove_all(root);
    for (const char* folder : {"pictures", "last", "program"})
        fs::create_directories(root / folder);
    const fs::path startedIn = fs::current_path();
    fs::current_path(root / "program");
    ::setenv("XDG_PICTURES_DIR", (root / "pictures").c_str(), 1);
    // Nothing remembered yet for saving a scan.
    ForgetFileDialogLocation(8);
    // Runs the dialog for the name; answers the folder it opened in, and saves as saveAs
    // (or cancels without one).
    const auto folderOfRun = [&](const char* name, const fs::path& saveAs) {
        QString opened;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            opened = dialog->directory().absolutePath();
            if (saveAs.empty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(QString::fromStdString(saveAs.string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        const SSaveScanDialog request{u"Save", "Tiff Files (*.tif)|*.tif||", ".tif", QString(name).toStdU16String()};
        std::u16string path;
        const bool saved = window->RunSaveDialog(request, path);
        EXPECT_EQ(saved, !saveAs.empty()) << name;
        return opened.toStdString();
    };
    // An absolute name opens in its own folder; the save there is remembered.
    EXPECT_EQ(folderOfRun((root / "last" / "a.tif").c_str(), root / "last" / "a.tif"), (root / "last").string());
    EXPECT_EQ(folderOfRun("Scan1", {}), (root / "last").string());
    // The remembered folder gone: the pictures folder, and without that the home folder.
    fs::remove_all(root / "last");
    EXPECT_EQ(folderOfRun("Scan1", {}), (root / "pictures").string());
    fs::remove_all(root / "pictures");
    EXPECT_EQ(folderOfRun("Scan1", {}), QDir::homePath().toStdString());
    ::unsetenv("XDG_PICTURES_DIR");
    fs::current_path(startedIn);
    fs::remove_all(root);
}

TEST_F(PreviewScanTest, ScanMenuTextsFollowTheButtonCaptions) {
    m_rig.m_parts.AddScanner(0, 2);
    auto window = Start();
    QMainWindow main;
    QMenu* file = main.menuBar()->addMenu("File");
    SetAppMainWindow(&main);
    const struct {
        const char* previewCaption;
        const char* finalCaption;
        const char* item0;
        const char* item1;
    } cases[] = {
        {"Preview", "&Scan...", "&Preview\tCtrl+N", "&Scan\tCtrl+S"},
        {"", "Save...", "&Preview\tCtrl+N", "&Save\tCtrl+S"},
    };
    for (const auto& c : cases) {
        file->clear();
        AppendMenuItem(0, file, 32958, "old 0");
        AppendMenuItem(0, file, 32959, "old 1");
        qobject_cast<QAbstractButton*>(window->GetControl(kScanPreviewButton))->setText(c.previewCaption);
        qobject_cast<QAbstractButton*>(window->GetControl(kScanFinalButton))->setText(c.finalCaption);
        window->UpdateScanMenuTexts();
        EXPECT_EQ(file->actions()[0]->text().toStdString(), c.item0);
        EXPECT_EQ(file->actions()[1]->text().toStdString(), c.item1);
        EXPECT_EQ(GetActionCommand(file->actions()[0]), 32958);
    }
    // An item that already holds the text (in any case) is not replaced.
    file->clear();
    AppendMenuItem(0, file, 32958, "&PREVIEW\tCTRL+N");
    AppendMenuItem(0, file, 32959, "old 1");
    qobject_cast<QAbstractButton*>(window->GetControl(kScanPreviewButton))->setText("Preview");
    window->UpdateScanMenuTexts();
    EXPECT_EQ(file->actions()[0]->text().toStdString(), "&PREVIEW\tCTRL+N");
    // The captions the panel layout sets reach the menu too (here the buttons' own: the
    // test loads no strings to replace them).
    file->clear();
    AppendMenuItem(0, file, 32958, "old 0");
    AppendMenuItem(0, file, 32959, "old 1");
    qobject_cast<QAbstractButton*>(window->GetControl(kScanPreviewButton))->setText("Preview");
    qobject_cast<QAbstractButton*>(window->GetControl(kScanFinalButton))->setText("Scan...");
    window->UpdateScanButtonCaptions();
    EXPECT_EQ(file->actions()[0]->text().toStdString(), "&Preview\tCtrl+N");
    EXPECT_EQ(file->actions()[1]->text().toStdString(), "&Scan\tCtrl+S");
    SetAppMainWindow(nullptr);
}

} // namespace preview_scan_test

namespace preview_scan_test {

// Ctrl as the key-state source reports it: held once the flow has run `after` times.
class CCtrlAfterRuns : public IKeyStateSource {
public:
    CCtrlAfterRuns(const CRecordingFlow& flow, int after) : m_flow(flow), m_after(after) {}
    bool IsKeyHeld(int key) override { return key == eHeldKeyCtrl && m_flow.m_runs >= m_after; }

private:
    const CRecordingFlow& m_flow;
    int m_after;
};

TEST_F(PreviewScanTest, LoopedPreviewsWaitForTheDrawnResultAndEnd) {
    m_rig.m_parts.AddScanner(0, 2);
    // Ctrl held after the third preview; or the third preview fails (the result is set once
    // the second has run).
    const struct {
        int ctrlAfter;
        int failAt;
        int runs;
        int pending;
    } cases[] = {{3, 0, 3, 0}, {100, 2, 3, 814}};
    for (const auto& c : cases) {
        auto window = Start();
        GetDebugSettings()->m_LoopFlags = kLoopPreviewBit;
        CCtrlAfterRuns keys(*m_flow, c.ctrlAfter);
        SetKeyStateSource(&keys);
        // Each scan's result is "drawn" later by the update thread's signal.
        const std::function<void()> signal = window->GetLoopEventSignal();
        CRecordingFlow* flow = m_flow;
        int failAt = c.failAt;
        QTimer drawn;
        QObject::connect(&drawn, &QTimer::timeout, [&] {
            if (flow->m_runs == failAt)
                flow->m_result = 5;
            signal();
        });
        drawn.start(5);
        window->RunCommand(kScanPreviewButton);
        SetKeyStateSource(nullptr);
        EXPECT_EQ(m_flow->m_runs, c.runs) << c.ctrlAfter;
        EXPECT_EQ(window->m_PendingStatusCode, c.pending) << c.ctrlAfter;
        EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    }
}

} // namespace preview_scan_test

namespace preview_scan_test {

TEST_F(PreviewScanTest, AThrowingFinalScanIsShownAndPassedOnWithEverythingReleased) {
    m_rig.m_parts.AddScanner(0, 2);
    auto window = Start();
    window->GetPreview()->SetHasImage(true);
    GetDebugSettings()->m_LoopFlags = kLoopFinalScanBit;
    window->m_saveScanToFile = []() -> int { throw std::runtime_error("disk gone"); };
    m_rig.m_app.ResumeICMPoll();
    const int pollBefore = m_rig.m_app.GetICMPollCounter();
    EXPECT_THROW(window->RunCommand(kScanFinalButton), std::runtime_error);
    EXPECT_EQ(m_shown, std::vector<std::string>{"disk gone"});
    EXPECT_EQ(GetDebugSettings()->m_LoopFlags & kLoopFinalScanBit, 0);
    EXPECT_FALSE(window->m_bBusy);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    EXPECT_EQ(m_rig.m_app.GetICMPollCounter(), pollBefore);
}

TEST_F(PreviewScanTest, TheFinalScanButtonNamesTheSaveOfAFileOrACamera) {
    m_rig.m_parts.AddScanner(0, 2);
    auto window = Start();
    auto* button = qobject_cast<QAbstractButton*>(window->GetControl(kScanFinalButton));
    ASSERT_NE(button, nullptr);
    window->UpdateScanButtonText();
    EXPECT_EQ(button->text().toStdString(), "Scan...");
    m_rig.m_data.EnsureFileSource();
    m_rig.m_data.SetSource(CImageData::kSourceFile);
    window->UpdateScanButtonText();
    EXPECT_EQ(button->text().toStdString(), "Save...");
    // The same text in another case is kept as it is.
    button->setText("SAVE...");
    window->UpdateScanButtonText();
    EXPECT_EQ(button->text().toStdString(), "SAVE...");
}

} // namespace preview_scan_test

namespace preview_scan_test {

TEST_F(PreviewScanTest, TheFinalScanReachesTheApplicationsSaveAndItsDialog) {
    m_rig.m_parts.AddScanner(0, 2);
    auto window = Start();
    // The application's own working image, which its save scans.
    m_rig.m_app.InitPreferencesAndProcessing();
    ASSERT_NE(m_rig.m_app.GetImageData(), nullptr);
    m_rig.m_frame.SetPreviewWindow(window.get());
    m_rig.m_app.SetPreviewView(window->GetPreview());
    ASSERT_EQ(m_rig.m_app.GetPreviewWindow(), window.get());
    window->GetPreview()->SetHasImage(true);
    std::vector<std::string> filters;
    window->m_saveDialog = [&](const SSaveScanDialog& request, std::u16string&) {
        filters.push_back(request.filter);
        return false;
    };
    window->RunCommand(kScanFinalButton);
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_NE(filters.front().find("*.tif"), std::string::npos) << filters.front();
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    m_rig.m_app.SetPreviewView(nullptr);
    m_rig.m_frame.SetPreviewWindow(nullptr);
}

// Without a test's stand-in the final scan asks through the program's save dialog: titled
// "Save", on the remembered-folder slot of saving a scan, opening in the folder remembered
// there.
TEST_F(PreviewScanTest, TheFinalScansSaveDialogOpensInTheFolderRememberedForSavingAScan) {
    m_rig.m_parts.AddScanner(0, 2);
    auto window = Start();
    m_rig.m_app.InitPreferencesAndProcessing();
    m_rig.m_frame.SetPreviewWindow(window.get());
    m_rig.m_app.SetPreviewView(window->GetPreview());
    window->GetPreview()->SetHasImage(true);
    const fs::path remembered = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "scan_save_slot";
    fs::create_directories(remembered);
    ASSERT_TRUE(GetFileDialogLocations().SetLocation(8, remembered.u16string() + u"/"));
    SFileDialogSeen seen;
    AnswerNextFileDialog(&seen, {});
    window->RunCommand(kScanFinalButton);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.location, 8);
    EXPECT_EQ(seen.title, QStringLiteral("Save"));
    EXPECT_EQ(seen.opened.toStdString(), remembered.string());
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    ForgetFileDialogLocation(8);
    fs::remove_all(remembered);
    m_rig.m_app.SetPreviewView(nullptr);
    m_rig.m_frame.SetPreviewWindow(nullptr);
}

} // namespace preview_scan_test

namespace preview_scan_test {

// The main road: the application's working image, a simulated film scanner of model 11 behind
// the real SCSI generic transport and the window wired into the application as start-up
// wires it.
class ScannerRoadTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(m_data, nullptr);
        ASSERT_NE(m_data->GetDeviceScanner(), nullptr);
        ASSERT_EQ(m_data->GetCurrentSource(), m_data->GetDeviceScanner());
    }
    CScannerRoadRig m_road;
    CImageData* m_data = m_road.m_data;
    std::unique_ptr<CPreviewWindow>& m_window = m_road.m_window;
    std::vector<std::string>& m_shown = m_road.m_shown;
};

TEST_F(ScannerRoadTest, APrescanFillsThePreview) {
    // The scanner answers through its node, and the status bar shows it online.
    EXPECT_FALSE(m_road.m_scsi.m_nodes.requests.empty());
    m_window->UpdateDeviceStatus(true);
    EXPECT_EQ(m_road.m_rig.m_frame.GetDeviceStatus(), 7);
    m_window->RunCommand(kScanPreviewButton);
    EXPECT_TRUE(m_shown.empty()) << m_shown.front();
    EXPECT_EQ(m_window->m_PendingStatusCode, 0);
    EXPECT_TRUE(m_window->GetPreview()->ShowsImage());
    CScanner* scanner = m_data->GetDeviceScanner();
    const CScanSpec request = scanner->MakePreviewSpec(m_data->GetPreviewBuffer()->GetCapacity());
    EXPECT_GT(request.GetPixelCount(), 0u);
    EXPECT_EQ(m_data->GetPreviewPixelCount(), request.GetPixelCount());
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

// A preview after a shown file goes back to the scanner: the view is fitted to the window
// again and the zoom readout shows the fitted scale, not the file's zoom.
TEST_F(ScannerRoadTest, APreviewAfterAShownFileFitsTheViewAndShowsItsZoom) {
    m_window->RunCommand(kScanPreviewButton);
    CPreview* preview = m_window->GetPreview();
    ASSERT_TRUE(preview->ShowsImage());
    const float fitted = preview->GetZoomFactor();
    ASSERT_LT(fitted, 1.0f);
    ASSERT_NE(m_data->EnsureFileSource(), nullptr);
    m_data->SetSource(CImageData::kSourceFile);
    preview->SetZoom(static_cast<std::uint32_t>(fitted * 3000.0f));
    m_window->UpdateZoomLabel();
    ASSERT_NE(preview->GetZoomFactor(), fitted);
    m_window->RunCommand(kScanPreviewButton);
    EXPECT_EQ(m_data->GetCurrentSource(), m_data->GetDeviceScanner());
    EXPECT_TRUE(preview->ShowsImage());
    const float shown = preview->GetZoomFactor();
    EXPECT_LT(shown, 1.0f);
    auto* label = dynamic_cast<QLabel*>(m_window->GetControl(kZoomLabel));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), std::to_string(static_cast<int>(shown * 100.0f)) + "%");
    // Fitted already: fitting again changes nothing.
    preview->FitToPage();
    EXPECT_FLOAT_EQ(preview->GetZoomFactor(), shown);
}

TEST_F(ScannerRoadTest, AFinalScanWritesTheTiff) {
    CImageData* data = m_data;
    auto& window = m_window;
    CImageDescription* description = data->GetDescription();
    description->m_cropLeft = 0.0f;
    description->m_cropRight = 0.508f;
    description->m_cropTop = 1.0f;
    description->m_cropBottom = 1.254f;
    description->m_resolution = 1600;
    description->m_zoom = 100.0f;
    data->GetCorrection()->m_mode = 1;
    data->GetDeviceScanner()->SetImageDescription(description);
    window->GetPreview()->SetHasImage(true);
    const std::string target = (std::filesystem::temp_directory_path() / "vantrel-pw-scan.tif").string();
    std::filesystem::remove(target);
    window->m_saveDialog = [&](const SSaveScanDialog&, std::u16string& path) {
        path = QString::fromStdString(target).toStdU16String();
        return true;
    };
    window->RunCommand(kScanFinalButton);
    EXPECT_TRUE(m_shown.empty()) << m_shown.front();
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
        const std::string command = "tiffinfo '" + target + "' 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        EXPECT_NE(out.find("Image Width: 320 Image Length: 160"), std::string::npos) << out;
        EXPECT_NE(out.find("Bits/Sample: 16"), std::string::npos) << out;
        EXPECT_NE(out.find("Resolution: 1600, 1600 pixels/inch"), std::string::npos) << out;
    }
    std::filesystem::remove(target);
}

// A turned final scan: while the scan is turned into the file the preview's status text says
// so under the wait cursor; afterwards the text is gone and the file holds the turned picture.
class CStatusAtWaitCursor : public IWaitCursor {
public:
    explicit CStatusAtWaitCursor(CSbEx* bar) : m_bar(bar) {}
    void BeginWaitCursor() override { m_seen.push_back(m_bar->GetPaneText(2).toStdString()); }
    void EndWaitCursor() override {}
    CSbEx* m_bar;
    std::vector<std::string> m_seen;
};

TEST_F(ScannerRoadTest, ATurnedFinalScanSaysSoInThePreviewWhileItTurns) {
    CImageDescription* description = m_data->GetDescription();
    description->m_cropLeft = 0.0f;
    description->m_cropRight = 0.508f;
    description->m_cropTop = 1.0f;
    description->m_cropBottom = 1.254f;
    description->m_resolution = 1600;
    description->m_zoom = 100.0f;
    description->m_rotation = 90;
    m_data->GetCorrection()->m_mode = 1;
    m_data->GetDeviceScanner()->SetImageDescription(description);
    m_window->GetPreview()->SetHasImage(true);
    const std::string target = (std::filesystem::temp_directory_path() /
                                ("vantrel-pw-turned-" + std::to_string(::getpid()) + ".tif")).string();
    std::filesystem::remove(target);
    m_window->m_saveDialog = [&](const SSaveScanDialog&, std::u16string& path) {
        path = QString::fromStdString(target).toStdU16String();
        return true;
    };
    CSbEx* bar = m_road.m_rig.m_frame.GetStatusBar();
    ASSERT_NE(bar, nullptr);
    CStatusAtWaitCursor cursor(bar);
    IWaitCursor* installed = GetWaitCursor();
    SetWaitCursor(&cursor);
    m_window->RunCommand(kScanFinalButton);
    SetWaitCursor(installed);
    description->m_rotation = 0;
    EXPECT_TRUE(m_shown.empty()) << m_shown.front();
    EXPECT_NE(std::find(cursor.m_seen.begin(), cursor.m_seen.end(), "Rotating..."), cursor.m_seen.end())
        << "no wait cursor over the rotation's status text";
    EXPECT_EQ(bar->GetPaneText(2), QString());
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
        std::string out;
        if (FILE* pipe = popen(("tiffinfo '" + target + "' 2>/dev/null").c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        EXPECT_NE(out.find("Image Width: 160 Image Length: 320"), std::string::npos) << out;
    }
    std::filesystem::remove(target);
}

// The film scanner that the start-up's device search makes current selects its colour device
// in the application's colour manager: the factory profile named after the model's family
// (model 11, "Sindral 530", is of the family "Sindral 530 v2"), which a setup's device profile
// ".dp:" then stands for.
TEST(ScannerColourDevice, TheCurrentScannerSelectsItsFamilysFactoryProfile) {
    const fs::path folder = fs::temp_directory_path() / ("vantrel-scanner-profile-" + std::to_string(getpid()));
    fs::create_directories(folder);
    cmsHPROFILE factory = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(factory, (folder / "Sindral 530 v2.icc").c_str()));
    cmsCloseProfile(factory);
    SetSystemProfileFolders({folder.string()});
    {
        CScannerRoadRig road;
        CICMColorManager* manager = road.m_rig.m_app.GetColorManager();
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(road.m_data->GetColorManager(), manager);
        EXPECT_EQ(manager->GetDeviceProfile().GetName(), "Sindral 530 v2");
        EXPECT_EQ(manager->ResolveProfileSpec(CFileSpec(".dp:"), 0).GetName(), "Sindral 530 v2");
    }
    SetSystemProfileFolders({});
    fs::remove_all(folder);
}

} // namespace preview_scan_test
