#include "camera/capture/ActiveCapturePC.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ThreadMessageQueue.h"
#include "core/WaitCursor.h"
#include "core/TraceLog.h"
#include "platform/Clock.h"
#include "settings/DebugManager.h"
#include "settings/TaskQueues.h"
#include "tasks/ThreadManager.h"

// What the worker shares with the capture; the worker keeps its own reference, so an
// abandoned worker ends with its queue and job intact after the capture is gone.
struct CActiveCapturePC::SShared {
    std::unique_ptr<CTaskQueues> queue;
    Job job;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    ThreadHandle handle = nullptr;
};

namespace {
// The job of a capture, run wherever CreateFull chose; exceptions stay inside it.
void RunActiveCaptureJob(CActiveCapturePC::SShared& shared) {
    if (!IsAppQuitting() && shared.job) {
        try {
            shared.job(*shared.queue);
        } catch (const CWorkerThreadEnd&) {
            throw;
        } catch (...) {
        }
    }
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.done = true;
    shared.ended.notify_all();
}
} // namespace

CActiveCapturePC::CActiveCapturePC(CCaptureFlow* owner, CCamera* camera, int secondValue, const CFileSpec& file,
                                   int developmentMode, bool keepFile)
    : CActiveCapture(owner, camera, secondValue, file, developmentMode, keepFile) {}

CActiveCapturePC::~CActiveCapturePC() {
    // A worker still running is only unregistered; it keeps the shared part alive.
    if (m_shared && m_shared->handle != nullptr)
        StopManagedThread(&m_shared->handle);
}

std::int16_t CActiveCapturePC::CreateFull() {
    auto shared = std::shared_ptr<SShared>(new (std::nothrow) SShared);
    if (!shared)
        return 0;
    // A queue that cannot be made is reported; the job is then not started.
    try {
        shared->queue = std::make_unique<CTaskQueuesPC>();
    } catch (...) {
        ReportCurrentException(__FILE__, __LINE__);
        return 0;
    }
    shared->job = m_job;
    if (m_shared && m_shared->handle != nullptr)
        StopManagedThread(&m_shared->handle);
    m_shared = shared;
    m_abandoned = false;
    SetProgressSource(m_shared->queue.get());
    if (debugValue[30].load() == 1) {
        RunActiveCaptureJob(*m_shared);
        SetState(kStateStarted);
        return 0;
    }
    auto* param = new (std::nothrow) std::shared_ptr<SShared>(m_shared);
    if (param == nullptr)
        return 0;
    CWorkerThread* thread = StartManagedThread(&m_shared->handle, "CActiveCapturePC::CreateFull",
                                               &CActiveCapturePC::Worker, nullptr, param, -2, kCreateSuspended);
    if (thread == nullptr || m_shared->handle == nullptr) {
        delete param;
        return 0;
    }
    ResumeThreadHandle(m_shared->handle);
    SetState(kStateStarted);
    return -1;
}

std::uint32_t CActiveCapturePC::Worker(void* param) {
    std::unique_ptr<std::shared_ptr<SShared>> shared(static_cast<std::shared_ptr<SShared>*>(param));
    RunActiveCaptureJob(**shared);
    ExitManagedThread(0, false);
    return 0;
}

bool CActiveCapturePC::ThreadRuns() {
    if (!m_shared || m_shared->handle == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        if (!m_shared->done)
            return true;
    }
    StopManagedThread(&m_shared->handle);
    m_shared->handle = nullptr;
    return false;
}

bool CActiveCapturePC::IsRunning() {
    return ThreadRuns();
}

void CActiveCapturePC::WaitForCompletion() {
    if (!m_shared)
        return;
    if (m_shared->queue)
        m_shared->queue->RequestCancel();
    // The wait cursor shows while the job is waited for.
    const CWaitCursorScope waitCursor;
    CMillisecondClock* clock = m_clock != nullptr ? m_clock : GetSystemMillisecondClock();
    const std::uint32_t start = clock->Now();
    {
        std::unique_lock<std::mutex> guard(m_shared->lock);
        while (!m_shared->done && clock->Now() - start < kWaitLimit)
            m_shared->ended.wait_for(guard, std::chrono::milliseconds(10));
    }
    if (ThreadRuns()) {
        // Never killed: left to end by itself, with its queue and job kept alive.
        TraceLog(eTraceThreadManager, "CActiveCapturePC: worker still running after %u ms, abandoned", kWaitLimit);
        WaitForManagedThread(&m_shared->handle, 0);
        m_shared->handle = nullptr;
        m_abandoned = true;
    }
}
