#include <cerrno>
#include <cstring>
#include <regex>
#include <memory>

#include "LinkFixture.h"
#include "devicelink/SCSIScanDevice.h"
#include "devicelink/SCSIScanServer.h"
#include "platform/NodeIo.h"
#include "testing/RecordingSCSIScan.h"
#include "testing/SimulatedFilmScanner.h"
#include "testing/SimulatedNodes.h"

namespace {

const std::vector<std::uint8_t> kInquiry = {0x12, 0, 0, 0, 0x60, 0};

// The server in this process, on the direct device over the simulated film scanner at /dev/sg2.
class ServerDispatch : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        nodes.AddNode("/dev/sg2", std::make_shared<CSimulatedFilmScanner>(), 0, 0, 2, 0);
        SetNodeIo(&nodes);
        server = std::make_unique<SCSIScanServer>(nullptr, kLinkBufferSize);
        peer = std::make_unique<SPeer>();
    }
    void TearDown() override {
        server.reset();
        SetNodeIo(nullptr);
        LinkFixture::TearDown();
    }
    // Posts the header, serves it, and checks that a reply was signalled.
    std::int32_t Serve(const std::vector<std::uint8_t>& header) {
        peer->Post(header);
        const std::int32_t result = server->Service(0);
        EXPECT_EQ(peer->reply.Wait(0), 0) << "no reply";
        return result;
    }

    CSimulatedNodes nodes;
    std::unique_ptr<SCSIScanServer> server;
    std::unique_ptr<SPeer> peer;
};

TEST_F(ServerDispatch, RequestsAnswerTheirCodesAndLogOnlyWhatFails) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> header;
        std::int32_t service;  // what Service returns
        std::int32_t answered; // the header's result field
        int serviceLines;      // lines "SCSIScanServer::Service - "
        const char* ownLine;   // the handler's own line, when it logs one
    } cases[] = {
        {"open with size 88", Simple(1, 88, 2), kScanBadRequestSize, kScanBadRequestSize, 1, nullptr},
        {"is-open without device", Simple(5, 24), kScanDeviceNotOpen, kScanDeviceNotOpen, 0, nullptr},
        {"close without device", Simple(2, 24), kScanNotOpenOnClose, kScanNotOpenOnClose, 1, "SCSIScanServer::CloseDevice -"},
        {"open a missing node", Simple(1, 24, 5), static_cast<std::int32_t>(0x80070002), static_cast<std::int32_t>(0x80070002), 1,
         "SCSIScanServer::OpenDevice( 5 ) -"},
        {"open", Simple(1, 24, 2), 0, 0, 0, nullptr},
        {"open again", Simple(1, 24, 2), kScanAlreadyOpen, kScanAlreadyOpen, 1, "SCSIScanServer::OpenDevice( 2 ) -"},
        {"close server", Simple(6, 24), kScanCloseServer, kScanCloseServer, 0, nullptr},
        {"still open", Simple(5, 24), 0, 0, 0, nullptr},
        {"test with size 88", Simple(4, 88, 2), kScanBadRequestSize, kScanBadRequestSize, 1, nullptr},
        {"test", Simple(4, 24, 2), 0, ScanStatusResult(1), 0, nullptr},
        {"unknown type", Simple(9, 24), kScanUnknownRequest, kScanUnknownRequest, 1, nullptr},
        {"command of a 32-bit client", Command(kInquiry, 0x60, false, kCommandRequestSize32), 0, ScanStatusResult(1), 0, nullptr},
        {"command with size 24", Command(kInquiry, 0x60, false, 24), kScanBadRequestSize, kScanBadRequestSize, 1, nullptr},
        {"CDB longer than 12", Command(kInquiry, 0x60, false, 88, 13), kScanBadRequestSize, kScanBadRequestSize, 1, nullptr},
        {"data beyond the area", Command(kInquiry, kLinkBufferSize + 1, false), kScanBadRequestSize, kScanBadRequestSize, 1, nullptr},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        log.clear();
        const std::size_t requests = nodes.requests.size();
        EXPECT_EQ(Serve(entry.header), entry.service);
        const SCommandHeader answer = ReadCommandHeader(peer->Read().data());
        EXPECT_EQ(answer.result, entry.answered);
        EXPECT_EQ(LinesWith("SCSIScanServer::Service - "), entry.serviceLines);
        EXPECT_EQ(static_cast<int>(log.size()), entry.serviceLines + (entry.ownLine ? 1 : 0));
        if (entry.ownLine) {
            EXPECT_EQ(LinesWith(entry.ownLine), 1);
        }
        if (entry.answered == kScanBadRequestSize) {
            EXPECT_EQ(nodes.requests.size(), requests) << "a refused request reached the device";
        }
    }
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::regex_match(log.back(), std::regex(R"(\d{8} \(0x80D40002\)\. SCSIScanServer::Service - Torvenmark error\.)")))
        << log.back();
}

