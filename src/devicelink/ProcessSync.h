// ProcessSync: one direction of signalling between the device link's processes, a small shared
// object holding a count of 0 or 1 and an abort flag under a robust mutex, with a process-shared
// condition variable on the monotonic clock. The objects outlive the processes, so a new server
// clears them (ClearAll) before it drains stale signals.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SharedMemory.h"

inline constexpr std::uint32_t kLinkWaitForever = 0xFFFFFFFFu;

class ProcessSync : private CSharedMemory {
public:
    explicit ProcessSync(const std::string& name);
    ~ProcessSync() = default;

    bool IsValid() const { return IsMapped(); }
    // Raises the count to 1: 0, or kSyncFailed when it is 1 already (or the object is missing).
    std::int32_t Signal();
    // 0 when signalled (the count drops to 0), kSyncAborted while the abort flag is set (checked
    // first), kSyncTimeout, or kSyncFailed.
    std::int32_t Wait(std::uint32_t timeoutMs);
    void Abort();
    bool IsAborted();
    // Clears the count and the abort flag.
    void ClearAll();

private:
    void InitialiseExtra(void* extra) override;
};
