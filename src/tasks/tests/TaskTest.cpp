#include <gtest/gtest.h>

#include "core/ThreadMessage.h"
#include "tasks/Task.h"
#include "tasks/tests/TaskTestSupport.h"

namespace {

// A server with queues but no thread, and one client task: the test plays the server's
// thread by putting replies and reading requests.
class TaskRepliesTest : public ::testing::Test {
protected:
    CTestServer m_server{kTaskContextSaveFromRuvo};
    CTask m_client{new CTestContext(kTaskContextSaveFromRuvo)};

    void SetUp() override {
        m_server.fRequestQueue = MakeQueue();
        m_server.fReplyQueue = MakeQueue();
        m_client.fServerTask = &m_server;
    }
    void Reply(std::int32_t command, std::uint32_t data, const char* text = nullptr) {
        CThreadMessage message(command);
        message.SetData(data);
        if (text)
            message.SetText(text);
        m_server.PostReply(message);
    }
    CThreadMessage TakeRequest() {
        CThreadMessage request;
        m_server.GetRequest(&request, false);
        return request;
    }
};

} // namespace

TEST_F(TaskRepliesTest, RunHandsTheTaskToItsIdleServer) {
    m_client.Run();
    EXPECT_EQ(m_client.fState, kTaskActive);
    EXPECT_EQ(m_server.fState, kTaskActive);
    CThreadMessage request = TakeRequest();
    EXPECT_EQ(request.GetCommand(), kThreadCommandRunTask);
    EXPECT_EQ(request.GetTask(), &m_client);

    // A busy server takes no second task.
    CTask second(new CTestContext(kTaskContextSaveFromRuvo));
    second.fServerTask = &m_server;
    second.Run();
    EXPECT_EQ(second.fState, kTaskWaiting);
    EXPECT_EQ(TakeRequest().GetCommand(), kThreadCommandNone);
}

TEST_F(TaskRepliesTest, AStaleCancelSkipsOneStart) {
    m_server.PostRequest(CThreadMessage(kThreadCommandCancel));
    m_client.Run();
    EXPECT_EQ(m_client.fState, kTaskWaiting);
    m_client.Run();
    EXPECT_EQ(m_client.fState, kTaskActive);
}

TEST_F(TaskRepliesTest, DoneRepliesEndTheTaskWithTheLow16BitsOfTheirData) {
    struct Case {
        std::uint32_t data;
        std::int32_t state;
        std::uint16_t result;
    } cases[] = {{0, kTaskDone, 0}, {7, kTaskAborted, 7}, {0x00010005, kTaskAborted, 5}};
    for (const Case& c : cases) {
        CTask client(new CTestContext(kTaskContextSaveFromRuvo));
        client.fServerTask = &m_server;
        client.Run();
        TakeRequest();
        Reply(kThreadCommandRunTask, c.data, "Disk full");
        EXPECT_TRUE(client.PollReplies());
        EXPECT_EQ(client.fState, c.state) << c.data;
        EXPECT_EQ(client.fResult, c.result) << c.data;
        EXPECT_EQ(client.fStatusText, c.data ? "Disk full" : "") << c.data;
        EXPECT_EQ(m_server.fState, kTaskWaiting);
    }
    EXPECT_EQ(m_server.m_finished, 3);
}

TEST_F(TaskRepliesTest, ProgressAndStatusReplies) {
    m_client.Run();
    Reply(kThreadCommandProgress, 2500);
    Reply(kThreadCommandProgress, 2500);
    Reply(kThreadCommandMessageInfo, 3, "Reading");
    Reply(kThreadCommandMessageInfo, 4);
    EXPECT_TRUE(m_client.PollReplies());
    EXPECT_FLOAT_EQ(m_client.fProgress, 0.25f);
    EXPECT_EQ(m_server.m_progressChanges, 1);
    // A status without text keeps the text but takes the code.
    EXPECT_EQ(m_client.fStatusText, "Reading");
    EXPECT_EQ(m_client.fResult, 4);
    EXPECT_EQ(m_client.fState, kTaskActive);
    EXPECT_FALSE(m_client.PollReplies());
}

