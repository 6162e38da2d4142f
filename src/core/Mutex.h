// Process-local locks: the containers' lock, the abstract lock of the services with its
// desktop form, and the scoped locks over them. All are reentrant for the thread that holds them.
#pragma once

#include <mutex>

// The lock of the guarded containers. Lock waits without time limit.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    virtual ~Mutex() = default;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

    // BasicLockable, so that std::lock_guard and std::unique_lock work over it.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// The lock that the services hold through a pointer to the base.
class CXMutex {
public:
    CXMutex() = default;
    CXMutex(const CXMutex&) = delete;
    CXMutex& operator=(const CXMutex&) = delete;
    virtual ~CXMutex() = default;
    // True when the caller now holds the lock.
    virtual bool Lock(bool wait) = 0;
    virtual void Unlock() = 0;
};

// The desktop lock. Lock(false) only tries when the system allows trying (decided once, by
// the first CMutexPC of the process); otherwise it blocks like Lock(true).
class CMutexPC : public CXMutex {
public:
    CMutexPC();
    ~CMutexPC() override;

    bool Lock(bool wait) override;
    void Unlock() override;

    static bool IsTryLockUsable();
    // Replaces the process-wide decision; for tests of the blocking fallback.
    static void SetTryLockUsable(bool usable);

private:
    std::recursive_mutex m_section;
    bool m_initialised = false;
};

// Scoped lock over any CXMutex; does nothing for none.
class CMutexProtector {
public:
    explicit CMutexProtector(CXMutex* mutex);
    CMutexProtector(const CMutexProtector&) = delete;
    CMutexProtector& operator=(const CMutexProtector&) = delete;
    virtual ~CMutexProtector();

private:
    CXMutex* m_mutex;
};

// Scoped lock over a bare section (a recursive mutex); does nothing for none.
class CWrapCriticalSection {
public:
    explicit CWrapCriticalSection(std::recursive_mutex* section);
    CWrapCriticalSection(const CWrapCriticalSection&) = delete;
    CWrapCriticalSection& operator=(const CWrapCriticalSection&) = delete;
    virtual ~CWrapCriticalSection();

private:
    std::recursive_mutex* m_section;
};
