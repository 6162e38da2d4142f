// The keys of UserLinks.ini that the application object keeps: the version it last ran as and
// the scanner-only scheme, read at start-up and written back at exit with the frame's keys.
#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/FileVersionInfo.h"
#include "core/IniFile.h"
#include "core/WindowsVersion.h"
#include "platform/StringConversions.h"
#include "ui/app/App.h"
#include "ui/app/AppLanguage.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/ExComboBox.h"

std::string CApp::GetVersionText(bool withoutSuffix) const {
    std::string text = m_pVersionInfo ? WideToUtf8String(m_pVersionInfo->m_fileVersion) : std::string();
    if (!withoutSuffix)
        text += " (PC)";
    return text;
}

void CApp::ReadApplicationVersionKey() {
    CIniLock lock;
    OzkIniFile ini;
    const std::string current = GetVersionText(true);
    m_storedVersionText = LoadUserIni(ini)
                              ? ini.GetString(kApplicationVersionSection, kApplicationVersionKey, current.c_str())
                              : current;
}

void CApp::WriteApplicationVersionKey() {
    CIniLock lock;
    OzkIniFile ini;
    if (LoadUserIni(ini))
        ini.SetString(GetVersionText(true).c_str(), kApplicationVersionSection, kApplicationVersionKey);
}

void CApp::ReadScannerOnlyScheme() {
    // The preferences object is made here, before the rest of the processing objects;
    // without it the ini is not read.
    if (EnsurePreferences()) {
        CIniLock lock;
        OzkIniFile ini;
        if (LoadUserIni(ini))
            SetScannerOnlyScheme(ini.GetInt(kScannerOnlySchemeSection, kScannerOnlySchemeKey, 0) == 1);
    }
    if (m_preferencesFolder.empty())
        return;
    const std::filesystem::path marker =
        std::filesystem::path(WideToUtf8String(m_preferencesFolder)) / kScannerOnlyMarkerFile;
    std::error_code error;
    if (!std::filesystem::is_regular_file(marker, error))
        return;
    SetScannerOnlyScheme(true);
    std::filesystem::permissions(marker, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 error);
    std::filesystem::remove(marker, error);
}

void CApp::WriteScannerOnlyScheme() {
    CIniLock lock;
    OzkIniFile ini;
    if (LoadUserIni(ini))
        ini.SetInt(kScannerOnlySchemeSection, kScannerOnlySchemeKey, IsScannerOnlyScheme() ? 1 : 0);
}

namespace {

// The menu kit's four custom colours in the order of their keys.
constexpr std::pair<EMenuColor, const char*> kMenuColorKeys[] = {
    {eMenuBackground, kMenuCustomColorBackgroundKey},
    {eMenuText, kMenuCustomColorEnableKey},
    {eMenuHighlight, kMenuCustomColorSelectionKey},
    {eMenuGrayText, kMenuCustomColorDisableKey},
};

} // namespace

void CApp::ReadMenuColorTheme() {
    if (!IsWindowsXP() || !m_pPreferences)
        return;
    CIniLock lock;
    OzkIniFile ini;
    if (!LoadUserIni(ini))
        return;
    const int theme = ini.GetInt(kMenuColorThemeSection, kMenuColorThemeKey, 0);
    SetMenuColorScheme(theme);
    if (theme == 0) {
        SetMenuCustomColors(false);
        return;
    }
    ResetMenuColorTable();
    std::array<COLORREF, 4>& colors = GetMenuColorTable();
    for (const auto& [color, key] : kMenuColorKeys)
        colors[color] = static_cast<COLORREF>(
            ini.GetInt(kMenuColorThemeSection, key, static_cast<int>(colors[color])));
    SetMenuCustomColors(true);
}

void CApp::WriteMenuColorTheme() {
    if (!IsWindowsXP())
        return;
    CIniLock lock;
    OzkIniFile ini;
    if (!LoadUserIni(ini))
        return;
    ini.SetInt(kMenuColorThemeSection, kMenuColorThemeKey, GetMenuColorScheme());
    const std::array<COLORREF, 4>& colors = GetMenuColorTable();
    for (const auto& [color, key] : kMenuColorKeys)
        ini.SetInt(kMenuColorThemeSection, key, static_cast<int>(colors[color]));
}

void CApp::WriteSettingsKeys() {
    WriteScannerOnlyScheme();
    WriteMenuColorTheme();
    WriteDeviceListTimerKey();
    WriteDllLoadCheckKey();
    WriteApplicationVersionKey();
    // The locale mode goes with them (the language itself is written when it is chosen).
    CIniLock lock;
    OzkIniFile ini;
    if (LoadUserIni(ini))
        ini.SetInt(kApplicationLanguageSection, kApplicationLanguageLocaleKey, GetLocaleMode());
}
