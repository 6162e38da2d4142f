// A snapshot of the modules (program and libraries) loaded into a process, owned by one
// scope object so that the crash report's module list cannot leak it. The snapshot is the
// process's mapped files (/proc/<pid>/maps), in address order: the program comes first.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CModuleMapping;

// The snapshot kinds of the flags: only the module kinds take a module list.
inline constexpr std::uint32_t kSnapModule = 0x8;
inline constexpr std::uint32_t kSnapModule32 = 0x10;

// One module of the snapshot.
struct SModuleEntry {
    std::string m_path;
    std::string m_name;
    std::uint64_t m_base = 0;
    std::uint64_t m_size = 0;
    bool m_mainProgram = false; // the process's executable (never unloaded)
};

class CModuleSnapshot {
public:
    // Flags 0 make an invalid snapshot; module flags list the modules of the process.
    CModuleSnapshot(std::uint32_t flags, pid_t pid);
    CModuleSnapshot(const CModuleSnapshot&) = delete;
    CModuleSnapshot& operator=(const CModuleSnapshot&) = delete;
    ~CModuleSnapshot();

    // Drops the current snapshot and takes a new one; true when the new one is valid.
    bool Create(std::uint32_t flags, pid_t pid);
    bool IsValid() const { return m_valid; }
    // The first module and the one after the previous answer; false at the end or when the
    // snapshot is invalid.
    bool FirstModule(SModuleEntry& entry);
    bool NextModule(SModuleEntry& entry);

private:
    bool Fill(std::size_t index, SModuleEntry& entry);

    bool m_valid = false;
    std::vector<SModuleEntry> m_modules;
    std::size_t m_next = 0;
};
