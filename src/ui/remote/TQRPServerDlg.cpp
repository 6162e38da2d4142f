#include "ui/remote/TQRPServerDlg.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>


#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>

#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "remote/CameraSetupEvents.h"
#include "remote/RemoteMainFrame.h"
#include "remote/RemoteText.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/CommandTarget.h"
#include "remote/SessionEvents.h"
#include "ui/frame/DisclosureButton.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"

namespace {

enum : int {
    kIdStart = 1000,
    kIdLogView = 1002,
    kIdUserList = 1003,
    kIdDisconnect = 1005,
    kIdDisconnectAll = 1007,
    kIdPort = 1008,
    kIdAddress = 1011,
    kIdUserCount = 1012,
    kIdLogCheck = 1014,
    kIdLogPath = 1015,
    kIdAutoStart = 1017,
    kIdDisclosureSettings = 1686,
    kIdDisclosureMessages = 1687,
    kIdClearLog = 1906,
    kIdDetailed = 1963,
    kIdBrowse = 1964,
    // The labels: each has an id of its own, so that it moves and hides with its section.
    kIdSettingsLabel = 1100,
    kIdPortLabel = 1101,
    kIdAddressLabel = 1102,
    kIdMessagesLabel = 1103,
    kIdUsersLabel = 1104,
};

constexpr int kServerIcon = 110;
constexpr unsigned kServerStartFailedText = 41859;
constexpr unsigned kServerStartedText = 41860;
constexpr unsigned kUserDisconnectedText = 41864;
constexpr unsigned kUserConnectionLostText = 41866;
constexpr unsigned kUserLeftText = 41868;
constexpr unsigned kServerStoppedText = 41869;

// List entry roles: the marker flag (the item data) and the user id.
constexpr int kMarkedRole = Qt::UserRole;
constexpr int kUserIdRole = Qt::UserRole + 1;

const char* const kVantrelMarker = "<Vantrel>";
const char* const kUserPrefixSeparator = "! ";

int g_unknownUserCount = 0;

template <class Widget>
Widget* Place(Widget* widget, int id, int x, int y, int width, int height) {
    SetDlgItemId(widget, id);
    widget->setGeometry(x, y, width, height);
    return widget;
}

QString ResourceText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

// "%s" of a string resource filled with the name.
std::string FormatWithName(unsigned id, const char* english, const std::u16string& name) {
    QString text = ResourceText(english, id);
    const int at = text.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        text.replace(at, 2, QString::fromStdU16String(name));
    return text.toStdString();
}

bool IsWildcardAddress(const std::string& address) {
    return address.empty() || address == "0.0.0.0" || address == "*";
}

// The answer class of an event type: the response type of a request or the type of a
// response; -1 for types without an answer (progress and the Vantrel logon and logoff).
int AnswerTypeOf(int type) {
    if (type < eLogonRequest || type > eRemoteRuvrModeResponse || type == eProgressRequest ||
        type == eProgressResponse)
        return -1;
    return type % 2 == 1 ? type + 1 : type;
}

// The events relayed between clients and the main frame: requests handed to the main frame
// (the camera set-up ones logged on arrival), and the main frame's responses, with the name
// a response is logged under when no task waits for it.
struct SRelayedEvent {
    int type;
    bool logArrival;
    const char* responseName;
};

constexpr SRelayedEvent kRelayedEvents[] = {
    {eGetCameraSetupRequest, true, nullptr},
    {ePutCameraSetupRequest, true, nullptr},
    {eSingleShotRequest, false, nullptr},
    {eMultiShotRequest, false, nullptr},
    {eMicroStepRequest, false, nullptr},
    {ePreviewRequest, false, nullptr},
    {eScanRuvoRequest, false, nullptr},
    {eProgressRequest, false, nullptr},
    {eRemoteRuvrModeRequest, false, nullptr},
    {eLogoffResponse, false, "LogoffResponse"},
    {eGetCameraSetupResponse, false, "GetCameraSetup"},
    {ePutCameraSetupResponse, false, "PutCameraSetup"},
    {eSingleShotResponse, false, "SingleShotResponse"},
    {eMultiShotResponse, false, "MultiShotResponse"},
    {eMicroStepResponse, false, "MicroStepResponse"},
    {ePreviewResponse, false, "PreviewResponse"},
    {eScanRuvoResponse, false, "ScanRuvoResponse"},
    {eProgressResponse, false, "ProgressResponse"},
};

const SRelayedEvent* FindRelayedEvent(int type) {
    for (const SRelayedEvent& entry : kRelayedEvents)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

} // namespace

CTQRPServerDlg::CTQRPServerDlg() : QDialog(nullptr) {
    SetOwner(this);
    setWindowTitle(QStringLiteral("TQRP Server"));
    const QPixmap icon = LoadResourceIcon(kServerIcon);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    m_pTimeoutTimer = new QTimer(this);
    m_pTimeoutTimer->setSingleShot(true);
    connect(m_pTimeoutTimer, &QTimer::timeout, this, [this] { OnSocketActivity(); });
    BuildControls();
    OnInitDialog();
}

CTQRPServerDlg::~CTQRPServerDlg() {
    try {
        ShutDown();
    } catch (...) {
    }
}

void CTQRPServerDlg::BuildControls() {
    resize(440, 470);
    m_pDisclosureButtons[0] = Place(new CDisclosureButton(this), kIdDisclosureSettings, 8, 8, 16, 16);
    Place(new QLabel(QStringLiteral("Server settings"), this), kIdSettingsLabel, 28, 8, 200, 16);
    QLabel* portLabel = Place(new QLabel(QStringLiteral("Port:"), this), kIdPortLabel, 16, 34, 60, 20);
    // The port field keeps the application's accelerators working while it has the focus.
    auto* port = new CAccelAwareEdit(this);
    port->SetHostWindow(this);
    m_pPortEdit = Place<QLineEdit>(port, kIdPort, 80, 34, 80, 20);
    m_pAutoStartCheck = Place(new QCheckBox(QStringLiteral("Start automatically"), this), kIdAutoStart, 200, 34, 200, 20);
    Place(new QLabel(QStringLiteral("Address:"), this), kIdAddressLabel, 16, 60, 60, 20);
    m_pAddressLabel = Place(new QLabel(this), kIdAddress, 80, 60, 200, 20);
    m_pLogCheck = Place(new QCheckBox(QStringLiteral("Log to file"), this), kIdLogCheck, 16, 86, 110, 20);
    m_pLogPathEdit = Place(new QLineEdit(this), kIdLogPath, 130, 86, 220, 20);
    // The fields are named by their captions: the port by its label, the log file by its box.
    portLabel->setBuddy(m_pPortEdit);
    m_pLogPathEdit->setAccessibleName(m_pLogCheck->text());
    m_pBrowseButton = Place(new QPushButton(QStringLiteral("..."), this), kIdBrowse, 356, 86, 30, 20);
    m_pDetailedCheck = Place(new QCheckBox(QStringLiteral("Detailed log"), this), kIdDetailed, 16, 112, 200, 20);

    m_pDisclosureButtons[1] = Place(new CDisclosureButton(this), kIdDisclosureMessages, 8, 148, 16, 16);
    Place(new QLabel(QStringLiteral("Server messages"), this), kIdMessagesLabel, 28, 148, 200, 16);
    m_pLogView = Place(new QPlainTextEdit(this), kIdLogView, 16, 172, 408, 150);
    m_pLogView->setReadOnly(true);
    m_pClearButton = Place(new QPushButton(QStringLiteral("Clear"), this), kIdClearLog, 344, 328, 80, 22);

    Place(new QLabel(QStringLiteral("Users:"), this), kIdUsersLabel, 16, 364, 60, 20);
    m_pCountLabel = Place(new QLabel(this), kIdUserCount, 80, 364, 60, 20);
    m_pUserList = Place(new QListWidget(this), kIdUserList, 16, 386, 408, 40);
    m_pStartButton = Place(new QPushButton(QStringLiteral("&Start Server"), this), kIdStart, 16, 438, 120, 24);
    m_pDisconnectButton = Place(new QPushButton(QStringLiteral("Disconnect"), this), kIdDisconnect, 150, 438, 120, 24);
    m_pDisconnectAllButton =
        Place(new QPushButton(QStringLiteral("Disconnect all"), this), kIdDisconnectAll, 284, 438, 140, 24);

    connect(m_pStartButton, &QPushButton::clicked, this, [this] { OnStartStop(); });
    connect(m_pDisconnectButton, &QPushButton::clicked, this, [this] { OnDisconnectUser(); });
    connect(m_pDisconnectAllButton, &QPushButton::clicked, this, [this] { OnDisconnectAllUsers(); });
    connect(m_pLogCheck, &QCheckBox::clicked, this, [this] { OnLogCheck(); });
    connect(m_pClearButton, &QPushButton::clicked, this, [this] { OnClearLog(); });
    connect(m_pBrowseButton, &QPushButton::clicked, this, [this] { OnChooseLogFile(); });
}

void CTQRPServerDlg::OnInitDialog() {
    LoadServerSettings();
    m_uiQueue.SetWindow(ToWindowHandle(this));

    m_disclosureManager.AddGroup(&m_disclosureGroups[0], this, {kIdDisclosureSettings, kIdSettingsLabel},
                                 QStringLiteral("ServerSettings"));
    m_disclosureManager.AddGroup(&m_disclosureGroups[1], this, {kIdDisclosureMessages, kIdMessagesLabel},
                                 QStringLiteral("ServerMessages"));
    m_disclosureManager.AddButtonsGroup(&m_buttonsGroup, this, {kIdStart});
    m_disclosureManager.CollectControls();
    m_disclosureManager.SetGroupOpen(0, m_bDisclosureOpen[0]);
    m_disclosureManager.SetGroupOpen(1, m_bDisclosureOpen[1]);

    UpdateServerControls();
    EnableItem(kIdBrowse, this, m_pLogCheck->isChecked());
    // The accelerator table 111, loaded once for the process.
    LoadSharedAccelerators();
    if (m_nSavedTop > 0 && m_nSavedLeft > 0)
        move(m_nSavedLeft, m_nSavedTop);
    hide();
    setEnabled(false);

    if (m_bAutoStart && InitNetworking())
        OnStartStop();
}

bool CTQRPServerDlg::IsDetailedLog() const {
    return m_pDetailedCheck->isChecked();
}

// --- Settings ---

void CTQRPServerDlg::LoadServerSettings() {
    const std::string path = GetServerSettingsPath();
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Read())
        return;
    const char* section = kServerStartupSection;
    m_nSavedTop = ini.GetInt(section, "Top", 100);
    m_nSavedLeft = ini.GetInt(section, "Left", 100);
    m_nSavedShowState = ini.GetInt(section, "ShowState", 0);
    m_bDisclosureOpen[0] = ini.GetInt(section, "Disclosure0", 1) != 0;
    m_bDisclosureOpen[1] = ini.GetInt(section, "Disclosure1", 0) != 0;
    m_bAutoStart = ini.GetInt(section, "AutoStart", 0) != 0;
    m_nPort = ini.GetInt(section, "PortNo", 6000);
    m_pLogCheck->setChecked(ini.GetInt(section, "Log", 0) != 0);
    m_pDetailedCheck->setChecked(ini.GetInt(section, "ShowDetailed", 0) != 0);
    const std::string logPath = ini.GetString(section, "LogFilePath", "");
    if (!logPath.empty())
        m_strLogFilePath = QString::fromStdString(logPath);
    const std::string address = ini.GetString(section, "ListenAddress", "127.0.0.1");
    m_listenAddress = address.empty() ? std::string("127.0.0.1") : address;
    UpdateControlsFromData();
}

