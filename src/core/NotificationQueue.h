// A guarded queue with a wake-up semaphore (maximum count 1): any number of pushes leaves at
// most one pending wake-up, so a consumer that wakes looks at the queue again and takes
// whatever is there. Optionally a worker thread of its own hands each element to a callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/SafeQueue.h"
#include "platform/Semaphore.h"

template <typename T>
class CNotificationQueue : public CSafeQueue<T> {
public:
    // Called on the worker thread with the front element, under the queue's lock (which is
    // reentrant, so the callback may push into the same queue).
    using WorkerCallback = void (*)(T* item, std::uintptr_t userValue);

    CNotificationQueue() : m_semaphore(std::make_shared<CSemaphore>(0, 1)) {}

    // Wakes a waiting consumer and waits for the queue's own worker, so that it never looks at
    // a destroyed queue. Consumers keep the semaphore alive through GetSemaphore().
    ~CNotificationQueue() override {
        m_stop.store(true);
        {
            std::lock_guard lock(this->m_mutex);
            m_semaphore->Release(1);
        }
        if (m_worker.joinable()) {
            if (m_worker.get_id() == std::this_thread::get_id())
                m_worker.detach();
            else
                m_worker.join();
        }
    }

    void Push(const T& item) override {
        {
            std::lock_guard lock(this->m_mutex);
            this->m_queue.push_back(item);
        }
        Signal();
    }

    // Releases the semaphore by one; at its maximum the release fails and is ignored.
    void Signal() {
        std::lock_guard lock(this->m_mutex);
        m_semaphore->Release(1);
    }

    std::shared_ptr<CSemaphore> GetSemaphore() const { return m_semaphore; }
    bool IsStopping() const { return m_stop.load(); }

    // Set before StartWorker.
    void SetWorkerCallback(WorkerCallback callback, std::uintptr_t userValue) {
        m_callback = callback;
        m_userValue = userValue;
    }

    // Starts the worker when a callback is set and no worker runs yet.
    bool StartWorker() {
        if (!m_callback || m_worker.joinable())
            return false;
        m_worker = std::thread([this] { WorkerProcedure(); });
        return true;
    }

private:
    void WorkerProcedure() {
        while (!m_stop.load()) {
            m_semaphore->Wait(-1);
            // One wake-up may stand for many pushes: hand over everything that is queued.
            for (;;) {
                std::lock_guard lock(this->m_mutex);
                if (m_stop.load() || this->m_queue.empty())
                    break;
                m_callback(&this->m_queue.front(), m_userValue);
                this->m_queue.pop_front();
            }
        }
    }

    std::atomic<bool> m_stop{false};
    std::shared_ptr<CSemaphore> m_semaphore;
    WorkerCallback m_callback = nullptr;
    std::uintptr_t m_userValue = 0;
    std::thread m_worker;
};
