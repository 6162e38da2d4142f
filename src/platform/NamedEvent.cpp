#include "platform/NamedEvent.h"

#include <cerrno>
#include <ctime>

#include <pthread.h>

namespace {

struct SEventState {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    int signalled;
};

static_assert(sizeof(SEventState) <= 128, "the event fits the shared header");

int LockState(SEventState* state) {
    const int result = pthread_mutex_lock(&state->mutex);
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(&state->mutex);
        return 0;
    }
    return result;
}

} // namespace

int CNamedEvent::Open(const std::string& name) {
    return Map(name, 0);
}

void CNamedEvent::InitialiseExtra(void* extra) {
    auto* state = static_cast<SEventState*>(extra);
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
    state->signalled = 0;
}

static SEventState* StateOf(void* header) {
    return reinterpret_cast<SEventState*>(static_cast<std::uint8_t*>(header) + 128);
}

void CNamedEvent::Set() {
    if (!IsMapped())
        return;
    SEventState* state = StateOf(Header());
    if (LockState(state) != 0)
        return;
    state->signalled = 1;
    pthread_cond_signal(&state->condition);
    pthread_mutex_unlock(&state->mutex);
}

void CNamedEvent::Reset() {
    if (!IsMapped())
        return;
    SEventState* state = StateOf(Header());
    if (LockState(state) != 0)
        return;
    state->signalled = 0;
    pthread_mutex_unlock(&state->mutex);
}

bool CNamedEvent::Wait(std::uint32_t timeoutMs) {
    if (!IsMapped())
        return false;
    SEventState* state = StateOf(Header());
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (LockState(state) != 0)
        return false;
    while (state->signalled == 0) {
        const int result = timeoutMs == kWaitForever
                               ? pthread_cond_wait(&state->condition, &state->mutex)
                               : pthread_cond_timedwait(&state->condition, &state->mutex, &deadline);
        if (result == EOWNERDEAD)
            pthread_mutex_consistent(&state->mutex);
        else if (result == ETIMEDOUT)
            break;
        else if (result != 0)
            break;
    }
    const bool signalled = state->signalled != 0;
    state->signalled = 0;
    pthread_mutex_unlock(&state->mutex);
    return signalled;
}