TEST_F(TaskRepliesTest, CancelWithWaitDropsRepliesUntilTheDoneReply) {
    m_client.Cancel(true); // waiting: nothing happens
    EXPECT_EQ(m_client.fState, kTaskWaiting);
    EXPECT_EQ(TakeRequest().GetCommand(), kThreadCommandNone);

    m_client.Run();
    TakeRequest();
    Reply(kThreadCommandProgress, 5000);
    Reply(kThreadCommandMessageInfo, 0, "Working");
    Reply(kThreadCommandRunTask, 9);
    m_client.Cancel(true);
    EXPECT_EQ(TakeRequest().GetCommand(), kThreadCommandCancel);
    EXPECT_EQ(m_client.fState, kTaskAborted);
    EXPECT_EQ(m_client.fResult, 9);
    EXPECT_EQ(m_client.fStatusText, "Cancelled");
    EXPECT_EQ(m_client.fProgress, 0.0f);
    EXPECT_EQ(m_server.fState, kTaskWaiting);
    EXPECT_EQ(m_server.m_finished, 1);
}

TEST_F(TaskRepliesTest, CancelWithWaitEndsWhenTheApplicationQuits) {
    CQuittingGuard quitting;
    m_client.Run();
    TakeRequest();
    SetAppQuitting(true);
    m_client.Cancel(true); // no done reply will ever be read
    EXPECT_EQ(m_client.fState, kTaskAborted);
}

TEST_F(TaskRepliesTest, IsCancelledAnswersACancelAndLeavesAQuitForTheLoop) {
    EXPECT_FALSE(m_server.IsCancelled());
    m_server.PostRequest(CThreadMessage(kThreadCommandProgress));
    EXPECT_FALSE(m_server.IsCancelled()); // dropped
    EXPECT_EQ(TakeRequest().GetCommand(), kThreadCommandNone);

    m_server.PostRequest(CThreadMessage(kThreadCommandCancel));
    EXPECT_TRUE(m_client.IsCancelled()); // through the root
    CThreadMessage reply;
    m_server.GetReply(&reply, false);
    EXPECT_EQ(reply.GetCommand(), kThreadCommandCancel);
    EXPECT_EQ(reply.GetText(), "Cancelled");

    m_server.PostRequest(CThreadMessage(kThreadCommandQuit));
    EXPECT_TRUE(m_server.IsCancelled());
    EXPECT_EQ(TakeRequest().GetCommand(), kThreadCommandQuit);
}

TEST_F(TaskRepliesTest, ReportsGoToTheRootsReplyQueue) {
    m_client.ReportProgress(0.5);
    m_client.ReportStatus("Step");
    int calls = 0;
    m_client.SetDoneCallback(
        [](std::uintptr_t data) {
            ++*reinterpret_cast<int*>(data);
            return 42;
        },
        reinterpret_cast<std::uintptr_t>(&calls));
    EXPECT_EQ(m_client.SignalTaskDone(3), 42);
    EXPECT_EQ(calls, 1);
    CThreadMessage reply;
    m_server.GetReply(&reply, false);
    EXPECT_EQ(reply.GetCommand(), kThreadCommandProgress);
    EXPECT_EQ(reply.GetData(), 5000u);
    m_server.GetReply(&reply, false);
    EXPECT_EQ(reply.GetCommand(), kThreadCommandMessageInfo);
    EXPECT_EQ(reply.GetData(), 0u);
    EXPECT_EQ(reply.GetText(), "Step");
    m_server.GetReply(&reply, false);
    EXPECT_EQ(reply.GetCommand(), kThreadCommandRunTask);
    EXPECT_EQ(reply.GetData(), 3u);
}

TEST(Task, ThumbnailKeepsALargeEnoughBuffer) {
    CTask task;
    std::uint8_t pixels[4 * 4 * 3];
    for (std::size_t i = 0; i < sizeof pixels; ++i)
        pixels[i] = static_cast<std::uint8_t>(i);
    task.SetThumbnail(4, 4, pixels);
    const std::uint8_t* buffer = task.fThumbnail.data();
    task.SetThumbnail(2, 3, pixels + 1);
    EXPECT_EQ(task.fThumbnail.data(), buffer);
    EXPECT_EQ(task.fThumbHeight, 2);
    EXPECT_EQ(task.fThumbWidth, 3);
    EXPECT_EQ(task.fThumbnail[0], 1);
    EXPECT_EQ(task.fThumbnail[17], 18);
    task.SetThumbnail(8, 8, nullptr);
    EXPECT_GE(task.fThumbnail.size(), 8u * 8u * 3u);
    EXPECT_EQ(task.fThumbWidth, 8);
}

TEST(Task, RawCorrectionContextKeepsItsArguments) {
    CFileSpec first;
    first.SetName("a.raw");
    CTaskContextRawCorrection context(first, CFileSpec(), 12);
    EXPECT_EQ(context.fType, kTaskContextRawCorrection);
    EXPECT_EQ(context.fFirstFile.GetName(), "a.raw");
    EXPECT_EQ(context.fValue, 12);
}
