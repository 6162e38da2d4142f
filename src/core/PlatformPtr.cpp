#include "core/PlatformPtr.h"

#include <atomic>
#include <cstdlib>

#include "core/DebugSettings.h"
#include "core/SystemHelpers.h"
#include "core/WindowsVersion.h"
#include "platform/Clock.h"

namespace {

std::atomic<bool> gGlobalMemoryMode{false};
std::atomic<std::uint32_t> gStartTick{0};
std::atomic<std::uint32_t> gStopTick{0};

} // namespace

void InitGlobalMemoryMode() {
    const CDebugSettings* settings = GetDebugSettings();
    gGlobalMemoryMode = IsWindows9x() || (settings != nullptr && !settings->m_UseSTIManager);
}

bool IsGlobalMemoryMode() {
    return gGlobalMemoryMode;
}

CPlatformPtr::~CPlatformPtr() {
    Free();
}

std::uint8_t* CPlatformPtr::Alloc(std::uint32_t bytes, int tag) {
    Free();
    if (tag != -1)
        m_tag = tag;
    if (bytes == 0)
        return nullptr;
    if (IsGlobalMemoryMode()) {
        m_global = std::malloc(bytes);
        m_data = static_cast<std::uint8_t*>(m_global);
    } else {
        m_data = NewArrayOrNull(bytes);
    }
    if (m_data)
        m_size = bytes;
    return m_data;
}

std::uint8_t* CPlatformPtr::EnsureSize(std::uint32_t bytes) {
    if (bytes == 0 || bytes <= m_size)
        return nullptr;
    return Alloc(bytes);
}

void CPlatformPtr::Free() {
    if (m_global)
        std::free(m_global);
    else
        DeleteIfNotNull(m_data);
    m_global = nullptr;
    m_data = nullptr;
    m_size = 0;
}

void CStopWatch::Start() {
    gStartTick = GetTickCount();
}

std::uint32_t CStopWatch::Elapsed() {
    gStopTick = GetTickCount();
    return gStopTick - gStartTick;
}

void CStopWatch::Reset() {
    gStartTick = 0;
    gStopTick = 0;
}
