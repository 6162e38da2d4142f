// The preview's zoom: the zoom steps, SetZoom (the one place the zoom changes), the zoom
// commands that keep the view's centre, the fit to the client area, and the suppression of
// repaints while a zoom is applied.
#include <algorithm>
#include <atomic>
#include <cmath>

#include <QApplication>
#include <QScrollBar>

#include "ui/preview/BufferHandler.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/DebugSettings.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/OverlayerImage.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"

namespace {

// Zoom steps in percent.
constexpr int kZoomSteps[] = {2, 5, 10, 15, 20, 25, 33, 50, 66, 100, 200, 300, 400, 600, 800};
constexpr float kZoomEpsilon = 1.1920929e-7f;
constexpr float kMaxZoomIn = 20000.0f;
constexpr float kMinZoomOut = 20.0f;
// The largest raw image side a zoom-in may reach.
constexpr double kMaxZoomedRawSide = 32767.0;

// A shown off-screen parameter window is refreshed and given the line.
void LogToParams(IOffscreenParamWindow* window, const char* line) {
    if (window && window->IsWindowVisible()) {
        window->Refresh();
        window->Log(line);
    }
}

// True until the process's first SetZoom: that one is always applied.
std::atomic<bool> gFirstZoom{true};

} // namespace

void CPreview::ResetFirstZoom() {
    gFirstZoom.store(true);
}

void CPreview::MessageBeep() {
    QApplication::beep();
}

QSize CPreview::GetClientSize() const {
    if (!isVisible())
        return maximumViewportSize();
    // The client area that the total size leaves once its scroll bars show: known at once, as
    // the viewport itself only follows a new total size with the next layout pass. Without it
    // a zoom whose vertical bar makes the picture a few pixels wider than the client set no
    // horizontal range, and those columns could not be scrolled to.
    QSize client = maximumViewportSize();
    const int vbar = verticalScrollBar()->sizeHint().width();
    const int hbar = horizontalScrollBar()->sizeHint().height();
    const bool hAsNeeded = horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
    const bool vAsNeeded = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
    bool needH = hAsNeeded && m_totalSize.width() > client.width();
    bool needV = vAsNeeded && m_totalSize.height() > client.height();
    if (needV && !needH)
        needH = hAsNeeded && m_totalSize.width() > client.width() - vbar;
    if (needH && !needV)
        needV = vAsNeeded && m_totalSize.height() > client.height() - hbar;
    if (needV)
        client.rwidth() -= vbar;
    if (needH)
        client.rheight() -= hbar;
    return client;
}

int CPreview::GetNextZoomStep(int zoom, bool up) {
    const double p = zoom * 100.0 / 1000.0;
    if (up) {
        if (p < 2.0)
            return 20;
        const double t = p * 1.1;
        std::size_t last = 0;
        for (std::size_t i = 0; i < std::size(kZoomSteps) && kZoomSteps[i] <= t; ++i)
            last = i;
        const int step = last + 1 < std::size(kZoomSteps) ? kZoomSteps[last + 1] : kZoomSteps[last];
        return step * 10;
    }
    const double t = p * 0.9;
    int result = zoom;
    for (int step : kZoomSteps)
        if (step < t)
            result = step * 10;
    return result;
}

QPoint CPreview::GetCenteredScrollPos(float a, float b) const {
    const QSize client = GetClientSize();
    const int hw = client.width() / 2;
    const int hh = client.height() / 2;
    const QPoint scroll = GetScrollPosition();
    if (a <= 0.0f)
        return QPoint(0, 0);
    const auto x = static_cast<int>(static_cast<std::int64_t>(b) * (scroll.x() + hw) / static_cast<std::int64_t>(a)) - hw;
    const auto y = static_cast<int>(static_cast<std::int64_t>(b) * (scroll.y() + hh) / static_cast<std::int64_t>(a)) - hh;
    return QPoint(std::max(x, 0), std::max(y, 0));
}

float CPreview::ComputeFitZoom(bool fromClient) const {
    if (m_szImage.width() <= 0 || m_szImage.height() <= 0)
        return m_fZoom;
    const QSize available = fromClient ? GetClientSize() : m_totalSize;
    const auto zx = static_cast<std::uint32_t>(std::max(available.width() + 1, 0)) * 1000u /
                    static_cast<std::uint32_t>(m_szImage.width());
    const auto zy = static_cast<std::uint32_t>(std::max(available.height() + 1, 0)) * 1000u /
                    static_cast<std::uint32_t>(m_szImage.height());
    // An image far wider than the client would give 0, and a zoomed size of 0 after it.
    return static_cast<float>(std::max(std::min(zx, zy), 1u));
}

