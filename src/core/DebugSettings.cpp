#include "core/DebugSettings.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <sstream>
#include <system_error>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/IniFile.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "core/WindowsVersion.h"
#include "tables/CoreNames.h"

namespace {

// Read by every thread; created on the user-interface thread during start-up. The creation
// lock is recursive: the reset asks the version tests, which ask for this record again.
std::atomic<CDebugSettings*> gDebugSettings{nullptr};
std::recursive_mutex gCreateLock;
std::mutex gPathLock;
std::string gDebugSettingsPath = kDebugSettingsFileName;

constexpr const char* kProductFolder = "Vantrel";
constexpr const char* kUserLinksFileName = "UserLinks.ini";
constexpr unsigned kProductNameId = 41525;

bool IsExistingFile(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

using IniIntReader = std::function<int(const char* section, const char* key, int defaultValue)>;

// Reads the keys in the file's table order; a key missing from the file gives the default shown.
void ApplySettingsKeys(CDebugSettings& settings, const IniIntReader& getInt) {
    auto flag = [&](const char* key, int defaultValue) {
        return getInt(kDebugSection, key, defaultValue) != 0;
    };
    settings.m_ShowLogMessageDialog = flag(kShowLogMessageDialogKey, 0);
    settings.m_ShowSplashDialog = flag(kShowSplashDialogKey, 0);
    settings.m_HardCoreDebugging = flag(kHardCoreDebuggingKey, 0);
    settings.m_ShowNetworkActivityWindow = flag(kShowNetworkActivityWindowKey, 0);
    settings.m_ShowDebugWindow = flag(kShowDebugWindowKey, 0);
    settings.m_DebugMessageLevels = getInt(kDebugSection, kDebugMessageLevelsKey, 0);
    settings.m_LogEvent = flag(kLogEventKey, 0);
    settings.m_TraceEvent = flag(kTraceEventKey, 0);
    settings.m_ReportEvent = flag(kReportEventKey, 0);
    settings.m_UseSTIManager = flag(kUseSTIManagerKey, settings.m_UseSTIManager ? 1 : 0);
    settings.m_SimulateWin98SE = flag(kSimulateWin98SEKey, 0);
    settings.m_SCSIMask = flag(kSCSIMaskKey, 0);
    settings.m_RunLocalServer = flag(kRunLocalServerKey, Is64BitWindows() ? 1 : 0);
    if (flag(kLoopPreviewKey, 0))
        settings.m_LoopFlags |= kLoopPreviewBit;
    if (flag(kLoopFinalScanKey, 0))
        settings.m_LoopFlags |= kLoopFinalScanBit;
    settings.m_BitmapX = getInt(kMemorySection, kBitmapXKey, 0);
    settings.m_BitmapY = getInt(kMemorySection, kBitmapYKey, 0);
}

ScreenMetricsProvider gScreenMetricsProvider = nullptr;

CScreenMetrics HeadlessScreenMetrics() {
    CScreenMetrics metrics;
    metrics.m_primaryWidth = metrics.m_virtualWidth = 1280;
    metrics.m_primaryHeight = metrics.m_virtualHeight = 1024;
    metrics.m_monitorCount = 1;
    return metrics;
}

} // namespace

CDebugSettings* GetDebugSettings() {
    if (CDebugSettings* settings = gDebugSettings.load())
        return settings;
    std::lock_guard lock(gCreateLock);
    if (CDebugSettings* settings = gDebugSettings.load())
        return settings;
    auto* settings = new (std::nothrow) CDebugSettings;
    if (!settings)
        return nullptr;
    std::memset(settings, 0, sizeof(*settings));
    // Published before the reset, so that the version tests asked during it find this record.
    gDebugSettings.store(settings);
    ResetDebugSettings();

    if (!IsExistingFile(GetDebugSettingsPath())) {
        std::u16string folder = AppendFolder(GetAppDataFolder(), Utf8StringToWide(kProductFolder));
        if (!folder.empty()) {
            std::string path = WideToUtf8String(folder) + kDebugSettingsFileName;
            if (IsExistingFile(path))
                SetDebugSettingsPath(path);
        }
    }
    if (IsExistingFile(GetDebugSettingsPath()))
        LoadDebugSettings();
    return settings;
}

std::int32_t& GetDebugLoopFlags() {
    static std::int32_t spare = 0;
    CDebugSettings* settings = GetDebugSettings();
    return settings ? settings->m_LoopFlags : spare;
}

bool IsDeviceLoggingEnabled() {
    const CDebugSettings* settings = GetDebugSettings();
    return settings != nullptr && settings->m_LogEvent;
}

void ResetDebugSettings() {
    CDebugSettings* settings = gDebugSettings.load();
    if (!settings)
        return;
    std::memset(settings, 0, sizeof(*settings));
    settings->m_ScannerDebugValue = 65536;
    settings->m_CameraDebugValue = 65536;
    settings->m_ShowSplashDialog = true;
    settings->m_PreviewSwitch1 = true;
    settings->m_DeviceSwitch = true;
    settings->m_ClampDrawSource = true;
    settings->m_AspiMaxTransfer = 0x10000;
    settings->m_IoctlMaxTransfer = 0x10000;
    settings->m_HeapImageBuffers = true;
    if (IsWindows9x()) {
        settings->m_DeviceSwitch = false;
        settings->m_SimulateWin98SE = false;
        settings->m_HeapImageBuffers = false;
    }
    settings->m_UseSTIManager = true;
    std::string name;
    int id = eOSUnknown;
    if (GetWindowsVersion(name, id)) {
        if (id == eOSUnknown || id == eWindowsNT || id == eWindows95 || id == eWin32s)
            settings->m_UseSTIManager = false;
    }
}

void LoadDebugSettings() {
    CDebugSettings* settings = gDebugSettings.load();
    if (!settings)
        return;
    std::string path = GetDebugSettingsPath();
    CIniLock lock;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Read())
        return;
    settings->m_SimulateWin98SE = false;
    settings->m_Loaded = true;
    ApplySettingsKeys(*settings, [&ini](const char* section, const char* key, int defaultValue) {
        return ini.GetInt(section, key, defaultValue);
    });
}

