#include "camera/commands/CalibrationKeyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/TraceLog.h"

namespace {

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

bool ReadAll(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

std::string CalibrationFilePath() {
    CFileSpec spec = GetPrefsFolderSpec();
    if (spec.GetFullPath().empty())
        return {};
    spec.AppendToName("Calibration.txt");
    return spec.GetFullPath();
}

bool AccessCalibrationFile(std::size_t& size, std::unique_ptr<char[]>& data, bool write) {
    const std::string path = CalibrationFilePath();
    if (path.empty())
        return false;
    if (write) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        bool ok = true;
        std::size_t done = 0;
        while (ok && done < size) {
            const ssize_t put = ::write(fd, data.get() + done, size - done);
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            if (ok)
                done += static_cast<std::size_t>(put);
        }
        return ::close(fd) == 0 && ok;
    }

    data.reset();
    size = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        TraceLog(kTraceAll, "Calibration.txt ignored: not a regular file of this user, or writable by others\n");
        ok = false;
    }
    if (ok && static_cast<std::uint64_t>(info.st_size) >= kCalibrationFileLimit)
        ok = false;
    if (ok) {
        const auto length = static_cast<std::size_t>(info.st_size);
        auto buffer = std::make_unique<char[]>(length + 256);
        std::memset(buffer.get(), 0, length + 256);
        ok = ReadAll(fd, buffer.get(), length);
        if (ok) {
            data = std::move(buffer);
            size = length;
        }
    }
    ::close(fd);
    return ok;
}

bool FindCalibrationKey(std::string_view text, std::string_view key, std::string* line) {
    if (key.empty())
        return false;
    if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    std::size_t p = 0;
    std::size_t l = 0;
    while (p < text.size()) {
        if (IsLineEnd(text[p])) {
            ++p;
            l = p;
        } else if (p - l + 1 == key.size()) {
            while (p < text.size() && !IsLineEnd(text[p]))
                ++p;
            if (text.compare(l, key.size(), key) == 0) {
                if (line != nullptr)
                    line->assign(text.substr(l, p - l));
                return true;
            }
        } else {
            ++p;
        }
    }
    return false;
}

bool LookupCalibrationKey(std::string_view key, std::string* line) {
    if (key.empty())
        return false;
    std::size_t size = 0;
    std::unique_ptr<char[]> data;
    if (!AccessCalibrationFile(size, data, false))
        return false;
    return FindCalibrationKey(std::string_view(data.get(), size), key, line);
}

bool LookupCalibrationKey(std::string* line, std::string_view key) {
    return LookupCalibrationKey(key, line);
}
