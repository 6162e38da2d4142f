#include "ui/preview/OverlayerImage.h"

#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QImageReader>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "ui/kit/Geometry.h"
#include "ui/preview/Preview.h"

namespace {

constexpr int kLeftHandle = 7;
constexpr int kTopHandle = 4;
constexpr int kRightHandle = 5;
constexpr int kBottomHandle = 6;

// Moves the rectangle into the limit: left, top, bottom, then right edge.
void PushInto(CRect& r, const CRect& limit) {
    if (limit.IsRectEmpty())
        return;
    if (r.left < limit.left)
        r.OffsetRect(limit.left - r.left, 0);
    if (r.top < limit.top)
        r.OffsetRect(0, limit.top - r.top);
    if (r.bottom > limit.bottom)
        r.OffsetRect(0, limit.bottom - r.bottom);
    if (r.right > limit.right)
        r.OffsetRect(limit.right - r.right, 0);
}

// The frame inflated by the overlay's size and deflated by the margin: an overlay inside it
// keeps that many pixels inside the frame.
CRect LimitOf(const CRect& frame, const CRect& overlay) {
    if (frame.IsRectEmpty() || overlay.IsRectEmpty())
        return frame;
    const int w = overlay.Width() - COverlayerImage::kInsideMargin;
    const int h = overlay.Height() - COverlayerImage::kInsideMargin;
    return CRect(frame.left - w, frame.top - h, frame.right + w, frame.bottom + h);
}

void RestoreAspect(CRect& r, const QImage& image) {
    if (!image.isNull() && image.height() > 0)
        AdjustRectToAspect(r, static_cast<double>(image.width()) / image.height());
}

} // namespace

// --- the tracker ---

COverlayerImage::COverlayerTracker::COverlayerTracker(QWidget* owner, COverlayerImage* image)
    : CCropTracker(owner), m_pImage(image) {
    m_nStyle = kDottedLine;
    m_bConstrain = true;
}

COverlayerImage::COverlayerTracker::~COverlayerTracker() = default;

int COverlayerImage::COverlayerTracker::HitTestHandles(int x, int y) const {
    switch (HitTestRectEdge(m_rect, QPoint(x, y))) {
    case 1:
        return kMoveHit;
    case 2:
        return kLeftHandle;
    case 3:
        return kTopHandle;
    case 4:
        return kRightHandle;
    case 5:
        return kBottomHandle;
    default:
        return kNoHit;
    }
}

void COverlayerImage::COverlayerTracker::ClampToBounds(const CRect& d, const CRect& b) {
    if (d.top < b.top)
        m_rect.OffsetRect(0, b.top - d.top);
    if (d.left < b.left)
        m_rect.OffsetRect(b.left - d.left, 0);
    if (d.bottom > b.bottom)
        m_rect.OffsetRect(0, -(d.bottom - b.bottom));
    if (d.right > b.right)
        m_rect.OffsetRect(-(d.right - b.right), 0);
}

void COverlayerImage::COverlayerTracker::ApplyAspectRatio(int handle) {
    const double r = m_fAspect;
    if (!(r > 0.0))
        return;
    CRect& t = m_rect;
    const int d = static_cast<int>(std::lround((t.right - t.left) * r));
    const int w = static_cast<int>(std::lround((t.bottom - t.top) / r));
    switch (handle) {
    case 0:
        t.top = std::min(t.top, t.bottom - d);
        t.left = std::min(t.left, t.right - w);
        break;
    case 1:
        t.top = std::min(t.top, t.bottom - d);
        t.right = std::max(t.right, t.left + w);
        break;
    case 2:
        t.bottom = std::max(t.bottom, t.top + d);
        t.right = std::max(t.right, t.left + w);
        break;
    case 3:
        t.bottom = std::max(t.bottom, t.top + d);
        t.left = std::min(t.left, t.right - w);
        break;
    case kTopHandle:
    case kBottomHandle:
        t.right = t.left + w;
        break;
    case kRightHandle:
    case kLeftHandle:
        t.bottom = t.top + d;
        break;
    default:
        break;
    }
}

CRect COverlayerImage::COverlayerTracker::GetBoundsRect() const {
    const CRect frame = m_pImage ? m_pImage->GetDocumentFrameRect() : CCropTracker::GetBoundsRect();
    return LimitOf(frame, m_pImage ? m_pImage->m_rcOverlay : CRect());
}

// --- the image ---

