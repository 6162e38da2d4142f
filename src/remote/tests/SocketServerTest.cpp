// The socket server over real loopback connections: ids, control messages byte for byte,
// shutdown, the data messages that received events become (before a logon too), the system's
// descriptor limit, and the limits that make a bad, slow or vanishing client lose only its
// own connection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "SocketTestSupport.h"
#include "core/WindowMessagePoster.h"
#include "remote/SessionEvents.h"

namespace {

using namespace remotetest;

const Bytes kServerCloses = {0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
const Bytes kServerShuttingDown = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
WindowHandle const kWindow = reinterpret_cast<WindowHandle>(0x5120);

// A message of `id` with the event as its byte buffer.
Bytes EventMessage(std::int32_t id, CEventHeader& event) {
    const Bytes image = event.Serialize();
    CNDKMessage message(id);
    message.AddBuffer(image.data(), image.size());
    return message.ToBytes();
}

int CountPosted() {
    int count = 0;
    for (const CPostedWindowMessage& posted : GetHeadlessWindowMessagePoster().TakePosted())
        if (posted.m_window == kWindow && posted.m_message == 5120)
            ++count;
    return count;
}

class SocketServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.ListenOnPort(0));
        m_port = m_server.GetListeningPort();
        ASSERT_GT(m_port, 0);
        m_server.GetQueue().SetWindow(kWindow);
        GetHeadlessWindowMessagePoster().TakePosted();
    }

    // Connects a client and waits until the server has registered it.
    std::unique_ptr<CTestClient> Join(int receiveBuffer = 0) {
        const std::size_t before = m_server.m_joined.size();
        auto client = std::make_unique<CTestClient>(m_port, receiveBuffer);
        EXPECT_TRUE(client->IsConnected());
        EXPECT_TRUE(PumpUntil(m_server, [&] { return m_server.m_joined.size() > before; }));
        return client;
    }

    CTestServer m_server;
    int m_port = 0;
};

TEST_F(SocketServer, IdsCountOnAndControlMessagesAreAnswered) {
    auto first = Join();
    auto second = Join();
    EXPECT_EQ(m_server.m_joined, (std::vector<std::int32_t>{1, 2}));
    for (auto* client : {first.get(), second.get()}) {
        client->Send(LE32(-4));
        client->Send(LE32(0));
        EXPECT_EQ(client->Read(m_server, 8), kServerCloses);
        EXPECT_TRUE(client->ReadsEnd(m_server));
    }
    EXPECT_EQ(m_server.m_dropped, (std::vector<std::pair<std::int32_t, int>>{{1, 1}, {2, 1}}));
    auto third = Join();
    EXPECT_EQ(m_server.m_joined.back(), 3);

    // A client's ping comes back unchanged.
    CNDKMessage ping(-2);
    ping.Add(CNDKMessageData::Text(u"h\u00E9"));
    ping.AddBuffer(reinterpret_cast<const std::uint8_t*>("xyz"), 3);
    ping.Add(CNDKMessageData::Int32(-7, eNDKInt32));
    const Bytes pingBytes = ping.ToBytes();
    third->Send(pingBytes);
    EXPECT_EQ(third->Read(m_server, pingBytes.size()), pingBytes);

    // The server's ping carries its tick count; the echo reports the elapsed time.
    ASSERT_TRUE(m_server.SendPing(3));
    const Bytes serverPing = third->Read(m_server, 17);
    ASSERT_EQ(serverPing.size(), 17u);
    EXPECT_EQ(Bytes(serverPing.begin(), serverPing.begin() + 9),
              (Bytes{0xFD, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0x07}));
    EXPECT_EQ(Bytes(serverPing.begin() + 13, serverPing.end()), Bytes(4, 0));
    third->Send(serverPing);
    ASSERT_TRUE(PumpUntil(m_server, [&] { return !m_server.m_pings.empty(); }));
    EXPECT_EQ(m_server.m_pings[0].first, 3);
    EXPECT_LT(m_server.m_pings[0].second, 10000u);

    // An unknown user: the send fails and is reported, nobody else hears of it.
    EXPECT_FALSE(m_server.SendToUser(99, CNDKMessage(1)));
    EXPECT_FALSE(m_server.DropUser(98, eNDKClosedByServer));
    EXPECT_EQ(m_server.m_dropped.back(), (std::pair<std::int32_t, int>{98, 2}));
    EXPECT_EQ(m_server.m_dropped[m_server.m_dropped.size() - 2], (std::pair<std::int32_t, int>{99, 2}));
    third->Send(pingBytes);
    EXPECT_EQ(third->Read(m_server, pingBytes.size()), pingBytes);
}

