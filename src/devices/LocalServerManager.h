// CLocalServerManager: looks after the separate local server program for the process: finds it
// (asking the user with a file dialog when no valid path is known), starts it and logs on, stops
// and restarts it, and follows its notifications, which the dispatcher receives on the channel's
// notification socket and hands over one by one. It keeps the flags that the local server page
// and the main frame read (logged on, server window shown, last error) and the local server's
// settings in the key store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/LocalNotification.h"

class CDeviceIoControlClient;
class CLocalServerManager;
struct CFileDialogRequest;

// What keeps the dispatcher's notifications coming in on the user-interface thread while it
// lives: the user interface makes one when the dispatcher's socket exists.
class ILocalServerNotificationWatch {
public:
    virtual ~ILocalServerNotificationWatch() = default;
};

// The receiver of the local server's notifications.
class CLocalServerWindowDispatcher {
public:
    // Makes the watch of a dispatcher whose socket was just bound (none: no watch).
    using WatchFactory = std::function<std::unique_ptr<ILocalServerNotificationWatch>(CLocalServerWindowDispatcher&)>;
    void SetWatchFactory(WatchFactory factory) { fWatchFactory = std::move(factory); }
    int Descriptor() const { return fSocket.Descriptor(); }
    // Binds the notification socket in the channel's folder; false when that fails.
    bool Create(CDeviceIoControlClient& client);
    bool Exists() const { return fSocket.IsOpen(); }
    void Attach(CLocalServerManager* manager) { fManager = manager; }
    // Waits up to timeoutMs for one notification and hands it over; false when none came.
    bool DispatchOne(int timeoutMs);
    // wParam is the sender's process: this process's own notifications are not handled.
    std::int64_t OnRegisteredMessage(std::int64_t wParam, std::int64_t lParam);

private:
    CNotificationSocket fSocket;
    CLocalServerManager* fManager = nullptr;
    WatchFactory fWatchFactory;
    // Declared after the socket: it goes first.
    std::unique_ptr<ILocalServerNotificationWatch> fWatch;
};

using LocalServerMessageCallback = void (*)(std::int64_t wParam, std::int64_t lParam);

// The callback run after every notification (none at start); returns the previous one.
LocalServerMessageCallback ExchangeLocalServerMessageCallback(LocalServerMessageCallback callback);
// Restart the server when it reports that it stopped (true at start).
bool GetLocalServerAutoRestart();
void SetLocalServerAutoRestart(bool autoRestart);

// The local server's keys of UserLinks.ini: the server program's path and the client's wait
// period.
inline constexpr const char* kLocalServerSection = "LocalServer";
inline constexpr const char* kLocalServerKey = "LocalServerPath";
inline constexpr const char* kLocalServerWaitPeriodKey = "LocalServerWaitPeriod";

// Keys of the settings, by id (1 to 9); empty for other ids.
const char* GetLocalServerKeyName(int id);
const char* GetLocalServerSectionName();

class CLocalServerManager {
public:
    // `client` (not owned) carries the exchanges; none: the process's client, made when needed.
    explicit CLocalServerManager(CDeviceIoControlClient* client = nullptr);
    CLocalServerManager(const CLocalServerManager&) = delete;
    CLocalServerManager& operator=(const CLocalServerManager&) = delete;
    virtual ~CLocalServerManager();

    bool StartLocalServer();
    bool StopLocalServer();
    bool RestartLocalServer();
    bool ChooseLocalServer(std::string& path, void* parentWindow);
    std::int64_t OnMessageCallBack(std::int64_t wParam, std::int64_t lParam);

    int GetShowMessages();
    int GetStartupTrayed();
    int GetLogState();
    std::string GetLogPath();
    void SetShowMessages(int value);
    void SetStartupTrayed(int value);
    void SetLogState(int value);
    void SetLogPath(const std::string& path);

    int GetWaitPeriod();
    bool SendWaitPeriodToServer(std::uint32_t milliseconds);
    bool PingLocalServer(std::uint32_t timeoutMs);
    bool IsSecondServerConsoleRunning();
    int ShowServerWindow(bool show);

    const std::string& GetServerPath() const { return fServerPath; }
    void SetServerPath(const std::string& path) { fServerPath = path; }
    const std::string& GetLastError() const { return fLastError; }
    bool IsLoggedOn() const { return fLoggedOn; }
    bool IsStarted() const { return fStarted; }
    bool IsWindowShown() const { return fWindowShown; }
    // The server's log-off arrived as the reply read for a notification: neither logged on nor
    // shown any longer.
    void OnServerLoggedOff(const CDeviceIoControlClient* client);
    CLocalServerWindowDispatcher& GetDispatcher() { return fDispatcher; }

    // The old server's exit is awaited this long after it signalled its stop (1,000 ms).
    void SetSettleTime(int milliseconds) { fSettleMs = milliseconds; }

private:
    CDeviceIoControlClient* Client(bool create);
    void NoteStopFailure(std::uint32_t result);
    void WaitForOldServer();

    CDeviceIoControlClient* fClient;
    std::string fServerPath;
    std::string fLastError;
    bool fLoggedOn = false;
    bool fStarted = false;
    bool fWindowShown = false;
    bool fRestarting = false;
    int fSettleMs = 1000;
    CLocalServerWindowDispatcher fDispatcher;
};

// The process's current manager (the one built last), none when it was destroyed.
CLocalServerManager* GetLocalServerManager();
// The program works through the local server: the current manager has logged on to one. A
// client made before (a ping, a page's OK) does not carry the device requests.
bool IsLoggedOnToLocalServer();
// Runs a file dialog as every modal file dialog of the program: the application's windows are
// disabled meanwhile. The dialog's result, or -1 for none.
int RunModalFileDialog(CFileDialogRequest* dialog);
// The end of the application's run: auto-restart off, and a logged-on server is stopped.
void StopLocalServerAtExit();