COverlayerImage::COverlayerImage(const std::string& pathUtf8, QWidget* owner) : m_pOwner(owner) {
    QImageReader reader(QString::fromStdString(pathUtf8));
    reader.setAutoTransform(false);
    m_image = reader.read();
    if (m_image.isNull())
        m_lastError = reader.errorString().toStdString();
    else
        m_image = m_image.convertToFormat(QImage::Format_ARGB32);
    m_pTracker = std::make_unique<COverlayerTracker>(owner, this);
}

COverlayerImage::~COverlayerImage() = default;

CRect COverlayerImage::GetFrameRect() const {
    return m_pOwner ? CRect(m_pOwner->rect()) : CRect();
}

QPoint COverlayerImage::GetScrollPosition() const {
    return QPoint(0, 0);
}

int COverlayerImage::Draw(QPainter* painter) {
    if (!painter || m_image.isNull() || m_rcOverlay.IsRectEmpty())
        return 0;
    painter->save();
    painter->setOpacity(m_alphaMax / 255.0);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(m_rcOverlay.ToQRect(), m_image);
    painter->restore();
    return 1;
}

void COverlayerImage::StoreRelativeCentre(const CRect& frame) {
    if (frame.IsRectEmpty())
        return;
    m_fRelativeX = ((m_rcOverlay.left + m_rcOverlay.right) / 2.0 - frame.left) / frame.Width();
    m_fRelativeY = ((m_rcOverlay.top + m_rcOverlay.bottom) / 2.0 - frame.top) / frame.Height();
}

void COverlayerImage::FitToFrame() {
    const CRect frame = GetFrameRect();
    if (!m_pOwner || frame.IsRectEmpty() || m_image.isNull())
        return;
    m_rcOverlay = CRect(0, 0, m_image.width(), m_image.height());
    // A picture larger than the frame is scaled down; a smaller one keeps its size.
    if (m_rcOverlay.Width() > frame.Width() || m_rcOverlay.Height() > frame.Height())
        FitRectInRect(m_rcOverlay, frame, true);
    else
        CenterRectOn(m_rcOverlay, frame);
    if (m_pTracker)
        StoreRelativeCentre(frame);
}

void COverlayerImage::Layout(bool keep) {
    const CRect old = m_rcOverlay;
    m_rcOverlay = CRect();
    const double relativeX = m_fRelativeX;
    const double relativeY = m_fRelativeY;
    if (!keep) {
        m_fRelativeX = m_fRelativeY = kNotPlaced;
        return;
    }
    const CRect frame = GetFrameRect();
    if (m_pOwner && !frame.IsRectEmpty())
        FitToFrame();
    if (!(relativeX > kNotPlaced && relativeY > kNotPlaced))
        return;
    m_fRelativeX = relativeX;
    m_fRelativeY = relativeY;
    if (!old.IsRectEmpty() && !m_rcLastFrame.IsRectEmpty() && !frame.IsRectEmpty()) {
        const double sx = static_cast<double>(frame.Width()) / m_rcLastFrame.Width();
        const double sy = static_cast<double>(frame.Height()) / m_rcLastFrame.Height();
        CRect r(frame.left + static_cast<int>(std::lround((old.left - m_rcLastFrame.left) * sx)),
                frame.top + static_cast<int>(std::lround((old.top - m_rcLastFrame.top) * sy)),
                frame.left + static_cast<int>(std::lround((old.right - m_rcLastFrame.left) * sx)),
                frame.top + static_cast<int>(std::lround((old.bottom - m_rcLastFrame.top) * sy)));
        const double before = r.Height() > 0 ? static_cast<double>(r.Width()) / r.Height() : 0.0;
        RestoreAspect(r, m_image);
        m_rcLastFrame = frame;
        PushInto(r, LimitOf(frame, r));
        TraceLog(eTracePreview, "AspectRadius BEFORE: %0.6f AFTER: %0.6f", before,
              r.Height() > 0 ? static_cast<double>(r.Width()) / r.Height() : 0.0);
        m_rcOverlay = r;
    } else if (!m_rcOverlay.IsRectEmpty()) {
        const int cx = frame.left + static_cast<int>(std::lround(frame.Width() * relativeX));
        const int cy = frame.top + static_cast<int>(std::lround(frame.Height() * relativeY));
        m_rcOverlay.OffsetRect(cx - (m_rcOverlay.left + m_rcOverlay.right) / 2,
                               cy - (m_rcOverlay.top + m_rcOverlay.bottom) / 2);
        m_rcLastFrame = frame;
        PushInto(m_rcOverlay, LimitOf(frame, m_rcOverlay));
    }
}

