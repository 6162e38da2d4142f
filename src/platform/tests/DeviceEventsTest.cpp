#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "platform/DeviceEvents.h"

namespace {

using Properties = std::map<std::string, std::string>;

// Properties as `udevadm monitor --property` recorded them for a scanner plugged in over USB
// and its generic SCSI node going.
const Properties kUsbAdd{{"ACTION", "add"},
                         {"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb3/3-2"},
                         {"SUBSYSTEM", "usb"},
                         {"DEVTYPE", "usb_device"},
                         {"PRODUCT", "4b8/13a/100"},
                         {"SEQNUM", "4711"}};
const Properties kSgRemove{{"ACTION", "remove"},
                           {"DEVPATH", "/devices/pci0000:00/host6/target6:0:3/6:0:3:0/scsi_generic/sg3"},
                           {"SUBSYSTEM", "scsi_generic"},
                           {"DEVNAME", "/dev/sg3"},
                           {"MAJOR", "21"},
                           {"MINOR", "3"}};

TEST(DeviceEvents, UdevAddAndRemoveGiveNodesChangedAndAnInterfaceBroadcast) {
    const std::vector<CDeviceNote> added = TranslateUdevEvent(kUsbAdd);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0], (CDeviceNote{false, 7, -1, 0, ""}));
    EXPECT_EQ(added[1], (CDeviceNote{false, 0x8000, 5, 0, "/devices/pci0000:00/0000:00:14.0/usb3/3-2"}));
    const std::vector<CDeviceNote> removed = TranslateUdevEvent(kSgRemove);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[1].m_eventType, 0x8004u);
    EXPECT_EQ(removed[1].m_deviceType, 5);
    EXPECT_EQ(removed[1].m_text, kSgRemove.at("DEVPATH"));
}

TEST(DeviceEvents, UdevEventsLackingWhatIsNeededAreIgnored) {
    struct Case {
        const char* what;
        Properties properties;
    };
    const Case cases[] = {
        {"no action", {{"DEVPATH", "/devices/x"}, {"SUBSYSTEM", "usb"}}},
        {"no subsystem", {{"ACTION", "add"}, {"DEVPATH", "/devices/x"}}},
        {"no path", {{"ACTION", "add"}, {"SUBSYSTEM", "block"}}},
        {"empty path", {{"ACTION", "add"}, {"SUBSYSTEM", "block"}, {"DEVPATH", ""}}},
        {"other subsystem", {{"ACTION", "add"}, {"SUBSYSTEM", "input"}, {"DEVPATH", "/devices/x"}}},
        {"change", {{"ACTION", "change"}, {"SUBSYSTEM", "block"}, {"DEVPATH", "/devices/x"}}},
        {"bind", {{"ACTION", "bind"}, {"SUBSYSTEM", "usb"}, {"DEVPATH", "/devices/x"}}},
        {"nothing", {}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(TranslateUdevEvent(c.properties).empty()) << c.what;
    for (const char* subsystem : {"scsi_generic", "usb", "firewire", "block"})
        EXPECT_EQ(TranslateUdevEvent({{"ACTION", "add"}, {"SUBSYSTEM", subsystem}, {"DEVPATH", "/d"}}).size(), 2u)
            << subsystem;
}

const char* const kMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "35 22 0:31 / /proc rw,nosuid - proc proc rw\n"
    "61 22 8:33 / /media/user/EOS\\040DIGITAL rw,nosuid,nodev shared:40 - vfat /dev/sdc1 rw,uid=1000\n"
    "broken line without fields\n"
    "62 22 8:49 / /media/user/bad\\09x rw - vfat /dev/sdd1 rw\n"
    "63 22 8:49 / /media/user/nodash rw vfat /dev/sdd1 rw\n"
    "64 22 x:y / /media/user/badnumber rw - vfat /dev/sdd1 rw\n"
    "65 22 8:65 / /media/user/CARD rw master:3 shared:9 - exfat /dev/sde1 rw\n";

TEST(DeviceEvents, MountInfoIsDecodedAndMalformedLinesSkipped) {
    const std::vector<CMountEntry> entries = ParseMountInfo(kMountInfo);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (CMountEntry{"/", "ext4", "/dev/sda2", "8:2"}));
    EXPECT_EQ(entries[2], (CMountEntry{"/media/user/EOS DIGITAL", "vfat", "/dev/sdc1", "8:33"}));
    EXPECT_EQ(entries[3], (CMountEntry{"/media/user/CARD", "exfat", "/dev/sde1", "8:65"}));
    EXPECT_TRUE(ParseMountInfo("").empty());
    EXPECT_TRUE(ParseMountInfo("1 2 8:1 / /a\\ rw - vfat /dev/x rw\n").empty());
    EXPECT_TRUE(ParseMountInfo("1 2 8:1 / /a\\000 rw - vfat /dev/x rw\n").empty());
}

// Removable: the block devices of majors 8:33 and up (the card readers of the fixture).
bool FixtureRemovable(const CMountEntry& entry) {
    return entry.m_majorMinor != "8:2" && entry.m_majorMinor.rfind("8:", 0) == 0;
}

std::vector<CMountEntry> Mounts(std::initializer_list<const char*> paths) {
    std::vector<CMountEntry> entries{{"/", "ext4", "/dev/sda2", "8:2"}};
    for (const char* path : paths)
        entries.push_back({path, "vfat", "/dev/sdc1", "8:33"});
    return entries;
}

TEST(DeviceEvents, VolumesKeepTheirSlotLetterAcrossMountsAndUnmounts) {
    CVolumeSlots slots(FixtureRemovable);
    EXPECT_TRUE(slots.Update(Mounts({})).empty());
    std::vector<CDeviceNote> notes = slots.Update(Mounts({"/media/a", "/media/b"}));
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0], (CDeviceNote{true, 0x20, -1, 0, "/media/a"}));
    EXPECT_EQ(notes[1], (CDeviceNote{false, 0x8000, 2, 0x1, "/media/a"}));
    EXPECT_EQ(notes[3], (CDeviceNote{false, 0x8000, 2, 0x2, "/media/b"}));
    EXPECT_EQ(slots.GetDriveType(0), 2);
    EXPECT_EQ(slots.GetDriveText(1), "/media/b");
    EXPECT_EQ(slots.GetDriveType(2), 0);

    notes = slots.Update(Mounts({"/media/b"}));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], (CDeviceNote{true, 0x40, -1, 0, "/media/a"}));
    EXPECT_EQ(notes[1], (CDeviceNote{false, 0x8004, 2, 0x1, "/media/a"}));
    EXPECT_EQ(slots.GetDriveType(0), 1);
    EXPECT_EQ(slots.GetDriveText(0), "/media/a");

    // Mounted again: the same letter; a new path takes the next free one.
    notes = slots.Update(Mounts({"/media/b", "/media/a", "/media/c"}));
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[1].m_unitMask, 0x1u);
    EXPECT_EQ(notes[3].m_unitMask, 0x4u);
    // The unchanged table says nothing.
    EXPECT_TRUE(slots.Update(Mounts({"/media/b", "/media/a", "/media/c"})).empty());
}

