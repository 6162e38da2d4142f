// The camera's worker tasks on threads of the task manager: the calibration-shot taker, the
// capture fetcher, development strips and noise-reduction halves, each answering its owner
// through its reply queue.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ThreadMessage.h"
#include "tasks/CameraWorkerTasks.h"
#include "tasks/TaskCaptureFetcher.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/tests/TaskTestSupport.h"

namespace {

// Launches the task with its own two queues.
void Launch(CTaskManagerPC& manager, CTask& task) {
    task.fRequestQueue = MakeQueue();
    task.fReplyQueue = MakeQueue();
    ASSERT_EQ(manager.LaunchTask(&task), 0);
}

// The next reply, waiting for it.
CThreadMessage NextReply(CTask& task) {
    CThreadMessage reply;
    while (reply.GetCommand() == kThreadCommandNone)
        task.GetReply(&reply, true);
    return reply;
}

CThreadMessage RunRequest(std::uint32_t data) {
    CThreadMessage request(kThreadCommandRunTask);
    request.SetData(data);
    return request;
}

class CCountingDriver : public CCalibrationShotDriver {
public:
    int TakeCalibrationShot() override {
        ++m_shots;
        return m_result;
    }
    std::atomic<int> m_shots{0};
    int m_result = 0;
};

TEST(CameraWorkerTasks, ShooterTakesAShotPerRunRequestAndRepliesZeroWhateverItsResult) {
    CTaskManagerPC manager;
    CCountingDriver driver;
    driver.m_result = 37; // a failed shot
    CTaskCalibrationShooter shooter(&driver);
    Launch(manager, shooter);
    shooter.PostRequest(RunRequest(1)); // another data: ignored, no reply
    shooter.PostRequest(RunRequest(0));
    const CThreadMessage reply = NextReply(shooter);
    EXPECT_EQ(reply.GetCommand(), kThreadCommandRunTask);
    EXPECT_EQ(reply.GetData(), 0u); // the failure stays in the driver's slot
    EXPECT_EQ(driver.m_shots.load(), 1);
    shooter.PostRequest(CThreadMessage(kThreadCommandNone)); // an empty request stops it
    EXPECT_EQ(NextReply(shooter).GetCommand(), kThreadCommandQuit);
    EXPECT_TRUE(shooter.WaitForThreadEnd(kWaitInfinite));
    EXPECT_EQ(driver.m_shots.load(), 1);
}

// A shot that waits until the test lets it end, so that a request can arrive meanwhile.
class CHeldDriver : public CCalibrationShotDriver {
public:
    int TakeCalibrationShot() override {
        std::unique_lock lock(m_lock);
        ++m_shots;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_shots > m_held; });
        return 0;
    }
    void WaitForShot(int shot) {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_shots >= shot; });
    }
    void Release() {
        std::lock_guard lock(m_lock);
        m_held = 0;
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_shots = 0;
    int m_held = 1;  // the first shot waits
};

// A request that comes while a shot runs is taken without waiting, and leaves the queue's
// wake-up pending: the read after it wakes to an empty queue, and the worker reads again
// rather than taking that for an empty request and stopping.
TEST(CameraWorkerTasks, AWakeUpThatFindsTheQueueEmptyDoesNotStopTheShooter) {
    CTaskManagerPC manager;
    CHeldDriver driver;
    CTaskCalibrationShooter shooter(&driver);
    Launch(manager, shooter);
    shooter.PostRequest(RunRequest(0));
    driver.WaitForShot(1);
    shooter.PostRequest(RunRequest(0));
    driver.Release();
    EXPECT_EQ(NextReply(shooter).GetCommand(), kThreadCommandRunTask);
    EXPECT_EQ(NextReply(shooter).GetCommand(), kThreadCommandRunTask);
    shooter.PostRequest(RunRequest(0));
    ASSERT_EQ(NextReply(shooter).GetCommand(), kThreadCommandRunTask) << "the shooter had stopped";
    EXPECT_EQ(driver.m_shots, 3);
    shooter.PostRequest(CThreadMessage(kThreadCommandQuit));
    EXPECT_EQ(NextReply(shooter).GetCommand(), kThreadCommandQuit);
    EXPECT_TRUE(shooter.WaitForThreadEnd(kWaitInfinite));
}

// A back holding `shots` shots, each fetched in three blocks.
class CFakeFetchSource : public ICaptureFetchSource {
public:
    explicit CFakeFetchSource(int shots) : m_stored(shots) {}
    std::uint32_t StartNextCapture() override { return m_stored > 0 ? static_cast<std::uint32_t>(100 + m_stored) : 0; }
    bool FetchNext(std::uint32_t) override {
        if (++m_blocks % 3 != 0)
            return false;
        --m_stored;
        ++m_fetched;
        return true;
    }
    bool HasStoredShots() override { return m_stored > 0; }
    std::atomic<int> m_stored;
    std::atomic<int> m_fetched{0};
    int m_blocks = 0;
};

