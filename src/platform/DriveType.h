// The kind of storage that holds a path, in the drive-type numbers of the system.
#pragma once

#include <string>

enum EDriveType : int {
    eDriveUnknown = 0,
    eDriveNoRootDir = 1,
    eDriveRemovable = 2,
    eDriveFixed = 3,
    eDriveRemote = 4,
    eDriveCdRom = 5,
    eDriveRamDisk = 6,
};

// The drive type of the file system that holds an existing path: network file systems are
// remote, optical ones CD-ROM, memory file systems RAM disks, block devices that the
// kernel marks removable removable, everything else fixed. eDriveUnknown when the path
// does not exist.
int GetFileSystemDriveType(const std::string& path);
