#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"
#include "tasks/tests/TaskTestSupport.h"

TEST(ThreadMessage, CopyKeepsRectangleFlagCoordinatesAndPayloads) {
    CThreadMessage original(7, 1, 2, 3, 4);
    original.SetData(0xDEADBEEF);
    original.SetText("status");
    CThreadMessage copy;
    copy = original;
    CThreadMessage constructed(original);
    for (const CThreadMessage* message : {&copy, &constructed}) {
        EXPECT_EQ(message->GetCommand(), kThreadCommandUpdateRect);
        CXRect rect = message->GetRect();
        EXPECT_EQ(rect.GetStoredVersion(), 7);
        EXPECT_EQ(rect, CXRect(1, 2, 3, 4));
        EXPECT_EQ(message->GetData(), 0xDEADBEEFu);
        EXPECT_EQ(message->GetText(), "status");
    }
    CThreadMessage none;
    EXPECT_EQ(none.GetCommand(), kThreadCommandNone);
    EXPECT_EQ(none.GetData(), 0u);
    EXPECT_FALSE(none.HasText());
    EXPECT_TRUE(none.GetRect().IsEmpty());
}

TEST(ThreadMessage, FractionTravelsInUnitsOfOneTenThousandth) {
    struct Case {
        double fraction;
        std::uint32_t data;
    } cases[] = {{0.5, 5000}, {1.0, 10000}, {0.99999, 9999}, {0.0, 0}, {-0.5, 0}, {2.0, 10000}};
    for (const Case& c : cases) {
        CThreadMessage message(kThreadCommandProgress);
        message.SetDataFromFraction(c.fraction);
        EXPECT_EQ(message.GetData(), c.data) << c.fraction;
    }
}

TEST(ThreadMessage, CommandNames) {
    EXPECT_STREQ(GetThreadCommandName(0), "kThreadCommandNone");
    EXPECT_STREQ(GetThreadCommandName(4), "kThreadCommandRunTask");
    EXPECT_STREQ(GetThreadCommandName(6), "kThreadCommandMessageInfo");
    EXPECT_STREQ(GetThreadCommandName(7), "Unknown ThreadCommand!");
    EXPECT_STREQ(GetThreadCommandName(-1), "Unknown ThreadCommand!");
}

class ThreadMessageQueueTest : public ::testing::Test {
protected:
    CQuittingGuard m_quitting;
    CThreadMessageQueuePC m_queue;
    void SetUp() override { m_queue.Create(); }
    void Put(std::int32_t command, std::uint32_t data = 0) {
        CThreadMessage message(command);
        message.SetData(data);
        m_queue.PutMessage(&message);
    }
};

TEST_F(ThreadMessageQueueTest, ReadsInOrderAlthoughTheSemaphoreCountedOnce) {
    CThreadMessage message(kThreadCommandProgress);
    EXPECT_FALSE(m_queue.GetMessage(&message, false));
    EXPECT_EQ(message.GetCommand(), kThreadCommandNone);

    Put(kThreadCommandProgress, 1);
    Put(kThreadCommandMessageInfo, 2);
    Put(kThreadCommandRunTask, 3);
    EXPECT_EQ(m_queue.GetCount(), 3);
    // The first waiting read does not block; the others find the messages queued.
    for (std::uint32_t expected : {1u, 2u, 3u}) {
        ASSERT_TRUE(m_queue.GetMessage(&message, true));
        EXPECT_EQ(message.GetData(), expected);
    }
    EXPECT_FALSE(m_queue.GetMessage(&message, false));
}

TEST_F(ThreadMessageQueueTest, WaitingReadWakesOnPutFromAnotherThread) {
    CThreadMessage message;
    std::thread writer([this] { Put(kThreadCommandCancel, 9); });
    // The read either finds the message or sleeps until it arrives; an empty wake-up
    // answers false and is simply read again.
    while (!m_queue.GetMessage(&message, true)) {
    }
    writer.join();
    EXPECT_EQ(message.GetCommand(), kThreadCommandCancel);
    EXPECT_EQ(message.GetData(), 9u);
}

TEST_F(ThreadMessageQueueTest, WhileQuittingEveryReadIsQuitAndNoneBlocks) {
    Put(kThreadCommandProgress, 5000);
    SetAppQuitting(true);
    CThreadMessage message;
    ASSERT_TRUE(m_queue.GetMessage(&message, false));
    EXPECT_EQ(message.GetCommand(), kThreadCommandQuit);
    EXPECT_EQ(message.GetData(), 5000u);
    // Empty: a waiting read answers at once.
    EXPECT_FALSE(m_queue.GetMessage(&message, true));
    EXPECT_EQ(message.GetCommand(), kThreadCommandQuit);
    EXPECT_FALSE(m_queue.GetMessage(&message, false));
    EXPECT_EQ(message.GetCommand(), kThreadCommandQuit);
}

TEST(ThreadMessageQueueNull, WithoutQueueOrMessageNothingHappens) {
    CThreadMessageQueuePC queue; // never created
    CThreadMessage message(kThreadCommandCancel);
    EXPECT_FALSE(queue.GetMessage(&message, true));
    EXPECT_EQ(queue.PutMessage(&message), 0);
    EXPECT_EQ(queue.GetCount(), 0);
    queue.Create();
    EXPECT_FALSE(queue.GetMessage(nullptr, false));
    EXPECT_EQ(queue.PutMessage(nullptr), 0);
    EXPECT_EQ(queue.GetCount(), 0);
}

// Only cancel and run-task messages leave a queue trace line, one when put and one when
// fetched, in category 12 of the trace mask.
TEST_F(ThreadMessageQueueTest, CancelAndRunTaskMessagesAreTracedWhenPutAndWhenFetched) {
    SetDebugSettingsPath("");
    FreeDebugSettings();
    ASSERT_NE(GetDebugSettings(), nullptr);
    GetDebugSettings()->m_LogEvent = true;
    CUIMessagePoster& window = GetUIMessagePoster();
    window.Clear();
    SetTraceMask(eTraceMessageQueues);
    Put(kThreadCommandProgress, 1);
    Put(kThreadCommandCancel, 2);
    CThreadMessage message;
    ASSERT_TRUE(m_queue.GetMessage(&message, false));
    ASSERT_TRUE(m_queue.GetMessage(&message, false));
    EXPECT_EQ(message.GetCommand(), kThreadCommandCancel);
    SetTraceMask(0);
    Put(kThreadCommandCancel, 3); // outside category 12: no line
    std::vector<std::string> lines;
    while (window.GetCount() > 0)
        lines.push_back(window.PopFront().m_text);
    FreeDebugSettings();
    ASSERT_EQ(lines.size(), 2u);
    // The queue's address in at most eight hex digits; a message without a task shows 0x0.
    char address[16];
    std::snprintf(address, sizeof address, "0x%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&m_queue)));
    const std::regex put(R"(^\d\d:\d\d:\d\d:\d+ \(d \d+\) Id\(M\):\d+ Inf:PutMessage Q:)" + std::string(address) +
                         R"( QSz:2 res:FALSE Cmd:kThreadCommandCancel Err:2 Task:0x0$)");
    const std::regex get(R"(^.* Id\(M\):\d+ Inf:GetMessage Q:0x[0-9a-f]+ QSz:0 res:TRUE Cmd:kThreadCommandCancel Err:2 .*$)");
    EXPECT_TRUE(std::regex_match(lines[0], put)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], get)) << lines[1];
}
