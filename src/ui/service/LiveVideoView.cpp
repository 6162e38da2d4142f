#include "ui/service/LiveVideoView.h"

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "raw/develop/CaptureFrame.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/preview/GridOptionsDialog.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/service/LiveVideoDetailWindow.h"
#include "ui/service/LiveVideoWindow.h"

namespace {

constexpr std::uint32_t kLvvTraceMask = 16;

// One pixel of the 32-bit frame bitmap (0xFFRRGGBB in the machine's order).
constexpr std::uint32_t FramePixel(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return 0xFF000000u | red << 16 | green << 8 | blue;
}
const QColor kLvvNoFrameGrey(100, 100, 100);

int LvvDisplayedWidth(const SLiveVideoWindow* header) {
    if (header == nullptr)
        return 0;
    const bool turned = header->rotation == 90 || header->rotation == 270 || header->rotation == -90;
    return turned ? header->extentFirst : header->extentSecond;
}

int LvvDisplayedHeight(const SLiveVideoWindow* header) {
    if (header == nullptr)
        return 0;
    const bool turned = header->rotation == 90 || header->rotation == 270 || header->rotation == -90;
    return turned ? header->extentSecond : header->extentFirst;
}

// The sensor's usable size: the capture frame less its borders (columns, rows).
void LvvSensorSize(CCamera* camera, int& width, int& height) {
    width = height = 0;
    const CCaptureFrame* frame = camera != nullptr ? camera->GetCaptureFrame() : nullptr;
    if (frame == nullptr)
        return;
    width = frame->GetWidth() - frame->GetLeftMargin() - frame->GetRightMargin();
    height = frame->GetHeight() - frame->GetTopMargin() - frame->GetBottomMargin();
}

bool LvvCameraConnected(CCamera* camera) {
    return camera != nullptr && camera->GetHW() != nullptr && camera->GetHW()->IsConnected() != nullptr;
}

} // namespace

// --- the bitmap ---

CImageDIB::CStretch CVideoViewImageDIB::CalcStretchParams(const CRect& dst, const CRect& src) const {
    CStretch s;
    s.dx = dst.left;
    s.dy = dst.top;
    s.dw = dst.Width();
    s.dh = dst.Height();
    s.sx = src.left;
    s.sy = GetHeight() - src.bottom;
    s.sw = std::min(src.Width(), GetWidth());
    s.sh = std::min(src.Height(), GetHeight());
    return s;
}

// --- the grid drag's loop ---

class CLiveVideoView::CGridDrag {
public:
    QEventLoop loop;
    double rx = 1.0;
    double ry = 1.0;
    int x = 0;
    int y = 0;
    std::unique_ptr<CImageDIB> snapshot;
};

