#include "devicelink/ProcessSync.h"

#include <cerrno>
#include <ctime>

#include <pthread.h>

#include "devicelink/LinkNames.h"
#include "devicelink/LinkResult.h"

namespace {

struct SSyncState {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    int count;
    int aborted;
};

static_assert(sizeof(SSyncState) <= 128, "the synchroniser fits the shared header");

SSyncState* SyncStateOf(void* bytes) {
    return static_cast<SSyncState*>(bytes);
}

bool LockSyncState(pthread_mutex_t* mutex) {
    const int result = pthread_mutex_lock(mutex);
    if (result == EOWNERDEAD) {
        // The dead holder only ever changes two ints: the state stays usable.
        pthread_mutex_consistent(mutex);
        return true;
    }
    return result == 0;
}

timespec SyncDeadline(std::uint32_t timeoutMs) {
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

} // namespace

ProcessSync::ProcessSync(const std::string& name) {
    const int error = Map(LinkObjectName(kSemaphorePrefix, name), 0);
    if (error != 0)
        LogLinkResult(HResultFromWin32(error), "ProcessSync::ProcessSync( %s ) - Semaphore", name.c_str());
}

void* ProcessSync::StateBytes() const {
    return static_cast<std::uint8_t*>(Header()) + 128;
}

void ProcessSync::InitialiseExtra(void* extra) {
    SSyncState* state = SyncStateOf(extra);
    pthread_mutexattr_t mutexAttributes;
    pthread_mutexattr_init(&mutexAttributes);
    pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&mutexAttributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&state->mutex, &mutexAttributes);
    pthread_mutexattr_destroy(&mutexAttributes);
    pthread_condattr_t conditionAttributes;
    pthread_condattr_init(&conditionAttributes);
    pthread_condattr_setpshared(&conditionAttributes, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&conditionAttributes, CLOCK_MONOTONIC);
    pthread_cond_init(&state->condition, &conditionAttributes);
    pthread_condattr_destroy(&conditionAttributes);
    state->count = 0;
    state->aborted = 0;
}

std::int32_t ProcessSync::Signal() {
    SSyncState* state = IsMapped() ? SyncStateOf(StateBytes()) : nullptr;
    std::int32_t result = kSyncFailed;
    if (state != nullptr && LockSyncState(&state->mutex)) {
        if (state->count == 0) {
            state->count = 1;
            pthread_cond_broadcast(&state->condition);
            result = 0;
        }
        pthread_mutex_unlock(&state->mutex);
    }
    if (result != 0)
        LogLinkResult(result, "ProcessSync::Signal");
    return result;
}

std::int32_t ProcessSync::Wait(std::uint32_t timeoutMs) {
    if (!IsMapped())
        return kSyncFailed;
    SSyncState* state = SyncStateOf(StateBytes());
    const timespec deadline = SyncDeadline(timeoutMs == kLinkWaitForever ? 0 : timeoutMs);
    if (!LockSyncState(&state->mutex)) {
        LogLinkResult(kSyncFailed, "ProcessSync::Wait( %ld ) ", static_cast<long>(timeoutMs));
        return kSyncFailed;
    }
    std::int32_t result = kSyncTimeout;
    for (;;) {
        if (state->aborted != 0) {
            result = kSyncAborted;
            break;
        }
        if (state->count != 0) {
            state->count = 0;
            result = 0;
            break;
        }
        const int waited = timeoutMs == kLinkWaitForever
                               ? pthread_cond_wait(&state->condition, &state->mutex)
                               : pthread_cond_timedwait(&state->condition, &state->mutex, &deadline);
        if (waited == EOWNERDEAD) {
            pthread_mutex_consistent(&state->mutex);
        } else if (waited == ETIMEDOUT) {
            // A signal that came with the time-out still counts.
            if (state->aborted != 0)
                result = kSyncAborted;
            else if (state->count != 0) {
                state->count = 0;
                result = 0;
            }
            break;
        } else if (waited != 0) {
            result = kSyncFailed;
            break;
        }
    }
    pthread_mutex_unlock(&state->mutex);
    if (result == kSyncFailed)
        LogLinkResult(result, "ProcessSync::Wait( %ld ) ", static_cast<long>(timeoutMs));
    return result;
}

void ProcessSync::Abort() {
    if (!IsMapped())
        return;
    SSyncState* state = SyncStateOf(StateBytes());
    if (!LockSyncState(&state->mutex))
        return;
    state->aborted = 1;
    pthread_cond_broadcast(&state->condition);
    pthread_mutex_unlock(&state->mutex);
}

bool ProcessSync::IsAborted() {
    if (!IsMapped())
        return false;
    SSyncState* state = SyncStateOf(StateBytes());
    if (!LockSyncState(&state->mutex))
        return false;
    const bool aborted = state->aborted != 0;
    pthread_mutex_unlock(&state->mutex);
    return aborted;
}

void ProcessSync::ClearAll() {
    if (!IsMapped())
        return;
    SSyncState* state = SyncStateOf(StateBytes());
    if (!LockSyncState(&state->mutex))
        return;
    state->count = 0;
    state->aborted = 0;
    pthread_mutex_unlock(&state->mutex);
}
