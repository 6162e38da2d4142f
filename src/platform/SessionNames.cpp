#include "platform/SessionNames.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

// The kernel's value for a process outside any login session.
constexpr const char* kNoLoginSession = "4294967295";

} // namespace

std::string GetSessionRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    // "/run/user/1000/" and "/run/user//1000" name the same folder, so the same session.
    std::string folder = std::filesystem::path(runtime).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string GetLoginSessionId() {
    std::ifstream file("/proc/self/sessionid");
    std::string id;
    if (!(file >> id) || id == kNoLoginSession || id.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return id;
}

std::string GetSessionKey() {
    const std::string user = std::to_string(geteuid());
    if (const std::string folder = GetSessionRuntimeFolder(); !folder.empty())
        return user + ":run:" + folder;
    if (const std::string login = GetLoginSessionId(); !login.empty())
        return user + ":login:" + login;
    return user + ":user";
}

std::string GetSessionTag() {
    // 64-bit FNV-1a: short enough for a name, and a chance collision between two sessions only
    // merges their objects as a single session would.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : GetSessionKey()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

std::string SessionObjectName(const std::string& name) {
    const std::string bare = !name.empty() && name[0] == '/' ? name.substr(1) : name;
    if (bare.empty() || bare.find('/') != std::string::npos || bare.find('\0') != std::string::npos)
        return {};
    return "/s" + GetSessionTag() + "." + bare;
}