bool COverlayerImage::TrackMouse(const QPoint& point) {
    if (!m_pOwner || !m_pTracker || m_rcOverlay.IsRectEmpty())
        return false;
    const QPoint p = point + GetScrollPosition();
    const double aspect = static_cast<double>(m_rcOverlay.Width()) / std::max(1, m_rcOverlay.Height());
    m_pTracker->m_rect = m_rcOverlay;
    const int handle = m_pTracker->HitTestHandles(p.x(), p.y());
    if (handle == CCropTracker::kNoHit)
        return false;
    static constexpr int kMoveCursor = 232;
    static constexpr int kWidthCursor = 4004;
    static constexpr int kHeightCursor = 4003;
    (void)kMoveCursor;
    (void)kWidthCursor;
    (void)kHeightCursor;
    m_pOwner->setCursor(handle == CCropTracker::kMoveHit ? Qt::SizeAllCursor
                        : (handle == kLeftHandle || handle == kRightHandle) ? Qt::SizeHorCursor
                                                                            : Qt::SizeVerCursor);
    // During the drag the tracker works in client coordinates of the owner.
    const QPoint scroll = GetScrollPosition();
    m_pTracker->m_rect.OffsetRect(-scroll.x(), -scroll.y());
    const CRect start = m_pTracker->m_rect;
    m_pTracker->m_rectTrackStart = start;
    const CImageDescription* description = GetImageDescription();
    m_pTracker->PrepareTrack(handle, static_cast<float>(m_rcOverlay.Height()) / std::max(1, m_rcOverlay.Width()),
                             description ? description->m_zoom : 100.0f);
    auto* area = qobject_cast<QAbstractScrollArea*>(m_pOwner);
    QWidget* window = area ? area->viewport() : m_pOwner;
    const bool changed = m_pTracker->TrackHandle(handle, window, nullptr, point.x(), point.y());
    m_pOwner->unsetCursor();
    if (!changed || m_pTracker->m_rect == start) {
        m_pTracker->m_rect = CRect();
        return true;
    }
    CRect r = m_pTracker->m_rect;
    r.NormalizeRect();
    r.OffsetRect(scroll.x(), scroll.y());
    AdjustRectToAspect(r, aspect);
    m_rcOverlay = r;
    m_pTracker->m_rect = CRect();
    Invalidate();
    StoreRelativeCentre(GetFrameRect());
    return true;
}

void COverlayerImage::Invalidate() {
    if (!m_pOwner)
        return;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(m_pOwner))
        area->viewport()->update();
    else
        m_pOwner->update();
}

// --- the preview's overlay ---

CPreviewOverlayerImage::CPreviewOverlayerImage(const std::string& pathUtf8, CPreview* view)
    : COverlayerImage(pathUtf8, view), m_pPreview(view) {}

CRect CPreviewOverlayerImage::GetFrameRect() const {
    return m_pPreview ? m_pPreview->m_rcImage : CRect();
}

CRect CPreviewOverlayerImage::GetDocumentFrameRect() const {
    return GetFrameRect();
}

const CImageDescription* CPreviewOverlayerImage::GetImageDescription() const {
    if (!m_pPreview || !m_pPreview->GetPreviewWindow())
        return nullptr;
    CImageData* data = m_pPreview->GetImageData();
    return data ? data->GetDescription() : nullptr;
}

QPoint CPreviewOverlayerImage::GetScrollPosition() const {
    return m_pPreview ? m_pPreview->GetScrollPosition() : QPoint(0, 0);
}

int CPreviewOverlayerImage::Draw(QPainter* painter) {
    const CRect frame = GetFrameRect();
    if (m_rcOverlay.IsRectEmpty()) {
        m_rcLastFrame = frame;
        FitToFrame();
    } else if (!(frame == m_rcLastFrame) && !frame.IsRectEmpty()) {
        // The image rectangle is set by more than the zoom (a new picture, the off-screen
        // image's own layout): the overlay follows whatever changed it.
        Layout(true);
    }
    if (!painter)
        return 0;
    // What lies beyond the image rectangle is the view's background, never the overlay's.
    painter->save();
    painter->setClipRect(frame.ToQRect(), Qt::IntersectClip);
    const int drawn = COverlayerImage::Draw(painter);
    painter->restore();
    m_rcDrawn = drawn && m_pPreview ? CRect(m_pPreview->GetVisibleRect().ToQRect().intersected(m_rcOverlay.ToQRect())) : CRect();
    return drawn;
}
