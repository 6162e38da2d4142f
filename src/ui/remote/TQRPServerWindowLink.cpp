#include "ui/remote/TQRPServerWindowLink.h"

#include "remote/TQRPServer.h"
#include "ui/remote/TQRPServerDlg.h"

CTQRPServerWindowLink::CTQRPServerWindowLink(CTQRPServerDlg* window) : m_window(window) {}

CTQRPServerWindowLink::~CTQRPServerWindowLink() = default;

void CTQRPServerWindowLink::AddTQRPLogLine(const std::string& text) {
    if (m_window)
        m_window->AppendToLogView(QString::fromStdString(text));
}

bool CTQRPServerWindowLink::IsDetailedLog() {
    return m_window && m_window->IsDetailedLog();
}

void CTQRPServerWindowLink::DeliverRemoteResponse(CEventHeader& response) {
    if (m_window)
        m_window->DeliverRemoteResponse(response);
}

QWidget* CTQRPServerWindowLink::GetWindow() {
    return m_window.data();
}

void CTQRPServerWindowLink::StopServer() {
    if (m_window)
        m_window->StopServer();
}

void CTQRPServerWindowLink::SaveSettings() {
    if (m_window)
        m_window->SaveServerSettings();
}

void CTQRPServerWindowLink::SetMainFrame(IRemoteMainFrame* frame) {
    if (m_window)
        m_window->SetMainFrame(frame);
}

IRemoteMainFrame* CTQRPServerWindowLink::GetMainFrame() {
    return m_window ? m_window->GetMainFrame() : nullptr;
}

void CTQRPServerWindowLink::RestoreWindowState() {
    if (m_window)
        m_window->RestoreServerWindowState();
}

bool CTQRPServerWindowLink::InitNetworking() {
    return m_window && m_window->InitNetworking();
}

void InstallTQRPServerWindowFactory() {
    SetRemoteServerWindowFactory([]() -> std::unique_ptr<IRemoteServerWindow> {
        return std::make_unique<CTQRPServerWindowLink>(new CTQRPServerDlg);
    });
}
