// What the preview window uses of the image browser: the browser window (its test of a
// camera file, its current image and its viewers) and a thumbnail viewer with its handler's
// list of images. The browser implements them; tests give recording fakes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/FileSpec.h"

class IPreviewBrowserViewer {
public:
    virtual ~IPreviewBrowserViewer() = default;
    // The viewer has a current image; the file is among its handler's selected images.
    virtual bool HasCurrentImage() = 0;
    virtual bool IsSelected(const CFileSpec& file) = 0;
    // The handler deletes the files (or its selected images): whether it did.
    virtual bool DeleteFiles(const std::vector<CFileSpec>& files) = 0;
    virtual bool DeleteSelected() = 0;
    // The handler removes its selected images from the list: how many it removed.
    virtual int RemoveSelected() = 0;
    // The handler refreshes its list; the viewer recomputes its layout.
    virtual void RefreshHandler() = 0;
    virtual void RecalcLayout() = 0;
    // The handler closes every information window it opened.
    virtual void CloseAllViewWindows() {}
    // The viewer draws its icons again.
    virtual void Repaint() {}
    // The viewer forgets its current image and repaints that icon.
    virtual void ClearCurrentImage() {}
    // What stepping through the images reads: the viewer has a thumbnail handler, its icons
    // per row, and the handler's list (its length, a file's position or -1, an entry).
    virtual bool HasThumbnailHandler() { return false; }
    virtual int GetIconsPerRow() { return 0; }
    virtual int GetImageCount() { return 0; }
    virtual int FindImage(const CFileSpec& file) { return (void)file, -1; }
    virtual bool GetImage(int position, CFileSpec& file) { return (void)position, (void)file, false; }
    // The file becomes the handler's only selected image and the viewer's current one,
    // scrolled into view; false when the handler does not list it.
    virtual bool SelectImage(const CFileSpec& file) { return (void)file, false; }
};

class IPreviewImageBrowser {
public:
    virtual ~IPreviewImageBrowser() = default;
    virtual bool IsCameraFile(const CFileSpec& file) = 0;
    // The browser's current image; false when none.
    virtual bool GetCurrentImage(CFileSpec& file) = 0;
    // The browser's viewer (null when none) and the capture-folder image window's viewer
    // (null when none) with its visibility.
    virtual IPreviewBrowserViewer* GetViewer() = 0;
    virtual IPreviewBrowserViewer* GetSecondViewer() { return nullptr; }
    virtual bool IsSecondWindowVisible() { return false; }
    // The viewer a browser's message names by the address it carries (the program's browser
    // sends its viewer widget or its window); null when it names neither viewer.
    virtual IPreviewBrowserViewer* FindSenderViewer(std::uintptr_t sender) {
        for (IPreviewBrowserViewer* viewer : {GetViewer(), GetSecondViewer()})
            if (viewer && reinterpret_cast<std::uintptr_t>(viewer) == sender)
                return viewer;
        return nullptr;
    }
    // The thumbnail of a file is rebuilt (its record reloaded), its icon keeping its
    // selection mark, and repainted.
    virtual void RefreshThumbnail(const CFileSpec& file) { (void)file; }
    // A setting was stored into the file: its entry is refreshed and scrolled to, and its
    // information window, when one is open, shows the new setting.
    virtual void RefreshSavedFileEntry(const CFileSpec& file) { (void)file; }
    // The browser's buttons follow its images and selection.
    virtual void UpdateButtons() {}
};
