#include "installers/SetupBootstrap.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/WindowsVersion.h"
#include "platform/ProcessSpawn.h"

namespace {

// The limits of the media paths: the own path and a base folder with its sub-folder.
constexpr std::size_t kMaxOwnPath = 512;
constexpr std::size_t kMaxFolderPath = 260;

bool MatchesOnePattern(const char* name, const char* pattern, const char* end) {
    while (pattern != end) {
        if (*pattern == '*') {
            for (const char* rest = name;; ++rest) {
                if (MatchesOnePattern(rest, pattern + 1, end))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*name || (*pattern != '?' && *pattern != *name))
            return false;
        ++pattern;
        ++name;
    }
    return !*name;
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs the files of one media folder that are packages of ours; false when one failed.
bool RunFolder(const std::string& folder, const std::string& pattern) {
    if (folder.size() > kMaxFolderPath)
        return true;
    bool allSucceeded = true;
    for (const std::string& path : FindMatchingFiles(folder, pattern)) {
        const std::string name = Lowered(path.substr(path.find_last_of('/') + 1));
        const bool installer = name.find("vantrel") != std::string::npos &&
                               name.find("installer.exe") != std::string::npos;
        if (installer || name.find("vc_red.msi") != std::string::npos) {
            if (RunInstallerFile(path) > 0)
                allSucceeded = false;
        }
    }
    return allSucceeded;
}

} // namespace

bool MatchesNamePattern(const std::string& name, const std::string& patterns) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t stop = std::min(patterns.find(';', start), patterns.size());
        if (MatchesOnePattern(name.c_str(), patterns.data() + start, patterns.data() + stop))
            return true;
        if (stop == patterns.size())
            return false;
        start = stop + 1;
    }
}

std::vector<std::string> FindMatchingFiles(const std::string& folder, const std::string& patterns) {
    std::vector<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return files;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !MatchesNamePattern(name, patterns))
            continue;
        const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        if (IsRegularFile(path))
            files.push_back(path);
    }
    closedir(dir);
    return files;
}

int RunInstallerFile(const std::string& path) {
    if (path.empty() || !IsRegularFile(path))
        return -1;
    pid_t child = 0;
    if (SpawnProcess({path}, &child) != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

int RunSetupBootstrap(bool confirmed, const std::string& ownPath, bool system64Bit) {
    if (!confirmed || ownPath.empty() || ownPath.size() > kMaxOwnPath)
        return 0;
    const std::size_t slash = ownPath.find_last_of('/');
    if (slash == std::string::npos)
        return 0;
    const std::string base = ownPath.substr(0, slash + 1);
    bool succeeded = RunFolder(base + "x86/", "*.msi");
    if (system64Bit)
        succeeded = RunFolder(base + "x64/", "*.msi") && succeeded;
    succeeded = RunFolder(base + "qv/", "*.exe") && succeeded;
    return succeeded ? 0 : 1;
}

bool IsSystem64Bit() {
    CSystemInfo info;
    if (!GetSystemInfoNative(info))
        return false;
    return info.m_processorArchitecture == 6 || info.m_processorArchitecture == 7 ||
           info.m_processorArchitecture == 9;
}