TEST_F(ServerDispatch, CommandRunsOnTheDataAreaAndFillsStatusAndSense) {
    ASSERT_EQ(Serve(Simple(1, 24, 2)), 0);
    EXPECT_EQ(Serve(Command(kInquiry, 0x60, false)), 0);
    std::vector<std::uint8_t> bytes = peer->Read(kCommandRequestSize, 0x60);
    SCommandHeader answer = ReadCommandHeader(bytes.data());
    EXPECT_EQ(answer.result, 0x00D50001);
    EXPECT_EQ(answer.srbStatus, 1);
    EXPECT_EQ(std::string(bytes.begin() + kCommandRequestSize + 8, bytes.begin() + kCommandRequestSize + 14), "Quorax");
    ASSERT_FALSE(nodes.requests.empty());
    EXPECT_EQ(nodes.requests.back().dxferLen, 0x60u);
    EXPECT_EQ(nodes.requests.back().cdb, kInquiry);
    EXPECT_FALSE(nodes.requests.back().async);

    // No data: nothing is transferred. An unknown opcode: CHECK CONDITION with its sense.
    EXPECT_EQ(Serve(Command({0x00, 0, 0, 0, 0, 0}, 0, false)), 0);
    EXPECT_EQ(nodes.requests.back().dxferLen, 0u);
    EXPECT_EQ(nodes.requests.back().direction, -1); // SG_DXFER_NONE
    EXPECT_EQ(Serve(Command({0x07, 0, 0, 0, 0, 0}, 0, false)), 0);
    answer = ReadCommandHeader(peer->Read().data());
    EXPECT_EQ(answer.result, 0x00D50084);
    EXPECT_EQ(SrbStatusToScsiStatus(answer.srbStatus), 2);
    EXPECT_EQ(answer.sense[2] & 0x0F, 5); // ILLEGAL REQUEST
}

TEST(ScanDevice, CommandStartedWithoutWaitIsReadBackBeforeItsBuffersAreReused) {
    CSimulatedNodes nodes;
    nodes.AddNode("/dev/sg2", std::make_shared<CSimulatedFilmScanner>(), 0, 0, 2, 0);
    SetNodeIo(&nodes);
    {
        IOCTL::SCSIScanDevice device;
        EXPECT_EQ(device.PollDataReady(0), kScanNothingPending);
        EXPECT_EQ(device.SendCommand(kInquiry.data(), 6, nullptr, 0, false, false), kScanDeviceNotOpen);
        ASSERT_EQ(device.OpenDevice(2), 0);
        std::uint8_t reply[0x60] = {};
        nodes.SetHoldAsync(true);
        EXPECT_EQ(device.SendCommand(kInquiry.data(), 6, reply, sizeof reply, false, true), 0x00D50000);
        EXPECT_EQ(device.PollDataReady(0), kScanCommandTimeout);
        // While it runs on, nothing else is started into the same record and buffer.
        const std::size_t requests = nodes.requests.size();
        EXPECT_EQ(device.SendCommand(kInquiry.data(), 6, reply, sizeof reply, false, false), kScanCommandTimeout);
        EXPECT_EQ(nodes.requests.size(), requests);
        nodes.SetHoldAsync(false);
        std::uint8_t second[0x60] = {};
        EXPECT_EQ(device.SendCommand(kInquiry.data(), 6, second, sizeof second, false, false), 0x00D50001);
        EXPECT_EQ(std::string(reply + 8, reply + 14), "Quorax");
        EXPECT_EQ(std::string(second + 8, second + 14), "Quorax");
        EXPECT_EQ(device.PollDataReady(0), kScanNothingPending);
        std::uint32_t status = 0;
        std::uint8_t sense[19];
        EXPECT_EQ(device.GetSense(&status, sense, 19), kScanSenseTooLong);
        EXPECT_EQ(device.GetSense(&status, sense, 18), 0);
        EXPECT_EQ(status, 1u);
    }
    // A node that vanished is the lost-device code.
    nodes.AddNode("/dev/sg3", std::make_shared<CSimulatedFilmScanner>(), 0, 0, 3, 0);
    nodes.SetOpenError("/dev/sg3", ENODEV);
    {
        IOCTL::SCSIScanDevice device;
        EXPECT_EQ(device.OpenDevice(3), static_cast<std::int32_t>(0x80070037));
        EXPECT_EQ(device.CloseDevice(), kScanNotOpenOnClose);
    }
    SetNodeIo(nullptr);
}

} // namespace
