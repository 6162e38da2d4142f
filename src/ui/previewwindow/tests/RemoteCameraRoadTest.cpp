// The remote camera set-up end to end: a client on the loopback logs on to the real server
// window, whose requests go through the main frame's dispatch to the preview window running a
// simulated camera back; the answers come back over the socket.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QComboBox>

#include "camera/capture/CameraPC.h"
#include "camera/capture/CaptureFetcher.h"
#include "camera/commands/CameraHW.h"
#include "core/MessageBox.h"
#include "core/Mutex.h"
#include "devices/Device.h"
#include "remote/CameraSetupEvents.h"
#include "remote/SessionEvents.h"
#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/QtPlatform.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCameraInterface.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "ui/previewwindow/tests/SteppedCameraParts.h"
#include "ui/remote/TQRPServerWindowLink.h"
#include "ui/remote/tests/ServerWindowTestSupport.h"
#include "ui/tools/CustomFrameWindowFactory.h"
#include "ui/tools/ExposureWindow.h"

namespace remote_camera_road_test {

namespace fs = std::filesystem;

const CDeviceID kBackAddress(0, 1);

using CRoadParts = CSteppedCameraParts;

class RemoteCameraRoadTest : public testing::Test {
protected:
    void SetUp() override {
        // The server window's socket news arrive as posted window messages; boxes stay headless.
        InstallQtPlatformInterfaces();
        SetMessageBoxPresenter(nullptr);
        m_folder = fs::temp_directory_path() / ("vantrel-remote-camera-road-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        SetServerSettingsPath((m_folder / "UserLinks.ini").string());
        m_rig.Preferences().SetCameraType(3);
        m_rig.Preferences().SetCaptureISO(100);
        m_rig.Preferences().SetSelectedDevice(kBackAddress.bus, kBackAddress.unit, 0);
    }
    void TearDown() override {
        m_rig.m_frame.SetRemoteServer(nullptr);
        m_rig.m_frame.SetPreviewWindowLink(nullptr);
        m_server.reset();
        m_window.reset();
        m_rig.m_app.DestroyToolWindows();
        SetServerSettingsPath("TQRPServer.ini");
        UninstallQtPlatformInterfaces();
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    // A type-3 back (firmware 140), idle, at the preferred address; the window in camera mode
    // on it, with the back's sensor, body and single-shot mode as a connected back reports them.
    void StartOnTheBack(int family = 3) {
        m_back = std::make_shared<CSimulatedCameraBack>(&m_parts.m_clock);
        m_back->LoadFamily(family, CSimulatedCameraBack::EEEPROMImage::kProgrammed, family == 3 ? 140 : 0);
        m_back->SetStatusTimeline({{0, 1, 2, 0}});
        m_parts.m_bus->Attach(kBackAddress, m_back);
        m_window = m_rig.MakeWindow();
        m_window->m_askYesNo = [](const QString&) { return false; };
        m_window->m_showMessage = [](const QString&) {};
        {
            CDeviceSearchScope startUp;
            m_window->InitializeHardware();
        }
        CSteppedCamera* camera = m_parts.m_desktopCamera;
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->SetSensorType(family == 3 ? 3 : camera->GetHW()->GetCCDType(), 0, false));
        camera->SetCameraBodyCode(127);
        camera->SetCaptureMode(0);
        camera->SetStateFlags(camera->GetStateFlags() | 0x13);
        // The heartbeat's status polls would take the simulated back for one just plugged in
        // and leave it not ready (it is never prepared in this rig): the road is driven
        // without them.
        m_window->StopTimer(kPreviewWindowTimerId);
    }
    // The server window on the loopback, wired to the main frame both ways.
    int StartServer() {
        m_server = std::make_unique<CTQRPServerDlg>();
        m_link = std::make_unique<CTQRPServerWindowLink>(m_server.get());
        m_server->SetMainFrame(&m_rig.m_frame);
        m_rig.m_frame.SetRemoteServer(m_link.get());
        m_rig.m_frame.SetPreviewWindowLink(m_window.get());
        return StartOnFreePort(*m_server);
    }
    // Logs the client on; the logon's answer is read and dropped.
    static void LogOn(CClient& client) {
        CEventLogonRequest logon;
        logon.m_nToken = 1;
        logon.m_sNickName = "studio";
        client.Send(Frame(1, logon));
        ASSERT_NE(client.ReadEvent(), nullptr);
    }
    std::unique_ptr<CEventHeader> Ask(CClient& client, CEventHeader& request) {
        client.Send(Frame(2, request));
        return client.ReadEvent();
    }

    CWindowRig m_rig;
    CRoadParts m_parts;
    std::shared_ptr<CSimulatedCameraBack> m_back;
    std::unique_ptr<CPreviewWindow> m_window;
    std::unique_ptr<CTQRPServerDlg> m_server;
    std::unique_ptr<CTQRPServerWindowLink> m_link;
    fs::path m_folder;
};

TEST_F(RemoteCameraRoadTest, ALoggedOnClientSetsLiveVideoIsRefusedAShutterAndReadsTheIso) {
    StartOnTheBack();
    ASSERT_EQ(m_window->GetCurrentDeviceType(), kDeviceTypeCamera);
    ASSERT_TRUE(m_window->IsCameraDeviceSelected());
    m_rig.m_app.SetToolWindowFactory(std::make_unique<CCustomFrameWindowFactory>());
    m_rig.m_app.CreateExposureWindow(nullptr, m_window->GetPreview());
    auto* exposure = dynamic_cast<CExposureWindow*>(m_rig.m_app.GetToolWindow(EToolWindow::eExposure));
    ASSERT_NE(exposure, nullptr);
    exposure->UpdateControls();

    const int port = StartServer();
    ASSERT_GT(port, 0);
    CClient client(port);
    ASSERT_TRUE(client.IsConnected());
    CEventLogonRequest logon;
    logon.m_nToken = 1;
    logon.m_sNickName = "studio";
    client.Send(Frame(1, logon));
    std::unique_ptr<CEventHeader> answer = client.ReadEvent();
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->m_eEventType, eLogonResponse);

