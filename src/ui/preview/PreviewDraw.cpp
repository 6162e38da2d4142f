// Painting the preview: the empty view, the lines a preview scan just delivered, the
// visible area of the high-resolution path, and the off-screen picture stretched onto the
// view at the current zoom; over it the measuring points, the crop frame or crop mask, the
// guide grid and the drop hint; around it a background that is white, or black in full
// screen.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/ResourceText.h"
#include "settings/Preferences.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/Geometry.h"
#include "ui/kit/ResourceImages.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/Preview.h"

namespace {

const QColor kEmptyImageColour(100, 100, 100);
// From this zoomed size on, a low-resolution paint draws only what must be painted.
constexpr int kClipPaintSize = 2000;
// The smallest side of a high-resolution redraw rectangle.
constexpr int kMinHiresSide = 16;
// The ghost-cursor timer restarts this long after the last paint.
constexpr int kGhostHoldDelay = 200;
constexpr int kMarkerSize = 16;
constexpr int kNoGridLineCount = 100;
// The diagnostic high-resolution redraw methods of the debug settings.
constexpr int kHiresMethodRenderNow = 6;
constexpr int kHiresMethodConverter = 7;
constexpr unsigned kDropHintText = 43106;
// Dimming keeps this share (of 255) of each channel outside the crop.
constexpr int kDimLevel = 100;

CRect IntersectDrawn(const CRect& a, const CRect& b) {
    const CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom));
    return r.IsRectEmpty() ? CRect() : r;
}

CRect ScaleEdges(const CRect& r, double sx, double sy) {
    return CRect(static_cast<int>(std::lround(r.left * sx)), static_cast<int>(std::lround(r.top * sy)),
                 static_cast<int>(std::lround(r.right * sx)), static_cast<int>(std::lround(r.bottom * sy)));
}

QColor ColourOf(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                  static_cast<int>((bgr >> 16) & 0xFFu));
}

// Widens one side of a redraw rectangle to the smallest side, inside the visible range.
void WidenSide(int& low, int& high, int visibleLow, int visibleHigh) {
    if (high - low >= kMinHiresSide)
        return;
    high = low + kMinHiresSide;
    if (high > visibleHigh) {
        high = visibleHigh;
        low = std::max(visibleLow, high - kMinHiresSide);
    }
}

// Aligns one side to whole source pixels of k view pixels, inside 0..limit.
void AlignSide(int& low, int& high, int k, int limit) {
    low = std::max(0, low / k * k);
    const int extent = high - low;
    high = std::min(limit, low + (extent + k - 1) / k * k);
}

// The guide grid's lines along one axis: at round(p) for p = cell, 2 cell, ... up to the
// extent, the edge included.
template <class TDrawLine>
void ForEachGridLine(double cell, int extent, TDrawLine draw) {
    for (double p = cell; p <= extent; p += cell)
        draw(static_cast<int>(std::floor(p + 0.5)));
}

} // namespace

// --- the preview's off-screen picture ---

bool CPreviewImageDIB::Draw(QPainter* painter, const CRect& dst, const CRect& src) {
    CPreview* view = m_pOwnerView;
    if (!view || !m_bCropMask || view->IsFullScreen() || IsAppClosing())
        return CImageDIB::Draw(painter, dst, src);
    view->m_bPaintCropMask = false;
    const CRect crop = view->m_pCropTracker ? view->m_pCropTracker->GetDocumentRect() : CRect();
    if (view->m_bShowCropTracker && !crop.IsRectEmpty() && CImageDIB::Draw(painter, dst, src)) {
        // The mask over the stretched picture, in view pixels, so that it meets the crop
        // frame exactly at every zoom.
        const CPreviewDrawSettings settings = view->GetDrawSettings();
        QRegion outside(dst.ToQRect());
        outside -= QRegion(crop.ToQRect());
        painter->save();
        if (settings.dimOutsideCrop)
            painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        const QColor colour = settings.dimOutsideCrop ? QColor(kDimLevel, kDimLevel, kDimLevel)
                                                      : ColourOf(settings.cropMaskColour);
        for (const QRect& r : outside)
            painter->fillRect(r, colour);
        painter->restore();
        return true;
    }
    // The fallback: the picture inside the crop, the mask painted after it.
    CRect destination = dst;
    CRect source = src;
    if (view->IsHiresActive()) {
        view->RequestHiresArea(view->ViewToOffscreen(view->GetHiresRedrawRect(view->GetVisibleImageRect()), true),
                               true);
    } else if (!crop.IsRectEmpty()) {
        const CRect clipped = IntersectDrawn(dst, crop);
        if (dst.Width() > 0 && dst.Height() > 0 && !clipped.IsRectEmpty()) {
            const double sx = static_cast<double>(src.Width()) / dst.Width();
            const double sy = static_cast<double>(src.Height()) / dst.Height();
            source = ScaleEdges(CRect(clipped.left - dst.left, clipped.top - dst.top, clipped.right - dst.left,
                                      clipped.bottom - dst.top),
                                sx, sy);
            source.OffsetRect(src.left, src.top);
            destination = clipped;
        }
    }
    const bool result = CImageDIB::Draw(painter, destination, source);
    view->m_bPaintCropMask = true;
    return result;
}

