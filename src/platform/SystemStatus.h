// The machine's memory status and hardware description as the diagnostic reports show them,
// read from /proc and the system configuration. The parsers and the report lines allocate
// nothing, so that the crash handler can use them in a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

class CSignalSafeText;

// All sizes in bytes.
struct CMemoryStatus {
    std::uint32_t m_memoryLoad = 0; // percent of physical memory in use
    std::uint64_t m_totalPhys = 0;
    std::uint64_t m_availPhys = 0;
    std::uint64_t m_totalPageFile = 0; // physical memory plus swap: what may be committed
    std::uint64_t m_availPageFile = 0;
    std::uint64_t m_totalVirtual = 0; // the process's user address space
    std::uint64_t m_availVirtual = 0;
    std::uint64_t m_availExtendedVirtual = 0; // always 0 here
};

struct CHardwareInfo {
    std::uint32_t m_oemId = 0; // the processor architecture: 0 x86, 9 x64, 12 ARM64
    std::uint32_t m_numberOfProcessors = 0;
    std::uint32_t m_pageSize = 0;
    std::uint32_t m_processorType = 0; // 586 for x86, 8664 for x64
    std::uint64_t m_minAppAddress = 0;
    std::uint64_t m_maxAppAddress = 0;
    std::uint32_t m_activeProcessorMask = 0; // the first 32 processors the process may run on
};

// The user address space of an x86-64 process ends below this.
constexpr std::uint64_t kUserAddressSpaceEnd = 0x00007FFFFFFFF000ull;

// Fills the status from the texts of /proc/meminfo and /proc/self/status; false when
// MemTotal or VmSize is missing or malformed (the status is then all 0).
bool ParseMemoryStatus(const char* meminfo, std::size_t meminfoLength, const char* processStatus,
                       std::size_t processStatusLength, CMemoryStatus* status);
// Reads the two files (async-signal-safe); false when they cannot be read or parsed.
bool ReadMemoryStatusFrom(const char* meminfoPath, const char* processStatusPath, CMemoryStatus* status);
bool ReadMemoryStatus(CMemoryStatus* status);

// Async-signal-safe once the value is cached; ReadHardwareInfo caches it on its first call.
CHardwareInfo ReadHardwareInfo();

// The report lines after the heading: "%ld percent of memory is in use.\n" and, with
// extended, seven "There are %7llu ... Kbytes of ...\n" lines ending with the extended
// memory; without it the six lines with plain "%u" values. Values in units of 1024 bytes.
void AppendMemoryStatusLines(CSignalSafeText& text, const CMemoryStatus& status, bool extended);
// "OEM ID: %u Number of Processors: %u" and the three lines after it, each ending in a
// line break.
void AppendHardwareLines(CSignalSafeText& text, const CHardwareInfo& info);

// Reads a whole small file into the buffer with open and read (async-signal-safe); the
// length read, or -1 when the file cannot be opened. The text is NUL-terminated.
long ReadSmallFile(const char* path, char* buffer, std::size_t capacity);
