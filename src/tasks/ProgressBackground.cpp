#include "tasks/ProgressBackground.h"

#include "tasks/Task.h"

CProgressBackground::CProgressBackground(CTask* owner) : m_owner(owner) {}

void CProgressBackground::SetPosition(std::uint32_t position) {
    if (!m_owner)
        return;
    std::uint32_t span = m_maximum - m_minimum;
    // An empty range has no fraction to report.
    if (span == 0)
        return;
    m_owner->ReportProgress(static_cast<double>(position) / static_cast<double>(span));
}

int CProgressBackground::Begin(std::uint32_t steps, const char* title, std::int32_t unused1,
                               std::int32_t unused2) {
    CProgress::Begin(steps, title, unused1, unused2);
    m_cancelled = false;
    return 0;
}

void CProgressBackground::End() {}

bool CProgressBackground::IsCancelled() {
    if (m_owner)
        m_cancelled = m_owner->IsCancelled() || m_cancelled;
    return m_cancelled;
}

void CProgressBackground::SetText(const char* text) {
    CProgress::SetText(text);
    if (m_owner)
        m_owner->ReportStatus(text);
}
