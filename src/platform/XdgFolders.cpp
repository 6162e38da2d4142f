// XDG base and user directories.
#include <cstdlib>
#include <fstream>

#include <pwd.h>
#include <unistd.h>

#include "platform/XdgFolders.h"

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The variable's value when it is an absolute path; the XDG rules ignore relative ones.
std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return WithoutTrailingSlashes(value);
    return {};
}

std::string BaseFolder(const char* variable, const char* belowHome) {
    std::string folder = AbsoluteVariable(variable);
    if (!folder.empty())
        return folder;
    const std::string home = GetHomeFolder();
    return home.empty() ? std::string() : home + belowHome;
}

// One value of user-dirs.dirs: a double-quoted text starting with "$HOME/" or "/".
std::string ParseUserDirValue(std::string value, const std::string& home) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return {};
    value = value.substr(1, value.size() - 2);
    std::string path;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i; // the file escapes '"', '\\', '$' and '`'
        path += value[i];
    }
    // The rest after "$HOME" is taken from the unescaped text: an escaped character there
    // ("\"", "\\") stands for itself.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        path = home.empty() ? std::string() : home + path.substr(5);
    return path.empty() || path[0] != '/' ? std::string() : WithoutTrailingSlashes(path);
}

} // namespace

std::string GetHomeFolder() {
    std::string home = AbsoluteVariable("HOME");
    if (!home.empty())
        return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return WithoutTrailingSlashes(found->pw_dir);
    return {};
}

std::string GetXdgConfigHome() {
    return BaseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string GetXdgDataHome() {
    return BaseFolder("XDG_DATA_HOME", "/.local/share");
}

std::string GetXdgCacheHome() {
    return BaseFolder("XDG_CACHE_HOME", "/.cache");
}

std::string GetXdgStateHome() {
    return BaseFolder("XDG_STATE_HOME", "/.local/state");
}

std::string GetXdgUserDir(const std::string& name) {
    const std::string variable = "XDG_" + name + "_DIR";
    std::string folder = AbsoluteVariable(variable.c_str());
    if (!folder.empty())
        return folder;
    const std::string config = GetXdgConfigHome();
    if (config.empty())
        return {};
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(variable + "=", 0) == 0)
            return ParseUserDirValue(line.substr(variable.size() + 1), GetHomeFolder());
    }
    return {};
}