TEST_F(SocketServer, ShutDownTellsEveryClientAndListeningTwiceStopsListening) {
    auto first = Join();
    auto second = Join();
    m_server.ShutDownServer();
    for (auto* client : {first.get(), second.get()}) {
        EXPECT_EQ(client->Read(m_server, 16), Concat({kServerShuttingDown, kServerCloses}));
        EXPECT_TRUE(client->ReadsEnd(m_server));
    }
    EXPECT_TRUE(m_server.m_dropped.empty());
    EXPECT_EQ(m_server.GetPort(), -1);

    ASSERT_TRUE(m_server.ListenOnPort(0));
    const int port = m_server.GetListeningPort();
    EXPECT_TRUE(m_server.GetListenError().empty());
    // Another server cannot take the port, and says why as the system does.
    CTestServer other;
    EXPECT_FALSE(other.ListenOnPort(port));
    EXPECT_EQ(other.GetListenError(), std::system_category().message(EADDRINUSE));
    EXPECT_EQ(other.GetPort(), -1);
    EXPECT_FALSE(other.ListenOnPort(70000));
    EXPECT_EQ(other.GetListenError(), "the port is not between 0 and 65535");
    EXPECT_FALSE(m_server.ListenOnPort(port));
    EXPECT_FALSE(m_server.IsListening());
    CTestClient refused(port);
    EXPECT_FALSE(refused.IsConnected());
    EXPECT_EQ(refused.GetConnectError(), ECONNREFUSED);
}

TEST_F(SocketServer, ReceivedEventsBecomeDataMessages) {
    auto client = Join();
    CEventLogonRequest logon;
    logon.m_sNickName = "abc";
    logon.m_nClientType = 2;
    logon.m_nToken = 7;
    const Bytes message = EventMessage(1, logon);
    ASSERT_EQ(Bytes(message.begin(), message.begin() + 13),
              (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 0x0B, 0x19, 0, 0, 0}));
    for (std::uint8_t byte : message) {
        client->Send({byte});
        m_server.ProcessSocketEvents(0);
    }
    ASSERT_TRUE(PumpUntil(m_server, [&] { return m_server.GetQueue().GetCount() > 0; }));
    auto queued = m_server.TakeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->m_kind, 1);
    EXPECT_EQ(queued[0]->m_userId, 1);
    EXPECT_EQ(queued[0]->m_source, static_cast<CProtocolIdent*>(&m_server));
    ASSERT_EQ(queued[0]->m_length, 25);
    EXPECT_EQ(Bytes(queued[0]->m_bytes.get(), queued[0]->m_bytes.get() + 25), logon.Serialize());
    EXPECT_EQ(CountPosted(), 1);

    // Ids 3 and 4 get the framing part of the header rebuilt in front of the data.
    CNDKMessage text(3);
    text.Add(CNDKMessageData::Text(u"ignored"));
    CNDKMessage buffer(4);
    const Bytes thirty(30, 0x5A);
    buffer.AddBuffer(thirty.data(), thirty.size());
    buffer.Add(CNDKMessageData::Int32(1));
    CNDKMessage tooHigh(5);
    tooHigh.AddBuffer(thirty.data(), thirty.size());
    CNDKMessage textOnTwo(2);
    textOnTwo.Add(CNDKMessageData::Text(u"x"));
    client->Send(Concat({text.ToBytes(), tooHigh.ToBytes(), textOnTwo.ToBytes(), buffer.ToBytes()}));
    ASSERT_TRUE(PumpUntil(m_server, [&] { return m_server.GetQueue().GetCount() >= 2; }));
    m_server.ProcessSocketEvents(20);
    queued = m_server.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    ASSERT_EQ(queued[0]->m_length, 13);
    EXPECT_EQ(Bytes(queued[0]->m_bytes.get(), queued[0]->m_bytes.get() + 13),
              (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 0x0A, 0, 0, 0, 0}));
    ASSERT_EQ(queued[1]->m_length, 43);
    EXPECT_EQ(Bytes(queued[1]->m_bytes.get(), queued[1]->m_bytes.get() + 13),
              (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0x0B, 30, 0, 0, 0}));
    EXPECT_EQ(Bytes(queued[1]->m_bytes.get() + 13, queued[1]->m_bytes.get() + 43), thirty);
    EXPECT_GE(CountPosted(), 1);
}

