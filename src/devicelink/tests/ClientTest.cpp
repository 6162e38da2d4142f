#include <cstring>
#include <memory>
#include <thread>

#include "LinkFixture.h"
#include "devicelink/SCSIScanClient.h"
#include "devicelink/SCSIScanServer.h"
#include "testing/ManualClock.h"
#include "testing/RecordingSCSIScan.h"

namespace {

const std::uint8_t kReadBuffer[10] = {0x3C, 0x02, 0, 0, 0, 0, 0x30, 0, 0, 0};

// A client and a server of this process; the server answers when the test serves a request,
// or on a thread of its own for requests that wait for their reply.
class ClientRequests : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        auto owned = std::make_unique<CRecordingSCSIScan>();
        device = owned.get();
        server = std::make_unique<SCSIScanServer>(nullptr, kLinkBufferSize, std::move(owned));
        client = std::make_unique<SCSIScanClient>(kLinkBufferSize);
    }
    void TearDown() override {
        client.reset();
        server.reset();
        LinkFixture::TearDown();
    }
    // Runs `request` while a server thread serves one request.
    template <typename Request>
    std::int32_t WithServer(Request request) {
        std::thread serving([this] { served = server->Service(10000); });
        const std::int32_t result = request();
        serving.join();
        return result;
    }

    CRecordingSCSIScan* device = nullptr;
    std::unique_ptr<SCSIScanServer> server;
    std::unique_ptr<SCSIScanClient> client;
    std::int32_t served = 0;
};

TEST_F(ClientRequests, DataLengthIsCheckedBeforeAnythingIsWritten) {
    SPeer peer;
    std::vector<std::uint8_t> data(kLinkBufferSize + 1, 0x5A);
    const std::vector<std::uint8_t> before = peer.Read(kCommandRequestSize, 16);
    EXPECT_EQ(client->SendCommand(kReadBuffer, 10, data.data(), kLinkBufferSize + 1, true, true), kScanDataTooLarge);
    EXPECT_EQ(peer.Read(kCommandRequestSize, 16), before);
    EXPECT_EQ(peer.command.Wait(0), kSyncTimeout) << "a refused command was signalled";
    EXPECT_EQ(LinesWith("(0x80D40004). SCSIScanClient::SCSICommandSend - Torvenmark error."), 1);
    EXPECT_EQ(client->PollDataReady(0), kScanNothingPending);

    // The whole area is accepted; outgoing data reaches the device through it.
    EXPECT_EQ(WithServer([&] { return client->SendCommand(kReadBuffer, 10, data.data(), kLinkBufferSize, true, false); }), 0);
    ASSERT_EQ(device->commands.size(), 1u);
    EXPECT_EQ(device->commands[0].dataLength, kLinkBufferSize);
    EXPECT_TRUE(device->commands[0].dataOut);
    EXPECT_FALSE(device->commands[0].async);
    const std::vector<std::uint8_t> area = peer.Read(0, kLinkBufferSize);
    EXPECT_EQ(area.front(), 0x5A);
    EXPECT_EQ(area.back(), 0x5A);
}

TEST_F(ClientRequests, CommandWithoutWaitStaysPendingUntilItsReplyIsCollected) {
    std::vector<std::uint8_t> buffer(0x60, 0);
    EXPECT_EQ(client->SendCommand(kReadBuffer, 10, buffer.data(), 0x60, false, true), 0);
    // Refused while the command is pending: nothing is sent, nothing is logged.
    EXPECT_EQ(client->SendCommand(kReadBuffer, 10, buffer.data(), 0x60, false, true), kScanBusy);
    EXPECT_EQ(client->IsDeviceOpen(), kScanBusy);
    EXPECT_EQ(client->OpenDevice(1), kScanBusy);
    EXPECT_EQ(client->CloseDevice(), kScanBusy);
    EXPECT_EQ(client->TestDevice(1), kScanBusy);
    EXPECT_EQ(client->PollDataReady(0), kSyncTimeout);
    EXPECT_TRUE(log.empty()) << log.front();
    // Still pending: the server answers, the next poll collects the data.
    device->replyData.assign(0x60, 0xC3);
    EXPECT_EQ(server->Service(0), 0);
    EXPECT_EQ(client->PollDataReady(0), 0);
    EXPECT_EQ(buffer[0], 0xC3);
    EXPECT_EQ(buffer[0x5F], 0xC3);
    EXPECT_EQ(client->PollDataReady(0), kScanNothingPending);

    // A failed data-in command copies nothing back.
    std::fill(buffer.begin(), buffer.end(), 0);
    device->sendResults.push_back(kScanCommandTimeout);
    EXPECT_EQ(client->SendCommand(kReadBuffer, 10, buffer.data(), 0x60, false, true), 0);
    EXPECT_EQ(server->Service(0), kScanCommandTimeout);
    EXPECT_EQ(client->PollDataReady(0), kScanCommandTimeout);
    EXPECT_EQ(buffer[0], 0);

    std::uint32_t status = 7;
    std::uint8_t sense[19] = {};
    device->sense.assign(18, 0x70);
    EXPECT_EQ(client->SendCommand(kReadBuffer, 10, buffer.data(), 0x60, false, true), 0);
    EXPECT_EQ(server->Service(0), 0);
    EXPECT_EQ(client->PollDataReady(0), 0);
    EXPECT_EQ(client->GetSense(&status, sense, 19), kScanSenseTooLong);
    EXPECT_EQ(client->GetSense(&status, sense, 18), 0);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(sense[17], 0x70);
    EXPECT_EQ(sense[18], 0);
}

