#include <gtest/gtest.h>

#include <memory>

#include "devices/CommandNames.h"
#include "devices/HWInterface.h"
#include "devices/HWInterfaceVirtual.h"
#include "testing/RecordingTransport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A transport that only walks: every address is there, nothing is sent.
class CWalker : public CHWInterface {
public:
    std::int16_t SendCommand(const std::uint8_t[], std::uint32_t, void*, bool) override { return 0; }
};

TEST(HWInterface, SimpleCommandBuildsSixAndTenByteBlocks) {
    auto bus = std::make_shared<CSimulatedBus>();
    bus->Attach(CDeviceID(0, 1), std::make_shared<CSimulatedDevice>(6, "QUORAX", "SCAN"));
    CRecordingTransport transport(bus);
    transport.SetDeviceID(CDeviceID(0, 1));
    Bytes inquiry(96);
    Bytes line(16);

    EXPECT_EQ(transport.SendSimpleCommand(0x12, 96, 0, inquiry.data(), false), 0);
    transport.SendSimpleCommand(0x28, 16, 0x01020304, line.data(), false);
    // Group 6 is six bytes too, and the address's bits 16..23 land whole in byte 1.
    transport.SendSimpleCommand(0xD2, 0, 0x00A1B2C3, nullptr, false);
    // A length of 65536 or more spills into byte 6 of a READ(10).
    transport.SendSimpleCommand(0x28, 0x012345, 0, nullptr, false, 0x20);

    ASSERT_EQ(bus->log.size(), 4u);
    EXPECT_EQ(bus->log[0].command.cdb, (Bytes{0x12, 0, 0, 0, 0x60, 0}));
    EXPECT_EQ(bus->log[0].command.dataLength, 96u);
    EXPECT_EQ(bus->log[1].command.cdb, (Bytes{0x28, 0, 1, 2, 3, 4, 0, 0, 0x10, 0}));
    EXPECT_EQ(bus->log[2].command.cdb, (Bytes{0xD2, 0xA1, 0xB2, 0xC3, 0, 0}));
    EXPECT_EQ(bus->log[3].command.cdb, (Bytes{0x28, 0x20, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0}));
    EXPECT_EQ(inquiry[0], 6);
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 14), "QUORAX");
}

TEST(HWInterface, ACommandSentWhileOneIsPendingIsRefusedAndThePendingReplyKept) {
    auto bus = std::make_shared<CSimulatedBus>();
    auto device = std::make_shared<CSimulatedDevice>(6, "QUORAX", "SCAN");
    bus->Attach(CDeviceID(0, 1), device);
    CRecordingTransport transport(bus);
    transport.SetDeviceID(CDeviceID(0, 1));
    std::vector<int> completions;
    transport.SetCompletionHandler(
        [](void* context, std::int16_t status) { static_cast<std::vector<int>*>(context)->push_back(status); },
        &completions);
    Bytes inquiry(96);
    Bytes other(96, 0xEE);

    transport.SetHoldCompletions(true);
    EXPECT_EQ(transport.SendSimpleCommand(0x12, 96, 0, inquiry.data(), true), kHwiStatusPending);
    EXPECT_FALSE(transport.DataReady());
    // Neither a waiting nor a direct command gets through, and neither reaches the device.
    EXPECT_EQ(transport.SendSimpleCommand(0x00, 0, 0, nullptr, false), kHwiStatusPending);
    EXPECT_EQ(transport.SendSimpleCommand(0x12, 96, 0, other.data(), true), kHwiStatusPending);
    EXPECT_EQ(bus->log.size(), 1u);
    EXPECT_EQ(device->Received().size(), 1u);
    EXPECT_FALSE(transport.DataReady());

    transport.SetHoldCompletions(false);
    EXPECT_TRUE(transport.DataReady());
    EXPECT_EQ(completions, std::vector<int>{0});
    EXPECT_EQ(transport.fLastDataInCount, 96);
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 14), "QUORAX");
    EXPECT_EQ(other, Bytes(96, 0xEE));
    // Once answered the next command goes out again.
    EXPECT_EQ(transport.SendSimpleCommand(0x00, 0, 0, nullptr, false), 0);
    EXPECT_EQ(bus->log.size(), 2u);
}

