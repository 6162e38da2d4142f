// The preview's off-screen pictures: their creation, the layout that sizes them for the
// current source, the shadow buffer the update thread renders into, their rescale when the
// zoom changes, and the repaint of lines a preview scan delivers.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <QRegion>
#include <QScrollBar>

#include "ui/preview/BufferHandler.h"
#include "ui/preview/BufferHandlerPC.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/DebugSettings.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageDescription.h"
#include "settings/Preferences.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/PixelStretch.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"

namespace {

// The low-resolution picture of the old systems: at most 16 MiB at four bytes a pixel.
constexpr std::uint64_t kOldSystemOffscreenBytes = 16777216;
constexpr int kOldSystemOffscreenSide = 4096;
// The default layout width (its height is the longest side of a preview scan).
constexpr int kLayoutDefaultWidth = 900;

int RoundUp16(int value) {
    return (value + 15) / 16 * 16;
}

bool IsQuarterTurn(int rotation) {
    return rotation == 90 || rotation == 270;
}

bool Contains(const CRect& outer, const CRect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Both sides times 99/100, rounded half up, until the picture fits the old systems' limit.
CRect LimitForOldSystems(const CRect& rect) {
    std::int64_t w = rect.Width();
    std::int64_t h = rect.Height();
    auto bytes = [&] { return static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4u; };
    if (bytes() > kOldSystemOffscreenBytes)
        while (bytes() > kOldSystemOffscreenBytes || w > kOldSystemOffscreenSide || h > kOldSystemOffscreenSide) {
            w = (w * 99 + 50) / 100;
            h = (h * 99 + 50) / 100;
        }
    return CRect(0, 0, static_cast<int>(w), static_cast<int>(h));
}

// The grey an off-screen picture shows when its old content could not be rescaled.
constexpr std::uint8_t kOffscreenGrey = 100;

void FillGrey(CPreviewImageDIB& image) {
    std::lock_guard lock(image.GetMutex());
    if (image.HasPixels())
        std::memset(image.GetPixels(), kOffscreenGrey, static_cast<std::size_t>(image.GetUsedBytes()));
}

} // namespace

void CPreview::CreateOffscreenImages(int width, int height) {
    std::uint32_t maskColour = 0xF8F8F8;
    bool haveColour = false;
    if (IAppLink* app = GetAppLink())
        if (CPreferencesPC* preferences = app->EnsurePreferences()) {
            const CRGBPixel colour = static_cast<CPreferences*>(preferences)->GetCropMaskColor();
            maskColour = (colour.m_red & 0xFFu) | (colour.m_green & 0xFFu) << 8 | (colour.m_blue & 0xFFu) << 16;
            haveColour = true;
        }
    CPreviewImageDIB* images[2] = {&m_ImageDIB, &m_ShadowImageDIB};
    const char* failures[2] = {"m_ImageDIB.Create failed w:%d h:%d", "m_ShadowImageDIB.Create failed w:%d h:%d"};
    for (int i = 0; i < 2; ++i) {
        const bool created = images[i]->Create(32, width, height);
        images[i]->SetPreview(this);
        if (haveColour)
            images[i]->SetMaskColor(maskColour);
        if (!created)
            TraceLog(eTracePreview, failures[i], width, height);
    }
    AllocShadowBuffer(false);
}

void CPreview::InitRendering() {
    {
        std::lock_guard lock(m_crUpdateState);
        m_UpdateThreadParam.pShadowBuffer.reset();
        m_UpdateThreadParam.shadowWidth = 0;
        m_UpdateThreadParam.shadowHeight = 0;
    }
    m_szHiresSource = QSize(1, 1);
    m_bAltWheel = false;
    CImageData* data = GetImageData();
    if (data && data->GetCorrection())
        data->PrepareCorrection();
    if (!m_pOffscreenConverter)
        m_pOffscreenConverter = std::make_shared<CImageConverterOffscreenPC>(data);
    if (!m_pBufferHandler) {
        // The handler gives the converter its two queues; its worker waits for them to exist
        // and is then let go once.
        auto handler = std::make_shared<CBufferHandlerPC>(m_pOffscreenConverter.get());
        handler->CreateQueues();
        handler->StartWorker();
        m_pBufferHandler = handler;
    }
    RegisterDropTarget();
}

bool CPreview::AllocShadowBufferLocked() {
    std::shared_ptr<CPlatformPtr>& buffer = m_UpdateThreadParam.pShadowBuffer;
    if (!buffer)
        buffer = std::make_shared<CPlatformPtr>();
    const std::uint64_t needed = m_ImageDIB.GetTotalBytes();
    if (needed <= buffer->GetSize())
        return true;
    // A new block in place of the old one: a thread that still renders into the old block
    // keeps it until it has let go. A block holds at most 4 GiB - 1.
    auto fresh = std::make_shared<CPlatformPtr>();
    if (needed > std::numeric_limits<std::uint32_t>::max() || !fresh->Alloc(static_cast<std::uint32_t>(needed))) {
        buffer = std::make_shared<CPlatformPtr>();
        return false;
    }
    buffer = std::move(fresh);
    return true;
}

void CPreview::AllocShadowBuffer(bool lock) {
    bool allocated;
    if (lock) {
        std::lock_guard guard(m_crUpdateState);
        allocated = AllocShadowBufferLocked();
    } else {
        allocated = AllocShadowBufferLocked();
    }
    // The box waits for the user: never under the lock.
    if (!allocated)
        ShowSourceError("AllocShadowBuffer Allocation of shadow buffer failed", __LINE__);
}

const CPlatformPtr* CPreview::GetShadowBuffer() {
    std::lock_guard lock(m_crUpdateState);
    return m_UpdateThreadParam.pShadowBuffer.get();
}

void CPreview::RecalcLayout(bool resizeOffscreen) {
    CImageData* data = GetImageData();
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    const int rotation = description ? description->m_rotation : 0;
    const bool camera = m_pPreviewWindow && m_pPreviewWindow->GetCurrentDeviceType() == 1;
    ICaptureFlowLink* flow = m_pPreviewWindow ? m_pPreviewWindow->GetCaptureFlow() : nullptr;
    const bool captureImage = flow && flow->HasCurrentImage();

    int w = kLayoutDefaultWidth;
    int h = GetMaxPreviewPixels();
    if ((camera || captureImage) && flow && m_pPreviewWindow->GetCurrentDeviceType() >= 0) {
        w = flow->GetPreviewWidth();
        h = flow->GetPreviewHeight();
        m_szHiresSource = IsQuarterTurn(rotation) ? QSize(h, w) : QSize(w, h);
    }
    w = RoundUp16(w);
    h = RoundUp16(h);
    const CRect layout = IsQuarterTurn(rotation) ? CRect(0, 0, h, w) : CRect(0, 0, w, h);

    bool changed = false;
    if (rotation != m_nLayoutRotation) {
        if (m_pPreviewWindow)
            m_pPreviewWindow->UpdateOutputSize(true);
        changed = true;
    }
    m_nLayoutRotation = static_cast<std::int16_t>(rotation);

    int pw = description ? description->GetPixelWidth() : 0;
    int ph = description ? description->GetPixelHeight() : 0;
    // A stored preview is drawn at its own size, and so are the source's preview data (an
    // image file's or a scanner's last preview): the rendering places them as they are,
    // whatever the output resolution and crop.
    std::uint32_t dataWidth = 0;
    std::uint32_t dataLines = 0;
    if (m_szStoredPreview.width() > 0 && m_szStoredPreview.height() > 0) {
        pw = m_szStoredPreview.width();
        ph = m_szStoredPreview.height();
    } else if (data && data->GetPreviewDataSize(dataWidth, dataLines)) {
        pw = static_cast<int>(dataWidth);
        ph = static_cast<int>(dataLines);
    }
    if (IsQuarterTurn(rotation))
        std::swap(pw, ph);
    const CRect offscreen(0, 0, pw, ph);
    const bool offscreenChanged = !(offscreen == m_rcOffscreen);
    m_rcOffscreen = offscreen;
    if (IsWindows9x()) {
        m_rcOffscreen = LimitForOldSystems(m_rcOffscreen);
        m_rcLayout = m_rcOffscreen;
    } else if (!Contains(m_rcLayout, layout)) {
        m_rcLayout = layout;
    }

    UpdateImageSize(changed || offscreenChanged);
    if (changed || offscreenChanged)
        m_bForceZoom = true;
    // A smaller high-resolution layout uncovers part of the old image: it turns white.
    if (offscreenChanged && IsHiresActive() && m_bRelayoutHires) {
        const CRect next(0, 0, static_cast<int>(std::lround(m_fZoom * m_szImage.width() / 1000.0)),
                         static_cast<int>(std::lround(m_fZoom * m_szImage.height() / 1000.0)));
        QRegion margin(m_rcImage.ToQRect());
        margin -= QRegion(next.ToQRect());
        const QPoint scroll = GetScrollPosition();
        for (const QRect& r : margin) {
            m_WhiteMargins.push_back(CRect(r));
            viewport()->update(r.translated(-scroll));
        }
    }
    m_bLowresUpdateWanted = false;
    if (SetZoom(static_cast<std::uint32_t>(m_fZoom)) != 4 && m_bLowresUpdateWanted)
        RequestUpdate(0, 0);
    FitCropToLayout();
    // A camera's picture is rendered from its preview size; once the developed full picture
    // is the renderer's source, the source keeps that picture's extent: the preview size would
    // make the renderer read the picture's rows at the preview's row length.
    if ((camera || captureImage) && flow && m_pOffscreenConverter && !m_bHiresCaptureSource)
        m_pOffscreenConverter->SetSourceSize(flow->GetPreviewWidth(), flow->GetPreviewHeight());

    if (resizeOffscreen) {
        if (IsHiresActive() && m_pOffscreenConverter) {
            const CXRect view = m_pOffscreenConverter->GetViewRect();
            const CXRect image = m_pOffscreenConverter->GetImageRect();
            // The view rectangle is the source's, unturned; the layout is the shown picture's.
            const CRect viewRect = IsQuarterTurn(rotation)
                                       ? CRect(view.m_top, view.m_left, view.m_bottom, view.m_right)
                                       : CRect(view.m_left, view.m_top, view.m_right, view.m_bottom);
            if (m_rcLayout.Width() <= viewRect.Width() && m_rcLayout.Height() <= viewRect.Height()) {
                const double scale = 1.0 / GetReductionFactor();
                m_rcLayout = CRect(static_cast<int>(std::lround(viewRect.left * scale)),
                                   static_cast<int>(std::lround(viewRect.top * scale)),
                                   static_cast<int>(std::lround(viewRect.right * scale)),
                                   static_cast<int>(std::lround(viewRect.bottom * scale)));
            } else {
                const CRect size = image.IsEmpty()
                                       ? viewRect
                                       : CRect(image.m_left, image.m_top, image.m_right, image.m_bottom);
                m_rcLayout.right = m_rcLayout.left + size.Width();
                m_rcLayout.bottom = m_rcLayout.top + size.Height();
            }
            SetDimensions(m_rcLayout.Width(), m_rcLayout.Height());
        } else {
            const CRect& size = m_rcOffscreen.IsRectEmpty() ? m_rcLayout : m_rcOffscreen;
            SetDimensions(size.Width(), size.Height());
        }
    }
    if (m_neighbours.offscreenParams && m_neighbours.offscreenParams->IsWindowVisible())
        m_neighbours.offscreenParams->Refresh();
}

void CPreview::FitCropToLayout() {
    if (!m_pCropTracker)
        return;
    m_pCropTracker->UpdateTrackerRect();
    const CRect& frame = m_pCropTracker->m_rect;
    const bool inside = frame.left >= m_rcImage.left && frame.left < m_rcImage.right && frame.top >= m_rcImage.top &&
                        frame.top < m_rcImage.bottom && frame.Width() <= m_rcImage.Width() &&
                        frame.Height() <= m_rcImage.Height();
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (inside || (GetStateWord() & kStateHoldsCrop) || !description)
        return;
    TraceLog(eTracePreview, "RecalcLayout: crop frame %d,%d,%d,%d outside the image %dx%d reset", frame.left,
             frame.top, frame.right, frame.bottom, m_rcImage.Width(), m_rcImage.Height());
    description->m_cropLeft = description->m_cropTop = description->m_cropRight = description->m_cropBottom = 0;
    if (m_pPreviewWindow)
        m_pPreviewWindow->UpdateOutputSize(true);
    m_pCropTracker->UpdateTrackerRect();
}

void CPreview::UpdateImageSize(bool applyFit) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    const bool camera = m_pPreviewWindow && m_pPreviewWindow->GetCurrentDeviceType() == 1;
    ICaptureFlowLink* flow = m_pPreviewWindow ? m_pPreviewWindow->GetCaptureFlow() : nullptr;
    const int oldWidth = m_szImage.width();
    const int oldHeight = m_szImage.height();
    int w = 0;
    int h = 0;
    if ((camera || (flow && flow->HasCurrentImage())) && flow && flow->GetCurrentFileSpec().GetName().empty()) {
        w = flow->GetPreviewWidth();
        h = flow->GetPreviewHeight();
    } else if (description) {
        // The scanned window: the crop, or the source's whole frame while no crop is set (a
        // prescan covers the frame).
        double widthCm = description->m_cropRight - description->m_cropLeft;
        double heightCm = description->m_cropBottom - description->m_cropTop;
        if ((widthCm <= 0.0 || heightCm <= 0.0) && data->GetCurrentSource()) {
            widthCm = data->GetCurrentSource()->GetFrameWidth(false, description);
            heightCm = data->GetCurrentSource()->GetFrameHeight();
        }
        const double perCentimetre = description->m_resolution * description->m_zoom / 254.0;
        w = static_cast<int>(std::lround(widthCm * perCentimetre));
        h = static_cast<int>(std::lround(heightCm * perCentimetre));
    }
    if (h == 0 && w != 0 && oldWidth != 0)
        h = static_cast<int>(std::lround(oldHeight / (static_cast<double>(oldWidth) / w)));
    if (IsQuarterTurn(description ? description->m_rotation : 0))
        std::swap(w, h);
    m_szImage = QSize(w, h);
    if (applyFit && w > 0) {
        if (!m_bKeepZoom)
            m_fZoom = ComputeFitZoom(false);
        UpdateZoomField();
    }
}

