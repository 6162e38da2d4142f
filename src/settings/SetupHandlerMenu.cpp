// The menu answers of the setup store: the default setup, the chosen setups and how they
// are kept in the preferences, the block of capture-file settings after the user's setups,
// and the default setup of a film type.
#include <set>
#include <string>

#include "core/AppState.h"
#include "core/StreamFactory.h"
#include "core/StringListArray.h"
#include "settings/CaptureSettingsSource.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageSetting.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupFileIO.h"
#include "settings/SetupHandler.h"
#include "tables/ScanRuvoKeys.h"

namespace {

constexpr char kScannerDefaultName[] = "RGB standard";
constexpr char kCameraDefaultName[] = "Std RGB - embed";
constexpr const char* kFilmTypeDefaultNames[3] = {"RGB standard", "Negative RGB standard",
                                                  "BW negative standard"};
constexpr int kCaptureBlockTitleMessage = 8;
constexpr char kCaptureBlockTitle[] = "Image file settings";
// A capture flow answers at most this many settings (a guard against a list without end).
constexpr int kMaxCaptureSettings = 10000;

std::int16_t SettingFilmType(CImageSetting* setting) {
    CImageCorrection* correction = setting->GetImageCorrection();
    return correction != nullptr ? static_cast<std::int16_t>(correction->m_filmType) : -1;
}

} // namespace

CStringListArray* CSetupHandler::GetMenuSelection() const {
    CPreferences* preferences = m_preferences != nullptr ? m_preferences : GetAppPreferences();
    if (preferences == nullptr)
        return nullptr;
    return preferences->GetSetupMenu(m_family == kCameraFamily);
}

std::int32_t CSetupHandler::GetDefaultSetupId() {
    std::int32_t id = CSetupListHandler::GetDefaultSetupId();
    if (id == -1)
        id = FindSetupId(m_family == kCameraFamily ? kCameraDefaultName : kScannerDefaultName, false);
    if (id == -1)
        id = FirstListedEntryId();
    if (id != -1 && !CSetupListHandler::IsEntryListed(id))
        id = FirstListedEntryId();
    return id;
}

bool CSetupHandler::GetMenuItem(int line, std::int32_t& id, std::string& name, bool& userDefined,
                                bool listedOnly, std::int16_t filmType) {
    const int count = CSetupListHandler::CountMenuItems(listedOnly, filmType);
    if (line <= count)
        return CSetupListHandler::GetMenuItem(line, id, name, userDefined, listedOnly, filmType);
    if (!GetCaptureSettingMenuItem(line - count, id, name, filmType))
        return false;
    userDefined = false;
    return true;
}

bool CSetupHandler::GetEntryInfo(std::int32_t id, std::string& name, bool& userDefined) {
    if (id < kFirstCaptureSettingId)
        return CSetupListHandler::GetEntryInfo(id, name, userDefined);
    name = GetEntryName(id);
    userDefined = false;
    return true;
}

std::string CSetupHandler::GetEntryName(std::int32_t id) {
    if (id < kFirstCaptureSettingId)
        return CSetupListHandler::GetEntryName(id);
    CImageSetting* setting = GetCaptureSetting(CaptureSettingIndex(id));
    return setting != nullptr ? setting->GetName() : std::string();
}

bool CSetupHandler::IsEntryListed(std::int32_t id) {
    if (id < kFirstCaptureSettingId)
        return CSetupListHandler::IsEntryListed(id);
    return GetCaptureSetting(CaptureSettingIndex(id)) != nullptr;
}

std::int16_t CSetupHandler::CountMenuItems(bool listedOnly, std::int16_t filmType) {
    int count = CSetupListHandler::CountMenuItems(listedOnly, filmType);
    if (m_captureFlow != nullptr)
        count += CountCaptureSettingLines(filmType);
    return static_cast<std::int16_t>(count);
}

bool CSetupHandler::IsUserDefined(std::int32_t id) {
    if (id < kFirstCaptureSettingId)
        return CSetupListHandler::IsUserDefined(id);
    return false;
}

std::int16_t CSetupHandler::CountCaptureSettingLines(std::int16_t filmType) {
    int count = 0;
    for (int index = 0; index < kMaxCaptureSettings; ++index) {
        CImageSetting* setting = GetCaptureSetting(index);
        if (setting == nullptr)
            break;
        if (filmType == -1 || SettingFilmType(setting) == filmType)
            ++count;
    }
    return static_cast<std::int16_t>(count != 0 ? count + 1 : 0);
}

