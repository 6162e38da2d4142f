// CTaskCaptureFetcher: the worker that fetches a camera back's stored shots on a thread of its
// own. A run request fetches every shot the back holds, one capture after the other, and
// answers with a run reply; a quit request ends the worker. The fetching itself is the capture
// fetcher's, reached through ICaptureFetchSource.
#pragma once

#include <atomic>
#include <cstdint>

#include "tasks/Task.h"

class ICaptureFetchSource {
public:
    virtual ~ICaptureFetchSource() = default;
    // Selects the next shot and makes its capture; its id, 0 when there is none.
    virtual std::uint32_t StartNextCapture() = 0;
    // Reads the next chunk of the capture; true when its transfer has ended.
    virtual bool FetchNext(std::uint32_t id) = 0;
    virtual bool HasStoredShots() = 0;
};

class CTaskCaptureFetcher : public CTask {
public:
    explicit CTaskCaptureFetcher(ICaptureFetchSource* fetcher) : fFetcher(fetcher) {}
    int Run() override;

    // Set by an owner that stopped waiting for the task: the task ends at its next check
    // and no longer calls the fetcher.
    void Abandon() { fAbandoned = true; }

    ICaptureFetchSource* fFetcher;
    bool fStop = false;
    // Owner values kept for the camera.
    std::uintptr_t fOwnerValue1 = 0;
    std::uintptr_t fOwnerValue2 = 0;

private:
    std::atomic<bool> fAbandoned{false};
};
