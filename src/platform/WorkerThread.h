// Worker threads as the thread registry uses them: std::threads started with a priority
// and an optional suspended start, reached through handles that can be duplicated,
// waited for, asked for their exit code and closed. A thread is never killed: one that
// has to be stopped by force is abandoned (detached and marked dead); if it had not
// started yet it never runs its routine, otherwise it ends on its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct ThreadHandleTag;
using ThreadHandle = ThreadHandleTag*;

// The handle value that means "no valid handle" besides null.
ThreadHandle InvalidThreadHandle();

constexpr std::uint32_t kWaitInfinite = 0xFFFFFFFFu;
// The exit code of a thread that is still running.
constexpr std::uint32_t kStillActive = 259;
// Creation flag: the thread waits for ResumeThreadHandle before it runs its routine.
constexpr std::uint32_t kCreateSuspended = 0x4;

enum EThreadWait : std::uint32_t {
    eThreadWaitEnded = 0,
    eThreadWaitTimeout = 258,
    eThreadWaitFailed = 0xFFFFFFFFu,
};

using WorkerRoutine = std::uint32_t (*)(void* param);

// What EndCurrentWorkerThread throws to unwind a routine; a routine that catches
// everything rethrows it.
struct CWorkerThreadEnd {
    std::uint32_t exitCode;
};

class CWorkerThread {
public:
    // Starts the routine on a new thread; null when the thread cannot be created, with the
    // system's error number in *error. The object lives while the thread runs and while
    // anyone holds the returned pointer.
    static std::shared_ptr<CWorkerThread> Begin(const std::string& name, WorkerRoutine routine, void* param,
                                                int priority, std::uint32_t flags, int* error = nullptr);
    // The thread object of the calling thread; null on a thread not started here.
    static CWorkerThread* GetCurrent();

    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    ~CWorkerThread();

    // The object's own handle; null once cleared.
    ThreadHandle GetHandle() const;
    // Closes and clears the object's own handle.
    void ClearHandle();
    const std::string& GetName() const { return m_name; }
    int GetPriority() const { return m_priority; }

    struct CCore;

private:
    CWorkerThread() = default;

    std::shared_ptr<CCore> m_core;
    // Read by the thread itself when it leaves the registry, cleared by its owner.
    std::atomic<ThreadHandle> m_handle{nullptr};
    std::string m_name;
    int m_priority = 0;
};

// A second handle to the same thread; null when the source is not an open handle.
ThreadHandle DuplicateThreadHandle(ThreadHandle handle);
// False when the handle is not open.
bool CloseThreadHandle(ThreadHandle handle);
EThreadWait WaitForThreadHandle(ThreadHandle handle, std::uint32_t milliseconds);
// kStillActive while the thread runs; false when the handle is not open.
bool GetThreadExitCode(ThreadHandle handle, std::uint32_t* exitCode);
// Lowers the suspend count by one; the previous count, or -1 when the handle is not open.
int ResumeThreadHandle(ThreadHandle handle);
// Marks the thread dead and leaves it alone (the stand-in for a forced termination);
// false when the handle is not open.
bool AbandonThreadHandle(ThreadHandle handle);
bool IsThreadAbandoned(ThreadHandle handle);

// Ends the calling worker thread at once with the exit code (unwinding its routine);
// outside a worker thread it does nothing.
void EndCurrentWorkerThread(std::uint32_t exitCode);
// True when the calling worker thread was abandoned by its owner.
bool IsCurrentThreadAbandoned();

// The system's id of the calling thread, for traces.
std::uint32_t GetCurrentThreadNumber();
