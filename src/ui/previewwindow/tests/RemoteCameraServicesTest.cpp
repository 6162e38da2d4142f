// The remote camera setup services of the preview window on a connected (recorded) camera
// back: capture types by what the back supports and the live-video mark, the exposure
// window's values behind the getters and setters, the clock, scanner mode's neutral answers,
// and a put-camera-setup request through the main frame's remote dispatch.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QComboBox>

#include "core/DateTime.h"
#include "devices/DeviceManager.h"
#include "core/ResourceText.h"
#include "remote/CameraSetupEvents.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/RemoteDispatch.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCameraStatus.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/tools/CustomFrameWindowFactory.h"
#include "ui/tools/ExposureWindow.h"

namespace remote_camera_services_test {

// A connected back that supports the capture types the test lists.
class CRemoteBack : public CRecordingCameraInterface, public IPreviewCameraStatus {
public:
    bool HasBack() override { return true; }
    bool IsBackConnected() override { return true; }
    int GetBackType() override { return 7; }
    int GetCameraModelCode() override { return 142; }
    int GetCaptureState(bool) override { return 2; }
    bool SupportsCaptureType(int type) override { return m_supported.count(type) != 0; }
    int PollCaptureStatus() override { return 0; }
    bool SetRemoteCapture(bool, RemoteCaptureCallback, void*) override { return true; }
    bool IsRemoteCaptureMode() override { return false; }
    bool DeliverQueuedRemoteCapture() override { return false; }
    int GetQueuedCaptureCount() override { return m_queued; }
    int WriteCaptureModePage(bool) override { return 0; }
    bool GetBackSerial(std::string& serial) override { return serial = "CB-1234", true; }
    // The command layer's text for the back, which the remote identity reports.
    bool GetSerialText(std::string& text) override { return text = "DMR05005", true; }
    std::set<int> m_supported{0, 1, 2, 3};
    // The shots waiting in the back's fetcher.
    int m_queued = 0;
};

class CRemoteParts : public CTestParts {
public:
    QComboBox* CreateComboBox(int id, QWidget* parent) override {
        if (id == kFrameFormatCombo)
            return new CFrameComboBox(parent);
        return CTestParts::CreateComboBox(id, parent);
    }
    std::unique_ptr<IPreviewCameraInterface> CreateCameraInterface() override {
        auto camera = std::make_unique<CRemoteBack>();
        m_back = camera.get();
        m_camera = camera.get();
        return camera;
    }
    CRemoteBack* m_back = nullptr;
};

class CRemoteFlow : public IPreviewCaptureFlow {
public:
    int GetFileKind() override { return kCaptureFileNone; }
    void SetFileKind(int) override {}
    bool HasCurrentFile() override { return false; }
    void CloseCurrentFile() override {}
    int RunScannerPreview(int) override { return 0; }
    int CaptureShot(bool liveVideo) override {
        m_shots.push_back(liveVideo);
        return 0;
    }
    // The live-video flag of each shot.
    std::vector<bool> m_shots;
};

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

class RemoteCameraServicesTest : public testing::Test {
protected:
    void SetUp() override {
        m_rig.Preferences().SetCameraType(5);
        m_rig.Preferences().SetCaptureISO(100);
    }
    // The window on the camera back, with the exposure window of the application.
    std::unique_ptr<CPreviewWindow> StartCamera() {
        m_parts.AddCameraBack(0, 1);
        auto window = m_rig.MakeWindow();
        window->m_askYesNo = [](const QString&) { return false; };
        window->m_showMessage = [](const QString&) {};
        {
            CDeviceSearchScope startUp;
            window->InitializeHardware();
        }
        auto flow = std::make_unique<CRemoteFlow>();
        m_flow = flow.get();
        window->SetCaptureFlow(std::move(flow));
        return window;
    }
    CExposureWindow* MakeExposureWindow(CPreviewWindow& window) {
        m_rig.m_app.SetToolWindowFactory(std::make_unique<CCustomFrameWindowFactory>());
        m_rig.m_app.CreateExposureWindow(nullptr, window.GetPreview());
        return dynamic_cast<CExposureWindow*>(m_rig.m_app.GetToolWindow(EToolWindow::eExposure));
    }
    QComboBox* CaptureCombo(CPreviewWindow& window) {
        return dynamic_cast<QComboBox*>(window.GetControl(kFrameFormatCombo));
    }

