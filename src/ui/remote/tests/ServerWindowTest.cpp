// The server window over real loopback connections: the logon answer byte for byte, every
// request routed to the main frame and its answer back to the client that asked, the logon
// gate, responses sent by clients, the log lines, the settings, start and stop, and the list
// of users.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ServerWindowTestSupport.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/remote/TQRPServerWindowLink.h"
#include "platform/StringConversions.h"
#include "core/UIMessage.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "remote/CameraSetupEvents.h"
#include "remote/EventHeader.h"
#include "remote/NDKMessage.h"
#include "remote/SessionEvents.h"

namespace {

namespace fs = std::filesystem;

// Answers every forwarded request but ping and progress with a response of the next type,
// its token and user id and a code per type; at once, or when told to.
class CFakeMainFrame : public IRemoteMainFrame {
public:
    explicit CFakeMainFrame(CTQRPServerDlg& window) : m_window(window) {}

    int PostRemoteEvent(const CEventHeader& event, std::int32_t userId, bool) override {
        m_types.push_back(event.m_eEventType);
        const int type = event.m_eEventType;
        if (type == ePingRequest || type == eProgressRequest)
            return 1;
        std::unique_ptr<CEventHeader> answer = CreateEventByType(type + 1);
        answer->m_nToken = event.m_nToken;
        answer->m_lUserId = userId;
        if (auto* response = dynamic_cast<CEventHeaderResponse*>(answer.get()))
            response->m_lVantrelErrorCode = CodeFor(type);
        if (m_later) {
            m_pending.push_back(std::move(answer));
            return 1;
        }
        m_window.DeliverRemoteResponse(*answer);
        return 0;
    }
    void AnswerPending() {
        for (auto& answer : m_pending)
            m_window.DeliverRemoteResponse(*answer);
        m_pending.clear();
    }
    static std::int32_t CodeFor(int type) {
        switch (type) {
        case ePutCameraSetupRequest: return eErrorVantrelCaptureTypeInvalid;
        case eSingleShotRequest: return eErrorVantrelBusy;
        case eScanRuvoRequest: return eErrorVantrel;
        default: return eErrorOK;
        }
    }

