// EEPROM and identity writes, the reboot and reconnect after them, and the back's log text.
#include <gtest/gtest.h>

#include <numeric>

#include "BackRig.h"
#include "camera/commands/ModePageEEPROM.h"

namespace {

class CNeverConnects : public CRecordingTransport {
public:
    using CRecordingTransport::CRecordingTransport;
    bool Connect() override { return false; }
};

std::string LastCdb(const BackRig& rig, std::uint8_t opcode) {
    const auto commands = rig.back->CommandsWithOpcode(opcode);
    return commands.empty() ? std::string() : Hex(commands.back().cdb);
}

} // namespace

TEST(BackWritesTest, Type3IdentityWriteSetsTheSensorFactsAndReboots) {
    BackRig rig(3);
    rig.Connected();
    const std::uint32_t before = rig.clock.Now();
    ASSERT_EQ(rig.hw.WriteBackIdentity("QX01", 5, 6), 0);
    auto field = [&rig](std::size_t offset, int width) { return rig.back->PageField(0x24, offset, width); };
    EXPECT_EQ(field(103, 1), 5u);     // hardware type
    EXPECT_EQ(field(108, 1), 6u);     // CCD type
    EXPECT_EQ(field(109, 2), 4138u);
    EXPECT_EQ(field(111, 2), 5491u);
    EXPECT_EQ(field(117, 1), 0u);     // vendor
    EXPECT_EQ(field(118, 1), 1u);     // IR filter
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(field(119 + 2 * i, 2), 10000u);
    EXPECT_EQ(field(88, 4), static_cast<std::uint32_t>(rig.hw.BackInfo().serialNumber));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rig.back->Page(0x24).data()) + 95, 4), "QX01");
    EXPECT_EQ(LastCdb(rig, 0xD0), "D0 00 00 00 00 00");
    EXPECT_GE(rig.clock.Now() - before, 5000u);

    // Nothing changed the second time: no reboot.
    const std::size_t reboots = rig.back->CommandsWithOpcode(0xD0).size();
    ASSERT_EQ(rig.hw.WriteBackIdentity(nullptr, 5, 6), 0);
    EXPECT_EQ(rig.back->CommandsWithOpcode(0xD0).size(), reboots);
}

TEST(BackWritesTest, WritesNeverFollowAFailedPageRead) {
    for (const int type : {3, 5, 7}) {
        BackRig rig(type);
        rig.Connected();
        const std::size_t selects = rig.back->CommandsWithOpcode(0x55).size();
        rig.back->FailNext(0x5A);
        EXPECT_EQ(rig.hw.WriteBackIdentity(nullptr, 1, 2), -1) << type;
        if (type == 3) {
            rig.back->FailNext(0x5A);
            EXPECT_EQ(rig.hw.SetReferenceGray({1, 2, 3}), -1);
            rig.back->FailNext(0x5A);
            EXPECT_EQ(rig.hw.WriteGainTable(SBackEEPROMTable{}, 7), -1);
            rig.back->FailNext(0x5A);
            EXPECT_EQ(rig.hw.SetSerialAndVendor(99, 1), -1);
        }
        if (type == 7) {
            rig.back->FailNext(0x5A);
            EXPECT_EQ(rig.hw.SetModelNumber(3), -1);
        }
        EXPECT_EQ(rig.back->CommandsWithOpcode(0x55).size(), selects) << type;
    }
    BackRig other(5);
    other.Connected();
    EXPECT_EQ(other.hw.SetReferenceGray({1, 2, 3}), -1); // type 3 only
    EXPECT_EQ(other.hw.SetModelNumber(3), -1);            // type 7 only
}

TEST(BackWritesTest, Type3TableGrayAndSerialWrites) {
    BackRig rig(3);
    rig.Connected();
    SBackEEPROMTable table;
    table.columnA[0] = 111;
    table.columnB[15] = 222;
    table.valid = true;
    ASSERT_EQ(rig.hw.WriteGainTable(table, 0x01020304), 0);
    EXPECT_EQ(rig.back->PageField(0x24, 4, 2), 111u);
    EXPECT_EQ(rig.back->PageField(0x24, 66, 2), 222u);
    EXPECT_EQ(rig.back->PageField(0x24, 125, 1), 1u);
    EXPECT_EQ(rig.back->PageField(0x24, 162, 4), 0x01020304u);
    ASSERT_EQ(rig.hw.SetReferenceGray({9001, 9002, 9003}), 0);
    EXPECT_EQ(rig.back->PageField(0x24, 121, 2), 9002u);
    EXPECT_EQ(rig.hw.BackInfo().referenceGray[2], 9003);
    ASSERT_EQ(rig.hw.SetSerialAndVendor(4444444, 3), 0);
    EXPECT_EQ(rig.back->PageField(0x20, 8, 4), 4444444u);
    EXPECT_EQ(rig.back->PageField(0x20, 12, 1), 3u);
    EXPECT_EQ(rig.hw.DeviceIdentity().serialNumber, 4444444u);
}