CLiveVideoView::CLiveVideoView(QWidget* parent) : QPushButton(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CLiveVideoView::~CLiveVideoView() {
    if (m_pCamera != nullptr)
        m_pCamera->SetLiveFrameTarget(m_bDetail, nullptr, 0, 0, 0);
    if (m_pLinkedView != nullptr && m_pLinkedView->m_pLinkedView == this)
        m_pLinkedView->m_pLinkedView = nullptr;
}

CLiveVideoWindow* CLiveVideoView::GetLiveWindow() const {
    return dynamic_cast<CLiveVideoWindow*>(window());
}

void CLiveVideoView::SetMaxGridCell(int width, int height) {
    m_nMaxCellWidth = width;
    m_nMaxCellHeight = height;
}

void CLiveVideoView::SetOverlayOpacity(int opacity) {
    m_nOverlayOpacity = std::clamp(opacity, 0, 255);
    if (m_pOverlay)
        m_pOverlay->SetAlphaMax(m_nOverlayOpacity);
}

int CLiveVideoView::GetFrameWidth() const {
    return LvvDisplayedWidth(m_pFrame);
}

int CLiveVideoView::GetFrameHeight() const {
    return LvvDisplayedHeight(m_pFrame);
}

void CLiveVideoView::Attach(CCamera* camera, int scale) {
    m_pCamera = camera;
    m_ptMarker = QPoint(width() / 4, height() / 4);
    SetScale(scale);
    m_pFrame = nullptr;
    if (m_pCamera != nullptr) {
        const SLiveFrameSet frames = m_pCamera->GetLiveFrames();
        m_pFrame = m_bDetail ? frames.detail : frames.normal;
    }
    m_bNeutralTool = false;
    if (!m_bDropRegistered) {
        setAcceptDrops(true);
        m_bDropRegistered = true;
    }
    SetMaxGridCell(width() / 3, height() / 3);
}

void CLiveVideoView::MakeDetail() {
    m_bDetail = true;
    if (m_pCamera != nullptr)
        m_pFrame = m_pCamera->GetLiveFrames().detail;
    m_bMarker = true;
    m_nScale = 1;
    m_ptMarker = QPoint(width() / 2, height() / 2);
}

void CLiveVideoView::CentreMarker() {
    m_ptMarker = QPoint(width() / 2, height() / 2);
    if (m_bLiveStarted)
        SetArea();
}

void CLiveVideoView::SetRotation(int rotation) {
    if (!m_pDIB || m_pFrame == nullptr || m_pFrame->rotation == rotation)
        return;
    m_pDIB.reset();
    m_bHasFrame = false;
    if (m_pCamera != nullptr)
        m_pCamera->SetLiveFrameTarget(m_bDetail, nullptr, 0, 0, 0);
}

void CLiveVideoView::SetGrid(std::uint32_t colour, int count) {
    m_nGridCount = static_cast<std::int16_t>(count);
    m_gridColour = FramePixel(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QPoint CLiveVideoView::ComputeDetailOffsets() const {
    const CLiveVideoView* main = m_pLinkedView;
    if (main == nullptr || m_pCamera == nullptr || m_pFrame == nullptr || main->m_pFrame == nullptr)
        return QPoint(0, 0);
    const int f = std::max<int>(main->m_pFrame->binningFirst, 1);
    int sw = 0;
    int sh = 0;
    LvvSensorSize(m_pCamera, sw, sh);
    const int mx = main->m_ptMarker.x();
    const int my = main->m_ptMarker.y();
    int column = 0;
    int row = 0;
    switch (main->m_pFrame->rotation) {
    case 0:
        column = f * mx, row = f * my;
        break;
    case 90:
        column = f * my, row = sh - f * mx;
        break;
    case 180:
        column = sw - f * mx, row = sh - f * my;
        break;
    case 270:
    case -90:
        column = sw - f * my, row = f * mx;
        break;
    default:
        break;
    }
    return QPoint(column - m_pFrame->extentSecond / 2, row - m_pFrame->extentFirst / 2);
}

void CLiveVideoView::SetArea() {
    if (m_pCamera == nullptr || m_pFrame == nullptr)
        return;
    QPoint offsets(0, 0);
    if (m_bDetail)
        offsets = ComputeDetailOffsets();
    m_pCamera->SetLiveVideoMode(m_bDetail, std::max<int>(m_pFrame->binningFirst, 1), offsets.y(), offsets.x(),
                                m_pFrame->extentSecond, m_pFrame->extentFirst);
}

QPoint CLiveVideoView::ComputeFocusPoint() const {
    if (m_pFrame == nullptr)
        return QPoint(0, 0);
    int sw = 0;
    int sh = 0;
    LvvSensorSize(m_pCamera, sw, sh);
    const int cw = width();
    const int ch = height();
    const int mx = m_ptMarker.x();
    const int my = m_ptMarker.y();
    const CLiveVideoView* main = m_pLinkedView;
    if (main != nullptr && main->m_pFrame != nullptr) {
        const int f = std::max<int>(main->m_pFrame->binningFirst, 1);
        const int gx = main->m_ptMarker.x();
        const int gy = main->m_ptMarker.y();
        switch (main->m_pFrame->rotation) {
        case 0:
            return QPoint(f * gx - cw / 2 + mx, f * gy - ch / 2 + my);
        case 90:
            return QPoint(f * gy - ch / 2 + my, sh + cw / 2 - f * gx - mx);
        case 180:
            return QPoint(sw + cw / 2 - f * gx - mx, sh + ch / 2 - f * gy - my);
        case 270:
        case -90:
            return QPoint(sw + ch / 2 - f * gy - my, f * gx - cw / 2 + mx);
        default:
            return QPoint(0, 0);
        }
    }
    const int f = std::max<int>(m_pFrame->binningFirst, 1);
    switch (m_pFrame->rotation) {
    case 0:
        return QPoint(f * mx, f * my);
    case 90:
        return QPoint(f * my, sh - f * mx);
    case 180:
        return QPoint(sw - f * mx, sh - f * my);
    case 270:
    case -90:
        return QPoint(sw - f * my, f * mx);
    default:
        return QPoint(0, 0);
    }
}

void CLiveVideoView::FinishFrame() {
    m_bHasFrame = true;
    if (CLiveVideoWindow::s_bBlackWhiteApplied)
        m_pDIB->ToGrey();
    if (m_bGrid)
        DrawGrid();
    if (m_bMarker)
        DrawMarker();
}

bool CLiveVideoView::UpdateFrame() {
    int rowLength = 0;
    if (!m_pDIB) {
        m_rcFrame = CRect(0, 0, GetFrameWidth(), GetFrameHeight());
        if (!m_rcFrame.IsRectEmpty())
            m_pDIB = std::make_unique<CVideoViewImageDIB>();
        if (m_pDIB) {
            m_pDIB->Create(32, m_rcFrame.Width(), m_rcFrame.Height());
            if (m_pCamera != nullptr) {
                m_pCamera->GetLiveFrames();
                m_pCamera->SetLiveFrameTarget(m_bDetail, m_pDIB->GetPixels(), m_pDIB->GetWidth(),
                                              m_pDIB->GetHeight(), m_pDIB->GetWidth() * 4);
            }
            rowLength = m_pDIB->GetWidth() * 4;
        }
    } else {
        rowLength = m_pDIB->GetWidth() * 4;
    }
    if (m_pCamera == nullptr)
        return false;
    if (!m_bLiveStarted) {
        SetArea();
        if (!m_bDetail)
            m_pCamera->StartLiveVideo();
        m_bLiveStarted = true;
    }
    if (!m_pDIB || !m_pDIB->HasPixels() || m_pDIB->GetWidth() <= 0)
        return false;
    if (m_pCamera->FetchLiveFrame(m_bDetail, m_pDIB->GetPixels(), rowLength) != 0)
        return false;
    FinishFrame();
    update();
    repaint();
    return true;
}

LiveVideoSurfaceSet CLiveVideoView::FrameSurface() const {
    LiveVideoSurfaceSet set;
    if (m_pDIB && m_pDIB->HasPixels() && m_pDIB->GetWidth() > 0 && m_pDIB->GetHeight() > 0)
        SetDrawingSurface(set, m_pDIB->GetPixels(), 0, static_cast<std::uint32_t>(m_pDIB->GetWidth()),
                          static_cast<std::uint32_t>(m_pDIB->GetHeight()),
                          static_cast<std::int32_t>(m_pDIB->GetRowBytes()));
    return set;
}

void CLiveVideoView::DrawGrid() {
    if (!m_pDIB || !m_pDIB->HasPixels())
        return;
    const bool explicitSizes = CGridOptionsDialog::m_bUseXYGridPixels;
    if (m_nGridCount >= 100 && !explicitSizes)
        return;
    const int w = m_pDIB->GetWidth();
    const int h = m_pDIB->GetHeight();
    double d = 0.0;
    double e = 0.0;
    if (explicitSizes) {
        d = CGridOptionsDialog::m_nYGridPixels;
        e = CGridOptionsDialog::m_nXGridPixels;
    } else {
        d = e = std::min(w, h) / (m_nGridCount + 1.0);
    }
    if (!(d > 0.0) || !(e > 0.0))
        return;
    const LiveVideoSurfaceSet surface = FrameSurface();
    for (int k = 1; k <= static_cast<int>((h - 5) / d); ++k) {
        if (m_pCamera != nullptr)
            m_pCamera->WaitForPendingTask();
        const int row = static_cast<int>(d * k);
        DrawLine(m_gridColour, row, surface, 0, 0, row, w - 1, false);
    }
    for (int k = 1; k <= static_cast<int>((w - 5) / e); ++k) {
        if (m_pCamera != nullptr)
            m_pCamera->WaitForPendingTask();
        const int column = static_cast<int>(e * k);
        DrawLine(m_gridColour, 0, surface, 0, column, h - 1, column, false);
    }
}

void CLiveVideoView::DrawMarker() {
    if (!m_pDIB || !m_pDIB->HasPixels())
        return;
    const int mx = m_ptMarker.x();
    const int my = m_ptMarker.y();
    const LiveVideoSurfaceSet surface = FrameSurface();
    const std::uint32_t green = FramePixel(0, 255, 0);
    if (!m_bDetail) {
        if (m_pCamera == nullptr || m_pFrame == nullptr)
            return;
        const SLiveVideoWindow* detail = m_pCamera->GetLiveFrames().detail;
        const int f = std::max<int>(m_pFrame->binningSecond, 1);
        const int halfW = LvvDisplayedWidth(detail) / f / 2;
        const int halfH = LvvDisplayedHeight(detail) / f / 2;
        const int w = GetFrameWidth();
        const int h = GetFrameHeight();
        int cx = mx;
        int cy = my;
        if (cx <= halfW)
            cx = halfW + 1;
        else if (cx + halfW >= w - 1)
            cx = w - halfW - 2;
        if (cy <= halfH)
            cy = halfH + 1;
        else if (cy + halfH >= h - 1)
            cy = h - halfH - 2;
        DrawLine(green, cy - halfH, surface, 0, cx - halfW, cy - halfH, cx + halfW, false);
        DrawLine(green, cy + halfH, surface, 0, cx - halfW, cy + halfH, cx + halfW, false);
        DrawLine(green, cy - halfH, surface, 0, cx - halfW, cy + halfH, cx - halfW, false);
        DrawLine(green, cy - halfH, surface, 0, cx + halfW, cy + halfH, cx + halfW, false);
        return;
    }
    DrawCircle(30, surface, green, 0, mx, my);
    DrawCircle(48, surface, green, 0, mx, my);
    DrawLine(green, my, surface, 0, mx + 30, my, mx + 47, true);
    DrawLine(green, my, surface, 0, mx - 47, my, mx - 30, true);
}

bool CLiveVideoView::IsOverlayActive() const {
    if (m_bDetail)
        return false;
    const CLiveVideoWindow* live = GetLiveWindow();
    return live != nullptr && live->IsOverlayShown() && m_pOverlay && !m_pOverlay->m_rcOverlay.IsRectEmpty();
}

void CLiveVideoView::paintEvent(QPaintEvent*) {
    ++m_nPaints;
    QPainter painter(this);
    const CRect item(rect());
    const CLiveVideoWindow* live = m_bDetail ? nullptr : GetLiveWindow();
    const bool overlayOn = live != nullptr && live->IsOverlayShown();
    if (!m_bHasFrame || !m_pDIB) {
        painter.fillRect(rect(), kLvvNoFrameGrey);
        return;
    }
    m_pDIB->Draw(&painter, item, m_rcFrame);
    if (m_pOverlay && (IsOverlayActive() || overlayOn)) {
        if (m_pOverlay->m_rcOverlay.IsRectEmpty())
            m_pOverlay->Layout(true);
        m_pOverlay->Draw(&painter);
    }
    if (!m_bDetail && overlayOn && (!m_pOverlay || !m_pOverlay->IsValid())) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(32);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(QColor(200, 200, 200));
        QRect text = rect();
        const int line = QFontMetrics(font).height();
        text.translate(0, (height() - line) / 2);
        painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromStdU16String(LoadResourceText(
                             "Drag an image file to this location to use it as an overlay", kOverlayHintTextId)));
    }
}

QPoint CLiveVideoView::MapClientToFrame(const QPoint& p) const {
    const int w = GetFrameWidth();
    const int h = GetFrameHeight();
    const int cw = std::max(width(), 1);
    const int ch = std::max(height(), 1);
    const int px = p.x();
    const int py = p.y();
    switch (m_pFrame != nullptr ? m_pFrame->rotation : 0) {
    case 90:
        return QPoint(h * py / ch, w - 1 - w * px / cw);
    case 180:
        return QPoint(w - 1 - w * px / cw, h - 1 - h * py / ch);
    case 270:
    case -90:
        return QPoint(h - 1 - h * py / ch, w * px / cw);
    default:
        return QPoint(w * px / cw, h * py / ch);
    }
}

bool CLiveVideoView::ReadFrameForClick() {
    // A back that keeps answering "under way" does not hold the user interface for ever.
    const std::uint32_t start = m_pCamera->GetTickCount();
    int result = 1;
    while (result == 1 && LvvCameraConnected(m_pCamera)) {
        result = m_pCamera->FetchLiveFrame(m_bDetail, m_pDIB->GetPixels(), 0);
        if (result != 1)
            break;
        if (m_pCamera->GetTickCount() - start >= kClickReadLimitMs)
            break;
        m_pCamera->OnIdle();
    }
    if (!LvvCameraConnected(m_pCamera)) {
        AppMessageBoxEx(LoadResourceText("The camera is nolonger available!.", kCameraGoneTextId),
                        ToWindowHandle(this), u"Vantrel", MB_OK);
        return false;
    }
    return result == 0;
}

void CLiveVideoView::OnClick(const QPoint& point, bool alt) {
    if (!m_bHasFrame)
        return;
    if (m_bGrid && alt) {
        DragNDropGrid(point);
        return;
    }
    if (IsOverlayActive() && m_pOverlay->TrackMouse(point)) {
        update();
        return;
    }
    if (!m_bDetail && m_pFrame != nullptr && m_bLiveStarted && m_pCamera != nullptr) {
        const QPoint sensor = MapClientToFrame(point);
        if (m_bNeutralTool || alt) {
            m_pCamera->SetLiveWhitePoint(sensor.y(), sensor.x());
            return;
        }
        if (m_pDIB && m_pDIB->HasPixels() && ReadFrameForClick()) {
            // The new frame carries the marker only where it now stands.
            m_ptMarker = QPoint(point.x() / m_nScale, point.y() / m_nScale);
            m_bMarker = true;
            FinishFrame();
            if (CLiveVideoDetailWindow* detail = CLiveVideoDetailWindow::OpenDetail(m_pCamera, m_pFrame->rotation, this))
                m_pLinkedView = detail->GetView();
        }
    }
    m_ptMarker = QPoint(point.x() / m_nScale, point.y() / m_nScale);
    m_bMarker = true;
    update();
    repaint();
}

void CLiveVideoView::mousePressEvent(QMouseEvent* event) {
    if (m_pDrag != nullptr) {
        if (event->button() == Qt::RightButton)
            m_pDrag->loop.quit();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    OnClick(event->position().toPoint(), (event->modifiers() & Qt::AltModifier) != 0);
}

void CLiveVideoView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_pDrag != nullptr && event->button() == Qt::LeftButton)
        m_pDrag->loop.quit();
    event->accept();
}

