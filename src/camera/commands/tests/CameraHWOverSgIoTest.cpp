// The camera command layer over the SCSI generic transport: every command goes down to an
// sg_io_hdr on the fake node layer, where the simulated back answers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <scsi/sg.h>

#include "BackRig.h"
#include "camera/commands/ModePageDeviceID.h"
#include "camera/commands/ModePageDisk.h"
#include "core/DebugSettings.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "devices/ScannerIoctl.h"
#include "platform/DevicePort.h"
#include "platform/NodeIo.h"
#include "platform/ScsiGenericPort.h"
#include "testing/DriverNodes.h"

namespace {

std::vector<std::string> gTraceLines;
void CaptureTrace(const std::u16string& line) {
    gTraceLines.push_back(WideToUtf8String(line));
}

// The back at 2:0:3:0 on /dev/sg0 (bus 0, unit 3), on a node that is not a scanner's.
class CameraHWOverSgIo : public ::testing::Test {
protected:
    void SetUp() override {
        sysfs.AddScsiGeneric("sg0", 2, 0, 3, 0, "QUORAX", "Calvex", "135", 3, "aic7xxx");
        back->SetInquiry("QUORAX  ", "Calvex          ", "135");
        nodes.AddNode("/dev/sg0", back, 2, 0, 3, 0);
        driver.Install();
        transport = std::make_unique<CHWInterfaceIOCTLPC>(CDeviceID(0, 3));
        transport->SetDeviceID(CDeviceID(0, 3));
        hw.SetClock(&clock);
        hw.SetCommandLock(std::make_unique<CMutexPC>());
        hw.SetInterface(transport.get());
    }
    void TearDown() override {
        hw.DetachInterface();
        transport.reset();
    }

    const SRecordedSgIo& Last() const { return nodes.requests.back(); }

