// Small helpers shared by the camera page classes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class CModePage;

// The text of `width` bytes at a page offset, up to the first zero byte and never past the
// bytes the page holds.
std::string PageText(const CModePage& page, std::size_t offset, std::size_t width);

// True when the first and the last of `size` bytes from `first` lie in different 4 KiB blocks.
constexpr bool Crosses4KBoundary(std::uintptr_t first, std::size_t size) {
    return size != 0 && (first >> 12) != ((first + size - 1) >> 12);
}

// The search for a buffer that keeps within one 4 KiB block: up to three further allocations,
// the first one that `crosses` accepts is answered. Earlier tries stay allocated until the
// search ends, so that a retry cannot get the same unsuitable block back; every try that is
// not answered is released on return. An empty Buffer when all three cross.
template <class Buffer, class Allocate, class Crosses>
Buffer FindBufferWithin4K(Allocate&& allocate, Crosses&& crosses) {
    std::array<Buffer, 3> tries{};
    for (auto& attempt : tries) {
        attempt = allocate();
        if (!crosses(attempt))
            return std::move(attempt);
    }
    return Buffer{};
}

// Gives an identity page a buffer that does not cross a 4 KiB memory boundary when one of
// three further allocations manages it; otherwise the page keeps its first buffer.
void PlaceBufferWithin4K(CModePage& page, std::unique_ptr<std::uint8_t[]>& adopted);