    CTQRPServerDlg& m_window;
    std::vector<int> m_types;
    bool m_later = false;
    std::vector<std::unique_ptr<CEventHeader>> m_pending;
};

const Bytes kLogonFrame = {0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x0B, 0x19, 0, 0, 0};
// Nick "abc", client type 2, token 7; the header's user id byte is filled in.
Bytes LogonRequestImage(std::uint8_t headerUserId) {
    return {headerUserId, 0, 0, 0, 0x01, 0, 0, 0, 0x0B, 0x0C, 0, 0, 0, 0x01, 0x01, 0, 0, 0, 0x07,
            0x02, 0x00, 0x03, 'a', 'b', 'c'};
}
Bytes LogonAnswer() {
    Bytes bytes = {0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x0B, 0x28, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x0B, 0x1B, 0, 0, 0,
                   0x01, 0x02, 0, 0, 0, 0x07, 0x01, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x0B};
    for (char c : std::string("TQRPVantrel"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

QString LogText(CTQRPServerDlg& window) {
    return qobject_cast<QPlainTextEdit*>(GetDlgItem(&window, 1002))->toPlainText();
}
QListWidget* UserList(CTQRPServerDlg& window) {
    return qobject_cast<QListWidget*>(GetDlgItem(&window, 1003));
}

class ServerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::path(testing::TempDir()) /
                   ("server-window-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        SetServerSettingsPath((m_folder / "UserLinks.ini").string());
        m_window = std::make_unique<CTQRPServerDlg>();
        m_frame = std::make_unique<CFakeMainFrame>(*m_window);
        m_window->SetMainFrame(m_frame.get());
    }
    void TearDown() override {
        m_window.reset();
        SetServerSettingsPath("TQRPServer.ini");
        fs::remove_all(m_folder);
    }
    // A client logged on as "abc" with token 7.
    std::unique_ptr<CClient> LoggedOnClient(int port) {
        auto client = std::make_unique<CClient>(port);
        Bytes request = kLogonFrame;
        const Bytes image = LogonRequestImage(1);
        request.insert(request.end(), image.begin(), image.end());
        client->Send(request);
        client->ReadMessage();
        return client;
    }

    fs::path m_folder;
    std::unique_ptr<CTQRPServerDlg> m_window;
    std::unique_ptr<CFakeMainFrame> m_frame;
};

} // namespace

// The window as the program makes it: showing it refreshes it, so the address it is reached
// at is filled in although the server was not started automatically.
TEST(ServerWindowShown, ShowingTheWindowShowsTheAddressItIsReachedAt) {
    const fs::path folder = fs::path(testing::TempDir()) / "server-window-shown";
    fs::remove_all(folder);
    fs::create_directories(folder);
    SetServerSettingsPath((folder / "UserLinks.ini").string());
    InstallTQRPServerWindowFactory();
    IRemoteServerWindow* server = GetTQRPServerDlg();
    ASSERT_NE(server, nullptr);
    QWidget* window = server->GetWindow();
    auto* address = qobject_cast<QLabel*>(GetDlgItem(window, 1011));
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(address->text().isEmpty());
    EXPECT_FALSE(window->isVisible());
    ShowTQRPServerDlg(true);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(address->text(), QStringLiteral("127.0.0.1"));
    ShowTQRPServerDlg(false);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isEnabled());
    DestroyTQRPServerDlg();
    EXPECT_EQ(GetExistingTQRPServerDlg(), nullptr);
    SetRemoteServerWindowFactory(nullptr);
    SetServerSettingsPath("TQRPServer.ini");
    fs::remove_all(folder);
}

TEST_F(ServerWindow, ALogonIsAnsweredByteForByteToTheConnectionWhateverItsHeaderSays) {
    const int port = StartOnFreePort(*m_window);
    ASSERT_GT(port, 0);
    std::vector<std::unique_ptr<CClient>> clients;
    for (std::uint8_t headerUserId : {1, 9}) {
        CClient& client = *clients.emplace_back(std::make_unique<CClient>(port));
        ASSERT_TRUE(client.IsConnected());
        Bytes request = kLogonFrame;
        const Bytes image = LogonRequestImage(headerUserId);
        request.insert(request.end(), image.begin(), image.end());
        ASSERT_TRUE(client.Send(request));
        Bytes expected = LogonAnswer();
        // The second connection is user 2.
        expected[13] = headerUserId == 1 ? 1 : 2;
        EXPECT_EQ(client.Read(expected.size()), expected) << int(headerUserId);
        const std::int32_t user = expected[13];
        ASSERT_TRUE(RunUntil([&] { return UserList(*m_window)->count() == user; }));
        EXPECT_EQ(m_window->GetUserName(user), u"abc");
        EXPECT_EQ(UserList(*m_window)->item(user - 1)->text(), QStringLiteral("abc"));
    }
    EXPECT_TRUE(m_frame->m_types.empty());
}

TEST_F(ServerWindow, EveryRequestReachesTheMainFrameAndItsAnswerTheClientThatAsked) {
    const int port = StartOnFreePort(*m_window);
    auto client = LoggedOnClient(port);
    struct Case {
        int type;
        std::uint32_t token;
    };
    const Case cases[] = {{5, 11}, {7, 12}, {9, 13}, {11, 14}, {13, 15}, {15, 16}, {19, 17}, {23, 18}};
    for (const Case& c : cases) {
        // The header's user id is not the connection's: the answer still comes back here.
        ASSERT_TRUE(client->Send(Request(c.type, c.token, 5)));
        std::unique_ptr<CEventHeader> answer = client->ReadEvent();
        ASSERT_NE(answer, nullptr) << c.type;
        EXPECT_EQ(answer->m_eEventType, c.type + 1);
        EXPECT_EQ(answer->m_nToken, c.token);
        EXPECT_EQ(answer->m_lUserId, 1);
        EXPECT_EQ(dynamic_cast<CEventHeaderResponse&>(*answer).m_lVantrelErrorCode, CFakeMainFrame::CodeFor(c.type))
            << c.type;
    }
    // A ping is answered once, by the window; progress and the program's own logon and
    // logoff events get nothing. The next ping's answer shows nothing else came between.
    client->Send(Request(ePingRequest, 20));
    std::unique_ptr<CEventHeader> pong = client->ReadEvent();
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->m_eEventType, ePingResponse);
    EXPECT_EQ(pong->m_nToken, 20u);
    for (int type : {eProgressRequest, eVantrelLogonRequest, eVantrelLogoffRequest})
        client->Send(Request(type, 21));
    client->Send(Request(ePingRequest, 22));
    pong = client->ReadEvent();
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->m_eEventType, ePingResponse);
    EXPECT_EQ(pong->m_nToken, 22u);
    EXPECT_EQ(m_frame->m_types, (std::vector<int>{5, 7, 9, 11, 13, 15, 19, 23, 17, 21, 17}));

    // Logging on is no condition: after a logoff a request still reaches the main frame, and
    // a connection that never logged on is answered like any other.
    client->Send(Request(eLogoffRequest, 30));
    std::unique_ptr<CEventHeader> logoff = client->ReadEvent();
    ASSERT_NE(logoff, nullptr);
    EXPECT_EQ(logoff->m_eEventType, eLogoffResponse);
    EXPECT_EQ(dynamic_cast<CEventHeaderResponse&>(*logoff).m_lVantrelErrorCode, 0);
    client->Send(Request(ePutCameraSetupRequest, 31));
    std::unique_ptr<CEventHeader> after = client->ReadEvent();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->m_eEventType, ePutCameraSetupResponse);
    EXPECT_EQ(after->m_nToken, 31u);
    EXPECT_EQ(dynamic_cast<CEventHeaderResponse&>(*after).m_lVantrelErrorCode, eErrorVantrelCaptureTypeInvalid);
    ASSERT_TRUE(RunUntil([&] { return UserList(*m_window)->count() == 0; }));

    CClient stranger(port);
    ASSERT_TRUE(stranger.IsConnected());
    for (const Case& c : {Case{ePingRequest, 40}, Case{eGetCameraSetupRequest, 41}, Case{eScanRuvoRequest, 42}}) {
        ASSERT_TRUE(stranger.Send(Request(c.type, c.token)));
        std::unique_ptr<CEventHeader> answer = stranger.ReadEvent();
        ASSERT_NE(answer, nullptr) << c.type;
        EXPECT_EQ(answer->m_eEventType, c.type + 1);
        EXPECT_EQ(answer->m_nToken, c.token);
        EXPECT_EQ(answer->m_lUserId, 2);
        EXPECT_EQ(dynamic_cast<CEventHeaderResponse&>(*answer).m_lVantrelErrorCode, CFakeMainFrame::CodeFor(c.type))
            << c.type;
    }
    EXPECT_EQ(std::vector<int>(m_frame->m_types.begin() + 11, m_frame->m_types.end()),
              (std::vector<int>{7, 17, 5, 19}));
    EXPECT_EQ(UserList(*m_window)->count(), 0);
}

