#include "tasks/LocationManager.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/IniFile.h"
#include "core/PathHelpers.h"
#include "platform/StringConversions.h"
#include "tables/LocationFolders.h"

namespace {

// The locations are kept beside the preferences, so they are saved and loaded only once
// start-up has set the preferences folder.
bool ArePreferencesLoaded() {
    return !GetPrefsFolderSpec().GetFullPath().empty();
}

// The location id of an ini key: its leading decimal number, as atol reads it (leading
// blanks and a sign allowed, 0 without digits), taken modulo 2^32.
std::uint32_t LocationIdFromKey(const char* key) {
    const long long number = std::strtoll(key, nullptr, 10);
    return static_cast<std::uint32_t>(number);
}

} // namespace

std::u16string NormaliseLocationPath(const std::u16string& path) {
    if (path.empty() || path.back() == kPathSeparator)
        return path;
    const std::size_t firstDot = path.find(u'.');
    if (firstDot != std::u16string::npos && firstDot + 1 == path.size())
        return path;
    const std::size_t firstPair = path.find(u"..");
    if (firstPair != std::u16string::npos && firstPair + 2 == path.size())
        return path;
    return GetFolderFromPath(path);
}

CLocationManager::~CLocationManager() {
    LocationFolders.clear();
}

std::u16string CLocationManager::GetLocation(std::uint32_t id) const {
    const auto found = LocationFolders.find(id);
    if (found == LocationFolders.end())
        return {};
    const std::u16string folder = NormaliseLocationPath(found->second);
    if (!PathExists(folder, true))
        return {};
    return folder;
}

bool CLocationManager::SetLocation(std::uint32_t id, const std::u16string& path) {
    if (path.empty())
        return false;
    const std::u16string folder = NormaliseLocationPath(path);
    LocationFolders.erase(id);
    if (!PathExists(folder, true))
        return false;
    LocationFolders[id] = folder;
    return true;
}

bool CLocationManager::SaveLocations() const {
    if (!ArePreferencesLoaded() || LocationFolders.empty())
        return false;
    const std::string path = GetUserLinksIniPath();
    if (path.empty())
        return false;
    OzkIniFile ini(path.c_str(), true);
    CIniLock lock;
    if (!ini.Read())
        return false;
    for (const auto& [id, folder] : LocationFolders) {
        if (!PathExists(folder, true))
            continue;
        ini.SetString(WideToUtf8String(folder).c_str(), kBrowserDialogLocationsSection,
                      std::to_string(id).c_str());
    }
    return true;
}

bool CLocationManager::LoadLocations() {
    if (!ArePreferencesLoaded())
        return false;
    const std::string path = GetUserLinksIniPath();
    if (path.empty())
        return false;
    OzkIniFile ini(path.c_str(), true);
    CIniLock lock;
    if (!ini.Read())
        return false;
    std::unique_ptr<char[]> names;
    const int size = ini.GetKeyNames(kBrowserDialogLocationsSection, names);
    // A file without the section (a damaged one among them) has nothing to replace the
    // folders remembered so far.
    if (size <= 0)
        return true;
    LocationFolders.clear();
    // The names follow one another, each ended by a NUL, with one more NUL at the end.
    for (int offset = 0; offset < size && names[static_cast<std::size_t>(offset)] != '\0';) {
        const char* key = &names[static_cast<std::size_t>(offset)];
        const std::string keyText(key);
        offset += static_cast<int>(keyText.size()) + 1;
        const std::string value = ini.GetString(kBrowserDialogLocationsSection, key, "");
        if (value.empty())
            continue;
        const std::u16string folder = NormaliseLocationPath(Utf8StringToWide(value));
        if (!PathExists(folder, true))
            continue;
        LocationFolders.emplace(LocationIdFromKey(key), folder);
    }
    return true;
}
