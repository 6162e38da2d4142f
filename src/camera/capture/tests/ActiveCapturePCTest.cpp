// The desktop active capture's worker: the job on a registered thread or on the caller's
// (debug value 30), the cancel and the wait for its end, and a job that never ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/capture/ActiveCapturePC.h"
#include "core/AppState.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "core/WaitCursor.h"
#include "platform/Clock.h"
#include "settings/DebugManager.h"
#include "settings/TaskQueues.h"

namespace fs = std::filesystem;

namespace active_capture_pc_test {

// A clock that moves a second every time it is read: a 20 s limit passes in 20 reads.
class CRacingClock : public CMillisecondClock {
public:
    std::uint32_t Now() override { return m_now += 1000; }
    std::atomic<std::uint32_t> m_now{0};
};

// A gate a job waits at until the test opens it.
struct SGate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    void Open() {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        opened.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> guard(lock);
        opened.wait(guard, [this] { return open; });
    }
};

class ActiveCapturePCTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_folder = fs::temp_directory_path() / "vantrel-active-capture-pc" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_folder);
        SetStreamFactory(new CStreamFactoryPC);
        m_spec = CFileSpec((m_folder / "Shot.ruv").string());
        debugValue[30] = 0;
    }
    void TearDown() override {
        debugValue[30] = 0;
        SetStreamFactory(nullptr);
        fs::remove_all(m_folder);
    }
    fs::path m_folder;
    CFileSpec m_spec;
};

TEST_F(ActiveCapturePCTest, DebugValue30RunsTheJobOnTheCallingThread) {
    debugValue[30] = 1;
    CActiveCapturePC capture(nullptr, nullptr, 0, m_spec, 1, false);
    std::thread::id ranOn;
    capture.SetJob([&](CTaskQueues& queue) {
        ranOn = std::this_thread::get_id();
        queue.ReportProgress(CTaskQueues::Pack(4, 4));
    });
    EXPECT_EQ(capture.CreateFull(), 0);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(capture.IsFinished());
    EXPECT_FLOAT_EQ(capture.GetProgress(), 1.0f);
}

// A wait cursor that records its calls, and whether the job had ended when it went back.
class CWaitRecorder : public IWaitCursor {
public:
    CWaitRecorder() { SetWaitCursor(this); }
    ~CWaitRecorder() override { SetWaitCursor(nullptr); }
    void BeginWaitCursor() override { calls.push_back("begin"); }
    void EndWaitCursor() override { calls.push_back(ran && *ran ? "end ended" : "end"); }
    const std::atomic<bool>* ran = nullptr;
    std::vector<std::string> calls;
};

TEST_F(ActiveCapturePCTest, WorkerRunsTheJobAndEndsAfterItsCancel) {
    CWaitRecorder cursor;
    CActiveCapturePC capture(nullptr, nullptr, 0, m_spec, 1, false);
    std::atomic<bool> sawCancel{false};
    std::thread::id ranOn;
    capture.SetJob([&](CTaskQueues& queue) {
        ranOn = std::this_thread::get_id();
        while (!queue.IsCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = true;
    });
    EXPECT_FALSE(capture.IsFinished()); // never started
    EXPECT_EQ(capture.CreateFull(), -1);
    EXPECT_TRUE(capture.IsRunning());
    EXPECT_FALSE(capture.IsFinished());
    cursor.ran = &sawCancel;
    capture.WaitForCompletion();
    EXPECT_TRUE(sawCancel);
    // The wait cursor showed while the job was waited for and went back once it had ended.
    EXPECT_EQ(cursor.calls, (std::vector<std::string>{"begin", "end ended"}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(capture.WasAbandoned());
    EXPECT_TRUE(capture.IsFinished());
}

TEST_F(ActiveCapturePCTest, AJobIgnoringItsCancelIsAbandonedAfterTheLimitAndEndsOnItsOwn) {
    auto gate = std::make_shared<SGate>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    CRacingClock clock;
    {
        CActiveCapturePC capture(nullptr, nullptr, 0, m_spec, 1, false);
        capture.SetClock(&clock);
        // The job keeps what it uses (its queue comes from the worker's share).
        capture.SetJob([gate, ended](CTaskQueues& queue) {
            gate->Wait();
            queue.ReportProgress(CTaskQueues::Pack(1, 1));
            *ended = true;
        });
        ASSERT_EQ(capture.CreateFull(), -1);
        const auto start = std::chrono::steady_clock::now();
        capture.WaitForCompletion();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_GE(clock.m_now.load(), CActiveCapturePC::kWaitLimit);
        EXPECT_LE(clock.m_now.load(), CActiveCapturePC::kWaitLimit + 2000);
        EXPECT_TRUE(capture.WasAbandoned());
        // The flow no longer waits on it.
        EXPECT_FALSE(capture.IsRunning());
        EXPECT_TRUE(capture.IsFinished());
        EXPECT_FALSE(*ended);
    } // the capture goes while its job still waits
    gate->Open();
    for (int i = 0; i < 2000 && !*ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(*ended);
}

TEST_F(ActiveCapturePCTest, QuittingSkipsTheJobAndASecondStartReplacesTheQueue) {
    debugValue[30] = 1;
    CActiveCapturePC capture(nullptr, nullptr, 0, m_spec, 1, false);
    int runs = 0;
    capture.SetJob([&](CTaskQueues& queue) {
        ++runs;
        EXPECT_FALSE(queue.IsCancelled()); // a fresh queue each start
        queue.RequestCancel();
    });
    capture.CreateFull();
    capture.CreateFull();
    EXPECT_EQ(runs, 2);
    SetAppQuitting(true);
    capture.CreateFull();
    SetAppQuitting(false);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(capture.IsFinished());
}

} // namespace active_capture_pc_test
