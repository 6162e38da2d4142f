// Reads an arbitrary block as the thumbnail viewers' drag data: every path read must lie
// inside the block and the count must match the paths read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/browser/DragFileBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::u16string> paths;
    if (ReadDragFileBlock(data, size, paths)) {
        std::size_t bytes = 4;
        for (const std::u16string& path : paths)
            bytes += 2 * (path.size() + 1);
        if (paths.empty() || bytes > size)
            std::abort();
    } else if (!paths.empty()) {
        std::abort();
    }
    return 0;
}
