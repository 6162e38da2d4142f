#include "ui/kit/FolderWritable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

bool IsFolderWritable(const std::string& path) {
    try {
        if (path.empty())
            return false;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        if (::access(path.c_str(), W_OK | X_OK) != 0)
            return false;
        std::string pattern = path;
        if (pattern.back() != '/')
            pattern += '/';
        pattern += ".vantrel-write-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(name.data());
        return true;
    } catch (...) {
        return false;
    }
}
