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
    // Shows the window in the show state its settings saved (nothing when that is negative).
    virtual void RestoreWindowState() {}
    // The refresh before the window is shown: starts the socket layer once and shows the
    // address the server is reached at; false when networking cannot be used.
    virtual bool InitNetworking() { return true; }
};

using RemoteServerWindowFactory = std::function<std::unique_ptr<IRemoteServerWindow>()>;
void SetRemoteServerWindowFactory(RemoteServerWindowFactory factory);

// The process's server window: made on first use (again when its window has gone), null
// without a factory or when it could not be made.
IRemoteServerWindow* GetTQRPServerDlg();
// The existing one, never made here.
IRemoteServerWindow* GetExistingTQRPServerDlg();
// The file that holds the server settings: "TQRPServer.ini" until the main frame names
// UserLinks.ini; a relative path lies in the per-user data folder.
void SetServerSettingsPath(const std::string& path);
std::string GetServerSettingsPath();
// A relative path in the per-user data folder (made when missing); an absolute one as it is.
std::string InUserDataFolder(const std::string& path);
// Shown: refreshed (InitNetworking), enabled, restored when minimised and brought to the top;
// hidden: hidden and disabled.
void ShowTQRPServerDlg(bool show);
// Saves the window's settings, stops and deletes it (any failure is swallowed); afterwards
// there is none.
void DestroyTQRPServerDlg();
// Adds "* <text> *" to the window's log (a text already so framed stays as it is; an empty
// text adds nothing).
void AddTQRPLogLine(const std::string& text);
std::string FormatTQRPLogLine(const std::string& text);
