#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "BackRig.h"
#include "camera/commands/ModePageDisk.h"
#include "camera/commands/ModePageMemory.h"
#include "camera/commands/ModePageStatus.h"
#include "devices/HWInterface.h"

namespace {

TEST(CameraHWIdentify, ClassifiesInquiryIntoBackTypes) {
    struct Case {
        const char* vendor;
        const char* product;
        const char* revision;
        bool served;
        int type;
    } cases[] = {
        {"quorax  ", "Calvex          ", "135", true, 3},
        {"quorax  ", "Calvex          ", "99", true, 4},
        {"LEICA   ", "DIGITAL-MODUL-R ", "1.0", true, 5},
        {"LEICA   ", "Calvex          ", "135", false, 1},
        {"QLVRNSTP", "Calvex          ", "135", false, 1},
        {"QLVRNSTP", "Leica Camera K40", "135", false, 1},
        {"TORVENMA", "Calvex K71      ", "v 142", true, 7},
        {"QUORAXX ", "Calvex          ", "135", false, 1},
        {"QUORAX  ", "calvex          ", "135", false, 1},
    };
    for (const Case& c : cases) {
        BackRig rig(c.vendor, c.product, c.revision);
        EXPECT_EQ(rig.hw.IdentifyBack(false), c.served) << c.vendor << "/" << c.product;
        EXPECT_EQ(rig.hw.GetBackType(), c.type) << c.vendor << "/" << c.product;
        EXPECT_EQ(rig.transport->fCameraWord, c.served ? 2 : 0);
    }
}

TEST(CameraHWIdentify, RevisionZeroIsAskedAgainEverySecondFor30Seconds) {
    BackRig rig("TORVENMA", "Calvex K71      ", "000");
    EXPECT_TRUE(rig.hw.IdentifyBack(false));
    EXPECT_EQ(rig.hw.GetBackType(), 8);
    EXPECT_EQ(rig.back->CommandsWithOpcode(0x12).size(), 31u);
    EXPECT_EQ(rig.clock.Now(), 30000u);
}

TEST(CameraHWIdentify, OnlyDeliveredInquiryBytesCount) {
    // The product stops after "Calvex K": the bytes that did not arrive must not complete it.
    BackRig rig("TORVENMA", "Calvex K71      ", "142");
    rig.back->SetInquiryDelivered(24);
    EXPECT_FALSE(rig.hw.IdentifyBack(false));
    EXPECT_EQ(rig.hw.GetBackType(), 1);
}

TEST(CameraHWIdentify, InterfaceToTheSameUnitKeepsTheConnection) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.Connected();
    ASSERT_TRUE(rig.hw.IsInterfaceConnected());
    CRecordingTransport sameUnit(rig.bus);
    sameUnit.SetDeviceID(CDeviceID(0, 1));
    rig.hw.SetInterface(&sameUnit);
    EXPECT_TRUE(rig.hw.IsInterfaceConnected());
    CRecordingTransport otherUnit(rig.bus);
    otherUnit.SetDeviceID(CDeviceID(0, 0));
    rig.hw.SetInterface(&otherUnit);
    EXPECT_FALSE(rig.hw.IsInterfaceConnected());
    rig.hw.DetachInterface();
    EXPECT_EQ(rig.hw.GetBackType(), 0);
    EXPECT_EQ(rig.hw.GetInterface(), nullptr);
}

TEST(CameraHWCommands, BufferReadsSendTheirExactCdbs) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.hw.IdentifyBack(false);
    std::vector<std::uint8_t> data(0x12345);
    EXPECT_EQ(rig.hw.Read10(6, 0x10000005, 0x012345, data.data(), false), 0);
    EXPECT_EQ(Hex(rig.back->Received().back().cdb), "28 10 06 00 00 05 01 23 45 00");

    BackRig later("TORVENMA", "Calvex K71      ", "142");
    later.hw.IdentifyBack(false);
    later.back->Buffer(63).assign(3000, 0x5A);
    std::vector<std::uint8_t> piece(2500);
    EXPECT_EQ(later.hw.ReadDataBuffer(0, 63, piece.data(), 2500, false), 0);
    const auto reads = later.back->CommandsWithOpcode(0x28);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(Hex(reads[0].cdb), "28 00 3F 00 00 00 00 04 00 00");
    EXPECT_EQ(Hex(reads[1].cdb), "28 00 3F 00 04 00 00 04 00 00");
    EXPECT_EQ(Hex(reads[2].cdb), "28 00 3F 00 08 00 00 01 C4 00");
    EXPECT_EQ(piece[2499], 0x5A);

    // Buffer 8 rounds to 512 and remembers; buffer 13 then reads from there (firmware 176).
    later.hw.DeviceIdentity().firmwareVersion = 176;
    EXPECT_EQ(later.hw.ReadDataBuffer(0, 8, piece.data(), 1000, false), 0);
    EXPECT_EQ(later.hw.ReadDataBuffer(0, 13, piece.data(), 100, false), 0);
    const auto all = later.back->CommandsWithOpcode(0x28);
    EXPECT_EQ(Hex(all[3].cdb), "28 00 08 00 00 00 00 04 00 00");
    EXPECT_EQ(Hex(all[4].cdb), "28 10 0D 00 04 00 00 02 00 00");
}

