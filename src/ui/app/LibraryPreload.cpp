// The preload of the libraries listed in "PreloadDLLS" and of the registered shell handler
// libraries, and the release of the host's address reservation.
#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <filesystem>
#include <memory>

#include "core/IniFile.h"
#include "core/Registry.h"
#include "core/SystemHelpers.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "ui/app/App.h"
#include "ui/app/AppServices.h"
#include "ui/frame/PathText.h"
#include "ui/app/EntryPoints.h"

namespace {

constexpr const char* kPreloadSection = "PreloadDLLS";
// The language library: an entry naming it is never preloaded.
constexpr const char* kLanguageLibraryName = "vantrellang";
constexpr const char* kThumbHandlerServerKey = "CLSID\\{4DE9C843-DA85-473B-BA3F-1D2DE1BE0905}\\InprocServer32";
constexpr const char* kIconHandlerServerKey = "CLSID\\{4F3E806E-CD8F-4CFF-9525-4A57C35D6A13}\\InprocServer32";

bool IsExistingFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// Opened for the life of the process: the handle is deliberately kept.
bool OpenLibrary(const std::string& path) {
    if (::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
        return true;
    const char* reason = ::dlerror();
    TraceLog(eTraceApp, "Preload: %s not loaded (%s)", path.c_str(), reason ? reason : "");
    return false;
}

} // namespace

std::vector<std::string> PreloadListedLibraries(const std::string& iniPath) {
    std::vector<std::string> opened;
    if (!IsExistingFile(iniPath))
        return opened;
    OzkIniFile ini;
    if (!ini.Load(iniPath.c_str()))
        return opened;
    // The system's side-by-side folder has no counterpart here: that exclusion is empty.
    const std::string language = kLanguageLibraryName;
    const std::string thumb = AsciiLowerCase(GetShellThumbHandlerName());
    const std::string icon = AsciiLowerCase(GetShellIconHandlerName());
    std::unique_ptr<char[]> names;
    const int size = ini.GetKeyNames(kPreloadSection, names);
    for (int at = 0; at < size && names[at];) {
        const std::string key(&names[at]);
        at += static_cast<int>(key.size()) + 1;
        const std::string value = ini.GetString(kPreloadSection, key.c_str(), "");
        if (value.empty() || !IsExistingFile(key) || ini.GetInt(kPreloadSection, key.c_str(), 0) == 0)
            continue;
        const std::string lower = AsciiLowerCase(key);
        if (lower.find(language) != std::string::npos || lower.find(thumb) != std::string::npos ||
            lower.find(icon) != std::string::npos)
            continue;
        if (OpenLibrary(key))
            opened.push_back(key);
    }
    return opened;
}

std::string GetShellHandlerServerPath(const std::string& libraryName) {
    const std::string lower = AsciiLowerCase(libraryName);
    const char* key = nullptr;
    if (lower == AsciiLowerCase(GetShellThumbHandlerName()))
        key = kThumbHandlerServerKey;
    else if (lower == AsciiLowerCase(GetShellIconHandlerName()))
        key = kIconHandlerServerKey;
    std::u16string path;
    if (!key || !ReadRegistryString(eRegistryClassesRoot, key, path, "") || path.empty())
        return {};
    return WideToUtf8String(path);
}

void PreloadSystemLibraries(const std::string& iniPath) {
    // The fragmentation check never names these for preloading either.
    SetFragmentationCheckExclusions({kLanguageLibraryName, GetShellThumbHandlerName(), GetShellIconHandlerName()});
    // The fixed list of system libraries has no counterpart on this system.
    PreloadListedLibraries(iniPath);
    for (const std::string& name : {GetShellThumbHandlerName(), GetShellIconHandlerName()}) {
        const std::string path = GetShellHandlerServerPath(name);
        if (IsExistingFile(path))
            OpenLibrary(path);
    }
}

void ReleaseHostReservation() {
    // The host reserves nothing here: the base is forgotten and nothing is unmapped.
    if (GetHostReservationBase())
        EntrySetVMBaseAddress(nullptr);
}
