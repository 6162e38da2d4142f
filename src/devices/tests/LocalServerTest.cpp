#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/WaitCursor.h"
#include "devices/DeviceIoControlClient.h"
#include "devices/DeviceIoControlServer.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "devices/LocalServerManager.h"
#include "devices/LocalServerMessages.h"
#include "platform/ByteOrder.h"
#include "platform/DevicePort.h"
#include "platform/LocalNotification.h"

using byteorder::LoadLE32;
using byteorder::StoreLE32;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kLocalServerChildServerVariable = "VANTREL_TEST_LOCAL_SERVER_CHANNEL";

// The device behind the port call in these tests: a SCSI command answers with a counting pattern,
// status 1 and sense bytes 0x70 0 5 ...; any other request doubles each in byte into the out buffer.
int FakePortControl(int, std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                    std::uint32_t* returned) {
    auto* outBytes = static_cast<std::uint8_t*>(out);
    if (code == kIoctlScsiScanCmd) {
        auto* command = static_cast<SScsiScanCmd*>(in);
        for (std::uint32_t i = 0; i < outSize; ++i)
            outBytes[i] = static_cast<std::uint8_t>(i + command->cdb[0]);
        *command->srbStatus = 1;
        for (std::uint8_t i = 0; i < command->senseLength; ++i)
            command->senseBuffer[i] = static_cast<std::uint8_t>(0x70 + i);
        command->transferLength = outSize / 2;
        *returned = outSize;
        return 0;
    }
    const auto* inBytes = static_cast<const std::uint8_t*>(in);
    for (std::uint32_t i = 0; i < outSize && i < inSize; ++i)
        outBytes[i] = static_cast<std::uint8_t>(inBytes[i] * 2);
    *returned = outSize;
    return code == 0xBAD ? 31 : 0;
}

// A copy of this test program started with the variable set runs the server of that channel and
// exits when it is told to stop.
const bool gChildServer = [] {
    const char* channel = std::getenv(kLocalServerChildServerVariable);
    if (channel == nullptr)
        return false;
    SetDevicePortControl(&FakePortControl);
    {
        CDeviceIoControlServer server(channel);
        if (!server.Start())
            _exit(3);
        server.WaitForShutdown();
    }
    _exit(0);
}();

// Short, so that the socket paths below the runtime folder stay within their limit.
std::string UniqueChannel() {
    static int counter = 0;
    return "-t" + std::to_string(++counter) + "-" + std::to_string(getpid());
}

// Reads the sinks of a channel from outside, as the other side sees them.
struct SSinkView {
    explicit SSinkView(const std::string& channel) {
        const std::string uid = "-" + std::to_string(geteuid()) + channel;
        EXPECT_EQ(in.Map("VANTRELLOCALSERVERINSINK" + uid, kSinkSize), 0);
        EXPECT_EQ(out.Map("VANTRELLOCALSERVEROUTSINK" + uid, kSinkSize), 0);
    }
    CSharedMemory in;
    CSharedMemory out;
};

// Counts the wait cursor's begins and ends.
struct CCountingWaitCursor : IWaitCursor {
    CCountingWaitCursor() { SetWaitCursor(this); }
    ~CCountingWaitCursor() override { SetWaitCursor(nullptr); }
    void BeginWaitCursor() override { ++begins; }
    void EndWaitCursor() override { ++ends; }
    int begins = 0;
    int ends = 0;
};

class LocalServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        channel = UniqueChannel();
        SetDevicePortControl(&FakePortControl);
    }
    void TearDown() override {
        SetDevicePortControl(nullptr);
        CDeviceIoControlClient::RemoveChannel(channel);
        std::error_code error;
        std::filesystem::remove_all(GetPrivateRuntimeFolder("vantrel-localserver" + channel), error);
    }
    SScsiScanCmd ScsiCommand(std::uint8_t opcode) {
        SScsiScanCmd command;
        command.cdbLength = 6;
        command.cdb[0] = opcode;
        command.cdb[4] = 96;
        command.senseLength = 14;
        command.transferLength = 96;
        command.srbFlags = 0x40;
        command.srbStatus = &srbStatus;
        command.senseBuffer = sense;
        return command;
    }

    std::string channel;
    std::uint8_t srbStatus = 0x5A;
    std::uint8_t sense[14] = {};
};

