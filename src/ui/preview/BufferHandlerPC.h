// CBufferHandlerPC: the desktop buffer handler of the preview's offscreen buffer. It owns the
// region of rendered areas, the two thread message queues and a worker thread that runs the
// offscreen converter's message loop. The worker is held on a start semaphore until the
// owner has created the queues (CreateQueues) and releases it (StartWorker); it sets the
// finished event when its loop has ended on a quit.
#pragma once

#include <memory>

#include "ui/preview/BufferHandler.h"
#include "platform/WorkerThread.h"

class CImageConverterOffscreenPC;
class CThreadMessageQueuePC;
struct CBufferWorkerState;

class CBufferHandlerPC : public CBufferHandler {
public:
    explicit CBufferHandlerPC(CImageConverterOffscreenPC* source);
    // Ends a worker that still runs (a quit, then up to kWorkerQuitTimeout), releases it
    // from the thread registry, then frees the queues and the region.
    ~CBufferHandlerPC() override;

    CRegion* CreateRegion() override;
    // The dirty area is not empty, or the converter is inside a render.
    bool HasDirtyArea() override;

    void CreateQueues();
    void StartWorker();
    // The worker is registered and not ended, or still inside its routine (also after the
    // registry gave it up).
    bool IsWorkerRunning();
    // A running worker is stopped at once through the registry (abandoned, never killed);
    // an ended one is only released.
    void StopWorker();
    CThreadMessageQueuePC* GetRequestQueue();
    CThreadMessageQueuePC* GetReplyQueue();
    // Waits up to the time for the worker's finished event.
    bool WaitForFinished(int milliseconds);

    // When the handler is active, idle and has nothing pending: requests the whole image
    // and answers true when it was not wholly rendered yet.
    bool RequestWholeImageIfIdle();
    // The bounding box of what is rendered; all 0 without a region.
    CXRect GetTotalValidBounds();
    // Active, and the whole image is not rendered yet.
    bool IsMissingWholeImage();

    ThreadHandle GetWorkerHandle() const;

private:
    CImageConverterOffscreenPC* m_offscreen;
    // Shared with the worker, so that a worker that outlives the handler finds its queues.
    std::shared_ptr<CBufferWorkerState> m_state;
};

// The name the worker is registered under.
constexpr const char* kBufferWorkerName = "CBufferHandlerPC::CBufferHandlerPC";
// How long shut-down waits for the worker to end after a quit.
constexpr int kWorkerQuitTimeout = 1000;
