// The pieces of the small wait objects kept in a shared memory header (CSharedMemory and the
// classes built on it): a robust, process-shared mutex, a process-shared condition variable on the
// monotonic clock, and deadlines on that clock. A mutex whose holder died is made consistent again
// and counts as taken: the objects guarded here only hold a few ints, which stay usable.
#pragma once

#include <cstdint>
#include <ctime>

#include <pthread.h>

// Initialises a robust mutex shared between processes.
void InitialiseSharedMutex(pthread_mutex_t* mutex);
// Initialises a robust shared mutex and a shared condition variable on the monotonic clock.
void InitialiseSharedWait(pthread_mutex_t* mutex, pthread_cond_t* condition);
// Locks the mutex, recovering it from a dead holder: 0 when it is held now, or an error number.
int LockSharedMutex(pthread_mutex_t* mutex);
// Waits on the condition until woken, or until `deadline` when it is not null; a mutex recovered
// from a dead holder counts as a wake-up. 0, ETIMEDOUT, or another error number.
int WaitSharedCondition(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline);
// The monotonic time `timeoutMs` milliseconds from now.
timespec MonotonicDeadline(std::uint32_t timeoutMs);
