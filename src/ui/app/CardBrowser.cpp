// The card browser (the second browser window): opened for a camera or for inserted media,
// the card location asked for when none is remembered, and the small operations on both
// browsers' thumbnail lists.
#include <map>

#include <QApplication>
#include <QWidget>

#include "camera/capture/Camera.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/AppServices.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PathText.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"

namespace {

constexpr int kCardLocationSlot = 25;
constexpr int kCameraDeviceType = 1;

// The card browser shows itself enabled, restored and in front.
void ShowInFront(QWidget* window) {
    if (auto* browser = dynamic_cast<IBrowserWindowLink*>(window)) {
        browser->ShowRestored();
    } else {
        window->show();
        window->raise();
    }
}

} // namespace

bool CApp::ShowCardBrowser(bool camera) {
    IPreviewWindowLink* preview = GetPreviewWindow();
    const bool complete = m_pToolManager && m_pMainFrame && preview && GetPreviewView();
    if (complete) {
        // 2.
        if (!camera && !ChooseCardLocation())
            return false;
        // 3.
        QWidget* existing = GetBrowserWindow(true);
        if (!existing) {
            try {
                CreateBrowserWindow(m_pToolManager.get(), GetPreviewView());
            } catch (...) {
                // Whatever the creation threw is reported, none reaches the event loop.
                ReportCurrentException("..\\Source\\Lumvane", __LINE__);
            }
        }
        QWidget* window = GetBrowserWindow(true);
        if (window && camera) {
            auto* browser = dynamic_cast<IBrowserWindowLink*>(window);
            if (existing) {
                ShowCameraCardInCardBrowser();
                if (browser)
                    browser->UpdateLocationCombo(true, true, false);
            }
            // The browser lays its list out again; the preview's card-browser button follows.
            if (IIconViewerLink* view = browser ? browser->GetIconViewer() : nullptr)
                view->FullRefresh();
            preview->RefreshCardBrowserButton();
            if (QWidget* live = GetToolWindow(EToolWindow::eLiveVideo); live && live->isVisible() &&
                                                                         !AreMessageBoxesSuppressed())
                live->raise();
            // The flow's card list is the card browser's since the link above (or the
            // window's creation) bound it to the camera's card.
            if (preview->GetCaptureFlow())
                preview->ConfigureForCurrentDevice(true);
        } else if (window && !AreMessageBoxesSuppressed()) {
            if (existing && window->isVisible())
                window->hide();
            else
                ShowInFront(window);
            window->setEnabled(true);
        }
    }
    // 4.
    QWidget* window = GetBrowserWindow(true);
    if (window && camera && !AreMessageBoxesSuppressed()) {
        ShowInFront(window);
        // A window restored hidden was disabled with it; shown, it is used.
        window->setEnabled(true);
        if (preview)
            preview->SetCardBrowserShown(true);
    }
    return window != nullptr;
}

void CApp::ShowCameraBrowser(bool fromMedia) {
    // 1.
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (IsAppQuitting() || !preview || !preview->HasCameraInterface() ||
        preview->GetCurrentDeviceType() != kCameraDeviceType)
        return;
    // 2.
    QWidget* window = GetBrowserWindow(true);
    const bool existed = window != nullptr;
    if (!existed) {
        if (!ShowCardBrowser(fromMedia))
            return;
        window = GetBrowserWindow(true);
        if (!window)
            return;
    }
    // 3.
    if (existed) {
        if (preview->IsCardBrowserShown() && window->isVisible())
            window->hide();
        else
            ShowInFront(window);
    }
    // 4. The remembered state follows the card browser itself (visible and in front),
    // which is what the idle processing brings it to as well.
    window->setEnabled(window->isVisible());
    preview->RefreshCardBrowserButton();
    preview->SetCardBrowserShown(window->isVisible() && window->isActiveWindow());
}

