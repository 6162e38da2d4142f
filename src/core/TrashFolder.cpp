#include "core/TrashFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/StringConversions.h"
#include "platform/DeviceEvents.h"
#include "platform/XdgFolders.h"

namespace {

constexpr const char* kTrashInfoGroup = "[Trash Info]";
constexpr const char* kTrashInfoSuffix = ".trashinfo";
// Info files are a few hundred bytes; a larger one is not read.
constexpr std::uintmax_t kMaxTrashInfoSize = 64 * 1024;
// Attempts at a free name in files/ before the move gives up.
constexpr int kMaxTrashNameAttempts = 10000;

std::mutex g_trashMountLock;
TrashMountLister g_trashMountLister;

std::string JoinTrashPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool IsTrashUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

std::vector<std::string> ReadProcMounts() {
    std::vector<std::string> points;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point;
        std::string decoded;
        if (fields >> device >> point && DecodeMountField(point, decoded))
            points.push_back(decoded);
    }
    return points;
}

// True for a folder that is not a link (the user's own home trash may be one).
bool IsRealTrashFolder(const std::string& path, bool followLink = false) {
    struct stat info {};
    return (followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 && S_ISDIR(info.st_mode);
}

// Makes the folder with mode 0700 when missing; true when it is a folder now.
bool EnsureTrashFolder(const std::string& path, bool followLink = false) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsRealTrashFolder(path, followLink);
}

// A file system's own trash is used only when it is this user's folder and not a link.
bool IsOwnTrashFolder(const std::string& root) {
    struct stat info {};
    return ::lstat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

std::string MountTrashRoot(const std::string& mountPoint) {
    return JoinTrashPath(mountPoint, ".Trash-" + std::to_string(::getuid()));
}

// The folder below which the path's file system is mounted: the highest ancestor of the
// path on the same device.
std::string FindMountPointOf(const std::string& path, dev_t device) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    while (folder.has_relative_path()) {
        const std::filesystem::path parent = folder.parent_path();
        struct stat info {};
        if (::stat(parent.c_str(), &info) != 0 || info.st_dev != device)
            break;
        folder = parent;
    }
    return folder.string();
}

// Renames without ever replacing an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace form: check, then rename.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// "a.tif", "a.2.tif", "a.3.tif", ... (a leading dot does not start an extension).
std::string TrashCandidateName(const std::string& name, int attempt) {
    if (attempt == 1)
        return name;
    const std::size_t dot = name.rfind('.');
    const std::string number = "." + std::to_string(attempt);
    if (dot == std::string::npos || dot == 0)
        return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

bool WriteAllTrashInfo(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadTrashInfoFile(const std::string& path, std::string& text) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > kMaxTrashInfoSize)
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return text.size() <= kMaxTrashInfoSize;
}

bool IsBelowMountPoint(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/")
        return true;
    return path.size() > mountPoint.size() + 1 && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           path[mountPoint.size()] == '/';
}

// The folder that relative "Path=" values start from: the one holding the trash folder
// (the data folder for the home trash, the mount point for a file system's own).
std::string TrashBaseFolder(const CTrashLocation& location) {
    if (!location.m_mountPoint.empty())
        return location.m_mountPoint;
    return std::filesystem::path(location.m_root).parent_path().string();
}

} // namespace

std::string GetHomeTrashFolder() {
    const std::string data = GetXdgDataHome();
    return data.empty() ? std::string() : JoinTrashPath(data, "Trash");
}

void SetTrashMountLister(TrashMountLister lister) {
    std::lock_guard<std::mutex> lock(g_trashMountLock);
    g_trashMountLister = std::move(lister);
}

std::vector<std::string> ListTrashMountPoints() {
    TrashMountLister lister;
    {
        std::lock_guard<std::mutex> lock(g_trashMountLock);
        lister = g_trashMountLister;
    }
    return lister ? lister() : ReadProcMounts();
}

std::string EncodeTrashPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsTrashUnreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

bool DecodeTrashPath(std::string_view text, std::string& path) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (text[i] == '\0')
                return false;
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int high = HexDigitValue(text[i + 1]);
        const int low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    path = std::move(out);
    return true;
}

std::string FormatTrashInfo(const std::string& path, const std::tm& localTime) {
    char date[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
                  localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    return std::string(kTrashInfoGroup) + "\nPath=" + EncodeTrashPath(path) + "\nDeletionDate=" + date + "\n";
}

bool ParseTrashInfo(std::string_view text, std::string& path) {
    bool inGroup = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == kTrashInfoGroup;
            continue;
        }
        if (!inGroup || line.substr(0, 5) != "Path=")
            continue;
        std::string decoded;
        if (!DecodeTrashPath(line.substr(5), decoded) || decoded.empty() || decoded == "/")
            return false;
        std::size_t part = decoded.front() == '/' ? 1 : 0;
        while (part <= decoded.size()) {
            std::size_t next = decoded.find('/', part);
            if (next == std::string::npos)
                next = decoded.size();
            const std::string_view component = std::string_view(decoded).substr(part, next - part);
            if (component == "." || component == "..")
                return false;
            part = next + 1;
        }
        path = std::move(decoded);
        return true;
    }
    return false;
}

std::vector<CTrashLocation> ListTrashLocations() {
    std::vector<CTrashLocation> locations;
    const std::string home = GetHomeTrashFolder();
    if (!home.empty())
        locations.push_back({home, {}});
    for (const std::string& point : ListTrashMountPoints()) {
        const std::string root = MountTrashRoot(point);
        const bool known = std::any_of(locations.begin(), locations.end(),
                                       [&](const CTrashLocation& location) { return location.m_root == root; });
        if (!known && IsOwnTrashFolder(root))
            locations.push_back({root, point});
    }
    return locations;
}