TEST_F(ServerWindow, LaterAnswersAreSentWhenGivenInTheOrderTheRequestsCame) {
    const int port = StartOnFreePort(*m_window);
    auto client = LoggedOnClient(port);
    m_frame->m_later = true;
    client->Send(Request(eGetCameraSetupRequest, 8));
    client->Send(Request(ePreviewRequest, 8));
    ASSERT_TRUE(RunUntil([&] { return m_frame->m_pending.size() == 2; }));
    EXPECT_EQ(m_window->GetServerTasks().GetCount(), 2);
    m_frame->AnswerPending();
    for (int type : {eGetCameraSetupResponse, ePreviewResponse}) {
        std::unique_ptr<CEventHeader> answer = client->ReadEvent();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->m_eEventType, type);
        EXPECT_EQ(answer->m_nToken, 8u);
    }
    EXPECT_EQ(m_window->GetServerTasks().GetCount(), 0);
}

TEST_F(ServerWindow, ResponsesSentByAClientAreOnlyLogged) {
    const int port = StartOnFreePort(*m_window);
    auto client = LoggedOnClient(port);
    m_frame->m_later = true;
    client->Send(Request(ePreviewRequest, 3));
    ASSERT_TRUE(RunUntil([&] { return m_frame->m_pending.size() == 1; }));
    // The client answers its own request: it takes no task and goes nowhere.
    client->Send(Request(ePreviewResponse, 3));
    client->Send(Request(ePingRequest, 4));
    std::unique_ptr<CEventHeader> next = client->ReadEvent();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->m_eEventType, ePingResponse);
    EXPECT_EQ(m_window->GetServerTasks().GetCount(), 1);
    ASSERT_TRUE(RunUntil([&] { return LogText(*m_window).contains(QStringLiteral("---> ePreviewResponse from user 1")); }));
    m_frame->AnswerPending();
    next = client->ReadEvent();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->m_eEventType, ePreviewResponse);
}

// Bytes that are no event (too short, or a type byte outside 1 to 28) are logged with their
// count as they reached the dispatcher; nothing is answered or forwarded, and the client
// that sent them is served on as before.
TEST_F(ServerWindow, DataThatIsNoEventIsLoggedWithItsSizeAndTheClientStaysServed) {
    const int port = StartOnFreePort(*m_window);
    ASSERT_GT(port, 0);
    auto client = LoggedOnClient(port);
    const auto header = [](std::uint8_t type) {
        CEventHeader bare;
        bare.m_eEventType = type;
        return bare.Serialize();
    };
    const auto message = [](std::int32_t id, const Bytes& buffer) {
        CNDKMessage framed(id);
        framed.AddBuffer(buffer.data(), buffer.size());
        return framed.ToBytes();
    };
    struct Case {
        Bytes sent;
        int count; // bytes handed to the dispatcher
    } cases[] = {
        {message(2, Bytes(10, 0x11)), 10},
        {message(2, header(0)), 19},
        {message(2, header(29)), 19},
        {message(2, header(255)), 19},
        // Under id 3 the 13-byte lead is put in front of the 3 bytes sent.
        {message(3, Bytes{1, 2, 3}), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const QString before = LogText(*m_window);
        ASSERT_TRUE(client->Send(c.sent));
        const QString line = QStringLiteral("* Received message via Sockets*\r\nReceived some data (bytes: %1) - but "
                                            "could'nt parse it!\r\n *")
                                 .arg(c.count);
        const auto added = [&] {
            QString text = LogText(*m_window).mid(before.size());
            return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        };
        EXPECT_TRUE(RunUntil([&] { return added().contains(line); })) << added().toStdString();
        // Still connected and answered.
        ASSERT_TRUE(client->Send(Request(ePingRequest, 40)));
        std::unique_ptr<CEventHeader> answer = client->ReadEvent();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->m_eEventType, ePingResponse);
        EXPECT_EQ(answer->m_nToken, 40u);
    }
    EXPECT_EQ(UserList(*m_window)->count(), 1);
    // Only the pings reached the main frame.
    EXPECT_EQ(m_frame->m_types, std::vector<int>(std::size(cases), ePingRequest));
}

