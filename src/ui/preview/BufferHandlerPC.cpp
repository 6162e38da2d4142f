#include "ui/preview/BufferHandlerPC.h"

#include <atomic>
#include <mutex>
#include <new>

#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/RegionPC.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "platform/Semaphore.h"
#include "tasks/ThreadManager.h"

struct CBufferWorkerState {
    std::unique_ptr<CThreadMessageQueuePC> m_replyQueue;
    std::unique_ptr<CThreadMessageQueuePC> m_requestQueue;
    std::unique_ptr<CSemaphore> m_startSemaphore;
    // Auto-reset: a successful wait consumes it.
    std::unique_ptr<CSemaphore> m_finishedEvent;
    CImageConverter* m_source = nullptr;
    std::atomic<ThreadHandle> m_worker{nullptr};
    // Set while the worker is inside its routine. The registry's stop at the program's end
    // gives a worker up (clearing m_worker) without ending it: it still runs the converter's
    // loop until a quit reaches it.
    std::atomic<bool> m_inside{false};
    // The worker's own reference, handed over when it starts.
    std::shared_ptr<CBufferWorkerState> m_self;
    std::mutex m_selfLock;
};

namespace {

std::uint32_t WorkerProc(void* param) {
    auto* raw = static_cast<CBufferWorkerState*>(param);
    std::shared_ptr<CBufferWorkerState> state;
    {
        std::lock_guard guard(raw->m_selfLock);
        state = std::move(raw->m_self);
    }
    if (!state)
        return 0;
    state->m_inside = true;
    if (state->m_startSemaphore)
        state->m_startSemaphore->Wait(-1);
    if (state->m_source)
        state->m_source->Run();
    state->m_inside = false;
    if (state->m_finishedEvent)
        state->m_finishedEvent->Release();
    ExitManagedThread(0, false);
    return 0;
}

int OnWorkerRemoved(void* param, ThreadHandle*) {
    static_cast<CBufferWorkerState*>(param)->m_worker = nullptr;
    return 0;
}

} // namespace

CBufferHandlerPC::CBufferHandlerPC(CImageConverterOffscreenPC* source)
    : CBufferHandler(source), m_offscreen(source), m_state(std::make_shared<CBufferWorkerState>()) {
    m_doneRegion = new (std::nothrow) CRegionPC;
    m_state->m_replyQueue.reset(new (std::nothrow) CThreadMessageQueuePC);
    m_state->m_requestQueue.reset(new (std::nothrow) CThreadMessageQueuePC);
    m_replyQueue = m_state->m_replyQueue.get();
    m_requestQueue = m_state->m_requestQueue.get();
    m_state->m_finishedEvent.reset(new (std::nothrow) CSemaphore(0, 1));
    if (source)
        source->SetQueues(m_requestQueue, m_replyQueue);
    m_state->m_source = source;
    m_state->m_startSemaphore.reset(new (std::nothrow) CSemaphore(0, 1));
    m_state->m_self = m_state;
    ThreadHandle handle = nullptr;
    StartManagedThread(&handle, kBufferWorkerName, WorkerProc, OnWorkerRemoved, m_state.get(), -1, 0);
    if (handle) {
        ThreadHandle expected = nullptr;
        m_state->m_worker.compare_exchange_strong(expected, handle);
    } else {
        std::lock_guard guard(m_state->m_selfLock);
        m_state->m_self.reset();
    }
}

CBufferHandlerPC::~CBufferHandlerPC() {
    if (IsWorkerRunning()) {
        // A worker still held or looping ends on a quit; the converter must not be left
        // running on queues that the owner believes gone.
        CreateQueues();
        CThreadMessage quit(kThreadCommandQuit);
        if (m_requestQueue)
            m_requestQueue->PutMessage(&quit);
        StartWorker();
        // The thread itself is waited for: the owner may have consumed the finished event.
        // A worker the registry gave up on has no handle left: its finished event tells.
        ThreadHandle running = m_state->m_worker.load();
        if (running && WaitForThreadHandle(running, kWorkerQuitTimeout) == eThreadWaitTimeout)
            StopWorker();
        else if (!running)
            WaitForFinished(kWorkerQuitTimeout);
    }
    ThreadHandle handle = m_state->m_worker.exchange(nullptr);
    if (handle)
        StopManagedThread(&handle);
    delete m_doneRegion;
    m_doneRegion = nullptr;
    m_replyQueue = nullptr;
    m_requestQueue = nullptr;
    // The queues, semaphore and event go with the last reference: a worker that was abandoned
    // still holds one.
}

CRegion* CBufferHandlerPC::CreateRegion() {
    return new (std::nothrow) CRegionPC;
}

bool CBufferHandlerPC::HasDirtyArea() {
    if (!m_dirtyArea.IsEmpty())
        return true;
    return m_offscreen && m_offscreen->GetRenderCount() > 0;
}

void CBufferHandlerPC::CreateQueues() {
    for (CThreadMessageQueuePC* queue : {m_state->m_requestQueue.get(), m_state->m_replyQueue.get()})
        if (queue)
            queue->Create();
}

void CBufferHandlerPC::StartWorker() {
    if (m_state->m_startSemaphore)
        m_state->m_startSemaphore->Release();
}

ThreadHandle CBufferHandlerPC::GetWorkerHandle() const {
    return m_state->m_worker.load();
}

bool CBufferHandlerPC::IsWorkerRunning() {
    if (m_state->m_inside.load())
        return true;
    ThreadHandle handle = m_state->m_worker.load();
    std::uint32_t code = 0;
    return handle && GetThreadExitCode(handle, &code) && code == kStillActive;
}

void CBufferHandlerPC::StopWorker() {
    ThreadHandle handle = m_state->m_worker.load();
    if (IsWorkerRunning())
        WaitForManagedThread(&handle, 0);
    else if (handle)
        StopManagedThread(&handle);
    m_state->m_worker = nullptr;
}

CThreadMessageQueuePC* CBufferHandlerPC::GetRequestQueue() {
    return m_state->m_requestQueue.get();
}

CThreadMessageQueuePC* CBufferHandlerPC::GetReplyQueue() {
    return m_state->m_replyQueue.get();
}

bool CBufferHandlerPC::WaitForFinished(int milliseconds) {
    return m_state->m_finishedEvent && m_state->m_finishedEvent->Wait(milliseconds);
}

bool CBufferHandlerPC::RequestWholeImageIfIdle() {
    if (!m_source || !m_active || !m_dirtyArea.IsEmpty() || !m_pendingAreas.empty())
        return false;
    return !RequestArea(m_source->GetImageRect(), true);
}

CXRect CBufferHandlerPC::GetTotalValidBounds() {
    return m_doneRegion ? m_doneRegion->GetBounds() : CXRect();
}

bool CBufferHandlerPC::IsMissingWholeImage() {
    if (!m_active || !m_doneRegion || !m_source)
        return false;
    return !m_doneRegion->ContainsRect(m_source->GetImageRect());
}
