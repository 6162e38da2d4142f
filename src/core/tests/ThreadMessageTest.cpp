#include <gtest/gtest.h>

#include <thread>

#include "core/AppState.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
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
