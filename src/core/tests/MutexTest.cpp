#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Mutex.h"
#include "core/NotificationQueue.h"
#include "core/SafeQueue.h"
#include "core/SafeVector.h"
#include "core/WindowMessagePoster.h"
#include "core/WindowMessageQueue.h"

namespace {

// One-shot flag a thread can wait on without sleeping.
class CGate {
public:
    void Open() {
        {
            std::lock_guard lock(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void WaitOpen() {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

class CRecordingMutex : public CXMutex {
public:
    bool Lock(bool wait) override {
        m_calls += wait ? "L" : "T";
        return true;
    }
    void Unlock() override { m_calls += "U"; }
    std::string m_calls;
};

TEST(MutexPC, TryLockFailsWhileAnotherThreadHoldsAndSucceedsAfter) {
    CMutexPC mutex;
    ASSERT_TRUE(CMutexPC::IsTryLockUsable());
    CGate held, release;
    std::thread holder([&] {
        mutex.Lock(true);
        held.Open();
        release.WaitOpen();
        mutex.Unlock();
    });
    held.WaitOpen();
    EXPECT_FALSE(mutex.Lock(false));
    release.Open();
    holder.join();
    EXPECT_TRUE(mutex.Lock(false));
    // Reentrant for the holder, trying or waiting.
    EXPECT_TRUE(mutex.Lock(false));
    EXPECT_TRUE(mutex.Lock(true));
    mutex.Unlock();
    mutex.Unlock();
    mutex.Unlock();
}

TEST(MutexPC, WithoutTryLockAWaitFalseCallBlocksUntilFree) {
    CMutexPC mutex;
    CMutexPC::SetTryLockUsable(false);
    std::atomic<bool> released{false};
    CGate held;
    std::thread holder([&] {
        mutex.Lock(true);
        held.Open();
        // Give the main thread a chance to be inside Lock before the release.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        released.store(true);
        mutex.Unlock();
    });
    held.WaitOpen();
    EXPECT_TRUE(mutex.Lock(false));
    EXPECT_TRUE(released.load());
    mutex.Unlock();
    holder.join();
    CMutexPC::SetTryLockUsable(true);
}

TEST(MutexProtector, LocksWithWaitAndUnlocksOnceAndIgnoresNone) {
    CRecordingMutex mutex;
    {
        CMutexProtector protector(&mutex);
        EXPECT_EQ(mutex.m_calls, "L");
    }
    EXPECT_EQ(mutex.m_calls, "LU");
    CMutexProtector none(nullptr);
}

TEST(MutexProtector, SerialisesThreadsOnAMutexPC) {
    CMutexPC mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                CMutexProtector protector(&mutex);
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 20000);
}

TEST(WrapCriticalSection, HoldsTheSectionForItsScope) {
    std::recursive_mutex section;
    {
        CWrapCriticalSection wrap(&section);
        std::thread other([&] { EXPECT_FALSE(section.try_lock()); });
        other.join();
    }
    std::thread other([&] {
        EXPECT_TRUE(section.try_lock());
        section.unlock();
    });
    other.join();
    CWrapCriticalSection none(nullptr);
}

TEST(SafeQueue, PopFrontIsFirstInFirstOutAndGivesADefaultWhenEmpty) {
    CSafeQueue<std::string> queue;
    EXPECT_EQ(queue.PopFront(), "");
    EXPECT_EQ(queue.GetCount(), 0);
    queue.Push("a");
    queue.Push("b");
    queue.Push("c");
    queue.Pop();
    EXPECT_EQ(queue.PopFront(), "b");
    EXPECT_EQ(queue.PopFront(), "c");
    EXPECT_EQ(queue.GetCount(), 0);
    queue.Pop(); // nothing to remove
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(SafeQueue, ConcurrentProducersKeepEachProducersOrder) {
    CSafeQueue<int> queue;
    constexpr int kProducers = 4, kItems = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i)
                queue.Push(p * kItems + i);
        });
    std::vector<int> next(kProducers, 0);
    int taken = 0;
    while (taken < kProducers * kItems) {
        if (queue.GetCount() == 0) {
            std::this_thread::yield();
            continue;
        }
        int item = queue.PopFront();
        int producer = item / kItems;
        ASSERT_EQ(item % kItems, next[producer]) << "producer " << producer;
        ++next[producer];
        ++taken;
    }
    for (auto& thread : producers)
        thread.join();
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(NotificationQueue, TenPushesLeaveOneWakeUpAndTheConsumerFindsAllTen) {
    CNotificationQueue<int> queue;
    auto semaphore = queue.GetSemaphore();
    EXPECT_EQ(semaphore->GetCount(), 0);
    for (int i = 0; i < 10; ++i)
        queue.Push(i);
    EXPECT_EQ(semaphore->GetCount(), 1);
    EXPECT_TRUE(semaphore->Wait(0));
    EXPECT_FALSE(semaphore->Wait(0));
    std::vector<int> taken;
    while (queue.GetCount() > 0)
        taken.push_back(queue.PopFront());
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    queue.Signal();
    queue.Signal();
    EXPECT_EQ(semaphore->GetCount(), 1);
}

TEST(NotificationQueue, DestroyingTheQueueWakesABlockedConsumer) {
    auto queue = std::make_unique<CNotificationQueue<int>>();
    auto semaphore = queue->GetSemaphore();
    CGate started;
    std::atomic<bool> woken{false};
    std::thread consumer([&] {
        started.Open();
        woken.store(semaphore->Wait(-1));
    });
    started.WaitOpen();
    queue.reset();
    consumer.join();
    EXPECT_TRUE(woken.load());
}

struct CWorkerLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> items;
    std::uintptr_t userValue = 0;
};

void RecordItem(int* item, std::uintptr_t userValue) {
    auto* log = reinterpret_cast<CWorkerLog*>(userValue);
    {
        std::lock_guard lock(log->lock);
        log->items.push_back(*item);
        log->userValue = userValue;
    }
    log->changed.notify_all();
}

TEST(NotificationQueue, WorkerHandsOverEveryElementOfOneWakeUp) {
    CWorkerLog log;
    {
        CNotificationQueue<int> queue;
        EXPECT_FALSE(queue.StartWorker()); // no callback yet
        for (int i = 0; i < 10; ++i)
            queue.Push(i);
        queue.SetWorkerCallback(&RecordItem, reinterpret_cast<std::uintptr_t>(&log));
        ASSERT_TRUE(queue.StartWorker());
        std::unique_lock lock(log.lock);
        ASSERT_TRUE(
            log.changed.wait_for(lock, std::chrono::seconds(10), [&] { return log.items.size() == 10; }))
            << "worker took only " << log.items.size() << " of 10 elements";
        lock.unlock();
        queue.Push(10);
        lock.lock();
        ASSERT_TRUE(
            log.changed.wait_for(lock, std::chrono::seconds(10), [&] { return log.items.size() == 11; }));
        // The destructor stops and joins a worker that waits on its semaphore.
    }
    EXPECT_EQ(log.items, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(log.userValue, reinterpret_cast<std::uintptr_t>(&log));
}

TEST(NotificationQueue, WorkerLosesNoWakeUpOfConcurrentProducers) {
    constexpr int kProducers = 4, kItems = 1000;
    CWorkerLog log;
    {
        CNotificationQueue<int> queue;
        queue.SetWorkerCallback(&RecordItem, reinterpret_cast<std::uintptr_t>(&log));
        ASSERT_TRUE(queue.StartWorker());
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p)
            producers.emplace_back([&queue, p] {
                for (int i = 0; i < kItems; ++i)
                    queue.Push(p * kItems + i);
            });
        for (auto& thread : producers)
            thread.join();
        std::unique_lock lock(log.lock);
        ASSERT_TRUE(log.changed.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return log.items.size() == kProducers * kItems; }))
            << "worker took only " << log.items.size() << " elements";
    }
    // Every element once, each producer's in its order.
    std::vector<int> next(kProducers, 0);
    for (int item : log.items) {
        ASSERT_EQ(item % kItems, next[item / kItems]);
        ++next[item / kItems];
    }
}

class CRecordingPoster : public CWindowMessagePoster {
public:
    int PostWindowMessage(WindowHandle window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam) override {
        m_posted.push_back({window, message, wParam, lParam});
        return 7;
    }
    std::vector<CPostedWindowMessage> m_posted;
};

TEST(WindowMessageQueue, NotifyPostsOnlyWithElementsAWindowAndANumber) {
    int windowObject = 0;
    WindowHandle window = &windowObject;
    struct Case {
        const char* name;
        bool push;
        WindowHandle window;
        int message;
        int expected;
    } cases[] = {
        {"empty queue", false, window, 8937, 0},
        {"no window", true, nullptr, 8937, 0},
        {"no message number", true, window, -1, 0},
        {"all set", true, window, 8937, 7},
    };
    CRecordingPoster poster;
    SetWindowMessagePoster(&poster);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poster.m_posted.clear();
        CWindowMessageQueue<CSafeQueue<std::string>, std::string> queue;
        queue.SetWindow(c.window);
        queue.SetMessage(c.message);
        if (c.push)
            queue.Push("line");
        EXPECT_EQ(queue.Notify(), c.expected);
        ASSERT_EQ(poster.m_posted.size(), c.expected ? 1u : 0u);
        if (c.expected) {
            EXPECT_EQ(poster.m_posted[0].m_window, window);
            EXPECT_EQ(poster.m_posted[0].m_message, 8937u);
            EXPECT_EQ(poster.m_posted[0].m_wParam, 0u);
            EXPECT_EQ(poster.m_posted[0].m_lParam, 0);
        }
    }
    SetWindowMessagePoster(nullptr);
}