TEST_F(ServerWindow, WithoutAMainFrameARequestIsAnsweredInaccessible) {
    m_window->SetMainFrame(nullptr);
    const int port = StartOnFreePort(*m_window);
    auto client = LoggedOnClient(port);
    client->Send(Request(eSingleShotRequest, 6));
    std::unique_ptr<CEventHeader> answer = client->ReadEvent();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_eEventType, eSingleShotResponse);
    EXPECT_EQ(answer->m_nToken, 6u);
    EXPECT_EQ(dynamic_cast<CEventHeaderResponse&>(*answer).m_lVantrelErrorCode, eErrorVantrelInaccessible);
    EXPECT_EQ(m_window->GetServerTasks().GetCount(), 0);
}

TEST_F(ServerWindow, AUserDroppedByTheNetworkLeavesTheListAndLosesItsTasks) {
    const int port = StartOnFreePort(*m_window);
    auto client = LoggedOnClient(port);
    m_frame->m_later = true;
    client->Send(Request(eMultiShotRequest, 2));
    ASSERT_TRUE(RunUntil([&] { return m_frame->m_pending.size() == 1 && UserList(*m_window)->count() == 1; }));
    client->Close();
    ASSERT_TRUE(RunUntil([&] { return UserList(*m_window)->count() == 0; }));
    EXPECT_EQ(m_window->GetServerTasks().GetCount(), 0);
    EXPECT_TRUE(LogText(*m_window).contains(QStringLiteral("abc")));
    EXPECT_EQ(qobject_cast<QLabel*>(GetDlgItem(m_window.get(), 1012))->text(), QStringLiteral("0"));
}

// Two logons of one connection: the map keeps the later name, the list both entries; the
// connection's logoff request is answered and takes every entry of the connection out.
TEST_F(ServerWindow, TwoLogonsOfOneConnectionAreListedTwiceAndOneLogoffRemovesBoth) {
    const int port = StartOnFreePort(*m_window);
    auto client = LoggedOnClient(port);
    CEventLogonRequest logon;
    logon.m_nToken = 8;
    logon.m_sNickName = "xyz";
    client->Send(Frame(1, logon));
    std::unique_ptr<CEventHeader> answer = client->ReadEvent();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_eEventType, eLogonResponse);
    QListWidget* list = UserList(*m_window);
    ASSERT_TRUE(RunUntil([&] { return list->count() == 2; }));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("abc"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("xyz"));
    EXPECT_EQ(m_window->GetUserName(1), u"xyz");

    client->Send(Request(eLogoffRequest, 9));
    answer = client->ReadEvent();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_eEventType, eLogoffResponse);
    EXPECT_EQ(answer->m_nToken, 9u);
    EXPECT_EQ(answer->m_lUserId, 1);
    ASSERT_TRUE(RunUntil([&] { return list->count() == 0; }));
    EXPECT_EQ(m_window->GetUserName(1), u"");
    EXPECT_TRUE(LogText(*m_window).contains(QStringLiteral("* ---> eLogoffRequest from user 1 *")));
    EXPECT_TRUE(LogText(*m_window).contains(QStringLiteral("xyz")));
    EXPECT_TRUE(m_frame->m_types.empty());
}

// Under message ids 3 and 4 a client sends an event without its 13-byte lead: the server
// rebuilds it from the framing, with the connection's own user id, and the event is answered.
TEST_F(ServerWindow, AnEventSentWithoutItsLeadUnderId4IsAnswered) {
    const int port = StartOnFreePort(*m_window);
    auto client = LoggedOnClient(port);
    // Version 1, ping request (17), token 5: the event from its 14th byte on.
    const Bytes body = {0x01, 0x11, 0x00, 0x00, 0x00, 0x05};
    CNDKMessage framed(4);
    framed.AddBuffer(body.data(), body.size());
    ASSERT_TRUE(client->Send(framed.ToBytes()));
    std::unique_ptr<CEventHeader> answer = client->ReadEvent();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_eEventType, ePingResponse);
    EXPECT_EQ(answer->m_nToken, 5u);
    EXPECT_EQ(answer->m_lUserId, 1);
}

// The browse button (enabled by the log check box) asks for a text file to save and takes the
// chosen path as the log file.
TEST_F(ServerWindow, TheBrowseButtonTakesTheChosenLogFile) {
    m_window->setEnabled(true);
    auto* browse = qobject_cast<QPushButton*>(GetDlgItem(m_window.get(), 1964));
    auto* logCheck = qobject_cast<QCheckBox*>(GetDlgItem(m_window.get(), 1014));
    if (logCheck->isChecked())
        logCheck->click();
    EXPECT_FALSE(browse->isEnabled());
    logCheck->click();
    ASSERT_TRUE(browse->isEnabled());
    const QString chosen = QString::fromStdString((m_folder / "traffic").string());
    QStringList filters;
    bool answered = false;
    auto* timer = new QTimer(m_window.get());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        filters = dialog->nameFilters();
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept();
        answered = true;
        timer->stop();
    });
    timer->start();
    browse->click();
    ASSERT_TRUE(answered);
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")}));
    EXPECT_EQ(qobject_cast<QLineEdit*>(GetDlgItem(m_window.get(), 1015))->text(), chosen + QStringLiteral(".txt"));
}

