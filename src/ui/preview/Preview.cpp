#include "ui/preview/Preview.h"

#include "ui/preview/OffScreenParamWindow.h"
#include "ui/frame/AppOleDropTarget.h"
#include "ui/preview/OverlayerImage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <QEventLoop>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "ui/preview/BufferHandler.h"
#include "camera/capture/CaptureDevelopment.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/MessageBox.h"
#include "core/RegionPC.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/WindowGeometry.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/HiresCaptureDevelopment.h"

namespace {

// The source file name the view's error boxes show.
constexpr const char* kPreviewSourceName = "..\\Source\\CPreview";

int RoundHalfAway(double value) {
    return static_cast<int>(std::lround(value));
}

CRect ScaleRect(const CRect& rect, double sx, double sy) {
    return CRect(RoundHalfAway(rect.left * sx), RoundHalfAway(rect.top * sy), RoundHalfAway(rect.right * sx),
                 RoundHalfAway(rect.bottom * sy));
}

CRect Intersect(const CRect& a, const CRect& b) {
    CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom));
    if (r.IsRectEmpty())
        return CRect();
    return r;
}

CXRect ToXRect(const CRect& r) {
    return CXRect(r.left, r.top, r.right, r.bottom);
}

CRect FromXRect(const CXRect& r) {
    return CRect(r.m_left, r.m_top, r.m_right, r.m_bottom);
}

} // namespace

CPreview::CPreview(IPreviewWindowLink* owner, QWidget* parent)
    : QAbstractScrollArea(parent), m_UpdateThreadParam(m_pUpdateShared->param), m_pPreviewWindow(owner),
      m_crPreviewUpdate(m_pUpdateShared->previewUpdate), m_crUpdateState(m_pUpdateShared->updateState) {
    setFrameShape(QFrame::NoFrame);
    // Every paint covers the whole viewport, or leaves it as it was.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button read out the pixel under the mouse and set the cursor.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromStdU16String(LoadResourceText("Preview", 41538)));
    RefreshOffScreenParamWindow();
    {
        std::lock_guard lock(m_crUpdateState);
        m_bDoNotDraw = false;
        m_UpdateThreadParam.view = this;
        m_UpdateThreadParam.window = this;
    }
    SetScrollSizes(2000, 2000);
    // The end of a scroll with a bar: its release, or an arrow or page step of the bar.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        connect(bar, &QScrollBar::sliderReleased, this, [this] { OnEndScroll(); });
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
            if (action != QAbstractSlider::SliderMove && !bar->isSliderDown())
                QMetaObject::invokeMethod(this, [this] { OnEndScroll(); }, Qt::QueuedConnection);
        });
    }
    m_rgnValid = std::make_unique<CRegionPC>();
    m_ImageDIB.SetPreview(this);
    m_ShadowImageDIB.SetPreview(this);
    RegisterDropTarget();
    if (owner) {
        m_pCropTracker = new CCropTracker(owner, GetImageData());
        m_pCropTracker->SetPreviewView(this);
    }
    InstallNeutralHost();
}

CPreview::~CPreview() {
    // The capture development's worker ends first; its picture stays until the renderer is gone.
    if (m_pHiresCapture)
        m_pHiresCapture->Stop();
    OnDestroy();
    ForgetOffScreenParamView(this);
    if (IAppLink* app = GetAppLink())
        if (app->GetPreviewView() == this)
            app->SetPreviewView(nullptr);
    Teardown();
    RemoveNeutralHost();
    delete m_pCropTracker;
    m_pCropTracker = nullptr;
    delete m_pOverlay;
    m_pOverlay = nullptr;
}

void CPreview::OnDestroy() {
    const bool unlocked = m_crPreviewUpdate.Unlock();
    TraceLog(eTracePreview, "CPreview::OnDestroy:m_crPreviewUpdate.Lock() bUnlocked:%i", unlocked ? 1 : 0);
    RevokeDropTarget();
}

void CPreview::RevokeDropTarget() {
    if (m_bDropTargetReleased)
        return;
    if (m_DropTarget)
        m_DropTarget->Revoke();
    m_bDropTargetReleased = true;
}