TEST(CameraWorkerTasks, OneRunRequestFetchesEveryStoredShotAndRepliesOnce) {
    CTaskManagerPC manager;
    CFakeFetchSource back(3);
    CTaskCaptureFetcher fetcher(&back);
    Launch(manager, fetcher);
    fetcher.PostRequest(CThreadMessage(kThreadCommandRunTask));
    EXPECT_EQ(NextReply(fetcher).GetCommand(), kThreadCommandRunTask);
    EXPECT_EQ(back.m_fetched.load(), 3);
    fetcher.PostRequest(CThreadMessage(kThreadCommandQuit));
    EXPECT_EQ(NextReply(fetcher).GetCommand(), kThreadCommandQuit); // no second run reply
    EXPECT_TRUE(fetcher.WaitForThreadEnd(kWaitInfinite));
}

// A back whose first fetch waits until the test lets it go on.
class CHeldFetchSource : public CFakeFetchSource {
public:
    CHeldFetchSource() : CFakeFetchSource(1) {}
    std::uint32_t StartNextCapture() override {
        m_hold.TakeCalibrationShot();
        return CFakeFetchSource::StartNextCapture();
    }
    CHeldDriver m_hold;
};

// The same for the capture fetcher: a run request that came while it fetched is served, and
// the one after the empty wake-up too.
TEST(CameraWorkerTasks, AWakeUpThatFindsTheQueueEmptyDoesNotStopTheCaptureFetcher) {
    CTaskManagerPC manager;
    CHeldFetchSource back;
    CTaskCaptureFetcher fetcher(&back);
    Launch(manager, fetcher);
    fetcher.PostRequest(CThreadMessage(kThreadCommandRunTask));
    back.m_hold.WaitForShot(1);
    fetcher.PostRequest(CThreadMessage(kThreadCommandRunTask));
    back.m_hold.Release();
    EXPECT_EQ(NextReply(fetcher).GetCommand(), kThreadCommandRunTask);
    EXPECT_EQ(NextReply(fetcher).GetCommand(), kThreadCommandRunTask);
    back.m_stored = 1;
    fetcher.PostRequest(CThreadMessage(kThreadCommandRunTask));
    ASSERT_EQ(NextReply(fetcher).GetCommand(), kThreadCommandRunTask) << "the fetcher had stopped";
    EXPECT_EQ(back.m_fetched.load(), 2);
    fetcher.PostRequest(CThreadMessage(kThreadCommandQuit));
    EXPECT_EQ(NextReply(fetcher).GetCommand(), kThreadCommandQuit);
    EXPECT_TRUE(fetcher.WaitForThreadEnd(kWaitInfinite));
}

class CFixedDeveloper : public CRawStripDeveloper {
public:
    int DevelopRawImage(const CDevelopStripArgs& args) override {
        m_args = args;
        return 0x1234;
    }
    CDevelopStripArgs m_args;
};

class CCheckingFilter : public CBayerNoiseFilter {
public:
    int RunBayerNoiseReduction(std::int32_t width, std::int32_t height, std::uint16_t*, std::int32_t, std::int32_t mode,
                               double strength, double) override {
        m_mode = mode;
        return width % 2 != 0 || height % 2 != 0 || strength < 0.0 || strength > 100.0 ? 2 : 0;
    }
    int m_mode = 0;
};

// A strip's quit reply carries the low byte of its development's result; a noise-reduction
// half answers 0 whether the filter ran or refused it.
TEST(CameraWorkerTasks, OneShotWorkersAnswerTheirOwnerThroughTheQuitReply) {
    CTaskManagerPC manager;
    CFixedDeveloper developer;
    CDevelopStripArgs args;
    args.first = 7;
    args.sixth = 9;
    CTaskProcessCrop strip(&developer, args);
    strip.fReplyQueue = MakeQueue();
    ASSERT_EQ(manager.LaunchTask(&strip), 0);
    const CThreadMessage stripEnd = NextReply(strip);
    EXPECT_EQ(stripEnd.GetCommand(), kThreadCommandQuit);
    EXPECT_EQ(stripEnd.GetData(), 0x34u);
    EXPECT_EQ(strip.fWorkResult, 0x1234);
    EXPECT_EQ(developer.m_args.first, 7);
    EXPECT_EQ(developer.m_args.sixth, 9);

    CCheckingFilter filter;
    std::vector<std::uint16_t> image(16);
    for (const auto& [width, strength, expected] : {std::tuple{4, 50.0, 0}, std::tuple{3, 50.0, 2}, std::tuple{4, 101.0, 2}}) {
        CTaskNoiseReduction half(&filter, image.data(), width, 4, 2, strength, 200.0);
        half.fReplyQueue = MakeQueue();
        ASSERT_EQ(manager.LaunchTask(&half), 0);
        EXPECT_EQ(NextReply(half).GetData(), 0u);
        EXPECT_TRUE(half.WaitForThreadEnd(kWaitInfinite));
        EXPECT_EQ(half.fWorkResult, expected);
        EXPECT_EQ(filter.m_mode, 2); // the owner's mode
    }
    EXPECT_TRUE(strip.WaitForThreadEnd(kWaitInfinite));
}

} // namespace