bool CPreview::BeginNoRedraw() {
    if (m_nRedrawLock == 0)
        setUpdatesEnabled(false);
    ++m_nRedrawLock;
    return true;
}

void CPreview::EndNoRedraw() {
    if (m_nRedrawLock <= 0)
        return;
    if (--m_nRedrawLock == 0) {
        setUpdatesEnabled(true);
        viewport()->repaint();
    }
}

void CPreview::LeaveHires() {
    EmptyValidRegion();
    m_bLowresUpdateWanted = true;
    if (m_pPreviewWindow && !IsClosing())
        m_pPreviewWindow->SetWorkingTitle(false);
}

int CPreview::SetZoom(std::uint32_t zoom) {
    const auto value = static_cast<float>(zoom);
    if (std::fabs(value - m_fZoom) <= kZoomEpsilon && !gFirstZoom.load() && !m_bForceZoom)
        return 4;
    gFirstZoom.store(false);
    m_bForceZoom = false;
    KillUpdate(kWaitInfinite);

    const bool wasActive = IsHiresActive();
    const double oldScale = 1.0 / GetReductionFactor();
    const float oldZoom = m_fZoom;
    const CRect oldImage = m_rcImage;
    const bool oldDoNotDraw = GetDoNotDraw();
    m_fZoom = value;
    m_rcImage = CRect(0, 0, static_cast<int>(std::lround(value * m_szImage.width() / 1000.0)),
                      static_cast<int>(std::lround(value * m_szImage.height() / 1000.0)));
    // The crop tracker follows the image rectangle (the overlay too, once there is one).
    if (!(m_rcImage == oldImage) && m_pCropTracker)
        m_pCropTracker->UpdateTrackerRect();
    if (!(m_rcImage == oldImage) && m_pOverlay)
        m_pOverlay->Layout(true);
    std::int16_t status;
    {
        std::lock_guard lock(m_crUpdateState);
        status = m_UpdateThreadParam.status;
    }
    if (!wasActive) {
        if (status == 2) {
            SetDoNotDraw(true);
            EmptyValidRegion();
        }
        TraceLog(eTracePreview, "SetZoom:Cancelled All hires redrawing");
        if (m_pBufferHandler)
            m_pBufferHandler->Reset(false);
    }
    if (m_bFitPending)
        return 4;

    BeginNoRedraw();
    m_bZoomInProgress = true;
    SetScrollSizes(m_rcImage.Width(), m_rcImage.Height());
    const bool active = IsHiresActive();
    if (active)
        ShowStatusText(kUpdatingStatusText);
    const bool factorChanged = std::fabs(1.0 / GetReductionFactor() - oldScale) > kZoomEpsilon;
    const CRect mapped = ViewToOffscreen(m_rcImage, false);
    const bool needResize = factorChanged || (active && (mapped.Width() > m_ImageDIB.GetWidth() ||
                                                         mapped.Height() > m_ImageDIB.GetHeight()));
    bool replaced = false;
    bool resized = true;
    const CDebugSettings* debug = GetDebugSettings();
    if (needResize || (debug && debug->m_AlwaysResizeOffscreen)) {
        if (wasActive && !active) {
            if (m_bDestinationChanged) {
                m_bDestinationChanged = false;
                m_bWaitHiresResult = active;
            }
            LogToParams(m_neighbours.offscreenParams, "CPreview::SetZoom m_bWaitHiresResult = true");
            resized = ResizeOffscreen(m_rcOffscreen, replaced);
            m_bWaitHiresResult = false;
            LogToParams(m_neighbours.offscreenParams, "CPreview::SetZoom m_bWaitHiresResult = false");
        } else if (active && m_pOffscreenConverter) {
            const CXRect view = m_pOffscreenConverter->GetViewRect();
            const double scale = 1.0 / GetReductionFactor();
            int left = static_cast<int>(std::lround(view.m_left * scale));
            int top = static_cast<int>(std::lround(view.m_top * scale));
            int right = static_cast<int>(std::lround(view.m_right * scale));
            int bottom = static_cast<int>(std::lround(view.m_bottom * scale));
            CImageData* data = GetImageData();
            if (const CImageDescription* description = data ? data->GetDescription() : nullptr)
                description->TransformRect(left, top, right, bottom, m_szHiresSource.width(),
                                           m_szHiresSource.height(), true);
            if (m_bDestinationChanged) {
                m_bDestinationChanged = false;
                m_bWaitHiresResult = true;
            }
            resized = ResizeOffscreen(CRect(left, top, right, bottom), replaced);
        }
    }
    if (!resized) {
        ShowLastError(__LINE__);
        m_fZoom = oldZoom;
        m_rcImage = oldImage;
        SetDoNotDraw(oldDoNotDraw);
        EndNoRedraw();
        m_bZoomInProgress = false;
        return 4;
    }
    // The renderer's destination follows the new zoom at once, not with the next idle pass.
    UpdateHiresDestination();
    if ((replaced && active) || (!active && factorChanged)) {
        TraceLog(eTracePreview, "SetZoom:Cancelled All hires redrawing");
        if (m_pBufferHandler)
            m_pBufferHandler->Reset(false);
    }
    if (!active) {
        if (wasActive || status == 2)
            LeaveHires();
    } else if (!wasActive) {
        EmptyValidRegion();
    }
    m_bDrawScannedLines = false;
    const int result = !wasActive ? (active ? 1 : 0) : (active ? 2 : 3);
    EndNoRedraw();
    m_bZoomInProgress = false;
    return result;
}

