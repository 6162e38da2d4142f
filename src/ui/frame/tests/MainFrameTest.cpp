// The main frame: remote requests carried out through a recording preview window and answered
// through a recording server link or the real server window over the loopback; device-change
// notes leading to one device-list check; the close sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/WindowMessagePoster.h"
#include "platform/DeviceEvents.h"
#include "remote/CameraSetupEvents.h"
#include "remote/SessionEvents.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/RemoteDispatch.h"
#include "ui/frame/RemoteNotice.h"
#include "ui/frame/SbEx.h"
#include "ui/kit/QtPlatform.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/remote/TQRPServerWindowLink.h"
#include "ui/remote/tests/ServerWindowTestSupport.h"

namespace MainFrameTest {

class CRemotePreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_hasDevice ? (m_camera ? 1 : 0) : -1; }
    bool IsCameraDeviceSelected() override { return m_camera; }
    bool IsCaptureControlEnabled() override { return m_captureEnabled; }
    bool SetRemoteRuvrMode(std::uint32_t token, std::int32_t, bool enable, bool) override {
        m_calls.push_back("RemoteRaw(" + std::to_string(token) + (enable ? ",on)" : ",off)"));
        return m_rawModeWorks;
    }
    bool HasDeviceManager() override { return true; }
    bool IsCurrentDeviceVirtual() override { return m_virtual; }
    double GetIso() override { return m_iso; }
    int GetLastCaptureResult() override { return m_captureResult; }
    bool SetCaptureType(int type, std::u16string&) override {
        m_calls.push_back("SetCaptureType(" + std::to_string(type) + ")");
        return true;
    }
    bool SetShutterSpeed(int speed, std::u16string&) override {
        m_calls.push_back("SetShutterSpeed(" + std::to_string(speed) + ")");
        return true;
    }
    bool SetAperture(int aperture, std::u16string& message) override {
        m_calls.push_back("SetAperture(" + std::to_string(aperture) + ")");
        if (m_refuseAperture && aperture == 8)
            message = u"Unsupported aperture value!.";
        return !(m_refuseAperture && aperture == 8);
    }
    bool SetIso(double iso, std::u16string&) override {
        m_calls.push_back("SetIso(" + std::to_string(static_cast<int>(iso)) + ")");
        return true;
    }
    void SetCaptureTypeMode(bool mode) override { m_calls.push_back(mode ? "Mode(1)" : "Mode(0)"); }
    void OnPreviewOrCapture() override {
        m_calls.push_back("OnPreviewOrCapture");
        if (m_duringShot) {
            auto action = std::move(m_duringShot);
            action();
        }
    }
    bool HasCurrentDevice() override { return m_hasDevice; }
    bool IsCurrentCameraBusy() override { return m_cameraBusy; }
    void ReInititializeDeviceManager(bool ask) override {
        m_calls.push_back(ask ? "ReInit(true)" : "ReInit(false)");
        m_hasDevice = m_deviceAfterReInit;
    }

    int GetCameraStateCode() override { return m_stateCode; }
    int GetCameraCaptureState(bool refresh) override { return refresh ? m_stateAfter : m_stateBefore; }
    void RescanCameraChain() override { m_calls.push_back("RescanCameraChain"); }
    bool IsCameraIdleForDeviceCheck() override { return m_cameraIdle; }
    void LockCurrentCamera(bool lock) override {
        if (m_recordLocks)
            m_calls.push_back(lock ? "Lock" : "Unlock");
    }
    bool GetRememberedCaptureSettings(int& type, int& shutter, int& aperture, double& iso) override {
        if (!m_hasDescription)
            return false;
        type = 2, shutter = 60, aperture = 11, iso = 4.0;
        return true;
    }

    int m_stateCode = 0;
    int m_stateBefore = -1;
    int m_stateAfter = -1;
    bool m_cameraIdle = true;
    bool m_recordLocks = false;
    bool m_hasDescription = true;
    bool m_camera = true;
    bool m_virtual = true;
    bool m_hasDevice = true;
    bool m_deviceAfterReInit = true;
    bool m_cameraBusy = false;
    bool m_refuseAperture = false;
    bool m_captureEnabled = true;
    bool m_rawModeWorks = true;
    double m_iso = 50;
    int m_captureResult = 0;
    std::function<void()> m_duringShot;
    std::vector<std::string> m_calls;
};

class CRecordingServer : public IRemoteServerLink {
public:
    void AddTQRPLogLine(const std::string& text) override { m_log += text; }
    void DeliverRemoteResponse(CEventHeader& response) override {
        m_answers.push_back(response.Clone());
        m_noticeAtAnswer.push_back(GetRemoteNoticeText());
    }
    std::string m_log;
    std::vector<std::unique_ptr<CEventHeader>> m_answers;
    // What the operator's notice held when each answer went out.
    std::vector<std::u16string> m_noticeAtAnswer;
};

struct RemoteDispatchTest : ::testing::Test {
    RemoteDispatchTest() {
        frame.SetPreviewWindowLink(&preview);
        frame.SetRemoteServer(&server);
        GetHeadlessMessageBoxPresenter().TakeShown();
        GetHeadlessWindowMessagePoster().TakePosted();
    }
    ~RemoteDispatchTest() override {
        SetMessageBoxesSuppressed(false);
        DismissRemoteNotice();
    }
    // Delivers the messages posted to the frame.
    void DeliverPosted() {
        for (const CPostedWindowMessage& posted : GetHeadlessWindowMessagePoster().TakePosted())
            if (posted.m_window == ToWindowHandle(&frame)) {
                CWindowMessageEvent event(posted.m_message, posted.m_wParam, posted.m_lParam);
                QCoreApplication::sendEvent(&frame, &event);
            }
    }
    const CEventHeaderResponse& Answer(std::size_t index) {
        return dynamic_cast<const CEventHeaderResponse&>(*server.m_answers.at(index));
    }

    CMainFrame frame;
    CRemotePreview preview;
    CRecordingServer server;
};

TEST(RemoteDispatch, CaptureErrorCodesMapToProtocolCodes) {
    const std::pair<int, int> cases[] = {{0, 0},     {-1, 123}, {-2, 128}, {-3, 124},  {-4, 125},  {-5, 126},
                                         {-6, 127},  {-7, 130}, {-8, 129}, {-9, 131},  {7, 132},   {-10, 132}};
    for (const auto& [code, mapped] : cases)
        EXPECT_EQ(MapCaptureErrorCode(code), mapped) << code;
}

