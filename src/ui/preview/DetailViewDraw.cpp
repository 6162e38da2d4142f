// The painting of a detail view: the button background, its picture (or the rotated copy)
// placed and magnified by the detail window's zoom, the live preview of a dragged region cut
// from the preview's picture, and the request for the selection border.
#include <algorithm>
#include <cmath>
#include <memory>

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "core/RegionPC.h"
#include "settings/ImageDescription.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/Geometry.h"
#include "ui/frame/SharedHelpers.h"
#include "ui/kit/ImageDIB.h"
#include "ui/kit/MemDC.h"
#include "ui/kit/RotatedImageDIB.h"
#include "ui/preview/DetailView.h"

namespace {

int RoundAway(double value) {
    return static_cast<int>(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

void DrawButtonFace(QWidget* widget, QPainter* painter, const CRect& rect) {
    QStyleOptionButton option;
    option.initFrom(widget);
    option.rect = rect.ToQRect();
    widget->style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, painter, widget);
}

// A new region for a non-empty rectangle, else none.
std::unique_ptr<CRegionPC> CreateClipRegion(const CRect& rect) {
    if (rect.IsRectEmpty())
        return nullptr;
    return std::make_unique<CRegionPC>(CXRect(rect.left, rect.top, rect.right, rect.bottom));
}

// The area of `inner` that a region leaves: all of it without a region.
QRegion RegionOutside(const CRect& inner, const CRegionPC* excluded) {
    QRegion outside(inner.ToQRect());
    if (excluded != nullptr)
        for (const CXRect& rect : excluded->GetRects())
            outside -= QRegion(rect.m_left, rect.m_top, rect.m_right - rect.m_left, rect.m_bottom - rect.m_top);
    return outside;
}

} // namespace

void TDetailView::paintEvent(QPaintEvent*) {
    // While the feedback thread renders, the old picture stays on the screen.
    if (IsThreadedDetail() && m_bRoutineRunning.load())
        return;
    // Drawn off screen and put onto the window in one piece, so it never flickers.
    QPainter target(this);
    CMemDC memory(&target, rect(), false);
    QPainter& painter = *memory.GetPainter();
    const CRect inner = GetInnerRect();
    const bool shiftOnly = m_bSelected && !IsCtrlKeyDown() && IsShiftKeyDown();
    const bool hasImage = m_pImage != nullptr;
    if (m_bThemeOpen && !shiftOnly && !hasImage)
        DrawButtonFace(this, &painter, inner);
    if (hasImage) {
        CRect drawn = DrawImage(inner, &painter);
        if (m_bThemeOpen) {
            // A themed frame around the picture.
            CRect hole(drawn.left + 3, drawn.top + 3, drawn.right - 1, drawn.bottom - 1);
            if (drawn.left < 0 || drawn.top < 0)
                hole = inner;
            painter.save();
            const std::unique_ptr<CRegionPC> image = CreateClipRegion(hole);
            painter.setClipRegion(RegionOutside(inner, image.get()));
            DrawButtonFace(this, &painter, inner);
            painter.restore();
        }
    }
    if (!m_bSelected)
        return;
    IDetailViewHost* host = GetHost();
    if (m_bBorderPending && host != nullptr && host->GetDetailWindow() != nullptr) {
        if (m_bFirstBorder) {
            host->DrawSelectionBorder(this, true);
            m_bFirstBorder = false;
            m_bBorderPending = false;
        } else {
            host->RedrawTargetBorder();
        }
    }
    if (m_bThemeOpen && !m_bBorderPending && !shiftOnly)
        update();
    m_bBorderPending = true;
}

CRect TDetailView::DrawImage(const CRect& inner, QPainter* painter) {
    if (IsClosing() || !m_bIdle || !GetHost()->HasPreviewWindow())
        return CRect();
    if (m_pImage == nullptr || !m_bImagePresent || inner == CRect() || GetHost()->GetDetailWindow() == nullptr) {
        if (!m_bThemeOpen)
            painter->fillRect(inner.ToQRect(), palette().color(QPalette::Button));
        return CRect();
    }
    CRect destination = inner;
    int width = 0, height = 0;
    GetImageSize(width, height);
    CRect source(0, 0, width, height);
    ComputeImageRects(destination, source, GetZoom(), false);
    // The rectangles lie in the inner area: into the view's coordinates.
    destination.OffsetRect(inner.left + m_ptDragDelta.x(), inner.top + m_ptDragDelta.y());
    const bool dragShown = m_ptDragDelta != QPoint(0, 0);
    bool previewDrew = false;
    CRect drawn;
    painter->save();
    if (dragShown) {
        previewDrew = DrawDragPreview(painter, inner, destination, source, drawn);
        const QRect clip = destination.ToQRect() & inner.ToQRect();
        painter->setClipRect(clip, Qt::IntersectClip);
    }
    CImageDescription* description = GetImageDescription();
    const bool perpendicular = description != nullptr && IsOrientationChanged() && !IsLocked();
    const bool draw = !dragShown || previewDrew || !(source == m_rcLastImage);
    if (m_bOrientationChanged || perpendicular) {
        if (draw && m_pRotatedImage != nullptr) {
            DrawRotatedImage(painter, destination);
            m_rcLastImage = source;
        }
    } else if (draw) {
        m_pImage->Draw(painter, destination, source);
        m_rcLastImage = source;
        if (!m_bDragging)
            drawn = destination;
    }
    painter->restore();
    if (!dragShown)
        m_rcLastDestination = destination;
    return drawn;
}

bool TDetailView::DrawDragPreview(QPainter* painter, const CRect& inner, const CRect& destination,
                                  const CRect& source, CRect& drawn) {
    IDetailViewHost* host = GetHost();
    QSize size;
    CImageDIB* preview = host->GetDragPreviewImage(size);
    CImageDescription* description = GetImageDescription();
    if (preview == nullptr || size.isEmpty() || description == nullptr)
        return false;
    const bool quarter = description->m_rotation == 90 || description->m_rotation == 270;
    const int imageWidth = quarter ? m_nImageHeight : m_nImageWidth;
    const int h = std::max(RoundToInt(float(imageWidth) / float(size.width())), 1);
    const int zoom = std::max(GetZoom(), 1);
    const double descriptionZoom = description->m_zoom > 0 ? description->m_zoom : 100.0;
    CRect region = GetSourceRegion();
    region.OffsetRect(static_cast<int>(-(m_ptDragDelta.x() * 100 / zoom) * 100 / descriptionZoom),
                      static_cast<int>(-(m_ptDragDelta.y() * 100 / zoom) * 100 / descriptionZoom));
    CRect rect(region.left / h, region.top / h, region.left / h + region.Width() / h,
               region.top / h + region.Height() / h);
    CRect target = inner;
    if (region.left % h >= 1) {
        rect.right += 1;
        target.right += h;
        target.OffsetRect(-(region.left % h), 0);
    }
    if (region.top % h >= 1) {
        rect.bottom += 1;
        target.bottom += h;
        target.OffsetRect(0, -(region.top % h));
    }
    if (zoom >= 101) {
        const int ex = target.Width() * (zoom - 100) / 200;
        const int ey = target.Height() * (zoom - 100) / 200;
        target = CRect(target.left - ex, target.top - ey, target.right + ex, target.bottom + ey);
    }
    // Held at an edge, a change of less than 2 preview pixels is not drawn again.
    const CRect& last = m_rcLastSource;
    bool changed = false;
    if (rect.right > size.width()) {
        rect.OffsetRect(size.width() - rect.right, 0);
        changed |= std::abs(rect.left - last.left) >= 2;
    } else {
        changed |= rect.right != last.right;
    }
    if (rect.bottom > size.height()) {
        rect.OffsetRect(0, size.height() - rect.bottom);
        changed |= std::abs(rect.top - last.top) >= 2;
    } else {
        changed |= rect.bottom != last.bottom;
    }
    if (rect.top < 0) {
        rect.OffsetRect(0, -rect.top);
        changed |= std::abs(rect.bottom - last.bottom) >= 2;
    } else {
        changed |= rect.top != last.top;
    }
    if (rect.left < 0) {
        rect.OffsetRect(-rect.left, 0);
        changed |= std::abs(rect.right - last.right) >= 2;
    } else {
        changed |= rect.left != last.left;
    }
    if (zoom >= 101 && width() > 0) {
        const double r = double(m_rcDragStartRegion.Width()) / width();
        const double cx = std::clamp(m_CentreX - m_ptDragDelta.x() * r / size.width(), 0.0, 1.0);
        const double cy = std::clamp(m_CentreY - m_ptDragDelta.y() * r / size.height(), 0.0, 1.0);
        CenterRectOn(rect, GetPreviewRegion(true, cx, cy));
        changed |= rect.left != last.left;
    }
    if (!changed)
        return false;
    painter->save();
    const QRect shownImage = destination.ToQRect() & source.ToQRect();
    const std::unique_ptr<CRegionPC> image =
        CreateClipRegion(CRect(shownImage.left(), shownImage.top(), shownImage.right() + 1, shownImage.bottom() + 1));
    painter->setClipRegion(RegionOutside(target, image.get()));
    // The picture may hold only part of the preview image (the visible part in
    // high-resolution mode): draw what it holds of the rectangle into the matching part of
    // the destination.
    const QPoint origin = host->GetDragPreviewOrigin();
    CRect held = rect;
    held.OffsetRect(-origin.x(), -origin.y());
    const CRect shown(std::max(held.left, 0), std::max(held.top, 0),
                      std::min(held.right, preview->GetWidth()), std::min(held.bottom, std::abs(preview->GetHeight())));
    if (shown.left < shown.right && shown.top < shown.bottom && held.Width() > 0 && held.Height() > 0) {
        const double sx = double(target.Width()) / held.Width();
        const double sy = double(target.Height()) / held.Height();
        const CRect part(target.left + RoundToInt(float((shown.left - held.left) * sx)),
                         target.top + RoundToInt(float((shown.top - held.top) * sy)),
                         target.right - RoundToInt(float((held.right - shown.right) * sx)),
                         target.bottom - RoundToInt(float((held.bottom - shown.bottom) * sy)));
        preview->Draw(painter, part, shown);
    }
    painter->restore();
    m_rcLastSource = rect;
    m_rcLastDestination = target;
    drawn = target;
    return true;
}

int TDetailView::EdgeOffset(bool horizontal, bool upper) {
    double minX = 0, maxX = 1, minY = 0, maxY = 1;
    GetHost()->GetCentreLimits100(minX, maxX, minY, maxY);
    const CRect here = GetPreviewRegion(true, m_CentreX, m_CentreY);
    const CRect there = upper ? GetPreviewRegion(true, maxX, maxY) : GetPreviewRegion(true, minX, minY);
    const CDetailSourceGeometry geometry = GetHost()->GetSourceGeometry(GetImageData());
    const double lower = horizontal ? minX : minY;
    const int previewSize = horizontal ? geometry.previewWidth : geometry.previewHeight;
    if (previewSize <= 0 || lower <= 0.0)
        return 0;
    const double shift = horizontal ? (here.left + here.right) / 2.0 - (there.left + there.right) / 2.0
                                    : (here.top + here.bottom) / 2.0 - (there.top + there.bottom) / 2.0;
    const int imageSize = horizontal ? m_nImageWidth : m_nImageHeight;
    return RoundAway(shift * imageSize / (previewSize * 2.0 * lower));
}

// Keeps the shown part of the picture where the region lies against the image's edges: flush
// with an edge at the current zoom's limits, shifted between the two zooms' limits.
void TDetailView::KeepSourceInLimits(CRect& source, const CRect& image) {
    double minX = 0, maxX = 1, minY = 0, maxY = 1, minX100 = 0, maxX100 = 1, minY100 = 0, maxY100 = 1;
    GetHost()->GetCentreLimits(minX, maxX, minY, maxY);
    GetHost()->GetCentreLimits100(minX100, maxX100, minY100, maxY100);
    const double cx = m_CentreX, cy = m_CentreY;
    if (cx <= minX)
        source.OffsetRect(image.left - source.left, 0);
    else if (cx < minX100)
        source.OffsetRect(EdgeOffset(true, false), 0);
    if (cx >= maxX)
        source.OffsetRect(image.right - source.right, 0);
    else if (cx > maxX100)
        source.OffsetRect(EdgeOffset(true, true), 0);
    if (cy <= minY)
        source.OffsetRect(0, image.top - source.top);
    else if (cy < minY100)
        source.OffsetRect(0, EdgeOffset(false, false));
    if (cy >= maxY)
        source.OffsetRect(0, image.bottom - source.bottom);
    else if (cy > maxY100)
        source.OffsetRect(0, EdgeOffset(false, true));
    // Never outside the picture.
    source.OffsetRect(std::max(image.left - source.left, 0) + std::min(image.right - source.right, 0),
                      std::max(image.top - source.top, 0) + std::min(image.bottom - source.bottom, 0));
}

void TDetailView::DrawRotatedImage(QPainter* painter, const CRect& destination) {
    const QImage* image = m_pRotatedImage != nullptr ? m_pRotatedImage->GetImage() : nullptr;
    if (painter == nullptr || image == nullptr || destination.IsRectEmpty())
        return;
    painter->drawImage(destination.ToQRect(), *image);
}

void TDetailView::ComputeImageRects(CRect& destination, CRect& source, int zoom, bool keepDestination) {
    if (m_pImage == nullptr || IsClosing())
        return;
    CRect d = destination;
    d.OffsetRect(-d.left, -d.top);
    int width = 0, height = 0;
    GetImageSize(width, height);
    CRect s(0, 0, width, height);
    const bool turned = IsOrientationChanged() || m_bOrientationChanged;
    if (m_pRotatedImage != nullptr && turned) {
        CImageDescription* description = GetImageDescription();
        if (description != nullptr && m_pRotatedImage->GetAngle() != description->m_rotation && !IsLocked()) {
            m_pRotatedImage->RotateTo(description->m_rotation);
            m_pRotatedImage->SetAngle(description->m_rotation);
        }
        if (const QImage* turnedImage = m_pRotatedImage->GetImage())
            s = CRect(0, 0, turnedImage->width(), turnedImage->height());
    }
    if (zoom > 100) {
        const bool differs = d.Width() - s.Width() >= GetFrameWidth() && d.Height() - s.Height() >= GetFrameHeight();
        const bool inside = s.right <= d.right && s.bottom <= d.bottom;
        if (m_bImageValid && !keepDestination && (turned || differs) && inside) {
            CRect enlarged(0, 0, s.Width() * zoom / 100, s.Height() * zoom / 100);
            CenterRectOn(enlarged, d);
            destination = enlarged;
            return;
        }
        // Only the middle 100 / zoom of the source is shown, kept inside the image.
        const int shrinkX = (source.Width() - source.Width() * 100 / zoom) / 2;
        const int shrinkY = (source.Height() - source.Height() * 100 / zoom) / 2;
        source = CRect(source.left + shrinkX, source.top + shrinkY, source.right - shrinkX, source.bottom - shrinkY);
        KeepSourceInLimits(source, s);
    }
    if (!m_bImageValid)
        s = destination;
    if (!keepDestination) {
        CenterRectOn(s, d);
        destination = s;
    }
}
