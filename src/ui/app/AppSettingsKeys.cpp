// The keys of UserLinks.ini that the application object keeps: the version it last ran as and
// the scanner-only scheme, read at start-up and written back at exit with the frame's keys.
#include <filesystem>
#include <string>
#include <system_error>

#include "core/FileVersionInfo.h"
#include "core/IniFile.h"
#include "platform/StringConversions.h"
#include "ui/app/App.h"
#include "ui/frame/AppSettings.h"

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

void CApp::WriteSettingsKeys() {
    WriteScannerOnlyScheme();
    WriteDeviceListTimerKey();
    WriteDllLoadCheckKey();
    WriteApplicationVersionKey();
}
