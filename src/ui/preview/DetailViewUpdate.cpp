// The updates of a detail view: where its region lies in the preview and in the source, the
// full update (read the region and correct it), the development from a camera raw file, the
// re-correction of the region already read, its sharpening and mapping into the view's picture,
// and the user-interface end of an update that ran on the feedback thread.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "color/ColorManager.h"
#include "core/Stream.h"
#include "core/StreamPC.h"
#include "core/TraceLog.h"
#include "kernels/AlignedStorage.h"
#include "kernels/SharpenAndBlur.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/SharedHelpers.h"
#include "ui/kit/ImageDIB.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/GifAnimation.h"

namespace {

constexpr const char* kInvisibleCaption = ":invisible";
// How long the end of a threaded update waits for the routine to leave after its message.
constexpr std::uint32_t kRoutineEndWait = 10000;

bool IsQuarterTurn(int rotation) {
    return rotation == 90 || rotation == 270;
}

// The full update's hold of the detail update lock: taken by the outermost update of a view
// and released when that one returns.
class CUpdateDepthHold {
public:
    explicit CUpdateDepthHold(std::atomic<int>& depth) : m_depth(depth) {
        if (++m_depth == 1) {
            GetDetailViewMutex().lock();
            m_locked = true;
        }
    }
    ~CUpdateDepthHold() {
        --m_depth;
        if (m_locked)
            GetDetailViewMutex().unlock();
    }
    CUpdateDepthHold(const CUpdateDepthHold&) = delete;
    CUpdateDepthHold& operator=(const CUpdateDepthHold&) = delete;

private:
    std::atomic<int>& m_depth;
    bool m_locked = false;
};

// The correction's mode and sharpening for a read, restored with the crop afterwards.
struct CReadSettings {
    float cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    std::int32_t mode = 0;
    std::int16_t usmAmount = 0;

    void Save(const CImageDescription& description, const CImageCorrection& correction) {
        cropLeft = description.m_cropLeft;
        cropRight = description.m_cropRight;
        cropTop = description.m_cropTop;
        cropBottom = description.m_cropBottom;
        mode = correction.m_mode;
        usmAmount = correction.m_usmAmount;
    }
    void Restore(CImageDescription& description, CImageCorrection& correction) const {
        description.m_cropLeft = std::max(cropLeft, 0.0f);
        description.m_cropTop = std::max(cropTop, 0.0f);
        description.m_cropRight = cropRight;
        description.m_cropBottom = cropBottom;
        correction.m_mode = mode;
        correction.m_usmAmount = usmAmount;
    }
};

} // namespace

// --- Regions ---

CRect TDetailView::GetPreviewRegion(bool zoomFlag, double cx, double cy) {
    if (IsWorkerThread())
        return m_ThreadParam.GetRect(CDetailThreadContextParam::eRegion);
    if (IsClosing())
        return CRect();
    IDetailViewHost* host = GetHost();
    CImageData* data = GetImageData();
    CImageDescription* description = GetImageDescription();
    const CDetailSourceGeometry geometry = host->GetSourceGeometry(data);
    const bool hires = IsHiresPreview();
    int previewWidth = geometry.previewWidth;
    int previewHeight = geometry.previewHeight;
    if (hires)
        host->GetReducedImageSize(previewWidth, previewHeight);
    else if (description != nullptr && IsQuarterTurn(description->m_rotation))
        std::swap(previewWidth, previewHeight);
    double scale = 1.0;
    const double zoom = description != nullptr ? description->m_zoom : 100.0;
    if (geometry.hasSource && description != nullptr && zoom > 0 && description->m_resolution > 0)
        scale = geometry.resolution * 100.0 / (zoom * description->m_resolution);
    if (host->IsImageDataEmpty() && description != nullptr && zoom > 0) {
        int captureWidth = host->GetCaptureWidth();
        int captureHeight = host->GetCaptureHeight();
        if (IsQuarterTurn(description->m_rotation))
            std::swap(captureWidth, captureHeight);
        if (captureWidth > 0)
            scale = previewWidth * 100.0 / (zoom * captureWidth);
    }
    if (geometry.fullScale != 0.0)
        scale = scale * geometry.previewScale / geometry.fullScale;
    if (hires && zoom > 0)
        scale = host->GetCameraPreviewScale() * 100.0 / zoom;
    const QSize view = GetViewSize();
    int width = static_cast<int>(view.width() * scale);
    int height = static_cast<int>(view.height() * scale);
    const int detailZoom = GetZoom();
    if (detailZoom > 100 && (!hires || zoomFlag)) {
        width = RoundToInt(static_cast<float>(width * 100.0 / detailZoom));
        height = RoundToInt(static_cast<float>(height * 100.0 / detailZoom));
    }
    width = std::min(width, previewWidth);
    height = std::min(height, previewHeight);
    const int centreX = RoundToInt(static_cast<float>(cx * previewWidth));
    const int centreY = RoundToInt(static_cast<float>(cy * previewHeight));
    const int left = std::min(std::max(centreX - width / 2, 0), previewWidth - width);
    const int top = std::min(std::max(centreY - height / 2, 0), previewHeight - height);
    CRect region(left, top, left + width, top + height);
    const int limit = std::min(previewWidth, host->GetOffscreenWidth());
    if (region.right > limit)
        region.OffsetRect(limit - region.right, 0);
    return region;
}

