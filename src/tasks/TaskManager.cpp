#include "tasks/TaskManager.h"

#include <algorithm>

#include "core/Mutex.h"
#include "settings/MessageFactory.h"
#include "tasks/TaskServer.h"

namespace {

// The "Confirm" group of the message catalogue and its question whether to quit while
// tasks are pending.
constexpr std::int16_t kConfirmGroup = 4;
constexpr int kQuitWithPendingTasksMessage = 16;
// The longest sleep of WaitForTask between two polls of the other tasks.
constexpr int kWaitForTaskPollMs = 5;

bool IsReaderType(std::uint32_t type) {
    return type == kTaskContextImageFileReader || type == kTaskContextCalibrations;
}

} // namespace

CTaskManager::CTaskManager() = default;

CTaskManager::~CTaskManager() {
    DeleteLocks();
    DeleteListedTasks({});
}

void CTaskManager::DeleteLocks() {
    for (CXMutex*& lock : fLocks) {
        delete lock;
        lock = nullptr;
    }
}

void CTaskManager::DeleteListedTasks(const std::vector<CTask*>& keep) {
    // Client tasks first: a server's destructor waits for its thread, and its clients must
    // not outlive it.
    for (CTask*& task : fTasks)
        if (!AsServer(task) && std::find(keep.begin(), keep.end(), task) == keep.end()) {
            delete task;
            task = nullptr;
        }
    for (CTask* task : fTasks)
        if (task && std::find(keep.begin(), keep.end(), task) == keep.end())
            delete task;
    fTasks.clear();
}

CXMutex* CTaskManager::CreateMutex() {
    return nullptr;
}

int CTaskManager::GetWorkerCount() {
    return 1;
}

CThreadMessageQueue* CTaskManager::CreateQueue() {
    return nullptr;
}

int CTaskManager::LaunchTask(CTask*) {
    return -1;
}

CDateTime CTaskManager::Now() {
    return CDateTime::Now();
}

CTaskServer* CTaskManager::AsServer(CTask* task) {
    return task != nullptr && task->IsServer() ? static_cast<CTaskServer*>(task) : nullptr;
}

CTaskServer* CTaskManager::FindServerTask(std::uint32_t type) {
    for (CTask* task : fTasks)
        if (CTaskServer* server = AsServer(task); server && server->fType == type)
            return server;
    return nullptr;
}

std::uint32_t CTaskManager::AddServer(CTaskServer* server) {
    fChanged = true;
    fListChanged = true;
    if (!server)
        return 0;
    server->fTaskID = fNextTaskID++;
    server->fRequestQueue = CreateQueue();
    server->fReplyQueue = CreateQueue();
    server->SetDoneCallback(fDoneCallback, fDoneCallbackData);
    // A server without both queues would spin on empty reads: it is not launched.
    if (!server->fRequestQueue || !server->fReplyQueue || LaunchTask(server) != 0)
        return 0;
    CDateTime now = Now();
    server->fCreated = now;
    server->fStarted = now;
    server->fManager = this;
    fTasks.push_back(server);
    return server->fTaskID;
}

std::uint32_t CTaskManager::AddTask(CTaskContext* context, const char* name) {
    fChanged = true;
    fListChanged = true;
    if (!context)
        return 0;
    auto* task = new CTask(context);
    task->fTaskID = fNextTaskID++;
    if (name)
        task->SetName(name);
    CTaskServer* server = FindServerTask(static_cast<std::uint32_t>(context->fType));
    if (!server) {
        // The caller still reads the context after the call: it stays the caller's.
        task->fContext = nullptr;
        delete task;
        return 0;
    }
    task->fServerTask = server;
    task->fCreated = Now();
    fTasks.push_back(task);
    server->MakeTaskThumbnail(task);
    return task->fTaskID;
}

bool CTaskManager::PollTasks() {
    if (!fPollingEnabled)
        return false;
    bool took = false;
    for (CTask* task : fTasks) {
        if (AsServer(task) || task->fState != kTaskActive)
            continue;
        if (task->PollReplies()) {
            took = true;
            if (task->fState != kTaskActive)
                task->fFinished = Now();
        }
    }
    if (fWaitingHeld)
        return took;
    for (CTask* task : fTasks) {
        if (AsServer(task) || task->fState != kTaskWaiting)
            continue;
        CTaskServer* server = task->fServerTask;
        if (!server || server->fState == kTaskActive)
            continue;
        if (task->QueryResult() != 0) {
            task->fState = kTaskAborted;
            continue;
        }
        task->fStarted = Now();
        task->Run();
    }
    return took;
}

CTask* CTaskManager::FindTask(std::uint32_t taskID) {
    int index = IndexOfTask(taskID);
    return index < 0 ? nullptr : fTasks[static_cast<std::size_t>(index)];
}

