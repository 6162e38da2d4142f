// The input side of a detail view: selecting it, moving its region by a Shift-drag, by the
// arrow keys or by holding the button (the preview shows the region meanwhile), picking a
// colour with Ctrl for the preview's active pick tool, and the cursors that go with it.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include "core/Rounding.h"
#include "core/Stream.h"
#include "pipeline/CameraPixelCorrection.h"
#include "settings/Curve.h"
#include "settings/ImageCorrection.h"
#include "settings/PointCurve.h"
#include "settings/ImageDescription.h"
#include "ui/frame/SharedHelpers.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/WindowGeometry.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/PreviewTools.h"

namespace {

constexpr int kDragHandCursor = 232;
constexpr QPoint kNoLastDelta(-10000, -10000);
constexpr int kArrowKeys[4] = {Qt::Key_Right, Qt::Key_Left, Qt::Key_Down, Qt::Key_Up};

// Direct updates for a scope: the final render of a drag runs on the user-interface thread.
class CDirectUpdates {
public:
    CDirectUpdates() : m_saved(TDetailView::IsThreadedDetail()) { TDetailView::SetThreadedDetail(false); }
    ~CDirectUpdates() { TDetailView::SetThreadedDetail(m_saved); }
    CDirectUpdates(const CDirectUpdates&) = delete;
    CDirectUpdates& operator=(const CDirectUpdates&) = delete;

private:
    bool m_saved;
};

// Follows the arrow keys the application sees (installed with the first question).
class CArrowKeyTracker : public QObject {
public:
    bool IsDown(int key) const { return m_down.count(key) != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat()) {
                if (event->type() == QEvent::KeyPress)
                    m_down.insert(key->key());
                else
                    m_down.erase(key->key());
            }
        } else if (event->type() == QEvent::ApplicationDeactivate) {
            m_down.clear();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::set<int> m_down;
};

CArrowKeyTracker* ArrowKeys() {
    static QPointer<CArrowKeyTracker> tracker;
    if (tracker == nullptr && QCoreApplication::instance() != nullptr) {
        tracker = new CArrowKeyTracker;
        tracker->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(tracker);
    }
    return tracker;
}

bool AnyArrowKeyDown(IDetailViewHost* host) {
    return std::any_of(std::begin(kArrowKeys), std::end(kArrowKeys), [host](int key) { return host->IsArrowKeyDown(key); });
}

// One step of the point in the direction of the first arrow key held (the region follows
// the key, so the point moves against it).
QPoint StepForKeys(IDetailViewHost* host, QPoint point) {
    if (host->IsArrowKeyDown(Qt::Key_Right))
        return point - QPoint(1, 0);
    if (host->IsArrowKeyDown(Qt::Key_Left))
        return point + QPoint(1, 0);
    if (host->IsArrowKeyDown(Qt::Key_Down))
        return point - QPoint(0, 1);
    if (host->IsArrowKeyDown(Qt::Key_Up))
        return point + QPoint(0, 1);
    return point;
}

int RoundHalfAway(double value) {
    return static_cast<int>(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

} // namespace

// --- Input state of the host ---

bool IDetailViewHost::IsDetailWindowForeground() {
    QWidget* window = GetDetailWindow();
    return window != nullptr && window->isActiveWindow();
}

bool IDetailViewHost::IsPrimaryButtonDown() {
    return IsPrimaryMouseButtonDown();
}

void TDetailView::WatchArrowKeys() {
    ArrowKeys();
}

bool IDetailViewHost::IsArrowKeyDown(int key) {
    const CArrowKeyTracker* tracker = ArrowKeys();
    return tracker != nullptr && tracker->IsDown(key);
}

void IDetailViewHost::PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TDetailView::MapPickedColor(std::array<std::uint16_t, 3>& colour, bool correctionPick, bool camera) {
    // The camera converter's gains are those the region was developed with from raw: divided
    // out, and the region's 14 bits taken back to the raw sample's 16, the tool gets the sample
    // before white balance. A region read otherwise holds the raw sample already.
    if (camera) {
        if (!m_bFromRaw || !(m_RawGains[0] > 0.0f && m_RawGains[1] > 0.0f && m_RawGains[2] > 0.0f))
            return;
        for (int channel = 0; channel < 3; ++channel)
            colour[channel] = static_cast<std::uint16_t>(
                std::min(RoundToInt(colour[channel] * 4.0f / m_RawGains[channel]), 65535));
        return;
    }
    CImageCorrection* correction = GetImageCorrection();
    if (correction == nullptr)
        return;
    const auto clamp14 = [](std::uint16_t value) { return std::min<std::uint16_t>(value, CCurve::kSize14 - 1); };
    if (correctionPick) {
        correction->BuildTables();
        for (int channel = 0; channel < 3; ++channel)
            if (const std::uint16_t* table = correction->GetChannelTable(channel))
                colour[channel] = table[clamp14(colour[channel])];
        return;
    }
    // Gradation curves 1 to 3 are the red, green and blue curves.
    for (int channel = 0; channel < 3; ++channel) {
        CPointCurve* curve = correction->GetGradation(channel + 1);
        curve->Build14();
        colour[channel] = curve->Map14(clamp14(colour[channel]));
    }
}

std::array<std::uint16_t, 3> TDetailView::SampleColor(QPoint point, bool convert) {
    std::array<std::uint16_t, 3> colour{0, 0, 0};
    if (m_pImage == nullptr || m_pScaledBuffer == nullptr || IsClosing() || m_nRenderWidth < 1 ||
        m_nRenderHeight < 1)
        return colour;
    // A negative picker size samples one pixel.
    const int radius = std::max(GetHost()->GetPickerSize(), 0);
    const int zoom = std::max(GetZoom(), 1);
    CImageDescription* description = GetImageDescription();
    const int rotation = description != nullptr ? description->m_rotation : 0;
    const bool quarter = rotation == 90 || rotation == 270;
    const int width = quarter ? m_nRenderHeight : m_nRenderWidth;
    const int height = quarter ? m_nRenderWidth : m_nRenderHeight;
    const CRect inner = GetInnerRect();
    int x = ((inner.Width() * zoom / 100 - width) / 2 + point.x() - 2) * 100 / zoom;
    int y = ((inner.Height() * zoom / 100 - height) / 2 + point.y() - 2) * 100 / zoom;
    // The nearest full square inside the render; a render smaller than the square is used
    // whole (the square is clipped to it below).
    const auto keepInside = [radius](int value, int size) {
        const int low = radius;
        const int high = size - radius - 1;
        return low <= high ? std::clamp(value, low, high) : size / 2;
    };
    x = keepInside(x, width);
    y = keepInside(y, height);
    int bx = x, by = y;
    switch (rotation) {
    case 90: bx = y, by = width - x; break;
    case 180: bx = width - x, by = height - y; break;
    case 270: bx = height - y, by = x; break;
    default: break;
    }
    if (description != nullptr && description->m_mirror)
        bx = (quarter ? height : width) - bx;
    bx = std::clamp(bx, 0, m_nRenderWidth - 1);
    by = std::clamp(by, 0, m_nRenderHeight - 1);
    const int left = std::max(bx - radius, 0);
    const int right = std::min(bx + radius, m_nRenderWidth - 1);
    const int top = std::max(by - radius, 0);
    const int bottom = std::min(by + radius, m_nRenderHeight - 1);
    const int span = right - left + 1;
    std::vector<std::uint16_t> row(static_cast<std::size_t>(span) * 3);
    std::uint64_t sums[3] = {0, 0, 0};
    for (int line = top; line <= bottom; ++line) {
        m_pScaledBuffer->Seek((line * m_nRenderWidth + left) * 6);
        ReadShortArray(m_pScaledBuffer, reinterpret_cast<std::int16_t*>(row.data()), static_cast<unsigned>(row.size()));
        for (int i = 0; i < span; ++i)
            for (int c = 0; c < 3; ++c)
                sums[c] += row[static_cast<std::size_t>(i) * 3 + c];
    }
    const std::uint64_t count = static_cast<std::uint64_t>(span) * static_cast<std::uint64_t>(bottom - top + 1);
    for (int c = 0; c < 3; ++c)
        colour[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(sums[c] / count);
    // The camera's converter turns the sample read into what the preview shows; its conversion
    // ends with the shift from 16 to 14 bits. A region developed from raw is that already.
    auto* converter = static_cast<CCameraPixelCorrection*>(GetColorConverter());
    if (convert && !m_bFromRaw && converter != nullptr && converter->GetFlag() != 0)
        converter->Apply(colour.data(), colour.data(), 1);
    return colour;
}

// --- Keys and cursors ---

bool TDetailView::IsCtrlDown() {
    return IsCtrlKeyDown();
}

bool TDetailView::IsShiftOnly() {
    return IsShiftKeyDown() && !IsCtrlKeyDown();
}

bool TDetailView::HasRender() const {
    return m_pImage != nullptr && m_bImageValid;
}

void TDetailView::SetCursorState(int state) {
    m_nCursorState = state;
    if (!IsWindowWidget())
        return;
    if (state == 1)
        setCursor(LoadAppCursor(kDragHandCursor, Qt::OpenHandCursor));
    else if (state == 0)
        unsetCursor();
}

bool TDetailView::SetPickCursor() {
    IDetailViewHost* host = GetHost();
    if (m_pImage == nullptr || host == nullptr || !IsCtrlDown() || !host->CurrentToolPicksColor())
        return false;
    int state = 0;
    switch (host->GetCurrentToolSlot()) {
    case 1: state = 2; break;
    case 2:
    case 8: state = 3; break;
    case 3: state = 4; break;
    default: return false;
    }
    m_nCursorState = state;
    if (IsWindowWidget())
        setCursor(host->GetCurrentToolCursor());
    return true;
}

bool TDetailView::UpdateCursor() {
    IDetailViewHost* host = GetHost();
    if (host == nullptr || !isVisible() || parentWidget() == nullptr || !host->IsDetailWindowForeground() ||
        !rect().contains(mapFromGlobal(QCursor::pos())))
        return false;
    if (IsShiftOnly()) {
        if (m_nImageWidth != 0 && !IsLocked() && m_nCursorState != 1)
            SetCursorState(1);
        return true;
    }
    if (!SetPickCursor() && m_nCursorState != 0)
        SetCursorState(0);
    return true;
}

// --- Mouse ---

void TDetailView::mousePressEvent(QMouseEvent* event) {
    m_bBorderPending = true;
    QAbstractButton::mousePressEvent(event);
    IDetailViewHost* host = GetHost();
    if (event->button() != Qt::LeftButton || host == nullptr || !host->HasPreviewWindow() || IsLocked())
        return;
    const QPoint point = event->position().toPoint();
    if (m_nImageWidth != 0 && HasRender() && IsShiftOnly() && host->IsDetailWindowForeground()) {
        BeginRegionDrag(point, true);
        return;
    }
    if (!m_bSelected) {
        host->DeselectAllViews();
        SetSelected(true);
    }
    if (m_pImage != nullptr && IsCtrlDown() && host->GetCurrentToolSlot() >= 0 && host->CurrentToolPicksColor()) {
        const int slot = host->GetCurrentToolSlot();
        const bool correctionPick = slot == 2 || slot == 8;
        const bool camera = correctionPick && host->IsCameraMode();
        std::array<std::uint16_t, 3> colour = SampleColor(point, !camera);
        MapPickedColor(colour, correctionPick, camera);
        host->ApplyPickedColor(colour[0], colour[1], colour[2]);
        return;
    }
    if (m_bSelected && HasRender()) {
        const QPointer<TDetailView> self(this);
        TrackRegion();
        if (self == nullptr)
            return;
    }
    host->SelectPreviewPickTool();
}

void TDetailView::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
    IDetailViewHost* host = GetHost();
    if (host == nullptr || IsLocked())
        return;
    if (HasRender() && host->IsDetailWindowForeground() && m_bDragging) {
        const CDirectUpdates direct;
        EndRegionDrag(event->position().toPoint(), true);
    }
}

void TDetailView::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    if (GetHost() == nullptr)
        return;
    const QPoint point = event->position().toPoint();
    if (!IsLocked() && !IsCtrlDown() && IsShiftKeyDown() && m_pImage != nullptr && m_nImageWidth != 0) {
        SetCursorState(1);
        m_bDragging = (event->buttons() & Qt::LeftButton) != 0;
        if (m_bDragging)
            DragRegion(point, true);
        return;
    }
    m_bDragging = false;
    if (IsCtrlDown() && m_pImage != nullptr) {
        GetHost()->ShowPixelInfo(SampleColor(point, true));
        SetPickCursor();
    }
}

// --- Keys ---

void TDetailView::keyPressEvent(QKeyEvent* event) {
    IDetailViewHost* host = GetHost();
    if (host != nullptr && event->key() == Qt::Key_Shift && (hasFocus() || host->IsDetailWindowForeground()) &&
        HasRender() && rect().contains(mapFromGlobal(QCursor::pos())) && m_nCursorState != 1)
        SetCursorState(1);
    QAbstractButton::keyPressEvent(event);
}

void TDetailView::keyReleaseEvent(QKeyEvent* event) {
    QAbstractButton::keyReleaseEvent(event);
    IDetailViewHost* host = GetHost();
    if (host == nullptr || event->key() != Qt::Key_Shift || !(hasFocus() || host->IsDetailWindowForeground()))
        return;
    if (m_bDragging) {
        const CDirectUpdates direct;
        EndRegionDrag(mapFromGlobal(QCursor::pos()), true);
    }
}

// --- Dragging the region ---

void TDetailView::BeginRegionDrag(QPoint point, bool setCursor) {
    ShowBusy(false);
    KillFeedbackThread(0, true);
    IDetailViewHost* host = GetHost();
    if (host->GetSelectedView() != this) {
        host->DeselectAllViews();
        SetSelected(true);
    }
    m_rcLastSource = CRect(1, 0, 1, 0);
    m_rcLastDestination = CRect();
    m_rcDragLimits = CRect();
    m_rcLastDrag = CRect();
    m_ptDragDelta = QPoint();
    m_ptLastDelta = kNoLastDelta;
    m_bDragging = true;
    m_ptLastMouse = m_ptAnchor = point;
    if (setCursor)
        SetCursorState(1);
    if (host->HasPreviewWindow())
        ComputeDragLimits();
    ScrollPreviewToRegion(point, true);
}

void TDetailView::ComputeDragLimits() {
    const CRect r0 = GetPreviewRegion(true, 0.0, 0.0);
    const CRect rc = GetPreviewRegion(true, m_CentreX, m_CentreY);
    const CRect r1 = GetPreviewRegion(true, 1.0, 1.0);
    m_rcDragLimits = CRect();
    m_rcDragStartRegion = rc;
    if (rc.IsRectEmpty() || r0.Width() <= 0)
        return;
    const auto centreX = [](const CRect& r) { return (r.left + r.right) / 2.0; };
    const auto centreY = [](const CRect& r) { return (r.top + r.bottom) / 2.0; };
    const double factor = double(GetInnerRect().Width()) / r0.Width();
    m_rcDragLimits = CRect(static_cast<int>((centreX(r0) - centreX(rc)) * factor),
                           static_cast<int>((centreY(r0) - centreY(rc)) * factor),
                           static_cast<int>((centreX(r1) - centreX(rc)) * factor),
                           static_cast<int>((centreY(r1) - centreY(rc)) * factor));
}

// The centre the region takes when the mouse moved by the offset (image units) from the anchor;
// the offset is returned for the caller's test against 0.
QPoint TDetailView::MoveCentreBy(QPoint offset, double& x, double& y) {
    CImageDescription* description = GetImageDescription();
    const double zoom = description != nullptr && description->m_zoom > 0 ? description->m_zoom : 100.0;
    const bool quarter = description != nullptr && (description->m_rotation == 90 || description->m_rotation == 270);
    const int width = std::max(quarter ? m_nImageHeight : m_nImageWidth, 1);
    const int height = std::max(quarter ? m_nImageWidth : m_nImageHeight, 1);
    double minX = 0, maxX = 1, minY = 0, maxY = 1;
    GetHost()->GetCentreLimits(minX, maxX, minY, maxY);
    x = std::clamp(m_CentreX - offset.x() * 100.0 / (zoom * width), minX, std::max(minX, maxX));
    y = std::clamp(m_CentreY - offset.y() * 100.0 / (zoom * height), minY, std::max(minY, maxY));
    return offset;
}

CRect TDetailView::GetDragRect(QPoint point, QPoint& delta, bool force) {
    IDetailViewHost* host = GetHost();
    if (IsClosing() || !host->HasPreviewWindow() || GetImageDescription() == nullptr)
        return CRect();
    const CRect image = host->GetPreviewImageRect();
    const QSize visible = host->GetPreviewClientSize();
    const int detailWidth = host->GetDetailImageWidth();
    if (image.IsRectEmpty() || visible.isEmpty() || detailWidth <= 0)
        return CRect();
    const int zoom = std::max(GetZoom(), 1);
    const QPoint offset = (point - m_ptAnchor) * 100 / zoom;
    if (offset.isNull() && !force)
        return CRect();
    double x = 0, y = 0;
    MoveCentreBy(offset, x, y);
    const CRect region = GetPreviewRegion(true, x, y);
    const double scale = double(image.Width()) / detailWidth;
    const QPoint scroll = host->GetPreviewScrollPos();
    const auto scaled = [scale](int value) { return RoundHalfAway(value * scale); };
    CRect result(scaled(region.left), scaled(region.top), scaled(region.right), scaled(region.bottom));
    result.OffsetRect(-scroll.x(), -scroll.y());
    delta = QPoint(scaled(delta.x()), scaled(delta.y()));
    return result;
}

bool TDetailView::ScrollPreviewToRegion(QPoint point, bool force) {
    IDetailViewHost* host = GetHost();
    if (IsClosing() || !host->HasPreviewWindow() || m_nImageWidth == 0 || m_nImageHeight == 0)
        return false;
    QPoint d = m_ptLastMouse - point;
    const CRect region = GetDragRect(point, d, force);
    if (region.IsRectEmpty())
        return false;
    const QSize client = host->GetPreviewClientSize();
    if (QRect(QPoint(0, 0), client).contains(region.ToQRect()))
        d = QPoint();
    if (d.isNull()) {
        host->PlaceDetailView((region.left + region.right) / 2, (region.top + region.bottom) / 2, 0, 0);
    } else {
        host->EndPreviewPick();
        const QPoint scroll = host->GetPreviewScrollPos();
        const QSize range = host->GetPreviewScrollSize();
        int x = std::max(scroll.x() + d.x(), 0);
        int y = std::max(scroll.y() + d.y(), 0);
        if (region.left >= 0 && region.left < x)
            x = region.left;
        if (region.top >= 0 && region.top < y)
            y = region.top;
        if (client.width() >= range.width())
            x = 0;
        if (client.height() >= range.height())
            y = 0;
        host->ScrollPreviewTo(QPoint(x, y));
    }
    m_ptLastMouse = point;
    return true;
}

void TDetailView::DragRegion(QPoint point, bool repaint) {
    QPoint delta = point - m_ptAnchor;
    const bool force = delta.isNull() && m_rcLastDrag.IsRectEmpty();
    const CRect rect = GetDragRect(point, delta, force);
    m_ptDragDelta = point - m_ptAnchor;
    if (m_ptDragDelta == m_ptLastDelta || rect == m_rcLastDrag)
        return;
    if (!m_rcDragLimits.IsRectEmpty() && !m_ptDragDelta.isNull()) {
        QPoint& d = m_ptDragDelta;
        if (d.x() < 0)
            d.setX(std::max(d.x(), -m_rcDragLimits.right));
        else if (d.x() > 0)
            d.setX(std::min(d.x(), std::abs(m_rcDragLimits.left)));
        if (d.y() < 0)
            d.setY(std::max(d.y(), -m_rcDragLimits.bottom));
        else if (d.y() > 0)
            d.setY(std::min(d.y(), std::abs(m_rcDragLimits.top)));
    }
    ScrollPreviewToRegion(point, force);
    if (repaint)
        InvalidateNow(false);
    m_ptLastDelta = m_ptDragDelta;
    m_rcLastDrag = rect;
}

void TDetailView::StartFullUpdate() {
    if (IsThreadedDetail())
        BeginFeedbackThread(nullptr, 2);
    else
        UpdatePreview(nullptr);
}

int TDetailView::EndRegionDrag(QPoint point, bool commit) {
    IDetailViewHost* host = GetHost();
    if (IsClosing() || !m_bDragging)
        return 0;
    if (!host->HasPreviewWindow() || GetImageData() == nullptr || m_nImageWidth == 0 || m_nImageHeight == 0) {
        // Nothing to move the region by, but the drag still ends: a drag left standing would
        // send every later update of the view to the feedback thread, which cannot read a
        // live device.
        m_bDragging = false;
        m_ptDragDelta = QPoint();
        m_ptLastDelta = kNoLastDelta;
        return 0;
    }
    m_bDragging = false;
    if (!IsShiftOnly() && !SetPickCursor() && m_nCursorState != 0)
        SetCursorState(0);
    m_ptDragDelta = QPoint();
    m_ptLastDelta = kNoLastDelta;
    const int zoom = std::max(GetZoom(), 1);
    const QPoint offset = (point - m_ptAnchor) * 100 / zoom;
    if (!offset.isNull()) {
        double x = 0, y = 0;
        MoveCentreBy(offset, x, y);
        m_CentreX = x;
        m_CentreY = y;
        if (commit)
            StartFullUpdate();
    } else if (commit) {
        RedrawWindowNow(true, this);
    }
    if (IsThreadedDetail())
        return 0;
    m_ptAnchor = QPoint();
    m_ptLastMouse = QPoint();
    if (host->IsPreviewPickActive())
        host->EndPreviewPick();
    return 0;
}

CRect TDetailView::TrackRegion() {
    IDetailViewHost* host = GetHost();
    if (IsClosing() || !m_bSelected || IsLocked() || m_bDragging)
        return CRect();
    const CDirectUpdates direct;
    const QPointer<TDetailView> self(this);
    const CRect inner = GetInnerRect();
    const QPoint centre((inner.left + inner.right) / 2, (inner.top + inner.bottom) / 2);
    BeginRegionDrag(centre, false);
    DragRegion(centre, false);
    if (IsWindowWidget() && isVisible())
        grabMouse();
    while (self != nullptr && !IsClosing() && host->IsPrimaryButtonDown())
        host->PumpMessages();
    if (self == nullptr)
        return CRect();
    if (IsWindowWidget())
        releaseMouse();
    const CRect result = m_rcLastDrag;
    EndRegionDrag(centre, false);
    return result;
}

bool TDetailView::NudgeRegionByKeys() {
    IDetailViewHost* host = GetHost();
    if (host == nullptr || !AnyArrowKeyDown(host) || IsClosing() || m_nImageWidth == 0 || !HasRender() ||
        IsCtrlDown() || !m_bSelected || IsLocked() || m_bDragging)
        return false;
    const CRect inner = GetInnerRect();
    const QPoint anchor((inner.left + inner.right) / 2, (inner.top + inner.bottom) / 2);
    QPoint point = StepForKeys(host, anchor);
    if (point == anchor)
        return false;
    const CDirectUpdates direct;
    const QPointer<TDetailView> self(this);
    BeginRegionDrag(anchor, true);
    if (IsWindowWidget() && isVisible())
        grabKeyboard();
    do {
        DragRegion(point, true);
        if (AnyArrowKeyDown(host))
            point = StepForKeys(host, point);
        host->PumpMessages();
    } while (self != nullptr && !IsClosing() && AnyArrowKeyDown(host));
    if (self == nullptr)
        return true;
    if (IsWindowWidget())
        releaseKeyboard();
    EndRegionDrag(point, true);
    return true;
}
