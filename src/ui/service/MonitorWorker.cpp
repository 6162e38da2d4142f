#include "ui/service/MonitorWorker.h"

#include <algorithm>
#include <chrono>

#include "core/TraceLog.h"
#include "scanner/ScannerModePages.h"
#include "scanner/ScannerSCSI.h"
#include "tasks/ThreadManager.h"

namespace {

constexpr std::uint32_t kMonitorTraceMask = 0x100;

bool IsMonitorHandOverCode(int code) {
    return std::find(kMonitorRoundOrder.begin(), kMonitorRoundOrder.end(), code) != kMonitorRoundOrder.end();
}

} // namespace

const char* MonitorActionName(int code) {
    switch (code) {
    case kMonitorReadLine:
        return "eReadLine";
    case kMonitorUpdateSettings:
        return "eUpdateSettings";
    case kMonitorMoveMotor:
        return "eMoveMotor";
    case kMonitorWhiteMode:
        return "kModeWhiteCalibration";
    case kMonitorReadIntegration:
        return "eReadIntegratime";
    case kMonitorModeWithDrum:
    case kMonitorMode:
        return "kModeMonitor";
    case kMonitorHomeMode:
        return "kModeHome";
    case kMonitorDumpSample:
        return "eDumpSample";
    case kMonitorAdjustDrumLimits:
        return "eAdjustDrumLimits";
    default:
        return "";
    }
}

CMonitorWorker::CMonitorWorker(IMonitorActions& actions) : m_actions(actions) {}

CMonitorWorker::~CMonitorWorker() {
    // The window waits for its worker before it goes; this only guards a forgotten stop.
    Stop(kMonitorWorkerTimeOut);
}

bool CMonitorWorker::Start() {
    if (m_running.load())
        return true;
    m_quit.store(0);
    {
        std::lock_guard lock(m_eventLock);
        m_done = false;
        m_work = false;
    }
    m_running.store(true);
    ThreadHandle handle = nullptr;
    if (StartManagedThread(&handle, "CNewMonitorWindow::WorkerThread", &CMonitorWorker::ThreadMain, nullptr, this, 0,
                           0) == nullptr) {
        m_running.store(false);
        return false;
    }
    Wake();
    return true;
}

std::uint32_t CMonitorWorker::ThreadMain(void* param) {
    static_cast<CMonitorWorker*>(param)->Loop();
    ExitManagedThread(0, false);
    return 0;
}

void CMonitorWorker::Wake() {
    {
        std::lock_guard lock(m_eventLock);
        m_work = true;
    }
    m_eventChanged.notify_all();
}

void CMonitorWorker::Loop() {
    for (;;) {
        {
            std::unique_lock lock(m_eventLock);
            m_eventChanged.wait(lock, [this] { return m_work; });
            m_work = false;
        }
        RunRound();
        if (m_quit.load() != 0)
            break;
    }
    {
        std::lock_guard lock(m_eventLock);
        m_done = true;
        m_running.store(false);
    }
    m_eventChanged.notify_all();
}

bool CMonitorWorker::Stop(std::uint32_t milliseconds) {
    if (!m_running.load())
        return true;
    ++m_quit;
    Wake();
    std::unique_lock lock(m_eventLock);
    return m_eventChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_done; });
}

namespace {

// Every entry equal to the code leaves the queue (the caller holds the queue lock).
void RemoveMonitorCode(CSafeVector<int>& queue, int code) {
    std::lock_guard lock(queue.GetMutex());
    auto& codes = queue.GetVector();
    codes.erase(std::remove(codes.begin(), codes.end(), code), codes.end());
}

void AddMonitorCode(CSafeVector<int>& queue, int code) {
    std::lock_guard lock(queue.GetMutex());
    queue.GetVector().push_back(code);
}

std::vector<int> CopyMonitorCodes(CSafeVector<int>& queue) {
    std::lock_guard lock(queue.GetMutex());
    return queue.GetVector();
}

} // namespace

