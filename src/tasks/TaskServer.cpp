#include "tasks/TaskServer.h"

#include <optional>

#include "core/AppState.h"
#include "core/ThreadMessage.h"
#include "platform/WorkerThread.h"
#include "tasks/TaskFailure.h"

CTaskServer::CTaskServer(const char* name, std::uint32_t type) {
    fIsServer = true;
    fType = type;
    if (name)
        fName = name;
}

CTaskServer::~CTaskServer() {
    if (!fRequestQueue)
        return;
    PostRequest(CThreadMessage(kThreadCommandQuit));
    // The thread's own quit answer is the last thing it does with this server; a reply
    // that was still queued (a progress, a done) must not end the wait, or the queues
    // would go while the thread still uses them. A server whose thread never started
    // has nobody to answer.
    WaitForThreadEnd(kWaitInfinite);
}

int CTaskServer::Run() {
    for (;;) {
        CThreadMessage request;
        GetRequest(&request, true);
        switch (request.GetCommand()) {
        case kThreadCommandQuit:
            return 0;
        case kThreadCommandRunTask:
            fCurrentTask = request.GetTask();
            RunCurrentTask();
            break;
        default:
            // A stale cancel request, or a wake-up without a message.
            break;
        }
    }
}

void CTaskServer::RunCurrentTask() {
    fDoneSignalled = false;
    std::optional<CTaskFailure> previous;
    for (;;) {
        try {
            RunTask();
            break;
        } catch (const CWorkerThreadEnd&) {
            throw;
        } catch (...) {
            CTaskFailure failure = DescribeCurrentException();
            // The same failure again is deterministic: it was shown once already, and
            // running the job again would only repeat it.
            bool repeated = previous && *previous == failure;
            if (!repeated)
                ShowTaskFailure(failure, kTaskWindowSourceName, kTaskThreadStandardLine,
                                kTaskThreadUnknownLine);
            if (failure.IsRerunnable() && !repeated && !fDoneSignalled && !IsAppQuitting()) {
                previous = failure;
                continue;
            }
            // Whatever the job threw, the task ends with its error and the server is free.
            if (!fDoneSignalled) {
                CThreadMessage done(kThreadCommandRunTask);
                done.SetData(kTaskResultException);
                done.SetText(failure.GetStatusText());
                PostReply(done);
                if (fDoneCallback)
                    fDoneCallback(fDoneCallbackData);
            }
            break;
        }
    }
    fCurrentTask = nullptr;
}

void CTaskServer::FinishTask(CTask*) {}

bool CTaskServer::CanRun(std::int32_t, std::int32_t) {
    return false;
}

void CTaskServer::OpenTaskResult(CTask*) {}

int CTaskServer::GetTaskResult(CTask*) {
    return 0;
}

void CTaskServer::MakeTaskThumbnail(CTask*) {}

void CTaskServer::TaskRemoved(CTask*) {}
