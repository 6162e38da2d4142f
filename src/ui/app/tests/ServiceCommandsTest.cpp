// The service and calibration commands: their update rules by service kind and camera mode,
// the choice of the service position dialog, the device-busy guard and the memory self-test
// sent through the real scanner object to the simulated film scanner.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "AppTestSupport.h"
#include "core/DeviceID.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "scanner/ScannerSCSIPC.h"
#include "testing/HexText.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "ui/app/App.h"
#include "ui/frame/DebugWindowLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ServiceCommandLinks.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace service_commands_test {

class CServiceTestWindow : public IPreviewWindowLink, public IServiceCommandLinks {
public:
    QWidget* GetWindow() override { return &m_widget; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_deviceType; }
    bool IsCameraMode() override { return m_cameraMode; }
    bool IsCommandRunning() override { return m_commandFlag; }
    void ConfigureForCurrentDevice(bool) override { m_calls.push_back("configure"); }

    bool IsDeviceBusy() override { return m_busy; }
    void SetDeviceBusy(bool busy) override { m_busy = busy; }
    void SetCommandFlag(bool running) override { m_commandFlag = running; }
    int GetScannerStateValue() override { return m_state; }
    bool PassesCalibrationCheck() override { return true; }
    void RunCCDImprintCalibration() override { m_calls.push_back(m_busy ? "imprint (busy)" : "imprint"); }
    void OnCalibrate() override { m_calls.push_back("focus"); }
    void OnWhiteCalibration() override { m_calls.push_back("white"); }
    void OnCheckFeeder() override { m_calls.push_back(m_busy ? "feeder check (busy)" : "feeder check"); }
    bool IsFeederMaintenanceEnabled() override { return true; }
    void OnFeederMaintenance() override { m_calls.push_back("feeder command"); }

    QWidget m_widget;
    int m_deviceType = 0;
    bool m_cameraMode = false;
    bool m_busy = false;
    bool m_commandFlag = false;
    int m_state = 0;
    std::vector<std::string> m_calls;
};

// Records which window was asked for and whether the device-busy flag was up meanwhile.
class CRecordingServiceWindows : public IServiceWindows {
public:
    explicit CRecordingServiceWindows(CServiceTestWindow& window) : m_window(window) {}
    void RunMonitorWindow(CImageData*) override { Record("monitor"); }
    void RunMotorPositionsDialog(CScannerSCSI*) override { Record("motor positions"); }
    void RunServicePositionDialog(CScannerSCSI*, bool newer) override {
        Record(newer ? "CServicePositionDialog" : "CServicePosition510Dialog");
    }
    void RunScannerInfoDialog(CScannerSCSI*) override { Record("scanner info"); }
    void ShowPreventiveMaintenanceWindow(CScannerSCSI*) override { Record("preventive maintenance"); }
    void RunFeederMaintenanceWindow(CScannerSCSI*) override { Record("feeder maintenance"); }
    void Record(const std::string& what) { m_window.m_calls.push_back(what + (m_window.m_busy ? " (busy)" : "")); }

    CServiceTestWindow& m_window;
};

// The application with the test's scanner object in place of the image data's.
class CServiceApp : public CApp {
public:
    CScannerSCSI* GetScannerObject() const override { return m_scanner; }
    CScannerSCSI* m_scanner = nullptr;
};

class ServiceCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        m_app = std::make_unique<CServiceApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        m_app->SetServiceWindows(std::make_unique<CRecordingServiceWindows>(m_view.m_window));
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_presenter);
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        m_app->GetMainFrame()->SetPreviewWindow(&m_view.m_window.m_widget);
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        m_scanner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
    }
    // The simulated scanner of the product behind a recording transport, and the real
    // scanner object attached to it.
    void Plug(const std::string& product) {
        m_sim = std::make_shared<CSimulatedFilmScanner>("Quorax", product, "R123");
        m_bus = std::make_shared<CSimulatedBus>();
        m_bus->Attach(CDeviceID(0, 3), m_sim);
        m_transport = std::make_unique<CRecordingTransport>(m_bus);
        m_transport->SetDeviceID(CDeviceID(0, 3));
        m_transport->SetConnected(true);
        m_scanner = std::make_unique<CScannerSCSIPC>(&m_clock);
        m_scanner->SetInterface(m_transport.get());
        m_app->m_scanner = m_scanner.get();
    }
    std::vector<std::string> Blocks(std::size_t from) const {
        std::vector<std::string> blocks;
        const auto& received = m_sim->Received();
        for (std::size_t i = from; i < received.size(); ++i)
            if (received[i].cdb[0] != 0xDF)
                blocks.push_back(vantrel_testing::Hex(received[i].cdb));
        return blocks;
    }
    bool Enabled(int command) { return QueryCommandState(command, m_app->GetMainFrame()->GetCommandChain()).m_enabled; }
    bool Run(int command) { return m_app->ExecuteCommand(command); }
    CServiceTestWindow& Window() { return m_view.m_window; }

    CTestDebugSink m_sink;
    CFakePreviewViewOf<CServiceTestWindow> m_view;
    CHeadlessMessageBoxPresenter m_presenter;
    std::unique_ptr<CServiceApp> m_app;
    CManualClock m_clock{1000};
    std::shared_ptr<CSimulatedFilmScanner> m_sim;
    std::shared_ptr<CSimulatedBus> m_bus;
    std::unique_ptr<CRecordingTransport> m_transport;
    std::unique_ptr<CScannerSCSIPC> m_scanner;
};

