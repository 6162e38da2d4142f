// The SCSI transports over SCSI generic nodes, driven through the fake node layer: each sg_io_hdr
// reaches a simulated device, and the sysfs tree is a fake one.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include <scsi/sg.h>

#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/WaitCursor.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "devices/FirmwareUploadFlag.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "devices/ScannerIoctl.h"
#include "devices/ScsiReplies.h"
#include "devices/TransportSetup.h"
#include "platform/DevicePort.h"
#include "platform/NodeIo.h"
#include "platform/ScsiGenericPort.h"
#include "testing/FakeSysfs.h"
#include "testing/RecordingLayers.h"
#include "testing/SimulatedNodes.h"
#include "testing/SimulatedScsiScanner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Hosts 0, 3 and 7: a disk on 0, the scanner at 3:0:4:0, a second maker LUN at 3:0:4:1, a camera
// back behind the FireWire host 7.
class ScsiTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        sysfs.AddScsiGeneric("sg0", 0, 0, 0, 0, "ATA", "DISK", "1.0", 0, "ahci");
        sysfs.AddScsiGeneric("sg1", 3, 0, 4, 0, "QUORAX", "Sindral 4000", "1.20", 6, "aic7xxx");
        sysfs.AddScsiGeneric("sg2", 3, 0, 4, 1, "leica ", "Second LUN", "1.00", 6, "aic7xxx");
        sysfs.AddScsiGeneric("sg3", 7, 0, 0, 0, "QLVRNS", "Calvex Back", "3.00", 6, "sbp2");
        nodes.AddNode("/dev/sg0", std::make_shared<CSimulatedDevice>(0, "ATA", "DISK"), 0, 0, 0, 0);
        nodes.AddNode("/dev/sg1", scanner, 3, 0, 4, 0);
        nodes.AddNode("/dev/sg2", std::make_shared<CSimulatedScsiScanner>("leica ", "Second LUN"), 3, 0, 4,
                      1);
        nodes.AddNode("/dev/sg3", back, 7, 0, 0, 0);
        SetScsiSysfsRoot(sysfs.Root());
        SetNodeIo(&nodes);
        ResetTransportState();
        GetDebugSettings()->m_TransportKind = kTransportKindIoctl;
        GetDebugSettings()->m_UseSTIManager = true;
        InitIOCTLLock();
        DetectTransports();
        SetIOCTLDeviceListRebuild(true);
    }
    void TearDown() override {
        FreeIOCTLDeviceLists();
        SetIOCTLDeviceListRebuild(true);
        SetNodeIo(nullptr);
        SetScsiSysfsRoot("");
        SetDevicePortControl(nullptr);
        ResetTransportState();
        GetDebugSettings()->m_SimulateWin98SE = false;
    }

    std::unique_ptr<CHWInterfaceIOCTLPC> Transport(CDeviceID id) {
        auto hw = std::make_unique<CHWInterfaceIOCTLPC>(id);
        hw->SetDeviceID(id);
        return hw;
    }

    CFakeSysfs sysfs;
    CSimulatedNodes nodes;
    std::shared_ptr<CSimulatedScsiScanner> scanner = std::make_shared<CSimulatedScsiScanner>();
    std::shared_ptr<CSimulatedScsiScanner> back =
        std::make_shared<CSimulatedScsiScanner>("QLVRNS", "Calvex Back");
};