TEST_F(LocalServerTest, RequestsAndPeerMessagesAreLaidOutFieldByField) {
    CDeviceIoControlClient client(channel);
    ASSERT_EQ(client.GetSetUpResult(), 0u);
    SSinkView sinks(channel);
    SScsiScanCmd command = ScsiCommand(0x12);
    for (std::uint8_t i = 0; i < 14; ++i)
        sense[i] = static_cast<std::uint8_t>(0xA0 + i);
    Bytes out(96, 0xEE);
    ASSERT_TRUE(client.DeviceIoControl(5, "/dev/sg3", kIoctlScsiScanCmd, &command, 44, out.data(), 96,
                                       nullptr, true));

    const std::uint8_t* job = sinks.in.Data();
    const std::uint32_t header[8] = {kJobMarker, 197, 8, 0, kIoctlScsiScanCmd, 44, 96, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(LoadLE32(job + 4 * i), header[i]) << "field " << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(job + 32), 8), "/dev/sg3");
    const std::uint8_t* block = job + 40;
    EXPECT_EQ(LoadLE32(block + 4), 44u);
    EXPECT_EQ(LoadLE32(block + 8), 0x40u);
    EXPECT_EQ(block[12], 6);
    EXPECT_EQ(block[13], 14);
    EXPECT_EQ(LoadLE32(block + 16), 96u);
    EXPECT_EQ(block[20], 0x12);
    EXPECT_EQ(block[24], 96);
    EXPECT_EQ(LoadLE32(block + 36), 0u); // the caller's addresses never travel
    EXPECT_EQ(LoadLE32(block + 40), 0u);
    EXPECT_EQ(job[84], 0xEE);
    EXPECT_EQ(job[179], 0xEE);
    EXPECT_EQ(Bytes(job + 180, job + 183), (Bytes{0x01, 0x5A, 0x0E}));
    EXPECT_EQ(job[183], 0xA0);
    EXPECT_EQ(job[196], 0xAD);

    // A peer message: 18 bytes and its text.
    ASSERT_TRUE(client.SendWaitPeriod(5000));
    const std::uint8_t* peer = sinks.in.Data();
    EXPECT_EQ(LoadLE32(peer), kPeerMarker);
    EXPECT_EQ(LoadLE32(peer + 4), 22u);
    EXPECT_EQ(peer[8], eWaitPeriod);
    EXPECT_EQ(peer[9], 0);
    EXPECT_EQ(LoadLE32(peer + 10), 0u);
    EXPECT_EQ(LoadLE32(peer + 14), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(peer + 18), 4), "5000");
    EXPECT_EQ(client.GetWaitPeriod(), 5000u);

    // Without in data there is no status block; a name-less request counts nothing for it.
    ASSERT_TRUE(
        client.DeviceIoControl(5, "/dev/sg3", kIoctlScsiScanCmd, nullptr, 0, nullptr, 0, nullptr, true));
    EXPECT_EQ(LoadLE32(sinks.in.Data() + 4), 40u);
}