TEST(CameraHWCommands, VendorCommandsSendTheirExactCdbs) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.Connected();
    auto& hw = rig.hw;
    hw.DeviceIdentity().firmwareVersion = 170;
    std::uint8_t relay[2] = {0x84, 0};
    std::uint32_t shotId = 0;
    rig.back->SetShotId(0x01020304);
    rig.back->SetRelayReply({0x42, 0x43});
    struct Case {
        std::function<int()> call;
        const char* cdb;
        int result;
    } cases[] = {
        {[&] { return hw.RelayByte(relay, 3, 5); }, "EE 00 84 00 05 03 00 00 02 00", 0},
        {[&] { return hw.RelayByte(relay, 7, 1); }, "EE 00 42 00 01 07 00 00 01 00", 0},
        {[&] { return hw.RebootBack(6); }, "D0 00 00 06 00 00", 0},
        {[&] { return hw.SetShootingTarget(2, true); }, "D1 00 00 02 00 00", 0},
        {[&] { return hw.SendDiagnostic(4); }, "1D 00 04 00 00 00", 0},
        {[&] { return hw.CompactCard(); }, "E5 00 00 00 00 00 00 00 00 00", 0},
        {[&] { return hw.FreeHeldSlots(true); }, "E6 00 00 00 00 00 00 00 00 00", 0},
        {[&] { return hw.SetLiveVideoCommand(true); }, "E7 00 01 00 00 00 00 00 00 00", 0},
        {[&] { return hw.SendStartShot(0x1234567, 3, &shotId); }, "E1 01 03 23 45 67 00 00 04 00", 0},
        {[&] { return hw.DeleteFile(5, 1234567); }, "E2 00 00 00 00 00 00 00 08 00", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.cdb;
        // Commands that wait for the back afterwards are followed by busy queries.
        const auto sent = rig.back->CommandsWithOpcode(static_cast<std::uint8_t>(std::stoi(c.cdb, nullptr, 16)));
        ASSERT_FALSE(sent.empty()) << c.cdb;
        EXPECT_EQ(Hex(sent.back().cdb), c.cdb);
    }
    EXPECT_EQ(relay[0], 0x42);
    EXPECT_EQ(shotId, 0x01020304u);
    const auto deletes = rig.back->CommandsWithOpcode(0xE2);
    EXPECT_EQ(Hex(deletes[0].dataOutBytes), "87 D6 12 00 05 00 00 00");

    // A command the back type does not have is refused without reaching the back.
    const std::size_t before = rig.Sent();
    std::uint32_t word = 0;
    EXPECT_EQ(hw.ReadBackWord(word), -1);
    EXPECT_EQ(hw.SetCardFileFlag(1, 1), -1);
    EXPECT_EQ(hw.SendFirmwareControl(20, true, nullptr), -1);
    EXPECT_EQ(rig.Sent(), before);

    BackRig later("TORVENMA", "Calvex K71      ", "142");
    later.Connected();
    later.back->SetBackWord(0xA1B2C3D4);
    later.hw.DeviceIdentity().firmwareVersion = 140;
    EXPECT_EQ(later.hw.ReadBackWord(word), 0);
    EXPECT_EQ(word, 0xA1B2C3D4u);
    EXPECT_EQ(Hex(later.back->Received().back().cdb), "F0 00 00 00 00 00 00 04 00 00");
    EXPECT_EQ(later.hw.SetCardFileFlag(0x0102, 9), 0);
    EXPECT_EQ(Hex(later.back->Received().back().cdb), "E5 00 00 09 01 02 00 00 00 00");
    EXPECT_EQ(later.hw.SendStartShot(4, 0, nullptr), 0);
    EXPECT_EQ(Hex(later.back->Received().back().cdb), "E1 00 04 00 01 00 00 00 00 00");
    EXPECT_EQ(later.hw.SendDiagnostic(3), 0);
    EXPECT_EQ(Hex(later.back->CommandsWithOpcode(0x1D).back().cdb), "1D 00 05 00 00 00");
    EXPECT_EQ(later.hw.SendFirmwareControl(2, true, std::vector<std::uint8_t>(8192).data()), 0);
    EXPECT_EQ(Hex(later.back->Received().back().cdb), "E7 00 01 02 00 00 00 00 20 00");
}