void CLiveVideoView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (m_pDrag != nullptr) {
        if (p.x() < 0 || p.y() < 0 || p.x() >= width() || p.y() >= height())
            return;
        const int x = std::min(std::max(static_cast<int>(p.x() / m_pDrag->rx), kMinGridCell), m_nMaxCellWidth);
        const int y = std::min(std::max(static_cast<int>(p.y() / m_pDrag->ry), kMinGridCell), m_nMaxCellHeight);
        if (x == m_pDrag->x && y == m_pDrag->y)
            return;
        m_pDrag->x = x;
        m_pDrag->y = y;
        CGridOptionsDialog::m_nXGridPixels = x;
        CGridOptionsDialog::m_nYGridPixels = y;
        if (m_pDrag->snapshot)
            m_pDIB->Copy(*m_pDrag->snapshot);
        else
            m_bHasFrame = true;
        DrawGrid();
        if (m_bMarker)
            DrawMarker();
        repaint();
        return;
    }
    UpdateCursor(p);
    if (!IsOverlayActive())
        QPushButton::mouseMoveEvent(event);
}

void CLiveVideoView::UpdateCursor(const QPoint& p) {
    if (m_bGrid && (QApplication::keyboardModifiers() & Qt::AltModifier) != 0) {
        setCursor(Qt::CrossCursor);
        return;
    }
    if (IsOverlayActive()) {
        const QRect box = m_pOverlay->m_rcOverlay.ToQRect();
        if (box.adjusted(10, 10, -10, -10).contains(p)) {
            setCursor(Qt::SizeAllCursor);
            return;
        }
        if (box.contains(p)) {
            const bool side = p.x() < box.left() + 10 || p.x() > box.right() - 10;
            setCursor(side ? Qt::SizeHorCursor : Qt::SizeVerCursor);
            return;
        }
        unsetCursor();
        return;
    }
    setCursor(m_bNeutralTool ? Qt::PointingHandCursor : Qt::CrossCursor);
}

