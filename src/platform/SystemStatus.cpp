#include "platform/SystemStatus.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/SignalSafeText.h"

namespace {

bool StartsWith(const char* text, std::size_t length, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

// The value of the line "Name:   123 kB" as bytes (kilobytes when the unit is kB).
bool FindValue(const char* text, std::size_t length, const char* name, std::uint64_t* value) {
    std::size_t pos = 0;
    while (pos < length) {
        std::size_t end = pos;
        while (end < length && text[end] != '\n')
            ++end;
        const char* line = text + pos;
        std::size_t lineLength = end - pos;
        if (StartsWith(line, lineLength, name) && lineLength > std::strlen(name) &&
            line[std::strlen(name)] == ':') {
            std::size_t i = std::strlen(name) + 1;
            while (i < lineLength && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i >= lineLength || line[i] < '0' || line[i] > '9')
                return false;
            std::uint64_t number = 0;
            while (i < lineLength && line[i] >= '0' && line[i] <= '9') {
                if (number > (~0ull - 9) / 10)
                    return false;
                number = number * 10 + static_cast<std::uint64_t>(line[i] - '0');
                ++i;
            }
            while (i < lineLength && line[i] == ' ')
                ++i;
            if (StartsWith(line + i, lineLength - i, "kB")) {
                if (number > (~0ull >> 10))
                    return false;
                number <<= 10;
            }
            *value = number;
            return true;
        }
        pos = end + 1;
    }
    return false;
}

std::once_flag gHardwareOnce;
CHardwareInfo gHardware;

CHardwareInfo ComputeHardwareInfo() {
    CHardwareInfo info;
    utsname name{};
    if (uname(&name) == 0) {
        if (std::strcmp(name.machine, "x86_64") == 0) {
            info.m_oemId = 9;
            info.m_processorType = 8664;
        } else if (std::strcmp(name.machine, "aarch64") == 0) {
            info.m_oemId = 12;
        } else if (name.machine[0] == 'i' && std::strstr(name.machine, "86")) {
            info.m_oemId = 0;
            info.m_processorType = 586;
        }
    }
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info.m_numberOfProcessors = processors > 0 ? static_cast<std::uint32_t>(processors) : 1;
    long pageSize = sysconf(_SC_PAGESIZE);
    info.m_pageSize = pageSize > 0 ? static_cast<std::uint32_t>(pageSize) : 4096;
    char text[64];
    long length = ReadSmallFile("/proc/sys/vm/mmap_min_addr", text, sizeof text);
    std::uint64_t minimum = 0;
    for (long i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        minimum = minimum * 10 + static_cast<std::uint64_t>(text[i] - '0');
    info.m_minAppAddress = minimum > 0 ? minimum : 0x10000;
    info.m_maxAppAddress = kUserAddressSpaceEnd - 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < 32; ++cpu)
            if (CPU_ISSET(cpu, &set))
                info.m_activeProcessorMask |= 1u << cpu;
    }
    return info;
}

} // namespace