bool CPreview::SetDimensions(int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    if (IsHiresActive() && m_pBufferHandler)
        m_pBufferHandler->Flush(false);
    m_ImageDIB.ClearSizeChanged();
    m_ShadowImageDIB.ClearSizeChanged();
    const bool result = ResizeImageBuffer(CRect(0, 0, width, height), m_ImageDIB);
    const bool hires = IsHiresActive();
    if (m_bFitPending || (hires && (m_bWaitHiresResult || (m_bHasImage && m_ImageDIB.IsSizeChanged())))) {
        if (!result)
            ShowLastError(__LINE__);
    } else {
        const bool shadow = m_ShadowImageDIB.SetSize(width, height);
        if (!result || !shadow)
            ShowLastError(__LINE__);
    }
    if (hires && m_bHasImage && m_ImageDIB.IsSizeChanged()) {
        m_bWaitHiresResult = true;
        if (m_neighbours.offscreenParams) {
            m_neighbours.offscreenParams->Refresh();
            m_neighbours.offscreenParams->Log("CPreview::SetDimensions m_bWaitHiresResult = true");
        }
    } else if (!hires && IsUpdateThreadAlive() && m_ImageDIB.IsSizeChanged()) {
        RequestUpdate(0, 0);
    }
    return result;
}

bool CPreview::ResizeOffscreen(const CRect& newRect, bool& contentReplaced) {
    contentReplaced = false;
    // The debug settings can ask for the rescale also when the size stays.
    const CDebugSettings* debug = GetDebugSettings();
    const bool force = debug && debug->m_AlwaysResizeOffscreen;
    const CRect bounds = m_ImageDIB.GetBounds();
    if (!m_bHasImage || m_bRelayoutHires || newRect.IsRectEmpty() || bounds.IsRectEmpty() ||
        (newRect == bounds && !force))
        return true;
    const std::uint64_t bytes = m_ImageDIB.GetUsedBytes();
    if (bytes == 0)
        return true;
    if (!(m_ShadowImageDIB.GetBounds() == bounds)) {
        if (m_pOffscreenConverter && m_pOffscreenConverter->m_shadowBuffer) {
            KillUpdate(kWaitInfinite);
            m_pOffscreenConverter->m_shadowBuffer = false;
        }
        m_ShadowImageDIB.SetSize(bounds.Width(), bounds.Height());
    }
    // The old picture is kept aside: the resize below may move both pictures' pixels.
    std::vector<std::uint8_t> old;
    try {
        old.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        // No room to keep the old picture: the pictures take the new size and show grey
        // until the next rendering.
        TraceLog(eTracePreview, "src_bitmap.CreateBitmap failed w:%d h:%d", newRect.Width(), newRect.Height());
        const bool resized = SetDimensions(newRect.Width(), newRect.Height());
        if (!resized) {
            TraceLog(eTracePreview, "ReAllocateBitmaps failed!");
        } else if (m_bHasImage) {
            FillGrey(m_ImageDIB);
            if (m_ShadowImageDIB.IsSizeChanged())
                FillGrey(m_ShadowImageDIB);
        }
        m_ImageDIB.ClearSizeChanged();
        m_ShadowImageDIB.ClearSizeChanged();
        return resized;
    }
    {
        std::lock_guard image(m_ImageDIB.GetMutex());
        std::lock_guard shadow(m_ShadowImageDIB.GetMutex());
        std::memcpy(old.data(), m_ImageDIB.GetPixels(), old.size());
        if (m_ShadowImageDIB.GetUsedBytes() >= bytes)
            std::memcpy(m_ShadowImageDIB.GetPixels(), old.data(), old.size());
    }
    bool result = true;
    if (!SetDimensions(newRect.Width(), newRect.Height())) {
        TraceLog(eTracePreview, "ResizeOffscreen ReAllocateBitmaps failed lastErr:%d", errno);
        result = false;
    } else if (m_ImageDIB.GetUsedBytes() >= static_cast<std::uint64_t>(newRect.Width()) * newRect.Height() * 4u) {
        std::lock_guard image(m_ImageDIB.GetMutex());
        StretchPixelsNearest(old.data(), bounds.Width(), bounds.Height(), bounds.Width() * 4u, m_ImageDIB.GetPixels(),
                             newRect.Width(), newRect.Height(), m_ImageDIB.GetRowBytes());
        contentReplaced = true;
    }
    m_ImageDIB.ClearSizeChanged();
    m_ShadowImageDIB.ClearSizeChanged();
    return result;
}

