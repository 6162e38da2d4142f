#include "tasks/Task.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/ThreadMessage.h"
#include "core/TraceLog.h"
#include "tasks/TaskServer.h"
#include "tasks/TaskTrace.h"

struct CTask::CThreadEnd {
    std::mutex lock;
    std::condition_variable ended;
    bool launched = false;
    bool hasEnded = false;
};

CTask::CTask() : fThreadEnd(std::make_shared<CThreadEnd>()) {}

CTask::CTask(CTaskContext* context) : fContext(context), fThreadEnd(std::make_shared<CThreadEnd>()) {}

CTask::~CTask() {
    delete fReplyQueue;
    delete fRequestQueue;
    delete fContext;
}

int CTask::Run() {
    CTaskServer* server = fServerTask;
    if (!server || server->fState == kTaskActive) {
        TraceLog(
            kTraceMaskTasks,
            "3.CTask::Run: UPSSSSS! fServerTask->GetState() != kTaskActive pTask:%p  taskID:%u fState:%i "
            "name:%s",
            static_cast<void*>(this), fTaskID, fState, kTaskTraceTypeName);
        return 0;
    }
    // A cancel request still queued for the idle server belongs to an earlier task; taking
    // it here skips this start once.
    if (server->IsCancelled()) {
        TraceLog(kTraceMaskTasks, "2.CTask::Run: skipped was cancelled pTask:%p  taskID:%u fState:%i name:%s",
                 static_cast<void*>(this), fTaskID, fState, kTaskTraceTypeName);
        return 0;
    }
    TraceLog(kTraceMaskTasks, "1.CTask::Run: MADED ACTIVE pTask:%p  taskID:%u name:%s",
             static_cast<void*>(this), fTaskID, kTaskTraceTypeName);
    PostRequest(CThreadMessage(this));
    fState = kTaskActive;
    server->fState = kTaskActive;
    return 0;
}

void CTask::ApplyDoneReply(const CThreadMessage& reply) {
    if (fServerTask)
        fServerTask->fState = kTaskWaiting;
    if (reply.GetData() == 0) {
        fState = kTaskDone;
    } else {
        fResult = static_cast<std::uint16_t>(reply.GetData() & 0xFFFF);
        fState = kTaskAborted;
        if (reply.HasText())
            fStatusText = reply.GetText();
    }
    OnFinished();
}

bool CTask::PollReplies() {
    bool took = false;
    while (fState == kTaskActive) {
        CThreadMessage reply;
        GetReply(&reply, false);
        if (reply.GetCommand() == kThreadCommandNone)
            break;
        took = true;
        switch (reply.GetCommand()) {
        case kThreadCommandRunTask:
            ApplyDoneReply(reply);
            break;
        case kThreadCommandProgress: {
            float fraction = static_cast<float>(reply.GetData() / kThreadProgressScale);
            if (fraction != fProgress) {
                fProgress = fraction;
                if (fServerTask)
                    fServerTask->OnProgressChanged(this);
            }
            break;
        }
        case kThreadCommandMessageInfo:
            fResult = static_cast<std::uint16_t>(reply.GetData() & 0xFFFF);
            if (reply.HasText())
                fStatusText = reply.GetText();
            break;
        default:
            break;
        }
    }
    return took;
}

void CTask::OpenResult() {
    if (fServerTask)
        fServerTask->OpenTaskResult(this);
}

void CTask::OnFinished() {
    if (fServerTask)
        fServerTask->FinishTask(this);
}

int CTask::QueryResult() {
    if (!fServerTask)
        return fResult;
    fResult = static_cast<std::uint16_t>(fServerTask->GetTaskResult(this));
    return fResult;
}

void CTask::NotifyRemoved() {
    if (fServerTask)
        fServerTask->TaskRemoved(this);
}

void CTask::OnProgressChanged(CTask*) {}

CTask* CTask::GetRoot() {
    CTask* root = this;
    while (root->fServerTask)
        root = root->fServerTask;
    return root;
}

void CTask::PostRequest(const CThreadMessage& message) {
    CTask* root = GetRoot();
    if (root->fRequestQueue)
        root->fRequestQueue->PutMessage(&message);
}

void CTask::PostReply(const CThreadMessage& message) {
    CTask* root = GetRoot();
    if (root->fReplyQueue)
        root->fReplyQueue->PutMessage(&message);
}

bool CTask::GetRequest(CThreadMessage* message, bool wait) {
    CTask* root = GetRoot();
    if (!root->fRequestQueue) {
        message->SetCommand(kThreadCommandNone);
        return false;
    }
    return root->fRequestQueue->GetMessage(message, wait);
}