TEST(CameraHWCommands, MaxTransferSizeFollowsTheInterfaceLimit) {
    struct Case {
        std::int32_t interfaceLimit;
        std::uint32_t expected;
    } cases[] = {{0x0FFFFF, 0x0FF800}, {0x123456, 0x100000}, {0x100000, 0x100000}};
    for (const Case& c : cases) {
        BackRig rig("LEICA   ", "DIGITAL-MODUL-R ", "1");
        rig.Connected();
        rig.transport->SetMaxTransferSize(c.interfaceLimit);
        EXPECT_EQ(rig.hw.GetMaxTransferSize(), c.expected);
    }
    BackRig later("TORVENMA", "Calvex K71      ", "142");
    later.hw.IdentifyBack(false);
    EXPECT_EQ(later.hw.GetMaxTransferSize(), 2048000u); // not connected yet
}

TEST(CameraHWCommands, FailuresAndVanishedBacksAreReported) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.Connected();
    std::uint8_t data[16];
    rig.back->FailNext(0x28);
    EXPECT_EQ(rig.hw.Read10(1, 0, 16, data, false), 2);
    std::uint8_t relay[2] = {1, 0};
    rig.back->FailNext(0xEE);
    EXPECT_EQ(rig.hw.RelayByte(relay, 1, 1), -2);
    rig.back->TimeOutNext(0x2A);
    EXPECT_EQ(rig.hw.Write10(9, 0, 16, data), -3);
    // A small write that reports success after more than 5 s counts as failed.
    rig.back->SetDuration(0x2A, 5001);
    EXPECT_EQ(rig.hw.Write10(9, 0, 16, data), -2);
    rig.back->SetDuration(0x2A, 0);

    // A page whose slot count cannot be expressed is never sent.
    CModePageMemory2 huge(3277);
    const std::size_t before = rig.Sent();
    EXPECT_EQ(rig.hw.ReadModePage(huge, kPageMemory), -2);
    EXPECT_EQ(rig.Sent(), before);

    rig.back->Vanish();
    EXPECT_LT(rig.hw.Read10(1, 0, 16, data, false), 0);
    CModePageDisk disk;
    EXPECT_EQ(rig.hw.ReadModePage(disk, kPageDisk), -2);
    EXPECT_EQ(rig.hw.WaitReady(5000), -2);
}

TEST(CameraHWWait, PageWriteHoldsTheClaimWhileTheBackIsBusy) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.Connected();
    rig.back->SetBusyReplies(4);
    int otherResult = 0;
    std::size_t sentBefore = 0;
    std::size_t sentAfter = 0;
    bool asked = false;
    rig.back->SetCommandHook([&](const SSimCommand& command) {
        if (command.cdb[0] != 0xDF || asked)
            return;
        asked = true;
        sentBefore = rig.Sent();
        std::thread other([&] {
            std::uint8_t data[4];
            otherResult = rig.hw.Read10(1, 0, 4, data, false);
        });
        other.join();
        sentAfter = rig.Sent();
    });
    CModePageDataSelection page;
    page.SetSelection(1, 2);
    EXPECT_EQ(rig.hw.WriteModePage(page, kPageDataSelection), 0);
    EXPECT_TRUE(asked);
    EXPECT_EQ(otherResult, -1);
    EXPECT_EQ(sentAfter, sentBefore);
    EXPECT_EQ(rig.back->CommandsWithOpcode(0xDF).size(), 5u);
    EXPECT_EQ(rig.hw.TakeLastCommandStatus(), 0xFFFF);

    // Still busy past the limit: -5, and the claim is free again afterwards.
    rig.back->SetBusyForever(true);
    const std::uint32_t start = rig.clock.Now();
    EXPECT_EQ(rig.hw.WriteModePage(page, kPageDataSelection), -5);
    EXPECT_GT(rig.clock.Now() - start, 5000u);
    EXPECT_LT(rig.clock.Now() - start, 5100u);
    std::uint8_t data[4];
    EXPECT_EQ(rig.hw.Read10(1, 0, 4, data, false), 0);
}

