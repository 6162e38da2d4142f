#include "ui/frame/RemoteServerWindow.h"

#include <filesystem>
#include <system_error>

#include <QPointer>
#include <QWidget>

#include "core/ShellFolders.h"
#include "platform/StringConversions.h"
#include "tables/CoreNames.h"

namespace {

std::string g_serverSettingsPath = WideToUtf8String(std::u16string(kRemoteServerIniName));

struct CServerWindowHolder {
    RemoteServerWindowFactory factory;
    std::unique_ptr<IRemoteServerWindow> window;
    QPointer<QWidget> widget;
};

CServerWindowHolder& Holder() {
    static CServerWindowHolder holder;
    return holder;
}

} // namespace

void SetServerSettingsPath(const std::string& path) {
    g_serverSettingsPath = path;
}

std::string GetServerSettingsPath() {
    return InUserDataFolder(g_serverSettingsPath);
}

std::string InUserDataFolder(const std::string& path) {
    if (path.empty() || path.front() == '/')
        return path;
    const std::string data = WideToUtf8String(GetAppDataFolder());
    if (data.empty())
        return path;
    const std::string folder = data + "/Vantrel/";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder + path;
}

void SetRemoteServerWindowFactory(RemoteServerWindowFactory factory) {
    Holder().factory = std::move(factory);
}

IRemoteServerWindow* GetExistingTQRPServerDlg() {
    CServerWindowHolder& holder = Holder();
    // A window that has gone (destroyed at exit) takes its link with it.
    if (holder.window && !holder.widget)
        holder.window.reset();
    return holder.window.get();
}

IRemoteServerWindow* GetTQRPServerDlg() {
    CServerWindowHolder& holder = Holder();
    if (IRemoteServerWindow* existing = GetExistingTQRPServerDlg())
        return existing;
    if (!holder.factory)
        return nullptr;
    // A window that cannot be made (its socket layer or its memory refused) leaves none: the
    // callers go on without the server window.
    std::unique_ptr<IRemoteServerWindow> made;
    try {
        made = holder.factory();
    } catch (...) {
        return nullptr;
    }
    if (!made || !made->GetWindow())
        return nullptr;
    holder.widget = made->GetWindow();
    holder.window = std::move(made);
    return holder.window.get();
}

void ShowTQRPServerDlg(bool show) {
    IRemoteServerWindow* dialog = GetTQRPServerDlg();
    if (!dialog)
        return;
    QWidget* window = dialog->GetWindow();
    if (!show) {
        window->hide();
        window->setEnabled(false);
        return;
    }
    dialog->InitNetworking();
    window->setEnabled(true);
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
}

void DestroyTQRPServerDlg() {
    CServerWindowHolder& holder = Holder();
    try {
        if (IRemoteServerWindow* dialog = GetExistingTQRPServerDlg()) {
            dialog->SaveSettings();
            dialog->StopServer();
            QWidget* widget = dialog->GetWindow();
            widget->hide();
            widget->setEnabled(false);
            delete widget;
        }
    } catch (...) {
    }
    holder.window.reset();
    holder.widget.clear();
}

std::string FormatTQRPLogLine(const std::string& text) {
    std::string line = text;
    if (line.rfind("* ", 0) != 0)
        line.insert(0, "* ");
    if (line.find(" *") == std::string::npos)
        line += " *";
    return line;
}

void AddTQRPLogLine(const std::string& text) {
    IRemoteServerWindow* dialog = GetTQRPServerDlg();
    if (dialog && !text.empty())
        dialog->AddTQRPLogLine(FormatTQRPLogLine(text));
}