TEST_F(ServerWindow, NickNamesAreShownWithoutControlCharacters) {
    const int port = StartOnFreePort(*m_window);
    CClient client(port);
    CEventLogonRequest logon;
    logon.m_sNickName = "ev\r\nil\x1B[2J" + std::string(300, 'x');
    client.Send(Frame(1, logon));
    ASSERT_NE(client.ReadEvent(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return UserList(*m_window)->count() == 1; }));
    const std::string shown = UserList(*m_window)->item(0)->text().toStdString();
    EXPECT_EQ(shown, "ev??il?[2J" + std::string(245, 'x'));
}

TEST_F(ServerWindow, TrafficIsLoggedInShortFormInTheViewAndTheLogFile) {
    ASSERT_GT(StartOnFreePort(*m_window), 0);
    const fs::path logFile = m_folder / "server-log.txt";
    qobject_cast<QLineEdit*>(GetDlgItem(m_window.get(), 1015))->setText(QString::fromStdString(logFile.string()));
    m_window->SaveServerSettings();
    qobject_cast<QCheckBox*>(GetDlgItem(m_window.get(), 1014))->setChecked(true);
    // A data message of user 4 whose header says 4; its answer has no connection to go to.
    Bytes image = LogonRequestImage(4);
    DispatchDataMessage(image.data(), static_cast<std::int32_t>(image.size()), m_window->GetServer(), 4, false);
    const QString received = QStringLiteral("* ---> eLogonRequest from user 4 *");
    const QString sent = QStringLiteral("* <--- eLogonResponse to user 4 *");
    ASSERT_TRUE(RunUntil([&] { return LogText(*m_window).contains(sent); }));
    EXPECT_TRUE(LogText(*m_window).contains(received + QStringLiteral("\n") + sent));
    std::ifstream in(logFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const QString file = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size() / 2));
    EXPECT_TRUE(file.contains(received));
    EXPECT_TRUE(file.contains(sent));
}

TEST_F(ServerWindow, AHandlerExceptionGoesToTheLog) {
    m_window->ReportHandlerException("Exception thrown from EventParser");
    ASSERT_TRUE(RunUntil([&] { return LogText(*m_window).contains(QStringLiteral("* Exception thrown from EventParser *")); }));
}

TEST_F(ServerWindow, SettingsOfAFreshWindowAreSavedInOrder) {
    m_window->SaveServerSettings();
    const fs::path ini = m_folder / "UserLinks.ini";
    ASSERT_TRUE(fs::exists(ini));
    const char* script =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1])\n"
        "print(';'.join(k+'='+v for k,v in c['ServerStartup'].items()))\n";
    const fs::path scriptFile = m_folder / "read.py";
    std::ofstream(scriptFile) << script;
    const std::string command = "python3 '" + scriptFile.string() + "' '" + ini.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    if (!read || status != 0)
        GTEST_SKIP() << "python3 with configparser is not available";
    const std::string expected = "Top=100;Left=100;ShowState=0;Disclosure0=1;Disclosure1=0;AutoStart=0;PortNo=6000;"
                                 "Log=0;ShowDetailed=0;LogFilePath=TQRPServerLog.txt;ListenAddress=127.0.0.1\n";
    EXPECT_EQ(std::string(line), expected);

    // A second window reads them back.
    m_window.reset();
    CTQRPServerDlg again;
    EXPECT_EQ(again.GetPort(), 6000);
    EXPECT_EQ(again.GetListenAddress(), "127.0.0.1");
    EXPECT_EQ(again.pos(), QPoint(100, 100));
    EXPECT_TRUE(again.isHidden());
    EXPECT_FALSE(again.isEnabled());
    // The address shown is the listen address, not a wildcard.
    EXPECT_TRUE(again.InitNetworking());
    EXPECT_EQ(qobject_cast<QLabel*>(GetDlgItem(&again, 1011))->text(), QStringLiteral("127.0.0.1"));
}

TEST_F(ServerWindow, StartTwiceStopsAndAPortInUseKeepsTheServerForTheNextStart) {
    m_window->setEnabled(true);
    const int port = StartOnFreePort(*m_window);
    ASSERT_GT(port, 0);
    auto* start = qobject_cast<QPushButton*>(GetDlgItem(m_window.get(), 1000));
    EXPECT_EQ(start->text(), QStringLiteral("&Stop Server"));
    EXPECT_TRUE(GetDlgItem(m_window.get(), 1005)->isEnabled());
    auto client = LoggedOnClient(port);
    ASSERT_TRUE(RunUntil([&] { return UserList(*m_window)->count() == 1; }));
    m_window->OnStartStop();
    EXPECT_EQ(start->text(), QStringLiteral("&Start Server"));
    EXPECT_EQ(UserList(*m_window)->count(), 0);
    EXPECT_FALSE(GetDlgItem(m_window.get(), 1005)->isEnabled());
    EXPECT_FALSE(GetDlgItem(m_window.get(), 1007)->isEnabled());

    // Another window holds a port: this one logs the failure and keeps its server.
    CTQRPServerDlg other;
    const int taken = StartOnFreePort(other);
    ASSERT_GT(taken, 0);
    qobject_cast<QLineEdit*>(GetDlgItem(m_window.get(), 1008))->setText(QString::number(taken));
    m_window->OnStartStop();
    EXPECT_TRUE(LogText(*m_window).contains(QStringLiteral("* Server could not be started! (port %1: %2) *")
                                                .arg(taken)
                                                .arg(QString::fromStdString(std::system_category().message(EADDRINUSE)))))
        << LogText(*m_window).toStdString();
    ASSERT_NE(m_window->GetServer(), nullptr);
    EXPECT_FALSE(m_window->GetServer()->IsRunning());
    EXPECT_GT(StartOnFreePort(*m_window), 0);
    EXPECT_EQ(start->text(), QStringLiteral("&Stop Server"));
}