void CTQRPServerDlg::SaveServerSettings() {
    UpdateDataFromControls();
    m_bDisclosureOpen[0] = m_disclosureManager.IsGroupOpen(0);
    m_bDisclosureOpen[1] = m_disclosureManager.IsGroupOpen(1);
    const std::string path = GetServerSettingsPath();
    CIniLock lock;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Read())
        return;
    const char* section = kServerStartupSection;
    const int showState = isMinimized() ? 2 : (isVisible() ? 5 : 0);
    ini.SetInt(section, "Top", y());
    ini.SetInt(section, "Left", x());
    ini.SetInt(section, "ShowState", showState);
    ini.SetInt(section, "Disclosure0", m_bDisclosureOpen[0] ? 1 : 0);
    ini.SetInt(section, "Disclosure1", m_bDisclosureOpen[1] ? 1 : 0);
    ini.SetInt(section, "AutoStart", m_bAutoStart ? 1 : 0);
    ini.SetInt(section, "PortNo", m_nPort);
    ini.SetInt(section, "Log", m_pLogCheck->isChecked() ? 1 : 0);
    ini.SetInt(section, "ShowDetailed", m_pDetailedCheck->isChecked() ? 1 : 0);
    ini.SetString(m_strLogFilePath.toStdString().c_str(), section, "LogFilePath");
    ini.SetString(m_listenAddress.c_str(), section, "ListenAddress");
}

