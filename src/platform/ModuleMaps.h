// The modules (program and libraries) mapped into a process, from /proc/<pid>/maps, and
// the preferred load address recorded in a module's ELF headers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CModuleMapping {
    std::uint64_t m_base = 0; // the lowest mapped address of the file
    std::uint64_t m_size = 0; // up to the end of its highest mapping
    std::string m_path;
    bool m_mainProgram = false; // the process's executable (never unloaded)
};

// The modules of a maps text, in address order of their first mapping; only mappings of
// files (paths starting with '/') count, deleted files are skipped. mainProgram names the
// executable's path.
std::vector<CModuleMapping> ParseProcMaps(const std::string& maps, const std::string& mainProgram);
// The modules of the process; empty when its maps cannot be read.
std::vector<CModuleMapping> ListProcessModules(pid_t pid);

// The preferred load address in an ELF image's headers: the lowest loadable segment's
// address, aligned down to its alignment (0 for position-independent images). False when
// the bytes are not a complete 64-bit little-endian ELF header with its program headers.
bool PreferredLoadAddress(const std::uint8_t* data, std::size_t size, std::uint64_t* address);
// The same for a file; false when it cannot be read.
bool ReadPreferredLoadAddress(const std::string& path, std::uint64_t* address);