bool CPreview::CanZoomIn() {
    ICaptureFlowLink* flow = m_pPreviewWindow ? m_pPreviewWindow->GetCaptureFlow() : nullptr;
    int width = 0;
    int height = 0;
    if (!flow || !flow->HasCurrentFile() || !flow->GetCurrentRawImageSize(width, height))
        return true;
    const double step = GetNextZoomStep(static_cast<int>(m_fZoom), true) / 1000.0;
    const double zoomedWidth = std::floor(step * width);
    const double zoomedHeight = std::floor(step * height);
    return std::min(zoomedWidth, zoomedHeight) <= kMaxZoomedRawSide;
}

void CPreview::ClearShadowSwitch(const char* trace) {
    if (m_pOffscreenConverter && m_pOffscreenConverter->m_shadowBuffer) {
        // The trace keeps its old words although the switch is cleared.
        TraceLog(eTracePreview, "%s", trace);
        m_pOffscreenConverter->m_shadowBuffer = false;
    }
}

void CPreview::ScrollToCentre(const QPoint& centre) {
    const QSize client = GetClientSize();
    horizontalScrollBar()->setValue(m_rcImage.Width() > client.width() ? centre.x() : 0);
    verticalScrollBar()->setValue(m_rcImage.Height() > client.height() ? centre.y() : 0);
}

bool CPreview::HandOverHires(bool hires) {
    const bool hiresMode = m_bHiresMode;
    if (hires) {
        // The low-resolution picture is painted once without the high-resolution mode.
        m_bHiresMode = false;
        if (IAppLink* app = GetAppLink())
            app->SetPreviewStateBits(kStateSuspendRenders | kStateHiresFollowUp, false);
        if (m_ImageDIB.m_bCropMask)
            m_ImageDIB.SetNominalSizeMark(true);
        if (m_bNoNavigator)
            RequestUpdate(kSynchronousUpdateCode, 0);
        m_bNoNavigator = false;
    }
    return hiresMode;
}

void CPreview::FinishZoom(bool waited) {
    if (m_bHasImage && IsHiresActive()) {
        if (RequestHiresArea(ViewToOffscreen(GetVisibleRect(), false), true)) {
            if (m_pPreviewWindow)
                m_pPreviewWindow->RestoreMonitorGammaRamp();
            ShowStatusText(0);
        }
    }
    if (waited)
        m_bWaitHiresResult = true;
    if (!m_bWaitHiresResult && !m_bHiresMode)
        UpdateNavigator(0, 0);
}

void CPreview::ApplyZoomStep(int zoom, const QPoint& centre) {
    m_bLowresUpdateWanted = false;
    const int result = SetZoom(static_cast<std::uint32_t>(zoom));
    const bool hires = m_bHasImage && IsHiresActive();
    bool waited = false;
    if (result != 4) {
        if (!hires && m_bLowresUpdateWanted)
            RequestUpdate(0, 0);
        m_bLowresUpdateWanted = false;
        if (m_pCropTracker)
            m_pCropTracker->UpdateTrackerRect();
        m_bZoomInProgress = true;
        ScrollToCentre(centre);
        viewport()->update();
        m_bZoomInProgress = false;
        if (m_bWaitHiresResult && IsHiresActive()) {
            waited = true;
            m_bWaitHiresResult = false;
        }
    }
    const bool hiresMode = HandOverHires(hires);
    EndNoRedraw();
    m_ImageDIB.SetNominalSizeMark(false);
    m_bHiresMode = hiresMode;
    FinishZoom(waited);
}

