// The device link between real processes: the test server program serving the simulated film
// scanner at /dev/sg2, the built tray program, and the built server library.
#include <dlfcn.h>
#include <signal.h>

#include <thread>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "LinkFixture.h"
#include "devicelink/DeviceLinkFactory.h"
#include "devicelink/SCSIScanClient.h"
#include "devicelink/SCSIScanServer.h"
#include "devices/HWInterfaceSCSIScanPC.h"
#include "testing/ManualClock.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace {

const std::uint8_t kInquiryBlock[6] = {0x12, 0, 0, 0, 0x60, 0};

class LinkProcesses : public LinkFixture {
protected:
    // Starts the test server program and waits until it serves.
    void StartServer() {
        ASSERT_TRUE(server.Start({TestPath("VANTREL_DEVICELINK_TEST_SERVER"), "serve"}));
        ASSERT_TRUE(server.WaitForLine("ready")) << "the test server did not start";
        ASSERT_TRUE(IsServerMutexPresent());
    }
    // Ends the test server with a close-server request.
    void StopServer() {
        CManualClock clock;
        EXPECT_EQ(SCSIScanClient::SendCloseServer(clock), kScanCloseServer);
        EXPECT_TRUE(server.WaitForLine("ended 0x80D4000C"));
        EXPECT_EQ(server.Wait(), 0);
    }

    CChildProcess server;
};

TEST_F(LinkProcesses, ClientRunsRequestsOnAScannerServedByAnotherProcess) {
    StartServer();
    SCSIScanClient client(kLinkBufferSize);
    EXPECT_EQ(client.IsDeviceOpen(), kScanDeviceNotOpen);
    EXPECT_EQ(client.OpenDevice(2), 0);
    EXPECT_EQ(client.IsDeviceOpen(), 0);
    EXPECT_EQ(client.TestDevice(2), ScanStatusResult(1));

    std::uint8_t reply[0x60] = {};
    EXPECT_EQ(client.SendCommand(kInquiryBlock, 6, reply, sizeof reply, false, false), 0x00D50001);
    EXPECT_EQ(std::string(reply + 8, reply + 14), "Quorax");
    std::uint32_t status = 0;
    std::uint8_t sense[18];
    EXPECT_EQ(client.GetSense(&status, sense, sizeof sense), 0);
    EXPECT_EQ(status, 1u);

    // Polled: the reply is collected later.
    std::uint8_t polled[0x60] = {};
    EXPECT_EQ(client.SendCommand(kInquiryBlock, 6, polled, sizeof polled, false, true), 0);
    EXPECT_EQ(client.PollDataReady(10000), 0x00D50001);
    EXPECT_EQ(std::string(polled + 8, polled + 14), "Quorax");

    // Another client takes its turn on the same link and the same open device.
    {
        SCSIScanClient other(kLinkBufferSize);
        EXPECT_EQ(other.IsDeviceOpen(), 0);
        EXPECT_EQ(other.OpenDevice(2), kScanAlreadyOpen);
    }
    EXPECT_EQ(client.CloseDevice(), 0);
    EXPECT_EQ(client.CloseDevice(), kScanNotOpenOnClose);
    EXPECT_EQ(LinesWith("(0x80D4000F). SCSIScanClient::CloseDevice - Torvenmark error."), 1);
    EXPECT_TRUE(server.WaitForLine("(0x80D4000F). SCSIScanServer::CloseDevice - Torvenmark error."));
    StopServer();
    EXPECT_FALSE(IsServerMutexPresent());
}

TEST_F(LinkProcesses, RequestOfAnotherClientBetweenSignalAndCollectIsAMismatch) {
    StartServer();
    SCSIScanClient first(kLinkBufferSize);
    SCSIScanClient second(kLinkBufferSize);
    ASSERT_EQ(first.OpenDevice(2), 0); // request id 1
    // The server is held still while the first client's command (id 2) waits and the second
    // client's request (its id 1) replaces it in the header; its own signal finds one pending.
    server.Kill(SIGSTOP);
    std::uint8_t reply[0x60] = {};
    ASSERT_EQ(first.SendCommand(kInquiryBlock, 6, reply, sizeof reply, false, true), 0);
    EXPECT_EQ(second.IsDeviceOpen(), kSyncFailed);
    server.Kill(SIGCONT);
    EXPECT_EQ(first.PollDataReady(10000), kScanReplyMismatch);
    EXPECT_EQ(reply[8], 0) << "another client's reply was copied";
    StopServer();
}

TEST_F(LinkProcesses, MutexOfAKilledHolderIsReportedOnceAndThenFree) {
    CChildProcess holder;
    ASSERT_TRUE(holder.Start({TestPath("VANTREL_DEVICELINK_TEST_SERVER"), "hold"}));
    ASSERT_TRUE(holder.WaitForLine("locked"));
    holder.Kill(SIGKILL);
    holder.Wait();
    MemMap map(kLinkBufferSize + kLinkHeaderRoom, kCmdMemMapName);
    std::uint8_t* view = nullptr;
    EXPECT_EQ(map.Lock(1000, &view), kMapAbandoned);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(map.Lock(1000, &view), 0);
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(map.Unlock(), 0);
    EXPECT_EQ(map.Unlock(), kMapFailed);
}

