// The journal of unfinished files and the start-up sweep of ended runs' leftovers.
#include "platform/UnfinishedFiles.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/XdgFolders.h"

namespace {

constexpr std::string_view kPartialMarker = ".vantrel-partial-";
constexpr std::string_view kTempFolderPrefix = "vantrel-";
constexpr std::size_t kSuffixLength = 6;
// The longest file name the file systems take.
constexpr std::size_t kMaxNameBytes = 255;
// A journal's records: the mark, the path and a terminating zero (no path holds one).
constexpr char kMadeMark = '+';
constexpr char kGoneMark = '-';
// The name of a journal while it is being made.
constexpr std::string_view kMakingSuffix = ".making";

bool IsSuffixCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool EndsWithSuffix(std::string_view name) {
    if (name.size() < kSuffixLength)
        return false;
    for (char c : name.substr(name.size() - kSuffixLength))
        if (!IsSuffixCharacter(c))
            return false;
    return true;
}

std::string FileBaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool MakeFolders(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool AppendAll(int fd, const std::string& bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

class CJournal;
CJournal& Journal();

// This process's journal: made on the first note, locked as long as the process lives
// (the lock goes with the process, however it ends), removed at a normal end when nothing
// it lists is left. The object is never destroyed, so that a note made from another
// object's destructor at the end finds it.
class CJournal {
public:
    void Close() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
        if (m_fd < 0)
            return;
        if (m_open.empty())
            ::unlink(m_path.c_str());
        ::close(m_fd);
        m_fd = -1;
    }

    void Note(char mark, const std::string& path) {
        if (path.empty())
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        if (mark == kMadeMark) {
            m_open.insert(path);
        } else if (m_open.erase(path) == 0) {
            return;
        }
        if (m_fd < 0 && (m_closed || !Open()))
            return;
        if (m_open.empty()) {
            // Nothing left to clean up: the journal starts again, small.
            if (::ftruncate(m_fd, 0) == 0)
                return;
        }
        std::string record(1, mark);
        record += path;
        record += '\0';
        AppendAll(m_fd, record);
    }

    bool IsOwn(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_fd >= 0 && path == m_path;
    }

private:
    bool Open() {
        const std::string folder = GetUnfinishedJournalFolder();
        if (folder.empty() || !MakeFolders(folder))
            return false;
        // Made and locked under a name the sweep passes over, then given its own name: the
        // sweep never sees a journal of a live run unlocked.
        std::string making = folder + "/" + std::to_string(::getpid()) + ".XXXXXX" + std::string(kMakingSuffix);
        const int fd = ::mkostemps(making.data(), static_cast<int>(kMakingSuffix.size()), O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return false;
        const std::string path = making.substr(0, making.size() - kMakingSuffix.size());
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), path.c_str()) != 0) {
            ::close(fd);
            ::unlink(making.c_str());
            return false;
        }
        m_fd = fd;
        m_path = path;
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit([] { Journal().Close(); });
        }
        return true;
    }

    std::mutex m_lock;
    int m_fd = -1;
    bool m_closed = false;
    std::string m_path;
    // The temporaries made and not yet gone.
    std::set<std::string> m_open;
};

CJournal& Journal() {
    static CJournal* journal = new CJournal;
    return *journal;
}

// The paths a journal lists as made and not gone; a record cut short by the end of the
// run is ignored.
std::vector<std::string> ReadLeftovers(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    std::vector<std::string> order;
    std::set<std::string> open;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            break;
        const char mark = bytes[at];
        std::string path = bytes.substr(at + 1, end - at - 1);
        at = end + 1;
        if (path.empty() || path[0] != '/')
            continue;
        if (mark == kMadeMark && open.insert(path).second)
            order.push_back(path);
        else if (mark == kGoneMark)
            open.erase(path);
    }
    std::vector<std::string> left;
    for (const std::string& path : order)
        if (open.count(path) != 0)
            left.push_back(path);
    return left;
}

// Removes one listed entry when it is ours by name, kind and owner; never follows a link.
int RemoveLeftover(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid())
        return 0;
    const std::string name = FileBaseName(path);
    if (S_ISREG(info.st_mode) && IsUnfinishedFileName(name))
        return ::unlink(path.c_str()) == 0 ? 1 : 0;
    if (S_ISDIR(info.st_mode) && IsPrivateTempFolderName(name)) {
        // remove_all removes links as links, not what they point to.
        std::error_code error;
        return std::filesystem::remove_all(path, error) > 0 && !error ? 1 : 0;
    }
    return 0;
}

} // namespace

void NoteUnfinishedFile(const std::string& path) {
    Journal().Note(kMadeMark, path);
}

void NoteFinishedFile(const std::string& path) {
    Journal().Note(kGoneMark, path);
}

std::string UnfinishedNameBeside(const std::string& finalPath, const std::string& suffix) {
    const std::size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    const std::size_t room = kMaxNameBytes - 1 - kPartialMarker.size() - suffix.size();
    if (name.size() > room) {
        name.resize(room);
        // Not in the middle of a UTF-8 sequence.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.pop_back();
        if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80) != 0)
            name.pop_back();
    }
    return folder + "." + name + std::string(kPartialMarker) + suffix;
}

bool IsUnfinishedFileName(const std::string& name) {
    const std::size_t tail = kPartialMarker.size() + kSuffixLength;
    return name.size() > tail && name[0] == '.' && EndsWithSuffix(name) &&
           std::string_view(name).substr(name.size() - tail, kPartialMarker.size()) == kPartialMarker;
}

bool IsPrivateTempFolderName(const std::string& name) {
    return name.size() == kTempFolderPrefix.size() + kSuffixLength &&
           std::string_view(name).substr(0, kTempFolderPrefix.size()) == kTempFolderPrefix && EndsWithSuffix(name);
}

std::string GetUnfinishedJournalFolder() {
    const std::string state = GetXdgStateHome();
    return state.empty() ? std::string() : state + "/Vantrel/Unfinished";
}

int RemoveFilesOfEndedRuns() {
    const std::string folder = GetUnfinishedJournalFolder();
    if (folder.empty())
        return 0;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return 0;
    std::vector<std::string> journals;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        const bool making = name.size() > kMakingSuffix.size() &&
                            name.compare(name.size() - kMakingSuffix.size(), kMakingSuffix.size(), kMakingSuffix) == 0;
        if (name != "." && name != ".." && !making)
            journals.push_back(folder + "/" + name);
    }
    ::closedir(listing);

    int removed = 0;
    for (const std::string& journal : journals) {
        if (Journal().IsOwn(journal))
            continue;
        const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat info {};
        // A live run holds its journal's lock.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        for (const std::string& path : ReadLeftovers(fd))
            removed += RemoveLeftover(path);
        ::unlink(journal.c_str());
        ::close(fd);
    }
    return removed;
}
