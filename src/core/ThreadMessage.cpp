#include "core/ThreadMessage.h"

namespace {

// Reaches the flag byte that a rectangle keeps in its streamable base.
class CFlaggedRect : public CXRect {
public:
    CFlaggedRect(std::int8_t flag, std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom)
        : CXRect(left, top, right, bottom) {
        m_storedVersion = flag;
    }
};

const std::string kNoText;

} // namespace

CThreadMessage::CThreadMessage(std::int8_t flag, std::int32_t left, std::int32_t top, std::int32_t right,
                               std::int32_t bottom)
    : fCommand(kThreadCommandUpdateRect) {
    SetRect(flag, left, top, right, bottom);
}

void CThreadMessage::SetDataFromFraction(double fraction) {
    // Outside 0..1 (or not a number) the value is clamped: the cast of a negative or huge
    // double would be undefined.
    if (!(fraction > 0.0))
        fraction = 0.0;
    else if (fraction > 1.0)
        fraction = 1.0;
    fData = static_cast<std::uint32_t>(fraction * kThreadProgressScale);
}

const std::string& CThreadMessage::GetText() const {
    return fText ? *fText : kNoText;
}

void CThreadMessage::SetText(const char* text) {
    if (text)
        fText = std::string(text);
    else
        fText.reset();
}

void CThreadMessage::SetRect(std::int8_t flag, std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom) {
    fRect = CFlaggedRect(flag, left, top, right, bottom);
}
