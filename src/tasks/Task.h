// Tasks: a client task (one job, with its parameters in a task context) or a task server
// that runs the client tasks of one context type on its worker thread. Client tasks talk
// to their server only through the server's request and reply queues.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/FileSpec.h"

class CTaskManager;
class CTaskServer;
class CThreadMessage;
class CThreadMessageQueue;

// Task states (fState).
enum ETaskState : std::int32_t {
    kTaskWaiting = 0, // added, not yet started
    kTaskActive = 1,  // handed to its server / a server running a client task
    kTaskDone = 2,    // finished with result 0
    kTaskAborted = 3, // finished with an error, cancelled, or refused before starting
};

// Context types; the type picks the server that runs a task.
enum ETaskContextType : std::int32_t {
    kTaskContextSaveFromRuvo = 4,
    kTaskContextImageFileReader = 5,
    kTaskContextCalibrations = 6,
    kTaskContextRawCorrection = 7,
};

// The result a task ends with when its job threw an exception.
constexpr std::uint16_t kTaskResultException = 0xFFFF;

// Called on a worker thread each time a server signals a task done; the manager's
// callback only posts a window message.
using TaskDoneCallback = int (*)(std::uintptr_t data);

// The parameters of a job; each subclass sets its type.
class CTaskContext {
public:
    explicit CTaskContext(std::int32_t type) : fType(type) {}
    CTaskContext(const CTaskContext&) = delete;
    CTaskContext& operator=(const CTaskContext&) = delete;
    virtual ~CTaskContext() = default;

    std::int32_t fType;
};

// A raw correction job: two files and a value. No server reads it.
class CTaskContextRawCorrection : public CTaskContext {
public:
    CTaskContextRawCorrection(const CFileSpec& first, const CFileSpec& second, std::int32_t value)
        : CTaskContext(kTaskContextRawCorrection), fFirstFile(first), fSecondFile(second), fValue(value) {}

    CFileSpec fFirstFile;
    CFileSpec fSecondFile;
    std::int32_t fValue;
};

class CTask {
public:
    // A server (or worker) task: everything cleared.
    CTask();
    // A client task; it takes the context over.
    explicit CTask(CTaskContext* context);
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;
    // Deletes both queues, the context and the thumbnail.
    virtual ~CTask();

    // A client task hands itself to its idle server (user-interface thread); servers and
    // workers replace it with their loop or job, run on their own thread.
    virtual int Run();
    // Applies the replies waiting for this task; true when at least one was taken.
    virtual bool PollReplies();
    virtual void OpenResult();
    virtual void OnFinished();
    // Asks the server for a code before the task starts; kept in fResult.
    virtual int QueryResult();
    virtual void NotifyRemoved();
    // Called on a server when the progress of one of its client tasks changed.
    virtual void OnProgressChanged(CTask* client);

    // The task reached by following the server links to the end.
    CTask* GetRoot();
    void PostRequest(const CThreadMessage& message);
    void PostReply(const CThreadMessage& message);
    // Read from the root's queues; without such a queue the message stays at none.
    bool GetRequest(CThreadMessage* message, bool wait);
    bool GetReply(CThreadMessage* message, bool wait);
    // For a worker that waits for its requests: the next request, waiting for it. A wake-up
    // that finds the queue empty again (one wake-up may stand for several requests already
    // taken) reads again. While the application quits the answer is a quit. False only
    // without a request queue.
    bool WaitForRequest(CThreadMessage* message);
    // Sleeps until a reply may have come to the root's queue, `milliseconds` at most.
    void WaitForReply(int milliseconds);
    // Cancels an active task; with wait, blocks until its server answered the cancel.
    void Cancel(bool wait);

    // Reporting, on the worker thread inside a job (on the server itself or on a task
    // whose root is the server).
    void ReportProgress(double fraction);
    void ReportStatus(const char* text);
    // The end of the job; calls the done callback when there is one and answers its result.
    int SignalTaskDone(std::uint16_t result);
    // Takes one request without waiting; true for a cancel request (answered with
    // "Cancelled") or a quit request (left for the server's loop).
    bool IsCancelled();

    void SetName(const char* name);
    // Keeps the buffer when it is large enough; pixels are red, green, blue, top row first.
    void SetThumbnail(std::int16_t height, std::int16_t width, const std::uint8_t* pixels);
    void SetDoneCallback(TaskDoneCallback callback, std::uintptr_t data);

    // Bookkeeping of a task run on a thread of its own: the launcher marks the launch
    // before the thread starts (and takes it back when the start failed); the thread
    // routine marks the end after its last message about the task.
    struct CThreadEnd;
    void MarkThreadLaunched(bool launched);
    void MarkThreadEnded();
    // The end marker outlives the task: the thread routine keeps it, because the owner of
    // a worker task may delete the task as soon as it has read the task's last message.
    std::shared_ptr<CThreadEnd> GetThreadEnd() const { return fThreadEnd; }
    static void MarkThreadEnded(CThreadEnd& end);
    // True when no thread of this task is running: none was launched, or it has ended
    // (waiting up to the time-out, kWaitInfinite = no limit).
    bool WaitForThreadEnd(std::uint32_t milliseconds);

    // True for a server task (set by the server's constructor): the manager tells servers
    // from client tasks on every poll without a run-time type test.
    bool IsServer() const { return fIsServer; }
    std::int32_t GetState() const { return fState; }
    std::uint32_t GetTaskID() const { return fTaskID; }

    std::uint32_t fTaskID = 0;
    CThreadMessageQueue* fReplyQueue = nullptr;   // owned; servers only
    CThreadMessageQueue* fRequestQueue = nullptr; // owned; servers only
    CTaskContext* fContext = nullptr;             // owned; client tasks only
    CTaskServer* fServerTask = nullptr;           // the server running this client task
    CTask* fCurrentTask = nullptr;                // in a server: the client task being run
    CDateTime fCreated;
    CDateTime fStarted;
    CDateTime fFinished;
    std::string fName;
    float fProgress = 0.0f;
    std::int32_t fState = kTaskWaiting;
    std::uint32_t fType = 0;
    std::uint16_t fResult = 0;
    std::string fStatusText;
    CTaskManager* fManager = nullptr;
    std::vector<std::uint8_t> fThumbnail;
    std::int16_t fThumbWidth = 0;
    std::int16_t fThumbHeight = 0;
    TaskDoneCallback fDoneCallback = nullptr;
    std::uintptr_t fDoneCallbackData = 0;

private:
    void ApplyDoneReply(const CThreadMessage& reply);

    std::shared_ptr<CThreadEnd> fThreadEnd;
    // Set by SignalTaskDone on the root, so that a job that threw after it had signalled
    // its end is not signalled twice.
    bool fDoneSignalled = false;
    bool fIsServer = false;

    friend class CTaskServer;
};
