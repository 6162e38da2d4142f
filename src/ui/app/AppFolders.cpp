// The program folder (where the main library is installed, without a last DLLS folder), the
// preferences folder (the product's folder below the user's data folder) and the product
// name used in folder and file names.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "settings/StackHandler.h"
#include "ui/app/App.h"

namespace {

// The longest module path taken, in characters.
constexpr std::size_t kMaxModulePath = 512;

// The file of the module that holds this code: the shared library, or the program when the
// code is linked into it.
std::string OwnModulePath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&OwnModulePath), &info) == 0 || !info.dli_fname ||
        !*info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved))
        return resolved;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

CFileSpec FolderSpec(const std::u16string& folder) {
    CFileSpec spec;
    spec.SetPath(WideToUtf8String(folder));
    return spec;
}

bool EqualsIgnoringCase(const std::u16string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t c = a[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != static_cast<char16_t>(b[i]))
            return false;
    }
    return i == a.size() && !b[i];
}

} // namespace

std::u16string ProgramFolderFromModulePath(const std::u16string& modulePath) {
    const std::size_t slash = modulePath.rfind(u'/');
    if (slash == std::u16string::npos)
        return {};
    std::u16string folder = modulePath.substr(0, slash + 1);
    // The library may live in the DLLS folder beside the language packs: only that last
    // folder goes, whatever its letter case; a "DLLS" inside another name stays.
    const std::size_t parent = folder.rfind(u'/', folder.size() - 2);
    if (parent != std::u16string::npos &&
        EqualsIgnoringCase(folder.substr(parent + 1, folder.size() - parent - 2), "DLLS"))
        folder.resize(parent + 1);
    return folder;
}

bool CApp::InitProgramFolder() {
    const std::string module = OwnModulePath();
    if (module.empty() || Utf8StringToWide(module).size() > kMaxModulePath) {
        m_programFolder.clear();
        return false;
    }
    m_modulePath = Utf8StringToWide(module);
    m_programFolder = ProgramFolderFromModulePath(m_modulePath);
    SetAppFolderSpec(FolderSpec(m_programFolder));
    // The crash handler is made here with its log in the log folder.
    CStackHandler::GetInstance((GetLogFolder() + CStackHandler::GetCrashLogName()).c_str());
    return true;
}

bool CApp::InitPreferencesFolder() {
    m_preferencesFolder.clear();
    m_bOwnPreferencesFolder = false;
    const std::u16string dataFolder = GetAppDataFolder();
    if (dataFolder.empty()) {
        SetPrefsFolderSpec(CFileSpec());
        return false;
    }
    m_preferencesFolder = AppendFolder(dataFolder, GetProductName());
    const std::string path = WideToUtf8String(m_preferencesFolder);
    struct stat info {};
    bool usable = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    // One level only, as the system makes it, private to the user.
    if (!usable)
        usable = ::mkdir(path.c_str(), 0700) == 0;
    if (!usable) {
        TraceLog(eTraceApp, "CApp::InitPreferencesFolder: %s cannot be made (%d); using the program folder",
                 path.c_str(), errno);
        m_preferencesFolder = m_programFolder;
    }
    m_bOwnPreferencesFolder = usable;
    SetPrefsFolderSpec(FolderSpec(m_preferencesFolder));
    return usable;
}

bool CApp::RemapPathToProgramDrive(std::u16string& path, const std::u16string& reference) const {
    if (path.empty() || PathExists(path, false) || PathExists(path, true))
        return true;
    if (!m_programFolder.empty() && !reference.empty()) {
        const std::u16string referenceDrive = GetDriveFromPath(reference);
        path = GetDriveFromPath(m_programFolder) + reference.substr(referenceDrive.size());
    }
    return false;
}