int MoveToTrash(const std::string& path, std::string* trashedName) {
    if (path.empty())
        return ENOENT;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return error.value();
    absolute = absolute.lexically_normal();
    std::string source = absolute.string();
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    const std::string name = std::filesystem::path(source).filename().string();
    if (name.empty() || name == "." || name == "..")
        return EINVAL;
    struct stat item {};
    if (::lstat(source.c_str(), &item) != 0)
        return errno;

    // The home trash serves the files of its own file system; the others go to theirs.
    const std::string home = GetHomeTrashFolder();
    if (home.empty())
        return ENOENT;
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(home).parent_path(), made);
    if (!EnsureTrashFolder(home, true))
        return errno ? errno : ENOTDIR;
    struct stat homeInfo {};
    if (::stat(home.c_str(), &homeInfo) != 0)
        return errno;
    std::string root = home;
    std::string mountPoint;
    if (homeInfo.st_dev != item.st_dev) {
        mountPoint = FindMountPointOf(source, item.st_dev);
        root = MountTrashRoot(mountPoint);
        if (!EnsureTrashFolder(root) || !IsOwnTrashFolder(root))
            return EACCES;
    }
    const std::string files = JoinTrashPath(root, "files");
    const std::string infos = JoinTrashPath(root, "info");
    if (!EnsureTrashFolder(files) || !EnsureTrashFolder(infos))
        return errno ? errno : ENOTDIR;

    // A file system's own trash records the path from its mount point, so that the item
    // still restores when the file system is mounted elsewhere.
    const std::string recorded =
        mountPoint.empty() ? source : source.substr(mountPoint == "/" ? 1 : mountPoint.size() + 1);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    const std::string text = FormatTrashInfo(recorded, local);
    for (int attempt = 1; attempt <= kMaxTrashNameAttempts; ++attempt) {
        const std::string candidate = TrashCandidateName(name, attempt);
        const std::string infoPath = JoinTrashPath(infos, candidate + kTrashInfoSuffix);
        // The info file is made first and exclusively: it reserves the name.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const bool written = WriteAllTrashInfo(fd, text);
        const int closed = ::close(fd);
        if (!written || closed != 0) {
            ::unlink(infoPath.c_str());
            return EIO;
        }
        const int moved = RenameNoReplace(source, JoinTrashPath(files, candidate));
        if (moved == 0) {
            if (trashedName)
                *trashedName = candidate;
            return 0;
        }
        ::unlink(infoPath.c_str());
        if (moved != EEXIST)
            return moved;
    }
    return EEXIST;
}

std::vector<CTrashItem> ListTrashItems() {
    std::vector<CTrashItem> items;
    const std::string suffix = kTrashInfoSuffix;
    for (const CTrashLocation& location : ListTrashLocations()) {
        // files/ and info/ that are links lead out of the trash: such a trash is left alone.
        if (!IsRealTrashFolder(JoinTrashPath(location.m_root, "files")) ||
            !IsRealTrashFolder(JoinTrashPath(location.m_root, "info")))
            continue;
        std::error_code error;
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(JoinTrashPath(location.m_root, "info"), error)) {
            const std::string file = entry.path().filename().string();
            if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(file);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& file : names) {
            std::string text;
            std::string original;
            if (!ReadTrashInfoFile(JoinTrashPath(JoinTrashPath(location.m_root, "info"), file), text) ||
                !ParseTrashInfo(text, original))
                continue;
            if (original.front() != '/')
                original = JoinTrashPath(TrashBaseFolder(location), original);
            if (!location.m_mountPoint.empty() && !IsBelowMountPoint(original, location.m_mountPoint))
                continue;
            const std::string name = file.substr(0, file.size() - suffix.size());
            struct stat info {};
            if (::lstat(JoinTrashPath(JoinTrashPath(location.m_root, "files"), name).c_str(), &info) != 0)
                continue;
            items.push_back({location, name, original});
        }
    }
    return items;
}

bool RestoreTrashItem(const CTrashItem& item) {
    const std::string stored = JoinTrashPath(JoinTrashPath(item.m_location.m_root, "files"), item.m_name);
    struct stat info {};
    if (item.m_originalPath.empty() || ::lstat(item.m_originalPath.c_str(), &info) == 0)
        return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(item.m_originalPath).parent_path(), error);
    if (RenameNoReplace(stored, item.m_originalPath) != 0)
        return false;
    ::unlink(JoinTrashPath(JoinTrashPath(item.m_location.m_root, "info"), item.m_name + kTrashInfoSuffix).c_str());
    return true;
}

bool EmptyTrash() {
    bool complete = true;
    for (const CTrashLocation& location : ListTrashLocations()) {
        for (const char* sub : {"files", "info"}) {
            if (!IsRealTrashFolder(JoinTrashPath(location.m_root, sub)))
                continue;
            std::error_code error;
            std::vector<std::filesystem::path> entries;
            for (const auto& entry : std::filesystem::directory_iterator(JoinTrashPath(location.m_root, sub), error))
                entries.push_back(entry.path());
            for (const auto& entry : entries) {
                std::error_code removed;
                std::filesystem::remove_all(entry, removed);
                if (removed)
                    complete = false;
            }
        }
    }
    return complete;
}
