// The application's registry key and the list of the last four opened image files, which
// are opened by selecting them in the image browser.
#include <filesystem>

#include "core/Registry.h"
#include "platform/StringConversions.h"
#include "ui/app/App.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PathText.h"
#include "ui/frame/PreviewLinks.h"

namespace {

constexpr std::size_t kRecentFileCount = 4;
// The preview window's message that opens the image selected in the browser.
constexpr unsigned kOpenBrowserSelectionMessage = 30300;

// The application's key: the maker's key and the localised product name.
std::string RecentFileListKey() {
    return "Software\\Torvenmark\\" + WideToUtf8String(GetProductName()) + "\\Recent File List";
}

bool FileExists(const std::u16string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(std::filesystem::path(path), error);
}

// The folder of a path, without its trailing separators.
std::u16string FolderOf(const std::u16string& path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string WithoutTrailingSeparators(std::u16string folder) {
    while (folder.size() > 1 && folder.back() == u'/')
        folder.pop_back();
    return folder;
}

bool HasNonEmptyEntry(const std::vector<std::u16string>& list) {
    for (const std::u16string& entry : list) {
        if (!entry.empty())
            return true;
    }
    return false;
}

} // namespace

void CApp::InitRegistryAndRecentFiles() {
    // 1. and 2.
    m_recentFiles.clear();
    const std::string key = RecentFileListKey();
    for (std::size_t i = 0; i < kRecentFileCount; ++i) {
        std::u16string path;
        ReadRegistryString(eRegistryCurrentUser, key, path, "File" + std::to_string(i + 1));
        if (!path.empty())
            m_recentFiles.push_back(path);
    }
    // 3.
    bool kept = false;
    for (std::size_t i = 0; i < m_recentFiles.size();) {
        if (!FileExists(m_recentFiles[i])) {
            m_recentFiles.erase(m_recentFiles.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        kept = true;
        ++i;
    }
    // 4.
    if (!kept)
        PruneRecentFiles();
}

void CApp::PruneRecentFiles() {
    // 1.
    IIconViewerLink* view = GetBrowserView(false);
    if (m_recentFiles.empty() || !view || !view->GetViewerWidget())
        return;
    // 2.
    const std::u16string shown = WithoutTrailingSeparators(Utf8StringToWide(view->GetShownFolder()));
    std::erase_if(m_recentFiles, [&](const std::u16string& entry) {
        return !entry.empty() && !EqualsAsciiNoCase(FolderOf(entry), shown);
    });
}

void CApp::AddToRecentFileList(const std::u16string& path) {
    if (path.empty())
        return;
    std::erase_if(m_recentFiles, [&](const std::u16string& entry) { return EqualsAsciiNoCase(entry, path); });
    m_recentFiles.insert(m_recentFiles.begin(), path);
    if (m_recentFiles.size() > kRecentFileCount)
        m_recentFiles.resize(kRecentFileCount);
}

void CApp::SaveRecentFileList() {
    const std::string key = RecentFileListKey();
    for (std::size_t i = 0; i < kRecentFileCount; ++i) {
        const std::u16string entry = i < m_recentFiles.size() ? m_recentFiles[i] : std::u16string();
        std::u16string stored;
        const std::string name = "File" + std::to_string(i + 1);
        // An empty list writes nothing where nothing was stored.
        if (ReadRegistryString(eRegistryCurrentUser, key, stored, name) || !entry.empty())
            WriteRegistryString(key, eRegistryCurrentUser, name, entry);
    }
}

bool CApp::OnOpenRecentFile(int command) {
    if (command < kFirstRecentFileCommand || command > kLastRecentFileCommand)
        return false;
    // 1. An item of a list that has changed since its menu was built (a posted command, a menu
    // left open while the browser dropped entries) names no entry: there is nothing to open and
    // nothing to remove. The command is handled, and nothing is thrown into the event loop.
    const std::size_t index = static_cast<std::size_t>(command - kFirstRecentFileCommand);
    if (index >= m_recentFiles.size())
        return true;
    const std::u16string entry = m_recentFiles[index];
    auto removeEntry = [&] {
        m_recentFiles.erase(m_recentFiles.begin() + static_cast<std::ptrdiff_t>(index));
        if (!HasNonEmptyEntry(m_recentFiles))
            PruneRecentFiles();
    };
    // 3.
    if (!FileExists(entry)) {
        removeEntry();
        return true;
    }
    // 2a. The file the preview shows already is left alone.
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (preview) {
        if (ICaptureFlowLink* flow = preview->GetCaptureFlow()) {
            if (flow->HasCurrentFile() &&
                EqualsAsciiNoCase(Utf8StringToWide(flow->GetCurrentFileSpec().GetFullPath()), entry))
                return true;
        }
    }
    // 2b.
    auto* browser = dynamic_cast<IBrowserWindowLink*>(GetBrowserWindow(false));
    IIconViewerLink* view = browser ? browser->GetIconViewer() : nullptr;
    if (!view || !view->GetViewerWidget())
        return true;
    const std::u16string shown = WithoutTrailingSeparators(Utf8StringToWide(view->GetShownFolder()));
    if (!EqualsAsciiNoCase(FolderOf(entry), shown)) {
        removeEntry();
        return true;
    }
    view->SelectImageFile(WideToUtf8String(entry));
    browser->UpdateButtons();
    if (preview)
        preview->PostMessage(kOpenBrowserSelectionMessage, 0, 0);
    return true;
}