CRect TDetailView::GetSourceRegion() {
    CImageDescription* description = GetImageDescription();
    if (description == nullptr || description->m_zoom <= 0)
        return CRect();
    const QSize view = GetViewSize();
    const int width = static_cast<int>(view.width() * 100.0f / description->m_zoom);
    const int height = static_cast<int>(view.height() * 100.0f / description->m_zoom);
    // The image size is unrotated: a quarter turn exchanges its sides, as for the region in
    // the preview and the drag preview's source pixels per preview pixel.
    int sourceWidth = m_nImageWidth;
    int sourceHeight = m_nImageHeight;
    if (IsQuarterTurn(description->m_rotation))
        std::swap(sourceWidth, sourceHeight);
    const int centreX = RoundToInt(static_cast<float>(sourceWidth * m_CentreX));
    const int centreY = RoundToInt(static_cast<float>(sourceHeight * m_CentreY));
    CRect region(std::max(centreX - width / 2, 0), std::max(centreY - height / 2, 0), 0, 0);
    region.right = region.left + width;
    region.bottom = region.top + height;
    // At the far edges the region keeps its size and ends at the last source pixel.
    if (region.right > sourceWidth - 1) {
        region.right = sourceWidth - 1;
        region.left = sourceWidth - width - 1;
    }
    if (region.bottom > sourceHeight - 1) {
        region.bottom = sourceHeight - 1;
        region.top = sourceHeight - height - 1;
    }
    return region;
}

int TDetailView::SwappedRenderWidth() {
    CImageDescription* description = GetImageDescription();
    return description != nullptr && IsQuarterTurn(description->m_rotation) ? m_nRenderHeight : m_nRenderWidth;
}

int TDetailView::SwappedRenderHeight() {
    CImageDescription* description = GetImageDescription();
    return description != nullptr && IsQuarterTurn(description->m_rotation) ? m_nRenderWidth : m_nRenderHeight;
}

void TDetailView::StoreRawParams(const CImageCorrection& correction) {
    m_RawParams.colorTemperature = correction.m_colorTemperature;
    m_RawParams.tint = correction.m_tint;
    m_RawParams.ev = correction.m_ev;
    m_RawParams.colorModel = correction.m_colorModel;
    m_RawParams.filmCurve = correction.m_filmCurve == 4 ? GetHost()->GetFilmCurveType() : correction.m_filmCurve;
    m_RawParams.lensCorrection = correction.m_lensCorrection;
    m_RawParams.vignetteAmount = correction.m_vignetteAmount;
    m_RawParams.colorNoiseRadius = correction.m_applyCNFilter ? correction.m_colorNoiseRadius : 0;
    m_RawParams.noiseFilterBias = correction.m_applyDust ? correction.m_noiseFilterBias : std::int16_t(0);
}

