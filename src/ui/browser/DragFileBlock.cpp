#include "ui/browser/DragFileBlock.h"

#include <algorithm>
#include <cstring>

#include "platform/StringConversions.h"

namespace {
constexpr std::size_t kDragBlockHeader = 4;
} // namespace

std::vector<std::uint8_t> MakeDragFileBlock(const std::vector<std::u16string>& paths, std::uint32_t selectedCount) {
    std::size_t bytes = kDragBlockHeader;
    for (const std::u16string& path : paths)
        bytes += 2 * (std::max(WideToUtf8String(path).size(), path.size()) + 1);
    std::vector<std::uint8_t> block(bytes, 0);
    const auto count = std::max(selectedCount, static_cast<std::uint32_t>(paths.size()));
    std::memcpy(block.data(), &count, sizeof count);
    std::size_t at = kDragBlockHeader;
    for (const std::u16string& path : paths) {
        std::memcpy(block.data() + at, path.data(), path.size() * 2);
        at += (path.size() + 1) * 2;
    }
    return block;
}

bool ReadDragFileBlock(const std::uint8_t* data, std::size_t size, std::vector<std::u16string>& paths) {
    paths.clear();
    if (!data || size < kDragBlockHeader)
        return false;
    std::uint32_t count = 0;
    std::memcpy(&count, data, sizeof count);
    if (count == 0)
        return false;
    // The count is that of the selected icons, which may be more than the paths written (the
    // folder viewer writes its first only): the paths end at the block's end or where the
    // zero bytes after the last path begin (an empty path after the first).
    std::size_t at = kDragBlockHeader;
    std::u16string path;
    while (paths.size() < count && at + 2 <= size) {
        char16_t c = 0;
        std::memcpy(&c, data + at, sizeof c);
        at += 2;
        if (c != 0) {
            path.push_back(c);
            continue;
        }
        if (path.empty() && !paths.empty())
            break;
        paths.push_back(std::move(path));
        path.clear();
    }
    return !paths.empty();
}