TEST_F(ServerWindow, UsersAreListedWithDefaultNamesAndWithoutTheMarker) {
    StartOnFreePort(*m_window);
    QListWidget* list = UserList(*m_window);
    auto* count = qobject_cast<QLabel*>(GetDlgItem(m_window.get(), 1012));
    m_window->AddUser(3, u"", true, false);
    m_window->AddUser(4, u"", true, false);
    ASSERT_TRUE(RunUntil([&] { return list->count() == 2; }));
    const QString first = list->item(0)->text();
    ASSERT_TRUE(first.startsWith(QStringLiteral("Unknown user #")));
    const int number = first.mid(14).toInt();
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Unknown user #%1").arg(number + 1));
    EXPECT_EQ(count->text(), QStringLiteral("2"));

    m_window->AddUser(5, u"Bob<Vantrel>", true, false);
    ASSERT_TRUE(RunUntil([&] { return list->count() == 3; }));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("Bob"));
    EXPECT_EQ(list->item(2)->data(Qt::UserRole).toInt(), 1);
    EXPECT_EQ(count->text(), QStringLiteral("2"));
    EXPECT_EQ(m_window->GetUserName(5), u"Bob");

    // Disconnecting goes by the entry's own user id.
    list->setCurrentRow(1);
    EXPECT_EQ(m_window->GetSelectedUserId(), 4);
    m_window->OnDisconnectUser();
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), first);
    EXPECT_FALSE(m_window->GetServerTasks().GetCount());
}

// The disconnect buttons: the selected user, then every user, is sent a logoff request with
// its own id and the server's close notice (-5), and its connection ends.
TEST_F(ServerWindow, TheDisconnectButtonsSendALogoffRequestAndCloseTheConnection) {
    const int port = StartOnFreePort(*m_window);
    auto first = LoggedOnClient(port);
    auto second = LoggedOnClient(port);
    QListWidget* list = UserList(*m_window);
    ASSERT_TRUE(RunUntil([&] { return list->count() == 2; }));
    m_window->setEnabled(true);
    const auto logoffAndClose = [](std::uint8_t userId) {
        return Bytes{0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x0B, 0x13, 0, 0, 0,    userId, 0,    0,    0,    0x01, 0,
                     0,    0, 0x0B, 0x06, 0, 0, 0, 0x01, 0x03, 0, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 0,    0,
                     0,    0};
    };
    const Bytes expectedFirst = logoffAndClose(1);
    list->setCurrentRow(0);
    ASSERT_EQ(m_window->GetSelectedUserId(), 1);
    qobject_cast<QPushButton*>(GetDlgItem(m_window.get(), 1005))->click();
    EXPECT_EQ(first->Read(expectedFirst.size() + 1), expectedFirst);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(m_window->GetUserName(1), u"");
    EXPECT_EQ(m_window->GetUserName(2), u"abc");
    EXPECT_TRUE(RunUntil([&] { return LogText(*m_window).contains(QStringLiteral("* <--- eLogoffRequest to user 1 *")); }));

    const Bytes expectedSecond = logoffAndClose(2);
    qobject_cast<QPushButton*>(GetDlgItem(m_window.get(), 1007))->click();
    EXPECT_EQ(second->Read(expectedSecond.size() + 1), expectedSecond);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(m_window->GetUserName(2), u"");
    EXPECT_EQ(qobject_cast<QLabel*>(GetDlgItem(m_window.get(), 1012))->text(), QStringLiteral("0"));
    EXPECT_TRUE(GetDlgItem(m_window.get(), 1005)->isEnabled());
    EXPECT_TRUE(GetDlgItem(m_window.get(), 1007)->isEnabled());
    EXPECT_TRUE(RunUntil([&] { return LogText(*m_window).contains(QStringLiteral("* <--- eLogoffRequest to user 2 *")); }));
    // Clear empties the log view.
    qobject_cast<QPushButton*>(GetDlgItem(m_window.get(), 1906))->click();
    EXPECT_TRUE(LogText(*m_window).isEmpty());
}

TEST_F(ServerWindow, MainFrameAnswersWithoutATaskDropTheUserExceptRemoteRawMode) {
    const int port = StartOnFreePort(*m_window);
    auto client = LoggedOnClient(port);
    ASSERT_TRUE(RunUntil([&] { return UserList(*m_window)->count() == 1; }));
    // A preview answer nobody asked for: the user leaves the list and nothing is sent.
    CEventPreviewResponse stray;
    stray.m_nToken = 40;
    stray.m_lUserId = 1;
    m_window->DeliverRemoteResponse(stray);
    ASSERT_TRUE(RunUntil([&] { return UserList(*m_window)->count() == 0; }));
    EXPECT_EQ(m_window->GetUserName(1), u"");
    // A remote raw mode answer goes out without a task; a request type is ignored.
    CEventRemoteRuvrResponse ruvr;
    ruvr.m_nToken = 41;
    ruvr.m_lUserId = 1;
    m_window->DeliverRemoteResponse(ruvr);
    CEventPreviewRequest notAnAnswer;
    notAnAnswer.m_lUserId = 1;
    m_window->DeliverRemoteResponse(notAnAnswer);
    client->Send(Request(ePingRequest, 42));
    for (int type : {eRemoteRuvrModeResponse, ePingResponse}) {
        std::unique_ptr<CEventHeader> answer = client->ReadEvent();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->m_eEventType, type);
    }
    EXPECT_TRUE(m_frame->m_types.size() == 1u && m_frame->m_types[0] == ePingRequest);
}