bool TDetailView::RawParamsDiffer(const CImageCorrection& correction) {
    CDetailRawParams now = m_RawParams;
    const CDetailRawParams stored = m_RawParams;
    StoreRawParams(correction);
    std::swap(now, m_RawParams);
    const bool vignette = GetHost()->GetVignetteDebugEntry() != 0 && now.vignetteAmount != stored.vignetteAmount;
    return vignette || now.colorTemperature != stored.colorTemperature || now.tint != stored.tint ||
           now.ev != stored.ev || now.colorModel != stored.colorModel || now.filmCurve != stored.filmCurve ||
           now.lensCorrection != stored.lensCorrection || now.colorNoiseRadius != stored.colorNoiseRadius ||
           now.noiseFilterBias != stored.noiseFilterBias;
}

// --- Full update ---

std::int16_t TDetailView::UpdatePreview(const CDetailRawFile* dataItem) {
    CUpdateDepthHold hold(m_nUpdateDepth);
    if (IsClosing() || GetHost()->SuppressesUpdates() || m_CentreX < 0.0 || IsCancelRequested())
        return 0;
    CImageCorrection* correction = GetImageCorrection();
    CImageDescription* description = GetImageDescription();
    CImageData* data = GetImageData();
    const bool worker = IsWorkerThread();
    TraceLog(kDetailTraceMask, "TDetailView(m_ViewIdx:%i)::UpdatePreview ENTRY", m_ViewIdx);
    std::int16_t result = 0;
    if (dataItem != nullptr) {
        m_nImageWidth = dataItem->width;
        m_nImageHeight = dataItem->height;
        m_FileSpec = dataItem->spec;
    } else {
        m_nImageWidth = m_nImageHeight = 0;
    }
    const bool wasPresent = m_bImagePresent;
    m_bImagePresent = true;
    if (!worker && m_pImage == nullptr)
        EnsureDisplayImage(GetDetailBufferSize(), GetDetailBufferSize());
    m_bFromRaw = false;
    if (m_pImage == nullptr || IsCancelRequested() || IsClosing() || data == nullptr || description == nullptr ||
        correction == nullptr)
        return result;
    if (GetHost()->GetDetailWindow() != nullptr && !IsLocked()) {
        if (!IsParentVisible()) {
            m_bDeferredWhileHidden = true;
            return 0;
        }
        m_bUpdatePending = false;
        m_bDeferredWhileHidden = false;
    }
    bool rawRoad = false;
    if (GetHost()->IsImageDataEmpty() && !IsCancelRequested()) {
        CDetailRawFile file;
        if (GetHost()->HasCaptureFlow() && GetHost()->FindCurrentRawFile(file)) {
            m_nImageWidth = file.width;
            m_nImageHeight = file.height;
            m_FileSpec = file.spec;
            if (file.kind == 1) {
                m_fSourceScale = 0.0f;
                rawRoad = true;
                m_bFromRaw = true;
                if (!IsCancelRequested() && !IsClosing())
                    result = UpdateFromUnprocessed(file);
            }
        }
        StoreRawParams(*correction);
    }
    if (IsCancelRequested())
        return result;
    const bool readable = GetHost()->HasCurrentDevice() ||
                          (data->GetFileSource() != nullptr &&
                           data->GetCurrentSource() == static_cast<CScanner*>(data->GetFileSource()));
    if (!readable || IsClosing()) {
        if (!worker && !IsClosing()) {
            GetHost()->ReportNoDevice();
            UpdateLabel();
        }
        TraceLog(kDetailTraceMask, "TDetailView(m_ViewIdx:%i)::UpdatePreview EXIT", m_ViewIdx);
        return result;
    }
    if (rawRoad) {
        ResizeImages(SwappedRenderWidth(), SwappedRenderHeight());
        m_nRenderedZoomPercent = static_cast<std::int16_t>(GetZoom());
        const QSize view = GetViewSize();
        m_rcRenderedView = CRect(0, 0, view.width(), view.height());
        m_nRenderedOrientation = description->m_rotation;
    } else {
        result = ReadRegionFromSource(data, description, correction, worker);
        if (result == 0 && (IsCancelRequested() || IsClosing()))
            return 0;
    }
    if (!IsClosing()) {
        if (result == -1 && !IsCancelRequested()) {
            m_rcImageBounds = CRect(m_rcImageBounds.left, m_rcImageBounds.top,
                                    m_rcImageBounds.left + SwappedRenderWidth(),
                                    m_rcImageBounds.top + SwappedRenderHeight());
            m_bImageValid = true;
            if (!worker) {
                UpdateLockState(false, false);
                if (m_ViewIdx >= 0 && GetHost()->IsLockButtonChecked(m_ViewIdx))
                    GetHost()->SetLockButtonChecked(m_ViewIdx, false);
            }
            if (!IsCancelRequested()) {
                if (!worker)
                    ClearImage();
                UpdateCorrected(true, false);
                RememberImageBounds();
            }
        } else {
            m_bImagePresent = false;
            m_bImageValid = false;
            if (!worker) {
                InvalidateNow(true);
                if (result >= 2)
                    GetHost()->ShowErrorMessage(result);
            }
        }
    }
    if (!worker && !IsClosing()) {
        // A region that came or went is framed anew on the preview.
        if (m_bImagePresent != wasPresent)
            GetHost()->RedrawPreview();
        UpdateLabel();
    }
    TraceLog(kDetailTraceMask, "TDetailView(m_ViewIdx:%i)::UpdatePreview EXIT", m_ViewIdx);
    return result;
}

