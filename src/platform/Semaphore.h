// A process-local counting semaphore with a maximum count: a release that would pass the
// maximum fails and changes nothing, as the system semaphores of the program behave.
#pragma once

#include <condition_variable>
#include <mutex>

class CSemaphore {
public:
    CSemaphore(int initialCount, int maximumCount);
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // Adds count; false (and no change) when the result would pass the maximum.
    bool Release(int count = 1);
    // Takes one; milliseconds < 0 waits without limit. False when the time ran out.
    bool Wait(int milliseconds = -1);
    int GetCount() const;
    int GetMaximumCount() const { return m_maximum; }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_available;
    int m_count;
    const int m_maximum;
};