// A logon only names a user: what a connection sends before it is queued like the rest, and
// the server itself answers nothing.
TEST_F(SocketServer, EventsBeforeALogonAreQueuedAndNothingIsAnsweredHere) {
    auto client = Join();
    CEventPingRequest ping;
    ping.m_nToken = 9;
    CEventPingResponse stray;
    client->Send(Concat({EventMessage(2, stray), EventMessage(2, ping)}));
    ASSERT_TRUE(PumpUntil(m_server, [&] { return m_server.GetQueue().GetCount() == 2; }));
    auto queued = m_server.TakeQueued();
    EXPECT_EQ(Bytes(queued[0]->m_bytes.get(), queued[0]->m_bytes.get() + queued[0]->m_length), stray.Serialize());
    EXPECT_EQ(Bytes(queued[1]->m_bytes.get(), queued[1]->m_bytes.get() + queued[1]->m_length), ping.Serialize());
    EXPECT_EQ(queued[1]->m_userId, 1);
    Bytes nothing;
    m_server.ProcessSocketEvents(20);
    EXPECT_FALSE(client->ReadAvailable(nothing, 1));
    EXPECT_TRUE(nothing.empty());

    m_server.SetUserName(1, u"Zo\u00EB");
    EXPECT_EQ(m_server.LookupUserName(1), "Zo\xEB");
    EXPECT_TRUE(m_server.DropUser(1, eNDKClosedByServer));
    EXPECT_EQ(m_server.LookupUserName(1), "");
}

