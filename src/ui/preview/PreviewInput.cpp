// The preview's keyboard, mouse, wheel and cursor: clicks go to the active tool; the view
// itself pans with Shift, drags the guide grid with Alt, zooms with Ctrl and the wheel, sets
// the capture type with the function keys, keeps the colour-info measuring points editable
// whatever tool is active, and reads out the pixel under the mouse.
#include <algorithm>
#include <cmath>
#include <functional>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/DebugSettings.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/Geometry.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewTools.h"

namespace {

// Virtual-key codes.
// The debug settings' read-out switch value that turns the pixel read-out off.
constexpr int kNoPixelReadout = 100;
constexpr unsigned kVkBack = 8;
constexpr unsigned kVkShift = 16;
constexpr unsigned kVkInsert = 45;
constexpr unsigned kVkDelete = 46;
constexpr unsigned kVk0 = 48;
constexpr unsigned kVkD = 68;
constexpr unsigned kVkNumpad0 = 96;
constexpr unsigned kVkNumpadD = 100;
constexpr unsigned kVkAdd = 107;
constexpr unsigned kVkSubtract = 109;
constexpr unsigned kVkF5 = 116;
constexpr unsigned kVkF6 = 117;
constexpr unsigned kVkF7 = 118;
constexpr unsigned kVkF8 = 119;
constexpr unsigned kVkF9 = 120;
constexpr unsigned kVkF11 = 122;
// The camera kind that takes diagnostic shots.
constexpr int kDiagnosticCameraKind = 3;
constexpr unsigned kVkPlus = 187;
constexpr unsigned kVkMinus = 189;
// The Ctrl bit of the mouse flags.
constexpr unsigned kMouseControl = 0x0008;
// Preview window commands of the zoom keys.
constexpr int kZoomOutCommand = 1023;
constexpr int kZoomInCommand = 1024;
constexpr int kFitCommand = 1025;
// Cursors: pan and move; the cross of the grid drag (a system cursor).
constexpr int kPanCursor = 232;
constexpr int kCrossCursor = -2;
// The overlay's sizing cursors: its left and right edges, its top and bottom edges.
constexpr int kOverlayWidthCursor = 4004;
constexpr int kOverlayHeightCursor = 4003;
// The bands of a rectangle's edge test (HitTestRectEdge).
constexpr int kInsideBand = 1;
constexpr int kLeftBand = 2;
constexpr int kTopBand = 3;
constexpr int kRightBand = 4;
constexpr int kBottomBand = 5;
// The smallest grid cell of the grid drag.
constexpr int kMinGridCell = 8;
// The largest index of the correction's channel tables.
constexpr int kMaxTableIndex = 16383;
// The mouse flags of a detail view placed by the detail window.
constexpr unsigned kPlaceDetailFlags = static_cast<unsigned>(-7913);

bool InRect(const CRect& r, QPoint p) {
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

// Tools the measuring-point override never reaches: the correction picks and the preview
// pick of the detail window.
bool IsPickToolSlot(int tool) {
    return tool == 1 || tool == 2 || tool == 3 || tool == 5 || tool == 8;
}

// The overlay mode is on and its overlay holds a picture.
bool ShowsOverlayImage(bool overlayMode, const COverlayerImage* overlay) {
    return overlayMode && overlay && overlay->IsValid();
}

Qt::CursorShape FallbackShape(int number) {
    switch (number) {
    case kPanCursor:
        return Qt::SizeAllCursor;
    case kPointCursor:
        return Qt::PointingHandCursor;
    case kOverlayHeightCursor:
        return Qt::SizeVerCursor;
    case kOverlayWidthCursor:
        return Qt::SizeHorCursor;
    case kCrossCursor:
        return Qt::CrossCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// An event filter that hands every event to a function.
class CInputFilter : public QObject {
public:
    explicit CInputFilter(std::function<bool(QObject*, QEvent*)> handler) : m_handler(std::move(handler)) {}
    bool eventFilter(QObject* receiver, QEvent* event) override { return m_handler(receiver, event); }

private:
    std::function<bool(QObject*, QEvent*)> m_handler;
};

} // namespace

// --- modifiers and helpers ---

unsigned CPreview::ModifierFlags(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) const {
    unsigned flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= kMouseLeftButton;
    if (buttons & Qt::RightButton)
        flags |= 0x0002;
    if (modifiers & Qt::ShiftModifier)
        flags |= kMouseShift;
    if (modifiers & Qt::ControlModifier)
        flags |= kMouseControl;
    return flags;
}

bool CPreview::OverrideApplies() const {
    if (!m_pToolManager || !m_bShowMarkers || !m_neighbours.colorInfo)
        return false;
    const int active = m_pToolManager->GetCurrentIndex();
    return !IsPickToolSlot(active) && active != CToolManager::kColorInfoPickTool &&
           m_neighbours.colorInfo->GetPointCount() > 0;
}

template <typename F>
bool CPreview::WithPointTool(F&& call) {
    if (!m_pToolManager)
        return false;
    const std::uint8_t previous = m_pToolManager->GetCurrentIndex();
    m_pToolManager->SelectTool(CToolManager::kColorInfoPickTool);
    auto* tool = m_pToolManager->GetCurrentIndex() == CToolManager::kColorInfoPickTool
                     ? dynamic_cast<CColorInfoPickToolHandler*>(m_pToolManager->GetCurrentTool())
                     : nullptr;
    const bool result = tool ? call(tool) : false;
    m_pToolManager->SelectTool(previous);
    return result;
}

void CPreview::ShowCursor(int number) {
    m_nShownCursor = number;
    if (number == 0 || number == kCrossCursor)
        setCursor(QCursor(FallbackShape(number)));
    else
        setCursor(LoadAppCursor(number, FallbackShape(number)));
}

void CPreview::SetScroll(QPoint position) {
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

void CPreview::ScrollBy(int dx, int dy) {
    const QSize client = GetClientSize();
    QPoint target = GetScrollPosition() + QPoint(dx, dy);
    if (client.width() >= m_rcImage.Width())
        target.setX(0);
    if (client.height() >= m_rcImage.Height())
        target.setY(0);
    SetScroll(target);
}

// --- keys ---

bool CPreview::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
    return HandleKeyDown(key, IsCtrlKeyDown(), IsAltKeyDown(), IsShiftKeyDown(), repeat, flags);
}

bool CPreview::HandleKeyDown(unsigned key, bool ctrl, bool alt, bool, unsigned repeat, unsigned flags) {
    IPreviewWindowControls* controls = m_neighbours.windowControls;
    const bool foreground = !controls || controls->IsMainFrameForeground();
    const int active = m_pToolManager ? m_pToolManager->GetCurrentIndex() : -1;
    switch (key) {
    case kVkShift:
        if (!m_bHasImage || !foreground)
            return false;
        if (m_pToolManager && active != CToolManager::kGradationPickTool) {
            m_hSavedCursor = m_nShownCursor;
            ShowCursor(kPanCursor);
            m_bPanArmed = true;
        }
        return true;
    case kVkInsert:
    case kVk0:
    case kVkNumpad0:
        if (!ctrl)
            return false;
        if (alt) {
            if (controls)
                controls->ZoomTo100();
        } else if (m_pPreviewWindow) {
            m_pPreviewWindow->RunCommand(kFitCommand);
        }
        return true;
    case kVkD:
    case kVkNumpadD:
        if (!ctrl)
            return false;
        ResetCrop();
        return true;
    case kVkAdd:
    case kVkPlus:
        if (ctrl && m_pPreviewWindow)
            m_pPreviewWindow->RunCommand(kZoomInCommand);
        return true;
    case kVkSubtract:
    case kVkMinus:
        if (ctrl && m_pPreviewWindow)
            m_pPreviewWindow->RunCommand(kZoomOutCommand);
        return true;
    case kVkF5:
    case kVkF6:
    case kVkF7:
    case kVkF8:
    case kVkF9: {
        if (!m_pPreviewWindow)
            return true;
        const bool before = controls && controls->GetCaptureNow();
        static constexpr int kTypes[] = {0, 0, 1, 2, -1};
        const int type = kTypes[key - kVkF5];
        if (controls && key != kVkF9)
            controls->SetCaptureNow(key == kVkF5);
        CImageData* data = GetImageData();
        if (CImageDescription* d = data ? data->GetDescription() : nullptr; d && type >= 0)
            d->m_captureType = static_cast<std::uint32_t>(type == 3 ? 0 : type);
        if (controls)
            controls->RefreshCaptureControls();
        if ((key == kVkF5 || key == kVkF9) && controls) {
            if (controls->IsReadyToCapture())
                controls->OnScanFinal();
            else
                controls->SetCaptureNow(before);
        }
        return true;
    }
    case kVkF11: {
        const CDebugSettings* debug = GetDebugSettings();
        if (debug && debug->m_HardCoreDebugging && controls && controls->IsReadyToCapture() &&
            controls->GetSelectedCameraKind() == kDiagnosticCameraKind) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            controls->TakeDiagnosticShot();
            QApplication::restoreOverrideCursor();
        }
        return false;
    }
    case kVkDelete:
    case kVkBack:
        if (m_pToolManager && active != CToolManager::kColorInfoPickTool && m_bShowMarkers && m_neighbours.colorInfo &&
            m_neighbours.colorInfo->GetPointCount() > 0) {
            if (WithPointTool([&](CColorInfoPickToolHandler* tool) { return tool->OnKeyDown(key, repeat, flags); }))
                return false;
        }
        break;
    default:
        break;
    }
    CToolHandler* tool = m_pToolManager ? m_pToolManager->GetCurrentTool() : nullptr;
    return tool && tool->OnKeyDown(key, repeat, flags);
}

bool CPreview::OnKeyUp(unsigned key, unsigned, unsigned) {
    if (key != kVkShift)
        return false;
    if (m_pToolManager && m_pToolManager->GetCurrentIndex() != CToolManager::kGradationPickTool &&
        (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        if (m_bHasImage) {
            ShowCursor(m_hSavedCursor);
            m_bPanArmed = false;
            m_bPanning = false;
            if (m_bDetailPickActive) {
                if (m_neighbours.detailWindow)
                    m_neighbours.detailWindow->ActivatePickTool(true);
                m_bDetailPickActive = false;
            }
        }
    } else if (m_bPanArmed) {
        EndPan();
    }
    return true;
}

void CPreview::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers m = event->modifiers();
    const unsigned key = VirtualKeyFromQt(event->key(), m);
    if (!HandleKeyDown(key, m & Qt::ControlModifier, m & Qt::AltModifier, m & Qt::ShiftModifier,
                       event->isAutoRepeat() ? 1u : 0u, 0))
        QAbstractScrollArea::keyPressEvent(event);
}

void CPreview::keyReleaseEvent(QKeyEvent* event) {
    const unsigned key = VirtualKeyFromQt(event->key(), event->modifiers());
    if (!OnKeyUp(key, 0, 0))
        QAbstractScrollArea::keyReleaseEvent(event);
}

// --- mouse ---

void CPreview::OnLButtonDown(unsigned flags, int x, int y) {
    if (IsFullScreen())
        return;
    setFocus();
    const QPoint p = QPoint(x, y) + GetScrollPosition();
    const bool overlay = ShowsOverlayImage(m_bOverlayMode, m_pOverlay);
    if (!m_bHasImage || !m_pToolManager || !InRect(m_rcImage, p)) {
        // The overlay may reach beyond the picture: a press there can still move or size it.
        if (overlay)
            m_pOverlay->TrackMouse(QPoint(x, y));
        return;
    }
    if (GetDrawSettings().gridShown && m_bInputAlt) {
        DragNDropGrid(x, y);
        return;
    }
    // While an overlay picture is shown, presses on the picture belong to it.
    if (overlay) {
        m_pOverlay->TrackMouse(QPoint(x, y));
        return;
    }
    IPreviewWindowControls* controls = m_neighbours.windowControls;
    const bool foreground = !controls || controls->IsMainFrameForeground();
    const int active = m_pToolManager->GetCurrentIndex();
    if ((flags & kMouseShift) && foreground && active != CToolManager::kGradationPickTool) {
        StartPan(x, y);
        return;
    }
    CToolHandler* tool = m_pToolManager->GetCurrentTool();
    if (OverrideApplies()) {
        const bool took = WithPointTool([&](CColorInfoPickToolHandler* point) {
            if (!point->HitTestPoint(flags, active, x, y))
                return false;
            point->OnLButtonDown(flags, QPoint(x, y));
            return true;
        });
        if (!took && tool)
            tool->OnLButtonDown(flags, QPoint(x, y));
        return;
    }
    if (tool)
        tool->OnLButtonDown(flags, QPoint(x, y));
    if (active == 2 || active == CToolManager::kNeutralPickTool) {
        if (m_neighbours.histogram)
            m_neighbours.histogram->SyncToolButton();
        if (m_nNewImageCount == 0)
            m_nNewImageCount = 1;
    }
}

void CPreview::OnLButtonUp(unsigned flags, int x, int y) {
    if (IsFullScreen())
        return;
    if (IAppLink* app = GetAppLink())
        app->SetMouseUpPending();
    // A release while an overlay picture is shown ends the overlay's own drag, not a tool's.
    if (ShowsOverlayImage(m_bOverlayMode, m_pOverlay))
        return;
    if (m_bPanArmed) {
        EndPan();
        m_bPanning = false;
    }
    CToolHandler* tool = m_pToolManager ? m_pToolManager->GetCurrentTool() : nullptr;
    if (tool)
        tool->OnLButtonUp(flags, QPoint(x, y));
    if (OverrideApplies()) {
        WithPointTool([&](CColorInfoPickToolHandler* point) {
            if (point->m_bDragging)
                point->OnLButtonUp(flags, QPoint(x, y));
            return true;
        });
    }
}

void CPreview::OnMouseMove(unsigned flags, int x, int y) {
    if (IsFullScreen())
        return;
    IPreviewWindowControls* controls = m_neighbours.windowControls;
    if (controls && controls->IsCompactLayout()) {
        // Entering the strip shows the side panel, leaving it while docked hides it, once.
        const bool inStrip = x >= 0 && x < controls->GetSidePanelWidth();
        if (inStrip && !m_bInPanelStrip)
            controls->ShowSidePanel(true);
        else if (!inStrip && m_bInPanelStrip && controls->IsImageDockedToPanel())
            controls->ShowSidePanel(false);
        m_bInPanelStrip = inStrip;
    }
    const bool gridDrag = GetDrawSettings().gridShown && m_bInputAlt && (flags & kMouseLeftButton);
    if (gridDrag || ShowsOverlayImage(m_bOverlayMode, m_pOverlay))
        return;
    const bool foreground = !controls || controls->IsMainFrameForeground();
    const int active = m_pToolManager ? m_pToolManager->GetCurrentIndex() : -1;
    if (foreground && active != CToolManager::kGradationPickTool)
        m_bPanArmed = (flags & kMouseShift) && m_bHasImage && (flags & kMouseLeftButton);
    if (m_bPanning && m_bPanArmed) {
        PanPreview(x, y);
        return;
    }
    const QPoint p = QPoint(x, y) + GetScrollPosition();
    if (p == m_ptLastPixel)
        return;
    ShowPixelInfo(nullptr, p.x(), p.y());
    if (InRect(m_rcImage, QPoint(x + 1, y + 1)))
        IsDetailWindowShowing();
    CToolHandler* tool = m_pToolManager ? m_pToolManager->GetCurrentTool() : nullptr;
    if (!tool)
        return;
    if (IsPickToolSlot(active) || active == CToolManager::kColorInfoPickTool) {
        if (active != CToolManager::kColorInfoPickTool || m_bShowMarkers)
            tool->OnMouseMove(flags, QPoint(x, y));
        return;
    }
    if (OverrideApplies()) {
        const bool took = WithPointTool([&](CColorInfoPickToolHandler* point) {
            if (!point->HitTestPoint(flags, active, x, y))
                return false;
            point->OnMouseMove(flags, QPoint(x, y));
            return true;
        });
        if (took)
            return;
    }
    tool->OnMouseMove(flags, QPoint(x, y));
}

void CPreview::mousePressEvent(QMouseEvent* event) {
    m_bInputAlt = event->modifiers() & Qt::AltModifier;
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(ModifierFlags(event->modifiers(), event->buttons()), p.x(), p.y());
    else
        QAbstractScrollArea::mousePressEvent(event);
    m_bInputAlt = false;
}

void CPreview::mouseReleaseEvent(QMouseEvent* event) {
    m_bInputAlt = event->modifiers() & Qt::AltModifier;
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(ModifierFlags(event->modifiers(), event->buttons()), p.x(), p.y());
    QAbstractScrollArea::mouseReleaseEvent(event);
    m_bInputAlt = false;
}

void CPreview::mouseMoveEvent(QMouseEvent* event) {
    m_bInputAlt = event->modifiers() & Qt::AltModifier;
    const QPoint p = event->position().toPoint();
    const unsigned flags = ModifierFlags(event->modifiers(), event->buttons());
    m_ptCursorClient = p;
    m_nCursorFlags = flags;
    OnMouseMove(flags, p.x(), p.y());
    OnSetCursor();
    m_bInputAlt = false;
}

bool CPreview::OnMouseWheel(unsigned flags, int delta, QPoint) {
    if (IsFullScreen())
        return false;
    if (m_bInputAlt) {
        // The scroll view's wheel with the vertical bar hidden from it: it scrolls
        // horizontally and leaves the vertical position alone.
        m_bAltWheel = true;
        const bool result = ScrollViewWheel(delta);
        m_bAltWheel = false;
        return result;
    }
    if (flags & kMouseControl) {
        if (m_pPreviewWindow && delta != 0)
            m_pPreviewWindow->RunCommand(delta < 0 ? kZoomInCommand : kZoomOutCommand);
        return false;
    }
    return false;
}

QScrollBar* CPreview::GetScrollBarCtrl(Qt::Orientation bar) const {
    if (bar == Qt::Vertical)
        return m_bAltWheel ? nullptr : verticalScrollBar();
    return horizontalScrollBar();
}

bool CPreview::ScrollViewWheel(int delta) {
    // The vertical bar when the view has one that can move, else the horizontal one.
    auto movable = [](QScrollBar* bar) { return bar && bar->maximum() > bar->minimum(); };
    QScrollBar* bar = GetScrollBarCtrl(Qt::Vertical);
    if (!movable(bar))
        bar = GetScrollBarCtrl(Qt::Horizontal);
    if (!movable(bar))
        return false;
    const int lines = std::max(1, QApplication::wheelScrollLines());
    bar->setValue(bar->value() - delta * lines * bar->singleStep() / 120);
    UpdateNavigator(0, 0);
    return true;
}

void CPreview::OnEndScroll() {
    // The drop hint and the overlay are placed against the window: a scroll moves them.
    if ((m_bOverlayMode && !m_pOverlay) || (m_pOverlay && m_pOverlay->IsValid()))
        viewport()->update();
    UpdateNavigator(0, 0);
}

void CPreview::wheelEvent(QWheelEvent* event) {
    m_bInputAlt = event->modifiers() & Qt::AltModifier;
    // Qt turns the wheel with Alt into a horizontal one; the delta is the wheel's.
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const unsigned flags = ModifierFlags(event->modifiers(), event->buttons());
    const bool alt = m_bInputAlt;
    if (!IsFullScreen() && !alt && !(flags & kMouseControl)) {
        m_bInputAlt = false;
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    OnMouseWheel(flags, delta, event->position().toPoint());
    m_bInputAlt = false;
    event->accept();
}

// --- cursor ---

bool CPreview::OnSetCursor() {
    const QPoint client = m_ptCursorClient;
    const QPoint p = client + GetScrollPosition();
    const bool inImage = InRect(m_rcImage, p);
    if (IsFullScreen()) {
        ShowCursor(0);
        return true;
    }
    if (GetDrawSettings().gridShown && m_bInputAlt) {
        ShowCursor(kCrossCursor);
        return true;
    }
    if (ShowsOverlayImage(m_bOverlayMode, m_pOverlay) && !m_pOverlay->m_rcOverlay.IsRectEmpty()) {
        // Over the overlay: move inside, size at its edges. Its left band shows also beyond
        // the picture, the other bands only on it.
        int band = HitTestRectEdge(m_pOverlay->m_rcOverlay, p);
        if ((band == kTopBand || band == kRightBand || band == kBottomBand) && !inImage)
            band = 0;
        switch (band) {
        case kInsideBand:
            ShowCursor(kPanCursor);
            return true;
        case kLeftBand:
        case kRightBand:
            ShowCursor(kOverlayWidthCursor);
            return true;
        case kTopBand:
        case kBottomBand:
            ShowCursor(kOverlayHeightCursor);
            return true;
        default:
            ShowCursor(0);
            return false;
        }
    }
    IPreviewWindowControls* controls = m_neighbours.windowControls;
    const bool foreground = !controls || controls->IsMainFrameForeground();
    const int active = m_pToolManager ? m_pToolManager->GetCurrentIndex() : -1;
    if (foreground && active != CToolManager::kGradationPickTool)
        m_bPanArmed = (m_nCursorFlags & kMouseShift) && m_bHasImage;
    if (m_bPanArmed) {
        ShowCursor(kPanCursor);
        return true;
    }
    CToolHandler* tool = m_pToolManager ? m_pToolManager->GetCurrentTool() : nullptr;
    if (!m_bHasImage || !tool || !inImage)
        return active == CToolManager::kColorInfoPickTool;
    if (!IsPickToolSlot(active) && m_bShowMarkers && m_neighbours.colorInfo &&
        m_neighbours.colorInfo->GetPointCount() > 0) {
        const bool hit = WithPointTool([&](CColorInfoPickToolHandler* point) {
            return point->HitTestPoint(m_nCursorFlags, active, client.x(), client.y());
        });
        if (hit) {
            m_nShownCursor = kPointCursor;
            return true;
        }
        m_nShownCursor = 0;
        return tool->OnSetCursor(this, true);
    }
    if (active == CToolManager::kColorInfoPickTool && !m_bShowMarkers)
        return true;
    m_nShownCursor = 0;
    return tool->OnSetCursor(this, true);
}

// --- panning ---

void CPreview::StartPan(int x, int y) {
    m_bDetailPickActive = false;
    m_bPanArmed = true;
    m_bPanning = true;
    m_ptPanAnchor = QPoint(x, y);
    m_hSavedCursor = m_nShownCursor;
    ShowCursor(kPanCursor);
    if (!IsClosing() && IsDetailPickActive()) {
        m_neighbours.detailWindow->EndPreviewPick();
        if (m_pToolManager && m_pToolManager->GetCurrentIndex() != CToolManager::kCropTool)
            m_pToolManager->SelectTool(CToolManager::kCropTool);
        m_neighbours.detailWindow->PausePickTool();
        ShowCursor(kPanCursor);
        m_bDetailPickActive = true;
    }
    UpdateNavigator(0, 0);
}

void CPreview::PanPreview(int x, int y) {
    const QPoint point(x, y);
    if (point == m_ptPanAnchor)
        return;
    const QPoint delta = m_ptPanAnchor - point;
    const CRect before = GetVisibleImageRect();
    TraceLog(eTracePreview, "PanPreview before scroll: %d %d %d %d", before.left, before.top, before.right,
             before.bottom);
    ScrollBy(delta.x(), delta.y());
    const CRect after = GetVisibleImageRect();
    TraceLog(eTracePreview, "PanPreview after scroll: %d %d %d %d", after.left, after.top, after.right, after.bottom);
    m_ptPanAnchor = point;
    UpdateNavigator(0, 0);
}

void CPreview::EndPan() {
    if (m_bPanArmed) {
        ShowCursor(m_hSavedCursor);
        m_bPanArmed = false;
    }
    if (!IsClosing() && m_bDetailPickActive && m_neighbours.detailWindow)
        m_neighbours.detailWindow->ActivatePickTool(true);
    m_bDetailPickActive = false;
}

// --- the detail window's pick ---

bool CPreview::PlaceDetailView(int x, int y, int dx, int dy) {
    if (!m_pToolManager)
        return false;
    m_pToolManager->SelectTool(CToolManager::kPreviewPickTool);
    CToolHandler* tool = m_pToolManager->GetCurrentTool();
    if (!tool || m_pToolManager->GetCurrentIndex() != CToolManager::kPreviewPickTool)
        return false;
    const bool result = tool->OnMouseMove(kPlaceDetailFlags, QPoint(x, y));
    if (dx != 0 || dy != 0)
        ScrollBy(dx, dy);
    return result;
}

bool CPreview::IsDetailPickActive() {
    return m_neighbours.detailWindow && !IsClosing() && m_neighbours.detailWindow->IsPreviewPickPicking();
}

bool CPreview::CancelDetailPick() {
    if (IsClosing() || !IsDetailPickActive())
        return false;
    return m_neighbours.detailWindow->EndPreviewPick();
}

// --- the grid drag ---

void CPreview::DragNDropGrid(int x, int y) {
    IPreviewGridSpacing* source = m_neighbours.gridSpacing;
    if (QWidget::mouseGrabber() || !source || m_pGridLoop)
        return;
    const CGridSpacing before = source->GetGridSpacing();
    CGridSpacing spacing = before;
    const int n = GetDrawSettings().gridLines;
    const int width = m_rcImage.Width();
    const int height = m_rcImage.Height();
    if (!spacing.useXYGridPixels && n >= 2 && n <= 30) {
        int cell = std::min(width, height) / (n + 1);
        if (cell <= 0)
            cell = 1;
        spacing.xGridPixels = spacing.yGridPixels = cell;
    }
    spacing.useXYGridPixels = true;
    source->SetGridSpacing(spacing);
    m_fGridDivX = static_cast<float>(spacing.xGridPixels) / static_cast<float>(x != 0 ? x : 1);
    m_fGridDivY = static_cast<float>(spacing.yGridPixels) / static_cast<float>(y != 0 ? y : 1);
    m_szMaxGridCell = QSize(width / 3, height / 3);

    QWidget* port = viewport();
    QPointer<CPreview> self(this);
    QEventLoop loop;
    m_pGridLoop = &loop;
    bool ended = false;
    auto end = [&] {
        ended = true;
        loop.quit();
    };
    CInputFilter filter([&](QObject* receiver, QEvent* event) {
        if (ended)
            return false;
        if (!self || IsAppClosing() || QWidget::mouseGrabber() != port) {
            end();
            return false;
        }
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            end();
            return true;
        }
        if (receiver != port)
            return false;
        if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            end();
            return true;
        }
        if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            end();
            return true;
        }
        if (type != QEvent::MouseMove)
            return false;
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (p.x() < 0 || p.y() < 0)
            return true;
        CGridSpacing next = source->GetGridSpacing();
        const int nx = std::clamp(static_cast<int>(p.x() / m_fGridDivX), kMinGridCell,
                                  std::max(kMinGridCell, m_szMaxGridCell.width()));
        const int ny = std::clamp(static_cast<int>(p.y() / m_fGridDivY), kMinGridCell,
                                  std::max(kMinGridCell, m_szMaxGridCell.height()));
        if (nx != next.xGridPixels || ny != next.yGridPixels) {
            TraceLog(eTracePreview,
                     "DragNDropGrid: cursorPoint.x :%i cursorPoint.y :%i CGridOptionsDialog::m_nXGridPixels :%i "
                     "CGridOptionsDialog::m_nYGridPixels :%i nX :%i nY :%i",
                     p.x(), p.y(), next.xGridPixels, next.yGridPixels, nx, ny);
            next.xGridPixels = nx;
            next.yGridPixels = ny;
            source->SetGridSpacing(next);
            port->repaint();
        }
        return true;
    });
    QCoreApplication* app = QCoreApplication::instance();
    const QMetaObject::Connection gone = QObject::connect(this, &QObject::destroyed, &loop, [&] { end(); });
    const QMetaObject::Connection quitting = QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, [&] { end(); });
    port->grabMouse();
    app->installEventFilter(&filter);
    if (!IsAppClosing())
        loop.exec();
    app->removeEventFilter(&filter);
    QObject::disconnect(gone);
    QObject::disconnect(quitting);
    // A drag cut short by the view's end or the application's closing leaves the grid as
    // it was.
    if (!self || IsAppClosing()) {
        source->SetGridSpacing(before);
        if (self)
            m_pGridLoop = nullptr;
        return;
    }
    m_pGridLoop = nullptr;
    if (QWidget::mouseGrabber() == port)
        port->releaseMouse();
    port->update();
}