void CPreview::ZoomIn() {
    if (IsClosing() || !CanZoomIn()) {
        MessageBeep();
        return;
    }
    if (!(m_fZoom < kMaxZoomIn))
        return;
    const int step = GetNextZoomStep(static_cast<int>(m_fZoom), true);
    const QPoint centre = GetCenteredScrollPos(m_fZoom, static_cast<float>(step));
    ClearShadowSwitch("CPreview::ZoomIn: m_bUsingShadowBuffer to TRUE");
    BeginNoRedraw();
    ApplyZoomStep(step, centre);
}

void CPreview::ZoomOut() {
    TraceLog(eTracePreview, "CPreview::ZoomOut ENTERING");
    if (IsClosing() || !(m_fZoom > kMinZoomOut))
        return;
    const int step = std::max(GetNextZoomStep(static_cast<int>(m_fZoom), false), static_cast<int>(kMinZoomOut));
    const QPoint centre = GetCenteredScrollPos(m_fZoom, static_cast<float>(step));
    BeginNoRedraw();
    ClearShadowSwitch("CPreview::ZoomOut: m_bUsingShadowBuffer to TRUE");
    ApplyZoomStep(step, centre);
}

void CPreview::ZoomTo100() {
    const QPoint centre = GetCenteredScrollPos(m_fZoom, 1000.0f);
    BeginNoRedraw();
    bool waited = false;
    if (SetZoom(1000u) != 4) {
        if (m_pCropTracker)
            m_pCropTracker->UpdateTrackerRect();
        m_bZoomInProgress = true;
        ScrollToCentre(centre);
        viewport()->update();
        m_bZoomInProgress = false;
        if (m_bWaitHiresResult && IsHiresActive()) {
            waited = true;
            m_bWaitHiresResult = false;
        }
    }
    EndNoRedraw();
    if (waited)
        m_bWaitHiresResult = true;
    UpdateNavigator(0, 0);
}

bool CPreview::FitOnce() {
    const QSize client = GetClientSize();
    if (client.height() == m_rcImage.bottom || client.width() == m_rcImage.right || m_szImage.width() == 0 ||
        m_szImage.height() == 0)
        return false;
    const auto zoom = static_cast<std::uint32_t>(ComputeFitZoom(true));
    if (SetZoom(zoom) == 4)
        return false;
    if (m_pCropTracker)
        m_pCropTracker->UpdateTrackerRect();
    viewport()->repaint();
    return true;
}

void CPreview::FitToPage() {
    if (m_bFitPending)
        return;
    m_bLowresUpdateWanted = false;
    const QSize client = GetClientSize();
    const bool barsShown = client.width() < m_rcImage.Width() || client.height() < m_rcImage.Height();
    ClearShadowSwitch("CPreview::FitToPage: m_bUsingShadowBuffer to TRUE");
    BeginNoRedraw();
    if (FitOnce() && barsShown && GetClientSize() != client)
        FitOnce();
    const bool hires = m_bHasImage && IsHiresActive();
    if (!hires && m_bLowresUpdateWanted)
        RequestUpdate(0, 0);
    bool waited = false;
    if (m_bWaitHiresResult && IsHiresActive()) {
        waited = true;
        m_bWaitHiresResult = false;
    }
    const bool hiresMode = HandOverHires(hires);
    const QSize now = GetClientSize();
    if (now.width() < m_rcImage.Width() || now.height() < m_rcImage.Height()) {
        const int width = m_rcImage.Width() > now.width() ? m_rcImage.Width() / 4 * 4 : m_rcImage.Width();
        const int height = m_rcImage.Height() > now.height() ? m_rcImage.Height() / 4 * 4 : m_rcImage.Height();
        const bool noNavigator = m_bNoNavigator;
        m_bNoNavigator = hiresMode;
        SetScrollSizes(width, height);
        m_bNoNavigator = noNavigator;
    }
    EndNoRedraw();
    m_ImageDIB.SetNominalSizeMark(false);
    m_bHiresMode = hiresMode;
    FinishZoom(waited);
}