TEST_F(ScsiTransportTest, RequestBlockFlagsAndTheSgIoHeaderOfInquiry) {
    auto hw = Transport(CDeviceID(1, 4));
    const std::uint8_t tur[6] = {0x00, 0, 0, 0, 0, 0};
    EXPECT_EQ(hw->SendCommand(tur, 0, nullptr, false), 0);
    EXPECT_EQ(hw->GetRequestBlock().SRB_Flags, 0x40);

    std::array<std::uint8_t, 12> page{0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x02, 0xA1, 0xA2};
    const std::uint8_t select[10] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 12, 0};
    EXPECT_EQ(hw->SendCommand(select, 12, page.data(), false), 0);
    EXPECT_EQ(hw->GetRequestBlock().SRB_Flags, 0x50);
    EXPECT_EQ(scanner->GetModePage(3), (Bytes{0x03, 0x02, 0xA1, 0xA2}));

    std::array<std::uint8_t, 96> inquiry{};
    const std::size_t before = nodes.requests.size();
    ASSERT_TRUE(hw->CheckDevice(inquiry.data(), 96));
    EXPECT_EQ(hw->GetRequestBlock().SRB_Flags, 0x48);
    EXPECT_EQ(ReadInquiryText(inquiry.data(), 96).vendor, "QUORAX  ");
    ASSERT_EQ(nodes.requests.size(), before + 1);
    const SRecordedSgIo& sent = nodes.requests.back();
    EXPECT_EQ(sent.path, "/dev/sg1");
    EXPECT_EQ(sent.direction, -3);
    EXPECT_EQ(sent.cmdLen, 6u);
    EXPECT_EQ(sent.mxSbLen, 14u);
    EXPECT_EQ(sent.dxferLen, 96u);
    EXPECT_EQ(sent.timeout, 20000u);
    EXPECT_EQ(sent.cdb, (Bytes{0x12, 0x00, 0x00, 0x00, 0x60, 0x00}));
}

TEST(ScannerIoctl, DriverStatusToRequestBlock) {
    struct Case {
        std::uint8_t driverStatus;
        bool failed;
        std::uint8_t srbStatus;
        std::uint8_t targetStatus;
        bool senseCopied;
    };
    const Case cases[] = {
        {0x92, false, 4, 2, true},  {0x12, false, 1, 0, false}, {0x01, false, 1, 0, false},
        {0x05, false, 4, 8, false}, {0x04, false, 4, 4, false}, {0x01, true, 0xE0, 0x77, false},
    };
    for (const Case& c : cases) {
        ScannerPortRecord record;
        InitPortRecord(record);
        record.Srb.senseLength = 14;
        record.SrbStatus = c.driverStatus;
        for (int i = 0; i < 14; ++i)
            record.sense[i] = static_cast<std::uint8_t>(0x70 + i);
        SSrbExecScsiCmd block;
        block.SRB_TargStat = 0x77;
        IOCTL_IOCTL2Aspi(block, record, c.failed);
        EXPECT_EQ(block.SRB_Status, c.srbStatus) << int(c.driverStatus);
        EXPECT_EQ(block.SRB_TargStat, c.targetStatus) << int(c.driverStatus);
        EXPECT_EQ(block.SenseArea[13] == 0x70 + 13, c.senseCopied) << int(c.driverStatus);
        EXPECT_EQ(block.SenseArea[14], 0) << "only SenseLength bytes are copied";
    }
}

TEST(ScsiGenericPort, OutcomeOfAnSgIoRequest) {
    struct Case {
        unsigned char status, host, driver, sbLenWr;
        int resid;
        std::uint8_t request;
        std::uint32_t bytes;
        int error;
    };
    const Case cases[] = {
        {0x00, 0, 0, 0, 0, 0x01, 64, 0},        {0x02, 0, 0x08, 18, 0, 0x84, 64, 0},
        {0x02, 0, 0, 0, 0, 0x04, 64, 0},        {0x08, 0, 0, 0, 0, 0x05, 64, 0},
        {0x00, 0, 0, 0, 60, 0x01, 4, 0},        {0x00, 0, 0, 0, 500, 0x01, 0, 0},
        {0x00, 0, 0, 0, -3, 0x01, 0, 0},        {0x00, 0x03, 0, 0, 64, 0, 0, ETIMEDOUT},
        {0x00, 0, 0x06, 0, 0, 0, 0, ETIMEDOUT}, {0x00, 0x01, 0, 0, 0, 0, 0, ENODEV},
    };
    for (const Case& c : cases) {
        sg_io_hdr header{};
        header.dxfer_len = 64;
        header.status = c.status;
        header.host_status = c.host;
        header.driver_status = c.driver;
        header.sb_len_wr = c.sbLenWr;
        header.resid = c.resid;
        const SScsiOutcome outcome = MapSgIoOutcome(header);
        EXPECT_EQ(outcome.error, c.error) << int(c.status) << "/" << int(c.host) << "/" << c.resid;
        if (c.error == 0) {
            EXPECT_EQ(outcome.requestStatus, c.request) << int(c.status);
            EXPECT_EQ(outcome.bytes, c.bytes) << c.resid;
        }
    }
}

