// CFullImageReaderPC: runs a CFullImageReader on the worker thread "CFullImageReaderPC::Start"
// for the capture flow. The worker calls ReadStep until the image is complete, the job is
// cancelled, a stop is requested or the application quits, then signals its end; IsRunning
// and Run consult that. With debug value 30 at 1 Start reads the whole image on the calling
// thread. A worker that does not end within 1000 ms of a stop while the application quits
// is abandoned (never killed): IsRunning then answers false.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "camera/capture/FullImageReader.h"
#include "platform/WorkerThread.h"

class CFullImageReaderPC : public CFullImageReader {
public:
    CFullImageReaderPC(const CFileSpec& spec, std::uint16_t* destination, std::uint32_t pixelBudget);
    // Stops the worker and waits for it.
    ~CFullImageReaderPC() override;

    // Creates the progress target (unless one is set) and starts the worker; nothing for a
    // reader without input.
    void Start() override;
    // Waits until the worker has finished.
    void Run() override;
    // Without a requested stop it answers at once; with one it waits for the worker's end
    // (at most 1000 ms while the application quits).
    bool IsRunning() override;
    // Asks the worker to stop after its current line.
    void RequestStop() { m_stop = true; }
    // With a stop requested, cancels the worker's queue; then waits until the worker has
    // ended and clears the request. Returns at once for a reader that was never started.
    void Stop();
    bool WasAbandoned() const { return m_abandoned; }

private:
    static std::uint32_t Worker(void* param);
    void Finish();

    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_workerRunning = false;
    bool m_abandoned = false;
    ThreadHandle m_thread = nullptr;
};
