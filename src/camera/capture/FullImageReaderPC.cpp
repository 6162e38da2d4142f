#include "camera/capture/FullImageReaderPC.h"

#include <chrono>
#include <memory>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "settings/DebugManager.h"

#include "core/ThreadMessageQueue.h"
#include "settings/TaskQueues.h"
#include "tasks/ThreadManager.h"

namespace {

// The reader fills the preview in the background: the lowest thread priority.
constexpr int kFullImageReaderPriority = -2;

} // namespace

CFullImageReaderPC::CFullImageReaderPC(const CFileSpec& spec, std::uint16_t* destination, std::uint32_t pixelBudget)
    : CFullImageReader(spec, destination, pixelBudget) {}

CFullImageReaderPC::~CFullImageReaderPC() {
    RequestStop();
    Run();
    if (m_thread != nullptr)
        StopManagedThread(&m_thread);
}

void CFullImageReaderPC::Start() {
    if (!IsValid() || IsRunning())
        return;
    // A queue that cannot be made is reported; the reading is then not started.
    try {
        SetProgress(std::make_unique<CTaskQueuesPC>());
    } catch (...) {
        ReportCurrentException(__FILE__, __LINE__);
        return;
    }
    if (debugValue[30].load() == 1) {
        // Read on the calling thread; the reader never counts as running.
        while (!m_stop && !IsAppQuitting() && !ReadStep()) {
        }
        m_stop = false;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_workerRunning = true;
    }
    SetRunning(true);
    if (m_thread != nullptr)
        StopManagedThread(&m_thread);
    if (StartManagedThread(&m_thread, "CFullImageReaderPC::Start", &CFullImageReaderPC::Worker, nullptr, this,
                           kFullImageReaderPriority, 0) == nullptr)
        Finish();
}

std::uint32_t CFullImageReaderPC::Worker(void* param) {
    auto* reader = static_cast<CFullImageReaderPC*>(param);
    while (!reader->m_stop && !IsAppQuitting() && !reader->ReadStep()) {
    }
    reader->Finish();
    ExitManagedThread(0, false);
    return 0;
}

void CFullImageReaderPC::Finish() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_workerRunning = false;
    m_ended.notify_all();
}

void CFullImageReaderPC::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_ended.wait(lock, [this] { return !m_workerRunning; });
    SetRunning(false);
}

bool CFullImageReaderPC::IsRunning() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_workerRunning && m_stop && !m_abandoned) {
        const auto ended = [this] { return !m_workerRunning; };
        if (IsAppQuitting())
            m_ended.wait_for(lock, std::chrono::milliseconds(1000), ended);
        else
            m_ended.wait(lock, ended);
        if (m_workerRunning) {
            // Left to end by itself; the destructor still waits for it before the buffers go.
            m_abandoned = true;
            lock.unlock();
            TraceLog(eTraceThreadManager, "CFullImageReaderPC: worker still running at quit, abandoned");
            if (m_thread != nullptr) {
                WaitForManagedThread(&m_thread, 0);
                m_thread = nullptr;
            }
            SetRunning(false);
            return false;
        }
    }
    if (!m_workerRunning || m_abandoned) {
        SetRunning(false);
        return false;
    }
    return true;
}

void CFullImageReaderPC::Stop() {
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        running = m_workerRunning && !m_abandoned;
    }
    if (running && m_stop && GetProgress() != nullptr)
        GetProgress()->RequestCancel();
    // Waits on the worker's end rather than spinning while it finishes.
    while (IsRunning()) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_ended.wait_for(lock, std::chrono::milliseconds(10), [this] { return !m_workerRunning || m_abandoned; });
    }
    m_stop = false;
}