bool CLiveVideoView::event(QEvent* event) {
    if (m_pDrag != nullptr && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && event->type() == QEvent::KeyPress)
            m_pDrag->loop.quit();
        event->accept();
        return true;
    }
    return QPushButton::event(event);
}

void CLiveVideoView::DragNDropGrid(const QPoint& click) {
    if (QWidget::mouseGrabber() != nullptr || !m_pDIB || m_pDrag != nullptr)
        return;
    CGridDrag drag;
    const int px = click.x() == 0 ? 1 : click.x();
    const int py = click.y() == 0 ? 1 : click.y();
    grabMouse();
    grabKeyboard();
    const int cw = width();
    const int ch = height();
    if (CGridOptionsDialog::m_bUseXYGridPixels) {
        drag.x = CGridOptionsDialog::m_nXGridPixels;
        drag.y = CGridOptionsDialog::m_nYGridPixels;
    } else if (m_nGridCount >= 2 && m_nGridCount <= 30) {
        int cell = std::min(cw, ch) / (m_nGridCount + 1);
        if (cell <= 0)
            cell = 1;
        drag.x = drag.y = cell;
        CGridOptionsDialog::m_nXGridPixels = cell;
        CGridOptionsDialog::m_nYGridPixels = cell;
    } else {
        drag.x = drag.y = m_nGridCount;
    }
    CGridOptionsDialog::m_bUseXYGridPixels = true;
    drag.rx = static_cast<double>(px) / std::max(drag.x, 1);
    drag.ry = static_cast<double>(py) / std::max(drag.y, 1);
    SetMaxGridCell(cw / 3, ch / 3);

    // A snapshot of a frame without the grid, so that the drag does not read frames.
    m_bGrid = false;
    bool refreshed = false;
    const std::uint32_t start = m_pCamera != nullptr ? m_pCamera->GetTickCount() : 0;
    while (m_pCamera != nullptr && !(refreshed = UpdateFrame())) {
        if (m_pCamera->GetTickCount() - start > kGridRefreshLimitMs)
            break;
        TraceLog(kLvvTraceMask, "DragNDropGrid: Waiting for refresh...");
        m_pCamera->OnIdle();
    }
    TraceLog(kLvvTraceMask, "DragNDropGrid: Refresh done! bRefresh: %s", refreshed ? "yes" : "No");
    drag.snapshot = std::make_unique<CImageDIB>();
    drag.snapshot->Copy(*m_pDIB);
    if (!drag.snapshot->HasPixels())
        drag.snapshot.reset();
    m_bGrid = true;

    m_pDrag = &drag;
    // The loss of the grab ends the drag too.
    QTimer grabWatch;
    QObject::connect(&grabWatch, &QTimer::timeout, &drag.loop, [this, &drag] {
        if (QWidget::mouseGrabber() != this)
            drag.loop.quit();
    });
    grabWatch.start(20);
    drag.loop.exec();
    grabWatch.stop();
    m_pDrag = nullptr;
    releaseKeyboard();
    releaseMouse();
    UpdateFrame();
}

