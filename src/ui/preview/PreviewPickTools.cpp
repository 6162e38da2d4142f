#include "ui/preview/PreviewPickTools.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>

#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"

namespace {

// Shadow and highlight levels stay this many 8-bit levels apart.
constexpr int kLevelGap = 10;
constexpr int kLevelShift = 6;
constexpr int kMaxLevel = 255;
// The crop's setup-state kind and the rendering a new frame's automatic corrections ask for.
constexpr int kCropStateKind = 2;
constexpr int kAutoLevelsUpdate = 10;

// Shows the wait cursor while it lives.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace

// --- crop tool ---

CCropToolHandler::CCropToolHandler(const QCursor& cursor, CPreview* view, CModeButton* button)
    : CToolHandler(view, cursor, button), m_pPreview(view) {}

bool CCropToolHandler::OnLButtonDown(unsigned, QPoint point) {
    CCropTracker* t = m_pPreview ? m_pPreview->m_pCropTracker : nullptr;
    if (!t)
        return false;
    const int x = point.x();
    const int y = point.y();
    t->OffsetByScroll(false);
    CRect before = t->m_rect;
    const int hit = t->HitTestHandles(x, y);
    const bool isNew = hit == CCropTracker::kNoHit;
    if (isNew)
        t->m_rect = before = CRect(x - 2, y - 2, x, y);
    t->OffsetByScroll(true);

    CImageData* data = m_pPreview->GetImageData();
    const CImageDescription* d = data ? data->GetDescription() : nullptr;
    IPreviewWindowControls* controls = m_pPreview->GetNeighbours().windowControls;
    float aspect = 0.0f;
    if (controls && controls->IsFixedOutputSize() && !isNew && d) {
        const float w = d->m_cropRight - d->m_cropLeft;
        const float h = d->m_cropBottom - d->m_cropTop;
        const bool quarter = d->m_rotation == 90 || d->m_rotation == 270;
        if (w > 0.0f && h > 0.0f)
            aspect = quarter ? w / h : h / w;
    }
    t->PrepareTrack(hit, aspect, d ? d->m_zoom : 100.0f);
    t->OffsetByScroll(false);
    QWidget* port = m_pPreview->viewport();
    t->Track(port, isNew, port, x, y);
    t->NormalizeRect();
    const bool changed = !(t->m_rect == before);
    if (t->m_rect.Width() <= t->m_sizeMin.width() && t->m_rect.Height() <= t->m_sizeMin.height())
        t->m_rect = CRect();
    t->CommitCropFrame(true);
    t->OffsetByScroll(true);

    if (IAppLink* app = GetAppLink())
        app->UpdateHistogramAndExposure();
    IPreviewHistogram* histogram = m_pPreview->GetNeighbours().histogram;
    if (!m_pPreview->m_bHasImage && histogram)
        histogram->UpdateHistograms();
    if (isNew && changed && data && m_pPreview->GetDrawSettings().autoAuto != IsCtrlKeyDown()) {
        data->AutoLevels(m_pPreview->m_pPreviewWindow && m_pPreview->m_pPreviewWindow->IsCameraMode());
        if (histogram)
            histogram->SyncMasterLevels(false);
        m_pPreview->RequestUpdate(kAutoLevelsUpdate, 1);
    }
    if (aspect != 0.0f && controls)
        controls->FillResolutionCombo();
    m_pPreview->RecordSetupChange(kCropStateKind);
    m_pPreview->viewport()->update();
    m_pPreview->setFocus(Qt::MouseFocusReason);
    return false;
}

bool CCropToolHandler::OnLButtonUp(unsigned, QPoint) {
    if (m_pPreview)
        m_pPreview->UpdateImageSize(false);
    return false;
}

bool CCropToolHandler::OnSetCursor(QWidget* window, bool overClient) {
    CCropTracker* t = m_pPreview ? m_pPreview->m_pCropTracker : nullptr;
    if (!t || window != m_pPreview || !overClient)
        return false;
    t->OffsetByScroll(false);
    const bool onHandle = t->SetCursor(m_pPreview->viewport());
    t->OffsetByScroll(true);
    if (onHandle) {
        // The handle's cursor shows over the whole view.
        m_pPreview->setCursor(m_pPreview->viewport()->cursor());
        m_pPreview->viewport()->unsetCursor();
        return true;
    }
    window->setCursor(m_hCursor);
    return true;
}

// --- correction pick tool ---

CCorrPickToolHandler::CCorrPickToolHandler(const QCursor& cursor, CPreview* view, CModeButton* button, int kind)
    : CToolHandler(view, cursor, button), m_nPickKind(kind), m_pPreview(view) {
    m_bPicksColor = 1;
}

bool CCorrPickToolHandler::OnLButtonDown(unsigned, QPoint point) {
    CWaitCursor wait;
    IPreviewWindowLink* window = m_pPreview ? m_pPreview->m_pPreviewWindow : nullptr;
    if (!window || !window->GetCaptureFlow())
        return false;
    const QPoint p = point + m_pPreview->GetScrollPosition();
    const bool camera = window->IsCameraMode();
    CImageData* data = m_pPreview->GetImageData();
    CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    if (!data || !correction)
        return false;
    // The neutral point of a scanner image is taken without the per-channel curves.
    const bool bypass = m_nPickKind == kNeutralPick && !camera;
    const std::uint8_t curves = correction->m_applyCurves;
    if (bypass) {
        correction->m_applyCurves = 0;
        correction->BuildTables();
    }
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    const int radius = std::max(m_pPreview->GetDrawSettings().pickerSize, 0);
    // On a camera image in the high-resolution path the full image is sampled.
    const std::uint16_t* full = nullptr;
    int fullWidth = 0;
    int fullHeight = 0;
    if (!camera || !m_pPreview->GetFullImageSamplePicture(full, fullWidth, fullHeight))
        full = nullptr, fullWidth = fullHeight = 0;
    data->SamplePixel(green, blue, m_nPickKind == kNeutralPick, radius, p.x() + 1, p.y() + 1,
                      m_pPreview->m_rcImage.right, m_pPreview->m_rcImage.bottom, red, full, fullWidth, fullHeight);
    if (bypass) {
        correction->m_applyCurves = curves;
        correction->BuildTables();
    }
    const int w = m_pPreview->m_rcImage.Width();
    const int h = m_pPreview->m_rcImage.Height();
    if (m_nPickKind == kNeutralPick && camera) {
        if (w > 0 && h > 0)
            m_pPreview->NeutralizeCamera(static_cast<double>(p.x()) / w, static_cast<double>(p.y()) / h);
    } else {
        ApplyPickedColor(red, green, blue);
    }
    m_pPreview->setFocus(Qt::MouseFocusReason);
    return false;
}

void CCorrPickToolHandler::ApplyPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    IPreviewWindowLink* window = m_pPreview ? m_pPreview->m_pPreviewWindow : nullptr;
    if (!window)
        return;
    bool camera = window->GetCurrentDeviceType() == 1;
    if (window->GetCaptureFlow())
        camera = window->IsCameraMode();
    if (m_nPickKind == kNeutralPick && camera) {
        if (red == 0 || green == 0 || blue == 0) {
            TraceLog(eTracePreview, "CCorrPickToolHandler::ApplyPickedColor: a channel is 0 (%u %u %u), no neutral",
                     red, green, blue);
            return;
        }
        const float m = std::max({red, green, blue});
        m_pPreview->NeutralizeCamera(m / red, m / green, m / blue);
        return;
    }
    CImageData* data = m_pPreview->GetImageData();
    CImageCorrection* c = data ? data->GetCorrection() : nullptr;
    if (!c)
        return;
    int level[3] = {red >> kLevelShift, green >> kLevelShift, blue >> kLevelShift};
    // The record's cast flags keep the channels' own levels when set (as the automatic levels
    // read them); clear, a picked shadow or highlight is made neutral.
    const bool average = (m_nPickKind == kHighlightPick && c->m_removeCastHighlight == 0) ||
                         (m_nPickKind == kShadowPick && c->m_removeCastShadow == 0);
    if (average && !IsShiftKeyDown()) {
        const int mean = (level[0] + level[1] + level[2]) / 3;
        level[0] = level[1] = level[2] = mean;
    }
    for (int i = 0; i < 3; ++i) {
        const int highlight = c->m_highlight[1 + i] >> kLevelShift;
        const int shadow = c->m_shadow[1 + i] >> kLevelShift;
        switch (m_nPickKind) {
        case kShadowPick:
            c->m_shadow[1 + i] = static_cast<std::uint16_t>(std::max(0, std::min(level[i], highlight - kLevelGap))
                                                            << kLevelShift);
            break;
        case kNeutralPick:
            c->m_gray[1 + i] = static_cast<std::uint16_t>(level[i]);
            break;
        default:
            c->m_highlight[1 + i] = static_cast<std::uint16_t>(
                std::min(kMaxLevel, std::max(level[i], shadow + kLevelGap)) << kLevelShift);
            break;
        }
    }
    if (IPreviewHistogram* histogram = m_pPreview->GetNeighbours().histogram) {
        histogram->ReadLevels();
        histogram->SyncMasterLevels(false);
    }
    m_pPreview->RequestUpdate(0, 0);
}