TEST_F(ClientRequests, SimpleRequestsCarryTheirTypeIndexAndOwnRequestIds) {
    EXPECT_EQ(WithServer([&] { return client->OpenDevice(4); }), 0);
    EXPECT_EQ(WithServer([&] { return client->IsDeviceOpen(); }), 0);
    EXPECT_EQ(WithServer([&] { return client->TestDevice(4); }), 0);
    EXPECT_EQ(WithServer([&] { return client->CloseDevice(); }), 0);
    EXPECT_EQ(device->calls, (std::vector<std::string>{"open 4", "close"}));
    SPeer peer;
    const SCommandHeader last = ReadCommandHeader(peer.Read().data());
    EXPECT_EQ(last.type, static_cast<std::uint32_t>(eLinkCloseDevice));
    EXPECT_EQ(last.requestId, 4u);
    device->openResult = static_cast<std::int32_t>(0x80070002);
    EXPECT_EQ(WithServer([&] { return client->OpenDevice(9); }), static_cast<std::int32_t>(0x80070002));
    EXPECT_EQ(LinesWith("SCSIScanClient::OpenDevice( 9 ) - "), 1);
}

// No server: the request times out and stays in the header while the client holds the link;
// the next server drains it.
TEST_F(LinkFixture, WithoutServerRequestsTimeOutAndTheNextServerDrainsThem) {
    SCSIScanClient fresh(kLinkBufferSize);
    EXPECT_EQ(fresh.IsDeviceOpen(), kSyncTimeout);
    EXPECT_EQ(LinesWith("(0x80CF0002). SCSIScanClient::IsDeviceOpen - "), 1);
    EXPECT_TRUE(IsLinkPresent(kCmdMemMapName));
    EXPECT_FALSE(IsLinkPresent("OtherMap"));
    if (const auto bytes = ReadMappingWithPython(256 + kLinkBufferSize, 24)) {
        const SCommandHeader header = ReadCommandHeader([&] {
            std::vector<std::uint8_t> room(kCommandRequestSize, 0);
            std::copy(bytes->begin(), bytes->end(), room.begin());
            return room;
        }().data());
        EXPECT_EQ(header.type, 5u);
        EXPECT_EQ(header.size, 24u);
        EXPECT_EQ(header.result, kResultNotSet);
        EXPECT_EQ(header.requestId, 1u);
    }
    {
        auto owned = std::make_unique<CRecordingSCSIScan>();
        CRecordingSCSIScan* device = owned.get();
        SCSIScanServer server(nullptr, kLinkBufferSize, std::move(owned));
        EXPECT_EQ(server.Service(0), kSyncTimeout);
        EXPECT_TRUE(device->calls.empty());
    }
    // A close-server request finds nobody and, with no server marker, aborts nothing.
    CManualClock clock;
    EXPECT_EQ(SCSIScanClient::SendCloseServer(clock), kSyncTimeout);
    EXPECT_EQ(clock.Now(), 5000u);
    SPeer peer;
    EXPECT_FALSE(peer.command.IsAborted());
    EXPECT_FALSE(peer.reply.IsAborted());
}

} // namespace
