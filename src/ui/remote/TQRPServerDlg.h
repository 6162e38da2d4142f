// The remote control server window: starts and stops the server on a port, lists the
// users who logged on, disconnects one or all of them and logs the traffic. It is also the
// program's event parser: received events land in its handlers, which answer logon, logoff
// and ping themselves and hand camera and scan requests to the main frame, whose answers
// come back through DeliverRemoteResponse and go to the client that asked.
//
// Posted window messages of this window: 5120 (data messages of the server) and 8937 (its
// own queue of log lines and user changes).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <QDialog>
#include <QString>

#include "core/UIMessage.h"
#include "remote/EventParser.h"
#include "remote/ServerTask.h"
#include "remote/TQRPServer.h"
#include "ui/frame/DisclosureManager.h"
#include "ui/frame/IDTypeGroup.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/IDTypeMap.h"

class CDisclosureButton;
class IRemoteMainFrame;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;
class QTimer;

// UI message kinds of the window's queue.
enum ETQRPUIMessageKind : int {
    eTQRPLogLine = 1,
    eTQRPAddUser = 2,
    eTQRPRemoveUser = 3,
};

// The section of UserLinks.ini that holds the window's settings.
inline constexpr const char* kServerStartupSection = "ServerStartup";
inline constexpr const char* kServerNickName = "TQRPVantrel";

