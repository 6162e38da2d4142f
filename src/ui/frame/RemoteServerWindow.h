// The remote-control server window of the running program, one per process and made on first
// use by the factory the program installs (the window's own library provides it): the main
// frame hands it the requests' answers, the application stops it at exit, and the frame's
// command shows and hides it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/frame/RemoteDispatch.h"
#include "ui/frame/ToolWindowLinks.h"

class IRemoteMainFrame;

class IRemoteServerWindow : public IRemoteServerLink, public IRemoteControlDialogLink {
public:
    // The frame whose dispatch carries out the forwarded requests (null: none).
    virtual void SetMainFrame(IRemoteMainFrame* frame) = 0;
    virtual IRemoteMainFrame* GetMainFrame() = 0;
};

using RemoteServerWindowFactory = std::function<std::unique_ptr<IRemoteServerWindow>()>;
void SetRemoteServerWindowFactory(RemoteServerWindowFactory factory);

// The process's server window: made on first use (again when its window has gone), null
// without a factory or when it could not be made.
IRemoteServerWindow* GetTQRPServerDlg();
// The existing one, never made here.
IRemoteServerWindow* GetExistingTQRPServerDlg();
// Shows or hides the window.
void ShowTQRPServerDlg(bool show);
// Stops and deletes the window (any failure is swallowed); afterwards there is none.
void DestroyTQRPServerDlg();
// Adds "* <text> *" to the window's log (a text already so framed stays as it is; an empty
// text adds nothing).
void AddTQRPLogLine(const std::string& text);
std::string FormatTQRPLogLine(const std::string& text);