TEST(CameraHWWait, BusyQueriesAreSpacedBy35Milliseconds) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.Connected();
    rig.back->SetBusyUntil(1000);
    EXPECT_EQ(rig.hw.WaitReady(5000), 0);
    const std::size_t queries = rig.back->CommandsWithOpcode(0xDF).size();
    EXPECT_GE(queries, 27u);
    EXPECT_LE(queries, 30u);
    EXPECT_GE(rig.clock.Now(), 1035u);
}

class CameraHWTrace : public ::testing::Test {
protected:
    void SetUp() override {
        path = CCameraHW::TraceFilePath();
        ASSERT_FALSE(path.empty());
        std::remove(path.c_str());
    }
    std::string path;
};

TEST_F(CameraHWTrace, RingFlushesBeforeItWraps) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.hw.IdentifyBack(false);
    rig.hw.SetTrace(true);
    EXPECT_EQ(rig.transport->fCameraWord, 25);
    std::vector<std::uint8_t> data(0x12345);
    for (int i = 0; i < 513; ++i)
        rig.hw.Read10(6, 0x10000005, 0x012345, data.data(), false);
    std::string expected = "Start\r";
    for (int i = 0; i < 512; ++i)
        expected += "0x28062345\r";
    const std::string written = ReadWholeFile(path);
    EXPECT_EQ(written.size(), 5638u);
    EXPECT_EQ(written, expected);
    rig.hw.SetTrace(false);
    EXPECT_EQ(ReadWholeFile(path), expected + "0x28062345\rStop\r");
}

TEST_F(CameraHWTrace, PageReadsRecordResultAndDuration) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.hw.IdentifyBack(false);
    rig.back->SetPage(kPageStatus, {0x21, 5, 0, 1, 2, 3, 0, 0});
    rig.back->SetDuration(0x5A, 300);
    rig.hw.SetTrace(true);
    CModePageShortStatus status(8);
    EXPECT_EQ(rig.hw.ReadModePage(status, kPageStatus), 0);
    EXPECT_EQ(status.GetBackState(), 3);
    rig.hw.FlushTrace(nullptr);
    EXPECT_EQ(ReadWholeFile(path), "Start\r0xa100ff00\r");
}

TEST_F(CameraHWTrace, LaterBackMemoryPageIsWrittenAsText) {
    BackRig rig("TORVENMA", "Calvex K71      ", "142");
    rig.hw.IdentifyBack(false);
    std::vector<std::uint8_t> page(46, 0);
    page[0] = 0x22;
    page[1] = 43;
    page[4] = 2;
    const std::uint32_t slot0[] = {2, 5000, 5000, 7, 1};
    for (int v = 0; v < 5; ++v)
        for (int b = 0; b < 4; ++b)
            page[6 + 4 * v + b] = static_cast<std::uint8_t>(slot0[v] >> (8 * b));
    rig.back->SetPage(kPageMemory, page);
    rig.clock.Set(1234);
    rig.hw.SetTrace(true);
    CModePageMemory2 memory(2);
    EXPECT_EQ(rig.hw.ReadModePage(memory, kPageMemory), 0);
    EXPECT_EQ(ReadWholeFile(path), "Start\r0xa2000000\r1234 ModePage(34 54): 0:2,5000,5000,7,1 1:0,0,0,0,0\r");
}

} // namespace

namespace {

TEST(CameraHWTypes, FamiliesKeepTheirStatusPageAcrossTheRevisionChange) {
    BackRig rig("QUORAX  ", "Calvex          ", "99");
    rig.hw.IdentifyBack(false);
    ASSERT_EQ(rig.hw.GetBackType(), 4);
    CModePage* status = rig.hw.GetStatusPage();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetFixedLength(), 8);
    rig.hw.SetBackType(3);
    EXPECT_EQ(rig.hw.GetStatusPage(), status);
    EXPECT_EQ(rig.hw.State().pictureSize, 0x2082800u);
    rig.hw.SetBackType(5);
    ASSERT_NE(rig.hw.GetStatusPage(), nullptr);
    EXPECT_EQ(rig.hw.GetStatusPage()->GetFixedLength(), 39);
    EXPECT_EQ(rig.transport->fCameraWord, 2);
    EXPECT_TRUE(rig.transport->GetIgnoreNoDataMarker());
    rig.hw.SetBackType(1);
    EXPECT_EQ(rig.transport->fCameraWord, 0);
    EXPECT_FALSE(rig.transport->GetIgnoreNoDataMarker());
}