    // The rig's own parts first, then these over them.
    CWindowRig m_rig;
    CRemoteParts m_parts;
    CRemoteFlow* m_flow = nullptr;
};

TEST_F(RemoteCameraServicesTest, ScannerModeGivesNeutralAnswersAndRefusesEverySetter) {
    m_parts.AddScanner(0, 2);
    auto window = m_rig.MakeWindow();
    window->m_askYesNo = [](const QString&) { return false; };
    window->m_showMessage = [](const QString&) {};
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    ASSERT_FALSE(window->IsCameraMode());
    // The readout row of a scanner has no value box.
    window->ConfigureForCurrentDevice(true);
    auto* row = dynamic_cast<CColorInfoView*>(window->GetControl(kColorInfoControl));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->m_bShowValueBox);
    EXPECT_EQ(window->GetRemoteCaptureType(), 0);
    EXPECT_EQ(window->GetRemoteShutter(), 0);
    EXPECT_EQ(window->GetRemoteAperture(), 0);
    EXPECT_FLOAT_EQ(window->GetRemoteISO(), 50.0f);
    std::vector<std::string> list{"stale"};
    window->ListRemoteCaptureTypes(list);
    EXPECT_TRUE(list.empty());
    const std::string notCamera = "Vantrel is not in camera mode!.";
    std::u16string error;
    EXPECT_EQ(window->SetRemoteCaptureType(1, error), 1);
    EXPECT_EQ(Narrow(error), notCamera);
    error.clear();
    EXPECT_EQ(window->SetRemoteShutter(5, error), 1);
    EXPECT_EQ(Narrow(error), notCamera);
    error.clear();
    EXPECT_EQ(window->SetRemoteAperture(5, error), 1);
    EXPECT_EQ(Narrow(error), notCamera);
    error.clear();
    EXPECT_EQ(window->SetRemoteISO(100.0f, error), 1);
    EXPECT_EQ(Narrow(error), notCamera);
}

TEST_F(RemoteCameraServicesTest, CaptureTypesFollowTheBackAndTheLiveVideoMark) {
    auto window = StartCamera();
    ASSERT_TRUE(window->IsCameraMode());
    window->ConfigureForCurrentDevice(true);
    auto* row = dynamic_cast<CColorInfoView*>(window->GetControl(kColorInfoControl));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->m_bShowValueBox);
    m_parts.m_back->m_supported = {0, 3};
    std::vector<std::string> list;
    window->ListRemoteCaptureTypes(list);
    EXPECT_EQ(list, (std::vector<std::string>{"0!Single shot", "3!Live video"}));

    QComboBox* combo = CaptureCombo(*window);
    ASSERT_NE(combo, nullptr);
    std::u16string error;
    // Live video: combo line 0, stored as type 0 with the mark.
    EXPECT_EQ(window->SetRemoteCaptureType(3, error), 0);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(m_rig.m_description.m_captureType, 0u);
    EXPECT_EQ(window->GetRemoteCaptureType(), 3);
    // Asked again while shown: succeeds and changes nothing.
    EXPECT_EQ(window->SetRemoteCaptureType(3, error), 0);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(window->GetRemoteCaptureType(), 3);
    // An unsupported type and an out-of-range one are refused; nothing changes.
    EXPECT_EQ(window->SetRemoteCaptureType(2, error), 1);
    EXPECT_EQ(Narrow(error), "Unsupported image capture type.!");
    EXPECT_EQ(window->SetRemoteCaptureType(7, error), 1);
    EXPECT_EQ(window->GetRemoteCaptureType(), 3);
    // Type 0 from the live-video line: single shot.
    EXPECT_EQ(window->SetRemoteCaptureType(0, error), 0);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(window->GetRemoteCaptureType(), 0);
    m_parts.m_back->m_supported = {0, 1, 2, 3};
    window->FillCaptureTypeCombo(combo, false);
    EXPECT_EQ(window->SetRemoteCaptureType(2, error), 0);
    EXPECT_EQ(combo->currentIndex(), 3);
    EXPECT_EQ(m_rig.m_description.m_captureType, 2u);
}

TEST_F(RemoteCameraServicesTest, AVirtualBackAcceptsEveryCaptureType) {
    auto window = m_rig.MakeWindow();
    window->m_askYesNo = [](const QString&) { return false; };
    window->m_showMessage = [](const QString&) {};
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    ASSERT_NE(window->GetDeviceManager(), nullptr);
    ASSERT_TRUE(window->GetDeviceManager()->SelectVirtualCamera());
    ASSERT_TRUE(window->IsCurrentDeviceVirtual());
    ASSERT_TRUE(window->IsCameraMode());
    // The back itself would refuse them all.
    m_parts.m_back->m_supported.clear();
    for (int type = 0; type <= 3; ++type)
        EXPECT_TRUE(window->CameraSupportsCaptureType(type)) << type;
    std::vector<std::string> list;
    window->ListRemoteCaptureTypes(list);
    EXPECT_EQ(list.size(), 4u);
}

