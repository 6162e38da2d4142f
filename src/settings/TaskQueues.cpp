#include "settings/TaskQueues.h"

#include <algorithm>

#include "settings/Progress.h"

void CTaskQueues::RequestCancel() {}

bool CTaskQueues::IsCancelled() {
    return fReporter ? fReporter->IsCancelled() : false;
}

void CTaskQueues::ReportProgress(std::uint32_t packed) {
    if (!fReporter)
        return;
    std::uint32_t total = packed >> 16;
    std::uint32_t done = packed & 0xFFFF;
    // A job of no units has no fraction to show.
    if (total != 0)
        fReporter->SetFraction(static_cast<double>(done) / static_cast<double>(total));
    fReporter->IsCancelled();
}

std::uint32_t CTaskQueues::GetProgress() {
    return fLastReported;
}

void CTaskQueues::Idle() {}

void CTaskQueues::SetRange(std::uint16_t count) {
    fTotal = count;
    fBudget = count;
    fOffset = 0;
}

void CTaskQueues::ReportDone(std::uint32_t done) {
    std::uint32_t packed = Pack(fTotal, static_cast<std::uint16_t>(std::min<std::uint32_t>(fTotal, done)));
    if (packed == fLastReported)
        return;
    fLastReported = packed;
    ReportProgress(packed);
}

void CTaskQueues::AddProgress(std::uint16_t count) {
    ReportDone(static_cast<std::uint32_t>(count) + fOffset);
}

void CTaskQueues::HandOverProgress() {
    fLastRead = GetProgress();
    fOffset = static_cast<std::uint16_t>(fLastRead & 0xFFFF);
}

void CTaskQueues::BeginAfterPreamble(std::uint16_t count) {
    fBudget = static_cast<std::uint16_t>(count > 50 ? count - 50 : 0);
    fOffset = 50;
    ReportDone(50);
}

void CTaskQueues::ReadProgress(std::uint16_t* done, std::uint16_t* total) {
    fLastRead = GetProgress();
    if (done)
        *done = static_cast<std::uint16_t>(fLastRead & 0xFFFF);
    if (total)
        *total = static_cast<std::uint16_t>(fLastRead >> 16);
}

void CTaskQueuesPC::RequestCancel() {
    std::lock_guard lock(m_section);
    m_cancelState = 1;
}

bool CTaskQueuesPC::IsCancelled() {
    if (m_cancelled.load())
        return true;
    std::lock_guard lock(m_section);
    bool cancelled = m_cancelState == 1;
    if (cancelled)
        m_cancelled.store(true);
    return cancelled;
}

void CTaskQueuesPC::ReportProgress(std::uint32_t packed) {
    std::lock_guard lock(m_section);
    m_progress = packed;
}

std::uint32_t CTaskQueuesPC::GetProgress() {
    // The worker's own last-reported field is not written here: the owner reads on another
    // thread, and the worker compares against that field without a lock.
    std::lock_guard lock(m_section);
    return m_progress;
}

void CTaskQueuesPC::Idle() {}