TEST_F(RemoteDispatchTest, GetCameraSetupIsAnsweredOnceWithTheCurrentValues) {
    CEventGetCameraSetupRequest request;
    request.m_nToken = 42;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 0);
    ASSERT_EQ(server.m_answers.size(), 1u);
    const auto& answer = dynamic_cast<const CEventGetCameraSetupResponse&>(*server.m_answers[0]);
    EXPECT_EQ(answer.m_eEventType, 6);
    EXPECT_EQ(answer.m_nToken, 42u);
    EXPECT_EQ(answer.m_lUserId, 7);
    EXPECT_EQ(answer.m_lVantrelErrorCode, 0);
    EXPECT_EQ(answer.m_sCurrentISO, "5000");
    EXPECT_EQ(answer.m_nVantrelMode, 1);
    EXPECT_EQ(server.m_log, "");
    EXPECT_FALSE(IsRemoteEventBusy());
}

// The ISO travels as its hundredfold truncated to a whole number, whatever its size.
TEST_F(RemoteDispatchTest, GetCameraSetupWritesTheIsoAsWholeHundredths) {
    const std::pair<double, const char*> cases[] = {{100, "10000"}, {12.345, "1234"}, {123456.7, "12345670"}};
    for (const auto& [iso, text] : cases) {
        preview.m_iso = iso;
        server.m_answers.clear();
        CEventGetCameraSetupRequest request;
        EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 0);
        ASSERT_EQ(server.m_answers.size(), 1u);
        EXPECT_EQ(dynamic_cast<const CEventGetCameraSetupResponse&>(*server.m_answers[0]).m_sCurrentISO, text) << iso;
    }
}

TEST_F(RemoteDispatchTest, RefusalsUnsupportedTypesAndClientResponsesAreLoggedExactly) {
    preview.m_camera = false;
    preview.m_virtual = false;
    CEventGetCameraSetupRequest request;
    request.m_nToken = 3;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 113);
    ASSERT_EQ(server.m_answers.size(), 1u);
    EXPECT_EQ(Answer(0).m_eEventType, 6);
    EXPECT_EQ(Answer(0).m_lVantrelErrorCode, 113);
    EXPECT_EQ(Answer(0).m_sReason, "Vantrel is not in camera mode!.");
    EXPECT_EQ(Answer(0).m_nVantrelMode, 4);
    EXPECT_EQ(server.m_log, "---> eGetCameraSetupRequest from user 7\r\nCould'nt handle the message: ErrorCode (Text): "
                            "113 (eErrorVantrel) Reason: Vantrel is not in camera mode!.\r\n");
    // The operator sees the text only after the client has its answer, and never in a box.
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
    EXPECT_EQ(server.m_noticeAtAnswer.at(0), u"");
    EXPECT_EQ(GetRemoteNoticeText(), u"Vantrel is not in camera mode!.");

    server.m_log.clear();
    CEventPingRequest ping;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, ping, 7, true), 1);
    EXPECT_EQ(server.m_log, "---> ePingRequest from user 7\r\n Unsupported event type!.\r\nCould'nt handle the "
                            "message: ErrorCode (Text): 1 (eErrorNOK) Reason: \r\n");
    server.m_log.clear();
    CEventVantrelLogonResponse logon;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, logon, 7, true), 0);
    EXPECT_EQ(server.m_log, "");
    EXPECT_EQ(server.m_answers.size(), 1u);
}

TEST_F(RemoteDispatchTest, PutCameraSetupAppliesOnlyWhatIsGivenAndSetsBackAfterARefusal) {
    CEventPutCameraSetupRequest request;
    request.m_nToken = 5;
    request.m_nCaptureType = 3;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 0);
    EXPECT_EQ(preview.m_calls, std::vector<std::string>{"SetCaptureType(3)"});
    ASSERT_EQ(server.m_answers.size(), 1u);
    EXPECT_EQ(Answer(0).m_eEventType, 8);
    EXPECT_EQ(Answer(0).m_lVantrelErrorCode, 0);

    preview.m_calls.clear();
    preview.m_refuseAperture = true;
    request.m_nAperture = 8;
    request.m_nShutterSpeed = 125;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 120);
    EXPECT_EQ(Answer(1).m_lVantrelErrorCode, 120);
    EXPECT_EQ(Answer(1).m_sReason, "Unsupported aperture value!.");
    const std::vector<std::string> expected{"SetCaptureType(3)", "SetShutterSpeed(125)", "SetAperture(8)",
                                            "Mode(0)",           "SetCaptureType(2)",    "SetShutterSpeed(60)",
                                            "SetAperture(11)",   "SetIso(4)"};
    EXPECT_EQ(preview.m_calls, expected);
}

TEST_F(RemoteDispatchTest, TheCameraIsLockedOnlyWhileSettingsChangeAndNothingUnrememberedIsSetBack) {
    preview.m_recordLocks = true;
    preview.m_refuseAperture = true;
    CEventPutCameraSetupRequest request;
    request.m_nCaptureType = 3;
    request.m_nAperture = 8;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 120);
    EXPECT_EQ(preview.m_calls, (std::vector<std::string>{"Lock", "SetCaptureType(3)", "SetAperture(8)", "Unlock",
                                                         "Mode(0)", "SetCaptureType(2)", "SetShutterSpeed(60)",
                                                         "SetAperture(11)", "SetIso(4)"}));
    // Without an image description only the mode flag goes back.
    preview.m_calls.clear();
    preview.m_hasDescription = false;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 120);
    EXPECT_EQ(preview.m_calls,
              (std::vector<std::string>{"Lock", "SetCaptureType(3)", "SetAperture(8)", "Unlock", "Mode(0)"}));
    // A shot taken: the lock is given back before the capture runs.
    preview.m_calls.clear();
    preview.m_refuseAperture = false;
    CEventSingleShotRequest shot;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, shot, 7, true), 0);
    EXPECT_EQ(preview.m_calls,
              (std::vector<std::string>{"Lock", "SetCaptureType(0)", "Unlock", "OnPreviewOrCapture"}));
}