TEST_F(LocalServerTest, UnansweredRequestFailsAfterTheWaitPeriodAndTooBigIsRefusedUnwritten) {
    CDeviceIoControlClient client(channel);
    SSinkView sinks(channel);
    ASSERT_TRUE(client.SendWaitPeriod(200));
    Bytes in{1, 2, 3};
    Bytes out(8, 0x11);
    std::uint32_t count = 77;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.DeviceIoControl(5, "/dev/sg1", 0x222064, in.data(), 3, out.data(), 8, &count, false));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_EQ(GetLastDeviceIoError(), 11u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(out, Bytes(8, 0x11));

    const Bytes before(sinks.in.Data(), sinks.in.Data() + 64);
    Bytes huge(kSinkSize, 0);
    EXPECT_FALSE(client.DeviceIoControl(5, "/dev/sg1", 0x222064, nullptr, 0, huge.data(),
                                        static_cast<std::uint32_t>(huge.size()), nullptr, true));
    EXPECT_EQ(GetLastDeviceIoError(), 11u);
    EXPECT_EQ(Bytes(sinks.in.Data(), sinks.in.Data() + 64), before);
    // The SCSI block is only ever the 44-byte one.
    SScsiScanCmd command = ScsiCommand(0x12);
    EXPECT_FALSE(
        client.DeviceIoControl(5, "/dev/sg1", kIoctlScsiScanCmd, &command, 40, out.data(), 8, nullptr, true));
}

TEST_F(LocalServerTest, ServerOnAThreadAnswersJobsAndPeerMessages) {
    CDeviceIoControlServer server(channel);
    CDeviceIoControlClient client(channel);
    EXPECT_EQ(client.CountServerConsoleWindows(), 0);
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(client.CountServerConsoleWindows(), 1);
    CDeviceIoControlServer second(channel);
    EXPECT_FALSE(second.Start());

    ASSERT_TRUE(client.SendLogOn("", "/opt/vantrel/vantrel", true)); // a server runs: no wait for its start
    EXPECT_EQ(server.GetClientName(), "/opt/vantrel/vantrel");
    ASSERT_TRUE(client.SendInquiryInfo("QUORAX SCAN"));
    // No reply comes for it; the sink holds one message, so the next waits until it was read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server.GetInquiryText().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(server.GetInquiryText(), "QUORAX SCAN");
    ASSERT_TRUE(client.SendPingServer(5000));

    SScsiScanCmd command = ScsiCommand(0x28);
    Bytes out(96, 0);
    std::uint32_t count = 0;
    const std::string device = std::filesystem::temp_directory_path() / "vantrel-fake-sg";
    std::ofstream(device) << "";
    ASSERT_TRUE(
        client.DeviceIoControl(5, device, kIoctlScsiScanCmd, &command, 44, out.data(), 96, &count, false));
    EXPECT_EQ(count, 96u);
    EXPECT_EQ(out[0], 0x28);
    EXPECT_EQ(out[95], static_cast<std::uint8_t>(0x28 + 95));
    EXPECT_EQ(srbStatus, 1);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[13], 0x7D);
    EXPECT_EQ(command.transferLength, 48u);
    EXPECT_EQ(command.srbStatus, &srbStatus); // the caller's pointers stay
    EXPECT_EQ(command.senseBuffer, sense);

    // Any other request: in data out and back; the device's error comes back as the result.
    Bytes in{1, 2, 3, 4};
    Bytes doubled(4, 0);
    ASSERT_TRUE(client.DeviceIoControl(5, device, 0x222064, in.data(), 4, doubled.data(), 4, &count, false));
    EXPECT_EQ(doubled, (Bytes{2, 4, 6, 8}));
    EXPECT_FALSE(client.DeviceIoControl(5, device, 0xBAD, in.data(), 4, doubled.data(), 4, &count, false));
    EXPECT_EQ(GetLastDeviceIoError(), 31u);
    // A device that cannot be opened.
    EXPECT_FALSE(client.DeviceIoControl(5, "/nonexistent/sg9", 0x222064, in.data(), 4, doubled.data(), 4,
                                        &count, false));
    EXPECT_EQ(GetLastDeviceIoError(), 11u);

    // An asynchronous job returns at once; the server's notification says the reply waits.
    CNotificationSocket socket;
    ASSERT_EQ(socket.Open(client.GetRuntimeFolder()), 0);
    Bytes asyncOut(96, 0);
    SScsiScanCmd asyncCommand = ScsiCommand(0x08);
    ASSERT_TRUE(client.DeviceIoControl(5, device, kIoctlScsiScanCmd, &asyncCommand, 44, asyncOut.data(), 96,
                                       nullptr, true));
    SLocalNotification notification;
    ASSERT_TRUE(socket.Receive(5000, notification));
    EXPECT_EQ(notification.code, eNotifyAsyncReply);
    EXPECT_EQ(client.ReadServerResponse(), 0u);
    EXPECT_EQ(asyncOut[1], 0x09);

    client.SetNotificationSocket(&socket);
    client.PostLocalServerNotification(eNotifyStopRequest);
    server.WaitForShutdown();
    server.Stop();
    EXPECT_EQ(client.CountServerConsoleWindows(), 0);
    ASSERT_TRUE(socket.Receive(5000, notification));
    EXPECT_EQ(notification.code, eNotifyServerStopped);
    std::filesystem::remove(device);
}

