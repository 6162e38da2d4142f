// Task servers: tasks that own a worker thread and run the client tasks of one context
// type one after another, reporting on their reply queue.
#pragma once

#include <cstdint>

#include "tasks/Task.h"

class CTaskServer : public CTask {
public:
    // name may be null; type is the context type served.
    CTaskServer(const char* name, std::uint32_t type);
    // Tells the thread to quit and waits for its quit answer before the queues go.
    ~CTaskServer() override;

    // The server loop, on the worker thread: runs each run request's task through RunTask
    // until a quit request arrives; answers 0.
    int Run() override;

    // The job of fCurrentTask; ends with SignalTaskDone.
    virtual void RunTask() = 0;
    virtual void FinishTask(CTask* client);
    virtual bool CanRun(std::int32_t first, std::int32_t second);
    virtual void OpenTaskResult(CTask* client);
    // Nonzero refuses the task before it starts.
    virtual int GetTaskResult(CTask* client);
    virtual void MakeTaskThumbnail(CTask* client);
    virtual void TaskRemoved(CTask* client);

private:
    // Runs fCurrentTask; an exception ends it with its error so that the server is free.
    void RunCurrentTask();
};