    // Capture type 3: answered 0, and the capture-type combo shows the live-video entry.
    CEventPutCameraSetupRequest live;
    live.m_nToken = 2;
    live.m_nCaptureType = 3;
    answer = Ask(client, live);
    ASSERT_NE(answer, nullptr) << "no answer to the put-camera-setup";
    ASSERT_EQ(answer->m_eEventType, ePutCameraSetupResponse);
    EXPECT_EQ(answer->m_nToken, 2u);
    const auto& liveAnswer = dynamic_cast<CEventHeaderResponse&>(*answer);
    EXPECT_EQ(liveAnswer.m_lVantrelErrorCode, 0) << liveAnswer.m_sReason;
    EXPECT_EQ(liveAnswer.m_nVantrelMode, 2) << "camera mode";
    auto* combo = dynamic_cast<QComboBox*>(m_window->GetControl(kFrameFormatCombo));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->currentText(), "Live video");
    EXPECT_EQ(m_window->GetRemoteCaptureType(), 3);

    // A shutter value the exposure window does not offer.
    CEventPutCameraSetupRequest shutter;
    shutter.m_nToken = 3;
    shutter.m_nShutterSpeed = 0x10008;
    answer = Ask(client, shutter);
    ASSERT_NE(answer, nullptr) << "no answer to the shutter request";
    ASSERT_EQ(answer->m_eEventType, ePutCameraSetupResponse);
    const auto& shutterAnswer = dynamic_cast<CEventHeaderResponse&>(*answer);
    EXPECT_NE(shutterAnswer.m_lVantrelErrorCode, 0);
    EXPECT_EQ(shutterAnswer.m_sReason, "Unsupported exposure value!.");
    EXPECT_EQ(m_window->GetRemoteCaptureType(), 3) << "the refused request put the capture type back";

    // The ISO chosen in the exposure window comes back with get-camera-setup (in hundredths).
    QComboBox* iso = exposure->GetIsoCombo();
    const int line200 = iso->findText(QStringLiteral("200"));
    ASSERT_GE(line200, 0);
    iso->setCurrentIndex(line200);
    CEventGetCameraSetupRequest get;
    get.m_nToken = 4;
    answer = Ask(client, get);
    ASSERT_NE(answer, nullptr) << "no answer to the get-camera-setup";
    ASSERT_EQ(answer->m_eEventType, eGetCameraSetupResponse);
    const auto& setup = dynamic_cast<CEventGetCameraSetupResponse&>(*answer);
    EXPECT_EQ(setup.m_lVantrelErrorCode, 0) << setup.m_sReason;
    EXPECT_EQ(setup.m_sCurrentISO, "20000");
    EXPECT_EQ(setup.m_nCurrentCaptureType, 3);
    EXPECT_EQ(setup.m_vShutterSpeeds, std::vector<std::string>{"0!N/A"});
}

// The camera serial of the get-camera-setup answer is the back's identification as the command
// layer formats it for the back's type: for a type-5 back the text of its identification page,
// not the serial number the about box shows.
TEST_F(RemoteCameraRoadTest, TheCameraSetupCarriesTheBacksSerialTextAndItsClock) {
    StartOnTheBack(5);
    ASSERT_TRUE(m_window->IsCameraDeviceSelected());
    std::string expected;
    ASSERT_TRUE(m_parts.m_desktopCamera->GetHW()->GetSerialText(expected));
    EXPECT_EQ(expected, "DMR05005");
    std::string shown, version, type, revision;
    int sensor = 0;
    ASSERT_TRUE(m_parts.m_desktopCamera->GetBackInfoTexts(shown, version, type, revision, sensor));
    ASSERT_NE(expected, shown) << "the two texts must differ for the answer to tell them apart";

    const int port = StartServer();
    ASSERT_GT(port, 0);
    CClient client(port);
    ASSERT_TRUE(client.IsConnected());
    LogOn(client);

    CEventGetCameraSetupRequest get;
    get.m_nToken = 6;
    std::unique_ptr<CEventHeader> answer = Ask(client, get);
    ASSERT_NE(answer, nullptr) << "no answer to the get-camera-setup";
    ASSERT_EQ(answer->m_eEventType, eGetCameraSetupResponse);
    const auto& setup = dynamic_cast<CEventGetCameraSetupResponse&>(*answer);
    EXPECT_EQ(setup.m_lVantrelErrorCode, 0) << setup.m_sReason;
    EXPECT_EQ(setup.m_szCameraSN, expected);
    EXPECT_FALSE(setup.m_szDateTime.empty());
}

