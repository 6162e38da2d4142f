// The /proc/<pid>/maps parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ModuleMaps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string maps(reinterpret_cast<const char*>(data), size);
    ParseProcMaps(maps, "/opt/app/bin/app");
    return 0;
}
