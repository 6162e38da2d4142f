#include "platform/ModuleMaps.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::uint64_t Read(const std::uint8_t* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

} // namespace

std::vector<CModuleMapping> ParseProcMaps(const std::string& maps, const std::string& mainProgram) {
    std::vector<CModuleMapping> modules;
    std::map<std::string, std::size_t> byPath;
    std::istringstream lines(maps);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long start = 0, end = 0, offset = 0;
        char permissions[8] = {};
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s %n", &start, &end, permissions, &offset,
                        &pathAt) < 4 ||
            pathAt <= 0 || static_cast<std::size_t>(pathAt) >= line.size() || end <= start)
            continue;
        std::string path = line.substr(static_cast<std::size_t>(pathAt));
        if (path.empty() || path[0] != '/' || path.find(" (deleted)") != std::string::npos)
            continue;
        auto found = byPath.find(path);
        if (found == byPath.end()) {
            CModuleMapping module;
            module.m_base = start;
            module.m_size = end - start;
            module.m_path = path;
            module.m_mainProgram = path == mainProgram;
            byPath[path] = modules.size();
            modules.push_back(module);
            continue;
        }
        CModuleMapping& module = modules[found->second];
        std::uint64_t moduleEnd = module.m_base + module.m_size;
        if (start < module.m_base)
            module.m_base = start;
        if (end > moduleEnd)
            moduleEnd = end;
        module.m_size = moduleEnd - module.m_base;
    }
    return modules;
}

std::vector<CModuleMapping> ListProcessModules(pid_t pid) {
    std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream in(folder + "/maps");
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    char exe[4096];
    ssize_t length = readlink((folder + "/exe").c_str(), exe, sizeof exe - 1);
    std::string mainProgram = length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : std::string();
    return ParseProcMaps(text.str(), mainProgram);
}

bool PreferredLoadAddress(const std::uint8_t* data, std::size_t size, std::uint64_t* address) {
    // ELF64 header: e_ident (16), e_type, e_machine, e_version, e_entry, e_phoff (32),
    // e_shoff, e_flags, e_ehsize, e_phentsize (54), e_phnum (56).
    if (!data || size < 64 ||
        std::memcmp(data,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        data[4] != 2 || data[5] != 1)
        return false;
    std::uint64_t phoff = Read(data + 32, 8);
    std::uint64_t entrySize = Read(data + 54, 2);
    std::uint64_t count = Read(data + 56, 2);
    if (entrySize < 56 || phoff > size || count > (size - phoff) / entrySize)
        return false;
    bool found = false;
    std::uint64_t lowest = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Program header: p_type (0), p_flags, p_offset (8), p_vaddr (16), ..., p_align (48).
        const std::uint8_t* header = data + phoff + i * entrySize;
        if (Read(header, 4) != 1) // PT_LOAD
            continue;
        std::uint64_t vaddr = Read(header + 16, 8);
        std::uint64_t align = Read(header + 48, 8);
        if (align > 1 && (align & (align - 1)) == 0)
            vaddr &= ~(align - 1);
        if (!found || vaddr < lowest)
            lowest = vaddr;
        found = true;
    }
    if (!found)
        return false;
    *address = lowest;
    return true;
}

bool ReadPreferredLoadAddress(const std::string& path, std::uint64_t* address) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<std::uint8_t> head(65536);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return PreferredLoadAddress(head.data(), head.size(), address);
}
