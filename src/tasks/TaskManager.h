// The task manager: owns the list of servers and client tasks, gives them identifiers,
// starts waiting tasks when their server is idle, applies their replies, and cancels,
// moves, removes and deletes them. Every operation runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/DateTime.h"
#include "tasks/Task.h"

class CTaskServer;
class CThreadMessageQueue;
class CXMutex;

// Number of the numbered locks for task users (the preview window uses number 4).
constexpr int kTaskManagerLockCount = 5;
// CancelTask's answer when no task has the identifier.
constexpr int kTaskNotFound = 0xFFFF;

class CTaskManager {
public:
    CTaskManager();
    CTaskManager(const CTaskManager&) = delete;
    CTaskManager& operator=(const CTaskManager&) = delete;
    // Deletes the locks and every listed task.
    virtual ~CTaskManager();

    // A new lock for task users; null on failure.
    virtual CXMutex* CreateMutex();
    // How many threads a job may use.
    virtual int GetWorkerCount();
    // A new thread message queue; null on failure.
    virtual CThreadMessageQueue* CreateQueue();
    // Runs the task on a thread of its own: 0, or -1 on failure.
    virtual int LaunchTask(CTask* task);
    virtual CDateTime Now();

    // Lists and launches the server; its identifier, or 0 when it could not be launched
    // (it is then not listed and stays the caller's).
    std::uint32_t AddServer(CTaskServer* server);
    // Lists a client task for the context (which the task takes over) with the server of
    // the context's type; its identifier, or 0 when no server serves the type (the
    // context then stays the caller's).
    std::uint32_t AddTask(CTaskContext* context, const char* name);
    // Applies the replies of the active tasks and starts the first waiting task of each
    // idle server; true when any task took a reply.
    bool PollTasks();

    CTask* FindTask(std::uint32_t taskID);
    CTask* GetTaskAt(int position);
    int GetTaskCount() const { return static_cast<int>(fTasks.size()); }
    int IndexOfTask(std::uint32_t taskID);
    // The position `to`, or -1 when the move is refused.
    int MoveTask(int from, int to);
    // 0, or kTaskNotFound.
    int CancelTask(std::uint32_t taskID, bool wait);
    // 0; -1 when no task has the identifier; -2 when it is active (or a server that
    // still has listed client tasks), and nothing is removed.
    int RemoveTask(std::uint32_t taskID);
    void CancelAllTasks();
    bool HasPendingTasks();
    // Waiting or active client tasks, not counting those of the internal readers.
    int CountPending();
    // The exit command's question; true when the application may quit.
    bool ConfirmQuit();
    // Polls until the task is no longer listed or active.
    bool WaitForTask(std::uint32_t taskID);
    bool TakeChanged();
    bool TakeListChanged();
    // Locks number 0 to 4, created on first use; false when it cannot be created.
    bool Lock(int number);
    void Unlock(int number);
    void SetTaskDoneCallback(TaskDoneCallback callback, std::uintptr_t data);
    bool IsPollingEnabled() const { return fPollingEnabled; }
    // While held, polling starts no waiting task: each stays waiting (so pending) until
    // released; replies of active tasks are still applied. For a driver that needs the
    // manager in a known state, never held otherwise.
    void HoldWaitingTasks(bool hold) { fWaitingHeld = hold; }
    bool AreWaitingTasksHeld() const { return fWaitingHeld; }

    // The first listed server of the type.
    CTaskServer* FindServerTask(std::uint32_t type);
    static CTaskServer* AsServer(CTask* task);

protected:
    std::vector<CTask*> fTasks;
    std::uint32_t fNextTaskID = 1;
    bool fChanged = false;
    bool fListChanged = false;
    bool fPollingEnabled = true;
    bool fWaitingHeld = false;
    TaskDoneCallback fDoneCallback = nullptr;
    std::uintptr_t fDoneCallbackData = 0;
    CXMutex* fLocks[kTaskManagerLockCount] = {};
    // Task users may lock from their worker threads: the first use creates the lock.
    std::mutex fLockCreation;

    void DeleteLocks();
    // Deletes the listed tasks except those in `keep`, and empties the list.
    void DeleteListedTasks(const std::vector<CTask*>& keep);
};
