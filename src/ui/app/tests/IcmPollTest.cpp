// The monitor profile poll: the idle trigger's pacing and suspension, the poll thread's
// change detection (letter case ignored), and the waits of SuspendICMPoll and of unhooking the
// preview view for a poll in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "ui/app/App.h"
#include "ui/app/IcmPoll.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/UndoCommand.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace icm_poll_test {

// The profile name the poll reads, and a count of reads that tests wait on.
class CIcmPollTestReader {
public:
    std::u16string Read() {
        std::unique_lock lock(m_lock);
        ++m_reads;
        m_changed.notify_all();
        if (m_block) {
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_block; });
            m_finished = true;
        }
        return m_name;
    }
    void Set(const std::u16string& name) {
        std::lock_guard lock(m_lock);
        m_name = name;
    }
    void WaitForReads(int reads) {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_reads >= reads; });
    }
    void Block() {
        std::lock_guard lock(m_lock);
        m_block = true;
    }
    void WaitUntilEntered() {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void Release() {
        std::lock_guard lock(m_lock);
        m_block = false;
        m_changed.notify_all();
    }
    bool Finished() {
        std::lock_guard lock(m_lock);
        return m_finished;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::u16string m_name = u"Display.icc";
    int m_reads = 0;
    bool m_block = false;
    bool m_entered = false;
    bool m_finished = false;
};

struct IcmPoll : ::testing::Test {
    IcmPoll() {
        SetAppQuitting(false);
        SetCurrentMonitorProfileName(u"");
        app.SetMonitorProfileReader([this] { return reader.Read(); });
        app.SetICMPollTickSource([this] { return now; });
        app.SetMonitorProfileChangeSink([this] {
            std::lock_guard lock(sinkLock);
            ++changes;
        });
    }
    int Changes() {
        std::lock_guard lock(sinkLock);
        return changes;
    }
    // The thread has started and allows polling.
    void StartThread() {
        ASSERT_TRUE(app.InitICMPollEvent());
        app.CreateICMPollThread();
        ASSERT_TRUE(app.IsICMPollThreadRunning());
        reader.WaitForReads(1);
        while (app.GetICMPollCounter() < 1)
            std::this_thread::yield();
    }

    CIcmPollTestReader reader;
    CApp app;
    std::int64_t now = 0;
    std::mutex sinkLock;
    int changes = 0;
};

// The idle round of the event loop is what asks for a poll.
TEST_F(IcmPoll, IdleRoundsTriggerAtMostEveryTenSecondsAndNotWhileSuspended) {
    ASSERT_TRUE(app.InitICMPollEvent());
    // Suspended (as before the thread runs): nothing.
    now = 10000;
    app.OnIdle(0);
    EXPECT_EQ(app.GetICMPollLastTick(), 0);
    app.ResumeICMPoll();
    EXPECT_EQ(app.GetICMPollCounter(), 1);
    const struct {
        std::int64_t tick;
        std::int64_t lastAfter;
    } rounds[] = {{10000, 10000}, {19999, 10000}, {20000, 20000}, {29999, 20000}};
    for (const auto& round : rounds) {
        now = round.tick;
        app.OnIdle(0);
        EXPECT_EQ(app.GetICMPollLastTick(), round.lastAfter) << round.tick;
    }
    // Suspended twice, resumed once: allowed again (the counter never goes below 0).
    app.SuspendICMPoll(false);
    app.SuspendICMPoll(false);
    EXPECT_EQ(app.GetICMPollCounter(), 0);
    now = 40000;
    app.OnIdle(0);
    EXPECT_EQ(app.GetICMPollLastTick(), 20000);
    app.ResumeICMPoll();
    app.ResumeICMPoll();
    EXPECT_EQ(app.GetICMPollCounter(), 1);
    // A busy user interface or a poll in progress: nothing.
    {
        CImagingScope imaging;
        app.OnIdle(0);
    }
    EXPECT_EQ(app.GetICMPollLastTick(), 20000);
    {
        std::lock_guard poll(GetICMPollMutex());
        std::thread([this] { app.PollMonitorProfileWhenIdle(); }).join();
    }
    EXPECT_EQ(app.GetICMPollLastTick(), 20000);
    app.OnIdle(0);
    EXPECT_EQ(app.GetICMPollLastTick(), 40000);
}

TEST_F(IcmPoll, OnlyANewNameReachesThePreviewAndIsStored) {
    StartThread();
    EXPECT_EQ(GetCurrentMonitorProfileName(), u"Display.icc");
    const struct {
        const char16_t* name;
        int changes;
        const char16_t* stored;
    } polls[] = {{u"DISPLAY.ICC", 0, u"Display.icc"}, {u"Other.icc", 1, u"Other.icc"}, {u"other.ICC", 1, u"Other.icc"}};
    int reads = 1;
    for (const auto& poll : polls) {
        reader.Set(poll.name);
        ASSERT_TRUE(app.TriggerICMPoll());
        reader.WaitForReads(++reads);
        // Waiting for the poll mutex: the poll has finished.
        EXPECT_TRUE(app.SuspendICMPoll(true));
        EXPECT_EQ(Changes(), poll.changes);
        EXPECT_EQ(GetCurrentMonitorProfileName(), poll.stored);
        EXPECT_EQ(GetPolledMonitorProfileName(), poll.name);
        app.ResumeICMPoll();
    }
    app.StopICMPollThread();
    EXPECT_FALSE(app.IsICMPollThreadRunning());
}

TEST_F(IcmPoll, SuspendWithWaitReturnsOnlyOnceThePollInProgressEnded) {
    StartThread();
    reader.Block();
    ASSERT_TRUE(app.TriggerICMPoll());
    reader.WaitUntilEntered();
    bool finishedWhenReturned = false;
    std::thread suspender([&] {
        app.SuspendICMPoll(true);
        finishedWhenReturned = reader.Finished();
    });
    reader.Release();
    suspender.join();
    EXPECT_TRUE(finishedWhenReturned);
}

// The poll reaches the preview window through the view on its own thread: a view that is
// unhooked during a poll must not go before the poll is done with it.
TEST_F(IcmPoll, UnhookingThePreviewViewWaitsForThePollInProgress) {
    StartThread();
    reader.Block();
    ASSERT_TRUE(app.TriggerICMPoll());
    reader.WaitUntilEntered();
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader.Release();
    });
    app.SetPreviewView(nullptr);
    EXPECT_TRUE(reader.Finished());
    releaser.join();
}