bool CLiveVideoView::LoadOverlayFile(const std::string& path) {
    // The path keeps its case: file names here are case-sensitive.
    return LoadOverlay(path, true);
}

bool CLiveVideoView::LoadOverlay(const std::string& path, bool show) {
    CLiveVideoWindow* live = GetLiveWindow();
    if (live == nullptr || path.empty())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pOverlay.reset();
    try {
        m_pOverlay = std::make_unique<COverlayerImage>(path, this);
    } catch (...) {
        m_pOverlay.reset();
    }
    QApplication::restoreOverrideCursor();
    const std::u16string format =
        LoadResourceText("The overlay file extension is not supported.", kOverlayErrorTextId);
    if (m_pOverlay && !m_pOverlay->IsValid()) {
        const std::u16string text =
            format + u" LastError" + Utf8ToWString(m_pOverlay->GetLastError());
        AppMessageBoxEx(text, ToWindowHandle(this), u"Vantrel", MB_OK);
        m_pOverlay.reset();
        live->SetOverlayShown(false);
        live->UpdateOverlayControls();
        return false;
    }
    if (!m_pOverlay) {
        AppMessageBoxEx(format, ToWindowHandle(this), u"Vantrel", MB_OK);
        live->SetOverlayShown(false);
        live->UpdateOverlayControls();
        return false;
    }
    if (!m_pOverlay->m_image.hasAlphaChannel())
        m_pOverlay->m_image = m_pOverlay->m_image.convertToFormat(QImage::Format_ARGB32);
    m_pOverlay->SetAlphaMax(m_nOverlayOpacity);
    if (show) {
        live->SetOverlayShown(true);
        live->UpdateOverlayControls();
        live->ShareOverlayWithPreview(path);
    }
    return true;
}

