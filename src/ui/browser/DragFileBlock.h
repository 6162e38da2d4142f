// The drag data of the thumbnail viewers: a 32-bit count (machine order) of the selected
// icons of the source viewer, then full paths in UTF-16, each ending with a 0 character (the
// folder viewer writes its first selected file only, the bank viewer every selected file). The
// block is sized for the paths' UTF-8 lengths, so it may carry zero bytes after the last path.
// Other programs can offer data of the same type, so the reader trusts nothing in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The block of the paths under the count of selected icons (at least the number of paths).
std::vector<std::uint8_t> MakeDragFileBlock(const std::vector<std::u16string>& paths, std::uint32_t selectedCount);

// The paths of a block, at most its count of them, up to the block's end or an empty path
// after the first: false for a block shorter than the count, a count of 0, or a block without one whole
// path (a path must end with its 0 character inside the block). A trailing odd byte is not read.
bool ReadDragFileBlock(const std::uint8_t* data, std::size_t size, std::vector<std::u16string>& paths);
