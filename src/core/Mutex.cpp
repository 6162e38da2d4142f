#include "core/Mutex.h"

#include <atomic>

#include "core/WindowsVersion.h"

namespace {

enum ETryLockState : int { eTryLockUndecided = 0, eTryLockDeciding, eTryLockNo, eTryLockYes };
std::atomic<int> gTryLockState{eTryLockUndecided};

void DecideTryLockUsable() {
    int expected = eTryLockUndecided;
    // Only the first construction decides; a construction made while deciding (the version
    // test may read settings that own locks of their own) leaves the decision to it.
    if (!gTryLockState.compare_exchange_strong(expected, eTryLockDeciding))
        return;
    bool usable = IsWindowsNTFamily();
    expected = eTryLockDeciding;
    gTryLockState.compare_exchange_strong(expected, usable ? eTryLockYes : eTryLockNo);
}

} // namespace

CMutexPC::CMutexPC() : m_initialised(true) {
    DecideTryLockUsable();
}

CMutexPC::~CMutexPC() {
    m_initialised = false;
}

bool CMutexPC::IsTryLockUsable() {
    return gTryLockState.load() == eTryLockYes;
}

void CMutexPC::SetTryLockUsable(bool usable) {
    gTryLockState.store(usable ? eTryLockYes : eTryLockNo);
}

bool CMutexPC::Lock(bool wait) {
    if (!m_initialised)
        return false;
    if (wait || !IsTryLockUsable()) {
        m_section.lock();
        return true;
    }
    return m_section.try_lock();
}

void CMutexPC::Unlock() {
    if (m_initialised)
        m_section.unlock();
}

CMutexProtector::CMutexProtector(CXMutex* mutex) : m_mutex(mutex) {
    if (m_mutex)
        m_mutex->Lock(true);
}

CMutexProtector::~CMutexProtector() {
    if (m_mutex)
        m_mutex->Unlock();
}

CWrapCriticalSection::CWrapCriticalSection(std::recursive_mutex* section) : m_section(section) {
    if (m_section)
        m_section->lock();
}

CWrapCriticalSection::~CWrapCriticalSection() {
    if (m_section)
        m_section->unlock();
}