std::int16_t TDetailView::ReadRegionFromSource(CImageData* data, CImageDescription* description,
                                               CImageCorrection* correction, bool worker) {
    IDetailViewHost* host = GetHost();
    CReadSettings saved;
    saved.Save(*description, *correction);
    correction->m_mode = 1;
    correction->m_usmAmount = 0;
    const CDetailSourceGeometry geometry = host->GetSourceGeometry(data);
    const bool hires = IsHiresPreview();
    int previewWidth = geometry.previewWidth;
    int previewHeight = geometry.previewHeight;
    if (hires)
        host->GetReducedImageSize(previewWidth, previewHeight);
    bool zoomFlag = true;
    if (hires && host->IsImageDataEmpty())
        zoomFlag = false;
    CRect region = GetRegionAtCentre(zoomFlag);
    int displayWidth = previewWidth;
    int displayHeight = previewHeight;
    if (!hires && IsQuarterTurn(description->m_rotation))
        std::swap(displayWidth, displayHeight);
    description->TransformRect(region.left, region.top, region.right, region.bottom, displayWidth, displayHeight,
                               true);
    // Preview pixels to centimetres of the source.
    const double pixelsPerCm =
        geometry.resolution > 0 ? geometry.resolution * geometry.previewScale / geometry.fullScale / 2.54 : 1.0;
    description->m_cropLeft = static_cast<float>(region.left / pixelsPerCm);
    description->m_cropTop = static_cast<float>(region.top / pixelsPerCm);
    description->m_cropRight = static_cast<float>(region.right / pixelsPerCm);
    description->m_cropBottom = static_cast<float>(region.bottom / pixelsPerCm);
    m_nRenderedOrientation = description->m_rotation;
    const int side = std::max(GetDetailBufferSize(), 1);
    m_nRenderWidth = std::clamp(static_cast<int>(description->GetPixelWidth()), 1, side);
    m_nRenderHeight = std::clamp(static_cast<int>(description->GetPixelHeight()), 1, side);
    m_bRendering = true;
    m_pSourceBuffer->Seek(0);
    const std::string caption = host->IsImageDataEmpty() ? std::string(kInvisibleCaption) : host->GetProgressCaption();
    const int margin = data->SetupFilmRepair(0.0);
    const double sourceScale = m_fSourceScale > 0 ? m_fSourceScale : 1.0;
    const long long reserve = static_cast<long long>(m_nRenderWidth / sourceScale + 2 * margin) *
                              static_cast<long long>(m_nRenderHeight / sourceScale + 2 * margin) * 6;
    CStreamPC::SetMemoryStreamLength(m_pSourceBuffer, static_cast<int>(std::min<long long>(reserve, 0x7FFFFFFF)));
    std::int16_t result = 0;
    if (IsClosing() || IsCancelRequested()) {
        saved.Restore(*description, *correction);
        m_bRendering = false;
        return 0;
    }
    m_pSourceBuffer->Seek(0);
    TraceLog(kDetailTraceMask, "(m_ViewIdx:%i)InterlockedIncrement(gPreviewWindow->m_nImaging:%i)", m_ViewIdx,
             ++ImagingCounter());
    const bool pollSuspended = host->SuspendIcmPoll();
    if (pollSuspended)
        TraceLog(eTraceColorManager, "SuspendICMCaching ICMPollThread");
    // A device scanner reads differently for a detail view while the read lasts.
    CScannerSCSI* device = dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner());
    const std::uint8_t savedDetailRead = device != nullptr ? device->GetDetailRead() : 0;
    if (device != nullptr)
        device->SetDetailRead(1);
    m_bIdle = false;
    if (!IsCancelRequested() && !IsClosing()) {
        m_ptDragDelta = QPoint(0, 0);
        m_ptLastDelta = QPoint(-10000, -10000);
        TraceLog(kDetailTraceMask, "TDetailView(m_ViewIdx:%i)::UpdatePreview(CPreviewWindow::DoScan) ENTRY", m_ViewIdx);
        result = host->ReadRegion(data, m_pSourceBuffer, caption.c_str());
        TraceLog(kDetailTraceMask, "TDetailView(m_ViewIdx:%i)::UpdatePreview(CPreviewWindow::DoScan) EXIT", m_ViewIdx);
        if (!IsClosing() && !worker && !host->IsImageDataEmpty() && host->GetCurrentFileKind() == 0)
            host->RedrawPreview();
    }
    TraceLog(kDetailTraceMask, "TDetailView(m_ViewIdx:%i)InterlockedDecrement(gPreviewWindow->m_nImaging:%i)",
             m_ViewIdx, --ImagingCounter());
    m_bIdle = true;
    if (pollSuspended) {
        host->ResumeIcmPoll();
        TraceLog(eTraceColorManager, "ResumeICMCaching ICMPollThread");
    }
    if (device != nullptr)
        device->SetDetailRead(savedDetailRead);
    if (!IsClosing() && !IsCancelRequested()) {
        if (!worker)
            host->PostPendingRemoteEvents();
        ResizeImages(SwappedRenderWidth(), SwappedRenderHeight());
        m_nRenderedZoomPercent = static_cast<std::int16_t>(GetZoom());
        const QSize view = GetViewSize();
        m_rcRenderedView = CRect(0, 0, view.width(), view.height());
        const CDetailSourceGeometry after = host->GetSourceGeometry(data);
        m_fSourceScale = after.readScale > 0 ? after.readScale : 1.0f;
        m_nReadWidth = after.readWidth;
        m_nReadHeight = after.readHeight;
        m_nReadOffsetX = after.readOffsetX;
        m_nReadOffsetY = after.readOffsetY;
        m_nRegionWidth = static_cast<int>(m_nRenderWidth / m_fSourceScale + 0.5f);
        m_nRegionHeight = static_cast<int>(m_nRenderHeight / m_fSourceScale + 0.5f);
    }
    saved.Restore(*description, *correction);
    m_bRendering = false;
    return result;
}