TEST_F(RemoteDispatchTest, BadImagePathsAndNamesAreRefusedWithPathInvalid) {
    const char* const names[] = {"a/b", "a\\b", "..x", "a\x01", "\xC3\x28"};
    for (const char* name : names) {
        CEventPutCameraSetupRequest request;
        request.m_sImageName = name;
        EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 118) << name;
    }
    EXPECT_TRUE(IsSafeRemoteImageName("IMG_0001"));

    // The image path must be an existing folder; a good one becomes the browser's folder and
    // the name its image name.
    struct CBrowser : IRemoteImageBrowser {
        std::string GetImageNameText() override { return m_name; }
        void SetImageNameText(const std::string& name) override { m_name = name; }
        std::string GetFolder() override { return m_folder; }
        void SetFolder(const std::string& folder) override { m_folder = folder; }
        std::string m_name = "old", m_folder = "/";
    } browser;
    frame.SetImageBrowser(&browser);
    CEventPutCameraSetupRequest request;
    request.m_sImagePath = testing::TempDir() + "no-such-folder";
    request.m_sImageName = "IMG_0002";
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 118);
    EXPECT_EQ(browser.m_folder, "/");
    EXPECT_EQ(browser.m_name, "old");
    request.m_sImagePath = testing::TempDir();
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 0);
    EXPECT_EQ(browser.m_folder, testing::TempDir());
    EXPECT_EQ(browser.m_name, "IMG_0002");
    frame.SetImageBrowser(nullptr);
    EXPECT_FALSE(IsRemoteEventBusy());
}

TEST_F(RemoteDispatchTest, ARequestArrivingWhileAnotherRunsWaitsWithItsBodyAndIsAnsweredAfterwards) {
    CEventSingleShotRequest second;
    second.m_nToken = 77;
    second.m_nAperture = 11;
    int queuedResult = -1;
    preview.m_duringShot = [&] { queuedResult = HandleOrQueueRemoteEvent(&frame, second, 9, true); };
    CEventSingleShotRequest first;
    first.m_nToken = 76;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, first, 7, true), 0);
    EXPECT_EQ(queuedResult, 1);
    ASSERT_EQ(server.m_answers.size(), 1u);
    EXPECT_EQ(Answer(0).m_nToken, 76u);
    preview.m_calls.clear();
    DeliverPosted();
    ASSERT_EQ(server.m_answers.size(), 2u);
    EXPECT_EQ(Answer(1).m_eEventType, 10);
    EXPECT_EQ(Answer(1).m_nToken, 77u);
    EXPECT_EQ(Answer(1).m_lUserId, 9);
    EXPECT_EQ(Answer(1).m_lVantrelErrorCode, 0);
    EXPECT_EQ(preview.m_calls,
              (std::vector<std::string>{"SetCaptureType(0)", "SetAperture(11)", "OnPreviewOrCapture"}));
    EXPECT_EQ(frame.GetRemoteEventQueue().GetCount(), 0);
}

TEST_F(RemoteDispatchTest, RefusalsStackNoBoxesAndCollectInOneNoticeThatDoesNotBlock) {
    preview.m_camera = false;
    for (std::uint32_t token : {1u, 2u, 3u}) {
        CEventGetCameraSetupRequest request;
        request.m_nToken = token;
        EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 7, true), 113);
    }
    ASSERT_EQ(server.m_answers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Answer(i).m_nToken, i + 1);
        EXPECT_EQ(Answer(i).m_sReason, "Vantrel is not in camera mode!.");
    }
    EXPECT_EQ(server.m_noticeAtAnswer[2], u"Vantrel is not in camera mode!. (2 times)");
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
    QWidget* notice = GetRemoteNoticeWindow();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // It never takes the keyboard focus, neither as a window nor through its controls.
    EXPECT_TRUE(notice->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));
    for (QWidget* child : notice->findChildren<QWidget*>())
        EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->metaObject()->className();
    // Repeats are counted on their line; another text gets a line of its own.
    EXPECT_EQ(GetRemoteNoticeText(), u"Vantrel is not in camera mode!. (3 times)");
    preview.m_camera = true;
    preview.m_captureEnabled = false;
    CEventSingleShotRequest disabled;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, disabled, 7, true), 113);
    preview.m_captureEnabled = true;
    preview.m_camera = false;
    CEventGetCameraSetupRequest again;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, again, 7, true), 113);
    EXPECT_EQ(GetRemoteNoticeText(), u"Vantrel is not in camera mode!. (4 times)\n"
                                     u"Image capturing is diabled in Vantrel!.");
    auto* text = notice->findChild<QPlainTextEdit*>(QStringLiteral("RemoteNoticeText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText().toStdU16String(), GetRemoteNoticeText());
    // Dismissed, it starts empty; the same window comes back with the next text.
    DismissRemoteNotice();
    EXPECT_FALSE(notice->isVisible());
    CEventSingleShotRequest shot;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, shot, 7, true), 113);
    EXPECT_EQ(GetRemoteNoticeWindow(), notice);
    EXPECT_EQ(GetRemoteNoticeText(), u"Vantrel is not in camera mode!.");
    // Suppressed boxes keep their meaning: the texts go with the answers, the notice stays.
    SetMessageBoxesSuppressed(true);
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, shot, 7, true), 113);
    EXPECT_EQ(GetRemoteNoticeText(), u"Vantrel is not in camera mode!.");
    EXPECT_EQ(Answer(server.m_answers.size() - 1).m_sReason, "Vantrel is not in camera mode!.");
}

// The notice goes where it covers no part of the main window: the roomiest strip beside it,
// shrunk to the strip; only a screen without room puts it in its lower right corner.
TEST(RemoteNoticePlace, BesideTheMainWindowWhereTheScreenHasRoom) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize wanted(428, 210);
    const QSize minimum(248, 140);
    struct Case {
        const char* what;
        QRect main;
        QRect placed;
    };
    const Case cases[] = {
        {"a wide free strip on the right", QRect(0, 100, 1000, 700), QRect(1008, 100, 428, 210)},
        {"only the left has room", QRect(700, 50, 900, 900), QRect(264, 50, 428, 210)},
        {"narrow strips on both sides: the wider, shrunk to it", QRect(288, 128, 1025, 745), QRect(0, 128, 280, 210)},
        {"only below", QRect(0, 0, 1600, 700), QRect(1172, 708, 428, 210)},
        {"only above", QRect(0, 850, 1600, 150), QRect(1172, 632, 428, 210)},
        {"maximised: the screen's corner", QRect(0, 0, 1600, 1000), QRect(1172, 790, 428, 210)},
        {"no main window", QRect(), QRect(1172, 790, 428, 210)},
    };
    for (const Case& c : cases) {
        const QRect placed = PlaceRemoteNotice(screen, c.main, wanted, minimum);
        EXPECT_EQ(placed, c.placed) << c.what;
        EXPECT_TRUE(screen.contains(placed)) << c.what;
        if (c.placed.topLeft() != QPoint(1172, 790)) {
            EXPECT_FALSE(placed.intersects(c.main)) << c.what;
        }
    }
}