TEST_F(RemoteCameraServicesTest, ExposureValuesGoThroughTheExposureWindow) {
    auto window = StartCamera();
    std::u16string error;
    // Without the exposure window: neutral getters, failing setters.
    EXPECT_FLOAT_EQ(window->GetRemoteISO(), 50.0f);
    EXPECT_EQ(window->SetRemoteISO(200.0f, error), 1);
    CExposureWindow* exposure = MakeExposureWindow(*window);
    ASSERT_NE(exposure, nullptr);
    exposure->UpdateControls();
    std::vector<std::string> list;
    window->ListRemoteShutters(list);
    EXPECT_EQ(list, std::vector<std::string>{"0!N/A"});
    EXPECT_EQ(window->GetShutterList(), std::vector<std::string>{"0!N/A"});
    EXPECT_EQ(window->GetIsoList(), (std::vector<std::string>{"5000!50", "10000!100", "20000!200", "40000!400"}));
    EXPECT_FLOAT_EQ(window->GetRemoteISO(), 100.0f);
    // ISO: an offered value is taken and read back.
    EXPECT_EQ(window->SetRemoteISO(200.0f, error), 0);
    EXPECT_TRUE(error.empty());
    EXPECT_FLOAT_EQ(window->GetRemoteISO(), 200.0f);
    EXPECT_EQ(m_rig.Preferences().GetCaptureISO(), 200);
    EXPECT_NE(window->SetRemoteISO(130.0f, error), 0);
    EXPECT_EQ(Narrow(error), "Unsupported ISO value!.");
    // Shutter and aperture: the shown 0 succeeds, anything else fails and stores nothing.
    m_rig.Preferences().SetCaptureShutter(33);
    EXPECT_EQ(window->SetRemoteShutter(0, error), 0);
    EXPECT_NE(window->SetRemoteShutter(0x10008, error), 0);
    EXPECT_EQ(Narrow(error), "Unsupported exposure value!.");
    EXPECT_EQ(m_rig.Preferences().GetCaptureShutter(), 33);
    EXPECT_NE(window->SetRemoteAperture(0x80001, error), 0);
    EXPECT_EQ(Narrow(error), "Unsupported aperture value!.");
}

TEST_F(RemoteCameraServicesTest, TheClockIsSetOnlyFromValidFieldsAndReadsBack) {
    auto window = StartCamera();
    std::vector<std::string> written;
    CDateTime clock(2001, 1, 1, 0, 0, 0);
    window->m_writeCameraClock = [&](const CDateTime& value) {
        clock = value;
        written.push_back("set");
    };
    window->m_readCameraClock = [&](CDateTime& value) { return value = clock, true; };
    window->SetRemoteCameraClock("2009:3:14:15:9:26");
    std::string serial, dateTime;
    window->GetRemoteCameraIdentity(serial, dateTime);
    EXPECT_EQ(dateTime, "2009:3:14:15:9:26");
    EXPECT_EQ(serial, "DMR05005") << "the identity carries the command layer's serial text";
    window->SetRemoteCameraClock("2009:13:40:25:61:61");
    window->SetRemoteCameraClock("");
    EXPECT_EQ(written.size(), 1u);
    window->SetRemoteCameraClock("2009:3");
    window->GetRemoteCameraIdentity(serial, dateTime);
    EXPECT_EQ(dateTime, "2009:3:0:0:0:0");
}

