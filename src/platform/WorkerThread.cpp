#include "platform/WorkerThread.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

struct CWorkerThread::CCore {
    std::mutex lock;
    std::condition_variable changed;
    int suspendCount = 0;
    bool ended = false;
    bool abandoned = false;
    std::uint32_t exitCode = kStillActive;
};

namespace {

using CorePtr = std::shared_ptr<CWorkerThread::CCore>;

// Open handles. Held for the whole process (never destroyed), so that a thread still
// running at exit never meets a destroyed table.
struct CHandleTable {
    std::mutex lock;
    std::unordered_map<ThreadHandle, CorePtr> handles;
    std::uintptr_t next = 0x1000;
};

CHandleTable& Table() {
    static auto* table = new CHandleTable;
    return *table;
}

ThreadHandle OpenHandle(const CorePtr& core) {
    CHandleTable& table = Table();
    std::lock_guard guard(table.lock);
    table.next += 4;
    auto handle = reinterpret_cast<ThreadHandle>(table.next);
    table.handles.emplace(handle, core);
    return handle;
}

CorePtr FindCore(ThreadHandle handle) {
    CHandleTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.handles.find(handle);
    return found == table.handles.end() ? nullptr : found->second;
}

thread_local CWorkerThread* tCurrentThread = nullptr;
thread_local CWorkerThread::CCore* tCurrentCore = nullptr;

} // namespace

ThreadHandle InvalidThreadHandle() {
    return reinterpret_cast<ThreadHandle>(~std::uintptr_t{0});
}

std::shared_ptr<CWorkerThread> CWorkerThread::Begin(const std::string& name, WorkerRoutine routine,
                                                    void* param, int priority, std::uint32_t flags,
                                                    int* error) {
    if (error)
        *error = 0;
    if (!routine) {
        if (error)
            *error = EINVAL;
        return nullptr;
    }
    std::shared_ptr<CWorkerThread> thread(new CWorkerThread);
    thread->m_core = std::make_shared<CCore>();
    thread->m_core->suspendCount = (flags & kCreateSuspended) ? 1 : 0;
    thread->m_name = name;
    thread->m_priority = priority;
    thread->m_handle = OpenHandle(thread->m_core);
    try {
        // The thread keeps its object alive until it ends, as a thread object that deletes
        // itself when its thread ends.
        std::thread worker([thread, routine, param] {
            CCore& core = *thread->m_core;
            tCurrentThread = thread.get();
            tCurrentCore = &core;
            pthread_setname_np(pthread_self(), thread->m_name.substr(0, 15).c_str());
            bool run;
            {
                std::unique_lock guard(core.lock);
                core.changed.wait(guard, [&core] { return core.suspendCount == 0 || core.abandoned; });
                run = !core.abandoned;
            }
            std::uint32_t exitCode = 0;
            if (run) {
                try {
                    exitCode = routine(param);
                } catch (const CWorkerThreadEnd& end) {
                    exitCode = end.exitCode;
                }
            }
            tCurrentThread = nullptr;
            tCurrentCore = nullptr;
            std::lock_guard guard(core.lock);
            core.exitCode = exitCode;
            core.ended = true;
            core.changed.notify_all();
        });
        worker.detach();
    } catch (const std::system_error& failure) {
        if (error)
            *error = failure.code().value();
        return nullptr;
    }
    return thread;
}

CWorkerThread* CWorkerThread::GetCurrent() {
    return tCurrentThread;
}

CWorkerThread::~CWorkerThread() {
    ClearHandle();
}

ThreadHandle CWorkerThread::GetHandle() const {
    return m_handle;
}

void CWorkerThread::ClearHandle() {
    ThreadHandle handle = m_handle.exchange(nullptr);
    if (handle)
        CloseThreadHandle(handle);
}

ThreadHandle DuplicateThreadHandle(ThreadHandle handle) {
    CorePtr core = FindCore(handle);
    return core ? OpenHandle(core) : nullptr;
}

bool CloseThreadHandle(ThreadHandle handle) {
    CHandleTable& table = Table();
    std::lock_guard guard(table.lock);
    return table.handles.erase(handle) == 1;
}

EThreadWait WaitForThreadHandle(ThreadHandle handle, std::uint32_t milliseconds) {
    CorePtr core = FindCore(handle);
    if (!core)
        return eThreadWaitFailed;
    std::unique_lock guard(core->lock);
    auto ended = [&core] { return core->ended; };
    if (milliseconds == kWaitInfinite)
        core->changed.wait(guard, ended);
    else if (!core->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ended))
        return eThreadWaitTimeout;
    return eThreadWaitEnded;
}

bool GetThreadExitCode(ThreadHandle handle, std::uint32_t* exitCode) {
    CorePtr core = FindCore(handle);
    if (!core || !exitCode)
        return false;
    std::lock_guard guard(core->lock);
    *exitCode = core->exitCode;
    return true;
}

int ResumeThreadHandle(ThreadHandle handle) {
    CorePtr core = FindCore(handle);
    if (!core)
        return -1;
    std::lock_guard guard(core->lock);
    int previous = core->suspendCount;
    if (previous > 0 && --core->suspendCount == 0)
        core->changed.notify_all();
    return previous;
}

bool AbandonThreadHandle(ThreadHandle handle) {
    CorePtr core = FindCore(handle);
    if (!core)
        return false;
    std::lock_guard guard(core->lock);
    core->abandoned = true;
    // A thread that has not started its routine yet ends without running it.
    core->changed.notify_all();
    return true;
}

bool IsThreadAbandoned(ThreadHandle handle) {
    CorePtr core = FindCore(handle);
    if (!core)
        return false;
    std::lock_guard guard(core->lock);
    return core->abandoned;
}

void EndCurrentWorkerThread(std::uint32_t exitCode) {
    if (tCurrentThread)
        throw CWorkerThreadEnd{exitCode};
}

bool IsCurrentThreadAbandoned() {
    if (!tCurrentCore)
        return false;
    std::lock_guard guard(tCurrentCore->lock);
    return tCurrentCore->abandoned;
}

std::uint32_t GetCurrentThreadNumber() {
    return static_cast<std::uint32_t>(gettid());
}