// --- Development from raw ---

std::int16_t TDetailView::UpdateFromUnprocessed(const CDetailRawFile& file) {
    TraceLog(kDetailTraceMask, "TDetailView(m_ViewIdx:%i)::UpdateFromUnprocessed ENTRY", m_ViewIdx);
    std::int16_t result = 0;
    IDetailViewHost* host = GetHost();
    CImageDescription* description = GetImageDescription();
    CImageCorrection* correction = GetImageCorrection();
    if (m_pImage == nullptr || IsClosing() || !host->HasCurrentCamera() || description == nullptr ||
        correction == nullptr)
        return result;
    const bool quarter = IsQuarterTurn(description->m_rotation);
    m_nImageWidth = file.width;
    m_nImageHeight = file.height;
    m_FileSpec = file.spec;
    // The region in the file around the centre, at the description's zoom.
    const QSize view = GetViewSize();
    const float zoom = description->m_zoom > 0 ? description->m_zoom : 100.0f;
    const int width = std::max(1, static_cast<int>(view.width() * 100.0f / zoom));
    const int height = std::max(1, static_cast<int>(view.height() * 100.0f / zoom));
    int sizeX = file.width, sizeY = file.height;
    if (quarter)
        std::swap(sizeX, sizeY);
    const int centreX = RoundToInt(static_cast<float>(sizeX * m_CentreX));
    const int centreY = RoundToInt(static_cast<float>(sizeY * m_CentreY));
    CRect region(std::max(centreX - width / 2, 0), std::max(centreY - height / 2, 0), 0, 0);
    region.right = region.left + width;
    region.bottom = region.top + height;
    if (region.right > sizeX - 1)
        region.OffsetRect(sizeX - 1 - region.right, 0);
    if (region.bottom > sizeY - 1)
        region.OffsetRect(0, sizeY - 1 - region.bottom);
    region.left = std::max(region.left, 0);
    region.top = std::max(region.top, 0);
    description->TransformRect(region.left, region.top, region.right, region.bottom, sizeX, sizeY, true);
    m_nRegionWidth = m_nReadWidth = region.Width();
    m_nRegionHeight = m_nReadHeight = region.Height();
    m_nReadOffsetX = m_nReadOffsetY = 0;
    const int side = std::max(GetDetailBufferSize(), 1);
    m_nRenderWidth = std::clamp(quarter ? view.height() : view.width(), 1, side);
    m_nRenderHeight = std::clamp(quarter ? view.width() : view.height(), 1, side);
    const std::size_t values = static_cast<std::size_t>(region.Width()) * region.Height() * 3;
    std::uint16_t* memory = values > 0 ? AlignedAllocWords(values, 16) : nullptr;
    if (memory != nullptr) {
        float gains[3] = {1.0f, 1.0f, 1.0f};
        if (correction->m_colorTemperature == 0)
            std::copy(file.captureGains, file.captureGains + 3, gains);
        else
            host->ColorTempToGains(correction->m_colorTemperature, correction->m_tint, gains);
        CDetailRawParams params;
        StoreRawParams(*correction);
        params = m_RawParams;
        if (host->HasCurrentCamera() && host->DevelopRawRegion(memory, file, params, region, gains)) {
            // The development gives the full 16-bit range; the correction works on 14 bits,
            // the scale the camera's pixel correction hands the preview its picture in.
            for (std::size_t i = 0; i < values; ++i)
                memory[i] = static_cast<std::uint16_t>(memory[i] >> 2);
            m_pSourceBuffer->SetBigEndian(false);
            m_pSourceBuffer->Seek(0);
            CStreamPC::SetMemoryStreamLength(m_pSourceBuffer, static_cast<int>(values * 2));
            WriteShortArray(m_pSourceBuffer, reinterpret_cast<const std::int16_t*>(memory),
                            static_cast<unsigned>(values));
            std::copy(gains, gains + 3, m_RawGains);
            result = -1;
        }
        FreeAligned(memory);
    }
    TraceLog(kDetailTraceMask, "TDetailView(m_ViewIdx:%i)::UpdateFromUnprocessed EXIT", m_ViewIdx);
    return result;
}