CImageData* CPreview::GetImageData() {
    if (m_pPreviewWindow)
        if (CImageData* data = m_pPreviewWindow->GetImageData())
            return data;
    IAppLink* app = GetAppLink();
    return app ? static_cast<CImageData*>(app->GetImageData()) : nullptr;
}

bool CPreview::IsFullScreen() {
    return m_pPreviewWindow && m_pPreviewWindow->IsFullScreen();
}

bool CPreview::IsClosing() const {
    return IsAppClosing();
}

std::uint32_t CPreview::GetStateWord() {
    return m_pPreviewWindow ? m_pPreviewWindow->GetStateWord() : 0;
}



// --- update requests ---

void CPreview::RequestUpdate(int code, int mode) {
    if (!m_pPreviewWindow)
        return;
    if (GetStateWord() & (kStateSuspendRenders | kStateHiresFollowUp))
        return;
    KillUpdate(kWaitInfinite);
    if (m_bDiscardRender)
        return;
    if (m_bHasImage && !IsHiresActive())
        ShowStatusText(kUpdatingStatusText);
    Update(mode, !m_bRecordUpdates, code);
    if (!IsHiresActive() && m_nNewImageCount == 0)
        m_nNewImageCount = 1;
}

bool CPreview::Update(int mode, bool noRecord, int code) {
    const bool sync = code == kSynchronousUpdateCode;
    KillUpdate(kWaitInfinite);
    if (!m_bHasImage) {
        if (!IsClosing() && m_pPreviewWindow)
            m_pPreviewWindow->UpdateSetupChangedIndicator();
    } else {
        if (!IsClosing() && m_pPreviewWindow && m_pPreviewWindow->HasRealTimeUpdater() &&
            !IsPrimaryMouseButtonDown())
            m_pPreviewWindow->ClearUpdaterActive();
        if (IsHiresActive()) {
            ShowStatusText(kUpdatingStatusText);
            SetFitPending(false, true);
            CImageData* data = GetImageData();
            if (m_pPreviewWindow && data && data->GetCorrection())
                data->PrepareCorrection();
            if (!sync && m_bRefreshSetupIndicator && !IsClosing() && m_pPreviewWindow)
                m_pPreviewWindow->UpdateSetupChangedIndicator();
            if (m_pBufferHandler) {
                if (sync) {
                    const CRect visible = GetVisibleOffscreenRect();
                    if (!visible.IsRectEmpty())
                        m_pBufferHandler->AddArea(ToXRect(visible), false);
                } else {
                    const bool keep = !(m_pPreviewWindow && m_pPreviewWindow->IsCameraMode()) &&
                                      m_bWaitHiresResult && !m_pBufferHandler->HasPendingWork(false);
                    // A picture still waiting for its first result is rendered straight into;
                    // a shown one is rendered into its shadow copy, which each finished area
                    // brings into view whole.
                    if (m_pOffscreenConverter) {
                        if (m_bWaitHiresResult) {
                            if (m_pOffscreenConverter->m_shadowBuffer)
                                SwapHiresImages(false, false);
                            m_pOffscreenConverter->m_shadowBuffer = false;
                        } else {
                            SwapHiresImages(true, false);
                        }
                    }
                    if (!keep)
                        TraceLog(eTracePreview, "Update:Cancelled All hires redrawing");
                    m_pBufferHandler->Reset(keep);
                }
            }
            viewport()->update();
            if (sync) {
                viewport()->repaint();
                ShowStatusText(0);
            }
        } else {
            ShowStatusText(kUpdatingStatusText);
            if (!sync && !IsClosing() && m_pPreviewWindow)
                m_pPreviewWindow->UpdateSetupChangedIndicator();
            SetUpdateThreadAlive(false, mode != 0);
            if (sync) {
                if (YieldUntilUpdateThreadFinished())
                    viewport()->repaint();
                ShowStatusText(0);
            }
        }
    }
    if (!noRecord)
        RecordSetupChange(4);
    return IsHiresActive();
}