void CPreview::AdjustOffScreenToFrame() {
    if (!m_pOffscreenConverter)
        return;
    const CXRect view = m_pOffscreenConverter->GetViewRect();
    const CRect rect(view.m_left, view.m_top, view.m_right, view.m_bottom);
    if (rect.IsRectEmpty() || !Contains(m_ImageDIB.GetBounds(), rect))
        return;
    ResizeImageBuffer(rect, m_ImageDIB);
    const bool hires = IsHiresActive();
    if (!(m_bFitPending || (m_bWaitHiresResult && hires)))
        m_ShadowImageDIB.SetSize(rect.Width(), rect.Height());
    if (hires && m_bHasImage && m_ImageDIB.IsSizeChanged()) {
        m_bWaitHiresResult = true;
        if (m_neighbours.offscreenParams) {
            m_neighbours.offscreenParams->Refresh();
            m_neighbours.offscreenParams->Log("CPreview::AdjustOffScreenToFrame m_bWaitHiresResult = true");
        }
    } else if (!hires && IsUpdateThreadAlive() && m_ImageDIB.IsSizeChanged()) {
        RequestUpdate(0, 0);
    }
}

CRect CPreview::ScannedLinesRect(int first, int last) const {
    CImageData* data = const_cast<CPreview*>(this)->GetImageData();
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    const int rotation = description ? description->m_rotation : 0;
    const int from = first > 0 ? first - 1 : 0;
    CRect r = m_rcImage;
    const bool across = IsQuarterTurn(rotation);
    const int imageLength = across ? m_rcImage.Width() : m_rcImage.Height();
    const int sourceLength = across ? m_rcOffscreen.Width() : m_rcOffscreen.Height();
    const double s = sourceLength > 0 ? static_cast<double>(imageLength) / sourceLength : 0.0;
    const int a = static_cast<int>(std::lround(from * s));
    const int b = static_cast<int>(std::lround(last * s));
    switch (rotation) {
    case 90:
        r.left = m_rcImage.right - b;
        r.right = m_rcImage.right - a;
        if (r.left - m_rcImage.left == 1)
            r.left = m_rcImage.left;
        break;
    case 180:
        r.top = m_rcImage.bottom - b;
        r.bottom = m_rcImage.bottom - a;
        if (r.top - m_rcImage.top == 1)
            r.top = m_rcImage.top;
        break;
    case 270:
        r.right = m_rcImage.left + b;
        r.left = m_rcImage.left + a;
        if (m_rcImage.right - r.right == 1)
            r.right = m_rcImage.right;
        break;
    default:
        r.top = m_rcImage.top + a;
        r.bottom = m_rcImage.top + b;
        if (m_rcImage.bottom - r.bottom == 1)
            r.bottom = m_rcImage.bottom;
        break;
    }
    return r;
}

