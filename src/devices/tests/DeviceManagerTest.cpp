#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "core/FileSpec.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "devices/DeviceManagerPC.h"
#include "platform/ScsiGenericList.h"
#include "testing/FakeSysfs.h"
#include "testing/RecordingLayers.h"
#include "testing/RecordingTransport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The platform-neutral manager over a simulated bus, with folder names given by the test.
class CTestManager : public CDeviceManager {
public:
    CTestManager(IDeviceCamera* camera, IDeviceScanner* scanner, std::shared_ptr<CSimulatedBus> bus)
        : CDeviceManager(camera, scanner), bus(std::move(bus)) {}

    void EnumerateDeviceFolders(std::vector<std::string>& names) override { names = folderNames; }
    CHWInterface* CreateInterface(CDeviceID id) override {
        if (!bus)
            return nullptr;
        auto* hw = new CRecordingTransport(bus);
        hw->SetDeviceID(id);
        return hw;
    }
    void CreateDeviceFolder(const CFileSpec& folder) override {
        createdFolders.push_back(folder.GetFullPath());
    }

    std::shared_ptr<CSimulatedBus> bus;
    std::vector<std::string> folderNames;
    std::vector<std::string> createdFolders;
};

std::pair<int, int> AddressOf(const CDevice* device) {
    return {device->GetInterface()->fDeviceID.bus, device->GetInterface()->fDeviceID.unit};
}

std::shared_ptr<CSimulatedBus> BusWithScannerAndCamera() {
    auto bus = std::make_shared<CSimulatedBus>();
    bus->Attach(CDeviceID(0, 2), std::make_shared<CSimulatedDevice>(6, "QUORAX", "1234567890", "2.10"));
    bus->Attach(CDeviceID(1, 4), std::make_shared<CSimulatedDevice>(6, "QLVRNS", "55"));
    bus->Attach(CDeviceID(1, 5), std::make_shared<CSimulatedDevice>(0, "ATA", "DISK"));
    return bus;
}

class DeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override { CFileSpec::SetWindowsSeparator(); }
    CRecordingScanner scanner;
    CRecordingCamera camera;
};

TEST_F(DeviceManagerTest, WithoutHardwareTheVirtualBackPrecedesTheVirtualScanner) {
    CTestManager manager(&camera, &scanner, nullptr);
    manager.Rescan(false, nullptr);
    ASSERT_EQ(manager.GetDeviceCount(), 2u);
    EXPECT_EQ(AddressOf(manager.GetDevice(0)), std::make_pair(0, 8));
    EXPECT_EQ(manager.GetDevice(0)->GetType(), kDeviceTypeCamera);
    EXPECT_EQ(manager.GetDevice(0)->GetModelName(), "Back 4");
    EXPECT_EQ(AddressOf(manager.GetDevice(1)), std::make_pair(0, 9));
    EXPECT_EQ(manager.GetDevice(1)->GetModelName(), "Model 5");
    EXPECT_TRUE(manager.GetDevice(1)->GetInterface()->IsVirtual());

    // Each virtual device only with its object and its kind enabled.
    CTestManager noCamera(nullptr, &scanner, nullptr);
    noCamera.Rescan(false, nullptr);
    ASSERT_EQ(noCamera.GetDeviceCount(), 1u);
    EXPECT_EQ(AddressOf(noCamera.GetDevice(0)), std::make_pair(0, 9));
    CTestManager scannersOff(&camera, &scanner, nullptr);
    scannersOff.SetScannersEnabled(false);
    scannersOff.Rescan(false, nullptr);
    ASSERT_EQ(scannersOff.GetDeviceCount(), 1u);
    EXPECT_EQ(AddressOf(scannersOff.GetDevice(0)), std::make_pair(0, 8));
}

TEST_F(DeviceManagerTest, FolderDevicesAreAddedOncePerTypeAndName) {
    CTestManager manager(&camera, &scanner, nullptr);
    manager.folderNames = {"C KZ12345", "S 1234567890", "S 1234567890", "C 12_34"};
    manager.AddFolderDevices();
    ASSERT_EQ(manager.GetDeviceCount(), 3u);
    EXPECT_EQ(manager.GetDevice(0)->GetName(), "KZ12345");
    EXPECT_EQ(manager.GetDevice(0)->GetModelName(), "Calvex");
    EXPECT_EQ(manager.GetDevice(0)->GetType(), kDeviceTypeCamera);
    EXPECT_EQ(manager.GetDevice(0)->GetInterface(), nullptr);
    EXPECT_EQ(manager.GetDevice(1)->GetName(), "1234567890");
    EXPECT_EQ(manager.GetDevice(1)->GetModelName(), "Sindral");
    EXPECT_EQ(manager.GetDevice(1)->GetType(), kDeviceTypeScanner);
    EXPECT_EQ(manager.GetDevice(2)->GetModelName(), "Back 4");

    // Folder devices have no transport: the first device with one is selected, none here.
    manager.SelectFirstDevice();
    EXPECT_EQ(manager.GetCurrentIndex(), -1);
}

