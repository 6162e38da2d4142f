// Reads an arbitrary block as the thumbnail viewers' drag data: every path read must lie
// inside the block, only the first may be empty, and no more are read than the count names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/browser/DragFileBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::u16string> paths;
    if (ReadDragFileBlock(data, size, paths)) {
        std::size_t bytes = 4;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (i > 0 && paths[i].empty())
                std::abort();
            bytes += 2 * (paths[i].size() + 1);
        }
        std::uint32_t count = 0;
        std::memcpy(&count, data, sizeof count);
        if (paths.empty() || bytes > size || paths.size() > count)
            std::abort();
    } else if (!paths.empty()) {
        std::abort();
    }
    return 0;
}