TEST(DeviceEvents, MediaBeyondTheTwentySixthGetTheShellNoteOnly) {
    CVolumeSlots slots(FixtureRemovable);
    std::vector<std::string> names;
    for (int i = 0; i < 27; ++i)
        names.push_back("/media/m" + std::to_string(i));
    std::vector<CMountEntry> entries = Mounts({});
    for (const std::string& name : names)
        entries.push_back({name, "vfat", "/dev/sdx", "8:80"});
    const std::vector<CDeviceNote> notes = slots.Update(entries);
    ASSERT_EQ(notes.size(), 26u * 2 + 1);
    EXPECT_TRUE(notes.back().m_shellMedia);
    EXPECT_EQ(notes.back().m_text, "/media/m26");
}

TEST(DeviceEvents, TheLiveMountTableReadsAndItsDescriptorPolls) {
    CMountTableWatch watch;
    ASSERT_TRUE(watch.IsValid());
    const std::vector<CMountEntry> entries = ParseMountInfo(watch.Read());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(ParseMountInfo(watch.Read()).size(), entries.size());
    pollfd descriptor{watch.GetDescriptor(), POLLPRI, 0};
    EXPECT_GE(::poll(&descriptor, 1, 0), 0);
    EXPECT_FALSE(CMountTableWatch("/nonexistent/mountinfo").IsValid());
}

TEST(DeviceEvents, TheLiveUdevMonitorOpensWhereUdevRuns) {
    if (::access("/run/udev/control", F_OK) != 0)
        GTEST_SKIP() << "no udev on this system";
    CUdevMonitor monitor;
    ASSERT_TRUE(monitor.IsValid());
    pollfd descriptor{monitor.GetDescriptor(), POLLIN, 0};
    if (::poll(&descriptor, 1, 0) == 0) {
        EXPECT_TRUE(monitor.Receive().empty());
    }
}

} // namespace
