// The thread registry: every worker thread of the library is started, waited for, stopped
// and unregistered here, by name, with its priority and an on-remove callback that lets
// the starter forget the thread when the registry drops it. Stopping is cooperative: a
// thread that overruns its time-out is abandoned (left running, detached, marked dead),
// never killed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/SafeVector.h"
#include "platform/WorkerThread.h"

// Called with the thread's parameter and the address of the registry's handle when the
// registry drops the thread; the result is not used.
using ThreadRemoveCallback = int (*)(void* param, ThreadHandle* handle);

// One registry record; copied into and out of the registry by value. A record whose
// handle is null is dead and is pruned by the next lookup.
class CThreadStuff {
public:
    CThreadStuff() = default;
    CThreadStuff(const CThreadStuff&) = default;
    CThreadStuff& operator=(const CThreadStuff&) = default;
    virtual ~CThreadStuff() = default;

    std::shared_ptr<CWorkerThread> m_pThread;
    void* m_pParam = nullptr;
    // A duplicate of the thread object's handle; the same value is the starter's handle.
    ThreadHandle m_hThread = nullptr;
    ThreadRemoveCallback m_pfnOnRemove = nullptr;
    std::string m_name;
    int m_priority = 0;
};

class CThreadManager : public CSafeVector<CThreadStuff> {
public:
    CThreadManager() = default;
    // Stops every thread still registered.
    ~CThreadManager() override;

    CWorkerThread* StartThread(ThreadHandle* handle, const char* name, WorkerRoutine routine,
                               ThreadRemoveCallback onRemove, void* param, int priority, std::uint32_t flags);
    bool AddThreadStuff(ThreadHandle* handle, const std::shared_ptr<CWorkerThread>& thread, void* param,
                        ThreadRemoveCallback onRemove, const char* name, int priority);
    // Nonzero when the handle was registered and released.
    int StopThread(ThreadHandle* handle);
    // Closes the record's handle, calls its on-remove callback and clears the handle;
    // answers the result of closing.
    int ReleaseThreadStuff(CThreadStuff* stuff);
    // True when the handle was registered (the thread has ended or was abandoned).
    bool WaitForThread(ThreadHandle* handle, std::uint32_t milliseconds);
    // 1 when the thread was still running after the time-out and was abandoned, else 0.
    int WaitOrTerminate(CThreadStuff* stuff, std::uint32_t milliseconds, bool remove);
    void RemoveThreadByObject(CWorkerThread* thread);
    // Waits 0 ms for each registered thread: every thread still running is abandoned.
    void StopAllThreads();
    // Takes the record of the handle out of the registry; null when none.
    std::unique_ptr<CThreadStuff> FindThreadStuff(ThreadHandle handle);
    // The same by thread object; the caller holds the registry's lock.
    std::unique_ptr<CThreadStuff> FindThreadStuffByObject(CWorkerThread* thread);
    // Erases the first record whose handle equals the record's.
    void RemoveThreadStuff(CThreadStuff* stuff);

private:
    // Serialises the step that clears and drops an abandoned thread's object.
    std::mutex m_terminateSection;
};

// The source name and line printed when a thread cannot be started.
constexpr const char* kThreadManagerSourceName = "CThreadManager.cpp";
constexpr int kThreadStartFailureLine = 555;

// Starts the routine on a new registered thread; the thread object, or null on failure
// (reported with a message box). *handle is cleared first and receives the handle.
CWorkerThread* StartManagedThread(ThreadHandle* handle, const char* name, WorkerRoutine routine,
                                  ThreadRemoveCallback onRemove, void* param, int priority,
                                  std::uint32_t flags);
// Unregisters the thread and closes its handle; does not signal or wait for the thread.
// Nonzero when it was registered; *handle is null afterwards.
int StopManagedThread(ThreadHandle* handle);
// Unregisters the thread, then waits for it; a thread still running after the time-out
// is abandoned. True when the handle was registered. *handle is left as it is.
bool WaitForManagedThread(ThreadHandle* handle, std::uint32_t milliseconds);
// Called by a worker as the last step of its routine: unregisters the calling thread and,
// with endThread, ends it at once.
void ExitManagedThread(std::uint32_t exitCode, bool endThread);

// The process-wide registry; null before the first start, stop or wait and after
// DeleteThreadManager.
CThreadManager* GetThreadManager();
// Stops every registered thread and deletes the registry (at application exit).
void DeleteThreadManager();
