// The monitor window's worker and queues: the order a round performs an entry's actions in,
// the pending queue's one-entry-per-action rule and the hand-over, closing during a round on
// a real thread, and on the simulated scanner the drum limits and the drum move at a limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/service/MonitorWorker.h"
#include "ui/service/tests/UpkeepTestSupport.h"

namespace {

class CMonitorTestActions : public IMonitorActions {
public:
    void PerformAction(int code) override {
        if (m_delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
        std::lock_guard lock(m_mutex);
        m_performed.push_back(code);
    }
    std::vector<int> Performed() {
        std::lock_guard lock(m_mutex);
        return m_performed;
    }
    std::mutex m_mutex;
    std::vector<int> m_performed;
    int m_delayMs = 0;
};

bool WaitForMonitor(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

TEST(MonitorWorker, ARoundPerformsAnEntrysActionsInItsFixedOrder) {
    CMonitorTestActions actions;
    CMonitorWorker worker(actions);
    worker.Append(1 | 2 | 4 | 8 | 32 | 64 | 128 | 256 | 512 | 1024, true);
    worker.Append(16 | 1 | 2, true);
    worker.RunRound();
    EXPECT_EQ(actions.Performed(), (std::vector<int>{2, 128, 8, 256, 64, 4, 1, 512, 32, 1024}));
    EXPECT_TRUE(worker.GetWorkerQueue().empty());
    EXPECT_EQ(worker.GetFinishedRounds(), 1);
}

TEST(MonitorWorker, PendingActionsWaitForAFinishedRoundAndKeepOneEntryEach) {
    CMonitorTestActions actions;
    CMonitorWorker worker(actions);
    worker.Append(1, false);
    worker.Append(2, false);
    worker.Append(16, false);
    worker.Append(4, true);
    worker.Remove(4, true);
    worker.Remove(1, false);
    worker.Append(1, false);
    EXPECT_EQ(worker.GetPending(), (std::vector<int>{2, 16, 1}));
    EXPECT_FALSE(worker.HandOver()) << "no round has finished";
    EXPECT_TRUE(worker.GetWorkerQueue().empty());
    worker.RunRound();
    EXPECT_TRUE(worker.HandOver());
    EXPECT_EQ(worker.GetWorkerQueue(), (std::vector<int>{2, 1})) << "16 is dropped at the hand-over";
    EXPECT_TRUE(worker.GetPending().empty());
    EXPECT_EQ(worker.GetFinishedRounds(), 0);
    EXPECT_FALSE(worker.HandOver());
}

TEST(MonitorWorker, StoppingWaitsForTheRunningRound) {
    CMonitorTestActions actions;
    CMonitorWorker worker(actions);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitForMonitor([&] { return worker.GetFinishedRounds() == 1; })) << "one empty round at start";
    actions.m_delayMs = 150;
    worker.Append(kMonitorReadLine, false);
    ASSERT_TRUE(worker.HandOver());
    // The worker has taken the entry: its round is running.
    ASSERT_TRUE(WaitForMonitor([&] { return worker.GetWorkerQueue().empty(); }));
    EXPECT_TRUE(worker.Stop(5000));
    EXPECT_EQ(actions.Performed(), (std::vector<int>{kMonitorReadLine})) << "the round ended before the stop returned";
    EXPECT_FALSE(worker.IsRunning());
}

TEST(MonitorWorker, PixelCountsAndArrowSteps) {
    EXPECT_EQ(MonitorPixelCount(1), 8016u);
    EXPECT_EQ(MonitorPixelCount(3), 2672u);
    EXPECT_EQ(MonitorPixelCount(0), 8016u);
    EXPECT_EQ(MonitorPixelCount(-2), 8016u);
    EXPECT_EQ(MonitorArrowPosition(1000, true, false), 1100);
    EXPECT_EQ(MonitorArrowPosition(1000, false, false), 900);
    EXPECT_EQ(MonitorArrowPosition(1000, true, true), 1500);
    EXPECT_EQ(MonitorArrowPosition(1000, false, true), 500);
}

TEST(MonitorWorker, DrumLimitsByScannerType) {
    const std::int32_t h = 26500;
    struct Case {
        int type;
        bool feeder;
        std::int32_t minimum, maximum;
    };
    const Case cases[] = {
        {13, true, h - 65000, h + 210000},   {5, true, h - 127000, h + 353500},
        {10, true, h - 127000, h + 353500},  {12, true, h - 127000, h + 353500},
        {14, true, h - 127000, h + 353500},  {15, true, h - 127000, h + 353500},
        {12, false, h - 87000, h + 353500},  {11, true, -5000, h + 263500},
        {9, true, -5000, h + 256500},        {6, true, -100000, 500000},
        {4, false, -100000, 500000},
    };
    for (const Case& c : cases) {
        const SMonitorDrumLimits limits = ComputeMonitorDrumLimits(c.type, h, 0, false, c.feeder);
        EXPECT_EQ(limits.minimum, c.minimum) << c.type << " " << c.feeder;
        EXPECT_EQ(limits.maximum, c.maximum) << c.type << " " << c.feeder;
    }
}

class MonitorScannerTest : public UpkeepTest {};

TEST_F(MonitorScannerTest, ADrumPositionAtTheLimitIsSentAndOneStepBeyondIsNot) {
    Plug("Sindral 540", 1);
    Open();
    const SMonitorDrumLimits limits = ReadMonitorDrumLimits(*m_scanner, false);
    EXPECT_EQ(limits.maximum, 26500 + 353500) << "home H from the drum page";
    EXPECT_EQ(limits.minimum, 26500 - 127000);
    std::size_t mark = Mark();
    EXPECT_TRUE(MoveMonitorDrum(*m_scanner, limits.maximum, limits));
    EXPECT_EQ(Moves(mark), (std::vector<std::string>{"motor 1 command 3 flags 0 to 380000"}));
    mark = Mark();
    EXPECT_FALSE(MoveMonitorDrum(*m_scanner, limits.maximum + 1, limits));
    EXPECT_FALSE(MoveMonitorDrum(*m_scanner, limits.minimum - 1, limits));
    EXPECT_TRUE(Moves(mark).empty());
    SetFeeder(0);
    m_scanner->GetStatusPage().ReadCopy(m_scanner->GetInterface(), 1);
    EXPECT_EQ(ReadMonitorDrumLimits(*m_scanner, false).minimum, 26500 - 87000) << "no feeder";
}

} // namespace