TEST(BackWritesTest, Type5NewSerialRewritesTheSensorRecordWithAMatchingChecksum) {
    BackRig rig(5);
    rig.Connected();
    rig.hw.BackInfo().serialNumber = 7654321;
    ASSERT_EQ(rig.hw.WriteBackIdentity(nullptr, 0, 0), 0);
    const std::vector<std::uint8_t>& page = rig.back->Page(0x24);
    EXPECT_EQ(rig.back->PageField(0x24, 20, 1), 7u);
    EXPECT_EQ(rig.back->PageField(0x24, 21, 2), 4012u);
    EXPECT_EQ(rig.back->PageField(0x24, 23, 2), 2684u);
    EXPECT_EQ(rig.back->PageField(0x24, 25, 2), 14u);
    EXPECT_EQ(rig.back->PageField(0x24, 27, 2), 185u);
    const auto sum = static_cast<std::uint16_t>(std::accumulate(page.begin() + 4, page.begin() + 49, 0));
    EXPECT_EQ(rig.back->PageField(0x24, 49, 2), sum);
    EXPECT_EQ(rig.back->PageField(0x20, 8, 4), 7654321u);
    EXPECT_EQ(LastCdb(rig, 0xD0), "D0 00 00 00 00 00");
}

TEST(BackWritesTest, Type7IdentityWriteClearsTheInvalidSerial) {
    BackRig rig(7);
    rig.Connected();
    rig.hw.DeviceIdentity().invalidSerial = true;
    ASSERT_EQ(rig.hw.WriteBackIdentity("ABCD", 21, 9), 0);
    EXPECT_EQ(rig.back->PageField(0x24, 15, 1), 21u);
    EXPECT_EQ(rig.back->PageField(0x24, 20, 1), 9u);
    EXPECT_EQ(rig.back->PageField(0x24, 6, 1), 0u);
    EXPECT_FALSE(rig.hw.DeviceIdentity().invalidSerial);
    EXPECT_EQ(LastCdb(rig, 0xD0), "D0 00 00 00 00 00");
    ASSERT_EQ(rig.hw.SetModelNumber(22), 0);
    EXPECT_EQ(rig.back->PageField(0x24, 15, 1), 22u);
}

TEST(BackWritesTest, RebootDisconnectsAndAReconnectThatNeverComesGives251) {
    BackRig rig(7);
    rig.transport = std::make_unique<CNeverConnects>(rig.bus);
    rig.transport->SetDeviceID(CDeviceID(0, 1));
    rig.hw.SetInterface(rig.transport.get());
    rig.Connected();
    EXPECT_EQ(rig.hw.RebootAndReconnect(true), 1);
    EXPECT_EQ(LastCdb(rig, 0xD0), "D0 00 00 06 00 00");
    EXPECT_FALSE(rig.transport->IsConnected());
    const std::uint32_t start = rig.clock.Now();
    EXPECT_EQ(rig.hw.RebootAndReconnect(false), 251);
    EXPECT_EQ(rig.clock.Now() - start, 8000u);
}

TEST(BackWritesTest, ReconnectReadsTheIdentityAgain) {
    BackRig rig(3);
    rig.Connected();
    EXPECT_EQ(rig.hw.RebootAndReconnect(true), 1);
    EXPECT_EQ(rig.hw.RebootAndReconnect(false), 0);
    EXPECT_TRUE(rig.transport->IsConnected());
    EXPECT_NE(rig.hw.IsConnected(), nullptr);
}

TEST(BackWritesTest, BackTextIsReadInWholeBlocks) {
    BackRig rig(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 200);
    rig.Connected();
    rig.back->SetPageField(0x21, 39, 1300, 4); // 1024 bytes in whole blocks
    std::vector<std::uint8_t>& log = rig.back->Buffer(90);
    log.assign(2048, 'a');
    std::uint32_t size = 1000;
    auto text = rig.hw.ReadBackText(size);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 1024u);
    EXPECT_EQ(std::string(text.get()), std::string(1024, 'a'));
    size = 2000; // more than the back holds
    EXPECT_EQ(rig.hw.ReadBackText(size), nullptr);
    EXPECT_EQ(size, 0u);

    BackRig old(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 182);
    old.Connected();
    size = 0;
    EXPECT_EQ(old.hw.ReadBackText(size), nullptr);
}
