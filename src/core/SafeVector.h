// A vector guarded by its own lock. The owner locks GetMutex() around every access to
// GetVector(); the few operations here take the lock themselves.
#pragma once

#include <mutex>
#include <vector>

#include "core/Mutex.h"

template <typename T>
class CSafeVector {
public:
    CSafeVector() = default;
    CSafeVector(const CSafeVector&) = delete;
    CSafeVector& operator=(const CSafeVector&) = delete;
    virtual ~CSafeVector() { Clear(); }

    // Diagnostic hook; the template's does nothing.
    virtual void Print(const T& /*item*/) {}

    int GetCount() {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_vector.size());
    }

    void Clear() {
        std::lock_guard lock(m_mutex);
        m_vector.clear();
    }

    Mutex& GetMutex() { return m_mutex; }
    std::vector<T>& GetVector() { return m_vector; }

protected:
    Mutex m_mutex;
    std::vector<T> m_vector;
};