TEST_F(IcmPoll, TheApplicationObjectStopsARunningPollThread) {
    {
        CApp other;
        other.SetMonitorProfileReader([] { return std::u16string(u"x.icc"); });
        ASSERT_TRUE(other.InitICMPollEvent());
        other.CreateICMPollThread();
        EXPECT_TRUE(other.IsICMPollThreadRunning());
        // A second start while it runs starts nothing.
        other.CreateICMPollThread();
    }
    SUCCEED();
}

// Without a test sink the change is posted to the preview window the application knows, as
// message 30317 without parameters; without a preview window the new name is still stored.
class CPostRecordingPreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::lock_guard lock(m_lock);
        m_posts.push_back({message, wParam, lParam});
    }
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 0; }
    ICaptureFlowLink* GetCaptureFlow() override { return nullptr; }
    std::uint32_t GetStateWord() override { return 0; }
    void SetStateWord(std::uint32_t) override {}
    bool PreTranslateMessage(CKeyMessage&) override { return false; }
    void ShowTypedCodeLetters(int) override {}
    void ClearTypedCodeDisplay() override {}
    void OnIdleUpdates(bool) override {}
    struct Post {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<Post> Posts() {
        std::lock_guard lock(m_lock);
        return m_posts;
    }

private:
    std::mutex m_lock;
    std::vector<Post> m_posts;
};

class CPostRecordingPreviewView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    void ResetDropTarget() override {}
    CPostRecordingPreviewWindow m_window;
};

TEST_F(IcmPoll, AChangedProfileIsPostedToThePreviewWindow) {
    app.SetMonitorProfileChangeSink({});
    CPostRecordingPreviewView view;
    StartThread();
    const auto poll = [this](const char16_t* name, int reads) {
        reader.Set(name);
        ASSERT_TRUE(app.TriggerICMPoll());
        reader.WaitForReads(reads);
        EXPECT_TRUE(app.SuspendICMPoll(true));
        app.ResumeICMPoll();
    };
    // No preview window: recorded, nothing posted.
    poll(u"Other.icc", 2);
    EXPECT_EQ(GetCurrentMonitorProfileName(), u"Other.icc");
    app.SetPreviewView(&view);
    poll(u"OTHER.ICC", 3);
    EXPECT_TRUE(view.m_window.Posts().empty());
    poll(u"Third.icc", 4);
    const auto posts = view.m_window.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].message, 30317u);
    EXPECT_EQ(posts[0].wParam, 0u);
    EXPECT_EQ(posts[0].lParam, 0);
    EXPECT_EQ(GetCurrentMonitorProfileName(), u"Third.icc");
    app.StopICMPollThread();
    app.SetPreviewView(nullptr);
}

} // namespace icm_poll_test