// Replies written into the out sink by hand: anything that does not fit the pending request fails
// with 11 and leaves the caller's buffers as they were.
TEST_F(LocalServerTest, BadRepliesCopyNothing) {
    CDeviceIoControlClient client(channel);
    SSinkView sinks(channel);
    struct Case {
        const char* what;
        std::function<void(CDeviceIoControlMessage&, Bytes& block)> change;
        std::uint32_t result;
    };
    const Case cases[] = {
        {"good", [](CDeviceIoControlMessage&, Bytes&) {}, 0},
        {"other out length", [](CDeviceIoControlMessage& m, Bytes&) { m.dwOutDataLength = 32; }, 11},
        {"sense longer than the caller's",
         [](CDeviceIoControlMessage& m, Bytes&) { m.m_sense.assign(20, 1); }, 11},
        {"block changes its sense length", [](CDeviceIoControlMessage&, Bytes& b) { b[13] = 30; }, 11},
        {"block grows its transfer",
         [](CDeviceIoControlMessage&, Bytes& b) { StoreLE32(b.data() + 16, 4096); }, 11},
        {"two status bytes", [](CDeviceIoControlMessage& m, Bytes&) { m.m_srbStatus.assign(2, 1); }, 11},
        {"short block",
         [](CDeviceIoControlMessage& m, Bytes& b) {
             b.resize(40);
             m.dwInDataLength = 40;
         },
         11},
        {"other code", [](CDeviceIoControlMessage& m, Bytes&) { m.dwIoControlCode = 0x190013; }, 11},
        {"total past the data", [](CDeviceIoControlMessage&, Bytes&) {}, 11},
        {"peer message instead", [](CDeviceIoControlMessage&, Bytes&) {}, 11},
    };
    for (const Case& c : cases) {
        SScsiScanCmd command = ScsiCommand(0x12);
        std::memset(sense, 0, sizeof sense);
        srbStatus = 0x5A;
        Bytes out(96, 0x33);
        ASSERT_TRUE(client.DeviceIoControl(5, "/dev/sg3", kIoctlScsiScanCmd, &command, 44, out.data(), 96,
                                           nullptr, true));
        CDeviceIoControlMessage reply;
        reply.dwIoControlCode = kIoctlScsiScanCmd;
        reply.dwReturnCode = 0;
        reply.dwInDataLength = 44;
        reply.dwOutDataLength = 96;
        reply.m_srbStatus = {1};
        reply.m_sense.assign(14, 0x77);
        Bytes block(44, 0);
        SScsiScanCmd answered = command;
        answered.transferLength = 90;
        WriteScsiScanCmd(answered, block.data());
        c.change(reply, block);
        const Bytes data(static_cast<std::size_t>(reply.dwOutDataLength), 0x44);
        std::size_t written = reply.Write(sinks.out.Data(), sinks.out.Size(), block.data(), data.data());
        ASSERT_NE(written, 0u) << c.what;
        if (std::string(c.what) == "total past the data")
            StoreLE32(sinks.out.Data() + 4, static_cast<std::uint32_t>(written + 1));
        if (std::string(c.what) == "peer message instead")
            CPeerStatusMessage(ePingServer, false).Write(sinks.out.Data(), sinks.out.Size());
        EXPECT_EQ(client.ReadServerResponse(), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(out, Bytes(96, 0x44));
            EXPECT_EQ(srbStatus, 1);
            EXPECT_EQ(sense[13], 0x77);
            EXPECT_EQ(command.transferLength, 90u);
        } else {
            EXPECT_EQ(out, Bytes(96, 0x33)) << c.what;
            EXPECT_EQ(srbStatus, 0x5A) << c.what;
            EXPECT_EQ(sense[0], 0) << c.what;
            EXPECT_EQ(command.transferLength, 96u) << c.what;
        }
    }
}

