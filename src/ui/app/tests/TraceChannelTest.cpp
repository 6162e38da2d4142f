// The trace channel: lines of any thread reach the debug description window in push order,
// through the trace queue and message 8937; the user-interface thread's lines land at once or
// not at all; the local server's trace road.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <unistd.h>
#include <thread>

#include "core/UIMessage.h"
#include "core/WindowMessagePoster.h"
#include "devices/DeviceIoControlClient.h"
#include "platform/LocalNotification.h"
#include "ui/app/App.h"
#include "ui/frame/TraceChannel.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace trace_channel_test {

class TraceChannelTest : public testing::Test {
protected:
    void SetUp() override {
        GetUIMessagePoster().Clear();
        m_app.SetDebugDescriptionWindow(&m_sink);
        // A known target and the headless poster, so that the posts can be counted.
        SetWindowMessagePoster(nullptr);
        GetHeadlessWindowMessagePoster().TakePosted();
        GetUIMessagePoster().SetWindow(&m_fakeFrame);
    }
    void TearDown() override {
        GetUIMessagePoster().SetWindow(nullptr);
        GetUIMessagePoster().Clear();
    }

    static void OnWorker(const std::u16string& line) {
        std::thread worker([line] { TraceToDebugWindow(line); });
        worker.join();
    }

    int m_fakeFrame = 0;
    CTestDebugSink m_sink;
    CApp m_app;
};

std::vector<std::string> gLocalSinkLines;
void RecordLocalLine(const std::string& text) {
    gLocalSinkLines.push_back(text);
}

TEST_F(TraceChannelTest, HiddenWindowDropsUiLinesAndDiscardsQueuedWorkerLines) {
    TraceToDebugWindow(u"ui line");
    EXPECT_EQ(GetUIMessagePoster().GetCount(), 0);

    OnWorker(u"worker line");
    EXPECT_EQ(GetUIMessagePoster().GetCount(), 1);
    const std::vector<CPostedWindowMessage> posted = GetHeadlessWindowMessagePoster().TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].m_window, &m_fakeFrame);
    EXPECT_EQ(posted[0].m_message, 8937u);

    DrainUIMessages();
    EXPECT_EQ(GetUIMessagePoster().GetCount(), 0);
    EXPECT_TRUE(m_sink.m_lines.empty());
}

TEST_F(TraceChannelTest, ShownWindowGetsWorkerLinesInPushOrderThenTheUiLineAtOnce) {
    m_sink.m_window.show();
    std::thread first([] {
        TraceToDebugWindow(u"a1");
        TraceToDebugWindow(u"a2");
    });
    first.join();
    OnWorker(u"b1");
    OnWorker(u""); // an empty line is discarded
    EXPECT_TRUE(m_sink.m_lines.empty()); // workers never touch the window
    TraceToDebugWindow(u"ui \u00e9");
    EXPECT_EQ(m_sink.m_lines, (std::vector<std::string>{"a1", "a2", "b1", "ui \xc3\xa9"}));
    EXPECT_EQ(GetUIMessagePoster().GetCount(), 0);
    // One notification per push.
    EXPECT_EQ(GetHeadlessWindowMessagePoster().TakePosted().size(), 5u);
    m_sink.m_window.hide();
}