// --- the pixel read-out ---

void CPreview::ShowPixelInfo(const std::uint16_t* values, int x, int y) {
    const QPoint p(x, y);
    const CDebugSettings* debug = GetDebugSettings();
    const bool readout = !(debug && debug->m_PixelReadoutSwitch == kNoPixelReadout);
    CImageData* data = readout && m_bHasImage && InRect(m_rcImage, p) ? GetImageData() : nullptr;
    if (data) {
        std::uint16_t source[3] = {0, 0, 0};
        std::uint16_t output[3] = {0, 0, 0};
        CImageCorrection* correction = data->GetCorrection();
        const int w = m_rcImage.Width();
        const int h = m_rcImage.Height();
        const int px = x - m_rcImage.left;
        const int py = y - m_rcImage.top;
        if (!values) {
            const int radius = std::max(GetDrawSettings().pickerSize, 0);
            const std::uint16_t* full = nullptr;
            int fullWidth = 0;
            int fullHeight = 0;
            if (!GetFullImageSamplePicture(full, fullWidth, fullHeight))
                full = nullptr, fullWidth = fullHeight = 0;
            data->SamplePixel(source[1], source[2], false, radius, px, py, w, h, source[0], full, fullWidth,
                              fullHeight);
            data->SamplePixel(output[1], output[2], true, radius, px, py, w, h, output[0], full, fullWidth,
                              fullHeight);
        } else {
            // Given values go through the correction's channel tables (14-bit indexes);
            // without tables there is no read-out.
            std::copy(values, values + 3, source);
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t* table = correction ? correction->GetChannelTable(c) : nullptr;
                if (!table) {
                    m_ptLastPixel = p;
                    return;
                }
                output[c] = table[std::min<int>(values[c], kMaxTableIndex)];
            }
        }
        if (correction) {
            // One pixel: three values.
            correction->ApplyColorCorrection(output, 3, output);
            correction->ApplyLuminanceCurve(output, nullptr, 1);
        }
        if (m_neighbours.colorInfo)
            m_neighbours.colorInfo->UpdateReadout(QPoint(px, py), QSize(w, h), source, output);
        if (CToolHandler* tool = m_pToolManager ? m_pToolManager->GetCurrentTool() : nullptr)
            tool->ShowPixelValue(px, py, 0, output[0], output[1], output[2]);
        if (m_neighbours.histogram)
            m_neighbours.histogram->MarkValues(m_neighbours.histogram->ShowsOutput() ? output : source);
    }
    m_ptLastPixel = p;
}

