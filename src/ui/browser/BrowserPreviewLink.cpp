#include "ui/browser/BrowserPreviewLink.h"

#include <filesystem>
#include <system_error>

#include "camera/capture/ThumbnailHandler.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/browser/IconWindow.h"
#include "ui/browser/RuvoInfoWindowLink.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/AppLink.h"

namespace {

bool FileExists(const CFileSpec& file) {
    std::error_code error;
    return std::filesystem::exists(file.GetFullPath(), error);
}

} // namespace

// ---- One viewer ----

bool CBrowserPreviewViewer::HasCurrentImage() {
    return m_pViewer && !m_pViewer->GetCurrentImage().GetName().empty();
}

bool CBrowserPreviewViewer::IsSelected(const CFileSpec& file) {
    // The work list of the selected images holds the file.
    IIconViewerList* list = m_pViewer ? m_pViewer->GetThumbnailHandler() : nullptr;
    return list && list->BuildWorkList(2) > 0 && list->WorkListContains(file);
}

bool CBrowserPreviewViewer::DeleteFiles(const std::vector<CFileSpec>& files) {
    IIconViewerList* list = m_pViewer ? m_pViewer->GetThumbnailHandler() : nullptr;
    if (!list)
        return false;
    auto* handler = dynamic_cast<CThumbnailHandler*>(list);
    // The deletion the browser asks of its list moves the files to the recycle bin (the
    // permanent one goes through the capture flow).
    if (auto* desktop = dynamic_cast<CThumbnailHandlerPC*>(list)) {
        std::vector<std::u16string> paths;
        for (const CFileSpec& file : files)
            if (!file.GetName().empty() && FileExists(file))
                paths.push_back(Utf8StringToWide(file.GetFullPath()));
        const bool recycled = !paths.empty() && desktop->RecyclePaths(paths);
        for (const CFileSpec& file : files)
            if (!FileExists(file))
                list->DropListedImage(file);
        return recycled;
    }
    bool deleted = false;
    for (const CFileSpec& file : files) {
        if (file.GetName().empty())
            continue;
        const bool existed = FileExists(file);
        if (handler) {
            handler->DeleteImageFile(file);
        } else {
            std::error_code error;
            std::filesystem::remove(file.GetFullPath(), error);
        }
        list->DropListedImage(file);
        deleted = deleted || (existed && !FileExists(file));
    }
    return deleted;
}

bool CBrowserPreviewViewer::DeleteSelected() {
    IIconViewerList* list = m_pViewer ? m_pViewer->GetThumbnailHandler() : nullptr;
    if (!list)
        return false;
    std::vector<CFileSpec> files;
    const int count = list->GetImageCount();
    for (int index = 0; index < count; ++index) {
        CFileSpec file;
        if (list->IsSelected(index) && list->GetFileSpec(index, file))
            files.push_back(file);
    }
    // The viewer's delete put the selected images into the work list before it asked for the
    // move to the recycle bin: the desktop list moves that work list there.
    // A delete that reaches the window without the viewer's own question collected nothing
    // there: its selected files go as they are.
    auto* desktop = dynamic_cast<CThumbnailHandlerPC*>(list);
    if (desktop && desktop->GetWorkCount() > 0) {
        const bool recycled = desktop->RecycleWorkList();
        for (const CFileSpec& file : files)
            if (!FileExists(file))
                list->DropListedImage(file);
        return recycled;
    }
    return DeleteFiles(files);
}

int CBrowserPreviewViewer::RemoveSelected() {
    IIconViewerList* list = m_pViewer ? m_pViewer->GetThumbnailHandler() : nullptr;
    if (!list)
        return 0;
    // The names first: the list's order changes as entries go.
    std::vector<CFileSpec> files;
    const int count = list->GetImageCount();
    for (int index = 0; index < count; ++index) {
        CFileSpec file;
        if (list->IsSelected(index) && list->GetFileSpec(index, file))
            files.push_back(file);
    }
    for (const CFileSpec& file : files)
        list->DropListedImage(file);
    return static_cast<int>(files.size());
}

void CBrowserPreviewViewer::RefreshHandler() {
    if (!m_pViewer)
        return;
    if (auto* handler = dynamic_cast<CThumbnailHandler*>(m_pViewer->GetThumbnailHandler()))
        handler->RefreshView();
    else
        m_pViewer->FullRefresh();
}

void CBrowserPreviewViewer::RecalcLayout() {
    if (m_pViewer)
        m_pViewer->SettleLayout();
}

void CBrowserPreviewViewer::CloseAllViewWindows() {
    if (!m_pViewer)
        return;
    if (auto* handler = dynamic_cast<CThumbnailHandlerPC*>(m_pViewer->GetThumbnailHandler()))
        handler->CloseAllViewWindows();
}

void CBrowserPreviewViewer::Repaint() {
    if (m_pViewer)
        m_pViewer->viewport()->update();
}

void CBrowserPreviewViewer::ClearCurrentImage() {
    if (m_pViewer)
        m_pViewer->ClearCurrentImage();
}

bool CBrowserPreviewViewer::HasThumbnailHandler() {
    return m_pViewer && m_pViewer->GetThumbnailHandler();
}

int CBrowserPreviewViewer::GetIconsPerRow() {
    return m_pViewer ? m_pViewer->GetLayoutColumns() : 0;
}

int CBrowserPreviewViewer::GetImageCount() {
    IIconViewerList* list = m_pViewer ? m_pViewer->GetThumbnailHandler() : nullptr;
    return list ? list->GetImageCount() : 0;
}