// The first local-server line of a process has no previous line: its difference is 0, however
// long the process has run. The check runs in a freshly started copy of this test program.
TEST_F(TraceChannelTest, FirstLocalServerLineOfTheProcessShowsDifferenceZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            m_sink.m_window.show();
            TraceLocalServerLine("first");
            const bool ok = m_sink.m_lines.size() == 1 &&
                            std::regex_match(m_sink.m_lines[0], std::regex("[0-9:]+:[0-9]+ \\(d 0\\) first\r\n"));
            std::fprintf(stderr, "%s\n", m_sink.m_lines.empty() ? "<no line>" : m_sink.m_lines[0].c_str());
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TraceChannelTest, LocalServerLinesCarryTimeTickAndDifference) {
    m_sink.m_window.show();
    ResetLocalServerTraceTick();
    TraceLocalServerLine("abc");
    TraceLocalServerLine("def");
    ASSERT_EQ(m_sink.m_lines.size(), 2u);
    std::smatch first;
    ASSERT_TRUE(std::regex_match(m_sink.m_lines[0], first,
                                 std::regex("([0-2][0-9]):([0-5][0-9]):([0-5][0-9]):([0-9]+) \\(d 0\\) abc\r\n")));
    std::smatch second;
    ASSERT_TRUE(std::regex_match(m_sink.m_lines[1], second,
                                 std::regex("[0-9:]+:([0-9]+) \\(d ([0-9]+)\\) def\r\n")));
    EXPECT_EQ(std::stoul(second[2]), std::stoul(second[1]) - std::stoul(first[4]));
    m_sink.m_window.hide();
}

TEST_F(TraceChannelTest, LocalServerTraceActsOnlyOnTheUiThread) {
    gLocalSinkLines.clear();
    SetLocalServerTraceSink(&RecordLocalLine);
    bool workerAnswer = true;
    std::thread worker([&] { workerAnswer = LocalServerTrace("from %s", "worker"); });
    worker.join();
    EXPECT_FALSE(workerAnswer);
    EXPECT_TRUE(gLocalSinkLines.empty());

    EXPECT_TRUE(LocalServerTrace("from %s %d", "ui", 1));
    const std::string longText(1500, 'x');
    EXPECT_TRUE(LocalServerTrace("%s", longText.c_str()));
    ASSERT_EQ(gLocalSinkLines.size(), 2u);
    EXPECT_EQ(gLocalSinkLines[0], "from ui 1");
    EXPECT_EQ(gLocalSinkLines[1].size(), 999u);
    EXPECT_TRUE(LocalServerTrace2("never %d", 2));
    EXPECT_EQ(gLocalSinkLines.size(), 2u);

    // The sink follows trace bit 17.
    const std::uint32_t mask = GetTraceMask();
    SetTraceMask(0);
    UpdateLocalServerTraceSink();
    EXPECT_EQ(GetLocalServerTraceSink(), nullptr);
    SetTraceMask(0x20000);
    UpdateLocalServerTraceSink();
    EXPECT_EQ(GetLocalServerTraceSink(), &TraceLocalServerLine);
    SetTraceMask(mask);
    SetLocalServerTraceSink(nullptr);
}

TEST_F(TraceChannelTest, LocalServerChannelTracesReachTheWindowWhileBit17IsOn) {
    m_sink.m_window.show();
    const std::uint32_t mask = GetTraceMask();
    const std::string channel = "-tc" + std::to_string(getpid());
    {
        CDeviceIoControlClient client(channel);
        ASSERT_EQ(client.GetSetUpResult(), 0u);
        SetTraceMask(0);
        UpdateLocalServerTraceSink();
        ASSERT_TRUE(client.SendWaitPeriod(4000));
        EXPECT_TRUE(m_sink.m_lines.empty());

        SetTraceMask(0x20000);
        UpdateLocalServerTraceSink();
        ASSERT_TRUE(client.SendWaitPeriod(5000));
        ASSERT_EQ(m_sink.m_lines.size(), 1u);
        EXPECT_NE(m_sink.m_lines[0].find(") SendWaitPeriod(5000) sending peerMessage:\r\n"), std::string::npos)
            << m_sink.m_lines[0];
        EXPECT_NE(m_sink.m_lines[0].find("m_strMessage      :5000"), std::string::npos) << m_sink.m_lines[0];
    }
    CDeviceIoControlClient::RemoveChannel(channel);
    std::error_code error;
    std::filesystem::remove_all(GetPrivateRuntimeFolder("vantrel-localserver" + channel), error);
    SetTraceMask(mask);
    SetLocalServerTraceSink(nullptr);
    m_sink.m_window.hide();
}

}  // namespace trace_channel_test
