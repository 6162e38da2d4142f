// CProgressInPreviewPC: the progress of a shot's capture and transfer, shown in the preview
// window's progress area with the caption "Capturing image..." (and "(+N) " for the shots
// still waiting behind this one). Repeating a position draws nothing; the cancel query keeps
// the windows painted by handling a few pending events without user input, at most every
// 85 ms, and never cancels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "settings/Progress.h"

class CMillisecondClock;
class ICaptureWindowSide;

class CProgressInPreviewPC : public CProgress {
public:
    static constexpr std::uint32_t kPumpInterval = 85;
    static constexpr int kPumpEvents = 5;

    // The shots waiting in the camera's queue; negative when the preview has no capture flow.
    using QueuedShots = std::function<int()>;

    // The window side and clock are not owned (null clock: the system clock).
    CProgressInPreviewPC(ICaptureWindowSide* windows, CMillisecondClock* clock, QueuedShots queuedShots);

    void SetPosition(std::uint32_t position) override;
    // Starts a run of `total` steps and shows position 0.
    int Begin(std::uint32_t total, const char* title, std::int32_t unused1 = 0, std::int32_t unused2 = 0) override;
    // Clears the progress display.
    void End() override;
    bool IsCancelled() override;

    // The caption, loaded once for the run of the program.
    static const std::string& GetCaption();

private:
    ICaptureWindowSide* m_windows;
    CMillisecondClock* m_clock;
    QueuedShots m_queuedShots;
    std::uint32_t m_lastPump = 0;
    std::int64_t m_lastPosition = -1;
    std::uint32_t m_total = 1000;
};
