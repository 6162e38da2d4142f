// What the application asks of its diagnostic windows, as small interfaces: the debug
// window made on first use (with the preview view as its parent) and the modal debug value
// dialog. The diagnostic windows implement them.
#pragma once

class QWidget;

class IDebugWindowLink {
public:
    virtual ~IDebugWindowLink() = default;
    // The window (null when it is gone).
    virtual QWidget* GetWindow() = 0;
    // The debug manager's option that the console text follows the log.
    virtual bool IsConsoleRefreshOn() = 0;
    virtual void RefreshText() = 0;
};

class IDebugValueDialog {
public:
    virtual ~IDebugValueDialog() = default;
    // Runs the dialog modally; its result.
    virtual int DoModal() = 0;
};