long ReadSmallFile(const char* path, char* buffer, std::size_t capacity) {
    if (capacity == 0)
        return -1;
    buffer[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::size_t total = 0;
    while (total + 1 < capacity) {
        ssize_t got = read(fd, buffer + total, capacity - 1 - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    close(fd);
    buffer[total] = '\0';
    return static_cast<long>(total);
}

bool ParseMemoryStatus(const char* meminfo, std::size_t meminfoLength, const char* processStatus,
                       std::size_t processStatusLength, CMemoryStatus* status) {
    *status = CMemoryStatus{};
    CMemoryStatus result;
    std::uint64_t available = 0;
    std::uint64_t swapTotal = 0;
    std::uint64_t swapFree = 0;
    std::uint64_t virtualSize = 0;
    if (!meminfo || !processStatus || !FindValue(meminfo, meminfoLength, "MemTotal", &result.m_totalPhys) ||
        result.m_totalPhys == 0 || !FindValue(processStatus, processStatusLength, "VmSize", &virtualSize))
        return false;
    if (!FindValue(meminfo, meminfoLength, "MemAvailable", &available) &&
        !FindValue(meminfo, meminfoLength, "MemFree", &available))
        available = 0;
    FindValue(meminfo, meminfoLength, "SwapTotal", &swapTotal);
    FindValue(meminfo, meminfoLength, "SwapFree", &swapFree);
    if (available > result.m_totalPhys)
        available = result.m_totalPhys;
    if (swapFree > swapTotal)
        swapFree = swapTotal;
    result.m_availPhys = available;
    result.m_memoryLoad =
        static_cast<std::uint32_t>((result.m_totalPhys - available) * 100 / result.m_totalPhys);
    result.m_totalPageFile = result.m_totalPhys + swapTotal;
    result.m_availPageFile = available + swapFree;
    result.m_totalVirtual = kUserAddressSpaceEnd;
    result.m_availVirtual = virtualSize < kUserAddressSpaceEnd ? kUserAddressSpaceEnd - virtualSize : 0;
    *status = result;
    return true;
}

bool ReadMemoryStatusFrom(const char* meminfoPath, const char* processStatusPath, CMemoryStatus* status) {
    char meminfo[8192];
    char processStatus[4096];
    long meminfoLength = ReadSmallFile(meminfoPath, meminfo, sizeof meminfo);
    long statusLength = ReadSmallFile(processStatusPath, processStatus, sizeof processStatus);
    if (meminfoLength < 0 || statusLength < 0) {
        *status = CMemoryStatus{};
        return false;
    }
    return ParseMemoryStatus(meminfo, static_cast<std::size_t>(meminfoLength), processStatus,
                             static_cast<std::size_t>(statusLength), status);
}

bool ReadMemoryStatus(CMemoryStatus* status) {
    return ReadMemoryStatusFrom("/proc/meminfo", "/proc/self/status", status);
}

CHardwareInfo ReadHardwareInfo() {
    std::call_once(gHardwareOnce, [] { gHardware = ComputeHardwareInfo(); });
    return gHardware;
}

void AppendMemoryStatusLines(CSignalSafeText& text, const CMemoryStatus& status, bool extended) {
    struct Line {
        const char* which;
        const char* what;
        std::uint64_t value;
    };
    const Line lines[] = {
        {"total", "physical memory", status.m_totalPhys},
        {"free", "physical memory", status.m_availPhys},
        {"total", "paging file", status.m_totalPageFile},
        {"free", "paging file", status.m_availPageFile},
        {"total", "virtual memory", status.m_totalVirtual},
        {"free", "virtual memory", status.m_availVirtual},
        {"free", "extended memory", status.m_availExtendedVirtual},
    };
    text.AppendSigned(status.m_memoryLoad).Append(" percent of memory is in use.\n");
    for (int i = 0; i < (extended ? 7 : 6); ++i) {
        text.Append("There are ");
        std::uint64_t kilobytes = lines[i].value >> 10;
        if (extended)
            text.AppendSigned(static_cast<std::int64_t>(kilobytes), 7);
        else
            text.AppendUnsigned(static_cast<std::uint32_t>(kilobytes));
        text.AppendChar(' ').Append(lines[i].which).Append(" Kbytes of ").Append(lines[i].what).Append(".\n");
    }
}

void AppendHardwareLines(CSignalSafeText& text, const CHardwareInfo& info) {
    text.Append("OEM ID: ").AppendUnsigned(info.m_oemId);
    text.Append(" Number of Processors: ").AppendUnsigned(info.m_numberOfProcessors).AppendChar('\n');
    text.Append("Page size: ").AppendUnsigned(info.m_pageSize);
    text.Append(" Processor Type: ").AppendUnsigned(info.m_processorType).AppendChar('\n');
    text.Append("Minimum app address: ").AppendHex(info.m_minAppAddress);
    text.Append(" Maximum app address: ").AppendHex(info.m_maxAppAddress).AppendChar('\n');
    text.Append("Active processor mask: ").AppendUnsigned(info.m_activeProcessorMask).AppendChar('\n');
}
