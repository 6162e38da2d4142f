// CActiveCapturePC: the desktop active capture. CreateFull runs the capture's job on the
// registered worker thread "CActiveCapturePC::CreateFull" at the lowest priority (or, with
// debug value 30 at 1, on the calling thread); the job reports progress and reads its cancel
// through a fresh task queue. WaitForCompletion cancels the job and waits up to 20,000 ms of
// the capture's clock for its end. A worker that overruns is never killed: it is abandoned
// (recorded in the trace), keeps what it uses alive until it ends, and no longer counts as
// running.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "camera/capture/ActiveCapture.h"

class CMillisecondClock;
class CTaskQueues;

class CActiveCapturePC : public CActiveCapture {
public:
    // The job of the capture: the camera's capture processing, given the capture's task
    // queue. It runs on the worker and must not use the capture object itself, which may
    // be gone by the time an abandoned job ends.
    using Job = std::function<void(CTaskQueues& queue)>;

    static constexpr std::uint32_t kWaitLimit = 20000;

    CActiveCapturePC(CCaptureFlow* owner, CCamera* camera, int secondValue, const CFileSpec& file,
                     int developmentMode, bool keepFile);
    ~CActiveCapturePC() override;

    void SetJob(Job job) { m_job = std::move(job); }
    // The clock WaitForCompletion measures its limit by (null: the system clock).
    void SetClock(CMillisecondClock* clock) { m_clock = clock; }

    // -1 when a worker was started, 0 otherwise (also after a job run on this thread).
    std::int16_t CreateFull() override;
    void WaitForCompletion() override;
    // Whether the started worker still runs (false once it was abandoned).
    bool IsRunning() override;
    // Whether the last worker overran its wait and was left to end by itself.
    bool WasAbandoned() const { return m_abandoned; }

    struct SShared;

private:
    static std::uint32_t Worker(void* param);
    // Whether the worker runs; a worker seen to have ended is taken out of the registry.
    bool ThreadRuns();

    std::shared_ptr<SShared> m_shared;
    Job m_job;
    CMillisecondClock* m_clock = nullptr;
    bool m_abandoned = false;
};