bool CSetupHandler::GetCaptureSettingMenuItem(int line, std::int32_t& id, std::string& name,
                                              std::int16_t filmType) {
    if (line < 1)
        return false;
    int passed = 0;
    for (int index = 0; index < kMaxCaptureSettings; ++index) {
        CImageSetting* setting = GetCaptureSetting(index);
        if (setting == nullptr)
            return false;
        if (filmType != -1 && SettingFilmType(setting) != filmType)
            continue;
        ++passed;
        if (line == 1) {
            id = kSeparatorId;
            name = "=== " + SetupTitle(kCaptureBlockTitleMessage, kCaptureBlockTitle) + " ===";
            return true;
        }
        if (passed == line - 1) {
            id = CaptureSettingId(index);
            name = setting->GetName();
            return true;
        }
    }
    return false;
}

std::int32_t CSetupHandler::GetDefaultSetupForFilmType(std::int16_t filmType) {
    if (static_cast<std::uint16_t>(filmType) > 2 || !m_entries)
        return -1;
    std::int32_t remembered = -1;
    for (const SetupEntry& entry : *m_entries) {
        if (entry.filmType != filmType || !entry.listed)
            continue;
        if (entry.isDefault > 0)
            return entry.id;
        remembered = entry.id;
        break;
    }
    const std::int32_t named = FindSetupId(kFilmTypeDefaultNames[filmType], false);
    if (named != -1 && CSetupListHandler::IsEntryListed(named))
        return named;
    return remembered;
}

bool CSetupHandler::IsScannerSetupUserDefined(std::int32_t id) {
    const bool camera = m_family == kCameraFamily;
    if (camera)
        SelectSetupFamily(kScannerFamily);
    const bool result = HasList() && IsUserDefined(id);
    if (camera)
        SelectSetupFamily(kCameraFamily);
    return result;
}

std::string CSetupHandler::GetScannerSetupName(std::int32_t id) {
    const bool camera = m_family == kCameraFamily;
    if (camera)
        SelectSetupFamily(kScannerFamily);
    const std::string result = HasList() ? GetEntryName(id) : std::string();
    if (camera)
        SelectSetupFamily(kCameraFamily);
    return result;
}

// ---------------------------------------------------------------------------------------
// Chosen setups in the preferences: per category a list of markers and names.

void CSetupHandler::SaveMenuSelection() {
    CStringListArray* target = GetMenuSelection();
    if (target == nullptr || !m_entries || m_entries->empty())
        return;
    std::string currentTitle = GetCategoryTitle(m_entries->front().category, false);
    CStringListArray::List list;
    bool markerPending = true;
    bool state = m_entries->front().listed;
    for (const SetupEntry& entry : *m_entries) {
        const std::string title = GetCategoryTitle(entry.category, false);
        bool writeMarker = markerPending || entry.listed != state;
        if (title != currentTitle) {
            if (!list.empty())
                target->SetList(currentTitle, list);
            list.clear();
            currentTitle = title;
            writeMarker = true;
        }
        if (writeMarker) {
            state = entry.listed;
            list.push_back(entry.listed ? kSetupMenuIncludeMarker : kSetupMenuExcludeMarker);
            markerPending = false;
        }
        list.push_back(entry.name);
    }
    if (!list.empty())
        target->SetList(currentTitle, list);
}

void CSetupHandler::ApplyMenuSelection() {
    if (!m_entries)
        return;
    CStringListArray* source = GetMenuSelection();
    if (source != nullptr && source->GetCount() > 0) {
        std::string lookedUpTitle;
        const CStringListArray::List* list = nullptr;
        bool first = true;
        for (SetupEntry& entry : *m_entries) {
            const std::string title = GetCategoryTitle(entry.category, false);
            if (first || title != lookedUpTitle) {
                lookedUpTitle = title;
                list = source->FindList(title);
                first = false;
            }
            if (list == nullptr)
                continue;
            bool state = false;
            for (const std::string& item : *list) {
                if (item == kSetupMenuIncludeMarker) {
                    state = true;
                } else if (item == kSetupMenuExcludeMarker) {
                    state = false;
                } else if (item == entry.name) {
                    entry.listed = state;
                    break;
                }
            }
        }
        return;
    }
    // Nothing stored yet: in the scanner family, the setups that the user keeps in the
    // Standard Negative folder of the preferences tree are shown.
    if (m_family != kScannerFamily || gStreamFactory == nullptr)
        return;
    const CFileSpec prefs = GetPrefsFolderSpec();
    if (prefs.GetFullPath().empty())
        return;
    CFileSpec folder;
    folder.SetPath(JoinFolder(JoinFolder(JoinFolder(prefs.GetFullPath(), "Settings"), "Sindral"),
                              GetCategoryTitle(1, false)));
    std::set<std::string> names;
    for (const CFileSpec& file : gStreamFactory->ListFiles(folder, {"xml", "set"}, true))
        names.insert(GetNameWithoutExtension(file.GetName()));
    for (SetupEntry& entry : *m_entries) {
        if (names.count(entry.name) != 0)
            entry.listed = true;
    }
}
