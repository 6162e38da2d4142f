#include <gtest/gtest.h>

#include <vector>

#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "settings/Progress.h"
#include "tasks/Task.h"

namespace {

class CPositionProgress : public CProgress {
public:
    void SetPosition(std::uint32_t position) override { m_last = position; }
    std::uint32_t m_last = 0xFFFFFFFF;
};

CThreadMessageQueue* MakeQueue() {
    auto* queue = new CThreadMessageQueuePC;
    queue->Create();
    return queue;
}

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

TEST(Progress, FractionMapsThroughTheSubRangeAndTruncates) {
    struct Case {
        double start, end, fraction;
        std::uint32_t steps, position;
    } cases[] = {
        {0.0, 1.0, 0.5, 1000, 500},
        {0.0, 1.0, 0.9999, 1000, 999},
        {0.5, 0.75, 0.5, 1000, 625},
        {0.0, 1.0, 1.0, 1000, 1000},
        {0.25, 0.5, 0.0, 4000, 1000},
        {0.0, 1.0, -1.0, 1000, 0},
        {0.0, 1.0, 1.0, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        CPositionProgress progress;
        progress.Begin(c.steps, "title");
        progress.SetSubRange(c.start, c.end);
        progress.SetFraction(c.fraction);
        EXPECT_EQ(progress.m_last, c.position) << c.start << ".." << c.end << " @" << c.fraction;
        EXPECT_EQ(progress.GetCurrentPosition(), c.position);
    }
}

TEST(Progress, BeginResetsTheSubRangeAndEndClearsActive) {
    CProgress progress;
    EXPECT_FALSE(progress.IsActive());
    EXPECT_EQ(progress.GetMaximum(), 1000u);
    progress.Begin(10, nullptr);
    progress.SetSubRange(0.2, 0.4);
    progress.Begin(20, nullptr);
    EXPECT_EQ(progress.GetSubRangeStart(), 0.0);
    EXPECT_EQ(progress.GetSubRangeEnd(), 1.0);
    EXPECT_TRUE(progress.IsActive());
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_TRUE(progress.Confirm("sure?"));
    progress.End();
    EXPECT_FALSE(progress.IsActive());
}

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

TEST(MedianOfFive, ThirdOfTheSortedValues) {
    EXPECT_EQ(MedianOfFive(5, 1, 4, 2, 3), 3);
    EXPECT_EQ(MedianOfFive(0xFFFF, 0, 0, 1, 2), 1);
    EXPECT_EQ(MedianOfFive(7, 7, 7, 7, 7), 7);
    EXPECT_EQ(MedianOfFive(0xFFFF, 0xFFFE, 0, 0x8000, 1), 0x8000);
}