TEST_F(LocalServerTest, ServerInAChildProcessStartsOnLogOnAndStopsOnRequest) {
    CDeviceIoControlClient client(channel);
    CNotificationSocket socket;
    ASSERT_EQ(socket.Open(client.GetRuntimeFolder()), 0);
    client.SetNotificationSocket(&socket);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    ASSERT_EQ(setenv(kLocalServerChildServerVariable, channel.c_str(), 1), 0);
    CCountingWaitCursor cursor;
    const bool loggedOn = client.SendLogOn(self, "client", true);
    unsetenv(kLocalServerChildServerVariable);
    ASSERT_TRUE(loggedOn);
    EXPECT_EQ(client.CountServerConsoleWindows(), 1);
    // The start of the server program shows the wait cursor, and so does the log-off.
    EXPECT_EQ(cursor.begins, 1);
    EXPECT_EQ(cursor.ends, 1);
    EXPECT_TRUE(client.SendLogOff(true));
    EXPECT_EQ(cursor.begins, 2);
    EXPECT_EQ(cursor.ends, 2);

    Bytes in{5, 6};
    Bytes out(2, 0);
    std::uint32_t count = 0;
    ASSERT_TRUE(
        client.DeviceIoControl(5, "/proc/self/exe", 0x222064, in.data(), 2, out.data(), 2, &count, false));
    EXPECT_EQ(out, (Bytes{10, 12}));
    EXPECT_EQ(count, 2u);

    client.PostLocalServerNotification(eNotifyStopRequest);
    EXPECT_EQ(client.WaitServerProcessSignal(), 0u);
    // The server's lock goes with it.
    for (int i = 0; i < 500 && client.CountServerConsoleWindows() != 0; ++i)
        usleep(10000);
    EXPECT_EQ(client.CountServerConsoleWindows(), 0);
}

TEST_F(LocalServerTest, WithoutAClientRequestsGoToThePortCall) {
    Bytes in{3, 4};
    Bytes out(2, 0);
    std::uint32_t count = 0;
    ASSERT_TRUE(
        DeviceIoControlEx(nullptr, 9, "/dev/sg1", 0x222064, in.data(), 2, out.data(), 2, &count, false));
    EXPECT_EQ(out, (Bytes{6, 8}));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(GetLastDeviceIoError(), 0u);
    EXPECT_FALSE(
        DeviceIoControlEx(nullptr, 9, "/dev/sg1", 0xBAD, in.data(), 2, out.data(), 2, &count, false));
    EXPECT_EQ(GetLastDeviceIoError(), 31u);
    SetDevicePortControl(nullptr);
    EXPECT_FALSE(
        DeviceIoControlEx(nullptr, 9, "/dev/sg1", 0x222064, in.data(), 2, out.data(), 2, &count, false));
    EXPECT_EQ(GetLastDeviceIoError(), static_cast<std::uint32_t>(ENOSYS));
}

