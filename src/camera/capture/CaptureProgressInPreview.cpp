#include "camera/capture/CaptureProgressInPreview.h"

#include <cstdio>

#include "camera/capture/CaptureWindowSide.h"
#include "core/AppState.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "platform/Clock.h"

CProgressInPreviewPC::CProgressInPreviewPC(ICaptureWindowSide* windows, CMillisecondClock* clock,
                                           QueuedShots queuedShots)
    : m_windows(windows), m_clock(clock != nullptr ? clock : GetSystemMillisecondClock()),
      m_queuedShots(std::move(queuedShots)) {}

const std::string& CProgressInPreviewPC::GetCaption() {
    static const std::string caption = [] {
        std::string text = WideToUtf8String(LoadResourceText("Capturing image...", 41820));
        return text.empty() ? std::string("Capturing image...") : text;
    }();
    return caption;
}

void CProgressInPreviewPC::SetPosition(std::uint32_t position) {
    if (IsAppQuitting() || static_cast<std::int64_t>(position) == m_lastPosition)
        return;
    if (m_windows == nullptr)
        return;
    const int queued = m_queuedShots ? m_queuedShots() : -1;
    std::string text = GetCaption();
    if (queued >= 2) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%s(+%d) ", GetCaption().c_str(), queued - 1);
        text = buffer;
    }
    const double fraction = m_total != 0 ? static_cast<double>(position) / static_cast<double>(m_total) : 0.0;
    m_windows->ShowCaptureProgress(text, fraction);
    m_lastPosition = position;
}

int CProgressInPreviewPC::Begin(std::uint32_t total, const char*, std::int32_t, std::int32_t) {
    if (IsAppQuitting())
        return 0;
    SetSubRange(0.0, 1.0);
    m_maximum = total;
    m_total = total;
    m_currentPosition = 0.0;
    m_active = true;
    m_lastPosition = -1;
    SetPosition(0);
    return 0;
}

void CProgressInPreviewPC::End() {
    if (m_windows != nullptr && !IsAppQuitting())
        m_windows->ShowCaptureProgress(std::string(), -1.0);
    m_active = false;
}

bool CProgressInPreviewPC::IsCancelled() {
    if (IsAppQuitting())
        return false;
    const std::uint32_t now = m_clock->Now();
    if (now - m_lastPump <= kPumpInterval)
        return false;
    if (m_windows != nullptr)
        m_windows->PumpPaintEvents(kPumpEvents);
    m_lastPump = now;
    return false;
}
