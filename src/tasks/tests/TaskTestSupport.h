// Helpers shared by the task tests: a latch to wait on, a server whose job the test gives,
// and a guard that restores the quitting flag.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/AppState.h"
#include "core/ThreadMessageQueue.h"
#include "tasks/TaskServer.h"

// Opens once; waiters block until then (or until the time-out, which fails the wait).
class CLatch {
public:
    void Open() {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool Wait(int milliseconds = 5000) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_open; });
    }
    bool IsOpen() {
        std::lock_guard guard(m_lock);
        return m_open;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Counts up and lets a test wait until the count reaches a value.
class CCounter {
public:
    void Add() {
        std::lock_guard guard(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    bool WaitFor(int count, int milliseconds = 5000) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                  [&] { return m_count >= count; });
    }
    int Get() {
        std::lock_guard guard(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};

// A server whose job is a function of the test (run on the server's thread).
class CTestServer : public CTaskServer {
public:
    CTestServer(std::uint32_t type, std::function<void(CTestServer&)> job = {})
        : CTaskServer("Test server", type), m_job(std::move(job)) {}

    void RunTask() override {
        if (m_job)
            m_job(*this);
        else
            SignalTaskDone(0);
    }
    void OnProgressChanged(CTask*) override { ++m_progressChanges; }
    void FinishTask(CTask*) override { ++m_finished; }
    int GetTaskResult(CTask*) override { return m_refusal; }
    void TaskRemoved(CTask*) override { ++m_removed; }

    std::function<void(CTestServer&)> m_job;
    int m_progressChanges = 0;
    int m_finished = 0;
    int m_refusal = 0;
    int m_removed = 0;
};

inline CThreadMessageQueue* MakeQueue() {
    auto* queue = new CThreadMessageQueuePC;
    queue->Create();
    return queue;
}

// Resets the quitting flag however the test ends.
class CQuittingGuard {
public:
    ~CQuittingGuard() { SetAppQuitting(false); }
};

// A context of the given type.
class CTestContext : public CTaskContext {
public:
    explicit CTestContext(std::int32_t type) : CTaskContext(type) {}
};
