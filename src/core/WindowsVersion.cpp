#include "core/WindowsVersion.h"

#include <unistd.h>

#include <initializer_list>
#include <mutex>

#include "core/DebugSettings.h"
#include "tables/CoreNames.h"

namespace {

constexpr std::size_t kMaxVersionNameLength = 32;

// Filled at start-up on the user-interface thread, read-only afterwards; the lock keeps a
// late first query from another thread safe.
std::recursive_mutex gVersionLock;
bool gCacheFilled = false;
int gCacheId = eOSUnknown;
std::string gCacheName;

} // namespace

// This build runs on a system that answers as the NT 6 family.
bool ReadSystemVersionInfo(CSystemVersionInfo& info) {
    info.m_platform = ePlatformNT;
    info.m_major = 6;
    info.m_minor = 1;
    info.m_servicePack.clear();
    return true;
}

namespace {

std::uint16_t NativeArchitecture() {
#if defined(__x86_64__)
    return 9;
#elif defined(__aarch64__)
    return 12;
#elif defined(__i386__)
    return 0;
#else
    return 0xFFFF;
#endif
}

int CurrentId() {
    std::string name;
    int id = eOSUnknown;
    GetWindowsVersion(name, id);
    return id;
}

bool IdIn(int id, std::initializer_list<int> ids) {
    for (int candidate : ids)
        if (candidate == id)
            return true;
    return false;
}

bool IsNTFamilyId(int id) {
    return IdIn(id, {eWindowsNT, eWindows2000, eWindowsXP, eServer2003, eWindowsVista, eWindowsXPx64});
}

bool SimulateWin98SE() {
    CDebugSettings* settings = GetDebugSettings();
    return settings && settings->m_SimulateWin98SE;
}

} // namespace

int ClassifyWindowsVersion(const CSystemVersionInfo& info, bool native64) {
    switch (info.m_platform) {
    case ePlatformNT:
        if (info.m_major <= 4)
            return eWindowsNT;
        if (info.m_major == 5 && info.m_minor == 0)
            return eWindows2000;
        if (info.m_major == 5 && info.m_minor == 1)
            return eWindowsXP;
        if (info.m_major == 5 && info.m_minor == 2)
            return native64 ? eWindowsXPx64 : eServer2003;
        if (info.m_major == 6)
            return eWindowsVista;
        return eOSUnknown;
    case ePlatformWindows95:
        if (info.m_major != 4)
            return eOSUnknown;
        if (info.m_minor == 0)
            return eWindows95;
        if (info.m_minor == 10)
            return info.m_servicePack.size() >= 2 && info.m_servicePack[1] == 'A' ? eWindows98SE : eWindows98;
        if (info.m_minor == 90)
            return eWindowsMe;
        return eOSUnknown;
    case ePlatformWin32s:
        return eWin32s;
    default:
        return eOSUnknown;
    }
}

const char* GetWindowsVersionName(int id) {
    static const char* const kNames[] = {kOSUnknownName,
                                         "Microsoft Windows NT",
                                         "Microsoft Windows 2000",
                                         "Microsoft Windows XP",
                                         "Microsoft Windows 95",
                                         "Microsoft Windows 98",
                                         "Microsoft Windows 98 SE",
                                         "Microsoft Windows Me",
                                         "Microsoft Win32s",
                                         "Microsoft Server 2003",
                                         "Microsoft Windows Vista",
                                         "Microsoft Windows XP x64"};
    if (id < 0 || id > eWindowsXPx64)
        return kNames[0];
    return kNames[id];
}

bool GetWindowsVersion(std::string& name, int& id) {
    std::lock_guard lock(gVersionLock);
    if (gCacheFilled) {
        if (!gCacheName.empty()) {
            name = gCacheName;
            id = gCacheId;
            return true;
        }
        gCacheFilled = false;
    }
    name = GetWindowsVersionName(eOSUnknown);
    id = eOSUnknown;
    CSystemVersionInfo info;
    if (!ReadSystemVersionInfo(info))
        return false;
    bool native64 = false;
    if (info.m_platform == ePlatformNT && info.m_major == 5 && info.m_minor == 2) {
        // The native test only answers with a filled cache of a suitable id; mark it filled
        // for its duration, as the system's own query did.
        bool wasFilled = gCacheFilled;
        int wasId = gCacheId;
        gCacheFilled = true;
        gCacheId = eServer2003;
        native64 = IsNativeX64();
        gCacheFilled = wasFilled;
        gCacheId = wasId;
    }
    id = ClassifyWindowsVersion(info, native64);
    name = GetWindowsVersionName(id);
    return true;
}

