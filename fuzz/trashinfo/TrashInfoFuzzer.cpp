// The Trash's info file reader and path decoder on arbitrary bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/TrashFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    std::string path;
    if (ParseTrashInfo(text, path) && (path.empty() || path.front() != '/'))
        __builtin_trap();
    std::string decoded;
    DecodeTrashPath(text, decoded);
    return 0;
}