TEST_F(ServiceCommandsTest, TheNewerServiceCommandsNeedServiceKindTwoAndScanMode) {
    const struct {
        const char* product;
        int kind;
    } cases[] = {{"Sindral 540", 2}, {"Sindral 505", 0}};
    for (const auto& c : cases) {
        Plug(c.product);
        ASSERT_EQ(m_app->GetServiceKind(), c.kind) << c.product;
        const bool newer = c.kind == 2;
        Window().m_cameraMode = false;
        EXPECT_EQ(Enabled(41669), newer) << c.product;
        EXPECT_EQ(Enabled(41670), newer) << c.product;
        EXPECT_TRUE(Enabled(41668)) << c.product;
        EXPECT_TRUE(Enabled(32980)) << c.product;
        Window().m_cameraMode = true;
        for (int command : {41666, 41667, 41668, 41669, 41670, 32980, 32981})
            EXPECT_FALSE(Enabled(command)) << c.product << " " << command;
    }
    // Without a current device nothing of the service is offered.
    Window().m_cameraMode = false;
    Window().m_deviceType = -1;
    for (int command : {41666, 41667, 41668, 41669, 41670})
        EXPECT_FALSE(Enabled(command)) << command;
}

TEST_F(ServiceCommandsTest, ThePositionDialogFollowsTheServiceKindAndTheBusyFlagBlocksEveryCommand) {
    Plug("Sindral 540"); // service kind 2
    EXPECT_TRUE(Run(41668));
    Plug("Sindral 505");
    m_app->m_scanner = m_scanner.get();
    // Kind 0 has no 41669; 41668 opens the older dialog.
    EXPECT_TRUE(Run(41668));
    EXPECT_EQ(Window().m_calls,
              (std::vector<std::string>{"CServicePositionDialog (busy)", "CServicePosition510Dialog (busy)"}));
    EXPECT_FALSE(Window().m_busy);

    // Another service command still running: nothing happens, the flag stays.
    Plug("Sindral 540");
    Window().m_calls.clear();
    Window().m_busy = true;
    const std::size_t from = m_sim->Received().size();
    for (int command : {41665, 41666, 41667, 41668, 41669, 41670})
        Run(command);
    EXPECT_TRUE(Window().m_calls.empty());
    EXPECT_TRUE(Blocks(from).empty());
    EXPECT_TRUE(Window().m_busy);
}

TEST_F(ServiceCommandsTest, TheMemoryTestSendsSendDiagnosticAndReportsItsStatus) {
    Plug("Sindral 540");
    std::size_t from = m_sim->Received().size();
    ASSERT_TRUE(Run(41670));
    std::vector<std::string> blocks = Blocks(from);
    ASSERT_FALSE(blocks.empty());
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), "1D 00 01 00 00 00"), blocks.end());
    std::vector<CMessageBoxRequest> shown = m_presenter.TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(WideToUtf8String(shown.back().m_text), "SDRam verified OK");
    EXPECT_EQ(shown.back().m_type, 16u);
    EXPECT_EQ(shown.back().m_helpContext, 0u);
    EXPECT_FALSE(Window().m_busy);

    m_sim->memoryFault = true;
    ASSERT_TRUE(Run(41670));
    shown = m_presenter.TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(WideToUtf8String(shown.back().m_text), "SDRam error!");
    EXPECT_FALSE(Window().m_busy);
}

TEST_F(ServiceCommandsTest, CalibrationsFollowTheStateValueAndTheFeederCheckSetsBothFlags) {
    Plug("Sindral 540");
    for (int state : {0, 2}) {
        Window().m_state = state;
        EXPECT_TRUE(Enabled(32980)) << state;
        EXPECT_TRUE(Enabled(41665)) << state;
    }
    Window().m_state = 1;
    EXPECT_FALSE(Enabled(32980));
    EXPECT_FALSE(Enabled(32981));
    EXPECT_FALSE(Enabled(33076));
    Window().m_state = 0;
    Run(32980);
    Run(32981);
    Run(41665);
    Run(33076);
    EXPECT_EQ(Window().m_calls, (std::vector<std::string>{"focus", "white", "imprint (busy)", "feeder check (busy)"}));
    EXPECT_FALSE(Window().m_busy);
    EXPECT_FALSE(Window().m_commandFlag);
    // While a command runs the sequence is ignored.
    Window().m_calls.clear();
    Window().m_commandFlag = true;
    Run(33076);
    EXPECT_TRUE(Window().m_calls.empty());
}

// The feeder maintenance command is the preview window's: it opens the window for its scanner
// and then follows the device and the feeder, the application opens nothing itself.
TEST_F(ServiceCommandsTest, FeederMaintenanceIsThePreviewWindowsCommand) {
    Plug("Sindral 540");
    EXPECT_TRUE(Enabled(33055));
    Run(33055);
    EXPECT_EQ(Window().m_calls, (std::vector<std::string>{"feeder command"}));
}

// The debug value dialog's command reconfigures the preview window, also after Cancel.
class CCancelledValueDialog : public IDebugValueDialog {
public:
    int DoModal() override { return 2; }
};

TEST_F(ServiceCommandsTest, TheDebugValueDialogReconfiguresThePreviewAfterCancelToo) {
    m_app->SetDebugValueDialogFactory([] { return std::make_unique<CCancelledValueDialog>(); });
    m_app->OnDebugValues();
    EXPECT_EQ(Window().m_calls, (std::vector<std::string>{"configure"}));
}

} // namespace service_commands_test
