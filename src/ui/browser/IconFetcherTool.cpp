#include "ui/browser/IconFetcherTool.h"

#include <new>

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>

#include "ui/browser/IconViewer.h"

namespace {
// The handle a new band drags: its bottom-right corner.
constexpr int kFetcherBottomRightHandle = 2;
} // namespace

CIconFetcherTracker::CIconFetcherTracker(CIconViewer* viewer) : CCropTracker(viewer), m_pViewer(viewer) {
    m_nStyle = kDottedLine;
    m_sizeMin = QSize(0, 0);
}

CIconFetcherTracker::~CIconFetcherTracker() = default;

bool CIconFetcherTracker::AdjustRect(int handle, CRect& rect, const CRect& old) {
    (void)handle, (void)rect, (void)old;
    return true;
}

CIconFetcherToolHandler::CIconFetcherToolHandler(CIconViewer* viewer)
    : CToolHandler(viewer, QCursor(Qt::CrossCursor), nullptr), m_pViewer(viewer) {
    m_pTracker = new (std::nothrow) CIconFetcherTracker(viewer);
}

CIconFetcherToolHandler::~CIconFetcherToolHandler() {
    delete m_pTracker;
}

bool CIconFetcherToolHandler::OnLButtonDown(unsigned flags, QPoint point) {
    (void)flags;
    m_lastBand = CRect();
    if (!m_pTracker || !m_pViewer)
        return false;
    const int x = point.x();
    const int y = point.y();
    const CRect start(x - 2, y - 2, x, y);
    m_pTracker->m_rect = start;
    m_pTracker->m_fAspect = 0.0f;
    m_pTracker->m_rectAspectBounds = m_pTracker->GetBoundsRect();
    QWidget* window = m_pViewer->viewport();
    const QPointer<QWidget> alive(window);
    const bool changed = m_pTracker->TrackHandle(kFetcherBottomRightHandle, window, nullptr, x, y);
    // The viewer (and this handler with it) went while the band was tracked.
    if (!alive)
        return false;
    CRect band = m_pTracker->m_rect;
    m_pTracker->m_rect = CRect();
    // A band cut short (Escape, a lost grab) or never moved selects nothing.
    if (!changed)
        return false;
    band.NormalizeRect();
    band.OffsetRect(0, m_pViewer->GetScrollY());
    if (band.Width() == 0 || band.Height() == 0)
        return false;
    m_lastBand = band;
    m_pViewer->SelectInRect(band, false);
    window->update();
    return true;
}

bool CIconFetcherToolHandler::OnLButtonUp(unsigned flags, QPoint point) {
    (void)flags, (void)point;
    return false;
}

bool CIconFetcherToolHandler::OnSetCursor(QWidget* window, bool overClient) {
    if (!window || !overClient)
        return false;
    const QPoint at = window->mapFromGlobal(QCursor::pos());
    const int hit = m_pTracker && !m_pTracker->m_rect.IsRectEmpty() ? m_pTracker->HitTest(at.x(), at.y())
                                                                    : CCropTracker::kNoHit;
    if (hit >= 0 && hit < static_cast<int>(m_pTracker->m_hCursors.size()))
        window->setCursor(m_pTracker->m_hCursors[static_cast<std::size_t>(hit)]);
    else
        window->setCursor(m_hCursor);
    return true;
}