bool CApp::ChooseCardLocation() {
    // 1.
    CPreferencesPC* preferences = GetAppPreferences();
    if (IsAppQuitting() || !preferences || preferences->GetRecentHWImageLocationCount() > 0)
        return true;
    // 2.
    std::u16string title = LoadResourceText("Choose Location...", 41849);
    if (const std::size_t dots = title.find(u"..."); dots != std::u16string::npos)
        title.erase(dots, 3);
    CKSFileDialog* dialog = CreateFolderDialog(kCardLocationSlot, m_pMainFrame, QString::fromStdU16String(title),
                                               QString(), QString(), QString());
    if (!dialog)
        return true;
    const bool confirmed = RunModalDialog(dialog) == IDOK;
    const std::u16string folder = dialog->GetFolderPath().toStdU16String();
    delete dialog;
    // 3.
    if (!confirmed)
        return false;
    std::u16string converted = folder;
    ConfirmUtf8Conversion(std::u16string(), converted, false);
    if (CompareWStringsNoCase(converted, folder) != 0) {
        const std::u16string text = LoadResourceText("Illegal file path", 41949) + u" \"" + folder + u"\".\n" +
                                    LoadResourceText("The string contains unknown character(s).", 41945);
        AppMessageBoxEx(text, nullptr, u"Warning", MB_ICONERROR);
        return true;
    }
    // 4.
    if (folder.empty())
        return true;
    const std::string path = WideToUtf8String(folder);
    const bool added = preferences->AddRecentImageLocation(path, true);
    if (added)
        preferences->SetDefaultHWImageLocation(FolderSpecOfPath(path));
    return added;
}

void CApp::BrowseInsertedMedia(const std::u16string& root) {
    // 1.
    static const std::map<std::string, int> kCameraExtensions = {{"dng", 0}, {"ruvr", 0}, {"ruv", 0}};
    const std::u16string folder = FindNewestCameraFolder(root, kCameraExtensions);
    const std::string path = WideToUtf8String(folder);
    // 2.
    if (CPreferencesPC* preferences = GetAppPreferences()) {
        preferences->AddRecentImageLocation(path, true);
        if (!path.empty())
            preferences->SetDefaultHWImageLocation(FolderSpecOfPath(path));
    }
    // 3.
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (preview && preview->IsCameraMode() && preview->IsCameraBusy())
        return;
    // 4.
    QWidget* window = GetBrowserWindow(true);
    if (!window) {
        ShowCameraBrowser(true);
        return;
    }
    auto* browser = dynamic_cast<IBrowserWindowLink*>(window);
    IIconViewerLink* view = browser ? browser->GetIconViewer() : nullptr;
    if (view && view->GetViewerWidget() && preview) {
        view->ShowFolder(path);
        // The list takes the current device's camera; with the camera's back it shows the
        // back's card, otherwise the folder just found.
        CCamera* camera = preview->GetCurrentCameraObject();
        CCameraHW* hw = camera ? camera->GetHW() : nullptr;
        if (CThumbnailHandler* list = view->GetCaptureFolderList()) {
            list->SetCamera(camera);
            list->SetCardDirectory(hw ? hw->GetImageDirectory() : nullptr);
        }
        view->RefreshFolder();
        browser->UpdateLocationCombo(true, true, true);
    }
    // 5.
    if (!AreMessageBoxesSuppressed())
        ShowInFront(window);
}

void CApp::ReapplyCardBrowserFilter() {
    IIconViewerLink* view = GetBrowserView(true);
    if (!view)
        return;
    // The view applies its list's filter only when it has a list.
    view->ApplyFilter();
    if (view->GetViewerWidget())
        view->RecalcLayout();
}

void CApp::RefreshBrowserLists() {
    if (IsAppQuitting())
        return;
    IIconViewerLink* first = GetBrowserView(false);
    if (IThumbnailListLink* list = first && first->GetViewerWidget() ? first->GetThumbnailList() : nullptr)
        list->RecheckFiles();
    if (IThumbnailListLink* list = GetBrowserThumbnailList(true))
        list->RecheckFiles();
}

CRawImageFile* CApp::FindBrowserEntry(int index) {
    IIconViewerLink* first = GetBrowserView(false);
    if (index == -1 || IsAppQuitting() || !first || !first->GetViewerWidget())
        return nullptr;
    if (IThumbnailListLink* list = first->GetThumbnailList())
        if (CRawImageFile* entry = list->GetEntry(index))
            return entry;
    IThumbnailListLink* list = GetBrowserThumbnailList(true);
    return list ? list->GetEntry(index) : nullptr;
}