TEST_F(RemoteDispatchTest, ABoxRaisedWhileARequestRunsGoesWithTheAnswerInsteadOfWaitingForAPerson) {
    int button = 0;
    preview.m_duringShot = [&button] { button = AppMessageBox(u"Ruvo scan failed!", MB_OK, 0, -1); };
    CEventSingleShotRequest shot;
    shot.m_nToken = 9;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, shot, 7, true), 113);
    EXPECT_EQ(button, IDOK);
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
    ASSERT_EQ(server.m_answers.size(), 1u);
    EXPECT_EQ(Answer(0).m_nToken, 9u);
    EXPECT_EQ(Answer(0).m_sReason, "Ruvo scan failed!");
    EXPECT_EQ(GetRemoteNoticeText(), u"Ruvo scan failed!");
    // Afterwards boxes show again, and their texts are no longer taken by the requests.
    EXPECT_FALSE(AreMessageBoxesSuppressed());
    AppMessageBox(u"A box of the operator's own", MB_OK, 0, -1);
    EXPECT_EQ(GetHeadlessMessageBoxPresenter().TakeShown().size(), 1u);
    CEventGetCameraSetupRequest setup;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, setup, 7, true), 0);
    EXPECT_EQ(Answer(1).m_sReason, "");
}

TEST_F(RemoteDispatchTest, WithCaptureDisabledCapturesAreRefusedAndWaitingRequestsWait) {
    preview.m_captureEnabled = false;
    const std::pair<int, int> refused[] = {{eSingleShotRequest, 10}, {eMultiShotRequest, 12},
                                           {eMicroStepRequest, 14},  {ePreviewRequest, 16},
                                           {ePutCameraSetupRequest, 8}};
    for (const auto& [type, answerType] : refused) {
        std::unique_ptr<CEventHeader> request = CreateEventOfType(type);
        request->m_nToken = 40 + type;
        EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, *request, 4, true), 113) << type;
        EXPECT_EQ(Answer(server.m_answers.size() - 1).m_eEventType, answerType);
        EXPECT_EQ(Answer(server.m_answers.size() - 1).m_nToken, 40u + type);
        EXPECT_EQ(Answer(server.m_answers.size() - 1).m_sReason, "Image capturing is diabled in Vantrel!.");
    }
    EXPECT_TRUE(preview.m_calls.empty());
    // What does not capture is carried out.
    CEventGetCameraSetupRequest setup;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, setup, 4, true), 0);
    EXPECT_EQ(frame.GetRemoteEventQueue().GetCount(), 0);

    // A request that waits for another one keeps waiting while capturing is disabled.
    server.m_answers.clear();
    preview.m_captureEnabled = true;
    CEventPreviewRequest request;
    request.m_nToken = 12;
    preview.m_duringShot = [&] {
        EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, request, 4, true), 1);
        preview.m_captureEnabled = false;
    };
    CEventSingleShotRequest first;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, first, 4, true), 0);
    server.m_answers.clear();
    EXPECT_EQ(frame.GetRemoteEventQueue().GetCount(), 1);
    DeliverPosted();
    DrainRemoteEventQueue(&frame);
    EXPECT_EQ(frame.GetRemoteEventQueue().GetCount(), 1);
    EXPECT_TRUE(server.m_answers.empty());
    preview.m_captureEnabled = true;
    PostPendingRemoteEvents(&frame);
    DeliverPosted();
    EXPECT_EQ(frame.GetRemoteEventQueue().GetCount(), 0);
    ASSERT_EQ(server.m_answers.size(), 1u);
    EXPECT_EQ(Answer(0).m_eEventType, 16);
    EXPECT_EQ(Answer(0).m_nToken, 12u);
    EXPECT_EQ(Answer(0).m_lUserId, 4);
}

TEST_F(RemoteDispatchTest, RemoteRawModeSuppressesBoxesOnlyWhileItIsOn) {
    CEventRemoteRuvrRequest on;
    on.m_nToken = 21;
    on.m_bRemoteModeOn = 1;
    on.m_bStayInBackground = 1;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, on, 7, true), 0);
    EXPECT_TRUE(AreMessageBoxesSuppressed());
    EXPECT_EQ(Answer(0).m_eEventType, 24);
    EXPECT_EQ(Answer(0).m_nToken, 21u);
    // A refusal meanwhile goes to the client and the log, not into a box.
    preview.m_camera = false;
    CEventGetCameraSetupRequest setup;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, setup, 7, true), 113);
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
    preview.m_camera = true;
    // Switching the mode off ends the suppression; so does a request that fails.
    CEventRemoteRuvrRequest off = on;
    off.m_bRemoteModeOn = 0;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, off, 7, true), 0);
    EXPECT_FALSE(AreMessageBoxesSuppressed());
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, on, 7, true), 0);
    preview.m_rawModeWorks = false;
    EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, on, 7, true), 1);
    EXPECT_FALSE(AreMessageBoxesSuppressed());
    EXPECT_EQ(preview.m_calls, (std::vector<std::string>{"RemoteRaw(21,on)", "RemoteRaw(21,off)", "RemoteRaw(21,on)",
                                                         "RemoteRaw(21,on)"}));
}

TEST_F(RemoteDispatchTest, ShotResultsAreAnsweredByTheirRange) {
    const std::pair<int, int> cases[] = {{808, 808}, {809, 113}, {-3, 113}};
    for (const auto& [capture, answered] : cases) {
        preview.m_captureResult = capture;
        CEventSingleShotRequest shot;
        EXPECT_EQ(HandleOrQueueRemoteEvent(&frame, shot, 7, true), answered) << capture;
        EXPECT_EQ(Answer(server.m_answers.size() - 1).m_lVantrelErrorCode, answered) << capture;
    }
}

// The real server window answers a logged-on client's requests through the frame.

