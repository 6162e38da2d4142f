// The application settings keys of UserLinks.ini and the start-up checks of the scanner
// driver, the screen's colour depth and the memory configuration.
#include "ui/frame/AppSettings.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <QGuiApplication>
#include <QScreen>

#include "core/DebugSettings.h"
#include "core/FileVersionInfo.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"

namespace {

constexpr int kMinDeviceListPeriod = 2000;
constexpr int kMaxDeviceListPeriod = 10000;
constexpr std::uint64_t kMinimumMemoryKiB = 235520;

// 3000 ms until start-up sets 2000 on the newer systems.
constexpr int kInitialDeviceListPeriod = 3000;

std::atomic<int> gDeviceListPeriod{kInitialDeviceListPeriod};
std::atomic<int> gDllLoadCheck{1};
std::atomic<bool> gScannerOnly{false};

std::mutex gSeamLock;
ScreenDepthSource gDepthSource;
std::string gMemInfoPath;

constexpr const char* kScannerDriverName = "scsiscan.sys";
constexpr int kRequiredDriverMajor = 5;
constexpr int kRequiredDriverMinor = 0;
constexpr int kRequiredDriverBuild = 2134;

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

// "/system/" of the path, found ignoring case, becomes "/system32/" (kept as written).
std::string WithSystem32(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t at = lower.find("/system/");
    if (at == std::string::npos)
        return {};
    std::string changed = path;
    changed.insert(at + 7, "32");
    return changed;
}

std::u16string VersionText(int major, int minor, int build) {
    char text[48];
    std::snprintf(text, sizeof text, "v.%d.%d.%d", major, minor, build);
    return Utf8StringToWide(text);
}

int PrimaryScreenDepth() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 0;
}

struct CMemInfo {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    std::uint64_t swapTotal = 0;
    std::uint64_t swapFree = 0;
};

// The figures of /proc/meminfo in KiB; false when MemTotal or MemAvailable is missing.
bool ReadMemInfo(const std::string& path, CMemInfo& info) {
    std::ifstream in(path);
    if (!in)
        return false;
    bool haveTotal = false;
    bool haveAvailable = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t value = 0;
        if (!(fields >> name >> value))
            continue;
        if (name == "MemTotal:") {
            info.total = value;
            haveTotal = true;
        } else if (name == "MemAvailable:") {
            info.available = value;
            haveAvailable = true;
        } else if (name == "SwapTotal:") {
            info.swapTotal = value;
        } else if (name == "SwapFree:") {
            info.swapFree = value;
        }
    }
    return haveTotal && haveAvailable;
}

std::string MemoryLine(const char* which, const char* what, std::uint64_t kib) {
    char line[160];
    std::snprintf(line, sizeof line, "There are %*" PRIu64 " %s %sbytes of %s.\n", 7, kib, which, "K", what);
    return line;
}

} // namespace

bool LoadUserIni(OzkIniFile& ini) {
    const std::string path = GetUserLinksIniPath();
    if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(path)))
        return false;
    return ini.Load(path.c_str());
}

int ClampDeviceListPeriod(int milliseconds) {
    if (milliseconds <= kMinDeviceListPeriod)
        return kMinDeviceListPeriod;
    if (milliseconds > 9999)
        return kMaxDeviceListPeriod;
    return milliseconds;
}

int GetDeviceListPeriod() {
    return gDeviceListPeriod.load();
}

void SetDeviceListPeriod(int milliseconds) {
    gDeviceListPeriod.store(ClampDeviceListPeriod(milliseconds));
}

void ReadDeviceListTimerKey() {
    CIniLock lock;
    OzkIniFile ini;
    if (LoadUserIni(ini))
        SetDeviceListPeriod(ini.GetInt(kDeviceListTimerSection, kDeviceListTimerSectionKey, GetDeviceListPeriod()));
    else
        SetDeviceListPeriod(GetDeviceListPeriod());
}

void WriteDeviceListTimerKey() {
    CIniLock lock;
    OzkIniFile ini;
    if (LoadUserIni(ini))
        ini.SetInt(kDeviceListTimerSection, kDeviceListTimerSectionKey, ClampDeviceListPeriod(GetDeviceListPeriod()));
}

bool ReadLiveVideoSelectedKey(bool fallback) {
    CIniLock lock;
    OzkIniFile ini;
    if (!LoadUserIni(ini))
        return fallback;
    return ini.GetInt(kCaptureTypeSection, kLiveVideoSelectedKey, fallback ? 1 : 0) != 0;
}

void WriteLiveVideoSelectedKey(bool selected) {
    CIniLock lock;
    OzkIniFile ini;
    if (LoadUserIni(ini))
        ini.SetInt(kCaptureTypeSection, kLiveVideoSelectedKey, selected ? 1 : 0);
}

int GetDllLoadCheck() {
    return gDllLoadCheck.load();
}

void SetDllLoadCheck(int value) {
    gDllLoadCheck.store(value);
}

void WriteDllLoadCheckKey() {
    CIniLock lock;
    OzkIniFile ini;
    if (LoadUserIni(ini))
        ini.SetInt(kDLLLoadCheckSection, kDLLLoadCheckSectionKey, GetDllLoadCheck());
}

bool IsScannerOnlyScheme() {
    return gScannerOnly.load();
}

void SetScannerOnlyScheme(bool on) {
    gScannerOnly.store(on);
}