bool CLiveVideoView::DropFiles(const QList<QUrl>& urls) {
    bool loaded = false;
    if (!urls.isEmpty()) {
        const QUrl& first = urls.front();
        // Only a regular local file with content is read, through the project's readers.
        if (first.isLocalFile()) {
            const QFileInfo info(first.toLocalFile());
            if (info.isFile() && !info.isSymLink() && info.size() > 0)
                loaded = LoadOverlayFile(info.absoluteFilePath().toStdString());
        }
    }
    if (loaded)
        update();
    if (QWidget* top = window())
        top->raise();
    return loaded;
}

void CLiveVideoView::dragEnterEvent(QDragEnterEvent* event) {
    const IAppLink* app = GetAppLink();
    const QMimeData* data = event->mimeData();
    if (data->hasUrls() ||
        (app != nullptr && !app->GetClipboardFormat().empty() &&
         data->hasFormat(QString::fromStdString(app->GetClipboardFormat()))))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CLiveVideoView::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void CLiveVideoView::dropEvent(QDropEvent* event) {
    const IAppLink* app = GetAppLink();
    const QMimeData* data = event->mimeData();
    if (app != nullptr && !app->GetClipboardFormat().empty() &&
        data->hasFormat(QString::fromStdString(app->GetClipboardFormat()))) {
        // The program's own images go to the preview window's drop handling.
        if (CLiveVideoWindow* live = GetLiveWindow())
            live->ForwardDropToPreview(data);
        event->acceptProposedAction();
        return;
    }
    if (data->hasUrls()) {
        DropFiles(data->urls());
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void CLiveVideoView::WaitOnCameraClock(std::uint32_t ms) {
    if (m_pCamera == nullptr)
        return;
    const std::uint32_t start = m_pCamera->GetTickCount();
    while (m_pCamera->GetTickCount() - start < ms) {
        const std::uint32_t before = m_pCamera->GetTickCount();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_pCamera->OnIdle();
        if (m_pCamera->GetTickCount() == before) {
            // A clock that moves by itself: let the event loop wait a little.
            QEventLoop pause;
            QTimer::singleShot(10, &pause, &QEventLoop::quit);
            pause.exec();
        }
    }
}

void CLiveVideoView::Close() {
    if (m_bLiveStarted) {
        if (m_bDetail) {
            if (m_pLinkedView != nullptr)
                m_pLinkedView->m_bMarker = false;
        } else {
            if (m_pCamera != nullptr)
                m_pCamera->StopLiveVideo();
            QApplication::setOverrideCursor(Qt::WaitCursor);
            WaitOnCameraClock(kStopWaitMs);
            QApplication::restoreOverrideCursor();
            m_bLiveStarted = false;
            CLiveVideoDetailWindow::CloseDetailIfOpen();
        }
    } else if (m_bDetail && m_pLinkedView != nullptr) {
        m_pLinkedView->m_bMarker = false;
    }
    if (m_pLinkedView != nullptr) {
        m_pLinkedView->m_pLinkedView = nullptr;
        m_pLinkedView = nullptr;
    }
    hide();
}
