// The still-image device list from a fake sysfs: accepted makers in list order, an empty
// vendor list accepting everything, the refresh rules and the usability gate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DebugSettings.h"
#include "core/WindowsVersion.h"
#include "devices/StillImageManager.h"
#include "platform/ScsiGenericList.h"
#include "testing/FakeSysfs.h"

namespace {

class StillImageManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sysfs.AddScsiGeneric("sg0", 3, 0, 4, 0, "QUORAX", "Sindral 540", "1.20", 6, "aic7xxx");
        sysfs.AddScsiGeneric("sg1", 3, 0, 5, 0, "ACME  ", "Disk", "1.00", 0, "aic7xxx");
        sysfs.AddScsiGeneric("sg2", 7, 0, 0, 0, "quorax", "Sindral 540", "1.20", 6, "sbp2");
        SetScsiSysfsRoot(sysfs.Root());
        m_savedUse = GetDebugSettings()->m_UseSTIManager;
        GetDebugSettings()->m_UseSTIManager = true;
        ReleaseStillImageManager();
    }
    void TearDown() override {
        ReleaseStillImageManager();
        GetDebugSettings()->m_UseSTIManager = m_savedUse;
        SetScsiSysfsRoot("");
        ResetWindowsVersionCache();
    }
    CFakeSysfs sysfs;
    bool m_savedUse = false;
};

TEST_F(StillImageManagerTest, AcceptedMakersAreListedInOrderAndAnEmptyListAcceptsAll) {
    CStillImageManager* manager = GetStillImageManager();
    ASSERT_NE(manager, nullptr);
    std::vector<std::string> vendors;
    AddAcceptedStiVendors(vendors);
    std::vector<std::string> ports;
    EXPECT_EQ(manager->RefreshDeviceList(true, vendors, ports), 2);
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/sg0", "/dev/sg2"}));
    EXPECT_TRUE(manager->HasListChanged());
    std::vector<std::string> internal;
    manager->GetDeviceInternalNames(false, vendors, internal);
    EXPECT_EQ(internal, (std::vector<std::string>{"sg0 3:0:4:0", "sg2 7:0:0:0"}));
    EXPECT_TRUE(manager->HasInternalName("sg2 7:0:0:0"));
    ASSERT_NE(manager->FindByPortName("/dev/sg2"), manager->End());
    EXPECT_EQ(manager->FindByPortName("/dev/sg2")->hardwareConfiguration, kStillImageFireWire);
    EXPECT_EQ(manager->FindByPortName("/dev/sg1"), manager->End());
    // A copy is the same device.
    const CSTI_DEVICE_INFORMATION copy = *manager->GetRecordAt(0);
    EXPECT_TRUE(manager->ContainsDevice(copy));

    // A refresh without a new request keeps the list, even though the system's changed.
    sysfs.AddScsiGeneric("sg3", 3, 0, 6, 0, "QUORAX", "Sindral 540", "1.20", 6, "aic7xxx");
    EXPECT_EQ(manager->RefreshDeviceList(true, vendors, ports), 2);
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/sg0", "/dev/sg2"}));
    // Requested again, with an empty vendor list: every device.
    manager->RequestEnumeration();
    EXPECT_EQ(manager->RefreshDeviceList(true, {}, ports), 4);
    EXPECT_EQ(ports.front(), "/dev/sg0");
    EXPECT_FALSE(manager->IsEnumerationRequested());
    EXPECT_TRUE(manager->HasListChanged());
}

TEST_F(StillImageManagerTest, RecordsCompareWithoutTheirSizeAndDescribeThemselves) {
    CSTI_DEVICE_INFORMATION a;
    a.size = 10;
    a.capabilities = 3;
    a.internalName = "sg0 3:0:4:0";
    CSTI_DEVICE_INFORMATION b = a;
    b.size = 20;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(b.capabilities, 3u);
    b.localName = "x";
    EXPECT_FALSE(a == b);
    EXPECT_EQ(CStillImageManager::Describe(a),
              "DeviceType:0\nDeviceCapabilities.dwGeneric:3\nszDeviceInternalName:sg0 3:0:4:0\n"
              "dwHardwareConfiguration:0\npszVendorDescription:\npszPortName:\npszPropProvider:\npszLocalName:\n");
}

TEST_F(StillImageManagerTest, TheManagerIsNotOfferedWhereItCannotBeUsed) {
    GetDebugSettings()->m_UseSTIManager = false;
    EXPECT_EQ(GetStillImageManager(), nullptr);
    ReleaseStillImageManager();
    GetDebugSettings()->m_UseSTIManager = true;
    SetWindowsVersionCache("Windows 95", 4);
    EXPECT_EQ(GetStillImageManager(), nullptr);
    ReleaseStillImageManager();
    SetWindowsVersionCache("Windows XP", 3);
    EXPECT_NE(GetStillImageManager(), nullptr);
}

} // namespace