void CPreviewImageDIB::DrawCropMask(QPainter* painter, const CRect& clip) {
    CPreview* view = m_pOwnerView;
    if (!view || !view->m_bHasImage || !m_bCropMask)
        return;
    const CRect visible = IntersectDrawn(view->GetVisibleImageRect(), clip);
    const CRect crop = view->m_pCropTracker ? view->m_pCropTracker->GetDocumentRect() : CRect();
    if (!visible.IsRectEmpty() && !crop.IsRectEmpty() && !(visible == crop)) {
        QRegion outside(visible.ToQRect());
        outside -= QRegion(crop.ToQRect());
        for (const QRect& r : outside)
            painter->fillRect(r, ColourOf(m_crMaskColor));
    }
    m_rcLastMask = crop;
}

// --- the view ---

CPreviewDrawSettings CPreview::GetDrawSettings() {
    if (m_neighbours.drawSettings)
        return m_neighbours.drawSettings->GetDrawSettings();
    CPreviewDrawSettings settings;
    settings.gridShown = m_bShowGrid;
    settings.realTimeUpdaterActive = m_pPreviewWindow && m_pPreviewWindow->IsUpdaterActive();
    if (IAppLink* app = GetAppLink())
        if (CPreferencesPC* preferences = app->EnsurePreferences()) {
            const CPreferences& p = *preferences;
            auto pack = [](const CRGBPixel& c) {
                return (c.m_red & 0xFFu) | (c.m_green & 0xFFu) << 8 | (c.m_blue & 0xFFu) << 16;
            };
            settings.cropMaskColour = pack(p.GetCropMaskColor());
            settings.gridColour = pack(p.GetGridColor());
            settings.gridLines = p.GetGridLines();
            settings.pickerSize = p.GetPickerSize();
            settings.autoAuto = p.GetAutoAuto();
        }
    return settings;
}

CRect CPreview::GetClientViewRect() const {
    const QPoint scroll = GetScrollPosition();
    CRect client(0, 0, viewport()->width(), viewport()->height());
    client.OffsetRect(scroll.x(), scroll.y());
    return client;
}

CRect CPreview::GetHiresRedrawRect(const CRect& clip) const {
    const int width = m_rcImage.Width();
    const int height = m_rcImage.Height();
    const CRect visible = GetVisibleImageRect();
    CRect r = IntersectDrawn(clip, CRect(0, 0, width, height));
    WidenSide(r.left, r.right, visible.left, visible.right);
    WidenSide(r.top, r.bottom, visible.top, visible.bottom);
    if (m_szHiresSource.width() > 0 && m_szHiresSource.width() < width) {
        // An enlargement: whole source pixels, so that partial repaints leave no seams.
        int k = static_cast<int>(std::lround(static_cast<double>(width) / m_szHiresSource.width()));
        if (k <= 0)
            k = 1;
        AlignSide(r.left, r.right, k, width);
        AlignSide(r.top, r.bottom, k, height);
    }
    return r;
}

