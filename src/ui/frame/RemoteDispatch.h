// The main frame's side of remote control: requests that the server window hands on are
// carried out through the preview window at once, or wait in the frame's queue while the
// program is busy and are taken up when the preview window reports that its work ended.
// Each request is answered once, through the server window, with its token, code and reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/SafeVector.h"
#include "core/WindowMessageQueue.h"
#include "remote/EventHeader.h"

class CEventHeader;
class CMainFrame;

// The window message that drains the remote event queue.
inline constexpr unsigned kRemoteQueueMessage = 8938;

// The events waiting for the frame; the queue owns them. Putting one in does not post.
class CRemoteEventQueue
    : public CWindowMessageQueue<CSafeVector<std::unique_ptr<CEventHeader>>, std::unique_ptr<CEventHeader>> {
public:
    CRemoteEventQueue();
    ~CRemoteEventQueue() override;
    void Push(std::unique_ptr<CEventHeader> event);
    // The first event, taken out; null when none waits.
    std::unique_ptr<CEventHeader> TakeFirst();
    void PushFront(std::unique_ptr<CEventHeader> event);
};

// What the dispatch needs of the remote control server window.
class IRemoteServerLink {
public:
    virtual ~IRemoteServerLink() = default;
    // Adds a text to the window's log.
    virtual void AddTQRPLogLine(const std::string& text) = 0;
    // The detailed-log check box.
    virtual bool IsDetailedLog() { return false; }
    // Sends a response to the client whose request it answers.
    virtual void DeliverRemoteResponse(CEventHeader& response) = 0;
};

// The image browser's viewer as far as remote requests use it: the image-name field and the
// folder it shows (UTF-8 texts).
class IRemoteImageBrowser {
public:
    virtual ~IRemoteImageBrowser() = default;
    virtual std::string GetImageNameText() = 0;
    virtual void SetImageNameText(const std::string& name) = 0;
    virtual std::string GetFolder() = 0;
    virtual void SetFolder(const std::string& folder) = 0;
};

// The remote-event busy flag (set while a request is carried out), process-wide.
bool IsRemoteEventBusy();

// The server's entry: dispatches at once (the dispatch result) or, when handling is blocked
// and queueWhenBusy is set, queues a copy of the whole event (1). 1 without a frame.
int HandleOrQueueRemoteEvent(CMainFrame* frame, const CEventHeader& event, std::int32_t userId, bool queueWhenBusy);
// Blocked while work runs (a request performed, the program quitting, imaging) or the
// preview window's capture control is disabled; waiting requests are taken up only then.
bool IsRemoteHandlingBlocked(CMainFrame* frame);
// The work alone, which a new request always waits for.
bool IsRemoteWorkRunning();
int DispatchRemoteEvent(CEventHeader& event, CMainFrame* frame, std::int32_t userId);
// A message that is not suppressed is shown in the operator's notice, at once or, with
// `notice`, handed there for the caller to show once the answer went out.
int PerformRemoteEvent(CEventHeader& event, CMainFrame* frame, std::u16string& message,
                       std::unique_ptr<CEventHeader>* response, std::u16string* notice = nullptr);
std::unique_ptr<CEventHeader> CreateRemoteResponse(int answerType, CMainFrame* frame, std::uint32_t token,
                                                   std::int32_t userId);
void SendRemoteResponse(CMainFrame* frame, const std::u16string& message, std::unique_ptr<CEventHeader> response,
                        int code);
int MapCaptureErrorCode(int code);
// Posts the queue's message when an event waits and handling is not blocked.
void PostPendingRemoteEvents(CMainFrame* frame);
// Message 8938: takes the waiting events up in order while handling is not blocked.
void DrainRemoteEventQueue(CMainFrame* frame);
// A waiting event taken up: false (it goes back to the front) when it cannot be handled now;
// a request that meets a busy frame goes to the end.
bool OnRemoteQueueItem(CMainFrame* frame, std::unique_ptr<CEventHeader>& event);
// Whether a remote image name is a plain file name: no "/", "\", "..", control characters
// or invalid UTF-8.
bool IsSafeRemoteImageName(const std::string& name);
