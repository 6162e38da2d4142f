// The application settings keys of UserLinks.ini and the start-up checks of the screen's
// colour depth and the memory configuration.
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
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"

namespace {

constexpr int kMinDeviceListPeriod = 2000;
constexpr int kMaxDeviceListPeriod = 10000;
constexpr std::uint64_t kMinimumMemoryKiB = 235520;

std::atomic<int> gDeviceListPeriod{kMinDeviceListPeriod};
std::atomic<int> gDllLoadCheck{1};
std::atomic<bool> gScannerOnly{false};

std::mutex gSeamLock;
ScreenDepthSource gDepthSource;
std::string gMemInfoPath;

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