TEST(HWInterface, WalkVisitsEveryUnitOfEveryBusThenEnds) {
    CWalker walker;
    walker.fMaxBus = 1;
    walker.fMaxUnit = 6;
    walker.SetDeviceID(CDeviceID(0, 0));
    std::vector<std::pair<int, int>> visited;
    while (walker.NextDeviceID())
        visited.emplace_back(walker.fDeviceID.bus, walker.fDeviceID.unit);
    ASSERT_EQ(visited.size(), 13u);
    EXPECT_EQ(visited.front(), std::make_pair(0, 1));
    EXPECT_EQ(visited[5], std::make_pair(0, 6));
    EXPECT_EQ(visited[6], std::make_pair(1, 0));
    EXPECT_EQ(visited.back(), std::make_pair(1, 6));
    EXPECT_EQ(walker.fDeviceID.bus, 2); // left past the end

    // The host adapter's own unit is not valid, yet the walk stops there (the caller's probe finds
    // nothing); a transport without buses never walks.
    CWalker skipping;
    skipping.fMaxBus = 0;
    skipping.fMaxUnit = 8;
    skipping.SetDeviceID(CDeviceID(0, 6));
    ASSERT_TRUE(skipping.NextDeviceID());
    EXPECT_EQ(skipping.fDeviceID.unit, 7);
    EXPECT_FALSE(skipping.IsValidDeviceID(skipping.fDeviceID));
    CWalker none;
    none.SetDeviceID(CDeviceID(3, 4));
    EXPECT_FALSE(none.NextDeviceID());
    EXPECT_EQ(none.fDeviceID.bus, 3);
    EXPECT_EQ(none.fDeviceID.unit, 4);
    EXPECT_FALSE(none.IsValidDeviceID(CDeviceID(0, 0)));
}

TEST(HWInterface, SenseCodeList) {
    CWalker hw;
    EXPECT_EQ(hw.PopSenseCode(), 0u);
    hw.AddSenseCode(0x0900);
    hw.AddSenseCode(0x0524);
    hw.AddSenseCode(0x0900);
    EXPECT_TRUE(hw.HasSenseCode(0x0524));
    hw.RemoveSenseCode(0x0900);
    EXPECT_EQ(hw.SenseCodeCount(), 1u);
    EXPECT_EQ(hw.PopSenseCode(), 0x0524u);
    EXPECT_EQ(hw.PopSenseCode(), 0u);
}

TEST(HWInterface, DataDirectionByOpcode) {
    struct Case {
        Bytes cdb;
        bool out;
    };
    const Case cases[] = {
        {{0x0A, 0, 0, 0, 0, 0, 0, 0}, true},  {{0x24, 0, 0, 0, 0, 0, 0, 0}, true},
        {{0xE4, 0, 0, 0, 0, 0, 0, 0}, true},  {{0x15, 0, 0, 0, 0, 0, 0, 0}, false},
        {{0x28, 0, 0, 0, 0, 0, 0, 0}, false}, {{0xF0, 0, 0, 0, 0, 0, 0, 4}, false},
        {{0xF0, 0, 0, 0, 0, 0, 0, 0}, true},
        // The service memory: a read brings its byte in, a write sends it out.
        {{0xEE, 0, 0, 0, 1, 4, 0, 0, 1, 0}, false}, {{0xEE, 0, 0, 1, 1, 4, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CHWInterface::IsDataOutCommand(c.cdb.data()), c.out) << int(c.cdb[0]);
}

TEST(HWInterface, NoDataMarkerOnlyWhenNotIgnored) {
    CWalker hw;
    const std::uint8_t marker[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint8_t line[4] = {0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_FALSE(hw.CheckNoDataMarker(0x28, marker));
    hw.SetIgnoreNoDataMarker(false);
    EXPECT_FALSE(hw.CheckNoDataMarker(0x28, line));
    EXPECT_FALSE(hw.CheckNoDataMarker(0x08, marker));
    EXPECT_TRUE(hw.CheckNoDataMarker(0x28, marker));
    EXPECT_EQ(hw.fLastStatus, 8);
}

TEST(HWInterface, CompletionFiresOnceWithTheLastStatus) {
    CWalker hw;
    std::vector<int> calls;
    hw.SetCompletionHandler(
        [](void* context, std::int16_t status) {
            static_cast<std::vector<int>*>(context)->push_back(status);
        },
        &calls);
    hw.fLastStatus = 2;
    hw.FireCompletion();
    hw.FireCompletion();
    EXPECT_EQ(calls, std::vector<int>{2});
}

TEST(HWInterface, VirtualInterfaceAnswersEverything) {
    CHWInterfaceVirtual hw(CDeviceID(0, 9));
    std::uint8_t inquiry[96] = {};
    EXPECT_TRUE(hw.CheckDevice(inquiry, sizeof inquiry));
    EXPECT_TRUE(hw.IsVirtual());
    EXPECT_FALSE(hw.NextDeviceID());
    EXPECT_EQ(hw.GetDeviceID().unit, 9);
}

TEST(HWInterface, CommandNamesAndStatusTexts) {
    EXPECT_STREQ(GetCommandName(0x12), "kHwiInquiry");
    EXPECT_STREQ(GetCommandName(0xF0), "kHwiSetScanMode");
    EXPECT_STREQ(GetCommandName(0x99), "Unknown");
    EXPECT_EQ(GetStatusText(0), "StatusCode:STATUS_GOOD [0x0 Status Good]");
    EXPECT_EQ(GetStatusText(0x28), "StatusCode:STATUS_QFULL [0x28 Queue full]");
    EXPECT_EQ(GetStatusText(-1), "Unknown! StatusCode:0xffffffff");
}

} // namespace