void CPreview::RepaintNow(bool redraw, bool clear) {
    if (clear) {
        m_ImageDIB.Fill(CImageDIB::kNewPixelByte);
        m_ShadowImageDIB.Fill(CImageDIB::kNewPixelByte);
    }
    if (m_pPreviewWindow)
        m_pPreviewWindow->RefreshMainWindowTitle();
    if (redraw) {
        const bool had = m_bHasImage;
        m_bHasImage = false;
        viewport()->repaint();
        m_bHasImage = had;
    }
}

void CPreview::SetHasImage(bool on) {
    m_bHasImage = on;
    if (!on && m_pPreviewWindow) {
        // An open capture file stays the current one: the bank's thumbnails and the status
        // bar's approval level show it again.
        ICaptureFlowLink* flow = m_pPreviewWindow->GetCaptureFlow();
        if (flow && flow->HasCurrentFile()) {
            IAppLink* app = GetAppLink();
            QWidget* bank = app ? app->GetBrowserWindow(true) : nullptr;
            if (bank && bank->isVisible())
                if (IIconViewerLink* viewer = app->GetBrowserView(true))
                    if (QWidget* widget = viewer->GetViewerWidget())
                        widget->update();
            m_pPreviewWindow->UpdateStatusFromRawFile();
        }
    }
    if (m_pPreviewWindow) {
        m_pPreviewWindow->UpdateOutputSize(true);
        m_pPreviewWindow->RefreshCaptureButtons();
    }
    if (!on && m_neighbours.detailWindow)
        m_neighbours.detailWindow->RefreshViews();
}

void CPreview::SyncImageSizes() {
    if (!m_bHasImage || m_szImage.isNull())
        return;
    const auto w = static_cast<float>(m_rcOffscreen.Width());
    const auto h = static_cast<float>(m_rcOffscreen.Height());
    m_ImageDIB.SetScale(w, h);
    m_ShadowImageDIB.SetScale(w, h);
}

void CPreview::SetThumbnailShown(bool show, bool refit) {
    const bool wasShown = m_bThumbnailShown;
    m_bThumbnailShown = show;
    if (wasShown && !show && refit && !IsHiresActive())
        FitToPage();
}

void CPreview::ShowThumbnailImage() {
    m_bHasImage = true;
    m_bThumbnailShown = true;
    viewport()->update();
}

void CPreview::ShowStatusText(unsigned textId) {
    if (!m_pPreviewWindow || (GetStateWord() & kStateRefreshBusy) || !m_neighbours.statusPane)
        return;
    IPreviewStatusPane* pane = m_neighbours.statusPane;
    if (textId == 0) {
        pane->SetStatusPaneText(2, std::u16string());
        pane->EndStatusAnimation(2);
        return;
    }
    // The English texts stand in when the language library has none.
    const char* english = textId == kUpdatingStatusText ? "Updating..."
                          : textId == 41937u                ? "Opening the image..."
                          : textId == 41688u                ? "Rotating..."
                                                            : "";
    const std::u16string text = LoadResourceText(english, textId);
    if (textId == kUpdatingStatusText)
        pane->BeginStatusAnimation(2, text);
    else
        pane->SetStatusPaneText(2, text);
}

void CPreview::UpdateNavigator(int mode, int value) {
    if (m_neighbours.navigator)
        m_neighbours.navigator->UpdateNavigator(m_ImageDIB, GetVisibleImageRect(), mode, value);
}

bool CPreview::SetDoNotDraw(bool on) {
    std::lock_guard lock(m_crUpdateState);
    const bool previous = m_bDoNotDraw;
    m_bDoNotDraw = on;
    return previous;
}

bool CPreview::GetDoNotDraw() {
    std::lock_guard lock(m_crUpdateState);
    return m_bDoNotDraw;
}

void CPreview::SetFitPending(bool on, bool refit) {
    const bool was = m_bFitPending;
    m_bFitPending = on;
    if (was && !on && refit && !IsHiresActive()) {
        SetDoNotDraw(false);
        FitToPage();
    }
}