void CPreview::InvalidateScannedLines(int first, int last) {
    m_bHasImage = true;
    m_bDrawScannedLines = true;
    CRect r = ScannedLinesRect(first, last);
    const QPoint scroll = GetScrollPosition();
    r.OffsetRect(-scroll.x(), -scroll.y());
    const bool previous = SetDoNotDraw(false);
    viewport()->repaint(r.ToQRect());
    SetDoNotDraw(previous);
}

void CPreview::ShowRenderedImage(const CRect& rect, int) {
    BeginNoRedraw();
    if (m_pCropTracker)
        m_pCropTracker->m_rect = CRect();
    m_rcOffscreen = rect;
    m_rcImage = OffscreenToView(rect);
    if (m_pPreviewWindow && !m_pPreviewWindow->IsFullScreen())
        if (QWidget* window = m_pPreviewWindow->GetWindow())
            window->raise();
    viewport()->update();
    m_bHasImage = true;
    if (m_pPreviewWindow) {
        m_pPreviewWindow->UpdateOutputSize(true);
        m_pPreviewWindow->UpdateSetupChangedIndicator();
    }
    SetHiresMode(false);
    if (IAppLink* app = GetAppLink())
        if (CMainFrame* frame = app->GetMainFrame()) {
            frame->raise();
            frame->activateWindow();
        }
    EndNoRedraw();
    m_bFitPending = true;
    m_ShadowImageDIB.Copy(m_ImageDIB);
}
