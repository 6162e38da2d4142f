// The crop tracker's crop-frame geometry: the start state of a drag with a fixed output size,
// the aspect ratio and zoom limit of such a drag, and the conversion between the tracker's
// rectangle in view pixels and the description's crop frame in centimetres through rotation
// and mirroring. Every coordinate is held in 32 bits, so frames wider than 32767 pixels map
// right.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <QAbstractScrollArea>

#include "platform/StringConversions.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "settings/ImageDescription.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/WindowServices.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"

namespace {

// The highest zoom of a fixed-output-size drag without an image source, in percent.
constexpr int kDefaultMaxCropZoom = 200;

int RoundAspectSide(double value) {
    return static_cast<int>(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

CRect NormalizedCopy(CRect r) {
    r.NormalizeRect();
    return r;
}

int TruncatedEdge(double value) {
    return static_cast<int>(value);
}

// The source's full width and height in centimetres; 0 without a source.
void SourceExtent(const CImageData* data, float& width, float& height) {
    width = 0.0f;
    height = 0.0f;
    if (data)
        data->GetSourceExtent(width, height);
}

} // namespace

void CCropTracker::PrepareTrack(int handle, float aspect, float startZoom) {
    m_fAspect = aspect;
    m_fTrackStartZoom = startZoom;
    m_nTrackStartWidth = m_rect.right - m_rect.left;
    if (m_pImageData) {
        if (const CImageDescription* d = m_pImageData->GetDescription()) {
            m_fStartCropRight = d->m_cropRight;
            m_fStartCropLeft = d->m_cropLeft;
            m_fStartCropTop = d->m_cropTop;
            m_fStartCropBottom = d->m_cropBottom;
        }
    }
    const CRect b = GetBoundsRect();
    m_rectAspectBounds = b;
    if (handle == kMoveHit || !(aspect > 0.0f))
        return;
    const double k = aspect;
    const CRect& r = m_rect;
    CRect& a = m_rectAspectBounds;
    const int leftLimit = std::max(0, TruncatedEdge(r.right - (b.bottom - r.top) / k));
    switch (handle) {
    case 0:
        a.left = std::max(b.left, TruncatedEdge(r.right - (r.bottom - b.top) / k));
        a.top = std::max(b.top, TruncatedEdge(r.bottom - k * (r.right - b.left)));
        break;
    case 1:
        a.right = std::min(b.right, TruncatedEdge(r.left + (r.bottom - b.top) / k));
        a.top = std::max(b.top, TruncatedEdge(r.bottom - k * (b.right - r.left)));
        break;
    case 2:
        a.right = std::min(b.right, TruncatedEdge(r.left + (b.bottom - r.top) / k));
        a.bottom = std::min(b.bottom, TruncatedEdge(r.top + k * (b.right - r.left)));
        break;
    case 3:
        a.bottom = std::min(b.bottom, TruncatedEdge(r.top + k * (r.right - b.left)));
        a.left = leftLimit;
        break;
    case 4:
        a.top = std::max(b.top, TruncatedEdge(r.bottom - k * (b.right - r.left)));
        break;
    case 5:
        a.right = std::min(b.right, TruncatedEdge(r.left + (b.bottom - r.top) / k));
        break;
    case 6:
        a.bottom = std::min(b.bottom, TruncatedEdge(r.top + k * (b.right - r.left)));
        break;
    case 7:
        a.left = leftLimit;
        break;
    default:
        break;
    }
}

void CCropTracker::ApplyAspectRatio(int handle) {
    const double k = m_fAspect;
    if (!(k > 0.0))
        return;
    CRect& r = m_rect;
    const int h = RoundAspectSide((r.right - r.left) * k);
    const int w = RoundAspectSide((r.bottom - r.top) / k);
    switch (handle) {
    case 0:
        r.top = std::min(r.top, r.bottom - h);
        r.left = std::min(r.left, r.right - w);
        break;
    case 1:
        r.top = std::min(r.top, r.bottom - h);
        r.right = std::max(r.right, r.left + w);
        break;
    case 2:
        r.bottom = std::max(r.bottom, r.top + h);
        r.right = std::max(r.right, r.left + w);
        break;
    case 3:
        r.bottom = std::max(r.bottom, r.top + h);
        r.left = std::min(r.left, r.right - w);
        break;
    case 4:
    case 6:
        r.right = r.left + w;
        break;
    case 5:
    case 7:
        r.bottom = r.top + h;
        break;
    default:
        break;
    }
}

bool CCropTracker::CheckZoomLimit(int& width) {
    width = 0;
    if (!(m_fAspect > 0.0f))
        return true;
    const int w = std::abs(m_rect.right - m_rect.left);
    width = w;
    if (!m_pImageData || !m_pImageData->GetDescription())
        return false;
    int maxZoom = kDefaultMaxCropZoom;
    if (CScanner* source = m_pImageData->GetCurrentSource())
        maxZoom = source->GetZoomLimit(m_pImageData->GetDescription());
    const double startSize = static_cast<double>(m_fTrackStartZoom) * m_nTrackStartWidth;
    // A frame without width would need an endless zoom.
    if (w > 0) {
        const double z = std::trunc(startSize / w);
        if (z >= 1.0 && z <= maxZoom)
            return true;
    }
    width = maxZoom > 0 ? static_cast<int>(std::ceil(startSize / maxZoom)) : w;
    return false;
}

void CCropTracker::CommitCropFrame(bool updateOutputSize) {
    if (!m_pImageData)
        return;
    CImageDescription* d = m_pImageData->GetDescription();
    if (!d)
        return;
    const CRect b = GetBoundsRect();
    int width = b.right - b.left;
    int height = b.bottom - b.top;
    // The rectangle is in client coordinates of the view while it is committed.
    CRect shown = NormalizedCopy(m_rect);
    const QPoint scroll = GetScrollOffset();
    shown.OffsetRect(scroll.x(), scroll.y());
    CRect r = shown;
    d->TransformRect(r.left, r.top, r.right, r.bottom, width, height, true);
    if (d->m_rotation == 90 || d->m_rotation == 270)
        std::swap(width, height);
    if (m_rect.right == m_rect.left && m_rect.bottom == m_rect.top) {
        m_pImageData->SetCropToSource();
    } else if (width > 0 && height > 0) {
        float fullWidth = 0.0f;
        float fullHeight = 0.0f;
        SourceExtent(m_pImageData, fullWidth, fullHeight);
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        SetImageAreaOf(d, fullWidth, fullHeight, static_cast<float>(r.left) * fullWidth / w,
                       static_cast<float>(r.top) * fullHeight / h, static_cast<float>(r.right) * fullWidth / w,
                       static_cast<float>(r.bottom) * fullHeight / h);
    }
    // The zoom of a fixed output size follows the frame's width as the user sees it (the
    // width the zoom limit checks), whatever the rotation.
    const int shownWidth = shown.right - shown.left;
    if (m_fAspect > 0.0f && shownWidth > 0) {
        const float z = std::ceil(m_fTrackStartZoom * static_cast<float>(m_nTrackStartWidth) / static_cast<float>(shownWidth));
        if (z > 0.0f) {
            d->m_zoom = z;
            d->m_cropRight = d->m_cropLeft + (m_fStartCropRight - m_fStartCropLeft) * m_fTrackStartZoom / z;
            d->m_cropBottom = d->m_cropTop + (m_fStartCropBottom - m_fStartCropTop) * m_fTrackStartZoom / z;
        }
    }
    if (updateOutputSize && m_pPreviewWindow)
        m_pPreviewWindow->UpdateOutputSize(false);
}

void CCropTracker::TakeImage(bool repaint) {
    if (m_pPreviewWindow)
        if (CImageData* data = m_pPreviewWindow->GetImageData())
            m_pImageData = data;
    UpdateTrackerRect();
    if (repaint)
        if (QAbstractScrollArea* view = GetView())
            view->viewport()->update();
}

void CCropTracker::UpdateTrackerRect() {
    const CRect b = GetBoundsRect();
    if (!m_pImageData)
        return;
    const CImageDescription* d = m_pImageData->GetDescription();
    if (!d)
        return;
    float wcm = 0.0f;
    float hcm = 0.0f;
    SourceExtent(m_pImageData, wcm, hcm);
    if (FloatEquals(wcm, 0.0f) || FloatEquals(hcm, 0.0f)) {
        m_rect = CRect();
        return;
    }
    // An axis without a crop (its two edges equal) is the source's whole extent along it: a
    // width typed into the output fields crops only across, and the frame spans the height.
    const bool across = !FloatEquals(d->m_cropRight, d->m_cropLeft);
    const bool along = !FloatEquals(d->m_cropBottom, d->m_cropTop);
    const double left = across ? d->m_cropLeft : 0.0;
    const double top = along ? d->m_cropTop : 0.0;
    const double right = across ? d->m_cropRight : wcm;
    const double bottom = along ? d->m_cropBottom : hcm;
    bool wholeCameraImage = false;
    const double cw = (right - left) * d->m_zoom / 100.0;
    const double ch = (bottom - top) * d->m_zoom / 100.0;
    IPreviewCameraCapture* capture = m_pPreviewView ? m_pPreviewView->GetNeighbours().cameraCapture : nullptr;
    if (cw > 0 && ch > 0 && capture && d->m_zoom > 0.0f) {
        const double u = d->m_zoom * 2.54;
        const auto pixels = [&](double extent) {
            return static_cast<std::int64_t>(extent * d->m_resolution * 100.0 / u + 0.5);
        };
        wholeCameraImage = pixels(cw) == capture->GetImageWidth() && pixels(ch) == capture->GetImageHeight();
    }
    if (wholeCameraImage || (std::fabs(right - left - wcm) < 0.01 && std::fabs(bottom - top - hcm) < 0.01)) {
        m_rect = CRect();
        return;
    }
    const int w = b.right - b.left;
    const int h = b.bottom - b.top;
    const double br = b.right;
    const double bb = b.bottom;
    CRect r;
    switch (d->m_rotation) {
    case 0:
        r = CRect(TruncatedEdge(left * br / wcm), TruncatedEdge(top * bb / hcm), TruncatedEdge(right * br / wcm),
                  TruncatedEdge(bottom * bb / hcm));
        break;
    case 90:
        r = CRect(w - TruncatedEdge(bottom * br / hcm), TruncatedEdge(left * bb / wcm), w - TruncatedEdge(top * br / hcm),
                  TruncatedEdge(right * bb / wcm));
        break;
    case 180:
        r = CRect(w - TruncatedEdge(right * br / wcm), h - TruncatedEdge(bottom * bb / hcm), w - TruncatedEdge(left * br / wcm),
                  h - TruncatedEdge(top * bb / hcm));
        break;
    case 270:
        r = CRect(TruncatedEdge(top * br / hcm), h - TruncatedEdge(right * bb / wcm), TruncatedEdge(bottom * br / hcm),
                  h - TruncatedEdge(left * bb / wcm));
        break;
    default:
        return;
    }
    if (d->m_mirror) {
        const CRect old = r;
        if (d->m_rotation == 0 || d->m_rotation == 180) {
            r.left = std::max(0, w - old.right);
            r.right = std::max(0, w - old.left);
        } else {
            r.top = std::max(0, h - old.bottom);
            r.bottom = std::max(0, h - old.top);
        }
    }
    m_rect = r;
}