CTask* CTaskManager::GetTaskAt(int position) {
    if (position < 0 || position >= GetTaskCount())
        return nullptr;
    return fTasks[static_cast<std::size_t>(position)];
}

int CTaskManager::IndexOfTask(std::uint32_t taskID) {
    for (std::size_t i = 0; i < fTasks.size(); ++i)
        if (fTasks[i]->fTaskID == taskID)
            return static_cast<int>(i);
    return -1;
}

int CTaskManager::MoveTask(int from, int to) {
    int count = GetTaskCount();
    if (to < 0 || from < 0 || from == to || count < 2 || from >= count || to >= count)
        return -1;
    if (fTasks[static_cast<std::size_t>(from)]->fState == kTaskActive)
        return -1;
    CTask* moved = fTasks[static_cast<std::size_t>(from)];
    fTasks.erase(fTasks.begin() + from);
    fTasks.insert(fTasks.begin() + to, moved);
    return to;
}

int CTaskManager::CancelTask(std::uint32_t taskID, bool wait) {
    CTask* task = FindTask(taskID);
    if (!task)
        return kTaskNotFound;
    task->Cancel(wait);
    task->fFinished = Now();
    return 0;
}

int CTaskManager::RemoveTask(std::uint32_t taskID) {
    int index = IndexOfTask(taskID);
    if (index < 0)
        return -1;
    CTask* task = fTasks[static_cast<std::size_t>(index)];
    if (task->fState == kTaskActive)
        return -2;
    // A server that still has listed clients stays: they refer to it.
    if (AsServer(task) && std::any_of(fTasks.begin(), fTasks.end(),
                                      [task](CTask* other) { return other->fServerTask == task; }))
        return -2;
    task->NotifyRemoved();
    fTasks.erase(fTasks.begin() + index);
    delete task;
    return 0;
}

void CTaskManager::CancelAllTasks() {
    fPollingEnabled = false;
    for (CTask* task : fTasks) {
        if (AsServer(task))
            continue;
        if (task->fState == kTaskActive) {
            task->Cancel(true);
        } else if (task->fState == kTaskWaiting) {
            task->NotifyRemoved();
            task->fState = kTaskAborted;
        }
    }
}

bool CTaskManager::HasPendingTasks() {
    return std::any_of(fTasks.begin(), fTasks.end(), [](CTask* task) {
        return !AsServer(task) && (task->fState == kTaskWaiting || task->fState == kTaskActive);
    });
}

int CTaskManager::CountPending() {
    int count = 0;
    for (CTask* task : fTasks) {
        if (AsServer(task) || (task->fState != kTaskWaiting && task->fState != kTaskActive))
            continue;
        if (task->fServerTask && !IsReaderType(task->fServerTask->fType))
            ++count;
    }
    return count;
}

bool CTaskManager::ConfirmQuit() {
    if (!HasPendingTasks())
        return true;
    fPollingEnabled = false;
    if (AskMessageQuestion(kConfirmGroup, kQuitWithPendingTasksMessage)) {
        CancelAllTasks();
        return true;
    }
    fPollingEnabled = true;
    return false;
}

bool CTaskManager::WaitForTask(std::uint32_t taskID) {
    for (;;) {
        CTask* task = FindTask(taskID);
        if (!task || task->fState != kTaskActive)
            return true;
        // With polling switched off the task's own replies still end the wait.
        if (fPollingEnabled)
            PollTasks();
        else if (task->PollReplies() && task->fState != kTaskActive)
            task->fFinished = Now();
        // Asleep until the task's server answers; the other tasks are polled now and then.
        // The task is found again: what the poll finished may have removed it.
        if (CTask* waiting = FindTask(taskID); waiting && waiting->fState == kTaskActive)
            waiting->WaitForReply(kWaitForTaskPollMs);
    }
}

bool CTaskManager::TakeChanged() {
    bool changed = fChanged;
    fChanged = false;
    return changed;
}

bool CTaskManager::TakeListChanged() {
    bool changed = fListChanged;
    fListChanged = false;
    return changed;
}

bool CTaskManager::Lock(int number) {
    if (number < 0 || number >= kTaskManagerLockCount)
        return false;
    CXMutex* lock;
    {
        std::lock_guard guard(fLockCreation);
        if (!fLocks[number])
            fLocks[number] = CreateMutex();
        lock = fLocks[number];
    }
    return lock && lock->Lock(true);
}

void CTaskManager::Unlock(int number) {
    if (number < 0 || number >= kTaskManagerLockCount)
        return;
    CXMutex* lock;
    {
        std::lock_guard guard(fLockCreation);
        lock = fLocks[number];
    }
    if (lock)
        lock->Unlock();
}

void CTaskManager::SetTaskDoneCallback(TaskDoneCallback callback, std::uintptr_t data) {
    fDoneCallback = callback;
    fDoneCallbackData = data;
    for (CTask* task : fTasks)
        task->SetDoneCallback(callback, data);
}
