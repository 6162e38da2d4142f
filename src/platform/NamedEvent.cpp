#include "platform/NamedEvent.h"

#include "platform/SharedWait.h"

namespace {

struct SEventState {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    int signalled;
};

static_assert(sizeof(SEventState) <= 128, "the event fits the shared header");

} // namespace

int CNamedEvent::Open(const std::string& name) {
    return Map(name, 0);
}

void CNamedEvent::InitialiseExtra(void* extra) {
    auto* state = static_cast<SEventState*>(extra);
    InitialiseSharedWait(&state->mutex, &state->condition);
    state->signalled = 0;
}

void CNamedEvent::Set() {
    if (!IsMapped())
        return;
    auto* state = static_cast<SEventState*>(ExtraState());
    if (LockSharedMutex(&state->mutex) != 0)
        return;
    state->signalled = 1;
    pthread_cond_signal(&state->condition);
    pthread_mutex_unlock(&state->mutex);
}

void CNamedEvent::Reset() {
    if (!IsMapped())
        return;
    auto* state = static_cast<SEventState*>(ExtraState());
    if (LockSharedMutex(&state->mutex) != 0)
        return;
    state->signalled = 0;
    pthread_mutex_unlock(&state->mutex);
}

bool CNamedEvent::Wait(std::uint32_t timeoutMs) {
    if (!IsMapped())
        return false;
    auto* state = static_cast<SEventState*>(ExtraState());
    const timespec deadline = MonotonicDeadline(timeoutMs);
    if (LockSharedMutex(&state->mutex) != 0)
        return false;
    while (state->signalled == 0) {
        const int result = WaitSharedCondition(&state->condition, &state->mutex,
                                               timeoutMs == kWaitForever ? nullptr : &deadline);
        if (result != 0)
            break; // ETIMEDOUT or a failure
    }
    const bool signalled = state->signalled != 0;
    state->signalled = 0;
    pthread_mutex_unlock(&state->mutex);
    return signalled;
}
