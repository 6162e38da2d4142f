#include "devicelink/ProcessSync.h"

#include <cerrno>

#include "devicelink/LinkNames.h"
#include "devicelink/LinkResult.h"
#include "platform/SharedWait.h"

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

// The dead holder of a recovered mutex only ever changes two ints: the state stays usable.
bool LockSyncState(pthread_mutex_t* mutex) {
    return LockSharedMutex(mutex) == 0;
}

} // namespace

ProcessSync::ProcessSync(const std::string& name) {
    const int error = Map(LinkObjectName(kSemaphorePrefix, name), 0);
    if (error != 0)
        LogLinkResult(HResultFromWin32(error), "ProcessSync::ProcessSync( %s ) - Semaphore", name.c_str());
}

void ProcessSync::InitialiseExtra(void* extra) {
    SSyncState* state = SyncStateOf(extra);
    InitialiseSharedWait(&state->mutex, &state->condition);
    state->count = 0;
    state->aborted = 0;
}

std::int32_t ProcessSync::Signal() {
    SSyncState* state = IsMapped() ? SyncStateOf(ExtraState()) : nullptr;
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
    SSyncState* state = SyncStateOf(ExtraState());
    const timespec deadline = MonotonicDeadline(timeoutMs == kLinkWaitForever ? 0 : timeoutMs);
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
        const int waited = WaitSharedCondition(&state->condition, &state->mutex,
                                               timeoutMs == kLinkWaitForever ? nullptr : &deadline);
        if (waited == ETIMEDOUT) {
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
    SSyncState* state = SyncStateOf(ExtraState());
    if (!LockSyncState(&state->mutex))
        return;
    state->aborted = 1;
    pthread_cond_broadcast(&state->condition);
    pthread_mutex_unlock(&state->mutex);
}

bool ProcessSync::IsAborted() {
    if (!IsMapped())
        return false;
    SSyncState* state = SyncStateOf(ExtraState());
    if (!LockSyncState(&state->mutex))
        return false;
    const bool aborted = state->aborted != 0;
    pthread_mutex_unlock(&state->mutex);
    return aborted;
}

void ProcessSync::ClearAll() {
    if (!IsMapped())
        return;
    SSyncState* state = SyncStateOf(ExtraState());
    if (!LockSyncState(&state->mutex))
        return;
    state->count = 0;
    state->aborted = 0;
    pthread_mutex_unlock(&state->mutex);
}