TEST_F(LinkProcesses, CloseRequestThatNobodyAnswersAbortsAServerStillMarkedAsRunning) {
    // A server marker without a serving loop, and the mapping mutex held by another process.
    std::unique_ptr<CServerLockFile> marker = CreateServerMutex();
    ASSERT_NE(marker, nullptr);
    CChildProcess holder;
    ASSERT_TRUE(holder.Start({TestPath("VANTREL_DEVICELINK_TEST_SERVER"), "hold"}));
    ASSERT_TRUE(holder.WaitForLine("locked"));
    // The stuck server's own hold of the link's objects, which the abort reaches.
    SPeer peer;
    CManualClock clock;
    EXPECT_EQ(SCSIScanClient::SendCloseServer(clock), kMapTimeout);
    EXPECT_EQ(clock.Now(), 7000u); // the pause before the second try and the closing pause
    EXPECT_TRUE(peer.command.IsAborted());
    EXPECT_TRUE(peer.reply.IsAborted());
    holder.Kill(SIGKILL);
    holder.Wait();

    // A waiting server leaves its loop on the abort; the next server starts clear.
    {
        SCSIScanServer stopped(nullptr, kLinkBufferSize);
        peer.command.Abort();
        EXPECT_EQ(stopped.Service(kLinkWaitForever), kSyncAborted);
    }
    marker.reset();
    std::unique_ptr<SCSIScanServer> next = SCSIScanServer::Create(kLinkBufferSize);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(peer.command.IsAborted());
    EXPECT_FALSE(peer.reply.IsAborted());
    EXPECT_EQ(next->Service(0), kSyncTimeout);
}

TEST_F(LinkProcesses, UnlimitedWaitEndsWhenTheServerIsGone) {
    StartServer();
    SCSIScanClient client(kLinkBufferSize);
    ASSERT_EQ(client.OpenDevice(2), 0);
    // A server that dies without answering: the client's open-ended wait notices its marker go.
    server.Kill(SIGSTOP);
    std::int32_t result = 0;
    std::thread waiting([&] { result = client.CloseDevice(); });
    server.Kill(SIGKILL);
    server.Wait();
    waiting.join();
    EXPECT_EQ(result, kSyncAborted);
    EXPECT_EQ(LinesWith("(0x80CF0001). SCSIScanClient::CloseDevice - "), 1);
}

TEST_F(LinkProcesses, MainLibraryTransportReachesTheScannerThroughTheServer) {
    StartServer();
    InstallDeviceLinkFactory();
    {
        CHWInterfaceSCSIScanPC hw(true);
        ASSERT_TRUE(hw.HasClient());
        hw.SetDeviceID(CDeviceID(0, 2));
        ASSERT_TRUE(hw.Connect());
        std::uint8_t inquiry[0x60] = {};
        EXPECT_EQ(hw.SendSimpleCommand(0x12, 0x60, 0, inquiry, false), 0);
        EXPECT_EQ(std::string(inquiry + 8, inquiry + 14), "Quorax");
    }
    SetDeviceLinkFactory({});
    StopServer();
}

TEST_F(LinkProcesses, TrayProgramHostsTheServerAndEndsOnACloseRequest) {
    CChildProcess tray;
    ASSERT_TRUE(tray.Start({TestPath("VANTREL_DEVICELINK_TRAY")}));
    // The built server library answers for the tray program's server.
    void* library = dlopen(TestPath("VANTREL_DEVICELINK_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto isServerRunning = reinterpret_cast<unsigned char (*)()>(dlsym(library, "IsServerRuning"));
    const auto initServer = reinterpret_cast<void* (*)()>(dlsym(library, "InitServer"));
    ASSERT_TRUE(isServerRunning != nullptr && initServer != nullptr);
    ASSERT_TRUE(WaitUntil([&] { return isServerRunning() != 0; }, 5000)) << "the tray program serves no link";
    EXPECT_EQ(initServer(), nullptr) << "a second server started beside the tray's";
    dlclose(library);
    {
        SCSIScanClient client(kLinkBufferSize);
        EXPECT_EQ(client.OpenDevice(7), static_cast<std::int32_t>(0x80070002));
    }
    CManualClock clock;
    EXPECT_EQ(SCSIScanClient::SendCloseServer(clock), kScanCloseServer);
    EXPECT_EQ(tray.Wait(), 0);
    EXPECT_FALSE(IsServerMutexPresent());
}

TEST(ServerLibrary, ExportsExactlyItsFiveEntryPoints) {
    CChildProcess nm;
    ASSERT_TRUE(nm.Start({"/usr/bin/nm", "-D", "--defined-only", TestPath("VANTREL_DEVICELINK_LIBRARY")}));
    nm.WaitForLine("\x01", 10000);
    EXPECT_EQ(nm.Wait(), 0);
    std::set<std::string> names;
    for (const std::string& line : nm.lines) {
        const std::size_t space = line.rfind(' ');
        if (space != std::string::npos)
            names.insert(line.substr(space + 1));
    }
    EXPECT_EQ(names, (std::set<std::string>{"CloseServer", "InitServer", "IsServerRuning", "SendCloseServer", "Service"}));
}

} // namespace
