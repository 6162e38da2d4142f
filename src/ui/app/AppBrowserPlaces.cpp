// What the browser windows ask of the application about places: inserted media and the
// recent-file list after a folder change.
#include "core/StringConversions.h"
#include "ui/app/App.h"

bool CApp::IsInsertedMedia(const std::string& path) const {
    return !path.empty() && IsInsertedMedium(Utf8StringToWide(path));
}

void CApp::PruneRecentFileList() {
    PruneRecentFiles();
}