bool CTask::WaitForRequest(CThreadMessage* message) {
    for (;;) {
        if (!GetRoot()->fRequestQueue) {
            message->SetCommand(kThreadCommandNone);
            return false;
        }
        if (GetRequest(message, true) || message->GetCommand() != kThreadCommandNone)
            return true;
    }
}

bool CTask::GetReply(CThreadMessage* message, bool wait) {
    CTask* root = GetRoot();
    if (!root->fReplyQueue) {
        message->SetCommand(kThreadCommandNone);
        return false;
    }
    return root->fReplyQueue->GetMessage(message, wait);
}

void CTask::WaitForReply(int milliseconds) {
    if (CThreadMessageQueue* queue = GetRoot()->fReplyQueue)
        queue->WaitForMessage(milliseconds);
}

void CTask::Cancel(bool wait) {
    if (fState != kTaskActive)
        return;
    PostRequest(CThreadMessage(kThreadCommandCancel));
    if (!wait)
        return;
    CTask* root = GetRoot();
    // Without a reply queue no done reply can come.
    while (root->fReplyQueue) {
        CThreadMessage reply;
        root->fReplyQueue->GetMessage(&reply, true);
        if (reply.GetCommand() == kThreadCommandRunTask) {
            fResult = static_cast<std::uint16_t>(reply.GetData() & 0xFFFF);
            break;
        }
        // A quit means that the server's thread has ended, or that the application quits
        // and every read answers quit at once: no done reply will be read, and waiting on
        // would never end.
        if (reply.GetCommand() == kThreadCommandQuit)
            break;
    }
    fState = kTaskAborted;
    if (fServerTask)
        fServerTask->fState = kTaskWaiting;
    fStatusText = "Cancelled";
    OnFinished();
}

void CTask::ReportProgress(double fraction) {
    CThreadMessage message(kThreadCommandProgress);
    message.SetDataFromFraction(fraction);
    PostReply(message);
}

void CTask::ReportStatus(const char* text) {
    CThreadMessage message(kThreadCommandMessageInfo);
    message.SetData(0);
    message.SetText(text);
    PostReply(message);
}

int CTask::SignalTaskDone(std::uint16_t result) {
    GetRoot()->fDoneSignalled = true;
    CThreadMessage message(kThreadCommandRunTask);
    message.SetData(result);
    PostReply(message);
    if (fDoneCallback)
        return fDoneCallback(fDoneCallbackData);
    return 0;
}

bool CTask::IsCancelled() {
    CThreadMessage request;
    if (!GetRequest(&request, false))
        return false;
    if (request.GetCommand() == kThreadCommandCancel) {
        request.SetText("Cancelled");
        PostReply(request);
        return true;
    }
    // A quit (also every request read while the application quits) stops the job; the
    // server's loop still has to see it to end, so it goes back into the queue.
    if (request.GetCommand() == kThreadCommandQuit) {
        PostRequest(CThreadMessage(kThreadCommandQuit));
        return true;
    }
    return false;
}

void CTask::SetName(const char* name) {
    fName = name ? name : "";
}

void CTask::SetThumbnail(std::int16_t height, std::int16_t width, const std::uint8_t* pixels) {
    if (height < 0 || width < 0)
        return;
    std::size_t bytes = static_cast<std::size_t>(height) * static_cast<std::size_t>(width) * 3;
    if (fThumbnail.size() < bytes)
        fThumbnail.assign(bytes, 0);
    if (pixels && bytes)
        std::memcpy(fThumbnail.data(), pixels, bytes);
    fThumbHeight = height;
    fThumbWidth = width;
}

void CTask::SetDoneCallback(TaskDoneCallback callback, std::uintptr_t data) {
    fDoneCallback = callback;
    fDoneCallbackData = data;
}

void CTask::MarkThreadLaunched(bool launched) {
    std::lock_guard guard(fThreadEnd->lock);
    fThreadEnd->launched = launched;
    if (launched)
        fThreadEnd->hasEnded = false;
}

void CTask::MarkThreadEnded() {
    MarkThreadEnded(*fThreadEnd);
}

void CTask::MarkThreadEnded(CThreadEnd& end) {
    // Notified under the lock: a waiter that wakes can only return (and perhaps delete
    // the task) after the lock was released.
    std::lock_guard guard(end.lock);
    end.hasEnded = true;
    end.ended.notify_all();
}

bool CTask::WaitForThreadEnd(std::uint32_t milliseconds) {
    std::unique_lock guard(fThreadEnd->lock);
    auto done = [this] { return !fThreadEnd->launched || fThreadEnd->hasEnded; };
    if (milliseconds == 0xFFFFFFFFu) {
        fThreadEnd->ended.wait(guard, done);
        return true;
    }
    return fThreadEnd->ended.wait_for(guard, std::chrono::milliseconds(milliseconds), done);
}
