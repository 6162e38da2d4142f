// What the main frame's window commands ask of the application: its tool windows, the
// window list's entries and the two browser windows. The application implements it over its
// objects; tests record the calls.
#pragma once

class QWidget;

class IFrameWindowsLink {
public:
    virtual ~IFrameWindowsLink() = default;
    // The tool window of a window-list entry (commands 11024 to 13524), null when none.
    virtual QWidget* GetToolWindowOfCommand(int command) = 0;
    // One of the tool windows is visible.
    virtual bool IsAnyToolWindowVisible() = 0;
    // The window is a tool window of the application or one of the two browser windows.
    virtual bool IsToolOrBrowserWindow(QWidget* window) = 0;
    // A visible image information window of either browser window's list, null when none.
    virtual QWidget* FindVisibleBrowserView() = 0;
    // One of the two browser windows has a view that may close now, or an information
    // window of its list is visible.
    virtual bool HasClosableBrowserView() = 0;
};

// The link over the running application that the frame uses unless one is set.
IFrameWindowsLink& GetAppWindowsLink();
