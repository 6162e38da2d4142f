#include <gtest/gtest.h>

#include "platform/ScsiGenericList.h"
#include "testing/FakeSysfs.h"

namespace {

TEST(ScsiGenericList, ListsEveryDeviceWithItsAddressAndAttachment) {
    CFakeSysfs sysfs;
    sysfs.AddScsiGeneric("sg3", 6, 0, 3, 0, "QUORAX", "1234567890", "1.02", 6, "usb-storage");
    sysfs.AddScsiGeneric("sg5", 7, 0, 1, 0, "QLVRNS", "4711", "0001", 6, "sbp2");
    sysfs.AddScsiGeneric("sg0", 0, 0, 0, 0, "ATA", "Samsung SSD 870", "1B6Q", 0, "ahci");
    sysfs.AddScsiGeneric("sg12", 10, 0, 0, 2, "QUORAX", "X", "1", 6, "uas");

    const auto devices = ListScsiGenericDevices(sysfs.Root());
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].node, "/dev/sg0");
    EXPECT_EQ(devices[0].model, "Samsung SSD 870");
    EXPECT_EQ(devices[0].attachment, EScsiAttachment::eScsi);
    const SScsiGenericDevice& scanner = devices[1];
    EXPECT_EQ(scanner.name, "sg3");
    EXPECT_EQ(scanner.vendor, "QUORAX");
    EXPECT_EQ(scanner.model, "1234567890");
    EXPECT_EQ(scanner.revision, "1.02");
    EXPECT_EQ(scanner.type, 6);
    EXPECT_EQ(std::make_tuple(scanner.host, scanner.channel, scanner.target, scanner.lun),
              std::make_tuple(6, 0, 3, 0));
    EXPECT_EQ(scanner.procName, "usb-storage");
    EXPECT_EQ(scanner.attachment, EScsiAttachment::eUsb);
    EXPECT_EQ(devices[2].attachment, EScsiAttachment::eFireWire);
    EXPECT_EQ(devices[3].lun, 2);
    EXPECT_EQ(devices[3].attachment, EScsiAttachment::eUsb);
}

TEST(ScsiGenericList, OddEntriesAreSkipped) {
    CFakeSysfs sysfs;
    sysfs.AddScsiGeneric("sg1", 1, 0, 0, 0, "QUORAX", "A", "1", 6, "sbp2");
    // No device link, a dangling link, a link to a folder that is no address, a bad type, a name
    // that is not sgN, a host without proc_name (kept, attached as SCSI).
    sysfs.WriteFile("class/scsi_generic/sg2/dev", "21:2\n");
    sysfs.Symlink("class/scsi_generic/sg3", "../../devices/nowhere");
    sysfs.WriteFile("devices/odd/not-an-address/type", "6\n");
    sysfs.Symlink("class/scsi_generic/sg4", "../../devices/odd/not-an-address/sg");
    sysfs.Symlink("devices/odd/not-an-address/sg/device", "..");
    sysfs.AddScsiGeneric("sg6", 2, 0, 0, 0, "QUORAX", "B", "1", 6, "sbp2");
    sysfs.WriteFile("devices/pci0000:00/host2/target2:0:0/2:0:0:0/type", "sixty\n");
    sysfs.AddScsiGeneric("tape0", 3, 0, 0, 0, "QUORAX", "C", "1", 6, "sbp2");
    sysfs.AddScsiGeneric("sg8", 99999999, 0, 0, 0, "QUORAX", "D", "1", 6, "sbp2");
    sysfs.WriteFile("devices/x/4:0:5:0/type", "3\n");
    sysfs.Symlink("devices/x/4:0:5:0/scsi_generic/sg9/device", "../..");
    sysfs.Symlink("class/scsi_generic/sg9", "../../devices/x/4:0:5:0/scsi_generic/sg9");

    const auto devices = ListScsiGenericDevices(sysfs.Root());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "sg1");
    EXPECT_EQ(devices[1].name, "sg9");
    EXPECT_EQ(devices[1].vendor, "");
    EXPECT_EQ(devices[1].attachment, EScsiAttachment::eScsi);
    EXPECT_TRUE(ListScsiGenericDevices(sysfs.Root() + "/missing").empty());
}

TEST(ScsiGenericList, EntryParsing) {
    struct Case {
        SScsiGenericSysfsEntry entry;
        bool ok;
    };
    const Case cases[] = {
        {{"sg0", "0:0:0:0", "V", "M", "R", "0\n", "x"}, true},
        {{"sg", "0:0:0:0", "", "", "", "0", ""}, false},
        {{"sg0x", "0:0:0:0", "", "", "", "0", ""}, false},
        {{"sg0", "0:0:0", "", "", "", "0", ""}, false},
        {{"sg0", "0:0:0:0:0", "", "", "", "0", ""}, false},
        {{"sg0", "0:-1:0:0", "", "", "", "0", ""}, false},
        {{"sg0", "0::0:0", "", "", "", "0", ""}, false},
        {{"sg0", "0:0:0:0", "", "", "", "32", ""}, false},
        {{"sg0", "0:0:0:0", "", "", "", "", ""}, false},
    };
    for (const Case& c : cases) {
        SScsiGenericDevice device;
        EXPECT_EQ(ParseScsiGenericEntry(c.entry, device), c.ok) << c.entry.name << " " << c.entry.address;
    }
    // Control characters never reach the texts.
    SScsiGenericDevice device;
    ASSERT_TRUE(ParseScsiGenericEntry({"sg1", "1:2:3:4",
                                       "A\x01"
                                       "B  \n",
                                       "M", "R", " 6 ", "sbp2\n"},
                                      device));
    EXPECT_EQ(device.vendor, "A?B");
    EXPECT_EQ(device.type, 6);
    EXPECT_EQ(device.attachment, EScsiAttachment::eFireWire);
}

} // namespace
