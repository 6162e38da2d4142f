#include "settings/Progress.h"

void CProgress::SetPosition(std::uint32_t) {}

int CProgress::Begin(std::uint32_t steps, const char* title, std::int32_t, std::int32_t) {
    m_caption = title != nullptr ? title : "";
    m_text.clear();
    m_minimum = 0;
    m_maximum = steps;
    m_subRangeStart = 0.0;
    m_subRangeEnd = 1.0;
    m_active = true;
    m_currentPosition = 0.0;
    return 0;
}

void CProgress::End() {
    m_active = false;
}

bool CProgress::IsCancelled() {
    return false;
}

void CProgress::SetText(const char* text) {
    m_text = text != nullptr ? text : "";
}

void CProgress::SetInfoText(const char*) {}

void CProgress::ShowStateText(bool, std::int32_t, std::int16_t) {}

void CProgress::ShowMessage(int) {}

bool CProgress::Confirm(const char*) {
    return true;
}

void CProgress::EnableCancel(bool enable) {
    m_cancelEnabled = enable;
}

void CProgress::SetFraction(double fraction) {
    double span = static_cast<double>(m_maximum) - static_cast<double>(m_minimum);
    double mapped = (m_subRangeStart + (m_subRangeEnd - m_subRangeStart) * fraction) * span +
                    static_cast<double>(m_minimum);
    // Truncation toward zero; a value outside the 32-bit range (a fraction far outside
    // 0..1) is held at its end instead of overflowing the conversion.
    if (!(mapped > 0.0))
        mapped = 0.0;
    else if (mapped > 4294967295.0)
        mapped = 4294967295.0;
    auto position = static_cast<std::uint32_t>(mapped);
    m_currentPosition = position;
    SetPosition(position);
}

void CProgress::SetSubRange(double start, double end) {
    m_subRangeStart = start;
    m_subRangeEnd = end;
}
