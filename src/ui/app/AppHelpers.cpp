// Small services of the application object: free disk space, the linked application, the
// shell handler library names, the command-line file, the hidden-mode marker files and the
// shell handler marker of UserLinks.ini.
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QWidget>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/ServiceLevel.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "platform/ProcessSpawn.h"
#include "settings/DebugManager.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"

namespace {

std::mutex gNamesLock;
std::string ShellThumbHandlerName = "vantrelshthumbhandler.dll";
std::string ShellIconHandlerName = "vantrelshiconhandler.dll";
bool gIs64BitWindows = false;


constexpr const char* kShellHandlersRegisteredSection = "kShellHandlersRegisteredSection";
constexpr const char* kShellHandlersRegisteredKey = "kShellHandlersRegisteredKey";

// A marker counts only as a regular file that belongs to the user: a link or someone else's
// file planted in the folder switches nothing on.
bool IsUserMarkerFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool mine = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid();
    ::close(fd);
    return mine;
}

} // namespace

std::uint64_t CApp::GetFreeDiskSpace(const std::u16string& path) {
    // Each caller gets its own answer; a second query at the same time is not turned away.
    const std::string narrow = WideToUtf8String(path);
    if (narrow.empty())
        return 0;
    struct statvfs info {};
    if (::statvfs(narrow.c_str(), &info) != 0) {
        const int error = errno;
        const std::u16string text =
            FormatWide("Error detecting free disk space - err:%i (:%s) (path %s)", static_cast<short>(error & 0xFFFF),
                       WideToUtf8String(FormatSystemError(error)).c_str(), narrow.c_str());
        AppMessageBox(text, MB_OK, 0, -1);
        return 0;
    }
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

void CApp::OpenInLinkedApp(const std::u16string& path, bool force) {
    CPreferencesPC* preferences = GetAppPreferences();
    if (!preferences)
        return;
    const std::string application = preferences->GetLinkToApp().GetFullPath();
    if (application.empty() || !(force || preferences->GetUseLink()))
        return;
    // The program and the file as two arguments: no text of the path can change what runs.
    if (SpawnProcess({application, WideToUtf8String(path)}) != 0)
        TraceLog(eTraceApp, "CApp::OpenInLinkedApp: %s could not be started", application.c_str());
}

bool CApp::SelectShellHandlerNames() {
    std::string name;
    int id = eOSUnknown;
    const bool known = GetWindowsVersion(name, id);
    SelectShellHandlerNamesFor(Is64BitWindows());
    return known;
}

void SelectShellHandlerNamesFor(bool is64BitWindows) {
    std::lock_guard lock(gNamesLock);
    gIs64BitWindows = is64BitWindows;
    ShellThumbHandlerName = is64BitWindows ? "vantrelshthumbhandler64.dll" : "vantrelshthumbhandler.dll";
    ShellIconHandlerName = is64BitWindows ? "vantrelshiconhandler64.dll" : "vantrelshiconhandler.dll";
}

bool IsShellHandlerSystem64Bit() {
    std::lock_guard lock(gNamesLock);
    return gIs64BitWindows;
}

std::string GetShellThumbHandlerName() {
    std::lock_guard lock(gNamesLock);
    return ShellThumbHandlerName;
}

std::string GetShellIconHandlerName() {
    std::lock_guard lock(gNamesLock);
    return ShellIconHandlerName;
}

bool IsWindows2000OrLaterFor(const CSystemVersionInfo& info) {
    if (info.m_platform == ePlatformWindows95)
        return info.m_major > 4 || (info.m_major == 4 && info.m_minor != 0);
    if (info.m_platform == ePlatformNT)
        return info.m_major > 4;
    return false;
}

bool IsWindows2000OrLater() {
    CSystemVersionInfo info;
    return ReadSystemVersionInfo(info) && IsWindows2000OrLaterFor(info);
}

int GetShellHandlersRegistered() {
    return ReadUserIniInt(kShellHandlersRegisteredSection, kShellHandlersRegisteredKey, 0);
}

void SetShellHandlersRegistered(int value) {
    WriteUserIniInt(kShellHandlersRegisteredSection, kShellHandlersRegisteredKey, value);
}


bool CApp::IsServiceMode() {
    return IsAppServiceMode();
}

void ApplyHiddenModeMarkers(const std::u16string& preferencesFolder) {
    if (preferencesFolder.empty())
        return;
    const std::string folder = WideToUtf8String(preferencesFolder);
    if (IsUserMarkerFile(folder + "KT7Unseal4")) {
        SetServiceLevel(kServiceLevelService);
        debugValue[49] = 1;
        debugValue[18] = 1;
        SetDebugMode(true);
    } else if (IsUserMarkerFile(folder + "BroadSlots")) {
        ToggleServiceAccessBit8();
    }
    if (IsUserMarkerFile(folder + "Mensur5")) {
        SetDebugMode(true);
        debugValue[25] = 1;
    }
}
