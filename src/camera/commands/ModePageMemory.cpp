#include "camera/commands/ModePageMemory.h"

#include <cstdio>

namespace {

constexpr long kLargestPage = 65535;

std::uint16_t PageLength(long length) {
    return length > kLargestPage ? 0 : static_cast<std::uint16_t>(length);
}

} // namespace

CModePageMemory::CModePageMemory() : CModePage(kPageMemory, 0) {}

CModePageMemory::CModePageMemory(int slotCount)
    : CModePage(kPageMemory, slotCount < 0 ? 0 : PageLength(17 + 9L * slotCount)) {
    if (slotCount < 0 || 17 + 9L * slotCount > kLargestPage)
        MarkUnusable();
}

CModePageMemory::SSlot CModePageMemory::GetSlot(int index) const {
    SSlot slot;
    if (index < 0 || !Holds(17 + 9 * static_cast<std::size_t>(index), 9))
        return slot;
    const std::size_t at = 17 + 9 * static_cast<std::size_t>(index);
    slot.state = Get8(at);
    slot.backId = Get32(at + 1);
    slot.fileId = Get32(at + 5);
    return slot;
}

void CModePageMemory::SetSlotState(int index, std::uint8_t state) {
    if (index >= 0)
        Set8(17 + 9 * static_cast<std::size_t>(index), state);
}

CModePageMemory2::CModePageMemory2() : CModePage(kPageMemory, 0) {}

CModePageMemory2::CModePageMemory2(int slotCount)
    : CModePage(kPageMemory, slotCount < 0 ? 0 : PageLength(6 + 20L * slotCount)) {
    if (slotCount < 0 || 6 + 20L * slotCount > kLargestPage)
        MarkUnusable();
}

bool CModePageMemory2::HoldsSlot(int index) const {
    return index >= 0 && Holds(6 + 20 * static_cast<std::size_t>(index), 20);
}

CModePageMemory2::SSlot CModePageMemory2::GetSlot(int index) const {
    SSlot slot;
    if (!HoldsSlot(index))
        return slot;
    const std::size_t at = 6 + 20 * static_cast<std::size_t>(index);
    slot.state = Get32(at);
    slot.totalSize = Get32(at + 4);
    slot.deliveredSize = Get32(at + 8);
    slot.sequence = Get32(at + 12);
    slot.flags = Get32(at + 16);
    slot.complete = (slot.flags & 0xFF) == 1;
    slot.flagA = (slot.flags & 0x100) != 0;
    slot.flagB = (slot.flags & 0x200) != 0;
    return slot;
}

void CModePageMemory2::SetSlotState(int index, std::uint32_t state) {
    if (index >= 0)
        Set32(6 + 20 * static_cast<std::size_t>(index), state);
}

std::string MemoryPageText(const CModePageMemory2& page) {
    char line[96];
    std::snprintf(line, sizeof line, "ModePage(%d %d):", page.GetPageCode(), static_cast<int>(page.GetLength()));
    std::string text = line;
    const int count = page.GetSlotCount();
    for (int i = 0; i < count && page.HoldsSlot(i); ++i) {
        const CModePageMemory2::SSlot slot = page.GetSlot(i);
        std::snprintf(line, sizeof line, " %d:%d,%d,%d,%d,%d", i, static_cast<int>(slot.state),
                      static_cast<int>(slot.totalSize), static_cast<int>(slot.deliveredSize),
                      static_cast<int>(slot.sequence), static_cast<int>(slot.flags));
        text += line;
    }
    return text;
}