bool CPreview::SetShowCropTracker(bool on) {
    const bool previous = m_bShowCropTracker;
    m_bShowCropTracker = on;
    return previous;
}

void CPreview::CountNewImage(bool on) {
    if (on) {
        if (m_nNewImageCount == 0)
            m_nNewImageCount = 1;
    } else if (m_nNewImageCount > 0) {
        --m_nNewImageCount;
    }
}

bool CPreview::ResizeImageBuffer(const CRect& rect, CImageDIB& buffer) {
    if (buffer.GetBounds() == rect && buffer.HasPixels())
        return true;
    if (IsUpdateRunning() || m_hUpdateThreadHandle.load()) {
        KillUpdate(kWaitInfinite);
        SetDoNotDraw(false);
    }
    const bool result = buffer.SetSize(rect.Width(), rect.Height());
    if (&buffer == &m_ImageDIB)
        AllocShadowBuffer(true);
    return result;
}

bool CPreview::IsDetailWindowShowing() {
    IPreviewDetailWindow* detail = m_neighbours.detailWindow;
    return detail && !m_rcImage.IsRectEmpty() && detail->HasView() && detail->IsWindowVisible();
}

bool CPreview::IsHiresActive() const {
    return m_bHiresMode && m_rcOffscreen.right < m_totalSize.width();
}

bool CPreview::IsHiresCovered() const {
    const int width = m_totalSize.width();
    return m_rcOffscreen.Width() >= width || (m_bHiresMode && m_szHiresSource.width() >= width);
}

void CPreview::AddValidRect(const CRect& rect) {
    m_rgnValid->AddRect(ToXRect(rect));
}

bool CPreview::IsRectValid(const CRect& rect) const {
    return m_rgnValid->ContainsRect(ToXRect(rect));
}

void CPreview::EmptyValidRegion() {
    m_rgnValid->Clear();
}

void CPreview::SetHiresObjects(std::shared_ptr<CImageConverterOffscreenPC> converter,
                               std::shared_ptr<CBufferHandler> handler) {
    // The handler in place may have a worker running on the converter in place: both go the
    // way the view's end lets them go, the worker ended before its converter is freed.
    if (handler != m_pBufferHandler)
        ReleaseHiresObjects();
    m_pOffscreenConverter = std::move(converter);
    m_pBufferHandler = std::move(handler);
}

// --- coordinates ---

int CPreview::GetReductionFactor() const {
    const int w = m_totalSize.width();
    if (w <= 0)
        return 1;
    return std::max(1, m_szHiresSource.width() / w);
}

void CPreview::GetReducedImageSize(int& width, int& height) const {
    const int n = GetReductionFactor();
    width = m_szHiresSource.width() / n;
    height = m_szHiresSource.height() / n;
}

CRect CPreview::ViewToOffscreen(const CRect& rect, bool clip) const {
    if (!m_pOffscreenConverter || m_totalSize.width() <= 0)
        return rect;
    const double s = static_cast<double>(m_pOffscreenConverter->GetImageRect().m_right -
                                         m_pOffscreenConverter->GetImageRect().m_left) /
                     m_totalSize.width();
    CRect result = ScaleRect(rect, s, s);
    if (clip) {
        result.right = result.left + std::min(result.Width(), m_ImageDIB.GetWidth());
        result.bottom = result.top + std::min(result.Height(), m_ImageDIB.GetHeight());
    }
    return result;
}

CRect CPreview::OffscreenToView(const CRect& rect) const {
    if (!m_pOffscreenConverter || m_totalSize.width() <= 0)
        return rect;
    const double s = static_cast<double>(m_pOffscreenConverter->GetImageRect().m_right -
                                         m_pOffscreenConverter->GetImageRect().m_left) /
                     m_totalSize.width();
    if (s < 1.1920929e-7)
        return rect;
    return ScaleRect(rect, 1.0 / s, 1.0 / s);
}

QPoint CPreview::GetScrollPosition() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

CRect CPreview::GetVisibleImageRect() const {
    CRect client(0, 0, viewport()->width(), viewport()->height());
    const QPoint scroll = GetScrollPosition();
    client.OffsetRect(scroll.x(), scroll.y());
    return Intersect(client, CRect(0, 0, m_totalSize.width(), m_totalSize.height()));
}