TEST_F(ScsiTransportTest, DiscoveryListsOneScsiAndOneFireWireDevice) {
    auto hw = Transport(CDeviceID(0, 0));
    ASSERT_EQ(DeviceListCount(1), 1u);
    ASSERT_EQ(DeviceListCount(0), 1u);
    const IOCTLDeviceEntryPtr scsi = FindIOCTLDevice(1, 4);
    ASSERT_NE(scsi, nullptr);
    EXPECT_EQ(scsi->port, 1);
    EXPECT_EQ(scsi->mode, kDeviceModeIoctl);
    EXPECT_EQ(scsi->deviceName, "QUORAX   Sindral 4000     1.20");
    EXPECT_EQ(scsi->stillImageId, "sg1 3:0:4:0");
    const IOCTLDeviceEntryPtr fireWire = FindIOCTLDevice(9, 0);
    ASSERT_NE(fireWire, nullptr);
    EXPECT_EQ(fireWire->port, 3);
    EXPECT_EQ(fireWire->mode, kDeviceModeFireWire);

    // The walk of the SCSI list from 0:0 reaches 1:4 and ends; from bus 9 it sees only the back.
    std::vector<std::pair<int, int>> visited;
    while (hw->NextDeviceID())
        visited.emplace_back(hw->GetDeviceID().bus, hw->GetDeviceID().unit);
    EXPECT_EQ(visited, (std::vector<std::pair<int, int>>{{1, 4}}));
    auto walker = Transport(CDeviceID(9, 0));
    visited.clear();
    std::array<std::uint8_t, 96> inquiry{};
    do {
        ASSERT_TRUE(walker->CheckDevice(inquiry.data(), 96));
        visited.emplace_back(walker->GetDeviceID().bus, walker->GetDeviceID().unit);
    } while (walker->NextDeviceID());
    EXPECT_EQ(visited, (std::vector<std::pair<int, int>>{{9, 0}}));
    EXPECT_EQ(ReadInquiryText(inquiry.data(), 96).vendor, "QLVRNS  ");

    // No entry at 3:5: status 4 in the block, nothing sent.
    auto missing = Transport(CDeviceID(3, 5));
    const std::size_t before = nodes.requests.size();
    const std::uint8_t tur[6] = {};
    EXPECT_EQ(missing->SendCommand(tur, 0, nullptr, false), 4);
    EXPECT_EQ(missing->GetRequestBlock().SRB_Status, 4);
    EXPECT_EQ(missing->GetRequestBlock().SRB_TargStat, 4);
    EXPECT_EQ(nodes.requests.size(), before);
}

TEST_F(ScsiTransportTest, DeviceManagerFindsTheScannerAndTheBack) {
    CRecordingScanner recordingScanner("QUORAX");
    CRecordingCamera recordingCamera("QLVRNS");
    const std::string folder =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/scsi-devices";
    CDeviceManagerPC manager(&recordingCamera, &recordingScanner, folder);
    manager.SetTransportFactory(&CreateScsiTransport);
    manager.Rescan(false, nullptr);
    ASSERT_EQ(manager.GetDeviceCount(), 2u);
    EXPECT_EQ(manager.GetDevice(0)->GetType(), kDeviceTypeScanner);
    EXPECT_EQ(manager.GetDevice(0)->GetInterface()->GetDeviceID().bus, 1);
    EXPECT_EQ(manager.GetDevice(0)->GetInterface()->GetDeviceID().unit, 4);
    EXPECT_EQ(manager.GetDevice(1)->GetType(), kDeviceTypeCamera);
    EXPECT_EQ(manager.GetDevice(1)->GetInterface()->GetDeviceID().bus, 9);

    // The found scanner's transport talks to it, synchronously and asynchronously.
    CHWInterface* hw = manager.GetDevice(0)->GetInterface();
    scanner->SetImageData(Bytes(32, 0x5A));
    std::array<std::uint8_t, 32> line{};
    const std::uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 32, 0};
    EXPECT_EQ(hw->SendCommand(read, 32, line.data(), true), 1);
    EXPECT_TRUE(hw->DataReady());
    EXPECT_EQ(hw->GetLastStatus(), 0);
    EXPECT_EQ(line[31], 0x5A);
    std::filesystem::remove_all(folder);
}

