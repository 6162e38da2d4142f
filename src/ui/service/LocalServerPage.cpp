#include "ui/service/LocalServerPage.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "devices/DeviceIoControlClient.h"
#include "ui/frame/SharedHelpers.h"
#include "ui/kit/DialogHelpers.h"

namespace {

CLocalServerPropPage* gOpenLocalServerPage = nullptr;

constexpr int kLocalServerShowCommand = 7;
constexpr int kLocalServerHideCommand = 8;
constexpr int kLocalServerShowWait = 500;
constexpr int kLocalServerRestartPause = 1000;

class CManagerLocalServerServices : public ILocalServerPageServices {
public:
    bool IsServerRunning() override {
        CLocalServerManager* manager = GetLocalServerManager();
        return manager && manager->IsLoggedOn();
    }
    int CountServerWindows() override {
        CDeviceIoControlClient* client = GetExistingDeviceIoControlClient();
        if (!client)
            return 0;
        const int windows = client->CountServerConsoleWindows();
        CLocalServerManager* manager = GetLocalServerManager();
        return windows + (windows > 0 && manager && manager->IsWindowShown() ? 1 : 0);
    }
    int GetWaitPeriod() override {
        CLocalServerManager* manager = GetLocalServerManager();
        return manager ? manager->GetWaitPeriod() : -1;
    }
    std::string GetServerPath() override { return GetLocalServerPath(); }
    void SetServerPath(const std::string& path) override {
        if (CLocalServerManager* manager = GetLocalServerManager())
            manager->SetServerPath(path);
    }
    bool ChooseServerProgram(std::string& path, QWidget* parent) override {
        CLocalServerManager* manager = GetLocalServerManager();
        return manager && manager->ChooseLocalServer(path, parent);
    }
    bool RestartServer() override {
        CLocalServerManager* manager = GetLocalServerManager();
        return manager && manager->RestartLocalServer();
    }
    bool StopServer() override {
        CLocalServerManager* manager = GetLocalServerManager();
        return manager && manager->StopLocalServer();
    }
    bool HasClient() override { return GetExistingDeviceIoControlClient() != nullptr; }
    bool CreateClient() override { return GetDeviceIoControlClient() != nullptr; }
    bool PingServer(std::uint32_t waitPeriod) override {
        CLocalServerManager* manager = GetLocalServerManager();
        return manager && manager->PingLocalServer(waitPeriod);
    }
    bool SendWaitPeriod(std::uint32_t waitPeriod) override {
        CLocalServerManager* manager = GetLocalServerManager();
        return manager && manager->SendWaitPeriodToServer(waitPeriod);
    }
    void PostServerCommand(int command) override {
        if (CLocalServerManager* manager = GetLocalServerManager())
            manager->ShowServerWindow(command == kLocalServerShowCommand);
    }
    std::uint32_t WaitServerProcessSignal() override {
        CDeviceIoControlClient* client = GetExistingDeviceIoControlClient();
        return client ? client->WaitServerProcessSignal() : 11;
    }
    void ResetServerEvents() override {
        if (CDeviceIoControlClient* client = GetExistingDeviceIoControlClient())
            client->ResetSinkEvents(true, true);
    }
    void Sleep(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

QString LocalServerPageText(const char* english, unsigned id) { return ResourceQString(english, id); }

bool LocalServerPathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path), error);
}

} // namespace

std::unique_ptr<ILocalServerPageServices> MakeLocalServerPageServices() {
    return std::make_unique<CManagerLocalServerServices>();
}