TEST_F(DeviceManagerTest, RescanProbesEveryAddressAndKeepsWhatTheLayersIdentify) {
    auto bus = BusWithScannerAndCamera();
    CTestManager manager(&camera, &scanner, bus);
    manager.Rescan(false, nullptr);

    ASSERT_EQ(manager.GetDeviceCount(), 2u);
    const CDevice* found = manager.GetDevice(0);
    EXPECT_EQ(AddressOf(found), std::make_pair(0, 2));
    EXPECT_EQ(found->GetType(), kDeviceTypeScanner);
    EXPECT_EQ(found->GetName(), "1234567890");
    EXPECT_EQ(found->GetModelName(), "Sindral 2.10");
    EXPECT_EQ(found->GetFolder().GetFullPath(), "Devices/S 1234567890");
    EXPECT_EQ(scanner.folder.GetFullPath(), "Devices/S 1234567890");
    EXPECT_EQ(AddressOf(manager.GetDevice(1)), std::make_pair(1, 4));
    EXPECT_EQ(manager.GetDevice(1)->GetName(), "55_1");
    EXPECT_EQ(manager.createdFolders,
              (std::vector<std::string>{"Devices", "Devices/S 1234567890", "Devices/C 55_1"}));

    // The walk from (0, 0) probes all 12 addresses of buses 0 and 1, then the walk from bus 9
    // probes the 6 units of that bus (past the transport's buses, so it ends there). Every probe
    // is a 96-byte INQUIRY.
    ASSERT_EQ(bus->log.size(), 18u);
    for (const SRecordedCommand& entry : bus->log)
        EXPECT_EQ(entry.command.cdb, (Bytes{0x12, 0, 0, 0, 96, 0}));
    EXPECT_EQ(bus->log.back().id.bus, 9);
}

TEST_F(DeviceManagerTest, WantedIdIsProbedAloneOrTheWalkStopsAtTheFirstFind) {
    auto bus = BusWithScannerAndCamera();
    CTestManager manager(&camera, &scanner, bus);
    const CDeviceID wanted(1, 4);
    manager.Rescan(false, &wanted);
    ASSERT_EQ(manager.GetDeviceCount(), 1u);
    EXPECT_EQ(AddressOf(manager.GetDevice(0)), std::make_pair(1, 4));
    EXPECT_EQ(bus->log.size(), 1u);

    bus->log.clear();
    const CDeviceID missing(1, 6);
    manager.Rescan(false, &missing);
    ASSERT_EQ(manager.GetDeviceCount(), 1u);
    EXPECT_EQ(AddressOf(manager.GetDevice(0)), std::make_pair(0, 2));
    // The missing id, then (0,0), (0,1), (0,2): found, so buses 5 and 9 are not walked.
    EXPECT_EQ(bus->log.size(), 4u);

    manager.Rescan(true, &wanted);
    EXPECT_EQ(manager.GetDeviceCount(), 3u);
}

TEST_F(DeviceManagerTest, RescanKeepsTheVirtualSelection) {
    CTestManager manager(&camera, &scanner, nullptr);
    manager.Rescan(false, nullptr);
    ASSERT_TRUE(manager.SelectDevice(CDeviceID(0, 9)));
    EXPECT_EQ(scanner.calls.back(), "color Model 5/" + manager.GetDevice(1)->GetName());
    manager.bus = BusWithScannerAndCamera();
    manager.Rescan(false, nullptr);
    // Real devices were found, yet the virtual ones stay because one of them was current.
    ASSERT_EQ(manager.GetDeviceCount(), 4u);
    ASSERT_NE(manager.GetCurrentDevice(), nullptr);
    EXPECT_EQ(AddressOf(manager.GetCurrentDevice()), std::make_pair(0, 9));
    EXPECT_EQ(scanner.GetInterface(), manager.GetCurrentDevice()->GetInterface());
}

