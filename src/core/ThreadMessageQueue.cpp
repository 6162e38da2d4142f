#include "core/ThreadMessageQueue.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "platform/WorkerThread.h"

void CNotifyQ::Print(const CThreadMessage&) {}

CThreadMessageQueuePC::~CThreadMessageQueuePC() = default;

void CThreadMessageQueuePC::Create() {
    if (!m_queue)
        m_queue = std::make_unique<CNotifyQ>();
}

int CThreadMessageQueuePC::GetCount() {
    return m_queue ? m_queue->GetCount() : 0;
}

namespace {

unsigned AddressLow32(const void* address) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address));
}

// Takes the front message into *message; false when the queue is empty.
bool TakeFront(CNotifyQ& queue, CThreadMessage* message) {
    std::lock_guard lock(queue.GetMutex());
    auto& messages = queue.GetQueue();
    if (messages.empty())
        return false;
    *message = messages.front();
    messages.pop_front();
    // While the application quits every message read is a quit; the payload stays.
    if (IsAppQuitting())
        message->SetCommand(kThreadCommandQuit);
    return true;
}

} // namespace

bool CThreadMessageQueuePC::GetMessage(CThreadMessage* message, bool wait) {
    if (!message)
        return false;
    if (!m_queue) {
        TraceThreadMessage(message, "GetMessage", this, false);
        return false;
    }
    message->SetCommand(kThreadCommandNone);
    bool result = TakeFront(*m_queue, message);
    if (!result) {
        if (IsAppQuitting()) {
            message->SetCommand(kThreadCommandQuit);
        } else if (wait) {
            // The semaphore is only a wake-up hint (it saturates at one); the count decides.
            bool woken = true;
            if (!m_queue->GetSemaphore()->Wait(-1)) {
                int error = errno;
                TraceLog(eTraceMessageQueues, "WaitForSingleObject FAILED in thread: %d with Sem:%x returned err:%d\n",
                         static_cast<int>(GetCurrentThreadNumber()), AddressLow32(m_queue->GetSemaphore().get()), error);
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                woken = error == 0;
            }
            if (woken)
                result = TakeFront(*m_queue, message);
        }
    }
    TraceThreadMessage(message, "GetMessage", this, result);
    return result;
}

int CThreadMessageQueuePC::PutMessage(const CThreadMessage* message) {
    if (!m_queue || !message)
        return 0;
    {
        // The wake-up and the trace happen while the lock is still held: a reader that
        // finds the message at once (and may then delete the queue's owner) cannot take it
        // before the put has finished with the queue.
        std::lock_guard lock(m_queue->GetMutex());
        m_queue->Push(*message);
        TraceThreadMessage(message, "PutMessage", this, false);
    }
    return 0;
}

void CThreadMessageQueuePC::WaitForMessage(int milliseconds) {
    // A put between the count and the wait leaves the semaphore set: the wait ends at once.
    if (m_queue && m_queue->GetCount() == 0 && !IsAppQuitting())
        m_queue->GetSemaphore()->Wait(milliseconds);
}

const char* GetThreadCommandName(std::int32_t command) {
    static const char* const kNames[] = {"kThreadCommandNone",       "kThreadCommandCancel",
                                         "kThreadCommandQuit",       "kThreadCommandUpdateRect",
                                         "kThreadCommandRunTask",    "kThreadCommandProgress",
                                         "kThreadCommandMessageInfo"};
    if (command < 0 || command > kThreadCommandMessageInfo)
        return "Unknown ThreadCommand!";
    return kNames[command];
}

void TraceThreadMessage(const CThreadMessage* message, const char* operation, CThreadMessageQueuePC* queue,
                        bool result) {
    if (!message)
        return;
    std::int32_t command = message->GetCommand();
    if (command != kThreadCommandCancel && command != kThreadCommandRunTask)
        return;
    // Addresses show their low 32 bits, the width of the line's hexadecimal fields.
    TraceLog(eTraceMessageQueues, "Id(%s):%u Inf:%s Q:0x%x QSz:%i res:%s Cmd:%s Err:%i Task:0x%x",
             IsOnMainThread() ? "M" : "S", GetCurrentThreadNumber(), operation, AddressLow32(queue),
             queue ? queue->GetCount() : 0, result ? "TRUE" : "FALSE", GetThreadCommandName(command),
             static_cast<int>(message->GetData()), AddressLow32(message->GetTask()));
}