CRect CPreview::GetVisibleRect() const {
    return GetVisibleImageRect();
}

CRect CPreview::GetVisibleOffscreenRect() const {
    if (!m_bHasImage || m_totalSize.width() <= 0 || m_totalSize.height() <= 0)
        return CRect();
    int sw = m_rcOffscreen.Width();
    int sh = m_rcOffscreen.Height();
    if (IsHiresActive())
        GetReducedImageSize(sw, sh);
    CRect r = ScaleRect(GetVisibleImageRect(), static_cast<double>(sw) / m_totalSize.width(),
                        static_cast<double>(sh) / m_totalSize.height());
    r.NormalizeRect();
    const CRect bounds = m_ImageDIB.GetBounds();
    if (r.left <= bounds.left && r.top <= bounds.top && r.right >= bounds.right && r.bottom >= bounds.bottom)
        return bounds;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, bounds.right);
    r.bottom = std::min(r.bottom, bounds.bottom);
    return r;
}

CRect CPreview::GetOffscreenBoundsClipped() const {
    CRect bounds = m_ImageDIB.GetBounds();
    if (m_pOffscreenConverter) {
        const CXRect r = m_pOffscreenConverter->GetImageRect();
        if (r.m_right - r.m_left > 0)
            bounds.right = bounds.left + std::min(bounds.Width(), r.m_right - r.m_left);
        if (r.m_bottom - r.m_top > 0)
            bounds.bottom = bounds.top + std::min(bounds.Height(), r.m_bottom - r.m_top);
    }
    return bounds;
}

float CPreview::GetCameraPreviewScale() {
    ICaptureFlowLink* flow = m_pPreviewWindow ? m_pPreviewWindow->GetCaptureFlow() : nullptr;
    const float reduction = 1.0f / static_cast<float>(GetReductionFactor());
    if (!flow || m_szHiresSource.width() <= 0)
        return reduction;
    return reduction * static_cast<float>(flow->GetPreviewWidth()) / static_cast<float>(m_szHiresSource.width());
}

bool CPreview::RequestHiresArea(const CRect& requested, bool flag) {
    if (!m_pOffscreenConverter || !m_pBufferHandler || (GetStateWord() & kStateHiresFollowUp))
        return false;
    const CRect limit = FromXRect(m_pOffscreenConverter->GetViewRect());
    CRect area = Intersect(requested, limit);
    // Widths and heights in steps of 16: grow outwards, or move inwards at the far edge.
    auto align = [](int& low, int& high, int lowLimit, int highLimit) {
        const int r = (high - low) % 16;
        if (r == 0)
            return;
        high += 16 - r;
        if (high > highLimit) {
            if (low - lowLimit >= r) {
                low -= r;
                high -= r;
            }
            high = std::min(high, highLimit);
        }
    };
    align(area.left, area.right, limit.left, limit.right);
    align(area.top, area.bottom, limit.top, limit.bottom);
    const bool answer = m_pBufferHandler->RequestArea(ToXRect(area), flag);
    if (!answer && IsHiresActive() && m_pOffscreenConverter->m_shadowBuffer) {
        // Once everything the converter covers is rendered, the shadow picture is the finished
        // one: it is shown and the title loses its working mark.
        CRegion* done = m_pBufferHandler->GetDoneRegion();
        const bool whole = done && done->GetBounds() == m_pOffscreenConverter->GetViewRect();
        if (whole) {
            SetDoNotDraw(false);
            SwapHiresImages(false, false);
            viewport()->update();
        }
        if (m_pPreviewWindow && !IsClosing())
            m_pPreviewWindow->SetWorkingTitle(!whole);
    }
    return answer;
}

