#include "platform/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/UnfinishedFiles.h"

namespace {

std::mutex& FolderLock() {
    static std::mutex lock;
    return lock;
}

// Guarded by FolderLock.
std::string& FolderPath() {
    static std::string path;
    return path;
}

bool IsOwnPrivateFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

std::string MakeFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = (base != nullptr && *base != '\0') ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::string pattern = folder + "/vantrel-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp creates the folder with mode 0700 and fails rather than reuse an existing one.
    if (mkdtemp(buffer.data()) == nullptr) {
        return {};
    }
    // A run that is killed leaves the folder to the next start's sweep.
    std::string made(buffer.data());
    NoteUnfinishedFile(made);
    return made;
}

} // namespace

std::string GetProcessTempFolder() {
    std::lock_guard<std::mutex> guard(FolderLock());
    std::string& path = FolderPath();
    if (path.empty() || !IsOwnPrivateFolder(path)) {
        path = MakeFolder();
    }
    return path;
}

void RemoveProcessTempFolderIfEmpty() {
    std::lock_guard<std::mutex> guard(FolderLock());
    std::string& path = FolderPath();
    if (path.empty()) {
        return;
    }
    // rmdir refuses a folder that still holds entries, which is what we want.
    if (rmdir(path.c_str()) == 0 || errno == ENOENT) {
        NoteFinishedFile(path);
        path.clear();
    }
}