TEST_F(RemoteDispatchTest, EndToEndAClientGetsItsSetupAndShotAnswersWithTheirTokens) {
    const std::string folder = testing::TempDir() + "frame-remote-" + std::to_string(::getpid());
    SetServerSettingsPath(folder + "-UserLinks.ini");
    // Window messages go through the Qt event loop; boxes stay headless.
    InstallQtPlatformInterfaces();
    SetMessageBoxPresenter(nullptr);
    struct CUninstall {
        ~CUninstall() { UninstallQtPlatformInterfaces(); }
    } uninstall;
    // The server window as the program makes it, through the installed factory.
    InstallTQRPServerWindowFactory();
    frame.SetRemoteServer(nullptr);
    frame.AttachRemoteServerWindow();
    IRemoteServerWindow* server = GetTQRPServerDlg();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(frame.GetRemoteServer(), server);
    EXPECT_EQ(server->GetMainFrame(), &frame);
    std::unique_ptr<CTQRPServerDlg> owned(dynamic_cast<CTQRPServerDlg*>(server->GetWindow()));
    ASSERT_NE(owned, nullptr);
    CTQRPServerDlg& window = *owned;
    struct CNoFactory {
        ~CNoFactory() { SetRemoteServerWindowFactory(nullptr); }
    } noFactory;
    const int port = StartOnFreePort(window);
    ASSERT_GT(port, 0);
    CClient client(port);
    ASSERT_TRUE(client.IsConnected());
    CEventLogonRequest logon;
    logon.m_nToken = 1;
    logon.m_sNickName = "frame";
    client.Send(Frame(1, logon));
    std::unique_ptr<CEventHeader> answer = client.ReadEvent();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_eEventType, eLogonResponse);

    client.Send(Request(eGetCameraSetupRequest, 31));
    answer = client.ReadEvent();
    ASSERT_NE(answer, nullptr) << window.findChild<QPlainTextEdit*>()->toPlainText().toStdString();
    EXPECT_EQ(answer->m_eEventType, eGetCameraSetupResponse);
    EXPECT_EQ(answer->m_nToken, 31u);
    EXPECT_EQ(dynamic_cast<CEventGetCameraSetupResponse&>(*answer).m_sCurrentISO, "5000");

    client.Send(Request(eSingleShotRequest, 32));
    answer = client.ReadEvent();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_eEventType, eSingleShotResponse);
    EXPECT_EQ(answer->m_nToken, 32u);
    EXPECT_EQ(dynamic_cast<CEventHeaderResponse&>(*answer).m_lVantrelErrorCode, 0);
    window.SetMainFrame(nullptr);
    SetServerSettingsPath("TQRPServer.ini");
}

class CDeviceLink : public IFrameDeviceLink {
public:
    bool IsCameraActive() override { return m_camera; }
    bool IsDeviceSearchRunning() override { return false; }
    bool IsCameraOperationBusy() override { return false; }
    int GetImagingCount() override { return 0; }
    bool RememberInsertedMedia(const std::string& root) override { return Record("Remember " + root), true; }
    void ForgetRemovedMedia(const std::string& root) override { Record("Forget " + root); }
    void ShowInsertedMedia(const std::string& root) override { Record("Show " + root); }
    void RefreshBrowserWindows() override { Record("RefreshBrowserWindows"); }
    int GetDriveType(int slot) override { return m_types[slot]; }
    std::string GetDriveText(int slot) override { return "/media/" + std::string(1, char('A' + slot)); }
    bool RefreshDeviceList(bool& found) override {
        Record("RefreshDeviceList");
        if (m_duringCheck)
            m_duringCheck();
        found = m_found;
        return true;
    }
    bool IsCurrentDeviceVirtual() override { return m_virtual; }
    bool IsVirtualCameraSelected() override { return false; }
    bool HasCurrentInterface() override { return !m_virtual; }
    int GetCurrentInterfaceAddress() override { return 3; }
    bool IsCurrentInterfaceConnected() override { return true; }
    void CloseDeviceAt(int address) override { Record("CloseDeviceAt " + std::to_string(address)); }
    void FreeIOCTLDeviceLists() override { Record("FreeIOCTLDeviceLists"); }
    void SelectVirtualScanner() override { Record("SelectVirtualScanner"); }
    void SelectVirtualCamera() override { Record("SelectVirtualCamera"); }
    bool SuspendICMPoll() override { return false; }
    void ResumeICMPoll() override {}
    void Record(const std::string& call) { m_calls.push_back(call); }

    bool HasStillImageListChanged() override { return Record("HasStillImageListChanged"), m_listChanged; }
    void MarkStillImageRefresh() override { Record("MarkStillImageRefresh"); }

    bool m_camera = true;
    bool m_listChanged = true;
    bool m_found = true;
    bool m_virtual = false;
    int m_types[26] = {};
    std::function<void()> m_duringCheck;
    std::vector<std::string> m_calls;
};

struct DeviceChange : RemoteDispatchTest {
    DeviceChange() {
        frame.SetDeviceLink(&link);
        frame.SetDeviceTraceSink([this](const std::string& line) { traces.push_back(line); });
    }
    bool Traced(const std::string& line) const { return std::find(traces.begin(), traces.end(), line) != traces.end(); }
    CDeviceLink link;
    std::vector<std::string> traces;
};

TEST_F(DeviceChange, ABurstOfNodeChangesLeadsToOneCheckAfterTheQuietInterval) {
    for (int i = 0; i < 5; ++i)
        frame.OnDeviceChange(kDbtDevNodesChanged, nullptr);
    EXPECT_TRUE(Traced("OnDeviceChange rvc nEventType:7 dwData:0"));
    EXPECT_TRUE(Traced("DBT_DEVNODES_CHANGED received dwData:0"));
    EXPECT_TRUE(Traced("  Restarting the check-the-device-list-timer again timeout is 3 secs."));
    EXPECT_TRUE(frame.IsDeviceListTimerRunning());
    EXPECT_TRUE(link.m_calls.empty());
    QString paneDuringCheck;
    link.m_duringCheck = [&] { paneDuringCheck = frame.GetStatusBar()->GetPaneText(2); };
    frame.UpdateDeviceList();
    EXPECT_EQ(paneDuringCheck, QStringLiteral("Checking for devices..."));
    EXPECT_EQ(std::count(link.m_calls.begin(), link.m_calls.end(), "RefreshDeviceList"), 1);
    EXPECT_FALSE(frame.IsDeviceCheckRequested());
    frame.SetDeviceListInterval(1500);
    frame.OnDeviceChange(kDbtDevNodesChanged, nullptr);
    EXPECT_TRUE(Traced("  Restarting the check-the-device-list-timer again timeout is 1 secs."));
}