void CPreview::SetScrollSizes(int width, int height) {
    m_totalSize = QSize(std::max(width, 0), std::max(height, 0));
    const QSize client = GetClientSize();
    horizontalScrollBar()->setRange(0, std::max(0, m_totalSize.width() - client.width()));
    horizontalScrollBar()->setPageStep(std::max(1, client.width()));
    verticalScrollBar()->setRange(0, std::max(0, m_totalSize.height() - client.height()));
    verticalScrollBar()->setPageStep(std::max(1, client.height()));
    m_szMaxGridCell = QSize(m_totalSize.width() / 3, m_totalSize.height() / 3);
}

CRect CPreview::FitScrollSizes(CRawImageFile* rawFile) {
    CRect result(m_rcOffscreen.left, m_rcOffscreen.top, m_rcOffscreen.right, m_rcOffscreen.bottom);
    const int ow = m_rcOffscreen.Width();
    const int oh = m_rcOffscreen.Height();
    if (ow <= 0 || oh <= 0)
        return result;
    // The client area together with the scroll bars the view may show now.
    const QSize client = maximumViewportSize();
    const double f = std::min(static_cast<double>(client.height()) / oh, static_cast<double>(client.width()) / ow);
    result = CRect(0, 0, static_cast<int>(f * ow), static_cast<int>(f * oh));
    SetScrollSizes(result.Width(), result.Height());
    if (m_bFitToFileSize && m_szImage.width() > 0 && m_szImage.height() > 0 && rawFile && rawFile->IsRaw()) {
        std::uint32_t fileWidth = 0;
        std::uint32_t fileHeight = 0;
        rawFile->GetImageSize(&fileWidth, &fileHeight);
        auto w = static_cast<int>(fileWidth);
        auto h = static_cast<int>(fileHeight);
        const CImageSetting* setting = rawFile->GetCurrentSetting();
        const CImageDescription* description = setting ? setting->GetImageDescription() : nullptr;
        if (!description && m_pPreviewWindow && GetImageData())
            description = GetImageData()->GetDescription();
        if (description && (description->m_rotation == 90 || description->m_rotation == 270))
            std::swap(w, h);
        if (w > 0 && h > 0) {
            const QSize kept = m_szImage;
            m_szImage = QSize(w, h);
            const float zoom = ComputeFitZoom(false);
            m_szImage = kept;
            const auto fw = static_cast<int>(std::lround(w * zoom / 1000.0));
            const auto fh = static_cast<int>(std::lround(h * zoom / 1000.0));
            if (fw > 0 && fh > 0)
                result = CRect(0, 0, fw, fh);
        }
    }
    m_szMaxGridCell = QSize(result.Width() / 3, result.Height() / 3);
    UpdateNavigator(1, 0);
    return result;
}

void CPreview::ShowSourceError(const char* message, int line) {
    const std::string text = FormatUtf8("%s line:%d file:%s", message, line, kPreviewSourceName);
    TraceLog(eTracePreview, "%s", text.c_str());
    AppMessageBox(Utf8StringToWide(text), MB_OK, 0, -1);
}

void CPreview::ShowLastError(int line) {
    const std::string prefix = WideToUtf8String(LoadResourceText("Error", kErrorBoxPrefixText));
    const std::string text =
        FormatUtf8("%s lasterror:%d file:%s lineno:%d", prefix.c_str(), errno, kPreviewSourceName, line);
    AppMessageBox(Utf8StringToWide(text), MB_OK, 0, -1);
}

// --- events ---

bool CPreview::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType()) {
        auto* message = static_cast<CWindowMessageEvent*>(event);
        if (message->m_message == kPreviewRenderFinishedMessage ||
            message->m_message == kPreviewRenderCancelledMessage) {
            OnRenderMessage(message->m_message, message->m_wParam, message->m_lParam);
            return true;
        }
    }
    if (event->type() == QEvent::Resize) {
        const bool result = QAbstractScrollArea::event(event);
        SetScrollSizes(m_totalSize.width(), m_totalSize.height());
        OnSize();
        // A resize with no button held has ended.
        if (isVisible() && QGuiApplication::mouseButtons() == Qt::NoButton)
            OnExitSizeMove();
        return result;
    }
    return QAbstractScrollArea::event(event);
}

void CPreview::scrollContentsBy(int, int) {
    viewport()->update();
}