TEST_F(RemoteCameraRoadTest, AShotRequestToABackWhoseShotsTheFetcherTakesTriggersNoCapture) {
    StartOnTheBack();
    const int port = StartServer();
    ASSERT_GT(port, 0);
    CClient client(port);
    ASSERT_TRUE(client.IsConnected());
    LogOn(client);

    // Single shot chosen (a first start lists live video first), and capture mode 1: the
    // back's own shots are fetched; a remote shot request only sets up.
    ChooseSingleShot(*m_window);
    m_parts.m_desktopCamera->SetCaptureMode(1);
    auto* fetcher = new CCaptureFetcher(nullptr, m_parts.m_desktopCamera->GetHW());
    m_parts.m_desktopCamera->SetCaptureFetcher(fetcher);
    const int exposures = m_back->ExposureStarts();
    CEventSingleShotRequest shot;
    shot.m_nToken = 5;
    shot.m_sImageName = "Studio 0007.ruvr";
    std::unique_ptr<CEventHeader> answer = Ask(client, shot);
    ASSERT_NE(answer, nullptr) << "no answer to the shot request";
    ASSERT_EQ(answer->m_eEventType, eSingleShotResponse);
    const auto& shotAnswer = dynamic_cast<CEventHeaderResponse&>(*answer);
    EXPECT_EQ(shotAnswer.m_lVantrelErrorCode, 0) << shotAnswer.m_sReason;
    EXPECT_EQ(m_window->GetLastCaptureResult(), 0);
    EXPECT_EQ(m_back->ExposureStarts(), exposures) << "the request started an exposure on the back";
    // The request's image name is what the fetcher stores the back's next shot under.
    ASSERT_EQ(m_parts.m_desktopCamera->GetCaptureFetcher(), fetcher);
    EXPECT_EQ(fetcher->TakeNextFileName(), "Studio 0007.ruvr");
}

// A still-image list that changed; nothing else of the application runs.
class CChangedStillImages : public IFrameDeviceLink {
public:
    bool IsCameraActive() override { return true; }
    bool IsDeviceSearchRunning() override { return false; }
    bool IsCameraOperationBusy() override { return false; }
    int GetImagingCount() override { return 0; }
    bool RememberInsertedMedia(const std::string&) override { return false; }
    void ForgetRemovedMedia(const std::string&) override {}
    void ShowInsertedMedia(const std::string&) override {}
    void RefreshBrowserWindows() override {}
    int GetDriveType(int) override { return 0; }
    std::string GetDriveText(int) override { return {}; }
    bool RefreshDeviceList(bool& currentFound) override { return currentFound = true, false; }
    bool IsCurrentDeviceVirtual() override { return false; }
    bool IsVirtualCameraSelected() override { return false; }
    bool HasCurrentInterface() override { return true; }
    int GetCurrentInterfaceAddress() override { return 0; }
    bool IsCurrentInterfaceConnected() override { return true; }
    void CloseDeviceAt(int) override {}
    void FreeIOCTLDeviceLists() override {}
    void SelectVirtualScanner() override {}
    void SelectVirtualCamera() override {}
    bool SuspendICMPoll() override { return false; }
    void ResumeICMPoll() override {}
    bool HasStillImageListChanged() override {
        ++m_rebuilds;
        return true;
    }
    int m_rebuilds = 0;
};

TEST_F(RemoteCameraRoadTest, TheStillImageCheckOfAnIdleRealBackRequestsADeviceListCheck) {
    StartOnTheBack();
    CChangedStillImages devices;
    IFrameDeviceLink* own = m_rig.m_frame.GetDeviceLink();
    m_rig.m_frame.SetDeviceLink(&devices);
    m_rig.m_frame.SetPreviewWindowLink(m_window.get());
    EXPECT_TRUE(m_rig.m_frame.CheckStillImageDevices());
    EXPECT_EQ(devices.m_rebuilds, 1);
    EXPECT_TRUE(m_rig.m_frame.IsDeviceCheckRequested());
    m_rig.m_frame.SetDeviceLink(own);
}

} // namespace remote_camera_road_test

