// The device link server start of a 64-bit system (the flag injected): nothing on a 32-bit
// system, a tray program that brings the server up, a missing tray program that ends
// start-up; and the local server keys that exit writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "devicelink/SCSIScanLink.h"
#include "devices/LocalServerManager.h"
#include "platform/LocalNotification.h"
#include "ui/app/App.h"
#include "ui/app/DeviceLinkStart.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace device_link_start_test {

// Injects the flag and the tray starter for one test.
class CDeviceLinkStartScope {
public:
    explicit CDeviceLinkStartScope(bool system64) {
        SetDeviceLinkSystem64BitOverride(system64 ? 1 : 0);
        SetDeviceLinkTrayStarter([this](const std::vector<std::string>& argv) {
            m_started.push_back(argv.empty() ? std::string() : argv.front());
            if (!m_trayPresent)
                return ENOENT;
            // The stub tray takes the server marker as the real one does.
            m_server = CreateServerMutex();
            return 0;
        });
    }
    ~CDeviceLinkStartScope() {
        SetDeviceLinkSystem64BitOverride(-1);
        SetDeviceLinkTrayStarter(nullptr);
    }
    std::vector<std::string> m_started;
    bool m_trayPresent = true;
    std::unique_ptr<CServerLockFile> m_server;
};

class DeviceLinkStart : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxPresenter(&m_presenter);
        ASSERT_FALSE(IsServerMutexPresent());
    }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }
    std::vector<std::string> Shown() {
        std::vector<std::string> texts;
        for (const CMessageBoxRequest& request : m_presenter.TakeShown())
            texts.push_back(WideToUtf8String(request.m_text));
        return texts;
    }
    CHeadlessMessageBoxPresenter m_presenter;
};

TEST_F(DeviceLinkStart, A32BitSystemStartsNothing) {
    CDeviceLinkStartScope scope(false);
    CApp app;
    EXPECT_TRUE(app.StartDeviceLinkServer());
    EXPECT_TRUE(scope.m_started.empty());
    EXPECT_TRUE(Shown().empty());
}

TEST_F(DeviceLinkStart, TheTrayProgramIsStartedOnceAndServes) {
    CDeviceLinkStartScope scope(true);
    CApp app;
    EXPECT_TRUE(app.StartDeviceLinkServer());
    ASSERT_EQ(scope.m_started.size(), 1u);
    EXPECT_EQ(std::filesystem::path(scope.m_started[0]).filename(), "TorDeviceLinkTray64");
    EXPECT_EQ(std::filesystem::path(scope.m_started[0]).parent_path().filename(), "Misc");
    EXPECT_TRUE(IsServerMutexPresent());
    EXPECT_TRUE(Shown().empty());
    scope.m_server.reset();
    EXPECT_FALSE(IsServerMutexPresent());
}

TEST_F(DeviceLinkStart, AMissingTrayProgramIsReportedAndEndsStartUp) {
    CDeviceLinkStartScope scope(true);
    scope.m_trayPresent = false;
    {
        CApp app;
        EXPECT_FALSE(app.StartDeviceLinkServer());
        EXPECT_EQ(Shown(), (std::vector<std::string>{"Error starting local server"}));
    }
    // The whole start-up ends there.
    PrepareTracingPreferences();
    CTestDebugSink sink;
    auto app = std::make_unique<CApp>();
    app->SetDebugDescriptionWindow(&sink);
    CApp::SetStartUpStepHook([this](int) {
        SetMessageBoxPresenter(&m_presenter);
        return true;
    });
    ASSERT_TRUE(app->InitInstance());
    EXPECT_FALSE(app->StartUp());
    CApp::SetStartUpStepHook(nullptr);
    const std::vector<std::string> shown = Shown();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Error starting local server"), shown.end());
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(DeviceLinkStart, ExitWritesBothLocalServerKeys) {
    PrepareTracingPreferences();
    CTestDebugSink sink;
    auto app = std::make_unique<CApp>();
    app->SetDebugDescriptionWindow(&sink);
    CApp::SetStartUpStepHook([this](int) {
        SetMessageBoxPresenter(&m_presenter);
        return true;
    });
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(app->StartUp());
    CApp::SetStartUpStepHook(nullptr);
    const std::string userLinks = GetUserLinksIniPath();
    ASSERT_FALSE(userLinks.empty());
    if (!std::filesystem::exists(userLinks))
        WriteUserIniInt("Test", "Marker", 1);
    WriteUserIniInt(kLocalServerSection, kLocalServerWaitPeriodKey, 5);
    WriteUserIniString("/old/server", kLocalServerSection, kLocalServerKey);
    // The exit work stores them; no local server was running to stop.
    ASSERT_TRUE(app->DoAppExitStuff());
    EXPECT_EQ(ReadUserIniString("unset", kLocalServerSection, kLocalServerKey), "");
    EXPECT_EQ(ReadUserIniInt(kLocalServerSection, kLocalServerWaitPeriodKey, 5), -1);
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace device_link_start_test
