// MemMap: the device link's shared mapping with its robust mutex. Lock hands out the view only
// while the mutex is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/SharedMemory.h"

class MemMap {
public:
    MemMap(std::size_t size, const std::string& name);

    bool IsValid() const { return m_memory.IsMapped(); }
    // 0 and the view; otherwise a null view and kMapAbandoned (the holder died: the mutex is
    // made consistent and released again, so the next lock succeeds), kMapTimeout or kMapFailed.
    std::int32_t Lock(std::uint32_t timeoutMs, std::uint8_t** view);
    // 0, or kMapFailed (logged) when the mutex is not held.
    std::int32_t Unlock();
    std::size_t Size() const { return m_memory.Size(); }

private:
    CSharedMemory m_memory;
};
