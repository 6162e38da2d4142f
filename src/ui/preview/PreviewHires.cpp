// The preview's high-resolution path: zoomed beyond the low-resolution picture, the visible
// area is rendered by the buffer handler's worker at the zoom's resolution into the
// off-screen picture (or its shadow, swapped in when finished). The application's idle
// handler drives it through CheckOffscreen.
#include <algorithm>
#include <string>

#include "ui/preview/BufferHandlerPC.h"
#include "core/DebugSettings.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/preview/Preview.h"

namespace {

CXRect HiresXRect(const CRect& r) {
    return CXRect(r.left, r.top, r.right, r.bottom);
}

CRect HiresRect(const CXRect& r) {
    return CRect(r.m_left, r.m_top, r.m_right, r.m_bottom);
}

const char* YesNo(bool value) {
    return value ? "Yes" : "No";
}

std::string RectText(const CRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Systems with the high-resolution path: NT, 2000, XP, Server 2003, Vista and XP x64.
bool IsHiresSystem(int id) {
    return id == 1 || id == 2 || id == 3 || id == 9 || id == 10 || id == 11;
}

// The narrowest rectangle a capture is rendered in.
constexpr int kMinCaptureRectSide = 16;
// A narrower rectangle grows to the right when it starts left of this.
constexpr int kCaptureGrowRightBelow = 17;

} // namespace

void CPreview::SetHiresMode(bool on) {
    if (on == m_bHiresMode)
        return;
    if (on) {
        std::string name;
        int id = 0;
        GetWindowsVersion(name, id);
        const CDebugSettings* debug = GetDebugSettings();
        if (!IsHiresSystem(id) || (debug && debug->m_SimulateWin98SE)) {
            TraceLog(eTracePreview, "CPreview::SetHiresMode HiresMode is disabled under %s", name.c_str());
            m_bHiresMode = false;
            return;
        }
    }
    m_bHiresMode = on;
    if (on && IsHiresActive() && m_pOffscreenConverter && m_pBufferHandler) {
        const int n = GetReductionFactor();
        const CXRect view = m_pOffscreenConverter->GetViewRect();
        const CRect r(view.m_left / n, view.m_top / n, (view.m_left + m_szHiresSource.width()) / n,
                      (view.m_top + m_szHiresSource.height()) / n);
        if (r.Width() > 0 && r.Height() > 0) {
            TraceLog(eTracePreview, "SetHiresMode:Cancelled All hires redrawing");
            m_pBufferHandler->Reset(false);
            bool replaced = false;
            if (!ResizeOffscreen(r, replaced))
                ShowLastError(__LINE__);
            UpdateHiresDestination();
        }
    }
    if (!IsClosing() && m_neighbours.windowControls &&
        !(m_neighbours.histogram && m_neighbours.histogram->ShowsLiveHistogram()))
        m_neighbours.windowControls->RefreshHiresControls();
}

CRect CPreview::GetHiresTargetRect() const {
    return m_pOffscreenConverter ? HiresRect(m_pOffscreenConverter->GetImageRect()) : CRect(0, 0, 0, 0);
}

void CPreview::FlushHiresBuffer() {
    if (m_pBufferHandler)
        m_pBufferHandler->Flush(false);
    StopHiresCaptureSource();
}

void CPreview::SetConverterDestination(CPreviewImageDIB& target, const CRect& imageRect) {
    if (!m_pOffscreenConverter)
        return;
    m_pOffscreenConverter->SetDestination(HiresXRect(imageRect), static_cast<std::uint16_t>(target.GetRowBytes()),
                                          target.GetPixels(), nullptr);
}

void CPreview::UpdateHiresDestination() {
    if (!IsHiresActive() || !m_pOffscreenConverter)
        return;
    const int n = GetReductionFactor();
    const CRect view = HiresRect(m_pOffscreenConverter->GetViewRect().Shrunk(n));
    CRect d = view;
    CImageData* data = GetImageData();
    if (const CImageDescription* description = data ? data->GetDescription() : nullptr)
        description->TransformRect(d.left, d.top, d.right, d.bottom, view.Width(), view.Height(), true);
    // The picture is rendered turned: after a quarter turn the destination's rows are as long
    // as the unturned picture is high, and the picture takes the destination's sides (the
    // unturned ones would let the rows run past its end).
    const bool shadow = m_pOffscreenConverter->m_shadowBuffer;
    if (!shadow &&
        (d.Width() > m_ImageDIB.GetWidth() || d.Height() > m_ImageDIB.GetHeight() || m_bWaitHiresResult)) {
        if (!SetDimensions(d.Width(), d.Height()))
            return;
    }
    const bool changed = !(HiresXRect(d) == m_pOffscreenConverter->GetImageRect());
    if (!shadow)
        SetConverterDestination(m_ImageDIB, d);
    if (changed) {
        m_bWaitHiresResult = true;
        if (m_neighbours.offscreenParams) {
            m_neighbours.offscreenParams->Refresh();
            m_neighbours.offscreenParams->Log("CPreview::UpdateHiresDestination m_bWaitHiresResult = true");
        }
    }
    if (m_neighbours.offscreenParams && m_neighbours.offscreenParams->IsWindowVisible())
        m_neighbours.offscreenParams->Refresh();
}

bool CPreview::SwapHiresImages(bool useShadow, bool updateNow) {
    TraceLog(eTracePreview, "SwapHiresImages(bUseShadow:%s,bUpdateNow:%s)", YesNo(useShadow), YesNo(updateNow));
    if (!m_pBufferHandler || !m_pOffscreenConverter)
        return false;
    CPreviewImageDIB& target = useShadow ? m_ShadowImageDIB : m_ImageDIB;
    {
        // The copy takes the target's own lock; the source is held here.
        CPreviewImageDIB& source = useShadow ? m_ImageDIB : m_ShadowImageDIB;
        std::lock_guard lock(source.GetMutex());
        target.Copy(source);
    }
    if (!target.HasPixels())
        return false;
    SetConverterDestination(target, HiresRect(m_pOffscreenConverter->GetImageRect()));
    m_pOffscreenConverter->m_shadowBuffer = useShadow;
    if (!useShadow && updateNow) {
        viewport()->update();
        viewport()->repaint();
        UpdateNavigator(1, 0);
    }
    return true;
}

std::int16_t CPreview::GetHiresRedrawMethod() {
    const CDebugSettings* debug = GetDebugSettings();
    return debug ? debug->m_HiresRedrawMethod : 0;
}

bool CPreview::CheckOffscreen() {
    // A diagnostic redraw method drives the renderer from the paint instead.
    if (!IsHiresActive() || !m_pBufferHandler || !m_pOffscreenConverter || GetHiresRedrawMethod() != 0)
        return false;
    CheckHiresCaptureSource();
    const CRect visible = ViewToOffscreen(GetVisibleRect(), true);
    bool visibleReady = false;
    if (!visible.IsRectEmpty())
        visibleReady = m_pBufferHandler->RequestArea(HiresXRect(visible), true);
    auto* desktop = dynamic_cast<CBufferHandlerPC*>(m_pBufferHandler.get());
    const CRect finished = HiresRect(m_pBufferHandler->ProcessReplies());
    const CRect total = desktop ? HiresRect(desktop->GetTotalValidBounds()) : CRect();
    bool result = false;
    if (!finished.IsRectEmpty()) {
        AddValidRect(finished);
        const bool whole = desktop && desktop->IsMissingWholeImage();
        TraceLog(eTracePreview, "bMissingWholeImage:%s ValidRect:%s TotalValidBounds:%s", whole ? "yes" : "no",
                 RectText(finished).c_str(), RectText(total).c_str());
        if (!IsClosing() && m_pPreviewWindow)
            m_pPreviewWindow->SetWorkingTitle(whole);
        m_bShowLowresResult = false;
        if (m_pOffscreenConverter->m_shadowBuffer) {
            TraceLog(eTracePreview, "Draws valid area now GetDoNotDraw:%s CanDrawOnScreen:%s GetShowTinyPreviewFirst:%s",
                     YesNo(m_bDoNotDraw), YesNo(IsUpdateIdle()), YesNo(m_bFitPending));
            SwapHiresImages(false, true);
            if (whole)
                SwapHiresImages(true, false);
            if (visibleReady) {
                TraceLog(eTracePreview, "Visible area ready");
                ShowStatusText(0);
            }
        } else if (!m_pBufferHandler->HasPendingWork(false)) {
            if (visibleReady)
                TraceLog(eTracePreview, "Visible area ready");
            ShowStatusText(0);
        }
        if (IAppLink* app = GetAppLink())
            app->SetPreviewStateBits(kStateHiresFollowUp, false);
        SetDoNotDraw(false);
        m_bRelayoutHires = false;
        result = true;

        CRect shown = OffscreenToView(finished);
        const QPoint scroll = GetScrollPosition();
        shown.OffsetRect(-scroll.x(), -scroll.y());
        const CRect client(0, 0, viewport()->width(), viewport()->height());
        shown = CRect(std::max(shown.left, client.left), std::max(shown.top, client.top),
                      std::min(shown.right, client.right), std::min(shown.bottom, client.bottom));
        bool repainted = false;
        if (!shown.IsRectEmpty()) {
            viewport()->update(shown.ToQRect());
            repainted = true;
        }
        if (!m_pBufferHandler->HasPendingWork(false)) {
            if (m_ptLastPixel.x() != kNoLastPixel)
                ShowPixelInfo(nullptr, m_ptLastPixel.x(), m_ptLastPixel.y());
            // The detail views whose update was cancelled meanwhile start again; when none
            // did, the views are re-corrected from what they read.
            if (m_neighbours.detailWindow && m_neighbours.detailWindow->RestartCancelledViews() == 0)
                m_neighbours.detailWindow->UpdateCorrected_TS(0, 1);
        }
        if (RequestHiresArea(ViewToOffscreen(GetVisibleRect(), true), true)) {
            if (m_pPreviewWindow)
                m_pPreviewWindow->RestoreMonitorGammaRamp();
            ShowStatusText(0);
        }
        if (repainted) {
            m_bWaitHiresResult = false;
            if (m_neighbours.offscreenParams && m_neighbours.offscreenParams->IsWindowVisible())
                m_neighbours.offscreenParams->Refresh();
            const bool fit = m_bFitPending;
            m_bFitPending = false;
            if (fit && !IsHiresActive()) {
                SetDoNotDraw(false);
                FitToPage();
            }
            viewport()->repaint();
        }
        if (!IsClosing() && !whole)
            UpdateNavigator(0, 0);
    }
    if (!IsClosing() && !(GetStateWord() & kStateHiresFollowUp) && desktop &&
        !(m_pPreviewWindow && m_pPreviewWindow->HasRealTimeUpdater() && GetDrawSettings().realTimeUpdaterActive) &&
        desktop->RequestWholeImageIfIdle()) {
        TraceLog(eTracePreview, "CheckOffscreen:Kicked off redraw on whole image:yes TotalValidBounds:%s",
                 RectText(total).c_str());
        if (m_pPreviewWindow)
            m_pPreviewWindow->SetWorkingTitle(true);
    }
    if (finished.IsRectEmpty() && visibleReady)
        ShowStatusText(0);
    return result;
}

bool CPreview::NeedHiresUpdate() {
    if (!m_pBufferHandler || !IsHiresActive() || !m_bWaitHiresResult || m_pBufferHandler->HasPendingWork(false))
        return false;
    const CRect visible = ViewToOffscreen(GetVisibleRect(), true);
    if (visible.IsRectEmpty())
        return false;
    TraceLog(eTracePreview, "NeedHiresUpdate:Cancelled All hires redrawing");
    m_pBufferHandler->Reset(false);
    m_pBufferHandler->AddArea(HiresXRect(visible), false);
    return true;
}

void CPreview::RefreshImageRect() {
    if (IsHiresActive()) {
        UpdateHiresDestination();
        if (m_pPreviewWindow)
            m_pPreviewWindow->UpdateSetupChangedIndicator();
        RequestHiresArea(ViewToOffscreen(GetVisibleRect(), true), true);
    } else if (m_bHasImage && m_pOffscreenConverter) {
        SetConverterDestination(m_ImageDIB, m_ImageDIB.GetBounds());
        if (m_neighbours.offscreenParams && m_neighbours.offscreenParams->IsWindowVisible())
            m_neighbours.offscreenParams->Refresh();
    }
    // The detail views show parts of the old picture: they refresh with the next result.
    m_bDestinationChanged = true;
    m_bDetailRefresh = true;
    if (m_neighbours.detailWindow)
        m_neighbours.detailWindow->MarkFullRefresh();
}

bool CPreview::RotateHiresImage(int angle) {
    if (!IsHiresActive() || !m_bHasImage)
        return false;
    if (angle == 0 || angle == 180) {
        bool turned = false;
        {
            std::scoped_lock lock(m_ImageDIB.GetMutex(), m_ShadowImageDIB.GetMutex());
            if (m_ImageDIB.HasPixels() && m_ShadowImageDIB.GetUsedBytes() >= m_ImageDIB.GetUsedBytes()) {
                m_ImageDIB.RotateByAngle(180.0f, m_ShadowImageDIB.GetPixels());
                turned = true;
            }
        }
        if (turned && !m_bSkipRotateRedraw) {
            const bool doNotDraw = m_bDoNotDraw;
            m_bDoNotDraw = false;
            viewport()->update();
            viewport()->repaint();
            m_bDoNotDraw = doNotDraw;
            ShowStatusText(0);
        }
    }
    m_bSkipRotateRedraw = false;
    return RequestHiresArea(ViewToOffscreen(GetVisibleRect(), true), true);
}

bool CPreview::RenderCaptureRect(const CRect& rect, int a, int b) {
    CRect r = rect;
    if (r.Width() < kMinCaptureRectSide) {
        if (r.left < kCaptureGrowRightBelow)
            r.right = r.left + kMinCaptureRectSide;
        else
            r.left = r.right - kMinCaptureRectSide;
    }
    IPreviewWindowControls* controls = m_neighbours.windowControls;
    if (!controls)
        return false;
    CRect o = ViewToOffscreen(r, false);
    const int n = GetReductionFactor();
    int width = m_szHiresSource.width() / n;
    int height = m_szHiresSource.height() / n;
    CImageData* data = GetImageData();
    if (const CImageDescription* d = data ? data->GetDescription() : nullptr) {
        d->TransformRect(o.left, o.top, o.right, o.bottom, width, height, true);
        if (d->m_rotation == 90 || d->m_rotation == 270)
            std::swap(width, height);
    }
    o.left = std::max(o.left, 0);
    o.top = std::max(o.top, 0);
    if (!controls->RenderCapture(o, a, b, m_ImageDIB))
        return false;
    viewport()->update();
    return true;
}

bool CPreview::SetWaitHiresResult(bool value, bool force) {
    bool result = true;
    if (value) {
        if (IsHiresActive() || force)
            m_bWaitHiresResult = true;
        else
            result = false;
    } else {
        m_bWaitHiresResult = false;
    }
    if (m_neighbours.offscreenParams && m_neighbours.offscreenParams->IsWindowVisible())
        m_neighbours.offscreenParams->Refresh();
    return result;
}
