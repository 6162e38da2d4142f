// The drag data of the thumbnail viewers: a 32-bit count (machine order) of the paths that
// follow, then each full path in UTF-16 ending with a 0 character. The block is sized for the
// paths' UTF-8 lengths, so it may carry zero bytes after the last path. Other programs can
// offer data of the same type, so the reader trusts nothing in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The block of the paths; the count is the number of paths written.
std::vector<std::uint8_t> MakeDragFileBlock(const std::vector<std::u16string>& paths);

// The paths of a block: false for a block shorter than the count, a count of 0, or a count
// larger than the paths the block holds (a path must end with its 0 character inside the
// block). A trailing odd byte is not read.
bool ReadDragFileBlock(const std::uint8_t* data, std::size_t size, std::vector<std::u16string>& paths);