TEST_F(DeviceChange, IntervalZeroChecksAtOnceAndABusyCameraStopsEverything) {
    frame.SetDeviceListInterval(0);
    preview.m_cameraBusy = true;
    frame.OnDeviceChange(kDbtDevNodesChanged, nullptr);
    EXPECT_TRUE(link.m_calls.empty());
    EXPECT_FALSE(frame.IsDeviceCheckRequested());
    preview.m_cameraBusy = false;
    frame.OnDeviceChange(kDbtDevNodesChanged, nullptr);
    EXPECT_TRUE(Traced("  Checking the device list now!"));
    EXPECT_EQ(link.m_calls, std::vector<std::string>{"RefreshDeviceList"});
}

TEST_F(DeviceChange, ARealDeviceGoneIsClosedAndAVanishedVirtualScannerSelectedAgain) {
    frame.SetDeviceListInterval(0);
    link.m_found = false;
    frame.OnDeviceChange(kDbtDevNodesChanged, nullptr);
    EXPECT_EQ(link.m_calls, (std::vector<std::string>{"RefreshDeviceList", "CloseDeviceAt 3"}));
    EXPECT_EQ(preview.m_calls, std::vector<std::string>{"ReInit(true)"});

    link.m_calls.clear();
    link.m_virtual = true;
    preview.m_deviceAfterReInit = false;
    frame.OnDeviceChange(kDbtDevNodesChanged, nullptr);
    EXPECT_EQ(link.m_calls,
              (std::vector<std::string>{"RefreshDeviceList", "FreeIOCTLDeviceLists", "SelectVirtualScanner"}));
    EXPECT_EQ(frame.GetStatusBar()->GetDeviceStatus(), 7);
}

TEST_F(DeviceChange, ACameraBackBehindTheListIsRescannedAndCountsAsGoneOnlyWhenItWentAway) {
    frame.SetDeviceListInterval(0);
    preview.m_virtual = false;
    const struct {
        int stateCode, before, after;
        bool rescanned, pluggedOn, rebuilt;
    } cases[] = {
        {2, 1, 2, true, true, false},   // switched on: still the current target
        {2, 2, 3, true, true, false},   // ready to busy: reachable, so still there
        {2, 2, 1, true, false, true},   // went offline: the device manager is rebuilt
        {2, 3, 3, true, false, false},
        {2, -1, 1, false, false, false}, // busy or missing: not looked at
        {1, 2, 1, false, false, false},  // the window's state code rules it out
        {0, 2, 1, false, false, false},
    };
    for (const auto& c : cases) {
        preview.m_calls.clear();
        traces.clear();
        preview.m_stateCode = c.stateCode;
        preview.m_stateBefore = c.before;
        preview.m_stateAfter = c.after;
        frame.OnDeviceChange(kDbtDevNodesChanged, nullptr);
        const bool rescanned =
            std::count(preview.m_calls.begin(), preview.m_calls.end(), std::string("RescanCameraChain")) == 1;
        const bool rebuilt = std::count(preview.m_calls.begin(), preview.m_calls.end(), std::string("ReInit(true)")) == 1;
        EXPECT_EQ(rescanned, c.rescanned) << c.stateCode << " " << c.before << " " << c.after;
        EXPECT_EQ(Traced("The camera is plugged on!"), c.pluggedOn) << c.before << " " << c.after;
        EXPECT_EQ(rebuilt, c.rebuilt) << c.before << " " << c.after;
        EXPECT_EQ(Traced("Rescaning the device chain now..."), c.rescanned);
    }
    traces.clear();
    preview.m_stateCode = 2;
    preview.m_stateBefore = 1;
    preview.m_stateAfter = 2;
    frame.OnDeviceChange(kDbtDevNodesChanged, nullptr);
    EXPECT_TRUE(Traced("Investigating camera status: BEFORE: kCameraOffline AFTER: kCameraOnline"));
}

TEST_F(DeviceChange, AChangedStillImageListRestartsTheTimerOnlyForAnIdleRealCamera) {
    EXPECT_TRUE(frame.CheckStillImageDevices());
    EXPECT_TRUE(frame.IsDeviceCheckRequested());
    EXPECT_TRUE(frame.IsDeviceListTimerRunning());
    EXPECT_TRUE(Traced("  Restarting the check-the-device-list-timer again timeout is 3 secs."));

    CMainFrame other;
    other.SetPreviewWindowLink(&preview);
    other.SetDeviceLink(&link);
    link.m_calls.clear();
    preview.m_cameraIdle = false;
    EXPECT_FALSE(other.CheckStillImageDevices());
    EXPECT_TRUE(link.m_calls.empty()) << "the list is not even rebuilt";
    preview.m_cameraIdle = true;
    link.m_listChanged = false;
    EXPECT_FALSE(other.CheckStillImageDevices());
    EXPECT_EQ(link.m_calls, std::vector<std::string>{"HasStillImageListChanged"});
    EXPECT_FALSE(other.IsDeviceCheckRequested());
    EXPECT_FALSE(other.IsDeviceListTimerRunning());
}

TEST_F(DeviceChange, ANodeChangeSkippedWhileACheckRunsMarksTheStillImageListForARebuild) {
    frame.SetDeviceListInterval(0);
    link.m_duringCheck = [this] { frame.OnDeviceChange(kDbtDevNodesChanged, nullptr); };
    frame.OnDeviceChange(kDbtDevNodesChanged, nullptr);
    EXPECT_TRUE(Traced("  DBT_DEVNODES_CHANGED SKIPPED"));
    EXPECT_EQ(std::count(link.m_calls.begin(), link.m_calls.end(), std::string("MarkStillImageRefresh")), 1);
    EXPECT_EQ(std::count(link.m_calls.begin(), link.m_calls.end(), std::string("RefreshDeviceList")), 1);
}

TEST_F(DeviceChange, AVolumeArrivalHandlesTheLowerSlotAndARemovalForgetsAll) {
    link.m_types[4] = 2;
    link.m_types[6] = 2;
    CDeviceNote volume{false, kDbtDeviceArrival, kDbtDevTypVolume, (1u << 4) | (1u << 6), ""};
    frame.OnDeviceChange(kDbtDeviceArrival, &volume);
    EXPECT_EQ(link.m_calls, (std::vector<std::string>{"Remember /media/E", "Show /media/E"}));
    EXPECT_TRUE(Traced("Media inserted into /media/E driveType:DRIVE_REMOVABLE"));
    link.m_calls.clear();
    link.m_types[4] = 1;
    link.m_types[6] = 1;
    volume.m_eventType = kDbtDeviceRemoveComplete;
    frame.OnDeviceChange(kDbtDeviceRemoveComplete, &volume);
    EXPECT_EQ(link.m_calls,
              (std::vector<std::string>{"Forget /media/E", "Forget /media/G", "RefreshBrowserWindows"}));
}