void CMonitorWorker::RunRound() {
    {
        std::lock_guard round(m_roundSection);
        for (;;) {
            int entry = 0;
            {
                std::lock_guard lock(m_queueLock);
                std::lock_guard vector(m_worker.GetMutex());
                auto& codes = m_worker.GetVector();
                if (codes.empty())
                    break;
                entry = codes.front();
                codes.erase(codes.begin());
            }
            if ((entry & kMonitorNoOperation) != 0)
                continue;
            for (const int code : kMonitorRoundOrder) {
                if ((entry & code) == 0)
                    continue;
                TraceLog(kMonitorTraceMask, "CNewMonitorWindow::WorkerThread: action: %s", MonitorActionName(code));
                std::lock_guard scanner(m_scannerLock);
                m_actions.PerformAction(code);
            }
        }
        ++m_rounds;
    }
}

void CMonitorWorker::Append(int code, bool worker) {
    std::lock_guard lock(m_queueLock);
    AddMonitorCode(worker ? m_worker : m_pending, code);
}

void CMonitorWorker::Remove(int code, bool worker) {
    std::lock_guard lock(m_queueLock);
    RemoveMonitorCode(worker ? m_worker : m_pending, code);
}

bool CMonitorWorker::HandOver() {
    // The counter shows a finished round; taking one back marks the hand-over.
    int rounds = m_rounds.load();
    do {
        if (rounds <= 0)
            return false;
    } while (!m_rounds.compare_exchange_weak(rounds, rounds - 1));
    {
        std::lock_guard round(m_roundSection);
        std::vector<int> moved;
        {
            std::lock_guard lock(m_queueLock);
            moved = CopyMonitorCodes(m_pending);
            m_pending.Clear();
        }
        for (const int code : moved) {
            if (!IsMonitorHandOverCode(code))
                continue;
            std::lock_guard scanner(m_scannerLock);
            std::lock_guard lock(m_queueLock);
            AddMonitorCode(m_worker, code);
        }
    }
    Wake();
    return true;
}

std::vector<int> CMonitorWorker::GetPending() {
    std::lock_guard lock(m_queueLock);
    return CopyMonitorCodes(m_pending);
}

std::vector<int> CMonitorWorker::GetWorkerQueue() {
    std::lock_guard lock(m_queueLock);
    return CopyMonitorCodes(m_worker);
}

std::uint32_t MonitorPixelCount(int step) {
    return 8016u / static_cast<std::uint32_t>(std::max(step, 1));
}

SMonitorDrumLimits ComputeMonitorDrumLimits(int type, std::int32_t home, std::int32_t alternativeHome,
                                            bool holderOption5, bool feeder) {
    SMonitorDrumLimits limits;
    switch (type) {
    case 9:
        limits.maximum = holderOption5 ? alternativeHome + 238000 : home + 256500;
        limits.minimum = -5000;
        break;
    case 11:
        limits.maximum = home + 263500;
        limits.minimum = -5000;
        break;
    case 13:
        limits.maximum = home + 210000;
        limits.minimum = home - 65000;
        break;
    case 5:
    case 10:
    case 12:
    case 14:
    case 15:
        limits.maximum = home + 353500;
        limits.minimum = home - 127000 + (feeder ? 0 : 40000);
        break;
    default:
        break;
    }
    return limits;
}

SMonitorDrumLimits ReadMonitorDrumLimits(CScannerSCSI& scanner, bool holderOption5) {
    if (scanner.GetGeneration() != 2 || scanner.GetInterface() == nullptr)
        return SMonitorDrumLimits();
    TraceLog(kMonitorTraceMask, "CNewMonitorWindow::AdjustDrumLimits: action: %s", "eAdjustDrumLimits");
    CModePageDrum& drum = scanner.GetDrumPage();
    drum.ReadCopy(scanner.GetInterface(), 1);
    return ComputeMonitorDrumLimits(scanner.GetModel(), drum.GetPosition(EDrumPosition::eHome),
                                    drum.GetPosition(EDrumPosition::eSlideHome), holderOption5,
                                    scanner.GetFeederType() != 0);
}

std::int32_t MonitorArrowPosition(std::int32_t position, bool up, bool ctrl) {
    const std::int32_t step = ctrl ? 500 : 100;
    return up ? position + step : position - step;
}

bool MoveMonitorDrum(CScannerSCSI& scanner, std::int32_t position, const SMonitorDrumLimits& limits) {
    if (position < limits.minimum || position > limits.maximum || scanner.GetInterface() == nullptr)
        return false;
    TraceLog(kMonitorTraceMask, "CNewMonitorWindow::MoveMotor: action: %s", "eMoveMotor");
    scanner.MoveMotor(1, position, 3, 0);
    return true;
}