TEST_F(DeviceManagerTest, RescanTakesTheTransportBackFromBothLayersBeforeDeletingIt) {
    CTestManager manager(&camera, &scanner, BusWithScannerAndCamera());
    manager.Rescan(false, nullptr);
    ASSERT_TRUE(manager.SelectDevice(CDeviceID(0, 2)));
    CHWInterface* old = manager.GetCurrentDevice()->GetInterface();
    ASSERT_EQ(scanner.GetInterface(), old);
    manager.SetScannersEnabled(false);
    manager.Rescan(false, nullptr);
    // The scanner holds no pointer to the deleted transport.
    EXPECT_EQ(scanner.GetInterface(), nullptr);
    EXPECT_EQ(manager.GetCurrentIndex(), -1);

    manager.SetScannersEnabled(true);
    manager.Rescan(false, nullptr);
    ASSERT_TRUE(manager.SelectDevice(CDeviceID(1, 4)));
    EXPECT_NE(camera.GetCommandInterface(), nullptr);
    camera.calls.clear();
    manager.Rescan(false, nullptr);
    // Detached before the delete, then attached to the new device's transport by the reselection.
    EXPECT_EQ(camera.calls.front(), "connect none");
    EXPECT_EQ(camera.GetCommandInterface(), manager.GetCurrentDevice()->GetInterface());
}