// A client made before any log-on (a ping or the local server page's OK makes one) leaves the
// device requests on the port call: with no server to answer them they waited for ever.
TEST_F(LocalServerTest, RequestsGoToThePortCallUntilTheProgramHasLoggedOnToAServer) {
    ASSERT_NE(GetDeviceIoControlClient(), nullptr);
    {
        CLocalServerManager manager;
        EXPECT_FALSE(IsLocalServerMode());
        Bytes in{3, 4};
        Bytes out(2, 0);
        std::uint32_t count = 0;
        ASSERT_TRUE(
            DeviceIoControlEx(nullptr, 9, "/dev/sg1", 0x222064, in.data(), 2, out.data(), 2, &count, false));
        EXPECT_EQ(out, (Bytes{6, 8}));
        // Nor does the device's inquiry text go out.
        SSinkView sinks("");
        std::memset(sinks.in.Data(), 0, 64);
        SendInquiryInfo("QUORAX SCAN");
        EXPECT_EQ(LoadLE32(sinks.in.Data()), 0u);
    }
    DeleteDeviceIoControlClient();
}

TEST(LocalServerMessages, ParserRefusesInconsistentLengths) {
    CDeviceIoControlMessage job;
    job.dwIoControlCode = kIoctlScsiScanCmd;
    job.dwReturnCode = 0;
    job.m_deviceName = "/dev/sg0";
    job.dwDeviceNameLength = 8;
    job.dwInDataLength = 44;
    job.dwOutDataLength = 4;
    Bytes in(44, 1);
    Bytes out(4, 2);
    Bytes bytes(256, 0);
    const std::size_t size = job.Write(bytes.data(), bytes.size(), in.data(), out.data());
    ASSERT_EQ(size, 32u + 8 + 44 + 4 + 17);
    EXPECT_EQ(job.Write(bytes.data(), size - 1, in.data(), out.data()), 0u);
    SJobView view;
    ASSERT_TRUE(ParseJob(bytes.data(), size, view));
    EXPECT_EQ(view.header.m_deviceName, "/dev/sg0");
    EXPECT_EQ(view.outLength, 4u);
    EXPECT_EQ(view.senseLength, 14u);

    struct Case {
        std::size_t offset;
        std::uint32_t value;
    };
    const Case cases[] = {{4, static_cast<std::uint32_t>(size + 1)},
                          {4, 31},
                          {8, 0xFFFFFFF0u},
                          {20, 0x7FFFFFFFu},
                          {24, 0xFFFFFFFEu},
                          {24, 5},
                          {0, kPeerMarker}};
    for (const Case& c : cases) {
        Bytes broken = bytes;
        StoreLE32(broken.data() + c.offset, c.value);
        EXPECT_FALSE(ParseJob(broken.data(), size, view)) << c.offset << " " << c.value;
    }
    Bytes longSense = bytes;
    longSense[size - 15] = 200; // k beyond the message
    EXPECT_FALSE(ParseJob(longSense.data(), size, view));
    EXPECT_FALSE(ParseJob(bytes.data(), size - 1, view));

    CPeerStatusMessage peer;
    Bytes message(40, 0);
    ASSERT_EQ(CPeerStatusMessage(eInquiry, true, "abc").Write(message.data(), message.size()), 21u);
    ASSERT_TRUE(peer.Read(message.data(), 21));
    EXPECT_EQ(peer.m_strMessage, "abc");
    EXPECT_FALSE(peer.Read(message.data(), 20));
    StoreLE32(message.data() + 14, 0xFFFFFFF0u);
    EXPECT_FALSE(peer.Read(message.data(), message.size()));
}

TEST(LocalServerMessages, TraceForms) {
    CDeviceIoControlMessage job;
    job.m_deviceName = "/dev/sg2";
    EXPECT_EQ(DumpJobDescriptor(job).substr(0, 38), "dwCheckBytes       :1245860684\r\ndwTota");
    EXPECT_NE(DumpJobDescriptor(job).find("dwDeviceNameLength :4294967295\r\n"), std::string::npos);
    EXPECT_TRUE(DumpJobDescriptor(job).ends_with("sDeviceName        :/dev/sg2"));
    const CPeerStatusMessage peer(eLogOn, true, "x");
    EXPECT_EQ(DumpPeerStatusMessage(peer, false), "");
    EXPECT_NE(DumpPeerStatusMessage(peer, true).find("dwTotalLength     :19\r\nnPeerStatusOpcode :1\r\n"),
              std::string::npos);
}

} // namespace
