// Services of the application object for its start-up and its windows: the scratchpad
// folder an installer proposed, the miscellaneous ini, the crop area of the current image,
// renaming a watched folder and the newest camera folder of a medium.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/IniFile.h"
#include "core/StreamFactory.h"
#include "core/StringConversions.h"
#include "core/TraceLog.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/AppServices.h"
#include "ui/app/PathText.h"
#include "ui/frame/BrowserLinks.h"

namespace {

constexpr const char* kScratchpadSection = "ScratchpadInstall";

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

bool SetImageAreaOf(CImageDescription* description, float fullWidth, float fullHeight, float left, float top,
                    float right, float bottom) {
    if (!description)
        return false;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    if (right < 0)
        right = fullWidth;
    if (bottom < 0)
        bottom = fullHeight;
    const bool changed = description->m_cropLeft != left || description->m_cropTop != top ||
                         description->m_cropRight != right || description->m_cropBottom != bottom;
    description->m_cropLeft = left;
    description->m_cropTop = top;
    description->m_cropRight = right;
    description->m_cropBottom = bottom;
    return changed;
}

bool SetImageArea(CImageDescription* description, IAppLink* app, float left, float top, float right, float bottom) {
    CImageDataPC* data = app ? app->GetImageData() : nullptr;
    if (!data || !description)
        return false;
    float fullWidth = 0.0f;
    float fullHeight = 0.0f;
    data->GetSourceExtent(fullWidth, fullHeight);
    return SetImageAreaOf(description, fullWidth, fullHeight, left, top, right, bottom);
}

bool RenameWatchedFolder(const std::u16string& oldPath, const std::u16string& newPath) {
    if (oldPath.empty() || newPath.empty() || EqualsAsciiNoCase(oldPath, newPath))
        return false;
    const std::string from = WideToUtf8String(oldPath);
    const std::string to = WideToUtf8String(newPath);
    std::error_code error;
    if (!std::filesystem::exists(from, error) || std::filesystem::exists(to, error))
        return false;
    std::vector<IIconViewerLink*> stopped;
    if (CApp* app = CApp::GetApp()) {
        for (bool card : {false, true}) {
            if (IIconViewerLink* view = app->GetBrowserView(card)) {
                view->StopWatching();
                stopped.push_back(view);
            }
        }
    }
    struct stat info {};
    if (::stat(from.c_str(), &info) == 0)
        ::chmod(from.c_str(), info.st_mode | S_IWUSR);
    // Never replaces a folder that appeared in the meantime.
    const bool renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed)
        TraceLog(eTraceApp, "RenameWatchedFolder: %s not renamed (errno %d)", from.c_str(), errno);
    for (IIconViewerLink* view : stopped)
        view->StartWatching();
    return renamed;
}

std::u16string FindNewestCameraFolder(const std::u16string& folder, const std::map<std::string, int>& extensions) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, error);
    fs::path newest;
    fs::file_time_type newestTime{};
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError))
            continue;
        std::string extension = it->path().extension().string();
        if (!extension.empty() && extension[0] == '.')
            extension.erase(0, 1);
        extension = AsciiLowerCase(extension);
        if (!extensions.contains(extension))
            continue;
        const std::string lower = AsciiLowerCase(it->path().string());
        const std::size_t at = lower.find("dcim");
        if (at == std::string::npos || at == 0)
            continue;
        const fs::file_time_type time = it->last_write_time(entryError);
        if (entryError)
            continue;
        if (newest.empty() || time > newestTime) {
            newest = it->path();
            newestTime = time;
        }
    }
    if (newest.empty())
        return {};
    return Utf8StringToWide(WithTrailingSeparator(newest.parent_path().string()));
}
