#include "camera/commands/ModePageDisk.h"

#include "camera/commands/CameraPageText.h"

CModePageDisk::CModePageDisk() : CModePage(kPageDisk, 80) {}

std::string CModePageDisk::GetSerialNumber() const {
    return PageText(*this, 7, 20);
}

std::string CModePageDisk::GetModelNumber() const {
    return PageText(*this, 27, 40);
}

CModePageCard::CModePageCard() : CModePage(kPageDisk, 67) {}

std::string CModePageCard::GetCardText() const {
    return PageText(*this, 11, 6);
}

std::uint32_t CModePageCard::GetCardValue(int number) const {
    return number >= 1 && number <= 12 ? Get32(19 + 4 * static_cast<std::size_t>(number - 1)) : 0;
}

CModePageFAT::CModePageFAT() : CModePage(kPageFAT, 96) {}

std::string CModePageFAT::GetIdentification() const {
    return PageText(*this, 4, 64);
}

bool CModePageFAT::IsUsable() const {
    const std::uint32_t count = GetMaximumFileCount();
    return count > 99 && count < 5000 && GetFATVersion() < 3;
}

CModePageCardFAT::CModePageCardFAT() : CModePage(kPageFAT, 139) {}

std::string CModePageCardFAT::GetCardName() const {
    return PageText(*this, 120, 12);
}

CModePageDataSelection::CModePageDataSelection() : CModePage(kPageDataSelection, 12) {}

void CModePageDataSelection::SetSelection(std::uint32_t backId, std::uint32_t fileId) {
    Set32(4, backId);
    Set32(8, fileId);
}

CModePageLogicalDisk::CModePageLogicalDisk(bool fixed) : CModePage(kPageDataSelection, fixed ? 32 : 0) {}
