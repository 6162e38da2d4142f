// Drive types from statfs and the removable flag of the block device.
#include <cstdio>
#include <fstream>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include "platform/DriveType.h"

namespace {

// File system magic numbers (linux/magic.h and the file systems' own headers).
constexpr unsigned long kNfs = 0x6969;
constexpr unsigned long kSmb = 0x517B;
constexpr unsigned long kCifs = 0xFF534D42;
constexpr unsigned long kSmb2 = 0xFE534D42;
constexpr unsigned long kCoda = 0x73757245;
constexpr unsigned long kAfs = 0x5346414F;
constexpr unsigned long kCeph = 0x00C36400;
constexpr unsigned long kIso9660 = 0x9660;
constexpr unsigned long kUdf = 0x15013346;
constexpr unsigned long kTmpfs = 0x01021994;
constexpr unsigned long kRamfs = 0x858458F6;

bool IsRemovableDevice(dev_t device) {
    char path[96];
    // A partition's own folder has no flag; its disk (the parent folder) has.
    for (const char* suffix : {"removable", "../removable"}) {
        std::snprintf(path, sizeof(path), "/sys/dev/block/%u:%u/%s", major(device), minor(device), suffix);
        std::ifstream file(path);
        int flag = 0;
        if (file >> flag)
            return flag == 1;
    }
    return false;
}

} // namespace

int GetFileSystemDriveType(const std::string& path) {
    struct statfs fs {};
    struct stat st {};
    if (path.empty() || statfs(path.c_str(), &fs) != 0 || stat(path.c_str(), &st) != 0)
        return eDriveUnknown;
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) {
    case kNfs:
    case kSmb:
    case kCifs:
    case kSmb2:
    case kCoda:
    case kAfs:
    case kCeph:
        return eDriveRemote;
    case kIso9660:
    case kUdf:
        return eDriveCdRom;
    case kTmpfs:
    case kRamfs:
        return eDriveRamDisk;
    default:
        return IsRemovableDevice(st.st_dev) ? eDriveRemovable : eDriveFixed;
    }
}
