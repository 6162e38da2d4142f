#include "tables/StreamLocks.h"

#include "tables/CoreNames.h"

// Made on first use, so nothing is built while the library loads.
CNamedMutex& GetStreamPCLock() {
    static CNamedMutex lock(kStreamPCLockName);
    return lock;
}

CNamedMutex& GetHandleStreamPCLock() {
    static CNamedMutex lock(kHandleStreamPCLockName);
    return lock;
}

std::recursive_mutex& GetFileNameRepairLock() {
    static std::recursive_mutex lock;
    return lock;
}
