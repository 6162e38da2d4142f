#include "ui/preview/BufferHandler.h"

#include <algorithm>
#include <memory>

#include "core/Region.h"
#include "core/ThreadMessage.h"
#include "pipeline/ImageConverter.h"

namespace {

double Area(const CXRect& r) {
    if (r.IsEmpty())
        return 0.0;
    return static_cast<double>(r.m_right - r.m_left) * static_cast<double>(r.m_bottom - r.m_top);
}

bool Within(const CXRect& inner, const CXRect& outer) {
    return inner.m_left >= outer.m_left && inner.m_top >= outer.m_top && inner.m_right <= outer.m_right &&
           inner.m_bottom <= outer.m_bottom;
}

CXRect Union(const CXRect& a, const CXRect& b) {
    return CXRect(std::min(a.m_left, b.m_left), std::min(a.m_top, b.m_top), std::max(a.m_right, b.m_right),
                  std::max(a.m_bottom, b.m_bottom));
}

CThreadMessage UpdateMessage(const CXRect& r) {
    return CThreadMessage(r.GetStoredVersion(), r.m_left, r.m_top, r.m_right, r.m_bottom);
}

} // namespace

bool CBufferHandler::HasDirtyArea() {
    return !m_dirtyArea.IsEmpty();
}

bool CBufferHandler::RequestArea(const CXRect& area, bool renderIfMissing) {
    m_active = true;
    if (m_doneRegion && m_doneRegion->ContainsRect(area))
        return true;
    if (renderIfMissing)
        AddArea(area, false);
    return false;
}

void CBufferHandler::SendUpdate(const CXRect& area) {
    if (!m_requestQueue)
        return;
    CThreadMessage message = UpdateMessage(area);
    m_requestQueue->PutMessage(&message);
    m_dirtyArea = area;
}

void CBufferHandler::WaitForReply(int command, bool deliverOthers, bool addAnswer) {
    if (!m_replyQueue)
        return;
    for (;;) {
        OnIdle();
        CThreadMessage reply;
        // An empty read reads again, except the quit that every read answers while the
        // program ends.
        if (!m_replyQueue->GetMessage(&reply, true) && reply.GetCommand() != kThreadCommandQuit)
            continue;
        CXRect rect = reply.GetRect();
        bool answer = reply.GetCommand() == command;
        if ((answer ? addAnswer : deliverOthers) && m_doneRegion && Area(rect) > 0.0)
            m_doneRegion->AddRect(rect);
        // A quit answer ends the renderer: nothing else will come.
        if (answer || reply.GetCommand() == kThreadCommandQuit)
            return;
    }
}

void CBufferHandler::AddArea(const CXRect& area, bool urgent) {
    if (!m_source)
        return;
    if (m_upstream && !m_upstream->RequestArea(m_source->ImageToView(area), true))
        return;
    const CXRect imageRect = m_source->GetImageRect();
    const bool renderingWholeImage = !m_dirtyArea.IsEmpty() && m_dirtyArea == imageRect;
    if (!urgent && !m_dirtyArea.IsEmpty() && Within(area, m_dirtyArea) &&
        !(renderingWholeImage && Area(area) < 0.7 * Area(imageRect)))
        return;
    if (renderingWholeImage)
        Flush(true);

    if (urgent) {
        if (!m_dirtyArea.IsEmpty())
            Flush(true);
        if (!m_requestQueue || !m_replyQueue)
            return;
        CThreadMessage message = UpdateMessage(area);
        m_requestQueue->PutMessage(&message);
        WaitForReply(kThreadCommandUpdateRect, false, true);
        return;
    }

    CXRect missing = area;
    if (m_doneRegion) {
        std::unique_ptr<CRegion> rest(CreateRegion());
        if (rest) {
            rest->AddRect(area);
            rest->SubtractRegion(*m_doneRegion);
            missing = rest->GetBounds();
        }
    }
    if (missing.IsEmpty())
        return;
    // A job runs while the dirty area is set. The converter may still be busy after its
    // answer; an area kept pending then would wait for an answer that never comes.
    if (!m_dirtyArea.IsEmpty()) {
        // Every pending area takes the missing part when their common box wastes less than
        // 30 %; only an area that went nowhere is kept as a pending area of its own.
        bool merged = false;
        for (CXRect& pending : m_pendingAreas) {
            if (Within(missing, pending)) {
                merged = true;
                continue;
            }
            const CXRect both = Union(pending, missing);
            if (1.3 * (Area(pending) + Area(missing)) > Area(both)) {
                pending = both;
                merged = true;
            }
        }
        if (!merged)
            m_pendingAreas.push_back(area);
        return;
    }
    SendUpdate(missing);
}

void CBufferHandler::Flush(bool deliver) {
    if (HasDirtyArea() && m_requestQueue) {
        CThreadMessage cancel(kThreadCommandCancel);
        m_requestQueue->PutMessage(&cancel);
        WaitForReply(kThreadCommandCancel, deliver, deliver);
    }
    m_dirtyArea = CXRect();
}

CXRect CBufferHandler::ProcessReply() {
    CXRect result;
    OnIdle();
    CThreadMessage reply;
    if (m_replyQueue && m_replyQueue->GetMessage(&reply, false) &&
        reply.GetCommand() == kThreadCommandUpdateRect) {
        result = reply.GetRect();
        m_dirtyArea = CXRect();
        if (!m_pendingAreas.empty()) {
            CXRect next = m_pendingAreas.front();
            m_pendingAreas.erase(m_pendingAreas.begin());
            AddArea(next, false);
        }
        if (!result.IsEmpty() && m_doneRegion)
            m_doneRegion->AddRect(result);
    }
    if (m_active && m_source && m_dirtyArea.IsEmpty() && m_pendingAreas.empty())
        RequestArea(m_source->GetImageRect(), true);
    return result;
}

CXRect CBufferHandler::ProcessReplies() {
    CXRect result = ProcessReply();
    if (result.IsEmpty() && m_upstream && m_source) {
        CXRect upstream = m_upstream->ProcessReplies();
        if (!upstream.IsEmpty())
            AddArea(m_source->ViewToImage(upstream), false);
    }
    return result;
}

void CBufferHandler::Reset(bool requestAll) {
    if (m_doneRegion)
        m_doneRegion->Clear();
    m_pendingAreas.clear();
    m_active = false;
    Flush(false);
    if (requestAll && m_source)
        RequestArea(m_source->GetImageRect(), true);
}

bool CBufferHandler::HasPendingWork(bool anyJob) {
    if (!m_dirtyArea.IsEmpty() && (anyJob || (m_source && m_dirtyArea == m_source->GetImageRect())))
        return true;
    return !m_pendingAreas.empty();
}
