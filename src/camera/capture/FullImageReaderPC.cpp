#include "camera/capture/FullImageReaderPC.h"

#include <memory>

#include "tasks/TaskQueues.h"
#include "tasks/ThreadManager.h"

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
    if (GetProgress() == nullptr)
        SetProgress(std::make_unique<CTaskQueues>());
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_workerRunning = true;
    }
    SetRunning(true);
    if (m_thread != nullptr)
        StopManagedThread(&m_thread);
    if (StartManagedThread(&m_thread, "CFullImageReaderPC::Start", &CFullImageReaderPC::Worker, nullptr, this, 0,
                           0) == nullptr)
        Finish();
}

std::uint32_t CFullImageReaderPC::Worker(void* param) {
    auto* reader = static_cast<CFullImageReaderPC*>(param);
    while (!reader->m_stop && !reader->ReadStep()) {
    }
    reader->Finish();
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
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_workerRunning)
        SetRunning(false);
    return m_workerRunning;
}