TEST_F(ScsiTransportTest, ManyExpectedDevicesSkipSevenPorts) {
    CFakeSysfs many;
    many.AddScsiGeneric("sg2", 2, 0, 1, 0, "QUORAX", "Sindral 4000", "1.20", 6, "aic7xxx");
    for (int n = 3; n <= 11; ++n)
        many.AddScsiGeneric("sg" + std::to_string(n), 2, 0, n, 0, "QUORAX", "Sindral", "1.20", 6, "aic7xxx");
    CSimulatedNodes manyNodes;
    for (int n = 2; n <= 11; ++n)
        manyNodes.AddNode("/dev/sg" + std::to_string(n), std::make_shared<CSimulatedScsiScanner>(), 2, 0, n,
                          0);
    SetScsiSysfsRoot(many.Root());
    SetNodeIo(&manyNodes);
    CHWInterfaceIOCTLPC::FindDevices(nullptr, true);
    auto openedPort = [&](int n) {
        const std::string path = "/dev/sg" + std::to_string(n);
        return std::find(manyNodes.opened.begin(), manyNodes.opened.end(), path) != manyNodes.opened.end();
    };
    EXPECT_TRUE(openedPort(2));
    for (int n = 3; n <= 9; ++n)
        EXPECT_FALSE(openedPort(n)) << n;
    EXPECT_TRUE(openedPort(10));
    EXPECT_EQ(DeviceListCount(1), 3u); // sg2, sg10, sg11: the expected count was met
    EXPECT_EQ(manyNodes.openDescriptors, 0);

    // With the still-image manager switched off in the diagnostic settings nothing is
    // expected: every port is looked at.
    GetDebugSettings()->m_UseSTIManager = false;
    manyNodes.opened.clear();
    CHWInterfaceIOCTLPC::FindDevices(nullptr, true);
    for (int n = 2; n <= 11; ++n)
        EXPECT_TRUE(openedPort(n)) << n;
    EXPECT_EQ(DeviceListCount(1), 10u);
    EXPECT_EQ(manyNodes.openDescriptors, 0);
    GetDebugSettings()->m_UseSTIManager = true;
    SetNodeIo(&nodes);
}

TEST_F(ScsiTransportTest, TransportMaskAndStartupChoice) {
    const int expected[11] = {1, 7, 7, 1, 1, 5, 7, 0, 7, 7, 7};
    for (int id = 1; id <= 11; ++id)
        EXPECT_EQ(TransportMaskForVersion(id), expected[id - 1]) << id;
    EXPECT_EQ(TransportMaskForVersion(0), 0);
    EXPECT_EQ(TransportMaskForVersion(12), 0);
    ResetTransportState();
    DetectTransports();
    EXPECT_EQ(GetTransportMask(), 7);
    EXPECT_TRUE(IsIOCTLTransportUsable());
    EXPECT_TRUE(IsFireWireTransportUsable());
}

