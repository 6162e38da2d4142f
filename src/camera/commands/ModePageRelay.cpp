#include "camera/commands/ModePageRelay.h"

CModePageI2Crelay::CModePageI2Crelay() : CModePage(kPageI2Crelay, 48) {}

std::span<std::uint8_t> CModePageI2Crelay::MessageAt(CModePage& page, std::size_t offset) {
    if (!page.Holds(offset, kMessageSize))
        return {};
    return {page.GetData() + kHeaderSize + offset, kMessageSize};
}

CModePageI2Crelay2::CModePageI2Crelay2(bool fixed) : CModePage(kPageI2Crelay, fixed ? 60 : 0) {}

std::uint8_t CModePageI2Crelay2::GetReplyByte(int n) const {
    if (n == 1 || n == 2)
        return Get8(16 + static_cast<std::size_t>(n));
    if (n == 3 || n == 4)
        return Get8(49 + static_cast<std::size_t>(n));
    return 0;
}
