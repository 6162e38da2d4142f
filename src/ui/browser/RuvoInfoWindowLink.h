// The information window of one listed image as the desktop image list drives it: the list
// attaches an image record to the window, asks it to refresh, show itself, load and redraw its
// thumbnail, select an entry of its settings list, and closes it when the file goes. The
// scan-file information window implements it and installs a factory; without one no window
// can be made.
#pragma once

#include <cstdint>
#include <functional>

class CRawImageFile;
class CThumbnailHandlerPC;

class IRuvoInfoWindow {
public:
    virtual ~IRuvoInfoWindow() = default;

    // The image record the window shows (null when detached).
    virtual CRawImageFile* GetImage() const = 0;
    virtual void SetImage(CRawImageFile* image) = 0;
    // Restores a minimised window, enables it, brings it to the top, activates and refreshes it.
    virtual void ShowAndActivate() = 0;
    // Refreshes the contents from the image record.
    virtual void RefreshContents() = 0;
    // The whole window invalidated (with erase) and updated at once.
    virtual void RedrawNow() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsEnabled() const = 0;
    virtual void Enable(bool enable) = 0;
    // The window's entry in the main window's window menu.
    virtual void AddToWindowMenu() = 0;
    virtual void RemoveFromWindowMenu() = 0;
    // The window-menu command number (-1 when it has none).
    virtual int& GetMenuCommandRef() = 0;
    // The thumbnail part: present, its load from the image (true when loaded) and its redraw.
    virtual bool HasThumbnailPart() const = 0;
    virtual bool LoadThumbnail() = 0;
    virtual void RedrawThumbnail() = 0;
    // The settings list box: its number of entries, and an entry added to the selection and
    // scrolled into view.
    virtual int GetSettingCount() const = 0;
    virtual void SelectSetting(std::int16_t index) = 0;
    // A new setting was stored in the file: the settings list is rebuilt with its last line
    // selected, and the settings page is shown.
    virtual void ShowNewSettings() = 0;
    // Destroys the window; the caller deletes the object afterwards.
    virtual void DestroyWindow() = 0;
};

// Makes the window of an image record of the list (null when it cannot be made). The
// scan-file information window installs it; null removes it.
using RuvoInfoWindowFactory = std::function<IRuvoInfoWindow*(CRawImageFile* image, CThumbnailHandlerPC* list)>;
void SetRuvoInfoWindowFactory(RuvoInfoWindowFactory factory);
IRuvoInfoWindow* CreateRuvoInfoWindow(CRawImageFile* image, CThumbnailHandlerPC* list);
