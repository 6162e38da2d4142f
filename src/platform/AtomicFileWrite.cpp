// Write-beside-then-rename file replacement.
#include "platform/AtomicFileWrite.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UnfinishedFiles.h"

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file creation mask, read without changing it (umask(2) would have to set it for a
// moment, which races with other threads creating files).
mode_t CurrentUmask() {
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(status);
    }
    return mask;
}

// Six letters or digits, different in every thread and process.
std::string RandomSuffix() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}() ^
                                           (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
    std::string suffix(6, 'A');
    for (char& c : suffix)
        c = kLetters[pick(generator)];
    return suffix;
}

// A new empty file beside `path` under the unfinished-file scheme, readable and writable by
// the owner only while it is written; listed in the journal before it exists, so that a
// run killed at any moment leaves nothing the next start does not find. Answers the open
// descriptor (or -1) and the name.
int MakeSibling(const std::string& path, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = UnfinishedNameBeside(path, RandomSuffix());
        NoteUnfinishedFile(temporary);
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        NoteFinishedFile(temporary);
        if (errno != EEXIST)
            break;
    }
    temporary.clear();
    return -1;
}

// The file a write to `path` lands in: `path` itself, or, when it names a symbolic link, the
// name at the end of its chain of links (relative links taken from the folder of the link
// that holds them), which need not exist yet: a user who saves over a link expects the
// file it points to to change and the link to stay. Empty for a chain that loops or cannot
// be read.
std::string WrittenPath(const std::string& path) {
    constexpr int kMaxLinks = 40; // as the system's own limit (ELOOP)
    std::string current = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        char link[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link)
            return {};
        const std::string to(link, static_cast<std::size_t>(length));
        current = to.front() == '/' ? to : FolderOf(current) + "/" + to;
    }
    return {};
}

// The permission bits the finished file gets: those of the file it replaces, or those a
// plain new file gets under the process's mask.
mode_t FinalMode(const std::string& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0)
        return old.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    if (path.empty()) {
        return false;
    }
    // Replace the file a link points to, not the link itself.
    const std::string target = WrittenPath(path);
    if (target.empty()) {
        return false;
    }

    std::string temporary;
    int fd = MakeSibling(target, temporary);
    if (fd < 0) {
        return false;
    }
    // A replaced file keeps its permission bits; a new one stays private to its owner.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    }
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        NoteFinishedFile(temporary);
        return false;
    }
    NoteFinishedFile(temporary);
    // Make the rename itself durable.
    int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

std::string CreateSiblingTemporary(const std::string& path) {
    const std::string target = path.empty() ? std::string() : WrittenPath(path);
    if (target.empty()) {
        return {};
    }
    std::string temporary;
    const int fd = MakeSibling(target, temporary);
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    return temporary;
}

bool ReplaceWithTemporary(const std::string& temporary, const std::string& path) {
    const std::string target = temporary.empty() || path.empty() ? std::string() : WrittenPath(path);
    if (target.empty()) {
        RemoveTemporary(temporary);
        return false;
    }
    const bool ok =
        ::chmod(temporary.c_str(), FinalMode(target)) == 0 && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    NoteFinishedFile(temporary);
    return ok;
}

void RemoveTemporary(const std::string& temporary) {
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        NoteFinishedFile(temporary);
    }
}
