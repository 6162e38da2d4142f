#include "tables/StreamLocks.h"

// Made on first use, so nothing is built while the library loads.
std::recursive_mutex& GetStreamPCLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_mutex& GetHandleStreamPCLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_mutex& GetFileNameRepairLock() {
    static std::recursive_mutex lock;
    return lock;
}
