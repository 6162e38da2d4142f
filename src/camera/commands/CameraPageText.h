// Small helpers shared by the camera page classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CModePage;

// The text of `width` bytes at a page offset, up to the first zero byte and never past the
// bytes the page holds.
std::string PageText(const CModePage& page, std::size_t offset, std::size_t width);

// Gives an identity page a buffer that does not cross a 4 KiB memory boundary when one of
// three further allocations manages it; otherwise the page keeps its first buffer.
void PlaceBufferWithin4K(CModePage& page, std::unique_ptr<std::uint8_t[]>& adopted);
