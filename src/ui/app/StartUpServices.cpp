// Services of the application object for its start-up and its windows: the scratchpad
// folder an installer proposed, the miscellaneous ini and the newest camera folder of a medium.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/FileWalker.h"
#include "core/Path.h"
#include "core/IniFile.h"
#include "core/StreamFactory.h"
#include "platform/StringConversions.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/AppServices.h"
#include "ui/frame/PathText.h"

namespace {

constexpr const char* kScratchpadSection = "ScratchpadInstall";
// How many folder levels below a card's root the search for camera images descends.
constexpr int kCameraFolderDepth = 3;

std::string WithTrailingSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

bool SameFolder(const std::string& a, const std::string& b) {
    return WithTrailingSeparator(a) == WithTrailingSeparator(b);
}


} // namespace

bool InstallScratchpadFolderFrom(CPreferencesPC* preferences, const std::string& iniPath, bool freshPreferences) {
    // 2.
    std::error_code error;
    if (!preferences || iniPath.empty() || !std::filesystem::is_regular_file(iniPath, error))
        return false;
    OzkIniFile ini;
    if (!ini.Load(iniPath.c_str()))
        return false;
    // 3.
    const int inited = ini.GetInt(kScratchpadSection, "Inited", 1);
    if (inited != 0 && !freshPreferences)
        return false;
    // 4.
    bool result = false;
    const std::string path = ini.GetString(kScratchpadSection, "Path", "");
    if (!path.empty()) {
        if (SameFolder(path, preferences->GetIconFolder().GetFullPath())) {
            result = true;
        } else {
            const std::string folder = WithTrailingSeparator(path);
            // One level only: the parent must exist.
            const bool usable = std::filesystem::is_directory(folder, error) ||
                                std::filesystem::create_directory(folder, error);
            // Paths have no drives here: the drive-root fallback finds none.
            if (usable) {
                preferences->SetIconFolder(FolderSpecOfPath(folder));
                result = true;
            }
        }
    }
    // 5.
    if (inited == 0)
        ini.SetInt(kScratchpadSection, "Inited", 1);
    return result;
}

bool CApp::InstallScratchpadFolder() {
    // 1.
    CPreferencesPC* preferences = GetAppPreferences();
    if (!preferences || !gStreamFactory)
        return false;
    return InstallScratchpadFolderFrom(preferences, BuildUserLinksIniPath(), CPreferencesPC::IsFreshPreferences());
}

bool CApp::GetMiscIniPath(std::u16string& path) {
    path.clear();
    std::string folder;
    if (gStreamFactory) {
        folder = GetAppFolderSpec().GetFullPath();
    } else {
        if (m_programFolder.empty())
            InitProgramFolder();
        folder = WideToUtf8String(m_programFolder);
    }
    if (folder.empty())
        return false;
    const std::string candidate = WithTrailingSeparator(folder) + "Misc/Misc.ini";
    std::error_code error;
    if (!std::filesystem::exists(candidate, error))
        return false;
    path = Utf8StringToWide(candidate);
    return true;
}

std::u16string FindNewestCameraFolder(const std::u16string& folder, const std::map<std::string, int>& extensions) {
    std::set<std::string> wanted;
    for (const auto& entry : extensions)
        wanted.insert(entry.first);
    CFileFetcher fetcher(WideToUtf8String(folder), wanted, kCameraFolderDepth);
    std::string newest;
    std::time_t newestTime = 0;
    for (const std::string& file : fetcher.GetFiles(true)) {
        std::string trimmed = file;
        TrimSpaces(trimmed);
        const std::size_t at = AsciiLowerCase(trimmed).find("dcim");
        if (at == std::string::npos || at == 0)
            continue;
        CPath path(file, false);
        std::time_t time = 0;
        path.GetLastWriteTime(time);
        if (newest.empty() || time > newestTime) {
            newest = path.GetDriveAndFolder();
            newestTime = time;
        }
    }
    return Utf8StringToWide(newest);
}
