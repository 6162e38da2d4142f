// The event dispatcher, the data-message drain and the server tasks: which handler each data
// message reaches and with which user id, what a missing parser or a throwing handler does,
// the drain's order and re-entrance, and the matching of answers to tasks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SocketTestSupport.h"
#include "core/MessageBox.h"
#include "remote/CameraSetupEvents.h"
#include "remote/EventParser.h"
#include "remote/RemoteText.h"
#include "remote/ServerTask.h"
#include "remote/SessionEvents.h"
#include "remote/TQRPServer.h"

namespace {

// Records every handler call as "<handler> <user id> <event's user id>".
class CRecordingParser : public CEventParser {
public:
    std::vector<std::string> m_calls;
    std::vector<std::string> m_reported;
    bool m_throw = false;

    void Record(const char* name, std::int32_t userId, std::int32_t eventUserId = -2) {
        m_calls.push_back(std::string(name) + " " + std::to_string(userId) +
                          (eventUserId == -2 ? "" : " " + std::to_string(eventUserId)));
    }
    void OnConnectionEvent(CProtocolIdent*, std::int32_t userId) override { Record("connection", userId); }
    void OnReceiveData(const std::uint8_t*, std::int32_t length, CProtocolIdent*, std::int32_t userId,
                       bool owns) override {
        Record(owns ? "receive-owned" : "receive", userId, length);
    }
    void OnLogonRequest(CEventLogonRequest* event, CProtocolIdent*, std::int32_t userId) override {
        Record("logon", userId, event->m_lUserId);
        if (m_throw)
            throw std::runtime_error("handler failed");
    }
    void OnLogoffRequest(CEventLogoffRequest* event, CProtocolIdent*, std::int32_t userId) override {
        Record("logoff", userId, event->m_lUserId);
    }
    void OnRemoteRuvrModeResponse(CEventRemoteRuvrResponse* event, CProtocolIdent*, std::int32_t userId) override {
        Record("ruvr-response", userId, event->m_lUserId);
    }
    void OnPingRequest(CEventPingRequest* event, CProtocolIdent*, std::int32_t userId) override {
        Record("ping", userId, event->m_lUserId);
    }
    void OnUnparsedData(const std::uint8_t*, std::int32_t length, CProtocolIdent*, std::int32_t userId) override {
        Record("unparsed", userId, length);
    }
    void ReportHandlerException(const std::string& text) override { m_reported.push_back(text); }
};

remotetest::Bytes Image(CEventHeader& event, std::int32_t headerUserId) {
    event.m_lUserId = headerUserId;
    return event.Serialize();
}

void Dispatch(const remotetest::Bytes& bytes, std::int32_t userId) {
    DispatchDataMessage(bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr, userId, false);
}

} // namespace

TEST(DispatchDataMessage, EachMessageReachesTheHandlerOfItsTypeWithTheSendersId) {
    CRecordingParser parser;
    CEventLogonRequest logon;
    Dispatch(Image(logon, 9), 7);
    CEventLogoffRequest logoff;
    Dispatch(Image(logoff, 3), -1);
    CEventRemoteRuvrResponse ruvr;
    Dispatch(Image(ruvr, 5), 5);
    EXPECT_EQ(parser.m_calls, (std::vector<std::string>{"receive 7 22", "logon 7 7", "receive -1 19", "logoff 3 3",
                                                          "receive 5 " + std::to_string(ruvr.Serialize().size()),
                                                          "ruvr-response 5 5"}));
}

TEST(DispatchDataMessage, BytesThatDoNotDecodeGoToUnparsedData) {
    CEventPingRequest ping;
    const remotetest::Bytes good = Image(ping, 1);
    struct Case {
        const char* name;
        remotetest::Bytes bytes;
    };
    std::vector<Case> cases = {{"18 bytes", remotetest::Bytes(good.begin(), good.begin() + 18)}};
    for (std::uint8_t type : {0, 29, 255}) {
        remotetest::Bytes bytes = good;
        bytes[14] = type;
        cases.push_back({"type", bytes});
    }
    for (const Case& c : cases) {
        CRecordingParser parser;
        Dispatch(c.bytes, 4);
        const std::string length = std::to_string(c.bytes.size());
        EXPECT_EQ(parser.m_calls, (std::vector<std::string>{"receive 4 " + length, "unparsed 4 " + length})) << c.name;
    }
}

TEST(DispatchDataMessage, WithoutBytesOnlyAnEmptyMessageIsAConnectionEvent) {
    CRecordingParser parser;
    const std::uint8_t byte = 1;
    DispatchDataMessage(nullptr, 0, nullptr, 3, false);
    DispatchDataMessage(nullptr, 5, nullptr, 4, false);
    DispatchDataMessage(&byte, 0, nullptr, 5, false);
    EXPECT_EQ(parser.m_calls, (std::vector<std::string>{"connection 3"}));
}

TEST(DispatchDataMessage, WithoutAParserEveryCallShowsTheMissingParserBox) {
    SetMessageBoxesSuppressed(true);
    TakeLastMessage();
    CEventPingRequest ping;
    Dispatch(Image(ping, 1), 1);
    EXPECT_EQ(TakeLastMessage(), u"Global CEventParser is NULL");
    DispatchDataMessage(nullptr, 0, nullptr, 1, false);
    EXPECT_EQ(TakeLastMessage(), u"Global CEventParser is NULL");
    SetMessageBoxesSuppressed(false);
}

