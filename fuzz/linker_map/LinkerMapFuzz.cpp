// Linker map files: the map analyser's reader looks an address up in them; the first four
// bytes choose the address.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "ui/kit/LinkerMapReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint32_t target = 0x10001108;
    if (size >= 4) {
        target = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                 (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
        data += 4;
        size -= 4;
    }
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    SMapLookup found;
    ParseLinkerMap(in, target, found);
    std::string address(reinterpret_cast<const char*>(data), size < 16 ? size : 16);
    if (NormalizeMapAddress(address, true))
        MapAddressValue(address, true);
    return 0;
}