// Progress has no answer: a progress response of the main frame takes its request's task
// and is never sent.
TEST_F(ServerWindow, AProgressResponseOfTheMainFrameIsNeverSent) {
    const int port = StartOnFreePort(*m_window);
    auto client = LoggedOnClient(port);
    client->Send(Request(eProgressRequest, 43));
    ASSERT_TRUE(RunUntil([&] { return m_frame->m_types.size() == 1u; }));
    EXPECT_EQ(m_frame->m_types[0], eProgressRequest);
    CEventProgressResponse progress;
    progress.m_nToken = 43;
    progress.m_lUserId = 1;
    progress.m_nFinishProcentage = 50;
    m_window->DeliverRemoteResponse(progress);
    CServerTask task;
    EXPECT_FALSE(TakeServerTask(m_window->GetServerTasks(), progress, task));
    EXPECT_TRUE(RunUntil([&] { return UserList(*m_window)->count() == 1; }));
    client->Send(Request(ePingRequest, 44));
    std::unique_ptr<CEventHeader> answer = client->ReadEvent();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_eEventType, ePingResponse);
    EXPECT_EQ(answer->m_nToken, 44u);
}

TEST_F(ServerWindow, RemoveMessagesGoByUserIdOrByTheExactText) {
    StartOnFreePort(*m_window);
    QListWidget* list = UserList(*m_window);
    m_window->AddUser(7, u"Ann", true, false);
    m_window->AddUser(8, u"Ann", true, false);
    m_window->AddUser(9, u"Annie", true, false);
    ASSERT_TRUE(RunUntil([&] { return list->count() == 3; }));
    PostUIMessage("8! ", m_window->GetUIQueue(), eTQRPRemoveUser);
    ASSERT_TRUE(RunUntil([&] { return list->count() == 2; }));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Ann"));
    EXPECT_EQ(m_window->GetUserName(8), u"");
    EXPECT_EQ(m_window->GetUserName(7), u"Ann");
    PostUIMessage("Annie", m_window->GetUIQueue(), eTQRPRemoveUser);
    ASSERT_TRUE(RunUntil([&] { return list->count() == 1; }));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Ann"));
    EXPECT_EQ(m_window->GetUserName(9), u"Annie");
}

TEST_F(ServerWindow, TheDetailedLogShowsTheTransportTheUserAndTheWholeEvent) {
    ASSERT_GT(StartOnFreePort(*m_window), 0);
    qobject_cast<QCheckBox*>(GetDlgItem(m_window.get(), 1963))->setChecked(true);
    CEventGetCameraSetupRequest request;
    request.m_lUserId = 6;
    request.m_nToken = 3;
    const Bytes image = request.Serialize();
    DispatchDataMessage(image.data(), static_cast<std::int32_t>(image.size()), m_window->GetServer(), 6, false);
    const QString expected = QStringLiteral("* Received message via Sockets*\r\nUserId is: 6 *\r\n") +
                             QString::fromStdString(request.ToString());
    ASSERT_TRUE(RunUntil([&] { return LogText(*m_window).contains(QStringLiteral("UserId is: 6")); }));
    QString log = LogText(*m_window);
    log.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_TRUE(log.contains(expected)) << log.toStdString();
}

TEST_F(ServerWindow, TheDetailedLogGivesASentEventTheSizeOfTheBytesSent) {
    const int port = StartOnFreePort(*m_window);
    ASSERT_GT(port, 0);
    qobject_cast<QCheckBox*>(GetDlgItem(m_window.get(), 1963))->setChecked(true);
    CClient client(port);
    Bytes request = kLogonFrame;
    const Bytes image = LogonRequestImage(1);
    request.insert(request.end(), image.begin(), image.end());
    ASSERT_TRUE(client.Send(request));
    const Bytes answer = client.ReadMessage();
    ASSERT_GT(answer.size(), 13u);
    const QString size = QStringLiteral("m_lEventSize        : %1").arg(answer.size() - 13);
    ASSERT_TRUE(RunUntil([&] { return LogText(*m_window).contains(QStringLiteral("eLogonResponse")); }));
    const QString log = LogText(*m_window);
    // The answer's dump: its size line comes just before its type line.
    const qsizetype type = log.indexOf(QStringLiteral("m_eEventType        : eLogonResponse"));
    ASSERT_GE(type, 0) << log.toStdString();
    const qsizetype line = log.lastIndexOf(QStringLiteral("m_lEventSize"), type);
    EXPECT_EQ(log.mid(line, log.indexOf(QLatin1Char('\n'), line) - line).trimmed(), size) << log.toStdString();
}

