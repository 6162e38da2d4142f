// The ELF header reader that finds a module's preferred load address.
#include <cstddef>
#include <cstdint>

#include "platform/ModuleMaps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t address = 0;
    PreferredLoadAddress(data, size, &address);
    return 0;
}