void CTQRPServerDlg::RestoreServerWindowState() {
    const int state = m_nSavedShowState;
    if (state < 0)
        return;
    if (state > 0)
        InitNetworking();
    if (state == 0) {
        hide();
        return;
    }
    if (state == 2)
        showMinimized();
    else
        show();
    setEnabled(true);
}

bool CTQRPServerDlg::UpdateDataFromControls() {
    m_bAutoStart = m_pAutoStartCheck->isChecked();
    m_strLogFilePath = m_pLogPathEdit->text();
    bool number = false;
    const int port = m_pPortEdit->text().trimmed().toInt(&number);
    if (!number) {
        AppMessageBoxEx(u"Please enter an integer.", ToWindowHandle(this), nullptr, MB_OK);
        return false;
    }
    m_nPort = port;
    return true;
}

void CTQRPServerDlg::UpdateControlsFromData() {
    m_pPortEdit->setText(QString::number(m_nPort));
    m_pLogPathEdit->setText(m_strLogFilePath);
    m_pAutoStartCheck->setChecked(m_bAutoStart);
}

std::string CTQRPServerDlg::ResolveLogFilePath() const {
    return InUserDataFolder(m_strLogFilePath.toStdString());
}

// --- Networking ---

bool CTQRPServerDlg::InitNetworking() {
    if (m_bHostAddressShown)
        return true;
    m_bHostAddressShown = true;
    if (!IsWildcardAddress(m_listenAddress)) {
        m_pAddressLabel->setText(QString::fromStdString(m_listenAddress));
        return true;
    }
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return true;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
        m_pAddressLabel->setText(QString::fromLatin1(text));
    freeaddrinfo(found);
    return true;
}

void CTQRPServerDlg::UpdateSocketWatch() {
    std::map<std::pair<int, int>, QSocketNotifier*> keep;
    if (m_pServer) {
        for (const CNDKServer::SWatchedSocket& watched : m_pServer->GetWatchedSockets()) {
            for (const auto& [wanted, type] : {std::pair{watched.m_read, QSocketNotifier::Read},
                                               std::pair{watched.m_write, QSocketNotifier::Write}}) {
                if (!wanted)
                    continue;
                const std::pair<int, int> key{watched.m_fd, static_cast<int>(type)};
                auto it = m_notifiers.find(key);
                if (it != m_notifiers.end()) {
                    keep.insert(*it);
                    m_notifiers.erase(it);
                    continue;
                }
                auto* notifier = new QSocketNotifier(watched.m_fd, type, this);
                connect(notifier, &QSocketNotifier::activated, this, [this] { OnSocketActivity(); });
                keep.emplace(key, notifier);
            }
        }
    }
    // Watches of closed or idle sockets go now, before the loop polls them again.
    for (auto& [key, notifier] : m_notifiers) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_notifiers = std::move(keep);
    const int timeout = m_pServer ? m_pServer->GetNextTimeoutMs() : -1;
    if (timeout >= 0)
        m_pTimeoutTimer->start(timeout);
    else
        m_pTimeoutTimer->stop();
}

