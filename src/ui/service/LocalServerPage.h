// CLocalServerPropPage: the service page of the preferences sheet that shows whether the
// local server program is connected and lets the user choose, start, stop and ping it, show or
// hide its console and set its wait period. The page keeps no server state: everything it shows
// comes from the local server manager through ILocalServerPageServices, and every button calls
// one of its operations. While the page is open it owns the manager's message callback and the
// server's automatic restart is off; OK and Cancel put both back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <QWidget>

#include "devices/LocalServerManager.h"
#include "ui/frame/PrefsDevices.h"

class QLabel;
class QLineEdit;
class QPushButton;

// What the page asks of the local server manager and its channel client.
class ILocalServerPageServices {
public:
    virtual ~ILocalServerPageServices() = default;
    // The manager's server-running (logged-on) flag.
    virtual bool IsServerRunning() = 0;
    // The server's windows: 0 when its lock is not held, 1 while it runs, 2 while its console
    // is shown as well.
    virtual int CountServerWindows() = 0;
    virtual int GetWaitPeriod() = 0;
    virtual std::string GetServerPath() = 0;
    virtual void SetServerPath(const std::string& path) = 0;
    virtual bool ChooseServerProgram(std::string& path, QWidget* parent) = 0;
    virtual bool RestartServer() = 0;
    virtual bool StopServer() = 0;
    // The channel client exists; making it may fail.
    virtual bool HasClient() = 0;
    virtual bool CreateClient() = 0;
    virtual bool PingServer(std::uint32_t waitPeriod) = 0;
    virtual bool SendWaitPeriod(std::uint32_t waitPeriod) = 0;
    // 7 shows the server's console, 8 hides it.
    virtual void PostServerCommand(int command) = 0;
    // 0 when the server process signalled within its time, else an error code.
    virtual std::uint32_t WaitServerProcessSignal() = 0;
    virtual void ResetServerEvents() = 0;
    virtual void Sleep(int milliseconds) = 0;
};

// The services over the process's local server manager (nothing works without one).
std::unique_ptr<ILocalServerPageServices> MakeLocalServerPageServices();

class CLocalServerPropPage : public QWidget, public IPrefsPage {
public:
    static constexpr int kTemplateId = 2172;
    static constexpr int kChooseButton = 1001, kStartButton = 2214, kStopButton = 2215, kPingButton = 2216,
                         kShowButton = 2213, kStateText = 1024, kWaitPeriodEdit = 2219, kPathEdit = 2221,
                         kStartResult = 2223, kStopResult = 2224, kPingResult = 2225, kSpareResult = 2226;
    // The wait period given for a text that is not a number.
    static constexpr int kInvalidWaitPeriod = 20000;

    explicit CLocalServerPropPage(std::unique_ptr<ILocalServerPageServices> services, QWidget* parent = nullptr);
    ~CLocalServerPropPage() override;

    // IPrefsPage: the first request for the widget initialises the page.
    QWidget* GetWidget() override;
    void OnOK() override;
    void OnCancel() override;

    void OnInitDialog();
    void RefreshLocalServerPage();
    // The wait period typed in 2219: "-1", or white space and digits (not empty) are valid;
    // anything else gives 20000 and not valid.
    int ReadWaitPeriod(bool& valid) const;

    void OnChoose();
    void OnStart();
    void OnStop();
    void OnPing();
    void OnShowHide();

    QWidget* GetControl(int id) const;
    QString GetControlText(int id) const;
    bool IsInitialized() const { return m_bInitialized; }
    // The page the manager's callback refreshes, none when no page is open.
    static CLocalServerPropPage* GetOpenPage();

private:
    void ClearResults();
    void ShowResult(int id, bool ok);
    void CloseAndRestart();
    static void OnServerMessage(std::int64_t wParam, std::int64_t lParam);

    std::unique_ptr<ILocalServerPageServices> m_services;
    std::map<int, QWidget*> m_controls;
    QLabel* m_state = nullptr;
    QLineEdit* m_waitPeriod = nullptr;
    QLineEdit* m_path = nullptr;
    QPushButton* m_show = nullptr;
    LocalServerMessageCallback m_previousCallback = nullptr;
    bool m_bInitialized = false;
    bool m_bClosed = false;
};

// Makes the preferences sheet's local server page this one (the other kinds stay with the
// factory installed before).
void InstallLocalServerPage();
