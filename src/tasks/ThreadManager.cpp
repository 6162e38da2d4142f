#include "tasks/ThreadManager.h"

#include <atomic>
#include <cerrno>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"

namespace {

std::atomic<CThreadManager*> gThreadManager{nullptr};
std::mutex gThreadManagerCreation;

CThreadManager* GetOrCreateThreadManager() {
    CThreadManager* manager = gThreadManager.load();
    if (manager)
        return manager;
    std::lock_guard guard(gThreadManagerCreation);
    manager = gThreadManager.load();
    if (!manager) {
        manager = new CThreadManager;
        gThreadManager.store(manager);
    }
    return manager;
}

bool IsOpen(ThreadHandle handle) {
    return handle && handle != InvalidThreadHandle();
}

} // namespace

CThreadManager::~CThreadManager() {
    if (GetCount() > 0)
        StopAllThreads();
}

CWorkerThread* CThreadManager::StartThread(ThreadHandle* handle, const char* name, WorkerRoutine routine,
                                           ThreadRemoveCallback onRemove, void* param, int priority,
                                           std::uint32_t flags) {
    int error = 0;
    std::shared_ptr<CWorkerThread> thread;
    {
        // Held until the record is in place, so that a thread that ends at once finds its
        // record when it leaves the registry.
        std::lock_guard lock(m_mutex);
        thread = CWorkerThread::Begin(name ? name : "", routine, param, priority, flags, &error);
        if (thread && thread->GetHandle()) {
            if (AddThreadStuff(handle, thread, param, onRemove, name, priority))
                return thread.get();
            error = EBADF;
        }
    }
    if (!error)
        error = EAGAIN;
    std::string text =
        FormatUtf8("Unable to create thread info:%s - error %s in File:%s Line:%d", name ? name : "",
                   std::to_string(error).c_str(), kThreadManagerSourceName, kThreadStartFailureLine);
    AppMessageBox(Utf8StringToWide(text), MB_ICONERROR, 0, -1);
    return nullptr;
}

bool CThreadManager::AddThreadStuff(ThreadHandle* handle, const std::shared_ptr<CWorkerThread>& thread,
                                    void* param, ThreadRemoveCallback onRemove, const char* name,
                                    int priority) {
    std::lock_guard lock(m_mutex);
    if (handle)
        *handle = nullptr;
    ThreadHandle duplicate = DuplicateThreadHandle(thread->GetHandle());
    if (!duplicate)
        return false;
    if (handle)
        *handle = duplicate;
    CThreadStuff stuff;
    stuff.m_pThread = thread;
    stuff.m_pParam = param;
    stuff.m_hThread = duplicate;
    stuff.m_pfnOnRemove = onRemove;
    stuff.m_name = name ? name : "";
    stuff.m_priority = priority;
    m_vector.push_back(stuff);
    return true;
}

int CThreadManager::StopThread(ThreadHandle* handle) {
    if (!handle || !*handle)
        return 0;
    std::unique_ptr<CThreadStuff> stuff = FindThreadStuff(*handle);
    if (!stuff)
        return 0;
    int result = ReleaseThreadStuff(stuff.get());
    *handle = nullptr;
    return result;
}

int CThreadManager::ReleaseThreadStuff(CThreadStuff* stuff) {
    std::lock_guard lock(m_mutex);
    if (!stuff)
        return 0;
    int result = IsOpen(stuff->m_hThread) ? (CloseThreadHandle(stuff->m_hThread) ? 1 : 0) : 0;
    if (stuff->m_pfnOnRemove && stuff->m_hThread)
        stuff->m_pfnOnRemove(stuff->m_pParam, &stuff->m_hThread);
    stuff->m_hThread = nullptr;
    return result;
}

bool CThreadManager::WaitForThread(ThreadHandle* handle, std::uint32_t milliseconds) {
    if (!handle || !*handle)
        return false;
    // Unregistered from this moment on: whatever the wait finds, the record is gone.
    std::unique_ptr<CThreadStuff> stuff = FindThreadStuff(*handle);
    if (!stuff)
        return false;
    WaitOrTerminate(stuff.get(), milliseconds, false);
    return true;
}

int CThreadManager::WaitOrTerminate(CThreadStuff* stuff, std::uint32_t milliseconds, bool remove) {
    if (!stuff || !stuff->m_hThread)
        return 0;
    ThreadHandle original = stuff->m_hThread;
    ThreadHandle own = stuff->m_pThread ? stuff->m_pThread->GetHandle() : nullptr;
    EThreadWait wait = WaitForThreadHandle(stuff->m_hThread, milliseconds);
    if (wait == eThreadWaitFailed)
        wait = own ? WaitForThreadHandle(own, milliseconds) : eThreadWaitTimeout;
    int terminated = 0;
    if (wait == eThreadWaitEnded) {
        // The duplicate stays open: it is the owner's handle, closed by its stop.
        if (stuff->m_pfnOnRemove)
            stuff->m_pfnOnRemove(stuff->m_pParam, &stuff->m_hThread);
        stuff->m_pThread.reset();
        stuff->m_hThread = nullptr;
    } else {
        std::uint32_t exitCode = 0;
        if (!GetThreadExitCode(stuff->m_hThread, &exitCode) && !(own && GetThreadExitCode(own, &exitCode)))
            return 0;
        if (exitCode != kStillActive)
            return 0;
        ReleaseThreadStuff(stuff);
        // Marked dead before it is resumed: a thread that never started does not start now.
        if (!(own && AbandonThreadHandle(own)))
            AbandonThreadHandle(stuff->m_hThread);
        if (own)
            while (ResumeThreadHandle(own) > 0) {
            }
        {
            std::lock_guard section(m_terminateSection);
            if (stuff->m_pThread)
                stuff->m_pThread->ClearHandle();
            stuff->m_pThread.reset();
            stuff->m_hThread = nullptr;
        }
        terminated = 1;
    }
    if (remove) {
        CThreadStuff key;
        key.m_hThread = original;
        RemoveThreadStuff(&key);
    }
    return terminated;
}

