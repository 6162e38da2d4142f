// The Trash's info file reader and path decoder on arbitrary bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/TrashFolder.h"

namespace {

// A path the reader hands on: not empty, and without "." or ".." components (absolute or
// relative to the folder that holds the trash).
bool IsPlainPath(const std::string& path) {
    if (path.empty() || path == "/")
        return false;
    std::size_t part = path.front() == '/' ? 1 : 0;
    while (part <= path.size()) {
        std::size_t next = path.find('/', part);
        if (next == std::string::npos)
            next = path.size();
        const std::string_view component = std::string_view(path).substr(part, next - part);
        if (component == "." || component == "..")
            return false;
        part = next + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    std::string path;
    if (ParseTrashInfo(text, path) && !IsPlainPath(path))
        __builtin_trap();
    std::string decoded;
    DecodeTrashPath(text, decoded);
    return 0;
}