TEST_F(RemoteCameraServicesTest, APutCameraSetupThroughTheDispatchSelectsLiveVideo) {
    auto window = StartCamera();
    m_parts.m_back->m_supported = {0, 3};
    m_rig.m_frame.SetPreviewWindowLink(window.get());
    CExposureWindow* exposure = MakeExposureWindow(*window);
    ASSERT_NE(exposure, nullptr);
    exposure->UpdateControls();

    CEventPutCameraSetupRequest put;
    put.m_nCaptureType = 3;
    std::u16string message;
    EXPECT_EQ(PerformRemoteEvent(put, &m_rig.m_frame, message, nullptr), 0) << Narrow(message);
    EXPECT_EQ(CaptureCombo(*window)->currentIndex(), 0);
    EXPECT_EQ(window->GetRemoteCaptureType(), 3);

    CEventPutCameraSetupRequest shutter;
    shutter.m_nShutterSpeed = 0x10008;
    message.clear();
    EXPECT_NE(PerformRemoteEvent(shutter, &m_rig.m_frame, message, nullptr), 0);
    EXPECT_EQ(Narrow(message), "Unsupported exposure value!.");

    // The get-camera-setup answer carries the ISO the exposure window shows.
    exposure->GetIsoCombo()->setCurrentIndex(2);
    ASSERT_EQ(exposure->GetIsoCombo()->currentText(), "200");
    CEventGetCameraSetupRequest get;
    std::unique_ptr<CEventHeader> response;
    message.clear();
    EXPECT_EQ(PerformRemoteEvent(get, &m_rig.m_frame, message, &response), 0) << Narrow(message);
    auto* setup = dynamic_cast<CEventGetCameraSetupResponse*>(response.get());
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->m_nCurrentCaptureType, 3);
    EXPECT_EQ(setup->m_vShutterSpeeds, std::vector<std::string>{"0!N/A"});
    EXPECT_EQ(setup->m_vCaptureTypes, (std::vector<std::string>{"0!Single shot", "3!Live video"}));
    // The dispatch reports the ISO in hundredths.
    EXPECT_EQ(setup->m_sCurrentISO, "20000");
    m_rig.m_frame.SetPreviewWindowLink(nullptr);
}

// The capture command shoots the type the capture type combo shows, also when the description
// and the live-video mark were left at another.
TEST_F(RemoteCameraServicesTest, TheCaptureCommandShootsTheTypeTheComboShows) {
    auto window = StartCamera();
    m_rig.m_frame.SetPreviewWindowLink(window.get());
    CEventPutCameraSetupRequest put;
    put.m_nCaptureType = 1;
    std::u16string message;
    ASSERT_EQ(PerformRemoteEvent(put, &m_rig.m_frame, message, nullptr), 0) << Narrow(message);
    ASSERT_EQ(CaptureCombo(*window)->currentIndex(), 2);
    m_rig.m_description.m_captureType = 2;
    window->m_bLiveVideoSelected = true;
    window->RunCommand(kScanPreviewButton);
    EXPECT_EQ(m_flow->m_shots, std::vector<bool>{false});
    EXPECT_EQ(m_rig.m_description.m_captureType, 1u);
    EXPECT_FALSE(window->m_bLiveVideoSelected);

    put.m_nCaptureType = 3;
    ASSERT_EQ(PerformRemoteEvent(put, &m_rig.m_frame, message, nullptr), 0) << Narrow(message);
    m_rig.m_description.m_captureType = 1;
    window->m_bLiveVideoSelected = false;
    window->RunCommand(kScanPreviewButton);
    EXPECT_EQ(m_flow->m_shots, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_rig.m_description.m_captureType, 0u);
    m_rig.m_frame.SetPreviewWindowLink(nullptr);
}

// A shot taken while others still wait in the back's fetcher leaves the view as it is: the
// waiting shots are drawn when they arrive.
TEST_F(RemoteCameraServicesTest, AShotWithShotsStillWaitingLeavesTheViewToThem) {
    auto window = StartCamera();
    CPreview* preview = window->GetPreview();
    ASSERT_NE(preview, nullptr);
    for (const int queued : {2, 0}) {
        m_parts.m_back->m_queued = queued;
        preview->SetHasImage(false);
        window->RunCommand(kScanPreviewButton);
        EXPECT_EQ(preview->ShowsImage(), queued == 0) << queued;
        EXPECT_EQ(window->m_PendingStatusCode, 0) << queued;
    }
    EXPECT_EQ(m_flow->m_shots.size(), 2u);
}

TEST_F(RemoteCameraServicesTest, ThePreviewButtonIsTheCaptureControlThatRefusesRemoteShots) {
    auto window = StartCamera();
    m_rig.m_frame.SetPreviewWindowLink(window.get());
    QWidget* button = window->GetControl(kScanPreviewButton);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    EXPECT_TRUE(window->IsCaptureControlEnabled());
    EXPECT_FALSE(IsRemoteHandlingBlocked(&m_rig.m_frame));
    button->setEnabled(false);
    EXPECT_FALSE(window->IsCaptureControlEnabled());
    EXPECT_TRUE(IsRemoteHandlingBlocked(&m_rig.m_frame));
    CEventSingleShotRequest shot;
    std::u16string message;
    std::u16string notice;
    EXPECT_EQ(PerformRemoteEvent(shot, &m_rig.m_frame, message, nullptr, &notice), 113);
    EXPECT_EQ(Narrow(message), "Image capturing is diabled in Vantrel!.");
    EXPECT_EQ(notice, message);
    m_rig.m_frame.SetPreviewWindowLink(nullptr);
}

} // namespace remote_camera_services_test
