// The painting of a detail view: the button background, its picture (or the rotated copy)
// placed and magnified by the detail window's zoom, and the request for the selection border.
#include <algorithm>

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "pipeline/ImageDescription.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/Geometry.h"
#include "ui/kit/ImageDIB.h"
#include "ui/preview/DetailView.h"

void TDetailView::paintEvent(QPaintEvent*) {
    // While the feedback thread renders, the old picture stays on the screen.
    if (IsThreadedDetail() && m_bRoutineRunning.load())
        return;
    QPainter painter(this);
    const CRect inner = GetInnerRect();
    const bool shiftOnly = m_bSelected && !IsCtrlKeyDown() && IsShiftKeyDown();
    const bool hasImage = m_pImage != nullptr;
    if (m_bThemeOpen && !shiftOnly && !hasImage) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = inner.ToQRect();
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
    }
    if (hasImage)
        DrawImage(inner, &painter);
    if (!m_bSelected)
        return;
    if (m_bBorderPending && GetHost() != nullptr && GetHost()->GetDetailWindow() != nullptr && m_bFirstBorder) {
        GetHost()->DrawSelectionBorder(this, true);
        m_bFirstBorder = false;
    }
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
    CImageDescription* description = GetImageDescription();
    const bool perpendicular =
        description != nullptr && IsOrientationChanged() && !IsLocked();
    if ((m_bOrientationChanged || perpendicular) && m_pRotatedImage != nullptr) {
        if (m_ptDragDelta == QPoint(0, 0) || !(source == m_rcLastImage)) {
            m_pRotatedImage->Draw(painter, destination, source);
            m_rcLastImage = source;
        }
    } else if (m_ptDragDelta == QPoint(0, 0) || !(source == m_rcLastImage)) {
        m_pImage->Draw(painter, destination, source);
        m_rcLastImage = source;
    }
    m_rcLastDestination = destination;
    return destination;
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
        if (description != nullptr && m_fRotatedAngle != description->m_rotation && !IsLocked())
            m_fRotatedAngle = description->m_rotation;
        s = CRect(0, 0, m_pRotatedImage->GetWidth(), std::abs(m_pRotatedImage->GetHeight()));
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
        if (source.left < 0)
            source.OffsetRect(-source.left, 0);
        if (source.top < 0)
            source.OffsetRect(0, -source.top);
        if (source.right > s.right)
            source.OffsetRect(s.right - source.right, 0);
        if (source.bottom > s.bottom)
            source.OffsetRect(0, s.bottom - source.bottom);
    }
    if (!m_bImageValid)
        s = destination;
    if (!keepDestination) {
        CenterRectOn(s, d);
        destination = s;
    }
}