int CBrowserPreviewViewer::FindImage(const CFileSpec& file) {
    IIconViewerList* list = m_pViewer ? m_pViewer->GetThumbnailHandler() : nullptr;
    return list ? list->FindImageIndex(file) : -1;
}

bool CBrowserPreviewViewer::GetImage(int position, CFileSpec& file) {
    IIconViewerList* list = m_pViewer ? m_pViewer->GetThumbnailHandler() : nullptr;
    return list && position >= 0 && list->GetFileSpec(position, file);
}

bool CBrowserPreviewViewer::SelectImage(const CFileSpec& file) {
    IIconViewerList* list = m_pViewer ? m_pViewer->GetThumbnailHandler() : nullptr;
    const int index = list ? list->FindImageIndex(file) : -1;
    if (index < 0)
        return false;
    for (int i = 0; i < list->GetImageCount(); ++i)
        if (list->IsSelected(i) != (i == index)) {
            list->SetSelected(i, i == index);
            m_pViewer->InvalidateIcon(i, false);
        }
    return m_pViewer->HighlightImage(file);
}

void CBrowserPreviewViewer::RefreshThumbnail(const CFileSpec& file) {
    IIconViewerList* list = m_pViewer ? m_pViewer->GetThumbnailHandler() : nullptr;
    if (!list || file.GetName().empty())
        return;
    const int before = list->FindImageIndex(file);
    if (before < 0)
        return;
    const bool selected = list->IsSelected(before);
    // Read again only when the file changed since its record was read; redrawn otherwise.
    m_pViewer->UpdateFileIcon(file, false, true);
    const int after = list->FindImageIndex(file);
    if (after < 0)
        return;
    if (list->IsSelected(after) != selected)
        list->SetSelected(after, selected);
    m_pViewer->InvalidateIcon(after, false);
}

void CBrowserPreviewViewer::RefreshSavedFileEntry(const CFileSpec& file) {
    if (!m_pViewer || file.GetName().empty())
        return;
    RefreshThumbnail(file);
    m_pViewer->ScrollToFile(file);
    if (auto* handler = dynamic_cast<CThumbnailHandlerPC*>(m_pViewer->GetThumbnailHandler()))
        if (IRuvoInfoWindow* window = handler->FindInfoWindow(file))
            window->ShowNewSettings();
}

bool CBrowserPreviewViewer::IsCameraFile(const CFileSpec& file) {
    // Kind 1 is a camera shot, as the scanner-only filter of the list reads it.
    return m_pViewer && m_pViewer->IsListedImageOfKindOne(file);
}

// ---- The browser ----

CIconWindow* CBrowserPreviewLink::BrowserWindow(bool bank) const {
    return dynamic_cast<CIconWindow*>(m_app.GetBrowserWindow(bank));
}

bool CBrowserPreviewLink::IsCameraFile(const CFileSpec& file) {
    CIconWindow* window = BrowserWindow(false);
    CBrowserPreviewViewer viewer(window ? window->GetViewer() : nullptr);
    return viewer.IsCameraFile(file);
}

bool CBrowserPreviewLink::GetCurrentImage(CFileSpec& file) {
    CIconWindow* window = BrowserWindow(false);
    CIconViewer* viewer = window ? window->GetViewer() : nullptr;
    if (!viewer || viewer->GetCurrentImage().GetName().empty())
        return false;
    file = viewer->GetCurrentImage();
    return true;
}

IPreviewBrowserViewer* CBrowserPreviewLink::GetViewer() {
    CIconWindow* window = BrowserWindow(false);
    m_viewer.SetViewer(window ? window->GetViewer() : nullptr);
    return m_viewer.GetIconViewer() ? &m_viewer : nullptr;
}

IPreviewBrowserViewer* CBrowserPreviewLink::GetSecondViewer() {
    CIconWindow* window = BrowserWindow(true);
    m_bankViewer.SetViewer(window ? window->GetViewer() : nullptr);
    return m_bankViewer.GetIconViewer() ? &m_bankViewer : nullptr;
}

bool CBrowserPreviewLink::IsSecondWindowVisible() {
    CIconWindow* window = BrowserWindow(true);
    return window && window->isVisible();
}

void CBrowserPreviewLink::RefreshThumbnail(const CFileSpec& file) {
    if (GetViewer())
        m_viewer.RefreshThumbnail(file);
    if (GetSecondViewer())
        m_bankViewer.RefreshThumbnail(file);
}

void CBrowserPreviewLink::RefreshSavedFileEntry(const CFileSpec& file) {
    if (GetViewer())
        m_viewer.RefreshSavedFileEntry(file);
    if (GetSecondViewer())
        m_bankViewer.RefreshSavedFileEntry(file);
}

void CBrowserPreviewLink::UpdateButtons() {
    if (CIconWindow* window = BrowserWindow(false))
        window->UpdateButtons();
}

IPreviewBrowserViewer* CBrowserPreviewLink::FindSenderViewer(std::uintptr_t sender) {
    if (sender == 0)
        return nullptr;
    for (const bool bank : {false, true}) {
        CIconWindow* window = BrowserWindow(bank);
        CIconViewer* viewer = window ? window->GetViewer() : nullptr;
        if (!viewer)
            continue;
        // The viewer sends itself, the folder read its window.
        if (sender == reinterpret_cast<std::uintptr_t>(viewer) ||
            sender == reinterpret_cast<std::uintptr_t>(static_cast<QWidget*>(window)))
            return bank ? GetSecondViewer() : GetViewer();
    }
    return nullptr;
}
