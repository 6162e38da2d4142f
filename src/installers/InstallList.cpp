#include "installers/InstallList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kOldFolders[] = {"File Formats", "Formats"};
constexpr const char* kPluginFolder = "Vantrel Formats";

std::size_t LastSeparator(std::string_view path) {
    return path.find_last_of("/\\");
}

int CopyFileTo(const std::string& source, const std::string& target) {
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        close(in);
        return error;
    }
    int result = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0) {
            result = errno;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer + done, std::size_t(got - done));
            if (put < 0) {
                result = errno;
                break;
            }
            done += put;
        }
        if (result)
            break;
    }
    close(in);
    if (close(out) != 0 && result == 0)
        result = errno;
    return result;
}

} // namespace

bool ParseInstallLine(std::string_view line, std::string& source, std::string& destination) {
    std::size_t quotes[4];
    std::size_t found = 0;
    for (std::size_t i = 0; i < line.size() && found < 4; ++i) {
        if (line[i] == '"')
            quotes[found++] = i;
    }
    if (found < 4)
        return false;
    source.assign(line.substr(quotes[0] + 1, quotes[1] - quotes[0] - 1));
    destination.assign(line.substr(quotes[2] + 1, quotes[3] - quotes[2] - 1));
    return true;
}

int DeletePluginFile(const std::string& path) {
    for (int attempt = 0;; ++attempt) {
        if (unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR)
            return 0;
        if (attempt == 1)
            return errno;
    }
}

bool InstallPluginLine(std::string_view line, int& result) {
    std::string source, destination;
    if (!ParseInstallLine(line, source, destination) || source.empty() || destination.empty())
        return false;
    const std::size_t nameAt = LastSeparator(destination);
    if (nameAt == std::string::npos)
        return false;
    const std::string name = destination.substr(nameAt + 1);
    // Only a plain file name inside the named folders.
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::string folder = destination.substr(0, nameAt);
    const std::size_t rootAt = LastSeparator(folder);
    const std::string root = rootAt == std::string::npos ? std::string() : folder.substr(0, rootAt + 1);

    result = DeletePluginFile(root + kOldFolders[0] + "/" + name);
    if (int error = DeletePluginFile(root + kOldFolders[1] + "/" + name))
        result = error;
    const std::string target = root + kPluginFolder;
    if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
        result = errno;
    if (int error = DeletePluginFile(target + "/" + name))
        result = error;
    if (int error = CopyFileTo(source, target + "/" + name))
        result = error;
    return true;
}

int RunInstallList(const char* listPath) {
    if (!listPath)
        return 0;
    FILE* list = std::fopen(listPath, "rb");
    if (!list) {
        // A list that cannot be read is a failure the caller is told about, not a success.
        const int error = errno != 0 ? errno : EIO;
        std::fprintf(stderr, "InstallRuvoPhotoshopPlugin: cannot read the list %s: %s\n", listPath,
                     std::strerror(error));
        return error;
    }
    int exitCode = 0;
    std::string line;
    for (int c = std::fgetc(list);; c = std::fgetc(list)) {
        if (c == EOF || c == '\n') {
            int result = 0;
            if (InstallPluginLine(line, result))
                exitCode = result;
            line.clear();
            if (c == EOF)
                break;
        } else {
            line.push_back(char(c));
        }
    }
    std::fclose(list);
    return exitCode;
}
