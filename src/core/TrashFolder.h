// The desktop's Trash, which stands in for the Recycle Bin: the home trash
// ($XDG_DATA_HOME/Trash) and, for files of another file system, that file system's
// ".Trash-<uid>" folder at its mount point. Each trash holds the moved items in files/ and,
// per item, info/<name>.trashinfo with the item's original path and the time of deletion:
//   [Trash Info]
//   Path=<the percent-encoded path: absolute in the home trash, from the mount point in a
//         file system's own trash>
//   DeletionDate=YYYY-MM-DDThh:mm:ss   (local time)
// Info files are outside input (other programs write them too): the reader checks them and
// an item whose file does not read is left where it is.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The home trash folder: $XDG_DATA_HOME/Trash; empty when the data folder is unknown.
std::string GetHomeTrashFolder();

// The mount points of the mounted file systems. The default reads /proc/self/mounts; tests
// install their own list. Null restores the default.
using TrashMountLister = std::function<std::vector<std::string>()>;
void SetTrashMountLister(TrashMountLister lister);
std::vector<std::string> ListTrashMountPoints();

// "Path=" values: every byte other than ASCII letters, digits, "-._~" and "/" becomes %XX.
std::string EncodeTrashPath(std::string_view path);
// The reverse; false for a '%' not followed by two hex digits, and for an encoded NUL.
bool DecodeTrashPath(std::string_view text, std::string& path);

// The whole text of an info file for the path deleted at that local time.
std::string FormatTrashInfo(const std::string& path, const std::tm& localTime);
// Reads an info file's text: true with the original path as recorded when the "[Trash Info]"
// group has a "Path=" that decodes to a path without "." or ".." components. A relative path
// starts from the folder that holds the trash (the mount point for a file system's trash).
bool ParseTrashInfo(std::string_view text, std::string& path);

// A trash folder: its root (holding files/ and info/) and, for a file system's own trash,
// the mount point it serves (empty for the home trash).
struct CTrashLocation {
    std::string m_root;
    std::string m_mountPoint;
};
// The home trash, then each mount point's ".Trash-<uid>" that exists as this user's own
// folder (not a link).
std::vector<CTrashLocation> ListTrashLocations();

// Moves a file or folder (a link as the link) into the trash of its file system under a
// name not used there yet ("a.tif", then "a.2.tif", "a.3.tif", ...). 0, or the error number
// (the item stays where it was). The name it got goes to `trashedName` when given.
int MoveToTrash(const std::string& path, std::string* trashedName = nullptr);

// An item of a trash: its name in files/ and the original path from its info file.
struct CTrashItem {
    CTrashLocation m_location;
    std::string m_name;
    std::string m_originalPath;
};
// The items of every trash whose info file reads and whose file exists, with relative
// paths made absolute. An info file of a file system's trash must name a path on that file
// system (below its mount point).
std::vector<CTrashItem> ListTrashItems();
// Moves the item back to its original path (making missing parent folders) and removes its
// info file. False, with the item left in the trash, when that path is taken again or the
// move fails.
bool RestoreTrashItem(const CTrashItem& item);

// Removes everything in files/ and info/ of every trash folder. False when something could
// not be removed.
bool EmptyTrash();
