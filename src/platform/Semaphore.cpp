#include "platform/Semaphore.h"

#include <chrono>

CSemaphore::CSemaphore(int initialCount, int maximumCount)
    : m_count(initialCount < 0 ? 0 : initialCount), m_maximum(maximumCount < 1 ? 1 : maximumCount) {
    if (m_count > m_maximum)
        m_count = m_maximum;
}

bool CSemaphore::Release(int count) {
    if (count <= 0)
        return false;
    {
        std::lock_guard lock(m_lock);
        if (count > m_maximum - m_count)
            return false;
        m_count += count;
    }
    if (count == 1)
        m_available.notify_one();
    else
        m_available.notify_all();
    return true;
}

bool CSemaphore::Wait(int milliseconds) {
    std::unique_lock lock(m_lock);
    auto ready = [this] { return m_count > 0; };
    if (milliseconds < 0)
        m_available.wait(lock, ready);
    else if (!m_available.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return false;
    --m_count;
    return true;
}

int CSemaphore::GetCount() const {
    std::lock_guard lock(m_lock);
    return m_count;
}
