#include "tasks/TaskManagerPC.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "core/AppState.h"
#include "core/Mutex.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "core/TraceLog.h"
#include "platform/ProcessorInfo.h"
#include "platform/Semaphore.h"
#include "tasks/TaskFailure.h"
#include "tasks/TaskServer.h"
#include "tasks/TaskServerSaveFromRuvo.h"
#include "tasks/TaskTrace.h"
#include "tasks/ThreadManager.h"

namespace {

int OnTaskThreadRemoved(void* param, ThreadHandle*) {
    auto* launch = static_cast<CTaskLaunch*>(param);
    std::lock_guard guard(launch->fLock);
    launch->fThread = nullptr;
    launch->fDoneEvent.reset();
    return 0;
}

std::uint32_t TaskThreadProc(void* param) {
    auto* launch = static_cast<CTaskLaunch*>(param);
    CTask* task = launch->fTask;
    std::optional<CTaskFailure> previous;
    std::optional<CWorkerThreadEnd> endRequest;
    int result = 0;
    while (!IsAppQuitting()) {
        try {
            result = task->Run();
            break;
        } catch (const CWorkerThreadEnd& end) {
            endRequest = end;
            break;
        } catch (...) {
            CTaskFailure failure = DescribeCurrentException();
            // A failure that repeats itself at once is deterministic: one box is enough,
            // and running the task again would only repeat it.
            bool repeated = previous && *previous == failure;
            if (!repeated)
                ShowTaskFailure(failure, kTaskWindowSourceName, kTaskThreadStandardLine,
                                kTaskThreadUnknownLine);
            if (!failure.IsRerunnable() || repeated)
                break;
            previous = failure;
        }
    }
    {
        std::lock_guard guard(launch->fLock);
        if (launch->fDoneEvent)
            launch->fDoneEvent->Release(1);
    }
    // The notice that this task's thread has ended; it names the task, so that a waiter
    // can tell it from other replies. The owner of a worker task may delete the task as
    // soon as it has read it: from here on the task is not touched.
    std::shared_ptr<CTask::CThreadEnd> end = task->GetThreadEnd();
    CThreadMessage quit(kThreadCommandQuit);
    quit.SetTask(task);
    // Run's answer, so that a one-shot worker's owner learns its result.
    quit.SetData(static_cast<std::uint32_t>(result));
    task->PostReply(quit);
    CTask::MarkThreadEnded(*end);
    ExitManagedThread(0, false);
    {
        std::lock_guard guard(launch->fLock);
        launch->fEnded = true;
        launch->fEndedChanged.notify_all();
    }
    if (endRequest)
        throw *endRequest;
    return 0;
}

} // namespace

ThreadHandle CTaskLaunch::GetThread() {
    std::lock_guard guard(fLock);
    return fThread;
}

bool CTaskLaunch::HasDoneEvent() {
    std::lock_guard guard(fLock);
    return fDoneEvent != nullptr;
}

bool CTaskLaunch::WaitEnded(std::uint32_t milliseconds) {
    std::unique_lock guard(fLock);
    auto ended = [this] { return fEnded; };
    if (milliseconds == kWaitInfinite) {
        fEndedChanged.wait(guard, ended);
        return true;
    }
    return fEndedChanged.wait_for(guard, std::chrono::milliseconds(milliseconds), ended);
}

CTaskManagerPC::CTaskManagerPC() = default;

