// The server window as the main frame makes and uses it: requests' answers and log lines go
// to the window, the application stops it at exit. Installing the factory lets the main frame
// make the process's window on first use.
#pragma once

#include <QPointer>

#include "ui/frame/RemoteServerWindow.h"

class CTQRPServerDlg;

class CTQRPServerWindowLink : public IRemoteServerWindow {
public:
    // The link does not own the window.
    explicit CTQRPServerWindowLink(CTQRPServerDlg* window);
    ~CTQRPServerWindowLink() override;

    void AddTQRPLogLine(const std::string& text) override;
    bool IsDetailedLog() override;
    void DeliverRemoteResponse(CEventHeader& response) override;
    QWidget* GetWindow() override;
    void StopServer() override;
    void SaveSettings() override;
    void SetMainFrame(IRemoteMainFrame* frame) override;
    IRemoteMainFrame* GetMainFrame() override;
    void RestoreWindowState() override;
    bool InitNetworking() override;

private:
    QPointer<CTQRPServerDlg> m_window;
};

// Makes the main frame create a CTQRPServerDlg (with this link) when it needs the window.
void InstallTQRPServerWindowFactory();
