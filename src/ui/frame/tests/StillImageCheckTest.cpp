// The device-list check's still-image comparison over a fake sysfs: a list that did not
// change leaves the current device's state alone; a changed one finds it by its port number
// or, when its driver port is known, by that port alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/DebugSettings.h"
#include "core/WindowsVersion.h"
#include "devices/StillImageManager.h"
#include "platform/ScsiGenericPort.h"
#include "testing/FakeSysfs.h"
#include "ui/frame/StillImageCheck.h"

namespace still_image_check_test {

TEST(StillImageCheck, DriverPortsMatchOnlyTheirOwnNumber) {
    const struct {
        const char* name;
        int number;
        bool match;
    } cases[] = {
        {"/dev/sg3", 3, true},    {"/dev/sg12", 12, true}, {"/dev/sg12", 1, false},
        {"/dev/sg", 0, false},    {"/dev/sg3x", 3, false}, {"/dev/sd3", 3, false},
        {"/dev/sg-3", -3, false}, {"/dev/sg0", -1, false}, {"/dev/sg99999999999", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDriverPortOfNumber(c.name, c.number), c.match) << c.name << " " << c.number;
}

class StillImageListTest : public ::testing::Test {
protected:
    void SetUp() override {
        sysfs.AddScsiGeneric("sg0", 3, 0, 4, 0, "QUORAX", "Sindral 540", "1.20", 6, "aic7xxx");
        sysfs.AddScsiGeneric("sg2", 7, 0, 0, 0, "QUORAX", "Sindral 540", "1.20", 6, "sbp2");
        SetScsiSysfsRoot(sysfs.Root());
        m_savedUse = GetDebugSettings()->m_UseSTIManager;
        GetDebugSettings()->m_UseSTIManager = true;
        ReleaseStillImageManager();
        manager = GetStillImageManager();
        ASSERT_NE(manager, nullptr);
        bool found = false;
        // The first look builds the list.
        ASSERT_TRUE(CompareStillImageList(*manager, 0, {}, found));
    }
    void TearDown() override {
        ReleaseStillImageManager();
        GetDebugSettings()->m_UseSTIManager = m_savedUse;
        SetScsiSysfsRoot("");
        ResetWindowsVersionCache();
    }
    void Remove(const std::string& sgName) {
        std::filesystem::remove_all(sysfs.Root() + "/class/scsi_generic/" + sgName);
    }
    CFakeSysfs sysfs;
    CStillImageManager* manager = nullptr;
    bool m_savedUse = false;
};

TEST_F(StillImageListTest, AnUnchangedListLeavesTheDeviceStateAlone) {
    for (bool before : {false, true}) {
        bool found = before;
        EXPECT_FALSE(CompareStillImageList(*manager, 0, "/dev/sg0", found));
        EXPECT_EQ(found, before);
    }
}

TEST_F(StillImageListTest, AChangedListFindsTheDeviceByItsNumberOrItsKeptPort) {
    // A new device: the current one is still there by number, and by its kept port.
    sysfs.AddScsiGeneric("sg5", 3, 0, 6, 0, "QUORAX", "Sindral 540", "1.20", 6, "aic7xxx");
    bool found = false;
    EXPECT_TRUE(CompareStillImageList(*manager, 2, {}, found));
    EXPECT_TRUE(found);
    // The device on sg2 pulled: its number is gone, and so is its kept port, whatever the
    // numbers say.
    Remove("sg2");
    found = false;
    EXPECT_TRUE(CompareStillImageList(*manager, 2, {}, found));
    EXPECT_FALSE(found);
    sysfs.AddScsiGeneric("sg2", 8, 0, 0, 0, "QUORAX", "Sindral 540", "1.20", 6, "sbp2");
    found = false;
    EXPECT_TRUE(CompareStillImageList(*manager, 0, "/dev/sg2", found));
    EXPECT_TRUE(found);
    Remove("sg2");
    found = true;
    EXPECT_TRUE(CompareStillImageList(*manager, 0, "/dev/sg2", found));
    EXPECT_FALSE(found) << "the kept port decides even though a port of number 0 is listed";
}

} // namespace still_image_check_test