TEST_F(DeviceManagerTest, SelectionAttachesAndReleaseSendsD2WhenTheModelAsks) {
    auto bus = BusWithScannerAndCamera();
    CTestManager manager(&camera, &scanner, bus);
    manager.Rescan(false, nullptr);
    scanner.sendsD2 = true;
    EXPECT_FALSE(manager.SelectDevice(CDeviceID(3, 3)));
    EXPECT_EQ(manager.GetCurrentIndex(), -1);

    ASSERT_TRUE(manager.SelectDevice(CDeviceID(0, 2)));
    manager.GetCurrentDevice()->GetInterface()->Connect();
    bus->log.clear();
    ASSERT_TRUE(manager.SelectDevice(CDeviceID(1, 4)));
    ASSERT_EQ(bus->log.size(), 1u);
    EXPECT_EQ(bus->log[0].command.cdb, (Bytes{0xD2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bus->log[0].id.unit, 2);
    EXPECT_EQ(scanner.GetInterface(), nullptr);
    EXPECT_EQ(camera.calls, (std::vector<std::string>{"connect 1:4", "attached", "color 0:Calvex/55_1"}));

    // A removed current back is released; the next arrival is only noted while auto-rescan is off.
    camera.calls.clear();
    manager.DeviceRemoved(CDeviceID(1, 4));
    EXPECT_EQ(camera.calls, (std::vector<std::string>{"connect none", "released"}));
    EXPECT_TRUE(manager.TakeRescanPending());
    EXPECT_FALSE(manager.TakeRescanPending());
    manager.SetAutoRescan(false);
    EXPECT_FALSE(manager.DeviceArrived(CDeviceID(1, 4)));
    EXPECT_TRUE(manager.TakeRescanPending());
}

TEST_F(DeviceManagerTest, ArrivalRebuildsAndSelectsUnlessARealDeviceIsInUse) {
    auto bus = BusWithScannerAndCamera();
    CTestManager manager(&camera, &scanner, nullptr);
    manager.Rescan(false, nullptr);
    manager.SelectFirstDevice();
    ASSERT_EQ(manager.GetCurrentIndex(), 0);
    manager.bus = bus;
    camera.calls.clear();
    EXPECT_TRUE(manager.DeviceArrived(CDeviceID(1, 4)));
    ASSERT_NE(manager.GetCurrentDevice(), nullptr);
    EXPECT_EQ(AddressOf(manager.GetCurrentDevice()), std::make_pair(1, 4));
    EXPECT_EQ(camera.calls.front(), "rescanning on");
    EXPECT_EQ(camera.calls.back(), "rescanning off");
    // The colour device is forced while the rebuild runs.
    EXPECT_NE(std::find(camera.calls.begin(), camera.calls.end(), "color 0:Calvex/55_1 forced"),
              camera.calls.end());

    manager.GetCurrentDevice()->GetInterface()->Connect();
    EXPECT_FALSE(manager.DeviceArrived(CDeviceID(0, 2)));
    EXPECT_EQ(AddressOf(manager.GetCurrentDevice()), std::make_pair(1, 4));
}

TEST_F(DeviceManagerTest, FakeSysfsTreeDrivesDiscoveryOfThePlatformManager) {
    CFakeSysfs sysfs;
    sysfs.AddScsiGeneric("sg3", 6, 0, 3, 0, "QUORAX", "1234567890", "1.02", 6, "usb-storage");
    sysfs.AddScsiGeneric("sg5", 7, 0, 1, 0, "QLVRNS", "4711", "0001", 6, "sbp2");
    sysfs.AddScsiGeneric("sg0", 0, 0, 0, 0, "ATA", "Disk", "1.0", 0, "ahci");
    const auto listed = ListScsiGenericDevices(sysfs.Root());
    ASSERT_EQ(listed.size(), 3u);

    std::map<std::string, std::shared_ptr<CSimulatedDevice>> byNode;
    for (const SScsiGenericDevice& entry : listed)
        byNode[entry.node] =
            std::make_shared<CSimulatedDevice>(entry.type, entry.vendor, entry.model, entry.revision);
    auto bus = CSimulatedBus::FromScsiGenericList(listed, byNode);

    const std::filesystem::path devicesFolder = std::filesystem::path(sysfs.Root()) / "Devices";
    CDeviceManagerPC manager(&camera, &scanner, devicesFolder.string());
    manager.SetTransportFactory([bus](CDeviceID) { return new CRecordingTransport(bus); });
    manager.Rescan(false, nullptr);

    ASSERT_EQ(manager.GetDeviceCount(), 2u);
    EXPECT_EQ(AddressOf(manager.GetDevice(0)), std::make_pair(6, 3));
    EXPECT_EQ(manager.GetDevice(0)->GetType(), kDeviceTypeScanner);
    EXPECT_EQ(AddressOf(manager.GetDevice(1)), std::make_pair(7, 1));
    EXPECT_EQ(manager.GetDevice(1)->GetType(), kDeviceTypeCamera);
    EXPECT_TRUE(std::filesystem::is_directory(devicesFolder / "S 1234567890"));
    EXPECT_TRUE(std::filesystem::is_directory(devicesFolder / "C 4711_1"));

    // The next rescan also lists the folders, but they name the devices already found.
    manager.Rescan(false, nullptr);
    EXPECT_EQ(manager.GetDeviceCount(), 2u);

    // Without a transport only the virtual and the folder devices are left.
    manager.SetTransportFactory(nullptr);
    manager.Rescan(false, nullptr);
    ASSERT_EQ(manager.GetDeviceCount(), 4u);
    EXPECT_EQ(manager.GetDevice(2)->GetName(), "4711_1");
    EXPECT_EQ(manager.GetDevice(3)->GetName(), "1234567890");
}

} // namespace

namespace {

TEST_F(DeviceManagerTest, DevicesAreSelectedByTypeAndVirtualFlagAndClosedOnlyAtTheirAddress) {
    CTestManager manager(&camera, &scanner, BusWithScannerAndCamera());
    manager.Rescan(true, nullptr);
    ASSERT_EQ(manager.GetDeviceCount(), 4u);

    struct Case {
        std::int32_t type;
        bool isVirtual;
        std::pair<int, int> address;
    };
    const Case cases[] = {{kDeviceTypeScanner, false, {0, 2}},
                          {kDeviceTypeCamera, false, {1, 4}},
                          {kDeviceTypeCamera, true, {0, 8}},
                          {kDeviceTypeScanner, true, {0, 9}}};
    for (const Case& c : cases) {
        ASSERT_TRUE(manager.SelectDeviceOfType(c.type, c.isVirtual, true)) << c.type << c.isVirtual;
        EXPECT_EQ(AddressOf(manager.GetCurrentDevice()), c.address);
    }
    EXPECT_EQ(scanner.GetInterface(), manager.GetCurrentDevice()->GetInterface());
    ASSERT_TRUE(manager.SelectVirtualCamera());
    EXPECT_EQ(AddressOf(manager.GetCurrentDevice()), std::make_pair(0, 8));
    ASSERT_TRUE(manager.SelectVirtualScanner());
    EXPECT_EQ(AddressOf(manager.GetCurrentDevice()), std::make_pair(0, 9));

    // Another address leaves the current device alone; its own closes it.
    ASSERT_TRUE(manager.ClaimCurrentInterface());
    EXPECT_TRUE(manager.IsInterfaceClaimed(manager.GetCurrentDevice()->GetInterface()));
    EXPECT_FALSE(manager.CloseDeviceAt(CDeviceID(0, 2)));
    ASSERT_NE(manager.GetCurrentDevice(), nullptr);
    EXPECT_TRUE(manager.CloseDeviceAt(CDeviceID(0, 9)));
    EXPECT_EQ(manager.GetCurrentDevice(), nullptr);
    EXPECT_FALSE(manager.ClaimCurrentInterface());
    EXPECT_FALSE(manager.CloseDeviceAt(CDeviceID(0, 9)));

    CTestManager onlyVirtual(&camera, &scanner, nullptr);
    onlyVirtual.Rescan(false, nullptr);
    EXPECT_FALSE(onlyVirtual.SelectDeviceOfType(kDeviceTypeScanner, false, true));
}

} // namespace