bool InitWindowsVersionCache() {
    std::lock_guard lock(gVersionLock);
    if (gCacheName.empty())
        gCacheFilled = false;
    std::string name;
    int id = eOSUnknown;
    bool found = GetWindowsVersion(name, id);
    if (found) {
        gCacheName = name.substr(0, kMaxVersionNameLength);
        gCacheId = id;
        gCacheFilled = true;
    }
    return found;
}

void ResetWindowsVersionCache() {
    std::lock_guard lock(gVersionLock);
    gCacheFilled = false;
    gCacheId = eOSUnknown;
    gCacheName.clear();
}

void SetWindowsVersionCache(const std::string& name, int id) {
    std::lock_guard lock(gVersionLock);
    gCacheName = name.substr(0, kMaxVersionNameLength);
    gCacheId = id;
    gCacheFilled = true;
}

// The simulation flag is asked after the id, so that a test answered by the id never reads the
// diagnostic settings (the first lock of the process asks IsWindowsNTFamily).
bool IsWindows9x() {
    return !IsNTFamilyId(CurrentId()) || SimulateWin98SE();
}
bool IsNotWindows9x() {
    return !IsWindows9x();
}
bool IsWindowsNTFamily() {
    return IsNTFamilyId(CurrentId()) || SimulateWin98SE();
}
bool IsNT5OrLater() {
    return IdIn(CurrentId(), {eWindows2000, eWindowsXP, eServer2003, eWindowsVista, eWindowsXPx64}) ||
           SimulateWin98SE();
}
bool IsWindowsXPOrLater() {
    return IdIn(CurrentId(), {eWindowsXP, eServer2003, eWindowsVista, eWindowsXPx64});
}
bool IsWindows98SE() {
    return CurrentId() == eWindows98SE || SimulateWin98SE();
}
bool IsWindowsNT4() {
    return CurrentId() == eWindowsNT;
}
bool IsWindows2000() {
    return CurrentId() == eWindows2000;
}
bool IsWindowsXP() {
    return CurrentId() == eWindowsXP;
}
bool IsServer2003() {
    return CurrentId() == eServer2003;
}
bool IsWindowsVista() {
    return CurrentId() == eWindowsVista;
}
bool IsWindowsXPx64() {
    return CurrentId() == eWindowsXPx64;
}
bool IsWindows95() {
    return CurrentId() == eWindows95;
}
bool IsWindows98() {
    return CurrentId() == eWindows98;
}
bool IsWindowsMe() {
    return CurrentId() == eWindowsMe;
}

// This is a native 64-bit program: there is no 32-bit-on-64-bit layer to report, so the
// system's answer is "not under it", as a native program gets on a 64-bit system.
bool Is64BitWindows() {
    return false;
}

bool IsNativeX64() {
    int id;
    {
        std::lock_guard lock(gVersionLock);
        if (!gCacheFilled)
            return false;
        id = gCacheId;
    }
    if (IdIn(id, {eOSUnknown, eWindowsNT, eWindows2000, eWindows95, eWindows98, eWindows98SE, eWindowsMe,
                  eWin32s}))
        return false;
    std::uint16_t architecture = NativeArchitecture();
    return architecture == 6 || architecture == 7 || architecture == 9;
}

bool GetSystemInfoNative(CSystemInfo& info) {
    info.m_processorArchitecture = NativeArchitecture();
    long pageSize = sysconf(_SC_PAGESIZE);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info.m_pageSize = pageSize > 0 ? static_cast<std::uint32_t>(pageSize) : 4096;
    info.m_numberOfProcessors = processors > 0 ? static_cast<std::uint32_t>(processors) : 1;
    return true;
}