// --- Re-correction ---

void TDetailView::UpdateCorrected(bool reprocess, bool force) {
    TraceLog(kDetailTraceMask, "TDetailView(m_ViewIdx:%i)::UpdateCorrected ENTRY", m_ViewIdx);
    const auto finish = [this] {
        TraceLog(kDetailTraceMask, "TDetailView(m_ViewIdx:%i)::UpdateCorrected EXIT", m_ViewIdx);
        if (!IsWorkerThread() && !HasFeedbackThread() && !HasFeedbackEvent() && m_pBusy != nullptr &&
            !m_pBusy->isHidden())
            ShowBusy(false);
    };
    if (IsClosing() || GetHost()->SuppressesUpdates() || (!m_bImageValid && !force))
        return finish();
    if (IsLocked()) {
        m_bUpdatePending = true;
        return finish();
    }
    if (m_nRenderWidth == 0)
        return finish();
    if (GetHost()->GetDetailWindow() != nullptr) {
        if (!IsParentVisible()) {
            m_bUpdatePending = true;
            return;
        }
        m_bUpdatePending = false;
    }
    CImageCorrection* correction = GetImageCorrection();
    CImageData* data = GetImageData();
    if (correction == nullptr || data == nullptr)
        return finish();
    if (GetHost()->GetCurrentFileKind() == 1 && RawParamsDiffer(*correction)) {
        // The stored set is refreshed first, so the nested update's own re-correction does
        // not come back here.
        StoreRawParams(*correction);
        const std::int16_t result = UpdatePreview(nullptr);
        if (result == -1 && m_bImageValid)
            return;
    }
    if (IsCancelRequested() || IsClosing())
        return;
    if (reprocess) {
        m_pSourceBuffer->Seek(0);
        m_pScaledBuffer->Seek(0);
        data->ResizeStream(m_pSourceBuffer, m_pScaledBuffer, static_cast<std::uint32_t>(m_nReadWidth),
                           static_cast<std::uint32_t>(m_nReadHeight), static_cast<std::uint32_t>(m_nReadOffsetX),
                           static_cast<std::uint32_t>(m_nReadOffsetY), static_cast<std::uint32_t>(m_nRegionWidth),
                           static_cast<std::uint32_t>(m_nRegionHeight), static_cast<std::uint32_t>(m_nRenderWidth),
                           static_cast<std::uint32_t>(m_nRenderHeight), m_fSourceScale);
    }
    m_pScaledBuffer->Seek(0);
    m_pCorrectedBuffer->Seek(0);
    // The region holds what the colour converter (the camera's pixel correction) gives
    // already: it was developed with the white balance and exposure, so the correction leaves
    // the converter out. The converter is not switched off for this, as the preview's render
    // may be using it on its own worker at the same time.
    data->CorrectStreamForDisplay(m_pScaledBuffer, m_pCorrectedBuffer,
                                  static_cast<std::uint32_t>(m_nRenderWidth) * static_cast<std::uint32_t>(m_nRenderHeight),
                                  false);
    if (IsCancelRequested() || IsClosing())
        return;
    RenderCorrectedToImage();
    m_bUpdatePending = false;
    finish();
}