CTaskManagerPC::~CTaskManagerPC() {
    std::vector<CTask*> stillRunning;
    for (std::size_t position = 0; CTaskLaunch* launch = GetLaunchAt(position); ++position) {
        CTask* task = launch->fTask;
        bool listed = IsListed(task);
        // An idle server (also one that the registry already gave up on) leaves its loop
        // on a quit; its own destruction would send the same.
        if (listed && !launch->WaitEnded(0))
            task->PostRequest(CThreadMessage(kThreadCommandQuit));
        ThreadHandle thread = launch->GetThread();
        // False also when the thread left the registry by itself between the look at its
        // handle and the wait: its routine may still be finishing with the record.
        bool waited = thread && WaitForManagedThread(&thread, kTaskThreadStopTimeout);
        if (thread) {
            StopManagedThread(&thread);
            std::lock_guard guard(launch->fLock);
            launch->fThread = nullptr;
            launch->fDoneEvent.reset();
        }
        if (listed && !launch->WaitEnded(0)) {
            // Still in a job: it is cancelled as CancelTask does and told to quit once more.
            if (task->fState == kTaskActive)
                CancelTask(task->fTaskID, false);
            task->PostRequest(CThreadMessage(kThreadCommandQuit));
            // Left running, the job would go on with what the owner frees next (its camera,
            // its development, the flow itself): it is given as long as the program's end
            // gives a task. The wait has a bound all the same: a job may be waiting for an
            // answer of the user-interface thread, which is this one, and a window would hang
            // for good. At the program's end TerminateTasks has given each task its time
            // already, and the wait stays as short as before.
            if (!IsAppQuitting() && launch->WaitEnded(kTaskTerminateTimeout))
                continue;
        }
        if (launch->WaitEnded(waited ? 0 : kTaskThreadStopTimeout))
            continue;
        // The thread still runs (it was abandoned): it keeps its record and its task, and
        // freeing them under it would be worse than leaving them.
        TraceLog(kTraceMaskTasks, "~CTaskManagerPC: task:%p taskID:%u still running, left alone",
                 static_cast<void*>(task), listed ? task->fTaskID : 0u);
        if (listed)
            stillRunning.push_back(task);
        std::lock_guard guard(fLaunchesLock);
        static_cast<void>(fLaunches[position].release());
    }
    {
        std::lock_guard guard(fLaunchesLock);
        fLaunches.clear();
    }
    DeleteLocks();
    // The client tasks of a server still running stay as well: its job may use them.
    std::vector<CTask*> keep = stillRunning;
    for (CTask* task : fTasks)
        if (task->fServerTask &&
            std::find(stillRunning.begin(), stillRunning.end(), task->fServerTask) != stillRunning.end())
            keep.push_back(task);
    DeleteListedTasks(keep);
}

CTaskLaunch* CTaskManagerPC::GetLaunchAt(std::size_t position) {
    std::lock_guard guard(fLaunchesLock);
    return position < fLaunches.size() ? fLaunches[position].get() : nullptr;
}

bool CTaskManagerPC::IsListed(CTask* task) const {
    return task && std::find(fTasks.begin(), fTasks.end(), task) != fTasks.end();
}

CXMutex* CTaskManagerPC::CreateMutex() {
    return new (std::nothrow) CMutexPC;
}

int CTaskManagerPC::GetWorkerCount() {
    return GetWorkerThreadCount();
}

CThreadMessageQueue* CTaskManagerPC::CreateQueue() {
    try {
        auto queue = std::make_unique<CThreadMessageQueuePC>();
        queue->Create();
        return queue.release();
    } catch (...) {
        ShowTaskFailure(DescribeCurrentException(), kTaskWindowSourceName, kCreateQueueStandardLine,
                        kCreateQueueUnknownLine);
        return nullptr;
    }
}

int CTaskManagerPC::LaunchTask(CTask* task) {
    if (!task)
        return -1;
    auto* launch = new (std::nothrow) CTaskLaunch;
    if (!launch)
        return -1;
    launch->fManager = this;
    launch->fTask = task;
    launch->fDoneEvent = std::make_shared<CSemaphore>(0, 1);
    {
        std::lock_guard guard(fLaunchesLock);
        fLaunches.emplace_back(launch);
    }
    task->MarkThreadLaunched(true);
    if (StartManagedThread(&launch->fThread, kTaskThreadName, TaskThreadProc, OnTaskThreadRemoved, launch, 0,
                           0))
        return 0;
    task->MarkThreadLaunched(false);
    std::lock_guard guard(launch->fLock);
    launch->fDoneEvent.reset();
    launch->fEnded = true;
    return -1;
}

CDateTime CTaskManagerPC::Now() {
    return CDateTime::Now();
}

