#include "camera/commands/ModePageDisplay.h"

namespace {

// Characters of a text field up to its first zero.
std::string TextAt(const CModePage& page, std::size_t offset, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width && page.Holds(offset + i, 1); ++i) {
        const char c = static_cast<char>(page.GetData()[CModePage::kHeaderSize + offset + i]);
        if (c == '\0')
            break;
        text += c;
    }
    return text;
}

} // namespace

CModePageDisplaySetup::CModePageDisplaySetup() : CModePage(kPageDisplaySetup, 49) {}

std::string CModePageDisplaySetup::GetName() const {
    return TextAt(*this, 11, 20);
}

void CModePageDisplaySetup::SetName(const std::string& name) {
    for (std::size_t i = 0; i < 20; ++i)
        Set8(11 + i, i < 19 && i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}

CModePageDisplaySetupCF::CModePageDisplaySetupCF() : CModePage(kPageDisplaySetup, 164) {}

SDisplayMessage CModePageDisplaySetupCF::GetMessage() const {
    return {Get16(100) != 0, TextAt(*this, 102, 30), TextAt(*this, 132, 30)};
}

void CModePageDisplaySetupCF::SetMessage(bool hasText, const std::string& line1, const std::string& line2) {
    Set16(100, hasText ? 1 : 0);
    for (std::size_t i = 0; i < 30; ++i) {
        Set8(102 + i, i < kLineLength && i < line1.size() ? static_cast<std::uint8_t>(line1[i]) : 0);
        Set8(132 + i, i < kLineLength && i < line2.size() ? static_cast<std::uint8_t>(line2[i]) : 0);
    }
}

CModePageLeicaDisplay::CModePageLeicaDisplay() : CModePage(kPageDisplaySetup, 25) {}
