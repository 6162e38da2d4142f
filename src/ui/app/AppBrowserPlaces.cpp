// What the browser windows ask of the application about places: inserted media, the
// recent-file list after a folder change, a folder that went missing, and the image bank
// window.
#include <filesystem>
#include <string>
#include <system_error>

#include <QWidget>

#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "ui/app/App.h"
#include "ui/frame/BrowserLinks.h"

bool CApp::IsInsertedMedia(const std::string& path) const {
    return !path.empty() && IsInsertedMedium(Utf8StringToWide(path));
}

void CApp::PruneRecentFileList() {
    PruneRecentFiles();
}

void CApp::RelocateMissingFolder(std::string& folder) const {
    if (folder.empty())
        return;
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::path(folder), error))
        return;
    const std::string dataFolder = WideToUtf8String(GetAppDataFolder());
    if (dataFolder.empty())
        return;
    const bool separatorAtEnd = folder.back() == '/';
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string tail = std::filesystem::path(trimmed).filename().string();
    std::string moved = dataFolder;
    if (moved.back() != '/')
        moved += '/';
    if (!tail.empty() && tail != "/" && tail != "." && tail != "..")
        moved += tail;
    if (separatorAtEnd && moved.back() != '/')
        moved += '/';
    folder = moved;
}

void CApp::ShowImageBankWindow(bool show) {
    if (!GetBrowserWindow(true))
        CreateBrowserWindow(EnsureToolManager(), GetPreviewView());
    QWidget* window = GetBrowserWindow(true);
    if (!window || !show)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}