// The status page's 8.8 temperatures: a type-3 back reports the power supply (byte 19) and the
// sensor (byte 21); a type-7 back only the sensor (byte 19), the power supply keeps its value.
TEST(CameraHWStatus, TemperaturesComeFromTheStatusPage) {
    BackRig calvex(3);
    calvex.Connected();
    calvex.back->SetPageField(0x21, 19, 0x1A80, 2);
    calvex.back->SetPageField(0x21, 21, 0x2140, 2);
    double power = -1.0, sensor = -1.0;
    ASSERT_EQ(calvex.hw.ReadTemperature(power, sensor), kCamOK);
    EXPECT_EQ(power, 26.5);
    EXPECT_EQ(sensor, 33.25);
    BackRig later(7);
    later.Connected();
    later.back->SetPageField(0x21, 19, 0x1C40, 2);
    power = 12.0;
    ASSERT_EQ(later.hw.ReadTemperature(power, sensor), kCamOK);
    EXPECT_EQ(power, 12.0);
    EXPECT_EQ(sensor, 28.25);
    // The value is unsigned: a set top bit is a high reading, never a negative one, and the
    // whole degrees follow it.
    later.back->SetPageField(0x21, 19, 0x8140, 2);
    ASSERT_EQ(later.hw.ReadTemperature(power, sensor), kCamOK);
    EXPECT_EQ(sensor, 129.25);
    int degrees = 0;
    ASSERT_EQ(later.hw.GetTemperature(degrees), kCamOK);
    EXPECT_EQ(degrees, 129);
}

TEST(CameraHWCommands, CalibrationWritesWaitForTheBack) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.Connected();
    rig.back->SetBusyReplies(2);
    const std::vector<std::uint8_t> data(600, 0x11);
    EXPECT_EQ(rig.hw.WriteCalibrationBuffer(10, 5, data.data(), 600), 0);
    const auto writes = rig.back->CommandsWithOpcode(0x2A);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Hex(writes[0].cdb), "2A 00 0A 00 00 01 00 02 58 00");
    EXPECT_EQ(rig.back->Buffer(10).size(), 601u);
    EXPECT_EQ(rig.back->CommandsWithOpcode(0xDF).size(), 3u);
    EXPECT_GE(rig.clock.Now(), 35u + 35u + 35u);
    EXPECT_EQ(rig.hw.WriteCalibrationBuffer(12, 0, data.data(), 600), -2);

    rig.back->SetBusyForever(true);
    EXPECT_EQ(rig.hw.WriteCalibrationBuffer(8, 0, data.data(), 600), -2);
}

} // namespace

namespace {

TEST_F(CameraHWTrace, AsynchronousReadsArePolledAndFailuresTraced) {
    BackRig rig("QUORAX  ", "Calvex          ", "135");
    rig.Connected();
    rig.back->Buffer(2).assign(16, 0x33);
    std::uint8_t data[16] = {};
    rig.transport->SetHoldCompletions(true);
    EXPECT_EQ(rig.hw.ReadDataBuffer(0, 2, data, 16, true), 1);
    EXPECT_TRUE(rig.hw.PollStatus());
    rig.transport->SetHoldCompletions(false);
    EXPECT_FALSE(rig.hw.PollStatus());
    EXPECT_EQ(data[15], 0x33);
    EXPECT_EQ(rig.hw.TakeLastCommandStatus(), 0);

    rig.hw.SetTrace(true);
    rig.back->FailNext(0x28);
    EXPECT_EQ(rig.hw.ReadDataBuffer(0, 2, data, 16, true), 1);
    EXPECT_FALSE(rig.hw.PollStatus());
    EXPECT_EQ(rig.hw.TakeLastCommandStatus(), 2);
    EXPECT_EQ(rig.hw.TakeLastCommandStatus(), 0);
    rig.hw.FlushTrace("end");
    EXPECT_EQ(ReadWholeFile(path), "Start\r0x28020010\r0xff000002\rend\r");
}

} // namespace