void CPreview::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPoint scroll = GetScrollPosition();
    painter.translate(-scroll);
    const CRect clip(event->rect().translated(scroll));
    painter.setClipRect(clip.ToQRect());
    if (!GetDoNotDraw() || m_bFitPending)
        OnEraseBkgnd(&painter);
    for (const CRect& margin : m_WhiteMargins)
        painter.fillRect(margin.ToQRect(), Qt::white);
    m_WhiteMargins.clear();
    // The overlay goes over the picture the view paints, except over newly scanned lines and
    // over a low-resolution paint in full screen (whose picture is centred on the screen);
    // a paint held back draws no overlay either.
    const bool overlayShown = m_bOverlayMode && m_pOverlay && m_pOverlay->IsValid();
    const bool paints = !GetDoNotDraw() || m_bFitPending;
    const bool hiresPaint = IsHiresActive() && !m_bShowLowresResult && !m_bWaitHiresResult;
    const bool drawOverlay = overlayShown && paints &&
                             (!m_bHasImage || (!m_bDrawScannedLines && (hiresPaint || !IsFullScreen())));
    OnDraw(&painter, clip);
    if (drawOverlay)
        m_pOverlay->Draw(&painter);
    // The detail window's view rectangles over the image.
    if (!IsClosing() && m_bHasImage && m_pToolManager && m_neighbours.detailWindow)
        m_neighbours.detailWindow->DrawViewRects(&painter);
}

bool CPreview::OnEraseBkgnd(QPainter* painter) {
    // Only the area outside the total size: the image is never erased.
    QRegion outside(GetClientViewRect().ToQRect());
    outside -= QRegion(0, 0, m_totalSize.width(), m_totalSize.height());
    for (const QRect& r : outside)
        painter->fillRect(r, Qt::white);
    return true;
}

