// CBufferHandler: decides which rectangles of the preview image its renderer draws next.
// It keeps what is already rendered in a region, merges pending requests, and talks to the
// renderer (an image converter on a worker thread) through two thread message queues:
// update rectangles and cancels go out on the request queue, finished rectangles come back
// on the reply queue. The desktop subclass creates the region, the queues and the worker.
#pragma once

#include <vector>

#include "core/XRect.h"

class CImageConverter;
class CRegion;
class CThreadMessageQueue;

class CBufferHandler {
public:
    explicit CBufferHandler(CImageConverter* source) : m_source(source) {}
    CBufferHandler(const CBufferHandler&) = delete;
    CBufferHandler& operator=(const CBufferHandler&) = delete;
    virtual ~CBufferHandler() = default;

    // A new empty region of the subclass's kind; the caller owns it.
    virtual CRegion* CreateRegion() = 0;
    // Called on every turn of a wait for the renderer, and before each reply is taken.
    virtual void OnIdle() {}
    virtual void OnReserved() {}
    // True while the renderer works on an area: the dirty area is not empty.
    virtual bool HasDirtyArea();

    // Marks the handler active and answers whether the area is already rendered; when it is
    // not and renderIfMissing is set, schedules it.
    virtual bool RequestArea(const CXRect& area, bool renderIfMissing);
    // Schedules an area: an urgent one is rendered at once and waited for; another is cut
    // to what is not rendered yet and sent when the renderer is idle, else merged into a
    // pending area or kept pending. An area inside the one being rendered is dropped,
    // unless the whole image is being rendered and the area is below 70 % of it: a small
    // area interrupts the whole image and goes first.
    void AddArea(const CXRect& area, bool urgent);
    // When the renderer is busy: cancels its work and waits for the cancel's answer; with
    // deliver, what it finished meanwhile counts as rendered. The dirty area is empty after.
    void Flush(bool deliver);
    // Takes one reply without waiting: a finished rectangle (else an empty one), which
    // counts as rendered; then the next pending area is sent, or, when nothing is left,
    // the whole image is requested.
    CXRect ProcessReply();
    // ProcessReply; when that gives nothing, the handler in front's replies, whose
    // rectangles are scheduled here in image coordinates.
    CXRect ProcessReplies();
    // Forgets what is rendered and pending, becomes inactive and stops the renderer without
    // delivering; with requestAll the whole image is requested again.
    void Reset(bool requestAll);
    // True while a job runs and either anyJob is set or the whole image is being rendered;
    // otherwise true when areas are pending.
    bool HasPendingWork(bool anyJob);

    void SetUpstream(CBufferHandler* upstream) { m_upstream = upstream; }
    bool IsActive() const { return m_active; }
    CXRect GetDirtyArea() const { return m_dirtyArea; }
    const std::vector<CXRect>& GetPendingAreas() const { return m_pendingAreas; }
    CRegion* GetDoneRegion() const { return m_doneRegion; }

protected:
    // Sends an update rectangle to the renderer; it becomes the dirty area.
    void SendUpdate(const CXRect& area);
    // Waits for the next reply of the given kind; the rectangles of the replies before it
    // count as rendered with deliverOthers, the answer's own with addAnswer.
    void WaitForReply(int command, bool deliverOthers, bool addAnswer);

    CBufferHandler* m_upstream = nullptr;
    bool m_active = false;
    CRegion* m_doneRegion = nullptr;
    CImageConverter* m_source = nullptr;
    CThreadMessageQueue* m_replyQueue = nullptr;
    CThreadMessageQueue* m_requestQueue = nullptr;
    std::vector<CXRect> m_pendingAreas;
    CXRect m_dirtyArea;
};