bool EnsureUserLinksIni() {
    const std::string path = GetUserLinksIniPath();
    if (path.empty())
        return false;
    const std::filesystem::path file(path);
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error))
        return true;
    if (std::filesystem::exists(file, error))
        return false;
    std::ofstream out(file, std::ios::binary);
    return static_cast<bool>(out);
}

void SetScreenDepthSource(ScreenDepthSource source) {
    std::lock_guard guard(gSeamLock);
    gDepthSource = std::move(source);
}

bool CheckColourDepth() {
    int depth = 0;
    {
        std::lock_guard guard(gSeamLock);
        depth = gDepthSource ? gDepthSource() : PrimaryScreenDepth();
    }
    // Without a screen there is nothing to check.
    if (depth <= 0)
        return true;
    if (depth >= 24)
        return true;
    const std::u16string text = LoadResourceText(
        "Vantrel requires true colors (32 bits) to work properly. Proceed anyway?.", 41750);
    return AppMessageBox(text, MB_OKCANCEL, 41750) == IDOK;
}

bool CheckScannerDriverVersion(int& major, int& minor, int& build) {
    major = minor = build = 0;
    std::string name;
    int id = eOSUnknown;
    GetWindowsVersion(name, id);
    if (id != eOSUnknown && !IsWindows9x())
        return true;
    const std::string drivers = WideToUtf8String(GetDriversFolder());
    if (drivers.empty())
        return true;
    std::string path = drivers + kScannerDriverName;
    if (!IsRegularFile(path)) {
        const std::string other = WithSystem32(path);
        if (other.empty() || !IsRegularFile(other))
            return false;
        path = other;
    }
    CVersionResource resource;
    if (!ReadVersionResource(path, &resource))
        return true;
    major = static_cast<int>(resource.m_fixed.m_fileVersionMS >> 16);
    minor = static_cast<int>(resource.m_fixed.m_fileVersionMS & 0xFFFF);
    build = static_cast<int>(resource.m_fixed.m_fileVersionLS >> 16);
    return IsScannerDriverVersionAccepted(major, minor, build);
}

bool IsScannerDriverVersionAccepted(int major, int minor, int build) {
    if (major < kRequiredDriverMajor)
        return false;
    return !(major == kRequiredDriverMajor && minor == kRequiredDriverMinor && build < kRequiredDriverBuild);
}

std::u16string ComposeScannerDriverMessage(int major, int minor, int build) {
    std::u16string text;
    if (major == 0 && minor == 0 && build == 0) {
        text = LoadResourceText("Vantrel requires the scsiscan.sys driver to run properly. Please install the "
                                "scsiscan.sys driver that comes with the Vantrel installer. The driver is found in "
                                "the INF subdirectory under your Vantrel installation",
                                44033);
    } else {
        text = LoadResourceText("Vantrel requires a newer version of the scsiscan.sys driver to run properly. Please "
                                "install the scsiscan.sys driver that comes with the Vantrel installer. The driver is "
                                "found in the INF subdirectory under your Vantrel installation",
                                41813);
        text += u"\n\n";
        text += LoadResourceText("Found version: ", 44030) + VersionText(major, minor, build);
        text += u"\n\n";
        text += LoadResourceText("Required version: ", 44031) +
                VersionText(kRequiredDriverMajor, kRequiredDriverMinor, kRequiredDriverBuild);
    }
    text += u"\n\n";
    text += LoadResourceText("The scsiscan.sys driver should be placed into following system directory :", 44032);
    text += GetDriversFolder();
    return text;
}

void SetMemInfoPath(const std::string& path) {
    std::lock_guard guard(gSeamLock);
    gMemInfoPath = path;
}

void CheckMemoryConfiguration(const std::string& versionText) {
    std::string path;
    {
        std::lock_guard guard(gSeamLock);
        path = gMemInfoPath.empty() ? std::string("/proc/meminfo") : gMemInfoPath;
    }
    CMemInfo info;
    if (!ReadMemInfo(path, info))
        return;
    if (info.available + info.swapFree >= kMinimumMemoryKiB)
        return;
    std::string text = WideToUtf8String(LoadResourceText(
        "WARNING!\n\nThe current memory configuration does'nt meet the the minimum requirement for Vantrel.", 41775));
    text += "\n";
    std::string readMe = WideToUtf8String(
        LoadResourceText("For further information - please see the Read me - Vantrel %s.txt file.\n\n", 41776));
    // The version goes where the one placeholder is; the text itself is never a format.
    if (const std::size_t at = readMe.find("%s"); at != std::string::npos)
        readMe.replace(at, 2, versionText);
    text += readMe;
    text += WideToUtf8String(LoadResourceText("System info:\n\n", 41777));
    const long percent =
        info.total ? static_cast<long>((info.total - std::min(info.available, info.total)) * 100 / info.total) : 0;
    text += std::to_string(percent) + " percent of memory is in use.\n";
    text += MemoryLine("total", "physical memory", info.total);
    text += MemoryLine("free", "physical memory", info.available);
    text += MemoryLine("total", "paging file", info.swapTotal);
    text += MemoryLine("free", "paging file", info.swapFree);
    text += MemoryLine("total", "virtual memory", info.swapTotal);
    text += MemoryLine("free", "virtual memory", info.swapFree);
    text += MemoryLine("free", "extended memory", 0);
    AppMessageBox(Utf8StringToWide(text), MB_ICONINFORMATION);
    WriteLogFile("Memory problem! footPrint:\n %s", text.c_str());
}
