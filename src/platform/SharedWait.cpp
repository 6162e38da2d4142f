#include "platform/SharedWait.h"

#include <cerrno>

void InitialiseSharedMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void InitialiseSharedWait(pthread_mutex_t* mutex, pthread_cond_t* condition) {
    InitialiseSharedMutex(mutex);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

int LockSharedMutex(pthread_mutex_t* mutex) {
    const int result = pthread_mutex_lock(mutex);
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(mutex);
        return 0;
    }
    return result;
}

int WaitSharedCondition(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline) {
    const int result = deadline == nullptr ? pthread_cond_wait(condition, mutex)
                                           : pthread_cond_timedwait(condition, mutex, deadline);
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(mutex);
        return 0;
    }
    return result;
}

timespec MonotonicDeadline(std::uint32_t timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}