// --- Sharpening and mapping ---

void TDetailView::RenderCorrectedToImage() {
    if (!m_bImageValid || IsClosing())
        return;
    if (IsLocked()) {
        m_bUpdatePending = true;
        return;
    }
    if (m_pImage == nullptr)
        return;
    CImageData* data = GetImageData();
    CImageDescription* description = GetImageDescription();
    CImageCorrection* correction = GetImageCorrection();
    CImageDIB* target = GetDisplayImage();
    if (data == nullptr || description == nullptr || correction == nullptr || target == nullptr ||
        !target->HasPixels())
        return;
    m_rcImageBounds.right = m_rcImageBounds.left + SwappedRenderWidth();
    m_rcImageBounds.bottom = m_rcImageBounds.top + SwappedRenderHeight();
    const std::int16_t rotation = description->m_rotation;
    if (IsOrientationChanged())
        description->m_rotation = m_nRenderedOrientation;
    const int side = std::max(GetDetailBufferSize(), 1);
    const int lines = std::min(m_nRenderHeight, side);
    const int width = std::min(m_nRenderWidth, side);
    // The picture must hold the turned render size.
    int targetWidth = 0, targetHeight = 0;
    target->GetSize(targetWidth, targetHeight);
    const bool quarter = IsQuarterTurn(description->m_rotation);
    if ((quarter ? lines : width) > targetWidth || (quarter ? width : lines) > std::abs(targetHeight)) {
        description->m_rotation = rotation;
        return;
    }
    const std::uint32_t rowBytes = target->GetRowBytes();
    std::vector<std::uint16_t> input(static_cast<std::size_t>(width) * 3);
    std::vector<std::uint16_t> output(static_cast<std::size_t>(width) * 3);
    std::unique_ptr<CSharpenAndBlur> sharpener(data->CreateSharpener(
        static_cast<std::uint32_t>(width), 1.0f, m_fSourceScale > 0 ? m_fSourceScale : 1.0f, correction,
        data->GetColorManager()));
    m_pCorrectedBuffer->Seek(0);
    std::uint8_t* pixels = target->GetPixels();
    int row = 0;
    const auto map = [&](const std::uint16_t* line) {
        data->MapLine(line, pixels, rowBytes, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(lines), 0,
                      row++, static_cast<std::uint32_t>(width));
    };
    // Only the first `width` pixels of each corrected line are used.
    const std::size_t skip = static_cast<std::size_t>(m_nRenderWidth - width) * 3;
    std::vector<std::int16_t> rest(skip);
    for (int y = 0; y < lines; ++y) {
        ReadShortArray(m_pCorrectedBuffer, reinterpret_cast<std::int16_t*>(input.data()),
                       static_cast<unsigned>(input.size()));
        if (skip > 0)
            ReadShortArray(m_pCorrectedBuffer, rest.data(), static_cast<unsigned>(skip));
        correction->ApplyLuminanceCurve(input.data(), data->GetColorManager(), width);
        if (sharpener == nullptr)
            map(input.data());
        else if (sharpener->ProcessLine(input.data(), output.data()))
            map(output.data());
    }
    if (sharpener != nullptr) {
        for (int i = 0; i < sharpener->GetLineDelay() && row < lines; ++i)
            if (sharpener->ProcessLine(input.data(), output.data()))
                map(output.data());
    }
    description->m_rotation = rotation;
    if (IsClosing() || IsWorkerThread())
        return;
    if (m_bImagePresent)
        UpdateRotatedImage();
    InvalidateNow(false);
}

