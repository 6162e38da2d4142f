// The image browser as the preview window sees it: the image browser window (its viewer, its
// current image, its camera-file test and its buttons) and the image bank window as the
// second viewer. The windows are looked up in the application at every call, so the preview
// window keeps one link for its whole life and finds no viewer once a browser window is gone.
#pragma once

#include <cstdint>
#include <vector>

#include "core/FileSpec.h"
#include "ui/frame/PreviewBrowserLinks.h"

class IAppLink;
class CIconViewer;
class CIconWindow;

// One browser window's thumbnail viewer and its thumbnail handler.
class CBrowserPreviewViewer : public IPreviewBrowserViewer {
public:
    explicit CBrowserPreviewViewer(CIconViewer* viewer = nullptr) : m_pViewer(viewer) {}
    void SetViewer(CIconViewer* viewer) { m_pViewer = viewer; }
    CIconViewer* GetIconViewer() const { return m_pViewer; }

    bool HasCurrentImage() override;
    bool IsSelected(const CFileSpec& file) override;
    bool DeleteFiles(const std::vector<CFileSpec>& files) override;
    bool DeleteSelected() override;
    int RemoveSelected() override;
    void RefreshHandler() override;
    void RecalcLayout() override;
    void CloseAllViewWindows() override;
    void Repaint() override;
    void ClearCurrentImage() override;
    bool HasThumbnailHandler() override;
    int GetIconsPerRow() override;
    int GetImageCount() override;
    int FindImage(const CFileSpec& file) override;
    bool GetImage(int position, CFileSpec& file) override;
    bool SelectImage(const CFileSpec& file) override;

    // The file's record is read again when the file changed on disk, its selection mark kept,
    // and its icon redrawn.
    void RefreshThumbnail(const CFileSpec& file);
    // A setting was stored into the file: its entry refreshed and scrolled into view, and its
    // information window, when one is open, shows the new setting.
    void RefreshSavedFileEntry(const CFileSpec& file);
    // The handler lists the file (shown or hidden) as a camera image.
    bool IsCameraFile(const CFileSpec& file);

private:
    CIconViewer* m_pViewer;
};

class CBrowserPreviewLink : public IPreviewImageBrowser {
public:
    explicit CBrowserPreviewLink(IAppLink& app) : m_app(app) {}

    bool IsCameraFile(const CFileSpec& file) override;
    bool GetCurrentImage(CFileSpec& file) override;
    IPreviewBrowserViewer* GetViewer() override;
    IPreviewBrowserViewer* GetSecondViewer() override;
    bool IsSecondWindowVisible() override;
    void RefreshThumbnail(const CFileSpec& file) override;
    void RefreshSavedFileEntry(const CFileSpec& file) override;
    void UpdateButtons() override;
    IPreviewBrowserViewer* FindSenderViewer(std::uintptr_t sender) override;

private:
    CIconWindow* BrowserWindow(bool bank) const;

    IAppLink& m_app;
    // Stable objects: the preview window compares the viewers it is handed.
    CBrowserPreviewViewer m_viewer;
    CBrowserPreviewViewer m_bankViewer;
};