    CDriverNodes driver;
    CFakeSysfs& sysfs = driver.sysfs;
    CSimulatedNodes& nodes = driver.nodes;
    CManualClock clock{0};
    std::shared_ptr<CSimulatedCameraBack> back = std::make_shared<CSimulatedCameraBack>(&clock);
    std::unique_ptr<CHWInterfaceIOCTLPC> transport;
    CCameraHW hw{nullptr};
};

TEST_F(CameraHWOverSgIo, CommandsReachTheNodeWithTheirLengthsAndDirections) {
    ASSERT_TRUE(hw.IdentifyBack(false));
    EXPECT_EQ(hw.GetBackType(), 3);
    EXPECT_EQ(Last().cdb, (std::vector<std::uint8_t>{0x12, 0, 0, 0, 0x60, 0}));
    EXPECT_EQ(Last().direction, SG_DXFER_FROM_DEV);

    // A fixed page: its exact MODE SENSE(10) and little-endian fields.
    std::vector<std::uint8_t> image(39, 0);
    image[0] = kPageDeviceID;
    image[1] = 36;
    image[8] = 0x78, image[9] = 0x56, image[10] = 0x34, image[11] = 0x12;
    back->SetPage(kPageDeviceID, image);
    CModePageDeviceID page;
    ASSERT_EQ(hw.ReadModePage(page, kPageDeviceID), 0);
    EXPECT_EQ(Hex(Last().cdb), "5A 00 20 00 00 00 00 00 30 00");
    EXPECT_EQ(Last().direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(Last().dxferLen, 0x30u);
    EXPECT_EQ(page.GetControllerSerialNumber(), 0x12345678u);

    // A variable page the back delivers short: the residual limits what the page holds.
    std::vector<std::uint8_t> disk(37, 0); // 45 bytes with the header
    disk[0] = kPageDataSelection;
    disk[1] = 34;
    disk[32] = 77;
    back->SetPage(kPageDataSelection, disk, 40);
    CModePageLogicalDisk shortPage(false);
    ASSERT_EQ(hw.ReadModePage(shortPage, kPageDataSelection), 0);
    EXPECT_EQ(Hex(Last().cdb), "5A 00 2B 00 00 00 00 00 2E 00");
    EXPECT_EQ(shortPage.GetLength(), 40u);
    EXPECT_EQ(shortPage.GetDiskValueC(), 0u);

    // Vendor groups: 0xD0-0xDF go as 6-byte CDBs, 0xE0 and up as 10-byte ones; 0xD8 brings
    // data in for the camera, MODE SELECT and WRITE(10) send it.
    struct Case {
        std::string cdb;
        unsigned cmdLen;
        int direction;
    };
    std::vector<std::uint8_t> firmware(8192);
    ASSERT_EQ(hw.SendFirmwareControl(2, true, firmware.data()), 0);
    const Case firmwareCase{"D8 00 01 02 00 00", 6, SG_DXFER_FROM_DEV};
    const SRecordedSgIo firmwareSent = Last();
    CModePageDataSelection selection;
    selection.SetSelection(1234567, 5);
    ASSERT_EQ(hw.WriteModePage(selection, kPageDataSelection), 0);
    const auto at = [&](std::uint8_t opcode) {
        const auto it = std::find_if(nodes.requests.rbegin(), nodes.requests.rend(),
                                     [&](const SRecordedSgIo& r) { return r.cdb[0] == opcode; });
        return it != nodes.requests.rend() ? *it : SRecordedSgIo{};
    };
    const SRecordedSgIo selectSent = at(0x55);
    const SRecordedSgIo busySent = at(0xDF);
    std::vector<std::uint8_t> data(16);
    back->Buffer(6).assign(32, 0xAB);
    ASSERT_EQ(hw.Read10(6, 0, 16, data.data(), false), 0);
    EXPECT_EQ(data, std::vector<std::uint8_t>(16, 0xAB));
    ASSERT_EQ(hw.Write10(6, 0, 16, data.data()), 0);
    const std::pair<SRecordedSgIo, Case> cases[] = {
        {firmwareSent, firmwareCase},
        {selectSent, {"55 01 00 00 00 00 00 00 14 00", 10, SG_DXFER_TO_DEV}},
        {busySent, {"DF 00 00 00 02 00", 6, SG_DXFER_FROM_DEV}},
        {at(0x28), {"28 00 06 00 00 00 00 00 10 00", 10, SG_DXFER_FROM_DEV}},
        {at(0x2A), {"2A 00 06 00 00 00 00 00 10 00", 10, SG_DXFER_TO_DEV}},
    };
    for (const auto& [sent, expected] : cases) {
        EXPECT_EQ(Hex(sent.cdb), expected.cdb);
        EXPECT_EQ(sent.cmdLen, expected.cmdLen) << expected.cdb;
        EXPECT_EQ(sent.direction, expected.direction) << expected.cdb;
    }
    EXPECT_EQ(Hex(back->CommandsWithOpcode(0x55).back().dataOutBytes),
              "0C 00 00 00 00 01 00 00 2B 09 00 00 87 D6 12 00 05 00 00 00");

    // Once the camera layer lets the transport go, 0xD8 is the scanner's data-out command again.
    hw.DetachInterface();
    const std::uint8_t scannerD8[6] = {0xD8, 0, 0, 0, 8, 0};
    std::uint8_t bytes[8] = {};
    transport->SendCommand(scannerD8, 8, bytes, false);
    EXPECT_EQ(Last().direction, SG_DXFER_TO_DEV);
}

TEST_F(CameraHWOverSgIo, KernelCommandFilterFailsTheCommandWithATrace) {
    ASSERT_TRUE(hw.IdentifyBack(false));
    gTraceLines.clear();
    SetTraceToDebugWindowHandler(&CaptureTrace);
    const std::uint32_t mask = GetTraceMask();
    SetTraceMask(eTraceScsi);
    const bool logEvent = SetLogEvent(true);

    nodes.RefuseOpcode("/dev/sg0", 0xD8);
    std::vector<std::uint8_t> firmware(8192);
    EXPECT_EQ(hw.SendFirmwareControl(2, true, firmware.data()), kCamCommandFailed);
    EXPECT_TRUE(back->CommandsWithOpcode(0xD8).empty());
    const bool traced = std::any_of(gTraceLines.begin(), gTraceLines.end(), [](const std::string& line) {
        return line.find("/dev/sg0") != std::string::npos && line.find("opcode 0xD8") != std::string::npos;
    });
    EXPECT_TRUE(traced);
    // The back is not lost: the next command runs.
    std::vector<std::uint8_t> data(16);
    back->Buffer(6).assign(16, 1);
    EXPECT_EQ(hw.Read10(6, 0, 16, data.data(), false), 0);

    SetLogEvent(logEvent);
    SetTraceMask(mask);
    SetTraceToDebugWindowHandler(nullptr);
}

} // namespace
