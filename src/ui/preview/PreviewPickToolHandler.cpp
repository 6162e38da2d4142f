#include "ui/preview/PreviewPickToolHandler.h"

#include <algorithm>
#include <cstdlib>

#include <QWidget>

namespace {

// The ghost rectangle of the last placing click (client coordinates), to tell whether a
// click moves anything, and whether a click is placing the views right now.
CRect gPickLastGhostRect;
bool gPickPlacing = false;

bool PickRectMovedMoreThanOne(const CRect& a, const CRect& b) {
    return std::abs(a.left - b.left) > 1 || std::abs(a.top - b.top) > 1 || std::abs(a.right - b.right) > 1 ||
           std::abs(a.bottom - b.bottom) > 1;
}

} // namespace

CPreviewPickToolHandler::CPreviewPickToolHandler(const QCursor& cursor, QWidget* view, IPreviewPickHost* host)
    : CToolHandler(view, cursor, nullptr), m_pHost(host) {}

CPreviewPickToolHandler::~CPreviewPickToolHandler() = default;

bool CPreviewPickToolHandler::CommonConditionsHold() {
    return m_pHost && !m_pHost->IsAppClosing() && m_pHost->HasPreview() && m_pHost->HasDetailWindow() &&
           m_pHost->PreviewHasImage();
}

QPoint CPreviewPickToolHandler::ClampToImage(QPoint point, const CRect& image) const {
    return QPoint(std::clamp(point.x(), 0, std::max(0, image.Width() - 1)),
                  std::clamp(point.y(), 0, std::max(0, image.Height() - 1)));
}

CRect CPreviewPickToolHandler::DragLimit() {
    CRect limit = m_pHost->GetVisibleImageArea();
    const CRect client = m_pHost->GetClientRect();
    if (limit.Width() < client.Width()) {
        limit.left = client.left;
        limit.right = client.right;
    }
    if (limit.Height() < client.Height()) {
        limit.top = client.top;
        limit.bottom = client.bottom;
    }
    return limit;
}

bool CPreviewPickToolHandler::OnMouseMove(unsigned flags, QPoint point) {
    if (!CommonConditionsHold())
        return false;
    const CRect image = m_pHost->GetPreviewImageRect();
    const QPoint scroll = m_pHost->GetScrollPosition();
    const QPoint pixel = ClampToImage(point + scroll, image);
    if (image.IsRectEmpty())
        return false;
    if (!m_pHost->IsCursorOverPreviewImage() && static_cast<int>(flags) != kSyntheticMove)
        return false;
    if (!m_Ghost.SetPosition(pixel) || m_pHost->IsPreviewBusy() || !m_pHost->IsAppIdle() || gPickPlacing)
        return false;
    CRect rect = m_pHost->DetailRectAt(pixel);
    if (rect.IsRectEmpty())
        return false;
    rect.OffsetRect(-scroll.x(), -scroll.y());
    const CRect old = m_Ghost.GetFrameRect();
    m_Ghost.SetFrameRect(rect);
    const CRect limit = DragLimit();
    if (rect.left >= limit.right)
        return false;
    const QPoint client = pixel - scroll;
    if (!m_Ghost.ShowAt(m_pHost->GetGhostWindow(), client.x(), client.y(), limit, m_pHost->GetVisibleImageArea()))
        return false;
    m_Ghost.m_bDragging = true;
    m_bGhostShowing = true;
    return PickRectMovedMoreThanOne(m_Ghost.GetFrameRect(), old);
}