void CTQRPServerDlg::OnSocketActivity() {
    if (m_pServer)
        m_pServer->ProcessSocketEvents(0);
    UpdateSocketWatch();
}

// --- Start, stop and users ---

void CTQRPServerDlg::OnStartStop() {
    if (!UpdateDataFromControls())
        return;
    if (!m_pServer) {
        STQRPConnectionSetup setup;
        setup.m_kind = kTransportSocketServer;
        setup.m_window = ToWindowHandle(this);
        setup.m_callback = DispatchDataMessage;
        setup.m_port = m_nPort;
        m_pServer = std::make_unique<CTQRPServer>(setup);
        m_pServer->SetUserDropListener(this);
    }
    if (m_pServer->IsRunning()) {
        LogOffAllUsers();
        m_pServer->ShutDownServer();
        UpdateServerControls();
        WriteLogLine(ResourceText("Server stopped.", kServerStoppedText).toStdString());
    } else {
        m_pServer->SetPort(m_nPort);
        m_pServer->SetListenAddress(m_listenAddress);
        if (m_pServer->Start() == 0) {
            UpdateServerControls();
            WriteLogLine(ResourceText("Server started.", kServerStartedText).toStdString());
        } else {
            // The text of the failure, then why, as the system said it for the port.
            WriteLogLine(ResourceText("Server could not be started!", kServerStartFailedText).toStdString() +
                         " (port " + std::to_string(m_nPort) + ": " + m_pServer->GetListenError() + ")");
        }
    }
    UpdateSocketWatch();
}

void CTQRPServerDlg::StopServer() {
    if (!m_pServer)
        return;
    LogOffAllUsers();
    if (m_pServer->IsRunning())
        m_pServer->ShutDownServer();
    UpdateServerControls();
    UpdateSocketWatch();
}

void CTQRPServerDlg::ShutDown() {
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    for (auto& [key, notifier] : m_notifiers)
        delete notifier;
    m_notifiers.clear();
    m_pTimeoutTimer->stop();
    LogOffAllUsers();
    // The window is going: drops during the shut-down are not its business any more.
    if (m_pServer)
        m_pServer->SetUserDropListener(nullptr);
    if (m_pServer && m_pServer->IsRunning())
        m_pServer->ShutDownServer();
    m_pServer.reset();
    m_uiQueue.ResetTarget();
}

void CTQRPServerDlg::UpdateServerControls() {
    const bool running = m_pServer && m_pServer->IsRunning();
    if (running) {
        m_pStartButton->setText(QStringLiteral("&Stop Server"));
    } else {
        m_pStartButton->setText(QStringLiteral("&Start Server"));
        m_pUserList->clear();
        if (m_pServer)
            m_pServer->ForgetAllUserNames();
    }
    EnableItem(kIdDisconnect, this, running);
    EnableItem(kIdDisconnectAll, this, running);
    UpdateUserCount();
}

void CTQRPServerDlg::UpdateUserCount() {
    m_pCountLabel->setText(QString::number(static_cast<unsigned>(m_pUserList->count())));
}

void CTQRPServerDlg::AddUser(std::int32_t userId, std::u16string name, bool deferred, bool marked) {
    const std::u16string marker = Utf8StringToWide(kVantrelMarker);
    for (auto at = name.find(marker); at != std::u16string::npos; at = name.find(marker)) {
        name.erase(at, marker.size());
        marked = true;
    }
    if (name.empty() && userId != -1)
        name = Utf8StringToWide(FormatUtf8("Unknown user #%d", g_unknownUserCount++));
    if (m_pServer && userId != -1)
        m_pServer->SetUserName(userId, name);
    if (deferred) {
        // The user id goes with the name, so that the entry keeps it.
        std::string text = std::to_string(userId) + kUserPrefixSeparator + WideToUtf8String(name);
        if (marked)
            text += kVantrelMarker;
        PostUIMessage(text, m_uiQueue, eTQRPAddUser);
        return;
    }
    auto* item = new QListWidgetItem(QString::fromStdU16String(name), m_pUserList);
    item->setData(kMarkedRole, marked ? 1 : 0);
    item->setData(kUserIdRole, userId);
    m_pUserList->setCurrentItem(item);
    if (!marked)
        UpdateUserCount();
}

std::u16string CTQRPServerDlg::GetUserName(std::int32_t userId, bool* found) const {
    std::u16string name;
    const bool known = m_pServer && m_pServer->FindUserName(userId, name);
    if (found)
        *found = known;
    return name;
}

void CTQRPServerDlg::RemoveUser(std::int32_t userId, const std::u16string& name) {
    std::vector<int> rows;
    if (userId != -1) {
        // Every entry of the user, by the id it keeps.
        if (m_pServer)
            m_pServer->ForgetUserName(userId);
        for (int row = 0; row < m_pUserList->count(); ++row)
            if (m_pUserList->item(row)->data(kUserIdRole).toInt() == userId)
                rows.push_back(row);
    } else if (!name.empty()) {
        const QString text = QString::fromStdU16String(name);
        for (int row = 0; row < m_pUserList->count(); ++row)
            if (m_pUserList->item(row)->text() == text) {
                rows.push_back(row);
                break;
            }
    }
    bool countChanges = false;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        std::unique_ptr<QListWidgetItem> item(m_pUserList->takeItem(*it));
        countChanges = countChanges || item->data(kMarkedRole).toInt() == 0;
    }
    if (rows.empty())
        return;
    if (m_pUserList->count() > 0)
        m_pUserList->setCurrentRow(0);
    if (countChanges)
        UpdateUserCount();
}