void CPreview::ReadColorAtCursor() {
    if (m_ptLastPixel.x() == kNoLastPixel || !m_bHasImage || !InRect(m_rcImage, m_ptLastPixel))
        return;
    ShowPixelInfo(nullptr, m_ptLastPixel.x(), m_ptLastPixel.y());
}

// --- the crop reset of Ctrl+D ---

bool CPreview::IsCropEmpty() {
    return !m_pCropTracker || m_pCropTracker->m_rect.IsRectEmpty();
}

void CPreview::ResetCrop() {
    ResetCropTracker();
}

void CPreview::ClearCrop() {
    // No crop: the empty rectangle makes the whole source the crop frame, and the output
    // fields follow.
    if (!m_pCropTracker || !m_pPreviewWindow || !GetImageData())
        return;
    m_pCropTracker->m_rect = CRect();
    m_pCropTracker->CommitCropFrame(true);
}

void CPreview::ResetCropTracker() {
    if (!m_pCropTracker)
        return;
    // The tracker rebuilds its rectangle (document coordinates) from the crop frame.
    m_pCropTracker->m_rect = CRect();
    m_pCropTracker->UpdateTrackerRect();
    // The application refreshes the histogram (over a shown image) and the exposure window;
    // without an image the histogram window is refreshed here.
    if (IAppLink* app = GetAppLink())
        app->UpdateHistogramAndExposure();
    if (!m_bHasImage && m_neighbours.histogram)
        m_neighbours.histogram->UpdateHistograms();
    RecordSetupChange(3);
    viewport()->update();
}