TEST_F(SocketServer, BadInputDropsOnlyThatClient) {
    auto bystander = Join();
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"id 0", Concat({LE32(0), LE32(0)})},
        {"id -1", Concat({LE32(-1), LE32(0)})},
        {"id -5", Concat({LE32(-5), LE32(0)})},
        {"id -9", Concat({LE32(-9), LE32(0)})},
        {"257 elements", Concat({LE32(1), LE32(257)})},
        {"buffer over 1 MiB", Concat({LE32(1), LE32(1), {0x0B}, LE32(1024 * 1024 + 1)})},
        {"text over 1 MiB",
         Concat({LE32(1), LE32(1), {0x0A, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, LE32(600000)})},
        {"64-bit text length",
         Concat({LE32(1), LE32(1), {0x0A, 0xFF, 0xFF, 0xFF}, LE32(-1), LE32(0), LE32(0x40000000)})},
    };
    for (const Case& c : cases) {
        auto client = Join();
        const std::int32_t id = m_server.m_joined.back();
        client->Send(c.bytes);
        EXPECT_EQ(client->Read(m_server, 8), kServerCloses) << c.name;
        EXPECT_TRUE(client->ReadsEnd(m_server)) << c.name;
        ASSERT_FALSE(m_server.m_dropped.empty()) << c.name;
        EXPECT_EQ(m_server.m_dropped.back(), (std::pair<std::int32_t, int>{id, 3})) << c.name;
    }

    // Messages completed before the bad one are still handled, in order.
    auto client = Join();
    const std::int32_t id = m_server.m_joined.back();
    CEventPingRequest first;
    first.m_nToken = 1;
    CEventPingRequest second;
    second.m_nToken = 2;
    client->Send(Concat({EventMessage(2, first), EventMessage(2, second), LE32(0), LE32(0)}));
    EXPECT_EQ(client->Read(m_server, 8), kServerCloses);
    auto queued = m_server.TakeQueued();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0]->m_bytes[18], 1);
    EXPECT_EQ(queued[1]->m_bytes[18], 2);
    EXPECT_EQ(m_server.m_dropped.back(), (std::pair<std::int32_t, int>{id, 3}));

    const Bytes ping = Concat({LE32(-2), LE32(0)});
    bystander->Send(ping);
    EXPECT_EQ(bystander->Read(m_server, 8), ping);
    EXPECT_EQ(m_server.GetUserCount(), 1);
}

TEST_F(SocketServer, UnfinishedMessagesAndVanishedClientsAreDropped) {
    m_server.SetMessageTimeout(300);
    auto bystander = Join();
    const Bytes partial = Concat({LE32(1), LE32(1), {0x0B}, LE32(100), {1, 2, 3}});

    // Cut by the peer closing.
    auto cut = Join();
    cut->Send(partial);
    m_server.ProcessSocketEvents(20);
    cut->Close();
    ASSERT_TRUE(PumpUntil(m_server, [&] { return m_server.m_dropped.size() == 1; }));
    EXPECT_EQ(m_server.m_dropped[0], (std::pair<std::int32_t, int>{2, 3}));

    // Gone between messages.
    auto gone = Join();
    gone->Close();
    ASSERT_TRUE(PumpUntil(m_server, [&] { return m_server.m_dropped.size() == 2; }));
    EXPECT_EQ(m_server.m_dropped[1], (std::pair<std::int32_t, int>{3, 3}));

    // Too slow to finish: dropped once the time-out has passed.
    auto slow = Join();
    EXPECT_EQ(m_server.GetNextTimeoutMs(), -1);
    slow->Send(partial);
    const auto start = Clock::now();
    ASSERT_TRUE(PumpUntil(m_server, [&] { return m_server.GetNextTimeoutMs() != -1; }));
    EXPECT_LE(m_server.GetNextTimeoutMs(), 300);
    EXPECT_EQ(slow->Read(m_server, 8), kServerCloses);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    ASSERT_EQ(m_server.m_dropped.size(), 3u);
    EXPECT_EQ(m_server.m_dropped[2], (std::pair<std::int32_t, int>{4, 3}));

    const Bytes ping = Concat({LE32(-2), LE32(0)});
    bystander->Send(ping);
    EXPECT_EQ(bystander->Read(m_server, 8), ping);
}

TEST_F(SocketServer, AClientThatStopsReadingIsDroppedWhenItsOutputIsFull) {
    m_server.SetMaxPendingOutput(1024 * 1024);
    auto bystander = Join();
    auto sleeper = Join(4096);
    CNDKMessage big(7);
    const Bytes block(64 * 1024, 0x33);
    big.AddBuffer(block.data(), block.size());
    int sends = 0;
    while (sends < 4096 && m_server.SendToUser(2, big))
        ++sends;
    EXPECT_LT(sends, 4096);
    EXPECT_EQ(m_server.m_dropped, (std::vector<std::pair<std::int32_t, int>>{{2, 2}}));
    const Bytes ping = Concat({LE32(-2), LE32(0)});
    bystander->Send(ping);
    EXPECT_EQ(bystander->Read(m_server, 8), ping);
}