TEST_F(DeviceChange, EachBroadcastHeaderTypeIsTracedByItsName) {
    const std::pair<int, const char*> cases[] = {
        {0, "DBT_DEVTYP_OEM"},        {3, "DEV_BROADCAST_PORT"},     {5, "DBT_DEVTYP_DEVICEINTERFACE"},
        {6, "DBT_DEVTYP_HANDLE"},     {23, "DBT_QUERYCHANGECONFIG"}, {25, "DBT_CONFIGCHANGECANCELED"},
        {0x8006, "DBT_CUSTOMEVENT"},  {2, "DBT_DEVTYP_VOLUME"}};
    for (const auto& [type, name] : cases) {
        traces.clear();
        CDeviceNote header{false, 0x8000, type, 0, ""};
        frame.OnDeviceChange(0x8000, &header);
        EXPECT_EQ(traces, (std::vector<std::string>{"OnDeviceChange rvc nEventType:32768 dwData:1",
                                                    "DBT_DEVICEARRIVAL received dwData:1",
                                                    std::string("   ExameDeviceBroadcastEvent: Received the device "
                                                                "type event : ") + name}))
            << type;
    }
    traces.clear();
    CDeviceNote odd{false, 0x8000, 9, 0, ""};
    frame.ExameDeviceBroadcastEvent(odd, 0x8000);
    EXPECT_EQ(traces, std::vector<std::string>{"   ExameDeviceBroadcastEvent: Received unknown hdr->dbch_devicetype:9"});
    traces.clear();
    CDeviceNote named{false, 0xFFFF, 0, 0, "Eject"};
    frame.OnDeviceChange(0xFFFF, &named);
    EXPECT_TRUE(Traced("Userdefined name :Eject"));
    EXPECT_TRUE(Traced("  DBT_USERDEFINED (Removal) SKIPPED"));
    EXPECT_FALSE(frame.IsDeviceCheckRequested());
}

TEST_F(DeviceChange, MediaNotesShowImagesOnlyWhileACameraBackIsCurrent) {
    link.m_camera = false;
    frame.OnShellMediaNotification("/", kShellMediaInserted);
    EXPECT_EQ(link.m_calls, std::vector<std::string>{"Remember /"});
    EXPECT_TRUE(Traced("Media inserted into / driveType:DRIVE_FIXED"));
    link.m_calls.clear();
    link.m_camera = true;
    frame.OnShellMediaNotification("/", kShellMediaInserted);
    EXPECT_EQ(link.m_calls, (std::vector<std::string>{"Remember /", "Show /"}));
    link.m_calls.clear();
    frame.OnShellMediaNotification("/", kShellMediaRemoved);
    EXPECT_EQ(link.m_calls, (std::vector<std::string>{"RefreshBrowserWindows", "Forget /"}));
    EXPECT_TRUE(Traced("Media removed from / driveType:DRIVE_FIXED"));
    frame.OnShellMediaNotification("", kShellMediaRemoved);
    EXPECT_EQ(link.m_calls.size(), 2u);
}

TEST_F(RemoteDispatchTest, TheFirstCloseOnlyPostsTheExitCommandAndTheSecondDropsWaitingEvents) {
    frame.GetRemoteEventQueue().Push(std::make_unique<CEventSingleShotRequest>());
    frame.GetRemoteEventQueue().Push(std::make_unique<CEventPreviewRequest>());
    QCloseEvent first;
    QCoreApplication::sendEvent(&frame, &first);
    EXPECT_FALSE(first.isAccepted());
    const auto posted = GetHeadlessWindowMessagePoster().TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].m_message, kWmCommand);
    EXPECT_EQ(posted[0].m_wParam, 57665u);
    EXPECT_EQ(frame.GetRemoteEventQueue().GetCount(), 2);
    QCloseEvent second;
    QCoreApplication::sendEvent(&frame, &second);
    EXPECT_TRUE(second.isAccepted());
    EXPECT_EQ(frame.GetRemoteEventQueue().GetCount(), 0);
    EXPECT_TRUE(server.m_answers.empty());
}

} // namespace MainFrameTest

namespace MainFrameTest {

class CSheet : public IPrefsWindow {
public:
    bool RunModalAndApply() override { return true; }
    bool IsChanged() override { return true; }
    int GetLanguageIndex() override { return m_index; }
    int GetLocaleChoice() override { return m_locale; }
    int m_index = 4;
    int m_locale = 0;
};

class CHost : public IUserInterfaceHost {
public:
    int GetLanguageId() override { return m_language; }
    int GetLocaleChoice() override { return 0; }
    bool IsScannerOnlyMode() override { return m_scannerOnly; }
    void StoreScannerOnlyMode(bool on) override { m_calls.push_back(on ? "Store(1)" : "Store(0)"); }
    void SetRestartPending() override { m_calls.push_back("RestartPending"); }
    bool SetLanguage(int id, int locale, bool) override {
        m_calls.push_back("SetLanguage(" + std::to_string(id) + "," + std::to_string(locale) + ")");
        return true;
    }
    int GetProcessLocaleChoice() override { return 0; }
    void ApplyLocaleChoice(int locale) override { m_calls.push_back("ApplyLocale(" + std::to_string(locale) + ")"); }
    int m_language = 1033;
    bool m_scannerOnly = false;
    std::vector<std::string> m_calls;
};

// Answers every box with No and keeps its text.
class CAnswerNo : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        m_texts.push_back(request.m_text);
        return IDNO;
    }
    std::vector<std::u16string> m_texts;
};

TEST(Preferences, LanguageIndicesMapToLanguageIds) {
    const std::pair<int, int> cases[] = {{0, 2052}, {1, 1031}, {2, 1033}, {3, 1034}, {4, 1036},
                                         {5, 1040}, {6, 1041}, {7, 2052}, {-1, 2052}};
    for (const auto& [index, id] : cases)
        EXPECT_EQ(LanguageIdFromListIndex(index), id) << index;
}