TEST_F(ScsiTransportTest, NoDataMarkerAndShortReads) {
    auto hw = Transport(CDeviceID(1, 4));
    Bytes image(16);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i + 1);
    scanner->SetImageData(image, 1);
    std::array<std::uint8_t, 16> line{};
    const std::uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0};
    EXPECT_EQ(hw->SendCommand(read, 16, line.data(), false), 0);
    EXPECT_EQ(hw->GetLastStatus(), 8);
    EXPECT_EQ(hw->SendCommand(read, 16, line.data(), false), 0);
    EXPECT_EQ(hw->GetLastStatus(), 0);
    EXPECT_EQ(Bytes(line.begin(), line.end()), image);

    // A short line that is not the marker is no good line.
    scanner->QueueShortAnswer(Bytes(8, 0x11));
    const std::int16_t status = hw->SendCommand(read, 16, line.data(), false);
    EXPECT_NE(status, 0);
    EXPECT_EQ(hw->GetLastStatus(), status);
    // A short INQUIRY is normal and reads only what came.
    scanner->QueueShortAnswer(CSimulatedDevice(6, "QUORAX", "X").InquiryData(12));
    std::array<std::uint8_t, 96> inquiry{};
    inquiry.fill(0xEE);
    EXPECT_TRUE(hw->CheckDevice(inquiry.data(), 96));
    EXPECT_EQ(inquiry[12], 0xEE);
}

TEST_F(ScsiTransportTest, AsynchronousCompletionEvaluatesSense) {
    auto hw = Transport(CDeviceID(1, 4));
    std::array<std::uint8_t, 16> line{};
    const std::uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0};
    struct Case {
        Bytes sense;
        std::uint32_t code;
    };
    const Case cases[] = {{CSimulatedDevice::SenseData(9, 0x02), 0x0902},
                          {CSimulatedDevice::SenseData(9, 0xF0), 0x09F0},
                          {CSimulatedDevice::DescriptorSenseData(9, 0x00), 0x0900}};
    for (const Case& c : cases) {
        hw->ClearSenseCodes();
        scanner->QueueSense(c.sense);
        nodes.SetHoldAsync(true);
        EXPECT_EQ(hw->SendCommand(read, 16, line.data(), true), 1);
        EXPECT_FALSE(hw->DataReady());
        EXPECT_EQ(hw->SendCommand(read, 16, line.data(), false), 1) << "refused while one is outstanding";
        EXPECT_EQ(hw->SenseCodeCount(), 0u);
        nodes.SetHoldAsync(false);
        EXPECT_TRUE(hw->DataReady());
        EXPECT_EQ(hw->GetLastStatus(), 2);
        EXPECT_TRUE(hw->HasSenseCode(c.code)) << std::hex << c.code;
    }
    // A synchronous check condition with descriptor sense too.
    hw->ClearSenseCodes();
    scanner->QueueSense(CSimulatedDevice::DescriptorSenseData(5, 0x24));
    EXPECT_EQ(hw->SendCommand(read, 16, line.data(), false), 2);
    EXPECT_TRUE(hw->HasSenseCode(0x0524));
}

TEST_F(ScsiTransportTest, TimeOutOrVanishedDeviceEndsInMinusOne) {
    const std::uint8_t tur[6] = {};
    {
        auto hw = Transport(CDeviceID(1, 4));
        scanner->QueueTimeOut();
        EXPECT_EQ(hw->SendCommand(tur, 0, nullptr, false), -1);
        const std::size_t sent = nodes.requests.size();
        EXPECT_EQ(hw->SendCommand(tur, 0, nullptr, false), -1);
        EXPECT_EQ(nodes.requests.size(), sent) << "a lost device is not asked again";
        EXPECT_FALSE(hw->IsConnected());
    }
    {
        auto hw = Transport(CDeviceID(9, 0));
        std::array<std::uint8_t, 16> line{};
        const std::uint8_t read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0};
        back->QueueVanish();
        EXPECT_EQ(hw->SendCommand(read, 16, line.data(), true), 1);
        EXPECT_TRUE(hw->DataReady());
        EXPECT_EQ(hw->GetLastStatus(), -1);
        EXPECT_EQ(hw->SendCommand(tur, 0, nullptr, false), -1);
    }
}

