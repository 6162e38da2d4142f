// The desktop thread message queue (a notification queue of thread messages whose
// semaphore lets the reader sleep until a message arrives, tracing cancel and run-task
// messages) and the desktop task queue state, whose values another thread may read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/NotificationQueue.h"
#include "core/ThreadMessage.h"
#include "settings/TaskQueues.h"

// The notification queue of thread messages.
class CNotifyQ : public CNotificationQueue<CThreadMessage> {
public:
    // The rectangle print of the diagnostics; it shows nothing.
    void Print(const CThreadMessage& message) override;
};

class CThreadMessageQueuePC : public CThreadMessageQueue {
public:
    // Without a notification queue until Create.
    CThreadMessageQueuePC() = default;
    ~CThreadMessageQueuePC() override;

    // Creates the notification queue when there is none; the owner calls it before the
    // worker starts.
    void Create();
    bool GetMessage(CThreadMessage* message, bool wait) override;
    int PutMessage(const CThreadMessage* message) override;
    void WaitForMessage(int milliseconds) override;
    // Waiting messages; 0 without a queue.
    int GetCount();

private:
    std::unique_ptr<CNotifyQ> m_queue;
};

// "kThreadCommandNone" to "kThreadCommandMessageInfo" for 0 to 6, else
// "Unknown ThreadCommand!".
const char* GetThreadCommandName(std::int32_t command);

// Traces cancel and run-task messages in the message-queue category; other commands are
// not traced.
void TraceThreadMessage(const CThreadMessage* message, const char* operation, CThreadMessageQueuePC* queue,
                        bool result);

// The task queue state shared by a worker (which reports progress) and its owner (which
// reads it and may ask to cancel), each access under the state's own lock.
class CTaskQueuesPC : public CTaskQueues {
public:
    explicit CTaskQueuesPC(CProgress* reporter = nullptr) : CTaskQueues(reporter) {}

    void RequestCancel() override;
    // Latches a true answer; once latched it answers without taking the lock.
    bool IsCancelled() override;
    // Stores the value for the owner (worker thread).
    void ReportProgress(std::uint32_t packed) override;
    // The stored value (owner thread).
    std::uint32_t GetProgress() override;
    void Idle() override;

private:
    std::mutex m_section;
    int m_cancelState = 0;
    std::uint32_t m_progress = 0;
    std::atomic<bool> m_cancelled{false};
};
