// Closing the main frame: the first request leaves the exit to the Exit command; a later one
// (or one from the exit path) does the closing work once.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCloseEvent>
#include <QCoreApplication>

#include "core/MessageBox.h"
#include "core/WindowMessagePoster.h"
#include "ui/app/App.h"
#include "core/AppState.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "AppTestSupport.h"

namespace frame_close_test {

class FrameCloseTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        CApp::SetStartUpStepHook([](int) {
            SetMessageBoxPresenter(nullptr);
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        // Posted window messages stay with the headless poster, where the test reads them.
        SetWindowMessagePoster(nullptr);
        GetHeadlessWindowMessagePoster().TakePosted();
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The exit work has run: the program quits.
    static bool ExitWorkRan() { return IsAppQuitting(); }

    CTestDebugSink m_sink;
    std::unique_ptr<CApp> m_app;
};

TEST_F(FrameCloseTest, TheFirstCloseOnlyPostsExitAndTheSecondDoesTheWorkOnce) {
    CMainFrame* frame = m_app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    SetAppExitReason(0);
    m_sink.m_lines.clear();
    QCloseEvent first;
    QCoreApplication::sendEvent(frame, &first);
    EXPECT_FALSE(first.isAccepted());
    const std::vector<CPostedWindowMessage> posted = GetHeadlessWindowMessagePoster().TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].m_message, kWmCommand);
    EXPECT_EQ(posted[0].m_wParam, static_cast<std::uintptr_t>(kAppExitCommand));
    EXPECT_FALSE(ExitWorkRan());
    EXPECT_EQ(GetAppExitReason(), 0u);

    QCloseEvent second;
    QCoreApplication::sendEvent(frame, &second);
    EXPECT_TRUE(second.isAccepted());
    EXPECT_EQ(GetAppExitReason(), 0x200u);
    EXPECT_TRUE(ExitWorkRan());
    EXPECT_TRUE(GetHeadlessWindowMessagePoster().TakePosted().empty());
}

TEST_F(FrameCloseTest, DuringARestartTheFirstCloseDoesTheWorkAndPostsNothing) {
    CMainFrame* frame = m_app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    m_sink.m_lines.clear();
    m_app->SetRestartInProgress(true);
    QCloseEvent close;
    QCoreApplication::sendEvent(frame, &close);
    m_app->SetRestartInProgress(false);
    EXPECT_TRUE(close.isAccepted());
    EXPECT_TRUE(ExitWorkRan());
    EXPECT_TRUE(GetHeadlessWindowMessagePoster().TakePosted().empty());
}

} // namespace frame_close_test
