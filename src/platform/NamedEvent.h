// A named auto-reset event shared by processes of one session: a small shared object holding a
// flag, a robust mutex and a condition variable. Set wakes one waiter (or the next wait); a wait
// that succeeds clears the flag.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SharedMemory.h"

inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

class CNamedEvent : private CSharedMemory {
public:
    // Creates or opens the event; 0 or an error number.
    int Open(const std::string& name);
    void Close() { Unmap(); }
    bool IsOpen() const { return IsMapped(); }

    void Set();
    void Reset();
    // True when the event was set within `timeoutMs` (kWaitForever waits without limit).
    bool Wait(std::uint32_t timeoutMs);

    using CSharedMemory::Remove;

private:
    void InitialiseExtra(void* extra) override;
};