TEST(WindowMessageQueue, HeadlessPosterKeepsWhatVectorQueuesPost) {
    int windowObject = 0;
    GetHeadlessWindowMessagePoster().TakePosted();
    CWindowMessageQueue<CSafeVector<int>, int> events;
    events.SetWindow(&windowObject);
    events.SetMessage(8938);
    EXPECT_EQ(events.Notify(), 0);
    {
        std::lock_guard lock(events.GetMutex());
        events.GetVector().push_back(1);
    }
    EXPECT_EQ(events.Notify(), 1);
    EXPECT_EQ(events.PostToWindow(30342), 1);
    EXPECT_EQ(events.PostToWindow(-1), 0);
    events.ResetTarget();
    EXPECT_EQ(events.Notify(), 0);
    EXPECT_EQ(events.GetMessage(), -1);
    auto posted = GetHeadlessWindowMessagePoster().TakePosted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].m_message, 8938u);
    EXPECT_EQ(posted[1].m_message, 30342u);
    EXPECT_EQ(posted[1].m_window, &windowObject);
}

TEST(WindowMessageQueue, ProducersPushAndNotifyWhileTheWindowThreadDrains) {
    int windowObject = 0;
    GetHeadlessWindowMessagePoster().TakePosted();
    CWindowMessageQueue<CSafeQueue<int>, int> queue;
    queue.SetWindow(&windowObject);
    queue.SetMessage(8937);
    constexpr int kProducers = 3, kItems = 500;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < kItems; ++i) {
                queue.Push(i);
                queue.Notify();
            }
        });
    int drained = 0;
    while (drained < kProducers * kItems) {
        while (queue.GetCount() > 0) {
            queue.PopFront();
            ++drained;
        }
        std::this_thread::yield();
    }
    for (auto& thread : producers)
        thread.join();
    // A push whose element was drained before its Notify posts nothing; no push posts twice.
    auto posted = GetHeadlessWindowMessagePoster().TakePosted();
    EXPECT_GT(posted.size(), 0u);
    EXPECT_LE(posted.size(), static_cast<size_t>(kProducers * kItems));
}

} // namespace