TEST(SocketServerLoad, HundredClientsAtOnce) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    const int descriptorsBefore = CountOpenDescriptors();
    constexpr int kClients = 100;
    constexpr int kRounds = 20;
    {
        // No limit of its own: a hundred clients are more than the old 32.
        CTestServer server;
        ASSERT_TRUE(server.ListenOnPort(0));
        const int port = server.GetListeningPort();
        std::vector<std::unique_ptr<CTestClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<CTestClient>(port));
            ASSERT_TRUE(clients.back()->IsConnected());
            server.ProcessSocketEvents(0);
        }
        ASSERT_TRUE(PumpUntil(server, [&] { return server.GetUserCount() == kClients; }));

        // Every client sends all its pings and events before anyone reads.
        for (int i = 0; i < kClients; ++i) {
            Bytes traffic;
            for (int round = 0; round < kRounds; ++round) {
                CNDKMessage ping(-2);
                ping.Add(CNDKMessageData::Int32(i * 1000 + round));
                ping.AppendTo(traffic);
                CEventPingRequest event;
                event.m_nToken = static_cast<std::uint32_t>(round);
                const Bytes message = EventMessage(2, event);
                traffic.insert(traffic.end(), message.begin(), message.end());
            }
            ASSERT_TRUE(clients[static_cast<std::size_t>(i)]->Send(traffic));
        }
        for (int i = 0; i < kClients; ++i) {
            Bytes expected;
            for (int round = 0; round < kRounds; ++round) {
                CNDKMessage ping(-2);
                ping.Add(CNDKMessageData::Int32(i * 1000 + round));
                ping.AppendTo(expected);
            }
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            ASSERT_EQ(clients[static_cast<std::size_t>(i)]->Read(server, expected.size(), std::max(left, 1)),
                      expected)
                << "client " << i;
        }
        ASSERT_TRUE(PumpUntil(
            server, [&] { return server.GetQueue().GetCount() == kClients * kRounds; }, 10000));
        std::vector<int> nextToken(kClients + 1, 0);
        for (auto& message : server.TakeQueued()) {
            ASSERT_GE(message->m_userId, 1);
            ASSERT_LE(message->m_userId, kClients);
            ASSERT_EQ(message->m_length, 19);
            EXPECT_EQ(message->m_bytes[18], nextToken[static_cast<std::size_t>(message->m_userId)]++);
        }
        for (int user = 1; user <= kClients; ++user)
            EXPECT_EQ(nextToken[static_cast<std::size_t>(user)], kRounds);

        // At the system's descriptor limit one more connection is told -5 and closed,
        // without a callback; with a descriptor free again the next one joins.
        CTestClient extra(port);
        ASSERT_TRUE(extra.IsConnected());
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lowestFree, 0);
        close(lowestFree);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        const Bytes notice = extra.Read(server, 8);
        const bool ended = extra.ReadsEnd(server);
        setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(notice, kServerCloses);
        EXPECT_TRUE(ended);
        EXPECT_EQ(server.m_joined.size(), static_cast<std::size_t>(kClients));
        EXPECT_TRUE(server.m_dropped.empty());
        CTestClient later(port);
        ASSERT_TRUE(later.IsConnected());
        EXPECT_TRUE(PumpUntil(server, [&] { return server.GetUserCount() == kClients + 1; }));
        EXPECT_LT(Clock::now(), deadline);
    }
    EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore);
}

