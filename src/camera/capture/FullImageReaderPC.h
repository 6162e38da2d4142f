// CFullImageReaderPC: runs a CFullImageReader on the worker thread "CFullImageReaderPC::Start"
// for the capture flow. The worker calls ReadStep until the image is complete, the job is
// cancelled or a stop is requested, then signals its end; IsRunning and Run consult that.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "pipeline/FullImageReader.h"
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
    bool IsRunning() override;
    // Asks the worker to stop after its current line.
    void RequestStop() { m_stop = true; }

private:
    static std::uint32_t Worker(void* param);
    void Finish();

    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_workerRunning = false;
    ThreadHandle m_thread = nullptr;
};
