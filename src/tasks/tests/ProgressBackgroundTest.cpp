#include <gtest/gtest.h>

#include "core/ThreadMessage.h"
#include "tasks/ProgressBackground.h"
#include "tasks/Task.h"
#include "tasks/tests/TaskTestSupport.h"

namespace {

// A task with its own queues: the root of its reports.
struct CQueuedTask {
    CTask task;
    CQueuedTask() {
        task.fRequestQueue = MakeQueue();
        task.fReplyQueue = MakeQueue();
    }
    CThreadMessage Reply() {
        CThreadMessage message;
        task.GetReply(&message, false);
        return message;
    }
};

} // namespace

TEST(ProgressBackground, ReportsPositionTextAndCancelAsThreadMessages) {
    CQueuedTask owner;
    CProgressBackground progress(&owner.task);
    progress.Begin(1000, nullptr);
    progress.SetFraction(0.5);
    CThreadMessage reply = owner.Reply();
    EXPECT_EQ(reply.GetCommand(), kThreadCommandProgress);
    EXPECT_EQ(reply.GetData(), 5000u);

    progress.SetText("Reading");
    reply = owner.Reply();
    EXPECT_EQ(reply.GetCommand(), kThreadCommandMessageInfo);
    EXPECT_EQ(reply.GetText(), "Reading");
    EXPECT_EQ(progress.GetText(), "Reading");

    EXPECT_FALSE(progress.IsCancelled());
    owner.task.PostRequest(CThreadMessage(kThreadCommandCancel));
    EXPECT_TRUE(progress.IsCancelled());
    reply = owner.Reply();
    EXPECT_EQ(reply.GetCommand(), kThreadCommandCancel);
    EXPECT_EQ(reply.GetText(), "Cancelled");
    // Latched until the next run.
    EXPECT_TRUE(progress.IsCancelled());
    progress.End();
    EXPECT_TRUE(progress.IsActive());
    EXPECT_TRUE(progress.IsCancelled());
    progress.Begin(1000, nullptr);
    EXPECT_FALSE(progress.IsCancelled());
}

TEST(ProgressBackground, WithoutOwnerReportsNothing) {
    CProgressBackground progress(nullptr);
    progress.Begin(1000, nullptr);
    progress.SetFraction(0.5);
    progress.SetText("x");
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_EQ(progress.GetCurrentPosition(), 500.0);
}