void CThreadManager::RemoveThreadByObject(CWorkerThread* thread) {
    if (!thread || !thread->GetHandle())
        return;
    std::unique_ptr<CThreadStuff> stuff;
    {
        std::lock_guard lock(m_mutex);
        stuff = FindThreadStuffByObject(thread);
    }
    if (stuff)
        ReleaseThreadStuff(stuff.get());
}

void CThreadManager::StopAllThreads() {
    for (;;) {
        // Each pass takes the first record out of the registry before it acts on it, so
        // that a thread leaving by itself at the same moment cannot release it a second time.
        std::unique_ptr<CThreadStuff> stuff;
        {
            std::lock_guard lock(m_mutex);
            if (m_vector.empty())
                return;
            stuff = std::make_unique<CThreadStuff>(m_vector.front());
            m_vector.erase(m_vector.begin());
        }
        if (stuff->m_hThread)
            WaitOrTerminate(stuff.get(), 0, false);
    }
}

std::unique_ptr<CThreadStuff> CThreadManager::FindThreadStuff(ThreadHandle handle) {
    if (!handle)
        return nullptr;
    std::lock_guard lock(m_mutex);
    for (auto it = m_vector.begin(); it != m_vector.end();) {
        if (!it->m_hThread) {
            int before = static_cast<int>(m_vector.size());
            auto position = static_cast<long>(it - m_vector.begin());
            it = m_vector.erase(it);
            TraceLog(eTraceThreadManager,
                     "FindThreadStuff(Entry:0x%lx Entry:0x%lx): Before:%i After:%i mQ.erase", position,
                     position, before, static_cast<int>(m_vector.size()));
            continue;
        }
        if (it->m_hThread == handle) {
            auto found = std::make_unique<CThreadStuff>(*it);
            m_vector.erase(it);
            return found;
        }
        ++it;
    }
    return nullptr;
}

std::unique_ptr<CThreadStuff> CThreadManager::FindThreadStuffByObject(CWorkerThread* thread) {
    if (!thread)
        return nullptr;
    for (auto it = m_vector.begin(); it != m_vector.end();) {
        if (!it->m_hThread) {
            int before = static_cast<int>(m_vector.size());
            auto position = static_cast<long>(it - m_vector.begin());
            it = m_vector.erase(it);
            TraceLog(eTraceThreadManager,
                     "FindThreadStuffByObject(Entry:0x%lx Handle:NULL): Before:%i After:%i mQ.erase",
                     position, before, static_cast<int>(m_vector.size()));
            continue;
        }
        if (it->m_pThread.get() == thread) {
            auto found = std::make_unique<CThreadStuff>(*it);
            m_vector.erase(it);
            return found;
        }
        ++it;
    }
    return nullptr;
}

void CThreadManager::RemoveThreadStuff(CThreadStuff* stuff) {
    if (!stuff)
        return;
    int before;
    int after;
    {
        std::lock_guard lock(m_mutex);
        before = static_cast<int>(m_vector.size());
        for (auto it = m_vector.begin(); it != m_vector.end(); ++it)
            if (it->m_hThread == stuff->m_hThread) {
                m_vector.erase(it);
                break;
            }
        after = static_cast<int>(m_vector.size());
    }
    TraceLog(eTraceThreadManager, "RemoveThreadStuff(Entry:%p HANDLE:%p): Before:%i After:%i mQ.erase",
             static_cast<void*>(stuff), static_cast<void*>(stuff->m_hThread), before, after);
}

CWorkerThread* StartManagedThread(ThreadHandle* handle, const char* name, WorkerRoutine routine,
                                  ThreadRemoveCallback onRemove, void* param, int priority,
                                  std::uint32_t flags) {
    if (handle)
        *handle = nullptr;
    return GetOrCreateThreadManager()->StartThread(handle, name, routine, onRemove, param, priority, flags);
}

int StopManagedThread(ThreadHandle* handle) {
    if (!handle)
        return 0;
    int result = GetOrCreateThreadManager()->StopThread(handle);
    if (result == 0 && *handle) {
        if (IsOpen(*handle))
            CloseThreadHandle(*handle);
        *handle = nullptr;
    }
    return result;
}

bool WaitForManagedThread(ThreadHandle* handle, std::uint32_t milliseconds) {
    return GetOrCreateThreadManager()->WaitForThread(handle, milliseconds);
}

void ExitManagedThread(std::uint32_t exitCode, bool endThread) {
    CWorkerThread* thread = CWorkerThread::GetCurrent();
    CThreadManager* manager = gThreadManager.load();
    if (thread && manager) {
        try {
            manager->RemoveThreadByObject(thread);
        } catch (...) {
            // Nothing is unregistered.
        }
    }
    if (endThread)
        EndCurrentWorkerThread(exitCode);
}

CThreadManager* GetThreadManager() {
    return gThreadManager.load();
}

void DeleteThreadManager() {
    CThreadManager* manager = gThreadManager.exchange(nullptr);
    if (!manager)
        return;
    manager->StopAllThreads();
    delete manager;
}
