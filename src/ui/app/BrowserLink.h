// What the application asks of a browser window (the image browser and the card browser)
// beyond its stored settings: its idle work, the end of a mouse action in its thumbnail view,
// and whether it may close. A browser tool window offers it beside IBrowserSettingsSource.
#pragma once

class IBrowserWindowLink {
public:
    virtual ~IBrowserWindowLink() = default;
    // True when the thumbnail view exists as a window.
    virtual bool IsThumbnailViewWindow() = 0;
    // The thumbnail view finishes the mouse action that waited for the buttons to come up.
    virtual void FinishMouseAction() = 0;
    // The periodic work of the window while the user interface is idle.
    virtual void OnIdleUpdate() = 0;
    // True when the thumbnail view lets the window close now.
    virtual bool MayClose() = 0;
    // True when the view's settings changed since they were stored.
    virtual bool HaveViewSettingsChanged() = 0;
    // Clears the view's pending-refresh mark.
    virtual void ClearPendingRefresh() = 0;
    // Fills the location combo box again.
    virtual void RefreshLocationCombo() = 0;
};
