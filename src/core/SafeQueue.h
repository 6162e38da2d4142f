// A first-in, first-out queue guarded by its own lock; every operation holds the lock for its
// whole duration. Owners that need several steps at once lock GetMutex() around GetQueue().
#pragma once

#include <deque>
#include <mutex>

#include "core/Mutex.h"

template <typename T>
class CSafeQueue {
public:
    CSafeQueue() = default;
    CSafeQueue(const CSafeQueue&) = delete;
    CSafeQueue& operator=(const CSafeQueue&) = delete;
    virtual ~CSafeQueue() { Clear(); }

    // Appends a copy at the back.
    virtual void Push(const T& item) {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(item);
    }

    // Removes the front element; nothing for an empty queue.
    virtual void Pop() {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty())
            m_queue.pop_front();
    }

    // Diagnostic hook; the template's does nothing.
    virtual void Print(const T& /*item*/) {}

    // Takes the front element out; a default element when the queue is empty.
    T PopFront() {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return T{};
        T item = std::move(m_queue.front());
        m_queue.pop_front();
        return item;
    }

    int GetCount() {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_queue.size());
    }

    void Clear() {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }

    Mutex& GetMutex() { return m_mutex; }
    std::deque<T>& GetQueue() { return m_queue; }

protected:
    Mutex m_mutex;
    std::deque<T> m_queue;
};
