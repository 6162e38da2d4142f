// What the main frame asks of the application when it closes, when devices and media come
// and go, and while remote requests run.

#include <QWidget>

#include "platform/StringConversions.h"
#include "platform/DriveType.h"
#include "ui/app/App.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/ToolWindowLinks.h"

void CApp::CloseAuxiliaryWindows() {
    ShowProgressWindow(false);
    for (EToolWindow kind : {EToolWindow::eLiveVideo, EToolWindow::eLiveVideoDetail}) {
        CToolWindow* window = ExistingWindow(kind);
        if (auto* video = dynamic_cast<ILiveVideoWindowLink*>(window); video && window->isVisible())
            video->CloseLiveVideo();
    }
}

void CApp::SaveBrowserState() {
    StoreBrowserSettings();
}

void CApp::StoreScannerOnlyMode(bool scannerOnly) {
    SetScannerOnlyScheme(scannerOnly);
    WriteScannerOnlyScheme();
}

bool CApp::RememberInsertedMedia(const std::u16string& root) {
    if (GetFileSystemDriveType(WideToUtf8String(root)) != eDriveRemovable)
        return false;
    return AddInsertedMedium(root);
}

bool CApp::ForgetRemovedMedia(const std::u16string& root) {
    return RemoveInsertedMedium(root);
}

void CApp::ShowInsertedMedia(const std::u16string& root) {
    BrowseInsertedMedia(root);
}

int CApp::GetImagingCount() {
    return GetImagingCounter().load();
}
