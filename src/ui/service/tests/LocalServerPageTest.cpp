// The local server page against a recording manager: the wait period parsing, the connected
// display, the button results and what OK and Cancel hand back.
#include <gtest/gtest.h>

#include <functional>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/service/LocalServerPage.h"

namespace local_server_page_test {

struct CFakeServer : ILocalServerPageServices {
    bool running = false;
    int windows = 0;
    int waitPeriod = -1;
    std::string path;
    bool restartResult = true, stopResult = true, pingResult = true, hasClient = true, canCreate = true;
    std::uint32_t signal = 0;
    std::vector<std::string> calls;
    std::vector<std::uint32_t> sentWaits;
    std::vector<int> commands;
    QString labelDuringCall;
    std::function<QString()> peek;

    bool IsServerRunning() override { return running; }
    int CountServerWindows() override { return windows; }
    int GetWaitPeriod() override { return waitPeriod; }
    std::string GetServerPath() override { return path; }
    void SetServerPath(const std::string& p) override { path = p; }
    bool ChooseServerProgram(std::string& p, QWidget*) override { return p = "/opt/server/Hostbridge64", true; }
    bool RestartServer() override { return Note("restart"), restartResult; }
    bool StopServer() override { return Note("stop"), stopResult; }
    bool HasClient() override { return hasClient; }
    bool CreateClient() override { return Note("create"), canCreate; }
    bool PingServer(std::uint32_t w) override { return Note("ping " + std::to_string(w)), pingResult; }
    bool SendWaitPeriod(std::uint32_t w) override { return sentWaits.push_back(w), true; }
    void PostServerCommand(int command) override { commands.push_back(command); }
    std::uint32_t WaitServerProcessSignal() override { return Note("wait"), signal; }
    void ResetServerEvents() override { Note("reset"); }
    void Sleep(int ms) override { Note("sleep " + std::to_string(ms)); }
    void Note(const std::string& call) {
        calls.push_back(call);
        if (peek)
            labelDuringCall = peek();
    }
};

std::int64_t gSeenLParam = 0;
void PreviousCallback(std::int64_t, std::int64_t lParam) { gSeenLParam = lParam; }

class LocalServerPageTest : public ::testing::Test {
protected:
    LocalServerPageTest() {
        auto server = std::make_unique<CFakeServer>();
        m_server = server.get();
        m_server->running = true;
        m_server->windows = 1;
        m_saved = ExchangeLocalServerMessageCallback(&PreviousCallback);
        SetLocalServerAutoRestart(true);
        m_page = std::make_unique<CLocalServerPropPage>(std::move(server));
    }
    ~LocalServerPageTest() override {
        m_page.reset();
        ExchangeLocalServerMessageCallback(m_saved);
        SetLocalServerAutoRestart(true);
    }
    QString Text(int id) const { return m_page->GetControlText(id); }
    void SetWait(const QString& text) {
        static_cast<QLineEdit*>(m_page->GetControl(CLocalServerPropPage::kWaitPeriodEdit))->setText(text);
    }
    CFakeServer* m_server;
    LocalServerMessageCallback m_saved;
    std::unique_ptr<CLocalServerPropPage> m_page;
};

TEST_F(LocalServerPageTest, ReadsTheWaitPeriod) {
    m_page->GetWidget();
    const struct {
        const char* text;
        int value;
        bool valid;
    } cases[] = {{" 15 ", 15, true}, {"1.5", 20000, false}, {"-1", -1, true}, {"", 20000, false},
                 {"  ", 0, true}, {"1 5", 1, true}, {"99999999999", 20000, false}, {"-2", 20000, false},
                 {"12a", 20000, false}};
    for (const auto& c : cases) {
        SetWait(QString::fromLatin1(c.text));
        bool valid = !c.valid;
        EXPECT_EQ(m_page->ReadWaitPeriod(valid), c.value) << c.text;
        EXPECT_EQ(valid, c.valid) << c.text;
    }
}

TEST_F(LocalServerPageTest, ShowsTheConnectionFromTheManager) {
    const struct {
        bool running;
        int windows;
        const char* state;
        bool enabled;
        const char* show;
    } cases[] = {{true, 0, "Not connected", false, "Show Server"},
                 {false, 1, "Not connected", false, "Show Server"},
                 {true, 1, "OK", true, "Show Server"},
                 {true, 2, "OK", true, "Hide Server"}};
    m_server->waitPeriod = 250;
    m_server->path = "/opt/server/Hostbridge64";
    m_page->GetWidget();
    for (const auto& c : cases) {
        for (int id : {2223, 2224, 2225, 2226})
            static_cast<QLabel*>(m_page->GetControl(id))->setText(QStringLiteral("old"));
        m_server->running = c.running;
        m_server->windows = c.windows;
        m_page->RefreshLocalServerPage();
        EXPECT_EQ(Text(1024), QString::fromLatin1(c.state));
        for (int id : {2215, 2216, 2213})
            EXPECT_EQ(m_page->GetControl(id)->isEnabled(), c.enabled) << id;
        EXPECT_EQ(Text(2213), QString::fromLatin1(c.show));
        EXPECT_EQ(Text(2219), QStringLiteral("250"));
        EXPECT_EQ(Text(2221), QStringLiteral("/opt/server/Hostbridge64"));
        for (int id : {2223, 2224, 2225, 2226})
            EXPECT_EQ(Text(id).isEmpty(), !c.enabled) << id;
    }
    m_server->waitPeriod = -1;
    m_page->RefreshLocalServerPage();
    EXPECT_EQ(Text(2219), QStringLiteral("-1"));
}

TEST_F(LocalServerPageTest, ButtonsShowWaitingThenTheirResult) {
    m_page->GetWidget();
    m_server->peek = [this] { return Text(2223) + Text(2224) + Text(2225); };
    for (bool ok : {true, false}) {
        m_server->restartResult = m_server->stopResult = m_server->pingResult = ok;
        const QString result = ok ? QStringLiteral("OK") : QStringLiteral("failed");
        m_server->calls.clear();
        m_page->OnStart();
        EXPECT_EQ(m_server->labelDuringCall, QStringLiteral("please wait..."));
        EXPECT_EQ(Text(2223), result);
        m_page->OnStop();
        EXPECT_EQ(m_server->labelDuringCall, QStringLiteral("please wait..."));
        EXPECT_EQ(Text(2224), result);
        EXPECT_TRUE(Text(2223).isEmpty());
        SetWait(QStringLiteral("x"));
        m_page->OnPing();
        EXPECT_EQ(Text(2225), result);
        EXPECT_EQ(m_server->calls, (std::vector<std::string>{"restart", "stop", "ping 20000"}));
    }
    // Without a client that can be made, Ping fails without pinging.
    m_server->hasClient = m_server->canCreate = false;
    m_server->pingResult = true;
    m_server->calls.clear();
    m_page->OnPing();
    EXPECT_EQ(Text(2225), QStringLiteral("failed"));
    EXPECT_EQ(m_server->calls, (std::vector<std::string>{"create"}));
    // Show while one window runs, hide while the console shows too.
    m_server->windows = 1;
    m_page->OnShowHide();
    m_server->windows = 2;
    m_page->OnShowHide();
    EXPECT_EQ(m_server->commands, (std::vector<int>{7, 8}));
}

TEST_F(LocalServerPageTest, OwnsTheCallbackWhileOpenAndOkSendsOnlyAValidWaitPeriod) {
    m_page->GetWidget();
    EXPECT_FALSE(GetLocalServerAutoRestart());
    // The page's hook refreshes on peer messages and hides the previous one.
    m_server->running = false;
    LocalServerMessageCallback hook = ExchangeLocalServerMessageCallback(nullptr);
    ExchangeLocalServerMessageCallback(hook);
    gSeenLParam = 0;
    hook(0, 9);
    EXPECT_EQ(gSeenLParam, 0);
    EXPECT_EQ(Text(1024), QStringLiteral("Not connected"));

    SetWait(QStringLiteral("1.5"));
    m_page->OnOK();
    EXPECT_TRUE(m_server->sentWaits.empty());
    EXPECT_TRUE(GetLocalServerAutoRestart());
    EXPECT_EQ(ExchangeLocalServerMessageCallback(&PreviousCallback), &PreviousCallback);

    auto server = std::make_unique<CFakeServer>();
    CFakeServer* second = server.get();
    second->windows = 1;
    CLocalServerPropPage page(std::move(server));
    page.GetWidget();
    static_cast<QLineEdit*>(page.GetControl(CLocalServerPropPage::kWaitPeriodEdit))->setText(QStringLiteral(" 300"));
    page.OnOK();
    EXPECT_EQ(second->sentWaits, (std::vector<std::uint32_t>{300}));
}

TEST_F(LocalServerPageTest, ClosingWithoutAServerRestartsItWhenItsSignalDoesNotCome) {
    m_page->GetWidget();
    m_server->windows = 0;
    m_server->signal = 258;
    m_server->calls.clear();
    m_page->OnCancel();
    EXPECT_EQ(m_server->calls, (std::vector<std::string>{"wait", "reset", "sleep 1000", "restart"}));
    EXPECT_TRUE(GetLocalServerAutoRestart());
    // A second close does nothing more.
    m_page->OnOK();
    EXPECT_EQ(m_server->calls.size(), 4u);
}

} // namespace local_server_page_test
