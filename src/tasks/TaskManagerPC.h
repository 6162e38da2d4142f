// The desktop task manager: creates the queues and locks, and runs each server (or any
// other task) on a registered thread of its own inside the program's standard exception
// handling; terminates the tasks at shut-down and deletes the image browser's reading tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/WorkerThread.h"
#include "tasks/TaskManager.h"

class CSemaphore;
class CTaskManagerPC;

// One launched task. The thread routine, the on-remove callback (on any thread) and the
// manager share it; its handle and done event are read and changed under its lock.
struct CTaskLaunch {
    CTaskManagerPC* fManager = nullptr;
    CTask* fTask = nullptr; // not owned
    std::mutex fLock;
    ThreadHandle fThread = nullptr; // cleared by the on-remove callback
    // Signalled when the task's Run returned for good; closed by the on-remove callback.
    std::shared_ptr<CSemaphore> fDoneEvent;
    // Set as the thread routine's very last step: the record is not touched afterwards.
    bool fEnded = false;
    std::condition_variable fEndedChanged;

    ThreadHandle GetThread();
    bool HasDoneEvent();
    // True when the routine has finished with the record (waiting up to the time-out).
    bool WaitEnded(std::uint32_t milliseconds);
};

// How long TerminateTasks waits for each task thread.
constexpr std::uint32_t kTaskTerminateTimeout = 5000;

class CTaskManagerPC : public CTaskManager {
public:
    CTaskManagerPC();
    // Tells each listed task to quit and waits 500 ms for each launched thread. A listed task
    // still running then is cancelled, told to quit again and waited for up to
    // kTaskTerminateTimeout: a thread cannot be ended from outside, and the owner frees what
    // the task works with once the manager is gone. Then deletes the locks and the listed
    // tasks. While the application quits (TerminateTasks has had its turn) and for a worker
    // task launched by someone else, the wait is 500 ms more. A thread still running after
    // the waits is left alone, with its record and task (and the client tasks of a server),
    // not freed.
    ~CTaskManagerPC() override;

    CXMutex* CreateMutex() override;
    // The physical processor cores, 1 to 8, found once (GetWorkerThreadCount).
    int GetWorkerCount() override;
    CThreadMessageQueue* CreateQueue() override;
    int LaunchTask(CTask* task) override;
    CDateTime Now() override;

    // At shut-down: cancels each active launched task, tells it to quit and waits for its
    // thread up to the time-out; a thread still running then (a task that ignores the
    // cancel) is reported with exit code 259 and left to end by itself.
    void TerminateTasks(std::uint32_t timeout = kTaskTerminateTimeout);
    // Cancels the active reading tasks of the image file reader and deletes that reader's
    // tasks that are not active; answers how many were deleted.
    int DeleteTasks();

private:
    bool IsListed(CTask* task) const;
    // The launch record at the position, null past the end. Worker threads launch tasks of
    // their own (a development's strips) while the manager goes through the records.
    CTaskLaunch* GetLaunchAt(std::size_t position);

    std::mutex fLaunchesLock;
    std::vector<std::unique_ptr<CTaskLaunch>> fLaunches;
};

// The name under which every task thread is registered.
constexpr const char* kTaskThreadName = "CTaskManagerPC::LaunchTask";
// How long the manager's destruction waits for each launched thread.
constexpr std::uint32_t kTaskThreadStopTimeout = 500;
