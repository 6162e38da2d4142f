#include "camera/commands/ModePageDisplay.h"

#include "camera/commands/CameraPageText.h"

CModePageDisplaySetup::CModePageDisplaySetup() : CModePage(kPageDisplaySetup, 49) {}

std::string CModePageDisplaySetup::GetName() const {
    return PageText(*this, 11, 20);
}

void CModePageDisplaySetup::SetName(const std::string& name) {
    for (std::size_t i = 0; i < 20; ++i)
        Set8(11 + i, i < 19 && i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}

CModePageDisplaySetupCF::CModePageDisplaySetupCF() : CModePage(kPageDisplaySetup, 164) {}

SDisplayMessage CModePageDisplaySetupCF::GetMessage() const {
    return {Get16(100) != 0, PageText(*this, 102, 30), PageText(*this, 132, 30)};
}

void CModePageDisplaySetupCF::SetMessage(bool hasText, const std::string& line1, const std::string& line2) {
    Set16(100, hasText ? 1 : 0);
    for (std::size_t i = 0; i < 30; ++i) {
        Set8(102 + i, i < kLineLength && i < line1.size() ? static_cast<std::uint8_t>(line1[i]) : 0);
        Set8(132 + i, i < kLineLength && i < line2.size() ? static_cast<std::uint8_t>(line2[i]) : 0);
    }
}

CModePageLeicaDisplay::CModePageLeicaDisplay() : CModePage(kPageDisplaySetup, 25) {}
