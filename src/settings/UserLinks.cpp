// The folder links and image locations that CPreferencesPC keeps in UserLinks.ini: where
// preferences, setups, device data and batch presets live, the crop-mask option, the
// default folder of images from devices, and the recent and favourite image folders of
// both kinds.
#include <memory>
#include <string>

#include "core/AppState.h"
#include "core/IniFile.h"
#include "core/PathHelpers.h"
#include "platform/StringConversions.h"
#include "settings/DataFolderNames.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupFileIO.h"

namespace {

constexpr char kLinksSection[] = "Links";
constexpr char kPrefsRootKey[] = "PrefsRootFolder";
constexpr char kSettingsRootKey[] = "SettingsRootFolder";
constexpr char kDeviceRootKey[] = "DeviceRootFolder";
constexpr char kBatchPresetsRootKey[] = "BatchPresetsRootFolder";
constexpr char kMiscSection[] = "Misc";
constexpr char kCropMaskKey[] = "CropMaskTransperency";
constexpr char kDefaultHWSection[] = "DefaultHWImageLocation";
constexpr char kDefaultHWKey[] = "DefaultHWImageLocationKey";
constexpr char kRecentSection[] = "RecentImageLocation";
constexpr char kFavoriteSection[] = "FavoriteImageLocation";
constexpr char kRecentHWSection[] = "RecentHWImageLocation";
constexpr char kFavoriteHWSection[] = "FavoriteHWImageLocation";
constexpr char kLocationKeyPrefix[] = "Loc";

// A relative folder name without its trailing separator, to be joined to a root.
std::string FolderName(const std::u16string& relative) {
    std::string name = WideToUtf8String(relative);
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

bool FolderExists(const std::string& folder) {
    return PathExists(Utf8StringToWide(folder), true);
}

std::string LongForm(const std::string& folder) {
    return WideToUtf8String(ExpandShortPath(Utf8StringToWide(folder)));
}

std::string WithSeparator(const std::string& folder) {
    return JoinFolder(folder, "");
}

bool LinksEqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::vector<std::string> KeyNames(OzkIniFile& ini, const char* section) {
    std::vector<std::string> keys;
    std::unique_ptr<char[]> names;
    const int length = ini.GetKeyNames(section, names);
    for (int i = 0; i < length && names[static_cast<std::size_t>(i)] != '\0';) {
        const std::string key(&names[static_cast<std::size_t>(i)]);
        keys.push_back(key);
        i += static_cast<int>(key.size()) + 1;
    }
    return keys;
}

// A second handle on the same file while changes are made: the ini cache writes the file
// only when its last handle is released, so a run of changes reaches the disk once.
class CDeferredIniWrite {
public:
    explicit CDeferredIniWrite(const std::string& path) : m_hold(path.c_str(), false) {}

private:
    OzkIniFile m_hold;
};

std::string LocationKey(std::size_t index) {
    return kLocationKeyPrefix + std::to_string(index);
}

// Writes the list as Loc0, Loc1, ... and removes every other key of the section, so that
// entries of a longer earlier list do not come back at the next start.
void WriteLocationSection(OzkIniFile& ini, const char* section, const std::vector<std::string>& list,
                          std::size_t limit) {
    const std::size_t count = std::min(list.size(), limit);
    for (std::size_t i = 0; i < count; ++i)
        ini.SetString(list[i].c_str(), section, LocationKey(i).c_str());
    for (const std::string& key : KeyNames(ini, section)) {
        bool written = false;
        for (std::size_t i = 0; i < count && !written; ++i)
            written = key == LocationKey(i);
        if (!written)
            ini.SetString(nullptr, section, key.c_str());
    }
}

void ReadLocationSection(OzkIniFile& ini, const char* section, std::vector<std::string>& list,
                         std::size_t limit) {
    for (const std::string& key : KeyNames(ini, section)) {
        if (list.size() >= limit)
            break;
        const std::string value = ini.GetString(section, key.c_str(), "");
        // Values that are not UTF-8 or longer than a path may be are dropped with the others.
        if (value.empty() || value.size() > static_cast<std::size_t>(CFileSpec::GetMaxPathLength()) ||
            Utf8ToWString(value).empty() || !FolderExists(value) ||
            CPreferencesPC::FindImageLocation(value, list) >= 0)
            continue;
        list.push_back(LongForm(value));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Defaults

std::string CPreferencesPC::ComputePrefsRoot() const {
    return GetPrefsFolderText();
}

std::string CPreferencesPC::DefaultBatchPresetsRoot() const {
    return JoinFolder(ComputePrefsRoot(), FolderName(GetBatchPresetsFolderName()));
}

std::string CPreferencesPC::DefaultDeviceRoot() const {
    return JoinFolder(ComputePrefsRoot(), FolderName(GetDevicesFolderName()));
}

// The standard setups live in the program folder; nothing writes into it.
std::string CPreferencesPC::DefaultSettingsRoot() const {
    return JoinFolder(GetAppFolderSpec().GetFullPath(), FolderName(GetSettingsFolderName()));
}

// ---------------------------------------------------------------------------------------
// Links

bool CPreferencesPC::EnsureUserLinks() {
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return false;
    const bool existed = PathExists(Utf8StringToWide(path), false);
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return false;
    if (!existed) {
        ResetLinks();
        CIniLock lock;
        CDeferredIniWrite deferred(path);
        ini.SetString(m_batchPresetsRoot.c_str(), kLinksSection, kBatchPresetsRootKey);
        ini.SetString(m_deviceRoot.c_str(), kLinksSection, kDeviceRootKey);
        ini.SetString(m_settingsRoot.c_str(), kLinksSection, kSettingsRootKey);
        ini.SetString(m_prefsRoot.c_str(), kLinksSection, kPrefsRootKey);
    }
    return true;
}

void CPreferencesPC::LoadLinks() {
    const std::string prefsRoot = ComputePrefsRoot();
    const std::string path = BuildUserLinksIniPath();
    if (path.empty() || !PathExists(Utf8StringToWide(path), false))
        return;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Load(nullptr))
        return;

    const std::string batch = ini.GetString(kLinksSection, kBatchPresetsRootKey, "");
    m_batchPresetsRoot = !batch.empty() && FolderExists(batch) ? batch : DefaultBatchPresetsRoot();

    const std::string device = ini.GetString(kLinksSection, kDeviceRootKey, "");
    bool deviceUsable = !device.empty() && FolderExists(device);
    if (!device.empty() && !deviceUsable) {
        // A device folder that is not made yet is kept while the folder holding it exists.
        std::string trimmed = device;
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        const std::string parent = WideToUtf8String(GetFolderFromPath(Utf8StringToWide(trimmed)));
        deviceUsable = !parent.empty() && FolderExists(parent);
    }
    m_deviceRoot = deviceUsable ? device : DefaultDeviceRoot();

    const std::string settings = ini.GetString(kLinksSection, kSettingsRootKey, "");
    // A settings folder that is gone falls back to the program's own, not to one relative to
    // wherever the program was started from.
    m_settingsRoot = !settings.empty() && FolderExists(settings) ? settings : DefaultSettingsRoot();

    m_batchPresetsRoot = WithSeparator(m_batchPresetsRoot);
    m_deviceRoot = WithSeparator(m_deviceRoot);
    m_settingsRoot = WithSeparator(m_settingsRoot);
    m_prefsRoot = prefsRoot;
    m_cropMaskTransparency = ini.GetInt(kMiscSection, kCropMaskKey, 1) != 0;
}

void CPreferencesPC::ResetLinks() {
    m_prefsRoot = ComputePrefsRoot();
    m_batchPresetsRoot = WithSeparator(DefaultBatchPresetsRoot());
    m_settingsRoot = WithSeparator(DefaultSettingsRoot());
    if (m_deviceRoot.empty() || !FolderExists(m_deviceRoot))
        m_deviceRoot = DefaultDeviceRoot();
    m_deviceRoot = WithSeparator(m_deviceRoot);
}

void CPreferencesPC::SaveLinks() {
    const std::string path = BuildUserLinksIniPath();
    if (path.empty() || !PathExists(Utf8StringToWide(path), false))
        return;
    OzkIniFile ini(path.c_str(), false);
    CIniLock lock;
    if (!ini.Load(nullptr))
        return;
    CDeferredIniWrite deferred(path);
    ini.SetString(m_batchPresetsRoot.c_str(), kLinksSection, kBatchPresetsRootKey);
    ini.SetString(m_deviceRoot.c_str(), kLinksSection, kDeviceRootKey);
    ini.SetString(m_settingsRoot.c_str(), kLinksSection, kSettingsRootKey);
    ini.SetString(m_prefsRoot.c_str(), kLinksSection, kPrefsRootKey);
    ini.SetInt(kMiscSection, kCropMaskKey, m_cropMaskTransparency ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// Image locations

std::vector<std::string>& CPreferencesPC::RecentList(bool hardware) {
    return hardware ? m_recentHWLocations : m_recentLocations;
}

std::vector<std::string>& CPreferencesPC::FavoriteList(bool hardware) {
    return hardware ? m_favoriteHWLocations : m_favoriteLocations;
}

const std::vector<std::string>& CPreferencesPC::RecentList(bool hardware) const {
    return hardware ? m_recentHWLocations : m_recentLocations;
}

const std::vector<std::string>& CPreferencesPC::FavoriteList(bool hardware) const {
    return hardware ? m_favoriteHWLocations : m_favoriteLocations;
}

void CPreferencesPC::LoadLocations(bool hardware) {
    RecentList(hardware).clear();
    FavoriteList(hardware).clear();
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return;
    if (hardware) {
        const std::string location = ini.GetString(kDefaultHWSection, kDefaultHWKey, "");
        if (!location.empty() && FolderExists(location))
            m_defaultHWImageLocation = location;
    }
    ReadLocationSection(ini, hardware ? kRecentHWSection : kRecentSection, RecentList(hardware),
                        kMaxRecentLocations);
    ReadLocationSection(ini, hardware ? kFavoriteHWSection : kFavoriteSection, FavoriteList(hardware),
                        static_cast<std::size_t>(-1));
}

void CPreferencesPC::SaveLocations(bool hardware) {
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return;
    OzkIniFile ini(path.c_str(), true);
    CIniLock lock;
    if (!ini.Load(nullptr))
        return;
    CDeferredIniWrite deferred(path);
    if (hardware)
        ini.SetString(m_defaultHWImageLocation.c_str(), kDefaultHWSection, kDefaultHWKey);
    WriteLocationSection(ini, hardware ? kRecentHWSection : kRecentSection, RecentList(hardware),
                         kMaxRecentLocations);
    WriteLocationSection(ini, hardware ? kFavoriteHWSection : kFavoriteSection, FavoriteList(hardware),
                         static_cast<std::size_t>(-1));
}

int CPreferencesPC::FindImageLocation(const std::string& folder, const std::vector<std::string>& list) {
    if (list.empty())
        return -1;
    const std::string longForm = LongForm(folder);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (LinksEqualsNoCase(longForm, list[i]))
            return static_cast<int>(i);
    }
    return -1;
}

bool CPreferencesPC::AddRecentImageLocation(const std::string& folder, bool hardware) {
    std::vector<std::string>& list = RecentList(hardware);
    if (!FolderExists(folder) || FindImageLocation(folder, list) >= 0)
        return false;
    if (list.size() >= kMaxRecentLocations)
        list.erase(list.begin());
    list.push_back(LongForm(folder));
    return true;
}

bool CPreferencesPC::RemoveRecentImageLocation(const std::string& folder, bool hardware) {
    std::vector<std::string>& list = RecentList(hardware);
    const int index = FindImageLocation(folder, list);
    if (index < 0)
        return false;
    list.erase(list.begin() + index);
    return true;
}

bool CPreferencesPC::IsRecentImageLocation(const std::string& folder, bool hardware) const {
    return FolderExists(folder) && FindImageLocation(folder, RecentList(hardware)) >= 0;
}

bool CPreferencesPC::AddFavoriteImageLocation(const std::string& folder, bool hardware) {
    std::vector<std::string>& list = FavoriteList(hardware);
    if (!FolderExists(folder) || FindImageLocation(folder, list) >= 0)
        return false;
    list.push_back(LongForm(folder));
    return true;
}

bool CPreferencesPC::RemoveFavoriteImageLocation(const std::string& folder, bool hardware) {
    std::vector<std::string>& list = FavoriteList(hardware);
    const int index = FindImageLocation(folder, list);
    if (index < 0)
        return false;
    list.erase(list.begin() + index);
    return true;
}

bool CPreferencesPC::IsFavoriteImageLocation(const std::string& folder, bool hardware) const {
    return FolderExists(folder) && FindImageLocation(folder, FavoriteList(hardware)) >= 0;
}

std::vector<std::string> CPreferencesPC::GetRecentImageLocations(bool hardware) const {
    return RecentList(hardware);
}

std::vector<std::string> CPreferencesPC::GetFavoriteImageLocations(bool hardware) const {
    return FavoriteList(hardware);
}

int CPreferencesPC::GetFavoriteImageLocationCount(bool hardware) const {
    return static_cast<int>(FavoriteList(hardware).size());
}

std::string CPreferencesPC::SetDeviceRootFolder(const std::string& folder) {
    std::string previous = m_deviceRoot;
    m_deviceRoot = folder;
    return previous;
}

CFileSpec CPreferencesPC::GetDefaultHWImageLocationSpec() const {
    CFileSpec spec;
    if (!m_defaultHWImageLocation.empty())
        SetFileSpecFromPath(Utf8StringToWide(m_defaultHWImageLocation), spec);
    return spec;
}

void CPreferencesPC::SetDefaultHWImageLocation(const CFileSpec& spec) {
    m_defaultHWImageLocation = spec.GetFullPath();
}
