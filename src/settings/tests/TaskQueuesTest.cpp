#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/ThreadMessageQueue.h"
#include "settings/Progress.h"
#include "settings/TaskQueues.h"

namespace {

class CRecordingProgress : public CProgress {
public:
    void SetPosition(std::uint32_t position) override { m_positions.push_back(position); }
    bool IsCancelled() override {
        ++m_cancelQueries;
        return m_cancel;
    }
    std::vector<std::uint32_t> m_positions;
    int m_cancelQueries = 0;
    bool m_cancel = false;
};

} // namespace

TEST(TaskQueues, ReportsOnlyChangedProgressAndClampsAtTheTotal) {
    CRecordingProgress progress;
    progress.Begin(1000, nullptr);
    CTaskQueues queues(&progress);
    queues.SetRange(200);
    queues.AddProgress(50);
    queues.AddProgress(50);
    queues.AddProgress(500);
    ASSERT_EQ(progress.m_positions, (std::vector<std::uint32_t>{250, 1000}));
    EXPECT_EQ(progress.m_cancelQueries, 2);
    std::uint16_t done = 0;
    std::uint16_t total = 0;
    queues.ReadProgress(&done, &total);
    EXPECT_EQ(done, 200);
    EXPECT_EQ(total, 200);
}

TEST(TaskQueues, PreambleTakesFiftyUnits) {
    CRecordingProgress progress;
    progress.Begin(1000, nullptr);
    CTaskQueues queues(&progress);
    queues.SetRange(1000);
    queues.BeginAfterPreamble(900);
    EXPECT_EQ(queues.GetBudget(), 850);
    EXPECT_EQ(queues.GetProgress(), CTaskQueues::Pack(1000, 50));
    queues.AddProgress(100);
    EXPECT_EQ(queues.GetProgress(), CTaskQueues::Pack(1000, 150));
}

TEST(TaskQueues, NeutralCancelAsksTheReporter) {
    CTaskQueues alone;
    EXPECT_FALSE(alone.IsCancelled());
    CRecordingProgress progress;
    progress.m_cancel = true;
    CTaskQueues queues(&progress);
    queues.RequestCancel(); // nothing in the neutral class
    EXPECT_TRUE(queues.IsCancelled());
}

TEST(TaskQueuesPC, CancelLatchesAndProgressCrossesThreads) {
    CTaskQueuesPC queues;
    queues.SetRange(1000);
    EXPECT_FALSE(queues.IsCancelled());
    std::thread worker([&queues] {
        for (std::uint16_t i = 1; i <= 1000 && !queues.IsCancelled(); ++i)
            queues.AddProgress(i);
    });
    std::uint16_t done = 0;
    std::uint16_t total = 0;
    // The owner reads while the worker reports; the worker reaches 500 whatever happens.
    do {
        queues.ReadProgress(&done, &total);
    } while (done < 500);
    queues.RequestCancel();
    worker.join();
    queues.ReadProgress(&done, &total);
    EXPECT_EQ(total, 1000);
    EXPECT_GE(done, 1);
    EXPECT_TRUE(queues.IsCancelled());
    EXPECT_TRUE(queues.IsCancelled());
}