std::int32_t CTQRPServerDlg::GetSelectedUserId() const {
    const QListWidgetItem* item = m_pUserList->currentItem();
    if (!item)
        return -1;
    const std::int32_t userId = item->data(kUserIdRole).toInt();
    bool found = false;
    GetUserName(userId, &found);
    return found ? userId : -1;
}

void CTQRPServerDlg::OnDisconnectUser() {
    const std::int32_t userId = GetSelectedUserId();
    if (userId == -1)
        return;
    if (m_pServer) {
        m_pServer->ForgetUserName(userId);
        CEventLogoffRequest logoff;
        logoff.m_lUserId = userId;
        LogEvent(logoff, userId, nullptr, false);
        m_pServer->SendLogoffRequest(&logoff, userId);
        m_pServer->DropUser(userId, eNDKClosedByServer);
    }
    RemoveUser(userId, std::u16string());
    UpdateUserCount();
    UpdateSocketWatch();
}

void CTQRPServerDlg::OnDisconnectAllUsers() {
    LogOffAllUsers();
    if (m_pServer) {
        m_pServer->DropAllUsers();
        m_pServer->ForgetAllUserNames();
    }
    m_pUserList->clear();
    const bool running = m_pServer && m_pServer->IsRunning();
    EnableItem(kIdDisconnect, this, running);
    EnableItem(kIdDisconnectAll, this, running);
    UpdateUserCount();
    UpdateSocketWatch();
}

void CTQRPServerDlg::LogOffAllUsers() {
    if (m_pUserList->count() == 0 || !m_pServer)
        return;
    for (const auto& [userId, name] : m_pServer->GetUserNameEntries()) {
        CEventLogoffRequest logoff;
        logoff.m_lUserId = userId;
        LogEvent(logoff, userId, nullptr, false);
        m_pServer->SendLogoffRequest(&logoff, userId);
    }
    UpdateUserCount();
}

void CTQRPServerDlg::OnUserDisconnected(std::int32_t userId, int reason) {
    LogUserGone(userId, reason, GetUserName(userId));
}

void CTQRPServerDlg::LogUserGone(std::int32_t userId, int reason, const std::u16string& name) {
    const std::u16string shown = name.empty() ? Utf8StringToWide("#" + std::to_string(userId)) : name;
    std::string text;
    switch (reason) {
    case eNDKClosedByServer:
        text = FormatWithName(kUserDisconnectedText, "User %s was disconnected.", shown);
        break;
    case eNDKUserLeft:
        text = FormatWithName(kUserLeftText, "User %s has left.", shown);
        break;
    default:
        text = FormatWithName(kUserConnectionLostText, "The connection to user %s was lost.", shown);
        break;
    }
    PostUIMessage(text, m_uiQueue, eTQRPLogLine);
}

void CTQRPServerDlg::OnUserDropped(std::int32_t userId, int reason, const std::u16string& name) {
    RemoveServerTasksOfUser(m_serverTasks, userId);
    LogUserGone(userId, reason, name);
    // The entry leaves the list on a later turn, as every change of the list does.
    PostUIMessage(std::to_string(userId) + kUserPrefixSeparator, m_uiQueue, eTQRPRemoveUser);
}

// --- Log ---

void CTQRPServerDlg::OnLogCheck() {
    EnableItem(kIdBrowse, this, m_pLogCheck->isChecked());
}

void CTQRPServerDlg::OnClearLog() {
    m_pLogView->clear();
    m_pLogView->update();
}

void CTQRPServerDlg::OnChooseLogFile() {
    UpdateDataFromControls();
    const QString current = m_strLogFilePath;
    const QString fileName = current.mid(current.lastIndexOf(QLatin1Char('/')) + 1);
    std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(
        fileName, false, QStringLiteral(".txt"),
        OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
        QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"), this, -1, QString()));
    if (!dialog)
        return;
    if (RunModalDialog(dialog.get()) == 1) {
        m_strLogFilePath = dialog->GetPathName();
        UpdateControlsFromData();
    }
}

void CTQRPServerDlg::AppendToLogView(const QString& text) {
    QTextCursor cursor = m_pLogView->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + QStringLiteral("\r\n"));
    m_pLogView->setTextCursor(cursor);
    m_pLogView->ensureCursorVisible();
}

void CTQRPServerDlg::WriteLogLine(const std::string& text) {
    const std::string line = "* " + text + " *";
    AppendToLogView(QString::fromStdString(line));
    if (m_pLogCheck->isChecked()) {
        const std::string path = ResolveLogFilePath();
        AppendLogLine(path.c_str(), "%s", line.c_str());
    }
}

