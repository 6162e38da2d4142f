#include "camera/capture/BufferHandler.h"

#include <algorithm>
#include <memory>

#include "pipeline/Region.h"
#include "pipeline/ImageConverter.h"
#include "tasks/ThreadMessage.h"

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
        OnWaitForReply();
        CThreadMessage reply;
        if (!m_replyQueue->GetMessage(&reply, true))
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
    CXRect imageRect = m_source->GetImageRect();
    bool renderingWholeImage = !m_dirtyArea.IsEmpty() && m_dirtyArea == imageRect;
    if (!urgent && renderingWholeImage && Within(area, m_dirtyArea) && Area(area) >= 0.7 * Area(m_dirtyArea))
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
    if (HasDirtyArea()) {
        for (CXRect& pending : m_pendingAreas) {
            CXRect merged = Union(pending, missing);
            if (Area(merged) < 1.3 * (Area(pending) + Area(missing))) {
                pending = merged;
                return;
            }
        }
        m_pendingAreas.push_back(missing);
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

CXRect CBufferHandler::CollectReply() {
    CXRect result;
    OnWaitForReply();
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
    if (m_active && m_source && !HasDirtyArea() && m_pendingAreas.empty())
        RequestArea(m_source->GetImageRect(), true);
    if (result.IsEmpty() && m_upstream && m_source) {
        CXRect upstream = m_upstream->CollectReply();
        if (!upstream.IsEmpty())
            AddArea(m_source->ViewToImage(upstream), false);
    }
    return result;
}
