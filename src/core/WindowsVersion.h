// The system version tests. This build answers as the newest system family the program knows
// (id 10), so that everything gated on a modern system stays on; the SimulateWin98SE diagnostic
// setting still makes the tests answer as on an old system.
#pragma once

#include <cstdint>
#include <string>

// Version ids of GetWindowsVersion.
enum EWindowsVersion : int {
    eOSUnknown = 0,
    eWindowsNT = 1,
    eWindows2000 = 2,
    eWindowsXP = 3,
    eWindows95 = 4,
    eWindows98 = 5,
    eWindows98SE = 6,
    eWindowsMe = 7,
    eWin32s = 8,
    eServer2003 = 9,
    eWindowsVista = 10,
    eWindowsXPx64 = 11,
};

// Platform families of the version information.
enum EWindowsPlatform : int { ePlatformWin32s = 0, ePlatformWindows95 = 1, ePlatformNT = 2 };

// What the system reports of its version.
struct CSystemVersionInfo {
    int m_platform = ePlatformNT;
    int m_major = 0;
    int m_minor = 0;
    std::string m_servicePack;
};

// The part of the system information that callers read.
struct CSystemInfo {
    std::uint16_t m_processorArchitecture = 0; // 0 x86, 5 ARM, 6 IA64, 9 x64, 12 ARM64
    std::uint32_t m_pageSize = 0;
    std::uint32_t m_numberOfProcessors = 0;
};

// The system's version record; false when it cannot be read.
bool ReadSystemVersionInfo(CSystemVersionInfo& info);
// The version rules: the id for a reported version; native64 tells the NT 5.2 cases apart.
int ClassifyWindowsVersion(const CSystemVersionInfo& info, bool native64);
const char* GetWindowsVersionName(int id);

// Name and id of the running system, from the cache when it is filled with a name.
// False only when the system version cannot be read (the id is then 0).
bool GetWindowsVersion(std::string& name, int& id);
bool InitWindowsVersionCache();
// Forgets the cache, so that the next query computes it again.
void ResetWindowsVersionCache();
// Fills the cache with the given values, as a query would have; for callers that pin a version.
void SetWindowsVersionCache(const std::string& name, int id);

bool IsWindows9x();
bool IsNotWindows9x();
bool IsWindowsNTFamily();
bool IsNT5OrLater();
bool IsWindowsXPOrLater();
bool IsWindows98SE();
bool IsWindowsNT4();
bool IsWindows2000();
bool IsWindowsXP();
bool IsServer2003();
bool IsWindowsVista();
bool IsWindowsXPx64();
bool IsWindows95();
bool IsWindows98();
bool IsWindowsMe();
bool Is64BitWindows();
bool IsNativeX64();
bool GetSystemInfoNative(CSystemInfo& info);