TEST(DispatchDataMessage, AThrowingHandlerIsReportedToTheLogNotInABoxAndDispatchGoesOn) {
    SetMessageBoxesSuppressed(true);
    TakeLastMessage();
    CRecordingParser parser;
    parser.m_throw = true;
    CEventLogonRequest logon;
    // Owned bytes are freed on this way out too (the sanitizer build would see a leak).
    const remotetest::Bytes image = Image(logon, 2);
    auto* owned = new std::uint8_t[image.size()];
    std::copy(image.begin(), image.end(), owned);
    DispatchDataMessage(owned, static_cast<std::int32_t>(image.size()), nullptr, 2, true);
    EXPECT_EQ(parser.m_reported, (std::vector<std::string>{"Exception thrown from EventParser"}));
    EXPECT_EQ(TakeLastMessage(), u"");
    CEventPingRequest ping;
    Dispatch(Image(ping, 2), 2);
    EXPECT_EQ(parser.m_calls.back(), "ping 2 2");
    SetMessageBoxesSuppressed(false);
}

TEST(EventParser, TheLastConstructedParserIsGlobalUntilItGoes) {
    auto first = std::make_unique<CRecordingParser>();
    {
        CRecordingParser second;
        EXPECT_EQ(GetGlobalEventParser(), &second);
        first.reset(); // not the global one: the pointer stays
        EXPECT_EQ(GetGlobalEventParser(), &second);
    }
    EXPECT_EQ(GetGlobalEventParser(), nullptr);
}

namespace {

// A protocol identity whose callback records user ids and drains again from inside the
// first callback, as a handler's modal loop would.
class CDrainIdent : public CProtocolIdent {
public:
    std::int32_t GetEventMessageId() const override { return 2; }
    std::int32_t GetLogonMessageId() const override { return 1; }
};

CDrainIdent* g_ident = nullptr;
std::vector<std::pair<std::int32_t, bool>> g_seen;

void NestedDrainCallback(const std::uint8_t*, std::int32_t, CProtocolIdent*, std::int32_t userId, bool owns) {
    g_seen.emplace_back(userId, owns);
    if (userId == 1)
        ProcessDataMessages(*g_ident);
}

} // namespace

TEST(ProcessDataMessages, HandsEachMessageOnceOldestFirstAlsoWhenACallbackDrainsAgain) {
    CDrainIdent ident;
    g_ident = &ident;
    g_seen.clear();
    ident.SetCallback(NestedDrainCallback);
    EXPECT_FALSE(ProcessDataMessages(ident));
    EXPECT_TRUE(g_seen.empty());
    const std::uint8_t byte = 0;
    for (std::int32_t user : {1, 2, 3})
        ident.GetQueue().Push(new CDataMessage(&byte, 1, user, &ident));
    EXPECT_TRUE(ProcessDataMessages(ident));
    EXPECT_EQ(g_seen, (std::vector<std::pair<std::int32_t, bool>>{{1, false}, {2, false}, {3, false}}));
    EXPECT_EQ(ident.GetQueue().GetCount(), 0);
}

TEST(ServerTasks, AnswersTakeTheOldestTaskOfTheirTokenAndUserOnly) {
    CServerTaskQueue queue;
    CEventPreviewRequest request;
    request.m_nToken = 4;
    request.m_lUserId = 2;
    AddServerTask(queue, request, 2);
    CEventSingleShotRequest second;
    second.m_nToken = 4;
    second.m_lUserId = 2;
    AddServerTask(queue, second, 8);

    CEventPreviewResponse answer;
    answer.m_nToken = 4;
    answer.m_lUserId = 3;
    CServerTask task;
    EXPECT_FALSE(TakeServerTask(queue, answer, task));
    answer.m_lUserId = 2;
    ASSERT_TRUE(TakeServerTask(queue, answer, task));
    EXPECT_EQ(task.m_eEventType, ePreviewRequest);
    EXPECT_EQ(task.m_lReplyUserId, 2);
    ASSERT_TRUE(TakeServerTask(queue, answer, task));
    EXPECT_EQ(task.m_eEventType, eSingleShotRequest);
    EXPECT_EQ(task.m_lReplyUserId, 8);
    EXPECT_FALSE(TakeServerTask(queue, answer, task));
}

TEST(ServerTasks, AUserKeepsAtMost64TasksAndLosesThemAllWhenDropped) {
    CServerTaskQueue queue;
    CEventPingRequest ping;
    ping.m_lUserId = 1;
    for (std::uint32_t token = 0; token < 70; ++token) {
        ping.m_nToken = token;
        AddServerTask(queue, ping, 1);
    }
    ping.m_lUserId = 2;
    AddServerTask(queue, ping, 2);
    EXPECT_EQ(queue.GetCount(), 65);
    CServerTask task;
    CEventPingResponse answer;
    answer.m_lUserId = 1;
    answer.m_nToken = 5;
    EXPECT_FALSE(TakeServerTask(queue, answer, task)); // among the oldest six, dropped
    answer.m_nToken = 6;
    EXPECT_TRUE(TakeServerTask(queue, answer, task));
    EXPECT_EQ(RemoveServerTasksOfUser(queue, 1), 63);
    EXPECT_EQ(queue.GetCount(), 1);
}

TEST(MakeDisplayNickName, ReplacesControlCharactersAndCutsWithoutSplittingACharacter) {
    struct Case {
        std::string nick;
        std::string shown;
    };
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    const Case cases[] = {
        {"abc", "abc"},
        {"a\r\nb\x1B[2J\x7F", "a??b?[2J?"},
        {"bad\xFF\xC0\x80 \xE2\x82", "bad??? ??"},
        {"\xC2\x85x", "?x"},
        {std::string(253, 'x') + euro, std::string(253, 'x')},
        {std::string(252, 'x') + euro + "y", std::string(252, 'x') + euro},
        {std::string(300, 'z'), std::string(255, 'z')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeDisplayNickName(c.nick), c.shown) << c.nick.size();
}