// --- End of a threaded update ---

void TDetailView::CompleteUpdatePreview(std::intptr_t result, bool success) {
    m_ptAnchor = QPoint();
    m_ptLastMouse = QPoint();
    if (GetHost()->IsPreviewPickActive())
        GetHost()->EndPreviewPick();
    if (success) {
        if (IsThreadedDetail() && m_bRoutineRunning.load()) {
            TraceLog(kDetailTraceMask, "CompleteUpdatePreview(SUCCESS) now waiting for thread to die (m_ViewIdx:%i)",
                     m_ViewIdx);
            WaitForRoutineEnd(kRoutineEndWait);
        }
        CImageDIB* threadImage = m_ThreadParam.GetThreadImage();
        if (threadImage != nullptr && m_pImage != nullptr)
            m_pImage->Copy(*threadImage);
        if (m_bImagePresent && m_pImage != nullptr)
            UpdateRotatedImage();
        m_bUpdatePending = false;
        UpdateLockState(false, false);
        if (m_ViewIdx >= 0 && GetHost()->IsLockButtonChecked(m_ViewIdx))
            GetHost()->SetLockButtonChecked(m_ViewIdx, false);
        InvalidateNow(true);
    } else if (result != 1) {
        InvalidateNow(true);
        if (result >= 2)
            GetHost()->ShowErrorMessage(static_cast<int>(result));
    }
    // The preview frames the regions its views show; the thread could not touch it.
    GetHost()->RedrawPreview();
    UpdateLabel();
    ShowBusy(!success);
}