void CTQRPServerDlg::LogEvent(const CEventHeader& event, std::int32_t userId, CProtocolIdent* connection,
                              bool received, const std::string& extra) {
    std::string text;
    if (!m_pDetailedCheck->isChecked()) {
        text = std::string(received ? "---> " : "<--- ") + EventTypeName(event.m_eEventType) +
               (received ? " from user " : " to user ") + std::to_string(userId);
        if (!extra.empty())
            text += " " + extra;
    } else {
        if (received && connection && connection->GetKind() == kTransportSocketServer)
            text += "Received message via Sockets*\r\n";
        text += "UserId is: " + std::to_string(userId) + " *\r\n";
        if (received) {
            text += event.ToString();
        } else {
            // An event is logged before it is sent: its size is that of the bytes it goes as.
            std::unique_ptr<CEventHeader> sent = event.Clone();
            sent->m_lEventSize = sent->GetSerializeLength();
            text += sent->ToString();
        }
        if (!extra.empty())
            text += extra + " *\r\n";
    }
    PostUIMessage(text, m_uiQueue, eTQRPLogLine);
}

void CTQRPServerDlg::ReportHandlerException(const std::string& text) {
    PostUIMessage(text, m_uiQueue, eTQRPLogLine);
}

// --- Window messages ---

bool CTQRPServerDlg::OnCommand(int id) {
    if (id != kCloseWindowCommand)
        return false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    if (QWidget* main = GetAppMainWindow())
        main->raise();
    return true;
}