void CPreview::OnDraw(QPainter* painter, const CRect& clip) {
    // Right after a modal dialog the ghost is not held: its state starts afresh below.
    const bool modalClosed = CDelayGhostRectCursor::IsModalClosed();
    std::optional<CDelayGhostRectCursor> ghostHold;
    if (!m_bSkipGhostHold && !modalClosed)
        ghostHold.emplace(kGhostHoldDelay);
    m_bSkipGhostHold = false;
    if (GetDoNotDraw() && !m_bFitPending)
        return;

    const bool fullScreen = IsFullScreen();
    const QColor background = fullScreen ? Qt::black : Qt::white;
    if (m_neighbours.offscreenParams && m_neighbours.offscreenParams->IsWindowVisible())
        m_neighbours.offscreenParams->Refresh();
    const CRect client = GetClientViewRect();
    CRect drawn = m_rcImage;

    if (!m_bHasImage) {
        if (!m_rcImage.IsRectEmpty()) {
            painter->fillRect(m_rcImage.ToQRect(), kEmptyImageColour);
            // The focus frame: dotted, one pixel, along the image area's edges.
            painter->save();
            painter->setPen(QPen(Qt::black, 0, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRect(m_rcImage.left, m_rcImage.top, m_rcImage.Width() - 1, m_rcImage.Height() - 1));
            painter->restore();
        }
        if (fullScreen)
            DrawDropHint(painter);
    } else if (m_bDrawScannedLines) {
        const CRect destination = IntersectDrawn(clip, m_rcImage);
        if (!destination.IsRectEmpty() && m_rcImage.Width() > 0 && m_rcImage.Height() > 0) {
            const CRect source = ScaleEdges(destination, double(m_rcOffscreen.Width()) / m_rcImage.Width(),
                                            double(m_rcOffscreen.Height()) / m_rcImage.Height());
            if (!source.IsRectEmpty() && !m_rcOffscreen.IsRectEmpty() && IsUpdateIdle()) {
                // The whole picture's mapping, clipped to the new lines: a band drawn on its
                // own would round its own edges and shift rows against the finished image.
                std::lock_guard draw(m_crDraw);
                painter->save();
                painter->setClipRect(destination.ToQRect(), Qt::IntersectClip);
                m_ImageDIB.Draw(painter, m_rcImage, m_rcOffscreen);
                painter->restore();
            }
            ReportBlit(destination, source, clip);
        }
        m_bDrawScannedLines = false;
    } else if (!(IsHiresActive() && !m_bShowLowresResult && PaintHires(painter, clip, fullScreen, drawn))) {
        PaintLowres(painter, clip, fullScreen, drawn);
    }

    if (!fullScreen && !(GetStateWord() & kStateRefreshBusy)) {
        DrawMarkers(painter);
        if (m_pCropTracker) {
            if (m_pCropTracker->IsTracking())
                m_pCropTracker->PaintDragFeedback(painter, GetScrollPosition());
            else if (m_bShowCropTracker && !m_ImageDIB.m_bCropMask)
                m_pCropTracker->Draw(painter);
        }
        DrawGrid(painter);
    }
    if (m_bPaintCropMask)
        m_ImageDIB.DrawCropMask(painter, clip);
    if (!fullScreen)
        DrawDropHint(painter);
    // The client area outside the image.
    QRegion outside(client.ToQRect());
    outside -= QRegion(drawn.ToQRect());
    for (const QRect& r : outside)
        painter->fillRect(r, background);
    if (fullScreen && m_pPreviewWindow)
        m_pPreviewWindow->RaiseFullScreenWindow();
    if (modalClosed) {
        CDelayGhostRectCursor::ResetState();
        StartPickTimer(kGhostHoldDelay);
    }
}

bool CPreview::PaintHires(QPainter* painter, const CRect& clip, bool fullScreen, CRect& drawn) {
    const bool wait = m_bWaitHiresResult;
    CRect destination = GetHiresRedrawRect(clip);
    CRect source = ViewToOffscreen(destination, true);
    switch (GetHiresRedrawMethod()) {
    case kHiresMethodRenderNow:
        // Diagnostic: what is not rendered yet is cleared and rendered from the capture at once.
        if (!IsRectValid(source)) {
            if (!(destination == GetVisibleImageRect()))
                painter->fillRect(destination.ToQRect(), fullScreen ? Qt::black : Qt::white);
            RenderCaptureRect(destination, 0, 0);
        }
        break;
    case kHiresMethodConverter:
        // Diagnostic: the converter renders the area itself, past the buffer handler.
        if (m_pOffscreenConverter && !source.IsRectEmpty())
            m_pOffscreenConverter->RenderLines(CXRect(source.left, source.top, source.right, source.bottom));
        break;
    default:
        if (!GetDrawSettings().realTimeUpdaterActive)
            RequestHiresArea(source, true);
        break;
    }
    if (wait)
        return false;
    std::lock_guard draw(m_crDraw);
    if (source.Width() >= m_ImageDIB.GetWidth())
        source.right = source.left + m_ImageDIB.GetWidth() - 1;
    if (source.Height() >= m_ImageDIB.GetHeight())
        source.bottom = source.top + m_ImageDIB.GetHeight() - 1;
    if (IsUpdateIdle()) {
        if (fullScreen) {
            CenterRectOn(destination, GetClientViewRect());
            drawn = destination;
        }
        if (!destination.IsRectEmpty() && !source.IsRectEmpty())
            m_ImageDIB.Draw(painter, destination, source);
    }
    ReportBlit(destination, source, clip);
    return true;
}

void CPreview::PaintLowres(QPainter* painter, const CRect& clip, bool fullScreen, CRect& drawn) {
    CRect destination = m_rcImage;
    CRect source = m_bFitPending ? m_ShadowImageDIB.GetBounds() : m_rcOffscreen;
    if (!m_bFitPending && !destination.IsRectEmpty() && !source.IsRectEmpty() &&
        (m_rcImage.Width() >= kClipPaintSize || m_rcImage.Height() >= kClipPaintSize)) {
        // Only what must be painted: the visible part of the clip box, in whole off-screen
        // pixels.
        const double sx = double(m_rcOffscreen.Width()) / m_rcImage.Width();
        const double sy = double(m_rcOffscreen.Height()) / m_rcImage.Height();
        const CRect wanted = IntersectDrawn(IntersectDrawn(GetClientViewRect(), m_rcImage), clip);
        CRect pixels(static_cast<int>(std::floor(wanted.left * sx)), static_cast<int>(std::floor(wanted.top * sy)),
                     static_cast<int>(std::ceil(wanted.right * sx)), static_cast<int>(std::ceil(wanted.bottom * sy)));
        source = IntersectDrawn(pixels, m_rcOffscreen);
        destination = IntersectDrawn(ScaleEdges(source, 1.0 / sx, 1.0 / sy), m_rcImage);
    }
    std::lock_guard draw(m_crDraw);
    if (fullScreen) {
        CenterRectOn(destination, GetClientViewRect());
        drawn = destination;
    }
    if (!destination.IsRectEmpty() && !source.IsRectEmpty()) {
        if (m_bWaitHiresResult || m_bFitPending)
            m_ShadowImageDIB.Draw(painter, destination, source);
        else if (IsUpdateIdle())
            m_ImageDIB.Draw(painter, destination, source);
    }
    ReportBlit(destination, source, clip);
}

void CPreview::ReportBlit(const CRect& destination, const CRect& source, const CRect& clip) {
    if (m_neighbours.offscreenParams && m_neighbours.offscreenParams->IsWindowVisible())
        m_neighbours.offscreenParams->ReportBlit(destination, source, clip);
}

void CPreview::DrawMarkers(QPainter* painter) {
    IPreviewColorInfo* info = m_neighbours.colorInfo;
    if (!m_bShowMarkers || !info)
        return;
    const int count = info->GetPointCount();
    if (count <= 0)
        return;
    const float f = m_fZoom / 1000.0f;
    const int selected = info->GetSelectedPoint();
    const QPixmap marker = LoadResourceIcon(m_hMarkerIcon);
    const QPixmap selectedMarker = LoadResourceIcon(m_hSelectedMarkerIcon);
    painter->save();
    painter->setPen(Qt::white);
    for (int i = 0; i < count; ++i) {
        float x = 0.0f;
        float y = 0.0f;
        if (!info->GetPoint(i, x, y))
            continue;
        const int px = static_cast<int>(x * f);
        const int py = static_cast<int>(y * f);
        const QPixmap& icon = i == selected ? selectedMarker : marker;
        if (!icon.isNull())
            painter->drawPixmap(QRect(px - kMarkerSize / 2, py - kMarkerSize / 2, kMarkerSize, kMarkerSize), icon);
        painter->drawText(QRect(px + 10, py - kMarkerSize / 2, 1000, 1000), Qt::AlignLeft | Qt::AlignTop,
                          QString::number(i + 1));
    }
    painter->restore();
}

void CPreview::DrawGrid(QPainter* painter) {
    const CPreviewDrawSettings settings = GetDrawSettings();
    if (!settings.gridShown || settings.gridLines >= kNoGridLineCount)
        return;
    const int n = std::max(settings.gridLines, 2);
    const int width = m_rcImage.Width();
    const int height = m_rcImage.Height();
    double cell = static_cast<double>(std::min(width, height)) / (n + 1);
    if (cell <= 0.0)
        cell = 1.0;
    double cellX = cell;
    double cellY = cell;
    const CGridSpacing spacing = m_neighbours.gridSpacing ? m_neighbours.gridSpacing->GetGridSpacing() : CGridSpacing();
    if (spacing.useXYGridPixels) {
        cellX = spacing.xGridPixels > 0 ? spacing.xGridPixels : 1;
        cellY = spacing.yGridPixels > 0 ? spacing.yGridPixels : 1;
    }
    const QColor colour = ColourOf(settings.gridColour);
    // One-pixel lines, each from the image's edge up to (not including) the other edge.
    ForEachGridLine(cellX, width, [&](int x) { painter->fillRect(QRect(x, 0, 1, height), colour); });
    ForEachGridLine(cellY, height, [&](int y) { painter->fillRect(QRect(0, y, width, 1), colour); });
}

void CPreview::DrawDropHint(QPainter* painter) {
    if (!((m_bOverlayMode && !m_pOverlay) || (m_pOverlay && !m_pOverlay->IsValid())))
        return;
    CRect r = GetVisibleImageRect();
    const QString text =
        QString::fromStdU16String(LoadResourceText("Drag an image file to this location to use it as an overlay",
                                                   kDropHintText));
    if (text.isEmpty() || r.IsRectEmpty())
        return;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(32);
    font.setWeight(QFont::Medium);
    font.setItalic(false);
    font.setStyleHint(QFont::SansSerif);
    const QFontMetrics metrics(font);
    if (r.left <= m_rcImage.left && r.top <= m_rcImage.top && r.right >= m_rcImage.right &&
        r.bottom >= m_rcImage.bottom)
        r = m_rcImage;
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QRect measured = metrics.boundingRect(r.ToQRect(), flags, text);
    r.OffsetRect(0, (r.Height() - measured.height()) / 2);
    painter->save();
    painter->setClipRect(r.ToQRect(), Qt::IntersectClip);
    painter->setFont(font);
    painter->setPen(m_bHasImage ? QColor(200, 200, 200) : QColor(150, 150, 150));
    painter->drawText(r.ToQRect(), flags, text);
    painter->restore();
}
