// Painting the preview: the empty view, the lines a preview scan just delivered, and the
// off-screen picture stretched onto the view at the current zoom, inside a background that
// is white, or black in full screen.
#include <algorithm>
#include <cmath>
#include <mutex>

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include "ui/preview/Preview.h"

namespace {

const QColor kEmptyImageColour(100, 100, 100);
// From this zoomed size on, a low-resolution paint draws only what must be painted.
constexpr int kClipPaintSize = 2000;

CRect IntersectDrawn(const CRect& a, const CRect& b) {
    const CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom));
    return r.IsRectEmpty() ? CRect() : r;
}

CRect ScaleEdges(const CRect& r, double sx, double sy) {
    return CRect(static_cast<int>(std::lround(r.left * sx)), static_cast<int>(std::lround(r.top * sy)),
                 static_cast<int>(std::lround(r.right * sx)), static_cast<int>(std::lround(r.bottom * sy)));
}

} // namespace

void CPreview::paintEvent(QPaintEvent* event) {
    // Every paint clears the hold-back of the ghost cursor, also one that paints nothing.
    m_bSkipGhostHold = false;
    if (GetDoNotDraw() && !m_bFitPending)
        return;
    QPainter painter(viewport());
    const QPoint scroll = GetScrollPosition();
    painter.translate(-scroll);
    OnDraw(&painter, CRect(event->rect().translated(scroll)));
}

void CPreview::OnDraw(QPainter* painter, const CRect& clip) {
    const bool fullScreen = IsFullScreen();
    const QColor background = fullScreen ? Qt::black : Qt::white;
    if (m_neighbours.offscreenParams && m_neighbours.offscreenParams->IsWindowVisible())
        m_neighbours.offscreenParams->Refresh();
    const QPoint scroll = GetScrollPosition();
    const QSize clientSize = viewport()->size();
    CRect client(0, 0, clientSize.width(), clientSize.height());
    client.OffsetRect(scroll.x(), scroll.y());

    if (!m_bHasImage) {
        if (!m_rcImage.IsRectEmpty()) {
            painter->fillRect(m_rcImage.ToQRect(), kEmptyImageColour);
            // The focus frame: dotted, one pixel, along the image area's edges.
            QPen pen(Qt::black, 1, Qt::DotLine);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRect(m_rcImage.left, m_rcImage.top, m_rcImage.Width() - 1, m_rcImage.Height() - 1));
        }
    } else if (m_bDrawScannedLines) {
        const CRect destination = IntersectDrawn(clip, m_rcImage);
        if (!destination.IsRectEmpty() && m_rcImage.Width() > 0 && m_rcImage.Height() > 0) {
            const CRect source = ScaleEdges(destination, double(m_rcOffscreen.Width()) / m_rcImage.Width(),
                                            double(m_rcOffscreen.Height()) / m_rcImage.Height());
            if (!source.IsRectEmpty() && IsUpdateIdle()) {
                std::lock_guard draw(m_crDraw);
                m_ImageDIB.Draw(painter, destination, source);
            }
        }
        m_bDrawScannedLines = false;
    } else {
        CRect destination = m_rcImage;
        CRect source = m_bFitPending ? m_ShadowImageDIB.GetBounds() : m_rcOffscreen;
        if (!m_bFitPending && !destination.IsRectEmpty() && !source.IsRectEmpty() &&
            (m_rcImage.Width() >= kClipPaintSize || m_rcImage.Height() >= kClipPaintSize)) {
            // Only what must be painted: the visible part of the clip box, in whole
            // off-screen pixels.
            const double sx = double(m_rcOffscreen.Width()) / m_rcImage.Width();
            const double sy = double(m_rcOffscreen.Height()) / m_rcImage.Height();
            const CRect wanted = IntersectDrawn(IntersectDrawn(client, m_rcImage), clip);
            CRect pixels(static_cast<int>(std::floor(wanted.left * sx)), static_cast<int>(std::floor(wanted.top * sy)),
                         static_cast<int>(std::ceil(wanted.right * sx)), static_cast<int>(std::ceil(wanted.bottom * sy)));
            source = IntersectDrawn(pixels, m_rcOffscreen);
            destination = IntersectDrawn(ScaleEdges(source, 1.0 / sx, 1.0 / sy), m_rcImage);
        }
        std::lock_guard draw(m_crDraw);
        if (!destination.IsRectEmpty() && !source.IsRectEmpty()) {
            if (m_bWaitHiresResult || m_bFitPending)
                m_ShadowImageDIB.Draw(painter, destination, source);
            else if (IsUpdateIdle())
                m_ImageDIB.Draw(painter, destination, source);
        }
    }
    // The client area outside the image.
    QRegion outside(client.ToQRect());
    outside -= QRegion(m_rcImage.ToQRect());
    for (const QRect& r : outside)
        painter->fillRect(r, background);
}