// A burst of clients that all connect before the server accepts any of them, each sending
// its first message in three pieces: the listen queue holds them all and every one is
// answered.
TEST(SocketServerLoad, HundredClientsConnectingAtOnceAreAllServed) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    const auto left = [&] {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<long long>(1, rest.count()));
    };
    constexpr int kClients = 100;
    CTestServer server;
    ASSERT_TRUE(server.ListenOnPort(0));
    const int port = server.GetListeningPort();
    std::vector<std::unique_ptr<CTestClient>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<CTestClient>(port, CTestClient::SStartOnly{}));
    // The kernel completes every connection on its own; the server has not run yet.
    const auto connectDeadline = Clock::now() + std::chrono::seconds(5);
    int connected = 0;
    for (auto& client : clients) {
        const int wait = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(connectDeadline - Clock::now()).count());
        connected += client->WaitConnected(wait) ? 1 : 0;
    }
    ASSERT_EQ(connected, kClients);
    std::vector<Bytes> pings;
    for (int i = 0; i < kClients; ++i) {
        CNDKMessage ping(-2);
        ping.Add(CNDKMessageData::Int32(i));
        pings.push_back(ping.ToBytes());
        const Bytes& bytes = pings.back();
        const std::size_t third = bytes.size() / 3;
        ASSERT_TRUE(clients[std::size_t(i)]->Send(Bytes(bytes.begin(), bytes.begin() + third)));
        ASSERT_TRUE(clients[std::size_t(i)]->Send(Bytes(bytes.begin() + third, bytes.begin() + 2 * third)));
        ASSERT_TRUE(clients[std::size_t(i)]->Send(Bytes(bytes.begin() + 2 * third, bytes.end())));
    }
    for (int i = 0; i < kClients; ++i) {
        const Bytes& expected = pings[std::size_t(i)];
        ASSERT_EQ(clients[std::size_t(i)]->Read(server, expected.size(), left()), expected) << "client " << i;
    }
    EXPECT_EQ(server.m_joined.size(), static_cast<std::size_t>(kClients));
    EXPECT_TRUE(server.m_dropped.empty());
}

// A client written in another language speaks the same bytes.
TEST(SocketServerPython, RefusalEchoAndLeave) {
    if (std::system("python3 -c 'import socket, struct' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not available";
    CTestServer server;
    ASSERT_TRUE(server.ListenOnPort(0));
    const int port = server.GetListeningPort();
    CTestServer closed;
    ASSERT_TRUE(closed.ListenOnPort(0));
    const int closedPort = closed.GetListeningPort();
    EXPECT_FALSE(closed.ListenOnPort(closedPort));

    const std::string script = R"(
import socket, struct, sys
port, closed = int(sys.argv[1]), int(sys.argv[2])
try:
    socket.create_connection(('127.0.0.1', closed), timeout=10)
    print('connected to a closed port'); sys.exit(1)
except ConnectionRefusedError:
    pass
s = socket.create_connection(('127.0.0.1', port), timeout=10)
def read(n):
    data = b''
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk: break
        data += chunk
    return data
ping = struct.pack('<ii', -2, 2) + b'\x07' + struct.pack('<q', 12345) + b'\x0b' + struct.pack('<I', 3) + b'abc'
s.sendall(ping)
if read(len(ping)) != ping: print('bad echo'); sys.exit(1)
s.sendall(struct.pack('<ii', -4, 0))
if read(8) != struct.pack('<ii', -5, 0): print('no -5'); sys.exit(1)
if s.recv(1) != b'': print('not closed'); sys.exit(1)
print('ok')
)";
    const std::string command =
        "python3 -c \"$VANTREL_PY\" " + std::to_string(port) + " " + std::to_string(closedPort) + " 2>&1";
    setenv("VANTREL_PY", script.c_str(), 1);
    std::string output;
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[256];
            while (fgets(line, sizeof line, pipe))
                output += line;
            pclose(pipe);
        }
        finished = true;
    });
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!finished && Clock::now() < deadline) {
        server.ProcessSocketEvents(5);
        closed.ProcessSocketEvents(0);
    }
    runner.join();
    EXPECT_EQ(output, "ok\n");
    EXPECT_EQ(server.m_dropped, (std::vector<std::pair<std::int32_t, int>>{{1, 1}}));
}

} // namespace