TEST_F(ServerWindow, ChangedSettingsComeBackAndAutoStartStartsTheServer) {
    qobject_cast<QLineEdit*>(GetDlgItem(m_window.get(), 1008))->setText(QStringLiteral("0"));
    qobject_cast<QCheckBox*>(GetDlgItem(m_window.get(), 1017))->setChecked(true);
    qobject_cast<QCheckBox*>(GetDlgItem(m_window.get(), 1014))->setChecked(true);
    qobject_cast<QCheckBox*>(GetDlgItem(m_window.get(), 1963))->setChecked(true);
    qobject_cast<QLineEdit*>(GetDlgItem(m_window.get(), 1015))->setText(QStringLiteral("traffic.txt"));
    m_window->GetDisclosureManager().SetGroupOpen(0, false);
    m_window->GetDisclosureManager().SetGroupOpen(1, true);
    m_window->move(140, 120);
    m_window->SaveServerSettings();
    m_window.reset();

    CTQRPServerDlg again;
    EXPECT_EQ(again.GetPort(), 0);
    EXPECT_EQ(again.pos(), QPoint(140, 120));
    EXPECT_FALSE(again.GetDisclosureManager().IsGroupOpen(0));
    EXPECT_TRUE(again.GetDisclosureManager().IsGroupOpen(1));
    EXPECT_TRUE(qobject_cast<QCheckBox*>(GetDlgItem(&again, 1014))->isChecked());
    EXPECT_TRUE(qobject_cast<QCheckBox*>(GetDlgItem(&again, 1963))->isChecked());
    EXPECT_TRUE(GetDlgItem(&again, 1964)->isEnabledTo(&again));
    EXPECT_EQ(qobject_cast<QLineEdit*>(GetDlgItem(&again, 1015))->text(), QStringLiteral("traffic.txt"));
    ASSERT_NE(again.GetServer(), nullptr);
    EXPECT_TRUE(again.GetServer()->IsRunning());
    EXPECT_EQ(again.GetSavedShowState(), 0);
}

TEST_F(ServerWindow, CloseWindowClosesItAndRaisesTheMainWindowThePortFieldKeepsTheAccelerators) {
    EXPECT_TRUE(CTQRPServerDlg::IsCommandEnabled(CTQRPServerDlg::kCloseWindowCommand));
    // The port field passes the application's accelerators on; the table is loaded.
    EXPECT_NE(dynamic_cast<CAccelAwareEdit*>(GetDlgItem(m_window.get(), 1008)), nullptr);
    EXPECT_NE(GetSharedAccelerators(), nullptr);

    QWidget main;
    SetAppMainWindow(&main);
    main.show();
    m_window->setEnabled(true);
    m_window->show();
    EXPECT_FALSE(m_window->OnCommand(1906 + 1));
    // Command 33038 as the window gets it.
    CWindowMessageEvent command(kWmCommand, CTQRPServerDlg::kCloseWindowCommand, 0);
    EXPECT_TRUE(QCoreApplication::sendEvent(m_window.get(), &command));
    EXPECT_TRUE(m_window->isVisible()) << "closed once the command is done";
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_window->isVisible());
    SetAppMainWindow(nullptr);
}

// The window's layout with each section open or closed: no two shown controls overlap, each
// section's title stands beside its button, and everything shown lies inside the window.
TEST_F(ServerWindow, SectionsOpenOrClosedLeaveNoControlOverAnother) {
    const struct {
        bool settings;
        bool messages;
    } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    m_window->setEnabled(true);
    m_window->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("settings ") + (c.settings ? "open" : "closed") + ", messages " +
                     (c.messages ? "open" : "closed"));
        m_window->GetDisclosureManager().SetGroupOpen(0, c.settings);
        m_window->GetDisclosureManager().SetGroupOpen(1, c.messages);
        QCoreApplication::processEvents();
        std::vector<QWidget*> shown;
        for (QWidget* child : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(m_window.get()) && !child->isWindow())
                shown.push_back(child);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(m_window->rect().contains(shown[i]->geometry()))
                << shown[i]->objectName().toStdString() << " lies outside the window";
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " lies over " << shown[j]->objectName().toStdString();
        }
        for (const auto& [button, title] : {std::pair{1686, "Server settings"}, std::pair{1687, "Server messages"}}) {
            QWidget* arrow = GetDlgItem(m_window.get(), button);
            ASSERT_NE(arrow, nullptr);
            QLabel* label = nullptr;
            for (QLabel* candidate : m_window->findChildren<QLabel*>())
                if (candidate->text() == QString::fromUtf8(title))
                    label = candidate;
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(arrow->isVisibleTo(m_window.get()) && label->isVisibleTo(m_window.get()));
            EXPECT_EQ(label->geometry().center().y(), arrow->geometry().center().y()) << title;
            EXPECT_GT(label->x(), arrow->geometry().right()) << title;
        }
        // An open section shows its controls, a closed one hides them.
        EXPECT_EQ(GetDlgItem(m_window.get(), 1008)->isVisibleTo(m_window.get()), c.settings);
        EXPECT_EQ(GetDlgItem(m_window.get(), 1002)->isVisibleTo(m_window.get()), c.messages);
    }
}
