// The desktop thread message queue: a notification queue of thread messages whose
// semaphore lets the reader sleep until a message arrives, tracing cancel and run-task
// messages. (The desktop task queue state, CTaskQueuesPC, is in settings/TaskQueues.h.)
#pragma once

#include <cstdint>
#include <memory>

#include "core/NotificationQueue.h"
#include "core/ThreadMessage.h"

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
