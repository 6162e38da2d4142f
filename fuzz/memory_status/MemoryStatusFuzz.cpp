// The /proc/meminfo and status parser: the input is split at its first NUL into the two
// texts, and the report lines are built from whatever was parsed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/SignalSafeText.h"
#include "platform/SystemStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(data, 0, size);
    std::size_t first = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size;
    const char* second = nul ? text + first + 1 : text + size;
    std::size_t secondLength = nul ? size - first - 1 : 0;
    CMemoryStatus status;
    if (ParseMemoryStatus(text, first, second, secondLength, &status)) {
        char buffer[2048];
        CSignalSafeText lines(buffer, sizeof buffer);
        AppendMemoryStatusLines(lines, status, true);
    }
    return 0;
}