TEST_F(RemoteDispatchTest, PreferencesAskBeforeARebuildAndNoChangesNothing) {
    CAnswerNo presenter;
    SetMessageBoxPresenter(&presenter);
    CSheet sheet;
    CHost host;
    // Index 3 names German (1031) while the program runs in English.
    sheet.m_index = 3;
    EXPECT_TRUE(frame.RunPreferences(sheet, host));
    ASSERT_EQ(presenter.m_texts.size(), 1u);
    EXPECT_EQ(presenter.m_texts[0], u"Vantrel will need to reboot the userinterface. Proceed ?");
    EXPECT_TRUE(host.m_calls.empty());
    // Index 4 is English again, the locale and the scanner-only mode unchanged: no question.
    sheet.m_index = 4;
    EXPECT_FALSE(frame.RunPreferences(sheet, host));
    EXPECT_EQ(presenter.m_texts.size(), 1u);
    SetMessageBoxPresenter(nullptr);
    // Yes (the headless answer) switches the language.
    sheet.m_index = 3;
    sheet.m_locale = 2;
    EXPECT_TRUE(frame.RunPreferences(sheet, host));
    EXPECT_EQ(host.m_calls, (std::vector<std::string>{"SetLanguage(1031,2)", "ApplyLocale(2)"}));
}

TEST_F(RemoteDispatchTest, TheStatusAnimationRunsOnceAndEndsWithItsProgress) {
    EXPECT_FALSE(frame.IsStatusAnimationRunning());
    frame.EndStatusAnimation();
    frame.BeginStatusAnimation(QStringLiteral("Rendering"));
    frame.BeginStatusAnimation(QStringLiteral("Rendering"));
    EXPECT_TRUE(frame.IsStatusAnimationRunning());
    frame.EndStatusAnimation();
    EXPECT_FALSE(frame.IsStatusAnimationRunning());
}

TEST_F(RemoteDispatchTest, TheDeviceStatusReachesTheStatusBarExceptWhileQuitting) {
    ASSERT_NE(frame.GetStatusBar(), nullptr);
    frame.ShowDeviceStatus(true, 3, QStringLiteral("Scanner ready"));
    EXPECT_EQ(frame.GetDeviceStatus(), 3);
    EXPECT_EQ(frame.GetStatusBar()->GetDeviceStatus(), 3);
    const QString shown = frame.GetStatusBar()->GetDeviceStateText();
    EXPECT_FALSE(shown.isEmpty());
    SetAppQuitting(true);
    frame.ShowDeviceStatus(true, 5, QStringLiteral("Gone"));
    EXPECT_EQ(frame.GetDeviceStatus(), 0);
    SetAppQuitting(false);
    EXPECT_EQ(frame.GetStatusBar()->GetDeviceStatus(), 3);
    EXPECT_EQ(frame.GetStatusBar()->GetDeviceStateText(), shown);
}

TEST_F(RemoteDispatchTest, ReturnInALineEditMovesOnAsTab) {
    auto* central = new QWidget(&frame);
    frame.setCentralWidget(central);
    auto* first = new QLineEdit(central);
    auto* second = new QLineEdit(central);
    frame.show();
    first->setFocus();
    QApplication::setActiveWindow(&frame);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(first, &enter);
    EXPECT_TRUE(second->hasFocus());
}

// The preview is fitted to the frame once a size change has settled: one fit after a burst of
// sizes (a drag), one after a maximise, none while the sizes still come. A loaded machine may
// stop the test between two sizes for longer than the quiet time, so each fit is judged by what
// came before it: a quiet time after the last size, and one fit per settled size.
TEST(MainFrameSize, ThePreviewIsFittedOnceEachSizeChangeHasSettled) {
    struct SMoment {
        bool fit;
        qint64 at;
    };
    std::vector<SMoment> moments; // sizes and fits in the order they came
    QElapsedTimer clock;
    clock.start();
    struct CFitCounter : CRemotePreview {
        explicit CFitCounter(std::function<void()> fitted) : m_fitted(std::move(fitted)) {}
        void PostMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
            if (message == kWmExitSizeMove)
                m_fitted();
        }
        std::function<void()> m_fitted;
    } preview([&] { moments.push_back({true, clock.elapsed()}); });
    struct CSizeWatch : QObject {
        explicit CSizeWatch(std::function<void()> sized) : m_sized(std::move(sized)) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize)
                m_sized();
            return false;
        }
        std::function<void()> m_sized;
    } sizes([&] { moments.push_back({false, clock.elapsed()}); });
    const auto runEvents = [](int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // Runs events until `done` (at most 10 s).
    const auto runUntil = [](const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000 && !done())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    const auto lastIsFit = [&] { return !moments.empty() && moments.back().fit; };
    CMainFrame frame;
    frame.SetPreviewWindowLink(&preview);
    frame.resize(600, 400);
    frame.installEventFilter(&sizes);
    frame.show();
    runUntil(lastIsFit);
    const std::size_t burstStart = moments.size();
    for (int step = 1; step <= 6; ++step) {
        frame.resize(600 + 20 * step, 400 + 10 * step);
        runEvents(40);
    }
    runUntil(lastIsFit);
    const std::size_t burstEnd = moments.size();
    frame.showMaximized();
    // The window system tells of the maximised size a little later.
    runUntil([&] { return moments.size() > burstEnd; });
    runUntil(lastIsFit);
    // A last quiet while in which no further fit may come.
    runEvents(300);

    // The timer's coarse accuracy lets it end up to 5 % early.
    constexpr qint64 kQuietMs = 142;
    const SMoment* lastSize = nullptr;
    bool fittedSinceSize = false;
    for (const SMoment& moment : moments) {
        if (!moment.fit) {
            lastSize = &moment;
            fittedSinceSize = false;
            continue;
        }
        ASSERT_NE(lastSize, nullptr) << "a fit before any size";
        EXPECT_GE(moment.at - lastSize->at, kQuietMs) << "fitted while the sizes still came";
        EXPECT_FALSE(fittedSinceSize) << "fitted twice for one size at " << moment.at;
        fittedSinceSize = true;
    }
    const auto countFits = [&](std::size_t from, std::size_t to) {
        return std::count_if(moments.begin() + static_cast<std::ptrdiff_t>(from),
                             moments.begin() + static_cast<std::ptrdiff_t>(to), [](const SMoment& m) { return m.fit; });
    };
    EXPECT_GE(burstEnd - burstStart, 3u) << "the burst's sizes reached the frame";
    EXPECT_TRUE(moments[burstEnd - 1].fit) << "the burst was fitted";
    EXPECT_EQ(countFits(burstEnd, moments.size()), 1) << "the maximise was fitted once";
    EXPECT_FALSE(moments[burstEnd].fit) << "the maximise changed the size";
}

} // namespace MainFrameTest