TEST_F(ScsiTransportTest, UnreadableNodeAndTransferLimit) {
    nodes.SetOpenError("/dev/sg1", EACCES);
    FreeIOCTLDeviceLists();
    CHWInterfaceIOCTLPC::FindDevices(nullptr, false);
    EXPECT_EQ(FindIOCTLDevice(1, 4), nullptr);
    EXPECT_NE(FindIOCTLDevice(9, 0), nullptr);

    nodes.SetOpenError("/dev/sg1", 0);
    nodes.SetTransferLimit("/dev/sg1", 32768);
    auto hw = Transport(CDeviceID(1, 4));
    ASSERT_TRUE(hw->Connect());
    EXPECT_EQ(hw->GetMaxTransferSize(), 32768);
    hw->fTransferLimitMode = 1;
    hw->fMaxTransfer = 4096;
    EXPECT_EQ(hw->GetMaxTransferSize(), 4096);
}

// A device the still-image list expects that cannot be reached after another was found: the
// user is told with the stop icon, the port and name of its record, the error and the help.
TEST_F(ScsiTransportTest, AnExpectedDeviceThatDoesNotAnswerAfterAnotherIsReportedToTheUser) {
    CHeadlessMessageBoxPresenter presenter;
    SetMessageBoxPresenter(&presenter);
    nodes.SetOpenError("/dev/sg3", EIO);
    CHWInterfaceIOCTLPC::FindDevices(nullptr, true);
    nodes.SetOpenError("/dev/sg3", 0);
    const std::vector<CMessageBoxRequest> shown = presenter.TakeShown();
    SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    const std::string text = WideToUtf8String(shown.front().m_text);
    EXPECT_EQ(shown.front().m_type & 0xF0u, static_cast<unsigned>(MB_ICONERROR));
    const std::string head = "Current Quorax device doesn't response correctly.\n\nPort:";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NE(text.find("\nError:" + std::to_string(EIO) + "\n\nHelp:\n\nTry to unplug/plug the device cable OR \n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 14), "control panel.") << text;
    EXPECT_NE(FindIOCTLDevice(1, 4), nullptr);
}

std::vector<std::string> gTraceLines;
void CaptureTrace(const std::u16string& line) {
    gTraceLines.push_back(WideToUtf8String(line));
}

bool Traced(const std::string& part, const std::string& also = {}) {
    return std::any_of(gTraceLines.begin(), gTraceLines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos && line.find(also) != std::string::npos;
    });
}

TEST_F(ScsiTransportTest, NodeProblemsAreTracedWithTheNode) {
    gTraceLines.clear();
    SetTraceToDebugWindowHandler(&CaptureTrace);
    const std::uint32_t mask = GetTraceMask();
    SetTraceMask(eTraceScsi);
    const bool logEvent = SetLogEvent(true);

    nodes.SetOpenError("/dev/sg1", EACCES);
    CHWInterfaceIOCTLPC::FindDevices(nullptr, false);
    EXPECT_TRUE(Traced("/dev/sg1: permission denied"));
    EXPECT_FALSE(Traced("/dev/sg4", "ERROR")) << "a missing node is no error";

    nodes.SetOpenError("/dev/sg1", 0);
    FreeIOCTLDeviceLists();
    auto hw = Transport(CDeviceID(1, 4));
    scanner->QueueTimeOut();
    const std::uint8_t tur[6] = {};
    EXPECT_EQ(hw->SendCommand(tur, 0, nullptr, false), -1);
    EXPECT_TRUE(Traced("/dev/sg1: the device did not answer in time"));
    back->Vanish();
    auto fireWire = Transport(CDeviceID(9, 0));
    EXPECT_EQ(fireWire->SendCommand(tur, 0, nullptr, false), -1);
    EXPECT_TRUE(Traced("/dev/sg3: the device has gone"));

    SetLogEvent(logEvent);
    SetTraceMask(mask);
    SetTraceToDebugWindowHandler(nullptr);
}

// The firmware dialog owns the device while it uploads a package: the driver library writes no
// command trace then, and the transport keeps talking to the entry it has.
TEST_F(ScsiTransportTest, WhileAFirmwarePackageIsUploadedTheTransportKeepsItsEntryAndTracesNoCommand) {
    gTraceLines.clear();
    SetTraceToDebugWindowHandler(&CaptureTrace);
    const std::uint32_t mask = GetTraceMask();
    SetTraceMask(eTraceScsi);
    const bool logEvent = SetLogEvent(true);
    auto hw = Transport(CDeviceID(1, 4));
    const std::uint8_t tur[6] = {};
    ASSERT_EQ(hw->SendCommand(tur, 0, nullptr, false), 0);
    EXPECT_TRUE(Traced("Cdb: kHwiUnitReady"));
    EXPECT_EQ(nodes.requests.back().path, "/dev/sg1");
    {
        CFirmwareUploadFlagKeeper keeper;
        SetFirmwareUploadActive(true);
        gTraceLines.clear();
        // Another address: outside an upload the next command would go to the back's node.
        hw->fDeviceID = CDeviceID(9, 0);
        const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
        std::array<std::uint8_t, 36> data{};
        EXPECT_EQ(hw->SendCommand(inquiry, 36, data.data(), false), 0);
        EXPECT_EQ(nodes.requests.back().path, "/dev/sg1");
        EXPECT_EQ(ReadInquiryText(data.data(), 36).vendor, "QUORAX  ");
        EXPECT_FALSE(Traced("Cdb: "));
    }
    EXPECT_FALSE(IsFirmwareUploadActive());
    gTraceLines.clear();
    EXPECT_EQ(hw->SendCommand(tur, 0, nullptr, false), 0);
    EXPECT_EQ(nodes.requests.back().path, "/dev/sg3");
    EXPECT_TRUE(Traced("Cdb: kHwiUnitReady"));

    SetLogEvent(logEvent);
    SetTraceMask(mask);
    SetTraceToDebugWindowHandler(nullptr);
}

// Ctrl held while the driver's ports are searched: the search is traced as with event logging
// on (which is put back afterwards) and ends after the first port.
TEST_F(ScsiTransportTest, CtrlHeldTracesTheDeviceSearchAndEndsItEarly) {
    struct CCtrlHeld : IKeyStateSource {
        bool IsKeyHeld(int key) override { return key == eHeldKeyCtrl; }
    } ctrl;
    gTraceLines.clear();
    SetTraceToDebugWindowHandler(&CaptureTrace);
    const std::uint32_t mask = GetTraceMask();
    SetTraceMask(eTraceScsi);
    const bool logEvent = SetLogEvent(false);
    SetKeyStateSource(&ctrl);
    nodes.opened.clear();
    CHWInterfaceIOCTLPC::FindDevices(nullptr, true);
    SetKeyStateSource(nullptr);
    EXPECT_TRUE(Traced("ENTER CHWInterfaceIOCTLPC::FindDevices"));
    EXPECT_EQ(nodes.opened, (std::vector<std::string>{"/dev/sg0"}));
    EXPECT_EQ(DeviceListCount(1) + DeviceListCount(2), 0u);
    EXPECT_FALSE(SetLogEvent(logEvent)) << "event logging is off again";

    // The camera layer's rescan of every port shows the wait cursor meanwhile.
    struct CCountingWaitCursor : IWaitCursor {
        void BeginWaitCursor() override { ++begins; }
        void EndWaitCursor() override { ++ends; }
        int begins = 0;
        int ends = 0;
    } cursor;
    SetWaitCursor(&cursor);
    auto hw = Transport(CDeviceID(1, 4));
    EXPECT_TRUE(hw->RescanAllDevices());
    SetWaitCursor(nullptr);
    EXPECT_EQ(cursor.begins, 1);
    EXPECT_EQ(cursor.ends, 1);

    // Without Ctrl the search runs over every port, untraced with event logging off.
    gTraceLines.clear();
    SetLogEvent(false);
    CHWInterfaceIOCTLPC::FindDevices(nullptr, true);
    EXPECT_FALSE(Traced("ENTER CHWInterfaceIOCTLPC::FindDevices"));
    EXPECT_EQ(DeviceListCount(1), 1u);
    EXPECT_EQ(DeviceListCount(2), 1u);
    SetLogEvent(logEvent);
    SetTraceMask(mask);
    SetTraceToDebugWindowHandler(nullptr);
}

TEST_F(ScsiTransportTest, HostAdapterTransportUnderSimulatedOldSystem) {
    GetDebugSettings()->m_SimulateWin98SE = true;
    ResetTransportState();
    DetectTransports();
    CHWInterfaceSCSIPC hw;
    EXPECT_TRUE(IsAspiLoaded());
    EXPECT_EQ(hw.fMaxBus, 2); // three hosts
    EXPECT_TRUE(IsExactlyASPIInterface(&hw));
    hw.SetDeviceID(CDeviceID(1, 4));
    std::array<std::uint8_t, 96> inquiry{};
    ASSERT_TRUE(hw.CheckDevice(inquiry.data(), 96));
    EXPECT_EQ(ReadInquiryText(inquiry.data(), 96).vendor, "QUORAX  ");
    EXPECT_EQ(hw.GetRequestBlock().SRB_Flags, 0x48);

    const std::uint8_t tur[6] = {};
    EXPECT_EQ(hw.SendCommand(tur, 0, nullptr, true), 1);
    EXPECT_TRUE(hw.DataReady());
    EXPECT_EQ(hw.GetLastStatus(), 0);

    hw.SetDeviceID(CDeviceID(1, 5));
    EXPECT_EQ(hw.SendCommand(tur, 0, nullptr, false), 0x82);
    EXPECT_EQ(nodes.openDescriptors, 0);
}

// With sg_inq and a readable SCSI generic node (the kernel's scsi_debug, for example), the
// names read through the real node layer equal sg_inq's, and the device is no maker's.
TEST(ScsiGenericNode, InquiryMatchesSgInq) {
    if (std::system("command -v sg_inq >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sg_inq not installed";
    std::string node;
    for (int n = 0; n < 16 && node.empty(); ++n)
        if (access(("/dev/sg" + std::to_string(n)).c_str(), R_OK | W_OK) == 0)
            node = "/dev/sg" + std::to_string(n);
    if (node.empty())
        GTEST_SKIP() << "no readable SCSI generic node";
    InitIOCTLLock();
    auto field = [&](const char* label) {
        const std::string command = "sg_inq " + node + " 2>/dev/null | grep '" + label + "'";
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            if (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
                text = buffer;
            pclose(pipe);
        }
        const auto colon = text.find(':');
        text = colon == std::string::npos ? std::string() : text.substr(colon + 1);
        const auto first = text.find_first_not_of(" \t");
        const auto last = text.find_last_not_of(" \t\r\n");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    auto trim = [](std::string text) {
        const auto last = text.find_last_not_of(' ');
        return last == std::string::npos ? std::string() : text.substr(0, last + 1);
    };
    const int fd = OpenDevicePort(node);
    ASSERT_GE(fd, 0);
    std::uint8_t data[96] = {};
    std::uint8_t sense[32] = {};
    std::uint8_t status = 0;
    SScsiScanCmd command;
    command.srbFlags = 0x40;
    command.cdbLength = 6;
    command.senseLength = 14;
    command.transferLength = 96;
    command.cdb[0] = 0x12;
    command.cdb[4] = 96;
    command.srbStatus = &status;
    command.senseBuffer = sense;
    std::uint32_t returned = 0;
    ASSERT_EQ(ScsiGenericPortControl(fd, kIoctlScsiScanCmd, &command, 44, data, 96, &returned), 0);
    CloseDevicePort(fd);
    const SInquiryText text = ReadInquiryText(data, returned);
    EXPECT_EQ(trim(text.vendor), field("Vendor identification"));
    EXPECT_EQ(trim(text.product), field("Product identification"));
    EXPECT_EQ(trim(text.revision), field("Product revision level"));
    int isNotScsi = 0;
    std::string name;
    EXPECT_FALSE(IOCTL_FindDevices(isNotScsi, nullptr, node, name));
    SetDevicePortControl(nullptr);
}

} // namespace
