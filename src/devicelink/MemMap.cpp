#include "devicelink/MemMap.h"

#include <cerrno>

#include "devicelink/LinkNames.h"
#include "devicelink/LinkResult.h"

MemMap::MemMap(std::size_t size, const std::string& name) {
    const int error = m_memory.Map(LinkObjectName(kMappingPrefix, name), size);
    if (error != 0)
        LogLinkResult(HResultFromWin32(error), "MemMap::MemMap( %s ) - CreateMapFile", name.c_str());
}

std::int32_t MemMap::Lock(std::uint32_t timeoutMs, std::uint8_t** view) {
    *view = nullptr;
    const int result = m_memory.LockWithin(timeoutMs);
    if (result == 0) {
        *view = m_memory.Data();
        return 0;
    }
    if (result == EOWNERDEAD) {
        // The dead holder may have left a half-written header; this end does not use it and
        // releases the mutex, or every other end would stay blocked.
        m_memory.Unlock();
        return kMapAbandoned;
    }
    return result == ETIMEDOUT ? kMapTimeout : kMapFailed;
}

std::int32_t MemMap::Unlock() {
    if (!m_memory.IsLockHeld()) {
        LogLinkResult(kMapFailed, "MemMap::Unlock");
        return kMapFailed;
    }
    m_memory.Unlock();
    return 0;
}
