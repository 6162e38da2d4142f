// A mutex known by its name to every process of the session, as a named system mutex is: a robust
// process-shared mutex in named shared memory (a holder that dies never blocks the others), which
// the thread that holds it may take again. When the shared object cannot be had (no shared
// memory, or a name held by another user), the lock still keeps out the other threads of this
// process.
#pragma once

#include <mutex>
#include <string>

#include "platform/SharedMemory.h"

class CNamedMutex {
public:
    explicit CNamedMutex(const std::string& name);
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    // Waits without limit.
    void lock();
    // Takes the lock only when neither a thread of this process nor another process holds it.
    bool try_lock();
    void unlock();

    // True when other processes share the lock.
    bool IsShared() const { return fShared.IsMapped(); }

private:
    std::recursive_mutex fLocal;
    int fDepth = 0; // the holding thread's nesting, guarded by fLocal
    CSharedMemory fShared;
};