class CTQRPServerDlg : public QDialog,
                       public CEventParser,
                       public CIDTypeMap,
                       public IRemoteControlDialogLink,
                       private ITQRPUserDropListener {
public:
    // Builds the window hidden and disabled, and initialises it.
    CTQRPServerDlg();
    ~CTQRPServerDlg() override;

    // IRemoteControlDialogLink
    QWidget* GetWindow() override { return this; }
    // Logs every user off and shuts the server down (the program exits).
    void StopServer() override;
    void SaveSettings() override { SaveServerSettings(); }

    void SetMainFrame(IRemoteMainFrame* frame) { m_pMainFrame = frame; }
    IRemoteMainFrame* GetMainFrame() const { return m_pMainFrame; }

    void LoadServerSettings();
    void SaveServerSettings();
    // Shows the window as the saved show state says (nothing when negative).
    void RestoreServerWindowState();
    // Shows the address the server is reached at in control 1011; false when networking
    // cannot be used.
    bool InitNetworking();
    void AppendToLogView(const QString& text);
    void WriteLogLine(const std::string& text);

    // The main frame's answer to a forwarded request (even types only), sent to the client
    // that asked when a task matches.
    void DeliverRemoteResponse(CEventHeader& response);
    // Sends the answer to an event: 0 sent, 1 when nothing was sent.
    int SendAnswer(const CEventHeader& event);
    // Posts a log entry for the event (kind 1).
    void LogEvent(const CEventHeader& event, std::int32_t userId, CProtocolIdent* connection, bool received,
                  const std::string& extra = std::string());

    void AddUser(std::int32_t userId, std::u16string name, bool deferred, bool marked);
    void RemoveUser(std::int32_t userId, const std::u16string& name);
    std::u16string GetUserName(std::int32_t userId, bool* found = nullptr) const;
    std::int32_t GetSelectedUserId() const;
    virtual void OnUserDisconnected(std::int32_t userId, int reason);

    // Commands of the window.
    void OnStartStop();
    void OnDisconnectUser();
    void OnDisconnectAllUsers();
    void OnLogCheck();
    void OnClearLog();
    void OnChooseLogFile();
    void LogOffAllUsers();
    void UpdateServerControls();
    void UpdateUserCount();

    CTQRPServer* GetServer() const { return m_pServer.get(); }
    CServerTaskQueue& GetServerTasks() { return m_serverTasks; }
    CUIMessagePoster& GetUIQueue() { return m_uiQueue; }
    CDisclosureManager& GetDisclosureManager() { return m_disclosureManager; }
    int GetPort() const { return m_nPort; }
    const std::string& GetListenAddress() const { return m_listenAddress; }
    int GetSavedShowState() const { return m_nSavedShowState; }
    // The detailed-log check box.
    bool IsDetailedLog() const;

    // The event parser's handlers.
    void OnLogonRequest(CEventLogonRequest*, CProtocolIdent*, std::int32_t) override;
    void OnLogonResponse(CEventLogonResponse*, CProtocolIdent*, std::int32_t) override;
    void OnGetCameraSetupRequest(CEventGetCameraSetupRequest*, CProtocolIdent*, std::int32_t) override;
    void OnGetCameraSetupResponse(CEventGetCameraSetupResponse*, CProtocolIdent*, std::int32_t) override;
    void OnPutCameraSetupRequest(CEventPutCameraSetupRequest*, CProtocolIdent*, std::int32_t) override;
    void OnPutCameraSetupResponse(CEventPutCameraSetupResponse*, CProtocolIdent*, std::int32_t) override;
    void OnLogoffRequest(CEventLogoffRequest*, CProtocolIdent*, std::int32_t) override;
    void OnLogoffResponse(CEventLogoffResponse*, CProtocolIdent*, std::int32_t) override;
    void OnSingleShotRequest(CEventSingleShotRequest*, CProtocolIdent*, std::int32_t) override;
    void OnSingleShotResponse(CEventSingleShotResponse*, CProtocolIdent*, std::int32_t) override;
    void OnRemoteRuvrModeRequest(CEventRemoteRuvrRequest*, CProtocolIdent*, std::int32_t) override;
    void OnRemoteRuvrModeResponse(CEventRemoteRuvrResponse*, CProtocolIdent*, std::int32_t) override;
    void OnMultiShotRequest(CEventMultiShotRequest*, CProtocolIdent*, std::int32_t) override;
    void OnMultiShotResponse(CEventMultiShotResponse*, CProtocolIdent*, std::int32_t) override;
    void OnMicroStepRequest(CEventMicroStepRequest*, CProtocolIdent*, std::int32_t) override;
    void OnMicroStepResponse(CEventMicroStepResponse*, CProtocolIdent*, std::int32_t) override;
    void OnPreviewRequest(CEventPreviewRequest*, CProtocolIdent*, std::int32_t) override;
    void OnPreviewResponse(CEventPreviewResponse*, CProtocolIdent*, std::int32_t) override;
    void OnPingRequest(CEventPingRequest*, CProtocolIdent*, std::int32_t) override;
    void OnScanRuvoRequest(CEventScanRuvoRequest*, CProtocolIdent*, std::int32_t) override;
    void OnScanRuvoResponse(CEventScanRuvoResponse*, CProtocolIdent*, std::int32_t) override;
    void OnProgressRequest(CEventProgressRequest*, CProtocolIdent*, std::int32_t) override;
    void OnProgressResponse(CEventProgressResponse*, CProtocolIdent*, std::int32_t) override;
    void OnUnknownEvent(CEventHeader*, CProtocolIdent*, std::int32_t) override;
    void OnUnparsedData(const std::uint8_t*, std::int32_t, CProtocolIdent*, std::int32_t) override;
    void OnVantrelLogonRequest(CEventVantrelLogonRequest*, CProtocolIdent*, std::int32_t) override;
    void OnVantrelLogonResponse(CEventVantrelLogonResponse*, CProtocolIdent*, std::int32_t) override;
    void OnVantrelLogoffRequest(CEventVantrelLogoffRequest*, CProtocolIdent*, std::int32_t) override;
    void OnVantrelLogoffResponse(CEventVantrelLogoffResponse*, CProtocolIdent*, std::int32_t) override;
    void ReportHandlerException(const std::string& text) override;

    void FillMap() override {}

    // The window's commands: 33038 closes the window (once the command is done) and brings
    // the main window to the top; false for the others. Its update always enables it.
    static constexpr int kCloseWindowCommand = 33038;
    bool OnCommand(int id);
    static bool IsCommandEnabled(int id) { return id == kCloseWindowCommand; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Minimised, the window's icon is drawn centred in the client area.
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls();
    void OnInitDialog();
    // Moves the controls' values into the members; false when the port is not a number.
    bool UpdateDataFromControls();
    void UpdateControlsFromData();
    void DrainUIMessages();
    // Hands a request to the main frame (with a task unless it is a ping), or answers it
    // with "inaccessible" when there is no main frame.
    void Forward(const CEventHeader& request, bool withTask);
    // A response of the main frame: sent to the user of its task; a response a client sent
    // is only logged.
    void MatchAndSend(CEventHeader& response, CProtocolIdent* connection, std::int32_t userId, const char* name);
    // Forwards a relayed request or matches and sends a relayed response, as its type says.
    void Relay(CEventHeader& event, CProtocolIdent* connection, std::int32_t userId);
    void OnUserDropped(std::int32_t userId, int reason, const std::u16string& name) override;
    // Logs why the user went (the server disconnected it, it left, or the connection was
    // lost), by name or else by "#" and its id.
    void LogUserGone(std::int32_t userId, int reason, const std::u16string& name);
    void ShutDown();
    // Keeps the socket watches and the time-out timer in step with the server.
    void UpdateSocketWatch();
    void OnSocketActivity();
    std::string ResolveLogFilePath() const;

    // Controls.
    QPlainTextEdit* m_pLogView = nullptr;
    QLineEdit* m_pPortEdit = nullptr;
    QListWidget* m_pUserList = nullptr;
    QPushButton* m_pStartButton = nullptr;
    QPushButton* m_pDisconnectButton = nullptr;
    QPushButton* m_pDisconnectAllButton = nullptr;
    QPushButton* m_pClearButton = nullptr;
    QCheckBox* m_pDetailedCheck = nullptr;
    QPushButton* m_pBrowseButton = nullptr;
    QCheckBox* m_pLogCheck = nullptr;
    QLineEdit* m_pLogPathEdit = nullptr;
    QCheckBox* m_pAutoStartCheck = nullptr;
    QLabel* m_pAddressLabel = nullptr;
    QLabel* m_pCountLabel = nullptr;
    CDisclosureButton* m_pDisclosureButtons[2] = {nullptr, nullptr};

    int m_nPort = 6000;
    QString m_strLogFilePath = QStringLiteral("TQRPServerLog.txt");
    bool m_bAutoStart = false;
    bool m_bDisclosureOpen[2] = {true, false};
    int m_nSavedTop = -1;
    int m_nSavedLeft = -1;
    int m_nSavedShowState = -1;
    std::string m_listenAddress = "127.0.0.1";

    CDisclosureManager m_disclosureManager;
    CDisclosureGroup m_disclosureGroups[2];
    CIDTypeGroup m_buttonsGroup;

    CUIMessagePoster m_uiQueue;
    IRemoteMainFrame* m_pMainFrame = nullptr;
    bool m_bHostAddressShown = false;
    CServerTaskQueue m_serverTasks;
    std::unique_ptr<CTQRPServer> m_pServer;

    std::map<std::pair<int, int>, QSocketNotifier*> m_notifiers;
    QTimer* m_pTimeoutTimer = nullptr;
    bool m_bShutDown = false;
};