void CTaskManagerPC::TerminateTasks(std::uint32_t timeout) {
    for (std::size_t position = 0; CTaskLaunch* launch = GetLaunchAt(position); ++position) {
        ThreadHandle thread = launch->GetThread();
        CTask* task = launch->fTask;
        // Only the manager's own tasks are looked at: a worker task's owner may already have
        // deleted it.
        if (!thread || !IsListed(task) || launch->WaitEnded(0))
            continue;
        try {
            // The export server's own reply queue gets a quit and gives one reply back; its
            // thread is not told anything by this (the shutting-down flag already turns every
            // read into a quit that does not wait).
            if (dynamic_cast<CTaskServerSaveFromRuvoPC*>(task) && launch->HasDoneEvent() && task->fReplyQueue) {
                CThreadMessage quit(kThreadCommandQuit);
                task->fReplyQueue->PutMessage(&quit);
                CThreadMessage reply;
                task->fReplyQueue->GetMessage(&reply, true);
            }
            if (task->fState == kTaskActive && CancelTask(task->fTaskID, !IsAppQuitting()) == 0) {
                task->PostRequest(CThreadMessage(kThreadCommandQuit));
                // A task that ignores the cancel must not hold up the program's end: after the
                // time-out its thread is abandoned (exit code 259) and left running.
                WaitForManagedThread(&thread, timeout);
                if (!launch->WaitEnded(0))
                    TraceLog(kTraceMaskTasks, "CTaskManagerPC::TerminateTasks: task %u still running, exit code %u\n",
                             task->fTaskID, kStillActive);
                // The wait left the handle open; nothing else refers to this copy.
                StopManagedThread(&thread);
            }
        } catch (...) {
            // An exception skips to the next record.
        }
    }
}

int CTaskManagerPC::DeleteTasks() {
    auto trace = [](const char* format, CTask* task) {
        TraceLog(kTraceMaskTasks, format, static_cast<void*>(task), task->fTaskID,
                 static_cast<int>(task->fType), task->fState, kTaskTraceTypeName);
    };
    auto isReaderTask = [](CTask* task) {
        return task->fServerTask &&
               task->fServerTask->fType == static_cast<std::uint32_t>(kTaskContextImageFileReader);
    };
    TraceLog(kTraceMaskTasks, "CTaskManagerPC::DeleteTasks:ENTRY\n");
    int deleted = 0;
    if (!fTasks.empty()) {
        TraceLog(kTraceMaskTasks, "DeleteTasks: CANCELLING SECTION:\n");
        for (CTask* task : fTasks) {
            if (AsServer(task)) {
                trace("DeleteTasks(CANCELLING): SKIPPED(Other taskType)!! task:%p taskID:%u type:%i state:%i "
                      "name:%s\n",
                      task);
            } else if (isReaderTask(task) && task->fState == kTaskActive) {
                trace("DeleteTasks(CANCELLING...): Cancel(true) on task:%p taskID:%u type:%i state:%i "
                      "name:%s\n",
                      task);
                task->Cancel(true);
                task->fFinished = Now();
                trace(
                    "DeleteTasks(CANCELLED): AFTER Cancel(true) task:%p taskID:%u type:%i state:%i name:%s\n",
                    task);
            }
        }
        TraceLog(kTraceMaskTasks, "DeleteTasks: DELETING SECTION:\n");
        for (auto it = fTasks.begin(); it != fTasks.end();) {
            CTask* task = *it;
            if (AsServer(task)) {
                trace(
                    "3.DeleteTasks(DELETING): SKIPPED (Other taskType)!! task:%p taskID:%u type:%i state:%i "
                    "name:%s\n",
                    task);
            } else if (task->fState == kTaskActive) {
                trace("2.DeleteTasks(DELETING): SKIPPED (Active)!! task:%p taskID:%u type:%i state:%i "
                      "name:%s\n",
                      task);
            } else if (isReaderTask(task)) {
                trace("1.DeleteTasks(DELETING): deleting task:%p taskID:%u type:%i state:%i name:%s\n", task);
                task->NotifyRemoved();
                it = fTasks.erase(it);
                delete task;
                ++deleted;
                continue;
            }
            ++it;
        }
    }
    TraceLog(kTraceMaskTasks, "DeleteTasks: DONE\n");
    return deleted;
}