void FreeDebugSettings() {
    std::lock_guard lock(gCreateLock);
    delete gDebugSettings.exchange(nullptr);
}

void SetDebugSettingsPath(const std::string& path) {
    std::lock_guard lock(gPathLock);
    gDebugSettingsPath = path;
}

std::string GetDebugSettingsPath() {
    std::lock_guard lock(gPathLock);
    return gDebugSettingsPath;
}

void SetScreenMetricsProvider(ScreenMetricsProvider provider) {
    gScreenMetricsProvider = provider;
}

CScreenMetrics GetScreenMetrics() {
    return gScreenMetricsProvider ? gScreenMetricsProvider() : HeadlessScreenMetrics();
}

void ComputeDesktopSize(const CScreenMetrics& metrics, int& width, int& height) {
    width = metrics.m_primaryWidth;
    height = metrics.m_primaryHeight;
    if (metrics.m_monitorCount > 1) {
        width = std::max(width, metrics.m_virtualWidth);
        height = std::max(height, metrics.m_virtualHeight);
    }
}

void GetDesktopSize(int& width, int& height) {
    static const std::pair<int, int> size = [] {
        CScreenMetrics metrics = gScreenMetricsProvider ? gScreenMetricsProvider() : HeadlessScreenMetrics();
        std::pair<int, int> result;
        ComputeDesktopSize(metrics, result.first, result.second);
        return result;
    }();
    width = size.first;
    height = size.second;
}

namespace {

// The file mapped at the address, from the process's own map list (always an absolute path,
// unlike the loader's name of the main program).
std::string MappedFileOf(const void* address) {
    std::ifstream maps("/proc/self/maps");
    auto target = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        std::string::size_type dash = range.find('-');
        if (dash == std::string::npos || path.empty() || path[0] != '/')
            continue;
        std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (target >= start && target < end)
            return path;
    }
    return {};
}

} // namespace

std::string GetModuleFolder(const void* addressInModule) {
    std::string path;
    if (addressInModule) {
        path = MappedFileOf(addressInModule);
    } else {
        std::error_code error;
        path = std::filesystem::read_symlink("/proc/self/exe", error).string();
        if (error)
            path.clear();
    }
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

std::string GetUserLinksIniPath() {
    CFileSpec prefsFolder = GetPrefsFolderSpec();
    std::string prefsPath = prefsFolder.GetFullPath();
    if (!prefsPath.empty())
        return WideToUtf8String(AppendFolder(Utf8StringToWide(prefsPath), u"")) + kUserLinksFileName;
    std::u16string dataFolder = GetAppDataFolder();
    if (dataFolder.empty())
        return {};
    std::u16string folder = AppendFolder(dataFolder, LoadResourceText(kProductFolder, kProductNameId));
    if (!PathExists(folder, true))
        CreateFolderPath(folder);
    if (!PathExists(folder, true))
        return WideToUtf8String(folder);
    return WideToUtf8String(folder) + kUserLinksFileName;
}

namespace {

// The user ini opened without creating it and loaded; null when it is not there or unreadable.
bool IsUsableUserIniRequest(const char* section, const char* key, std::string& path) {
    if (!section || !*section || !key || !*key)
        return false;
    path = GetUserLinksIniPath();
    return IsExistingFile(path);
}

} // namespace

int ReadUserIniInt(const char* section, const char* key, int defaultValue) {
    std::string path;
    if (!IsUsableUserIniRequest(section, key, path))
        return defaultValue;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Load(nullptr))
        return defaultValue;
    return ini.GetInt(section, key, defaultValue);
}

int WriteUserIniInt(const char* section, const char* key, int value) {
    std::string path;
    if (!IsUsableUserIniRequest(section, key, path))
        return 0;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Load(nullptr))
        return 0;
    return ini.SetInt(section, key, value) ? 1 : 0;
}

std::string ReadUserIniString(const std::string& defaultValue, const char* section, const char* key) {
    std::string path;
    if (!IsUsableUserIniRequest(section, key, path))
        return defaultValue;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Load(nullptr))
        return defaultValue;
    return ini.GetString(section, key, defaultValue.c_str());
}

int WriteUserIniString(const std::string& value, const char* section, const char* key) {
    std::string path;
    if (!IsUsableUserIniRequest(section, key, path))
        return 0;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Load(nullptr))
        return 0;
    return ini.SetString(value.c_str(), section, key) ? 1 : 0;
}
