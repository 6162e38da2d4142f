// The SCSI generic devices of the system (/dev/sgN), listed from sysfs: per
// class/scsi_generic/sgN the device node, the INQUIRY texts, the peripheral type, the
// host:channel:target:lun address and how the device is attached (from its host's proc_name).
// The sysfs root is a parameter so that tests can list a tree of their own.
#pragma once

#include <string>
#include <vector>

enum class EScsiAttachment { eScsi, eUsb, eFireWire };

struct SScsiGenericDevice {
    std::string name; // "sg3"
    std::string node; // "/dev/sg3"
    std::string vendor;
    std::string model;
    std::string revision;
    int type = -1; // peripheral device type
    int host = -1;
    int channel = -1;
    int target = -1;
    int lun = -1;
    std::string procName; // the host driver's name
    EScsiAttachment attachment = EScsiAttachment::eScsi;
};

// What sysfs holds for one sgN entry, as read from its files (untrimmed).
struct SScsiGenericSysfsEntry {
    std::string name;    // directory name below class/scsi_generic
    std::string address; // the name of the SCSI device folder that "device" links to, "H:C:T:L"
    std::string vendor;
    std::string model;
    std::string revision;
    std::string type;
    std::string procName;
};

// Turns one entry into a device; false for an entry that is not a well-formed sgN device
// (bad name, address or type), which the listing skips.
bool ParseScsiGenericEntry(const SScsiGenericSysfsEntry& entry, SScsiGenericDevice& device);

// "usb-storage" and "uas" are USB, "sbp2" FireWire, anything else SCSI.
EScsiAttachment AttachmentOfHostDriver(const std::string& procName);

// One SCSI host (class/scsi_host/hostN) and the name of its driver.
struct SScsiHost {
    int number = -1;
    std::string procName;
};

// The SCSI hosts below `sysfsRoot`, ordered by number. Raw host numbers grow with every plug-in,
// so the transports address a host by its index in this list.
std::vector<SScsiHost> ListScsiHosts(const std::string& sysfsRoot = "/sys");
// The index of host `number` in the list; -1 when it is not listed.
int IndexOfScsiHost(const std::vector<SScsiHost>& hosts, int number);

// The devices below `sysfsRoot` (normally "/sys"), ordered by host, channel, target, lun.
std::vector<SScsiGenericDevice> ListScsiGenericDevices(const std::string& sysfsRoot = "/sys");