void CTQRPServerDlg::paintEvent(QPaintEvent* event) {
    if (!isMinimized()) {
        QDialog::paintEvent(event);
        return;
    }
    const QPixmap icon = windowIcon().pixmap(32, 32);
    if (icon.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap((width() - icon.width()) / 2, (height() - icon.height()) / 2, icon);
}

bool CTQRPServerDlg::event(QEvent* e) {
    if (e->type() == CWindowMessageEvent::EventType()) {
        const auto* message = static_cast<CWindowMessageEvent*>(e);
        if (message->m_message == kWmCommand && OnCommand(static_cast<int>(message->m_wParam & 0xFFFF)))
            return true;
        switch (message->m_message) {
        case kDataMessageWindowMessage:
            if (m_pServer)
                ProcessDataMessages(*m_pServer);
            UpdateSocketWatch();
            return true;
        case kUIMessagePosterMessage:
            DrainUIMessages();
            return true;
        case kDisclosureButtonMessage:
            if (message->m_wParam != 0) {
                const int id = reinterpret_cast<QWidget*>(message->m_wParam)->objectName().toInt();
                if (CDisclosureGroup* group = m_disclosureManager.FindGroupByButton(id))
                    m_disclosureManager.ToggleGroup(group, true);
            }
            return true;
        default:
            break;
        }
    }
    return QDialog::event(e);
}

void CTQRPServerDlg::closeEvent(QCloseEvent* e) {
    // Closing only hides the window; the server and its users stay.
    e->ignore();
    hide();
}

void CTQRPServerDlg::DrainUIMessages() {
    while (m_uiQueue.GetCount() > 0) {
        const CUIMessage message = m_uiQueue.PopFront();
        if (message.m_text.empty())
            continue;
        const std::string& text = message.m_text;
        // "<user id>! " leads the text of user changes.
        std::int32_t userId = -1;
        std::string rest = text;
        const auto separator = text.find(kUserPrefixSeparator);
        if (separator != std::string::npos && separator > 0 &&
            text.find_first_not_of("-0123456789") == separator) {
            userId = std::atoi(text.substr(0, separator).c_str());
            rest = text.substr(separator + 2);
        }
        switch (message.m_kind) {
        case eTQRPLogLine:
            WriteLogLine(text);
            break;
        case eTQRPAddUser: {
            std::u16string name = Utf8StringToWide(rest);
            const std::u16string marker = Utf8StringToWide(kVantrelMarker);
            const bool marked = name.size() >= marker.size() &&
                                name.compare(name.size() - marker.size(), marker.size(), marker) == 0;
            if (marked)
                name.erase(name.size() - marker.size());
            AddUser(-1, name, false, marked);
            if (userId != -1 && m_pUserList->currentItem())
                m_pUserList->currentItem()->setData(kUserIdRole, userId);
            break;
        }
        case eTQRPRemoveUser:
            RemoveUser(userId, userId == -1 ? Utf8StringToWide(text) : std::u16string());
            break;
        default:
            break;
        }
    }
}

// --- Routing ---

int CTQRPServerDlg::SendAnswer(const CEventHeader& event) {
    if (!m_pServer || !m_pServer->IsRunning())
        return 1;
    const int answerType = AnswerTypeOf(event.m_eEventType);
    if (answerType < 0)
        return 1;
    std::unique_ptr<CEventHeader> answer;
    if (event.m_eEventType == answerType) {
        answer = event.Clone();
    } else {
        answer = CreateEventByType(answerType);
        if (!answer)
            return 1;
        answer->m_nToken = event.m_nToken;
        answer->m_lUserId = event.m_lUserId;
        if (auto* logon = dynamic_cast<CEventLogonResponse*>(answer.get()))
            logon->m_sServerNickName = kServerNickName;
    }
    LogEvent(*answer, answer->m_lUserId, nullptr, false);
    CEventHeader* out = answer.get();
    const std::int32_t userId = answer->m_lUserId;
    int result = 1;
    switch (answerType) {
    case eLogonResponse: result = m_pServer->SendLogonResponse(out, userId); break;
    case eLogoffResponse: result = m_pServer->SendLogoffResponse(out, userId); break;
    case eGetCameraSetupResponse: result = m_pServer->SendGetCameraSetupResponse(out, userId); break;
    case ePutCameraSetupResponse: result = m_pServer->SendPutCameraSetupResponse(out, userId); break;
    case eSingleShotResponse: result = m_pServer->SendSingleShotResponse(out, userId); break;
    case eMultiShotResponse: result = m_pServer->SendMultiShotResponse(out, userId); break;
    case eMicroStepResponse: result = m_pServer->SendMicroStepResponse(out, userId); break;
    case ePreviewResponse: result = m_pServer->SendPreviewResponse(out, userId); break;
    case ePingResponse: result = m_pServer->SendPingResponse(out, userId); break;
    case eScanRuvoResponse: result = m_pServer->SendScanRuvoResponse(out, userId); break;
    case eRemoteRuvrModeResponse: result = m_pServer->SendRemoteRuvrModeResponse(out, userId); break;
    default: break;
    }
    UpdateSocketWatch();
    return result;
}

void CTQRPServerDlg::Forward(const CEventHeader& request, bool withTask) {
    if (!m_pMainFrame) {
        // Nobody can carry it out: the client hears so instead of waiting for ever.
        if (!withTask)
            return;
        std::unique_ptr<CEventHeader> answer = CreateEventByType(AnswerTypeOf(request.m_eEventType));
        auto* response = dynamic_cast<CEventHeaderResponse*>(answer.get());
        if (!response)
            return;
        response->m_nToken = request.m_nToken;
        response->m_lUserId = request.m_lUserId;
        response->m_lVantrelErrorCode = eErrorVantrelInaccessible;
        SendAnswer(*response);
        return;
    }
    if (withTask)
        AddServerTask(m_serverTasks, request, request.m_lUserId);
    m_pMainFrame->PostRemoteEvent(request, request.m_lUserId, true);
}

void CTQRPServerDlg::MatchAndSend(CEventHeader& response, CProtocolIdent* connection, std::int32_t userId,
                                  const char* name) {
    if (connection) {
        // Sent by a client: nothing waits for it.
        LogEvent(response, userId, connection, true);
        return;
    }
    CServerTask task;
    if (!TakeServerTask(m_serverTasks, response, task)) {
        const std::string id = std::to_string(response.m_lUserId);
        PostUIMessage(id + kUserPrefixSeparator + "Could'nt find a coorsponding server task - the " + name +
                          " is dropped lUserId: " + id,
                      m_uiQueue, eTQRPRemoveUser);
        return;
    }
    response.m_lUserId = task.m_lReplyUserId;
    SendAnswer(response);
}

void CTQRPServerDlg::Relay(CEventHeader& event, CProtocolIdent* connection, std::int32_t userId) {
    const SRelayedEvent* relayed = FindRelayedEvent(event.m_eEventType);
    if (!relayed)
        return;
    if (relayed->responseName) {
        MatchAndSend(event, connection, userId, relayed->responseName);
        return;
    }
    if (relayed->logArrival)
        LogEvent(event, userId, connection, true);
    Forward(event, true);
}

void CTQRPServerDlg::DeliverRemoteResponse(CEventHeader& response) {
    const int type = response.m_eEventType;
    if (type < eLogonResponse || type > eVantrelLogoffResponse || type % 2 != 0)
        return;
    CallHandler(response, nullptr, response.m_lUserId);
}

void CTQRPServerDlg::OnLogonRequest(CEventLogonRequest* request, CProtocolIdent* connection, std::int32_t userId) {
    request->m_sNickName = MakeDisplayNickName(request->m_sNickName);
    LogEvent(*request, userId, connection, true);
    AddUser(userId, Utf8StringToWide(request->m_sNickName), true, false);
    SendAnswer(*request);
}

void CTQRPServerDlg::OnLogoffRequest(CEventLogoffRequest* request, CProtocolIdent* connection, std::int32_t userId) {
    LogEvent(*request, userId, connection, true);
    OnUserDisconnected(userId, eNDKClosedByServer);
    SendAnswer(*request);
    PostUIMessage(std::to_string(userId) + kUserPrefixSeparator, m_uiQueue, eTQRPRemoveUser);
}

void CTQRPServerDlg::OnPingRequest(CEventPingRequest* request, CProtocolIdent*, std::int32_t) {
    SendAnswer(*request);
    // The main frame hears of it too, but never answers it: no task.
    if (m_pMainFrame)
        m_pMainFrame->PostRemoteEvent(*request, request->m_lUserId, true);
}

void CTQRPServerDlg::OnGetCameraSetupRequest(CEventGetCameraSetupRequest* request, CProtocolIdent* connection,
                                             std::int32_t userId) {
    Relay(*request, connection, userId);
}

void CTQRPServerDlg::OnPutCameraSetupRequest(CEventPutCameraSetupRequest* request, CProtocolIdent* connection,
                                             std::int32_t userId) {
    Relay(*request, connection, userId);
}

void CTQRPServerDlg::OnSingleShotRequest(CEventSingleShotRequest* request, CProtocolIdent* connection,
                                         std::int32_t userId) {
    Relay(*request, connection, userId);
}
void CTQRPServerDlg::OnMultiShotRequest(CEventMultiShotRequest* request, CProtocolIdent* connection,
                                        std::int32_t userId) {
    Relay(*request, connection, userId);
}
void CTQRPServerDlg::OnMicroStepRequest(CEventMicroStepRequest* request, CProtocolIdent* connection,
                                        std::int32_t userId) {
    Relay(*request, connection, userId);
}
void CTQRPServerDlg::OnPreviewRequest(CEventPreviewRequest* request, CProtocolIdent* connection,
                                      std::int32_t userId) {
    Relay(*request, connection, userId);
}
void CTQRPServerDlg::OnScanRuvoRequest(CEventScanRuvoRequest* request, CProtocolIdent* connection,
                                       std::int32_t userId) {
    Relay(*request, connection, userId);
}
void CTQRPServerDlg::OnProgressRequest(CEventProgressRequest* request, CProtocolIdent* connection,
                                       std::int32_t userId) {
    Relay(*request, connection, userId);
}
void CTQRPServerDlg::OnRemoteRuvrModeRequest(CEventRemoteRuvrRequest* request, CProtocolIdent* connection,
                                             std::int32_t userId) {
    Relay(*request, connection, userId);
}

void CTQRPServerDlg::OnLogoffResponse(CEventLogoffResponse* response, CProtocolIdent* connection,
                                      std::int32_t userId) {
    Relay(*response, connection, userId);
}
void CTQRPServerDlg::OnGetCameraSetupResponse(CEventGetCameraSetupResponse* response,
                                              CProtocolIdent* connection, std::int32_t userId) {
    Relay(*response, connection, userId);
}
void CTQRPServerDlg::OnPutCameraSetupResponse(CEventPutCameraSetupResponse* response,
                                              CProtocolIdent* connection, std::int32_t userId) {
    Relay(*response, connection, userId);
}
void CTQRPServerDlg::OnSingleShotResponse(CEventSingleShotResponse* response, CProtocolIdent* connection,
                                          std::int32_t userId) {
    Relay(*response, connection, userId);
}
void CTQRPServerDlg::OnMultiShotResponse(CEventMultiShotResponse* response, CProtocolIdent* connection,
                                         std::int32_t userId) {
    Relay(*response, connection, userId);
}
void CTQRPServerDlg::OnMicroStepResponse(CEventMicroStepResponse* response, CProtocolIdent* connection,
                                         std::int32_t userId) {
    Relay(*response, connection, userId);
}
void CTQRPServerDlg::OnPreviewResponse(CEventPreviewResponse* response, CProtocolIdent* connection,
                                       std::int32_t userId) {
    Relay(*response, connection, userId);
}
void CTQRPServerDlg::OnScanRuvoResponse(CEventScanRuvoResponse* response, CProtocolIdent* connection,
                                        std::int32_t userId) {
    Relay(*response, connection, userId);
}
void CTQRPServerDlg::OnProgressResponse(CEventProgressResponse* response, CProtocolIdent* connection,
                                        std::int32_t userId) {
    Relay(*response, connection, userId);
}

void CTQRPServerDlg::OnRemoteRuvrModeResponse(CEventRemoteRuvrResponse* response, CProtocolIdent* connection,
                                              std::int32_t userId) {
    if (connection) {
        LogEvent(*response, userId, connection, true);
        return;
    }
    // Sent also without a task; a task waiting for it goes and names the user to answer.
    CServerTask task;
    if (TakeServerTask(m_serverTasks, *response, task))
        response->m_lUserId = task.m_lReplyUserId;
    SendAnswer(*response);
}

void CTQRPServerDlg::OnLogonResponse(CEventLogonResponse* response, CProtocolIdent* connection, std::int32_t userId) {
    LogEvent(*response, userId, connection, true);
}
void CTQRPServerDlg::OnVantrelLogonRequest(CEventVantrelLogonRequest* event, CProtocolIdent* connection,
                                           std::int32_t userId) {
    event->m_sNickName = MakeDisplayNickName(event->m_sNickName);
    LogEvent(*event, userId, connection, true);
}
void CTQRPServerDlg::OnVantrelLogonResponse(CEventVantrelLogonResponse* event, CProtocolIdent* connection,
                                            std::int32_t userId) {
    event->m_sServerNickName = MakeDisplayNickName(event->m_sServerNickName);
    LogEvent(*event, userId, connection, true);
}
void CTQRPServerDlg::OnVantrelLogoffRequest(CEventVantrelLogoffRequest* event, CProtocolIdent* connection,
                                            std::int32_t userId) {
    event->m_sNickName = MakeDisplayNickName(event->m_sNickName);
    LogEvent(*event, userId, connection, true);
}
void CTQRPServerDlg::OnVantrelLogoffResponse(CEventVantrelLogoffResponse* event, CProtocolIdent* connection,
                                             std::int32_t userId) {
    LogEvent(*event, userId, connection, true);
}

void CTQRPServerDlg::OnUnknownEvent(CEventHeader* event, CProtocolIdent* connection, std::int32_t userId) {
    LogEvent(*event, userId, connection, true);
    PostUIMessage("Received some data (bytes: " + std::to_string(event->m_lEventSize) + ")" +
                      " - but could'nt parse it!" + "\r\n",
                  m_uiQueue, eTQRPLogLine);
}

void CTQRPServerDlg::OnUnparsedData(const std::uint8_t*, std::int32_t length, CProtocolIdent* connection,
                                    std::int32_t) {
    std::string text;
    if (connection && connection->GetKind() == kTransportSocketServer)
        text = "Received message via Sockets*\r\n";
    text += "Received some data (bytes: " + std::to_string(length) + ")" + " - but could'nt parse it!" + "\r\n";
    PostUIMessage(text, m_uiQueue, eTQRPLogLine);
}