CLocalServerPropPage::CLocalServerPropPage(std::unique_ptr<ILocalServerPageServices> services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
    auto* grid = new QGridLayout(this);
    auto button = [&](int id, const QString& text, int row, int column) {
        auto* b = new QPushButton(text, this);
        m_controls[id] = b;
        grid->addWidget(b, row, column);
        return b;
    };
    auto label = [&](int id, int row, int column) {
        auto* l = new QLabel(this);
        m_controls[id] = l;
        grid->addWidget(l, row, column);
        return l;
    };
    grid->addWidget(new QLabel(QStringLiteral("Local server:"), this), 0, 0);
    m_state = label(kStateText, 0, 1);
    m_path = new QLineEdit(this);
    m_controls[kPathEdit] = m_path;
    auto* pathCaption = new QLabel(QStringLiteral("Program:"), this);
    pathCaption->setBuddy(m_path);
    grid->addWidget(pathCaption, 1, 0);
    grid->addWidget(m_path, 1, 1);
    button(kChooseButton, QStringLiteral("Choose..."), 1, 2);
    button(kStartButton, QStringLiteral("Start"), 2, 0);
    label(kStartResult, 2, 1);
    button(kStopButton, QStringLiteral("Stop"), 3, 0);
    label(kStopResult, 3, 1);
    button(kPingButton, QStringLiteral("Ping"), 4, 0);
    label(kPingResult, 4, 1);
    m_show = button(kShowButton, LocalServerPageText("Show Server", 45208), 5, 0);
    label(kSpareResult, 5, 1);
    auto* waitCaption = new QLabel(QStringLiteral("Wait period:"), this);
    grid->addWidget(waitCaption, 6, 0);
    m_waitPeriod = new QLineEdit(this);
    waitCaption->setBuddy(m_waitPeriod);
    m_controls[kWaitPeriodEdit] = m_waitPeriod;
    grid->addWidget(m_waitPeriod, 6, 1);
    grid->setRowStretch(7, 1);
    for (const auto& [id, control] : m_controls)
        SetDlgItemId(control, id);

    auto connectButton = [this](int id, void (CLocalServerPropPage::*handler)()) {
        connect(static_cast<QPushButton*>(m_controls[id]), &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    connectButton(kChooseButton, &CLocalServerPropPage::OnChoose);
    connectButton(kStartButton, &CLocalServerPropPage::OnStart);
    connectButton(kStopButton, &CLocalServerPropPage::OnStop);
    connectButton(kPingButton, &CLocalServerPropPage::OnPing);
    connectButton(kShowButton, &CLocalServerPropPage::OnShowHide);
    gOpenLocalServerPage = this;
}

CLocalServerPropPage::~CLocalServerPropPage() {
    if (m_bInitialized && !m_bClosed)
        ExchangeLocalServerMessageCallback(m_previousCallback);
    if (gOpenLocalServerPage == this)
        gOpenLocalServerPage = nullptr;
}

CLocalServerPropPage* CLocalServerPropPage::GetOpenPage() { return gOpenLocalServerPage; }

QWidget* CLocalServerPropPage::GetWidget() {
    if (!m_bInitialized)
        OnInitDialog();
    return this;
}

QWidget* CLocalServerPropPage::GetControl(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

QString CLocalServerPropPage::GetControlText(int id) const {
    QWidget* control = GetControl(id);
    if (auto* l = qobject_cast<QLabel*>(control))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(control))
        return e->text();
    if (auto* b = qobject_cast<QPushButton*>(control))
        return b->text();
    return {};
}

void CLocalServerPropPage::OnServerMessage(std::int64_t wParam, std::int64_t lParam) {
    (void)wParam;
    if (lParam != 0 && gOpenLocalServerPage)
        gOpenLocalServerPage->RefreshLocalServerPage();
}

void CLocalServerPropPage::OnInitDialog() {
    if (m_bInitialized)
        return;
    m_bInitialized = true;
    m_bClosed = false;
    m_previousCallback = ExchangeLocalServerMessageCallback(&CLocalServerPropPage::OnServerMessage);
    ClearResults();
    RefreshLocalServerPage();
    SetLocalServerAutoRestart(false);
}

void CLocalServerPropPage::ClearResults() {
    for (int id : {kStartResult, kStopResult, kPingResult, kSpareResult})
        static_cast<QLabel*>(m_controls[id])->clear();
}

void CLocalServerPropPage::ShowResult(int id, bool ok) {
    static_cast<QLabel*>(m_controls[id])->setText(ok ? LocalServerPageText("OK", 46076)
                                                     : LocalServerPageText("failed", 45033));
}

void CLocalServerPropPage::RefreshLocalServerPage() {
    const bool connected = m_services->IsServerRunning() && m_services->CountServerWindows() > 0;
    for (int id : {kStopButton, kPingButton, kShowButton})
        m_controls[id]->setEnabled(connected);
    m_state->setText(connected ? LocalServerPageText("OK", 46076) : LocalServerPageText("Not connected", 45206));
    const int wait = m_services->GetWaitPeriod();
    char text[16];
    if (wait == -1)
        std::snprintf(text, sizeof text, "%i", wait);
    else
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(wait));
    m_waitPeriod->setText(QString::fromLatin1(text));
    m_path->setText(QString::fromStdString(m_services->GetServerPath()));
    m_show->setText(m_services->CountServerWindows() < 2 ? LocalServerPageText("Show Server", 45208)
                                                          : LocalServerPageText("Hide Server", 45207));
    if (!connected)
        ClearResults();
}

int CLocalServerPropPage::ReadWaitPeriod(bool& valid) const {
    const QString text = m_waitPeriod->text();
    valid = false;
    if (text == QStringLiteral("-1")) {
        valid = true;
        return -1;
    }
    if (text.isEmpty())
        return kInvalidWaitPeriod;
    for (const QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && !c.isSpace())
            return kInvalidWaitPeriod;
    // The number the text begins with after its blanks (0 for blanks alone); one too large
    // for the field is not taken.
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    qsizetype end = at;
    while (end < text.size() && text[end].isDigit())
        ++end;
    if (end == at) {
        valid = true;
        return 0;
    }
    bool ok = false;
    const int value = text.mid(at, end - at).toInt(&ok);
    if (!ok)
        return kInvalidWaitPeriod;
    valid = true;
    return value;
}

void CLocalServerPropPage::OnChoose() {
    std::string path;
    if (m_services->ChooseServerProgram(path, this))
        m_path->setText(QString::fromStdString(path));
}

void CLocalServerPropPage::OnStart() {
    ClearResults();
    const std::string path = m_path->text().toStdString();
    if (!path.empty() && LocalServerPathExists(path))
        m_services->SetServerPath(path);
    static_cast<QLabel*>(m_controls[kStartResult])->setText(LocalServerPageText("please wait...", 45205));
    ShowResult(kStartResult, m_services->RestartServer());
    RefreshLocalServerPage();
}

void CLocalServerPropPage::OnStop() {
    ClearResults();
    static_cast<QLabel*>(m_controls[kStopResult])->setText(LocalServerPageText("please wait...", 45205));
    ShowResult(kStopResult, m_services->StopServer());
    RefreshLocalServerPage();
}

void CLocalServerPropPage::OnPing() {
    static_cast<QLabel*>(m_controls[kPingResult])->setText(LocalServerPageText("please wait...", 45205));
    bool valid = false;
    const int wait = ReadWaitPeriod(valid);
    if (!m_services->HasClient() && !m_services->CreateClient())
        ShowResult(kPingResult, false);
    else
        ShowResult(kPingResult, m_services->PingServer(static_cast<std::uint32_t>(wait)));
    RefreshLocalServerPage();
}

void CLocalServerPropPage::OnShowHide() {
    const int windows = m_services->CountServerWindows();
    m_services->PostServerCommand(windows > 1 ? kLocalServerHideCommand : kLocalServerShowCommand);
    m_services->Sleep(kLocalServerShowWait);
    RefreshLocalServerPage();
}

void CLocalServerPropPage::CloseAndRestart() {
    SetLocalServerAutoRestart(true);
    if (m_services->CountServerWindows() == 0 && m_services->WaitServerProcessSignal() != 0) {
        m_services->ResetServerEvents();
        m_services->Sleep(kLocalServerRestartPause);
        m_services->RestartServer();
    }
}

void CLocalServerPropPage::OnOK() {
    if (!m_bInitialized || m_bClosed)
        return;
    m_bClosed = true;
    ExchangeLocalServerMessageCallback(m_previousCallback);
    bool valid = false;
    const int wait = ReadWaitPeriod(valid);
    if (valid && (m_services->HasClient() || m_services->CreateClient()))
        m_services->SendWaitPeriod(static_cast<std::uint32_t>(wait));
    CloseAndRestart();
}

void CLocalServerPropPage::OnCancel() {
    if (!m_bInitialized || m_bClosed)
        return;
    m_bClosed = true;
    ExchangeLocalServerMessageCallback(m_previousCallback);
    CloseAndRestart();
}

void InstallLocalServerPage() {
    CPrefsPageFactory previous = GetPrefsPageFactory();
    SetPrefsPageFactory([previous](int kind) -> std::unique_ptr<IPrefsPage> {
        if (kind == ePrefsLocalServerPage)
            return std::make_unique<CLocalServerPropPage>(MakeLocalServerPageServices());
        return previous ? previous(kind) : nullptr;
    });
}
