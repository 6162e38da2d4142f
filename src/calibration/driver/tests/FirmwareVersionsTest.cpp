// Firmware component versions logged and checked, and the order of the download queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/FirmwareQueue.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"

namespace firmware_versions_test {

std::vector<int> Order(FirmwareQueue& queue, int backType) {
    std::vector<int> types;
    for (FirmwareNode* n = queue.Next(backType); n; n = queue.Next(backType))
        types.push_back(n->componentType * (n->rebootAfter ? -1 : 1));
    return types;
}

TEST(FirmwareQueue, OrderOfABackTypeAndTheRebootAfterTheOperatingCode) {
    const struct {
        std::vector<int> added;
        int backType;
        std::vector<int> expected;  // negative: reboot after it
    } cases[] = {
        {{11, 14}, kBackLeica, {11, 14}},
        {{12, 11}, kBackLeica, {12, -11}},
        {{14, 13, 11, 19, 15, 17, 12, 18}, kBackLeica, {18, 12, 17, 15, 11, 19, 13, 14}},
        {{14, 26, 11, 18}, kBackLeica, {18, -11, 14, 26}},
        {{12, 11}, kBackLater, {12, -11}},
        {{14, 11}, kBackLater, {14, -11}},
    };
    for (const auto& c : cases) {
        FirmwareQueue queue;
        queue.Init();
        for (int type : c.added)
            queue.AddComponent(type, nullptr, 0);
        EXPECT_EQ(Order(queue, c.backType), c.expected) << c.added.size() << " components";
    }
    FirmwareQueue queue;
    queue.AddComponent(17, nullptr, 0);
    queue.AddComponent(26, nullptr, 0);
    EXPECT_EQ(queue.Head()->downloadCode, 180);
    EXPECT_STREQ(queue.Head()->name.data(), "CPLD");
    EXPECT_STREQ(queue.Last()->name.data(), "CIM");
    EXPECT_EQ(queue.FindOsCode(), nullptr);
}

class FirmwareVersions : public CalibrationRig {};

TEST_F(FirmwareVersions, ATypeFiveBackLogsItsNinePositions) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLeica);
    ASSERT_TRUE(cal.ReportFirmwareVersions());
    std::vector<std::string> lines;
    for (const std::string& line : cal.LogLines())
        if (line.rfind(" Firmware[", 0) == 0)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].substr(0, 23), " Firmware[11: OSCode] =");
    EXPECT_EQ(lines[8].substr(0, 16), " Firmware[19: ] ");
    int unnamed = 0;
    for (const std::string& line : lines)
        unnamed += line.find(": ] =") != std::string::npos;
    EXPECT_EQ(unnamed, 4);
}

TEST_F(FirmwareVersions, ATypeSevenBackNeedsMainFpga271WithoutAKeyAndStoresItsVersions) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater);
    auto& identity = cal.backHW->DeviceIdentity();
    identity.firmwareVersion = 180;
    identity.versionWords = {270, 41, 42, 3, 4, 17};
    std::string summary;
    EXPECT_FALSE(cal.CheckFirmwareVersions(&summary, 0));
    EXPECT_EQ(summary, "OS:180 FpgaM:270 FpgaD:41 DSP:42 Pcb:3 Cpld:4 Oxu:17");
    identity.versionWords[0] = 271;
    EXPECT_TRUE(cal.CheckFirmwareVersions(&summary, 0));
    identity.versionWords[5] = 0;
    EXPECT_FALSE(cal.CheckFirmwareVersions(&summary, 1));
    EXPECT_EQ(summary, "OS:180 FpgaM:271 FpgaD:41 DSP:42 Pcb:3 Cpld:4 Oxu:17");  // range minima

    ASSERT_NE(cal.calibrationRecord, nullptr);
    cal.calibrationRecord->header.version = 6;
    ASSERT_TRUE(cal.ReportFirmwareVersions());
    EXPECT_EQ(LogLinesWith(" Firmware["), 7);
    EXPECT_EQ(LogLinesWith(" Firmware[27: OXU] = 0 (0x0)"), 1);
    EXPECT_EQ(cal.calibrationRecord->header.reserved116[0], 180);
    EXPECT_EQ(cal.calibrationRecord->header.reserved116[1], 271);
    EXPECT_EQ(cal.calibrationRecord->header.reserved116[4], 3);
}

// A failed download is not reported: the loop carries on with the next component, and the
// operating code's reboot wait runs with the transport disconnected for 9 s after its
// download, then the command layer waits for the back and connects again.
TEST_F(FirmwareVersions, AFailedDownloadGoesOnWithTheNextComponentAndTheRebootIsWaitedFor) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLeica);
    struct Calls {
        CCameraCalibration* cal = nullptr;
        std::vector<int> codes;
        std::vector<std::string> progress;
        std::uint32_t osCodeEnd = 0, lastRebooting = 0;
        int rebootingWhileConnected = 0;
    } calls;
    calls.cal = &cal;
    cal.firmwareDownloadContext = &calls;
    cal.firmwareDownload = [](void* context, const std::uint8_t*, std::uint32_t, int code) {
        auto* c = static_cast<Calls*>(context);
        c->codes.push_back(code);
        if (code == 196)
            c->osCodeEnd = c->cal->Now();
        return false;  // every download fails
    };
    cal.progressContext = &calls;
    cal.progressCallback = [](void* context, int progress, const char* text) {
        auto* c = static_cast<Calls*>(context);
        if (progress == -2) {
            c->lastRebooting = c->cal->Now();
            c->rebootingWhileConnected += c->cal->backHW->GetInterface()->IsConnected();
            if (c->progress.empty() || c->progress.back() != "Rebooting")
                c->progress.push_back("Rebooting");
        } else {
            c->progress.push_back(std::to_string(progress) + " " + text);
        }
        return true;
    };
    cal.backHW->GetInterface()->SetConnected(true);  // the rig's transport never went through Connect
    FirmwareQueue queue;
    queue.AddComponent(13, nullptr, 0);
    queue.AddComponent(11, nullptr, 0);
    queue.AddComponent(12, nullptr, 0);
    // Type 5 order: Main FPGA, OS Code (the reboot: the last node is no Cygnal B Code), Cygnal A.
    EXPECT_TRUE(cal.DownloadFirmwareQueue(queue));
    EXPECT_EQ(calls.codes, (std::vector<int>{190, 196, 176}));
    const std::vector<std::string> expected = {
        "1000 Updating Main FPGA",     "1000 Updating Main FPGA",     "1000 Updating Main FPGA",
        "1000 Updating OS Code",       "1000 Updating OS Code",       "Rebooting",
        "1000 Updating OS Code",       "1000 Updating Cygnal A Code", "1000 Updating Cygnal A Code",
        "1000 Updating Cygnal A Code",
    };
    EXPECT_EQ(calls.progress, expected);
    EXPECT_EQ(calls.rebootingWhileConnected, 0);
    EXPECT_GE(calls.lastRebooting - calls.osCodeEnd, 8900u);
    EXPECT_LT(calls.lastRebooting - calls.osCodeEnd, 9000u);
    EXPECT_TRUE(cal.backHW->GetInterface()->IsConnected());
    EXPECT_EQ(LogLinesWith("Updating "), 3);
    EXPECT_EQ(queue.Head(), nullptr);
}

} // namespace firmware_versions_test
