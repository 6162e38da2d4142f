// User folders from the key store and the XDG conventions.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/PathHelpers.h"
#include "core/Registry.h"
#include "platform/StringConversions.h"
#include "platform/XdgFolders.h"

#include "core/ShellFolders.h"

namespace {

constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kUserShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const char* kUserInfoKey = "Software\\Microsoft\\MS Setup (ACME)\\User Info";
constexpr const char* kAppearanceKey = "Control Panel\\Appearance";
constexpr const char* kImageHostCommandKey = "SOFTWARE\\Classes\\Photoshop.ActionsFile\\shell\\open\\command";
constexpr const char* kImageHostAppPathKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Photoshop.exe";
constexpr const char* kImageHostKey = "SOFTWARE\\Adobe\\Photoshop";

std::atomic<bool> g_customAppearance{false};

std::mutex g_systemFolderLock;
std::u16string g_systemFolder;

// The XDG folder that stands for a shell folder's value name; empty for other names.
std::string XdgFolderOf(const std::string& name) {
    struct SEntry {
        const char* shellName;
        const char* userDir;
    };
    static constexpr SEntry kUserDirs[] = {
        {"My Pictures", "PICTURES"}, {"Personal", "DOCUMENTS"}, {"Desktop", "DESKTOP"},
        {"My Music", "MUSIC"},       {"My Video", "VIDEOS"},    {"Templates", "TEMPLATES"},
    };
    for (const SEntry& entry : kUserDirs)
        if (CompareWStringsNoCase(Utf8StringToWide(name), Utf8StringToWide(entry.shellName)) == 0)
            return GetXdgUserDir(entry.userDir);
    const std::u16string wide = Utf8StringToWide(name);
    if (CompareWStringsNoCase(wide, u"AppData") == 0 || CompareWStringsNoCase(wide, u"Local AppData") == 0)
        return GetXdgDataHome();
    if (CompareWStringsNoCase(wide, u"Startup") == 0) {
        const std::string config = GetXdgConfigHome();
        return config.empty() ? std::string() : config + "/autostart";
    }
    return {};
}

// The longest text an expanded folder value may have.
constexpr std::size_t kMaxExpandedLength = 32000;

// The text with every %NAME% of a set environment variable replaced by its value; a name that
// is not set stays as written. Empty when the result would be longer than the limit.
std::u16string ExpandEnvironmentText(const std::u16string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find(u'%', i);
        const std::size_t close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
        if (close == std::u16string::npos) {
            out.append(text, i, std::u16string::npos);
            break;
        }
        out.append(text, i, open - i);
        const std::string name = WideToUtf8String(text.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value)
            out += Utf8CharsToWide(value);
        else
            out.append(text, open, close - open + 1);
        i = close + 1;
        if (out.size() > kMaxExpandedLength)
            return {};
    }
    return out.size() > kMaxExpandedLength ? std::u16string() : out;
}

} // namespace

std::u16string GetShellFolder(const std::u16string& name) {
    std::u16string folder;
    if (ReadRegistryString(eRegistryCurrentUser, kShellFoldersKey, folder, WideToUtf8String(name)) &&
        !folder.empty() && PathExists(folder, true))
        return folder;
    // The unexpanded form of the folder, with its environment variables put in.
    if (ReadRegistryString(eRegistryCurrentUser, kUserShellFoldersKey, folder, WideToUtf8String(name)) &&
        !folder.empty()) {
        folder = ExpandEnvironmentText(folder);
        if (!folder.empty() && PathExists(folder, true))
            return folder;
    }
    folder = Utf8StringToWide(XdgFolderOf(WideToUtf8String(name)));
    if (!folder.empty() && PathExists(folder, true))
        return folder;
    return {};
}

std::u16string GetAppDataFolder() {
    std::u16string folder;
    bool repair = false;
    if (ReadRegistryString(eRegistryCurrentUser, kShellFoldersKey, folder, "AppData")) {
        if (!folder.empty())
            return folder;
        repair = true;
    }
    // The session's own setting comes next ...
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/')
        return Utf8CharsToWide(dataHome);
    // ... then the default below the home folder.
    const std::string home = GetHomeFolder();
    if (home.empty())
        return {};
    folder = Utf8StringToWide(home + "/.local/share");
    if (repair && PathExists(folder, true))
        WriteRegistryString(kShellFoldersKey, eRegistryCurrentUser, "AppData", folder);
    return folder;
}

std::u16string GetStartupFolder() {
    std::u16string folder;
    if (ReadRegistryString(eRegistryCurrentUser, kShellFoldersKey, folder, "Startup") && !folder.empty())
        return folder;
    return Utf8StringToWide(XdgFolderOf("Startup"));
}

std::u16string GetCommonStartupFolder() {
    std::u16string folder;
    if (ReadRegistryString(eRegistryLocalMachine, kShellFoldersKey, folder, "Common Startup") &&
        !folder.empty())
        return folder;
    return u"/etc/xdg/autostart";
}

std::u16string GetScratchpadFolder() {
    std::u16string pictures = GetShellFolder(u"My Pictures");
    if (pictures.empty()) {
        const std::string home = GetHomeFolder();
        pictures = Utf8StringToWide(home.empty() ? std::string("/") : home);
    }
    return AppendFolder(pictures, u"Scratchpad");
}

bool GetDefaultCompanyName(std::u16string& name) {
    if (!ReadRegistryString(eRegistryCurrentUser, kUserInfoKey, name, "DefCompany"))
        return false;
    if (CompareWStringsNoCase(name, u"quorax a/s") == 0)
        name = u"Torvenmark A/S";
    return true;
}

std::u16string GetImageHostPath() {
    std::u16string path;
    if (ReadRegistryString(eRegistryLocalMachine, kImageHostCommandKey, path, "") && !path.empty())
        return path;
    if (ReadRegistryString(eRegistryLocalMachine, kImageHostAppPathKey, path, "") && !path.empty())
        return path;
    return {};
}

bool IsImageHostInstalled() {
    return RegistryKeyExists(eRegistryLocalMachine, kImageHostKey);
}

bool IsCustomAppearanceScheme() {
    if (g_customAppearance.load())
        return true;
    std::u16string scheme;
    if (!RegistryKeyExists(eRegistryCurrentUser, kAppearanceKey))
        return false;
    ReadRegistryString(eRegistryCurrentUser, kAppearanceKey, scheme, "Current");
    if (scheme == u"Windows Standard")
        return false;
    g_customAppearance.store(true);
    return true;
}

void SetSystemFolder(const std::u16string& folder) {
    std::lock_guard guard(g_systemFolderLock);
    g_systemFolder = folder;
}

std::u16string GetSystemFolder() {
    std::lock_guard guard(g_systemFolderLock);
    return g_systemFolder;
}

std::u16string GetDriversFolder() {
    const std::u16string system = GetSystemFolder();
    return system.empty() ? std::u16string() : AppendFolder(system, u"Drivers");
}

bool IsQuickTimeInstalled() {
    const std::u16string system = GetSystemFolder();
    return !system.empty() && PathExists(AppendFolder(system, u"QuickTime"), true);
}
