// CMonitorWorker: the worker thread of the scanner monitor window and the two action queues
// it shares with the window's timer. The timer collects actions in the pending queue (one
// entry per action, the newest last) and hands them over to the worker queue only when the
// worker has finished a round; the worker performs the actions of each entry in a fixed
// order inside the round section, each under the scanner lock. Also the window's small
// arithmetic: pixel count per step, drum limits per model, arrow key steps.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/SafeVector.h"

class CScannerSCSI;

// Action codes of the monitor window; an entry of the worker queue may combine several.
enum EMonitorAction : int {
    kMonitorReadLine = 1,
    kMonitorUpdateSettings = 2,
    kMonitorMoveMotor = 4,
    kMonitorWhiteMode = 8,
    kMonitorNoOperation = 16,
    kMonitorReadIntegration = 32,
    kMonitorModeWithDrum = 64,
    kMonitorHomeMode = 128,
    kMonitorMode = 256,
    kMonitorDumpSample = 512,
    kMonitorAdjustDrumLimits = 1024,
};
// The order in which a round performs the actions of one entry.
inline constexpr std::array<int, 10> kMonitorRoundOrder = {2, 128, 8, 256, 64, 4, 1, 512, 32, 1024};
// The trace name of an action code ("" for none).
const char* MonitorActionName(int code);

// Performs single actions on the scanner (the window; tests record them).
class IMonitorActions {
public:
    virtual ~IMonitorActions() = default;
    virtual void PerformAction(int code) = 0;
};

class CMonitorWorker {
public:
    // How long closing waits for the worker to finish its round.
    static constexpr std::uint32_t kMonitorWorkerTimeOut = 30000;
    explicit CMonitorWorker(IMonitorActions& actions);
    // Stops the worker (waiting at most the time-out of Stop).
    ~CMonitorWorker();
    CMonitorWorker(const CMonitorWorker&) = delete;
    CMonitorWorker& operator=(const CMonitorWorker&) = delete;

    // Starts the thread through the thread registry and lets it run one empty round, after
    // which it reports itself ready; false when it could not be started.
    bool Start();
    // Asks the worker to end, wakes it and waits until it has finished its round and ended,
    // at most `milliseconds`; true when it ended.
    bool Stop(std::uint32_t milliseconds);
    bool IsRunning() const { return m_running.load(); }

    // Under the queue lock: the action joins the end of the worker queue (worker) or of the
    // pending queue, or every entry equal to it leaves the chosen queue.
    void Append(int code, bool worker);
    void Remove(int code, bool worker);
    // When the worker has finished a round: moves the pending queue to the worker queue
    // (known codes only), empties it and wakes the worker; false while it is busy.
    bool HandOver();
    // Wakes the worker.
    void Wake();

    // One round of the worker: every entry of the worker queue, first in first out.
    void RunRound();

    std::vector<int> GetPending();
    std::vector<int> GetWorkerQueue();
    int GetFinishedRounds() const { return m_rounds.load(); }
    std::mutex& GetScannerLock() { return m_scannerLock; }
    std::mutex& GetRoundSection() { return m_roundSection; }

private:
    static std::uint32_t ThreadMain(void* param);
    void Loop();

    IMonitorActions& m_actions;
    CSafeVector<int> m_pending;
    CSafeVector<int> m_worker;
    std::mutex m_queueLock;
    std::mutex m_scannerLock;
    std::mutex m_roundSection;
    std::atomic<int> m_rounds{0};
    std::atomic<int> m_quit{0};
    std::atomic<bool> m_running{false};
    // The auto-reset work and done events.
    std::mutex m_eventLock;
    std::condition_variable m_eventChanged;
    bool m_work = false;
    bool m_done = false;
};

// Pixels of a line at the pixel step (every n-th CCD pixel); a step below 1 counts as 1.
std::uint32_t MonitorPixelCount(int step);

struct SMonitorDrumLimits {
    std::int32_t minimum = -100000;
    std::int32_t maximum = 500000;
};
// The drum limits of a scanner type from the drum page's home and alternative home
// positions; types without their own limits keep the defaults.
SMonitorDrumLimits ComputeMonitorDrumLimits(int type, std::int32_t home, std::int32_t alternativeHome,
                                            bool holderOption5, bool feeder);
// The limits of the connected scanner (its drum page read again); the defaults on models
// without motor commands or without a transport.
SMonitorDrumLimits ReadMonitorDrumLimits(CScannerSCSI& scanner, bool holderOption5);
// The new drum position of an arrow key: 100 steps, 500 with Ctrl.
std::int32_t MonitorArrowPosition(std::int32_t position, bool up, bool ctrl);
// Moves the drum (motor 1, move command 3) when the position lies within the limits (both
// inclusive); false (nothing sent) outside them.
bool MoveMonitorDrum(CScannerSCSI& scanner, std::int32_t position, const SMonitorDrumLimits& limits);