bool CPreviewPickToolHandler::OnSetCursor(QWidget* window, bool overClient) {
    const bool cursorSet = CToolHandler::OnSetCursor(window, overClient);
    if (m_bGhostShowing || !CommonConditionsHold() || m_pHost->IsPreviewBusy() || !m_pHost->IsAppIdle())
        return cursorSet;
    if (!m_pHost->IsCursorOverPreviewImage())
        return cursorSet;
    const QPoint scroll = m_pHost->GetScrollPosition();
    const QPoint client = m_pHost->GetCursorPosition();
    CRect rect = m_pHost->DetailRectAt(client + scroll);
    if (rect.IsRectEmpty())
        return cursorSet;
    rect.OffsetRect(-scroll.x(), -scroll.y());
    m_Ghost.SetFrameRect(rect);
    if (!m_Ghost.ShowAt(m_pHost->GetGhostWindow(), client.x(), client.y(), DragLimit(),
                        m_pHost->GetVisibleImageArea()))
        return false;
    m_Ghost.m_bDragging = true;
    m_bGhostShowing = true;
    return true;
}

bool CPreviewPickToolHandler::OnLButtonDown(unsigned, QPoint point) {
    if (!m_pHost || m_pHost->IsAppClosing())
        return false;
    const QPoint scroll = m_pHost->GetScrollPosition();
    const QPoint pixel = point + scroll;
    // A scanner preview moves only the selected view, Alt or not.
    const bool all = m_pHost->IsAltHeld() && !m_pHost->IsShowingScannerPreview();
    if (!m_pHost->HasDetailWindow()) {
        m_pHost->FocusPreview();
        return false;
    }
    if (all)
        m_pHost->UnlockAllViews();
    const bool hasPreview = m_pHost->HasPreview();
    const CRect image = hasPreview ? m_pHost->GetPreviewImageRect() : CRect();
    // The fractions come from the unclamped point, so a click beyond the image edge still
    // centres the view as far out as the view allows.
    const double fx = image.Width() > 0 ? double(pixel.x()) / image.Width() : 0.0;
    const double fy = image.Height() > 0 ? double(pixel.y()) / image.Height() : 0.0;
    const QPoint clamped = ClampToImage(pixel, image);
    bool moved = false;
    gPickPlacing = true;
    if (m_bGhostShowing) {
        CRect rect = m_pHost->DetailRectAt(clamped);
        rect.OffsetRect(-scroll.x(), -scroll.y());
        m_Ghost.SetFrameRect(rect);
        moved = !(rect == gPickLastGhostRect);
        gPickLastGhostRect = rect;
        if (moved)
            m_bMoved = true;
    }
    if (moved) {
        if (hasPreview && m_pHost->IsSelectedViewMovable())
            m_pHost->CentreSelectedViewAt(fx, fy);
        m_pHost->PlaceViews(all);
        m_Ghost.Reset();
        m_bGhostShowing = false;
    }
    gPickPlacing = false;
    m_pHost->FocusDetailWindow();
    if (hasPreview && m_pHost->PreviewHasImage())
        m_pHost->MarkPickClick();
    return true;
}

bool CPreviewPickToolHandler::OnEvent(unsigned, std::uintptr_t, std::intptr_t) {
    m_Ghost.Reset();
    m_bGhostShowing = false;
    return false;
}

bool CPreviewPickToolHandler::Deactivate(int nextTool) {
    if (m_pHost)
        m_pHost->EndPreviewPick();
    m_Ghost.Reset();
    m_bGhostShowing = false;
    if (m_pHost)
        m_pHost->DeselectAll();
    return CToolHandler::Deactivate(nextTool);
}

bool CPreviewPickToolHandler::MoveGhostToCursor() {
    QWidget* client = m_pHost ? m_pHost->GetGhostWindow() : nullptr;
    if (client == nullptr)
        return false;
    const QPoint cursor = m_pHost->GetCursorPosition();
    return client->rect().contains(cursor) && MoveGhost(cursor.x(), cursor.y());
}

void CPreviewPickToolHandler::RefreshGhostAt(QPoint point) {
    if (!m_bGhostShowing || !m_pHost)
        return;
    const QPoint scroll = m_pHost->GetScrollPosition();
    CRect rect = m_pHost->DetailRectAt(point);
    rect.OffsetRect(-scroll.x(), -scroll.y());
    if (!(rect == m_Ghost.GetFrameRect()))
        m_Ghost.SetFrameRect(rect);
    m_Ghost.MoveToLast();
    m_bMoved = false;
}
