// The output fields below the preview: height, width, zoom, file size and the resolution
// combo. Whatever the user enters becomes the description's Zoom, Resolution and crop, and
// the fields are then recomputed from the description.
#include <cfloat>
#include <cmath>
#include <set>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "camera/capture/Camera.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/DPICombo.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowControls.h"

namespace {

constexpr int kUnitInches = 1;
constexpr int kUnitPixels = 2;
constexpr double kCentimetresPerInch = 2.54;
constexpr int kCommitTimerPeriod = 1500;
constexpr int kMinResolution = 30;
constexpr int kDefaultResolution = 300;
constexpr double kMinFileSize = 0.01;
constexpr double kMaxFileSizeMb = 4096.0;
constexpr std::uint32_t kOwnControlsBit = 0x800000;
constexpr std::uint32_t kViewKeptBit = 0x10000000;
constexpr int kCropLockButton = 2019;
constexpr int kZoomUndoKind = 4;
constexpr int kZoomFitCommand = 1025;
constexpr int kZoomInCommand = 1024;
constexpr int kZoomOutCommand = 1023;
constexpr int kNativeImage = 490;
constexpr int kFixedResolutions[] = {72, 200, 300, 400, 600, 1000, 1200, 1500, 2000, 3000};
// Fields of a pending commit.
enum EPendingField { ePendingNone = 0, ePendingHeight, ePendingWidth, ePendingZoom, ePendingFileSize, ePendingResolution };

long RoundHalfAway(double value) {
    return std::lround(value);
}

int MeasureUnit() {
    const CPreferencesPC* preferences = GetAppPreferences();
    return preferences ? preferences->GetMeasureUnit() : 0;
}

// String 41567 with its two inserts.
QString ZoomRangeText(const QString& maximum) {
    return ResourceQString("Please enter a zoom between %1 and %2 percent.", 41567)
        .arg(QStringLiteral("1"), maximum);
}

QString RangeText(double minimum, double maximum) {
    return FormatRangeErrorText(ResourceQString("Please enter a value between %g and %g.", kRangeErrorText),
                                minimum, maximum);
}

// A field's typed number as it stands (the field's own reading clamps it to its range).
double TypedNumber(COutputEditUpDownArrow* field) {
    QString text = field->text().trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : field->GetValue();
}

// Raises a message's re-entry guard for its scope; `entered` is false when the message of
// that kind is showing already.
class CGuardScope {
public:
    explicit CGuardScope(std::atomic<int>& guard) : m_guard(guard), m_entered(guard.fetch_add(1) == 0) {}
    ~CGuardScope() { m_guard.store(0); }
    CGuardScope(const CGuardScope&) = delete;
    CGuardScope& operator=(const CGuardScope&) = delete;
    bool Entered() const { return m_entered; }

private:
    std::atomic<int>& m_guard;
    bool m_entered;
};

class CUpdatingScope {
public:
    explicit CUpdatingScope(bool& flag) : m_flag(flag), m_saved(flag) { flag = true; }
    ~CUpdatingScope() { m_flag = m_saved; }
    CUpdatingScope(const CUpdatingScope&) = delete;
    CUpdatingScope& operator=(const CUpdatingScope&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

} // namespace

// --- The device and its limits ---

CScanner* CPreviewWindow::GetOutputSource() {
    CImageData* data = GetImageData();
    return data ? data->GetCurrentSource() : nullptr;
}

bool CPreviewWindow::IsFileSourceActive() {
    CImageData* data = GetImageData();
    return data && data->GetCurrentSource() && data->GetCurrentSource() == data->GetFileSource();
}

int CPreviewWindow::GetMaxZoom() {
    CImageData* data = GetImageData();
    CScanner* source = GetOutputSource();
    if (!data || !source)
        return kMaxZoomPercentage;
    const int limit = source->GetZoomLimit(data->GetDescription());
    // A source that knows no optical resolution sets no limit of its own.
    return limit > 0 ? limit : kMaxZoomPercentage;
}

int CPreviewWindow::GetMaxResolution() {
    CImageData* data = GetImageData();
    CScanner* source = GetOutputSource();
    if (!data || !source)
        return 20000;
    return source->GetResolutionLimit(data->GetDescription());
}

// The source's full extents; a file read as a scanner has its frame's.
float CPreviewWindow::FullHeightExtent() {
    CScanner* source = GetOutputSource();
    if (!source)
        return 0.0f;
    const float extent = source->GetMaxWidth();
    return extent != 0.0f ? extent : source->GetFrameHeight();
}

float CPreviewWindow::FullWidthExtent() {
    CScanner* source = GetOutputSource();
    if (!source)
        return 0.0f;
    const float extent = source->GetMaxLength(0, 0);
    CImageData* data = GetImageData();
    return extent != 0.0f ? extent : source->GetFrameWidth(false, data ? data->GetDescription() : nullptr);
}

bool CPreviewWindow::CaptureExtent(double& height, double& width) {
    CImageData* data = GetImageData();
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    // A raw scan file open in camera mode has a size of its own; a capture file, or none (the
    // state a device switch leaves), stands for the next capture.
    if (!description || description->m_resolution == 0 || (m_pPreview && m_pPreview->m_bHasImage) ||
        !IsCameraDeviceSelected() || !m_pCaptureFlow || m_pCaptureFlow->GetFileKind() == kCaptureFileScan)
        return false;
    CCamera* camera = GetCurrentCameraObject();
    if (!camera)
        return false;
    std::int32_t pixelWidth = 0;
    std::int32_t pixelHeight = 0;
    camera->GetOutputSize(m_CaptureSizeMode, pixelWidth, pixelHeight);
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return false;
    height = pixelHeight / static_cast<double>(description->m_resolution) * kCentimetresPerInch;
    width = pixelWidth / static_cast<double>(description->m_resolution) * kCentimetresPerInch;
    return true;
}

double CPreviewWindow::OutputFullExtent(bool heightAxis) {
    double height = 0.0;
    double width = 0.0;
    if (CaptureExtent(height, width))
        return heightAxis ? height : width;
    return heightAxis ? FullHeightExtent() : FullWidthExtent();
}

double CPreviewWindow::OutputExtent(bool heightAxis) {
    CImageData* data = GetImageData();
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    const double crop = !description ? 0.0
                        : heightAxis ? description->m_cropBottom - description->m_cropTop
                                     : description->m_cropRight - description->m_cropLeft;
    return crop != 0.0 ? crop : OutputFullExtent(heightAxis);
}

void CPreviewWindow::ShowOutputMessage(const QString& text) {
    HideProgressWindow();
    if (m_showMessage) {
        if (!AreMessageBoxesSuppressed())
            m_showMessage(text);
        return;
    }
    AppMessageBox(text.toStdU16String(), MB_OK);
}

// --- The fields ---

void CPreviewWindow::EnsureResolution() {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (description && description->m_resolution == 0)
        description->m_resolution = ReadResolutionField();
}

void CPreviewWindow::UpdateOutputSize(bool resizePreview) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    EnsureResolution();
    CUpdatingScope updating(m_bUpdatingControls);
    const double resolution = description->m_resolution;
    const double zoom = description->m_zoom;
    const int unit = MeasureUnit();
    const double perCentimetre = resolution * zoom / 100.0 / kCentimetresPerInch;
    const double height = OutputExtent(true);
    const double width = OutputExtent(false);
    // Camera mode before a picture: an axis without a crop spans the capture.
    double captureHeight = 0.0;
    double captureWidth = 0.0;
    const bool fromCapture = CaptureExtent(captureHeight, captureWidth);

    double shownHeight = 0.0;
    double shownWidth = 0.0;
    if (unit == kUnitPixels) {
        shownHeight = RoundHalfAway(height * perCentimetre);
        shownWidth = RoundHalfAway(width * perCentimetre);
    } else {
        const double divisor = unit == kUnitInches ? kCentimetresPerInch : 1.0;
        shownHeight = RoundHalfAway(zoom * height / divisor);
        shownWidth = RoundHalfAway(zoom * width / divisor);
    }
    if (description->m_rotation != 0 && description->m_rotation != 180)
        std::swap(shownHeight, shownWidth);
    const int decimals = unit == kUnitPixels ? 0 : 2;
    for (const auto& [id, value] : {std::pair{kCroppedHeightField, shownHeight}, std::pair{kCroppedWidthField, shownWidth}}) {
        COutputEditUpDownArrow* field = GetOutputField(id);
        if (!field)
            continue;
        if (field->GetDecimals() != decimals)
            field->SetDecimals(decimals);
        field->SetValue(value);
    }

    const int maxZoom = GetMaxZoom();
    const int shownZoom = static_cast<int>(std::min<long>(maxZoom, static_cast<long>(std::ceil(zoom))));
    const bool zoomChanged = shownZoom != m_ZoomValue;
    m_ZoomValue = shownZoom;
    if (COutputEditUpDownArrow* field = GetOutputField(kZoomField))
        field->SetValue(static_cast<double>(shownZoom));
    if (zoomChanged && m_pPreview)
        if (IPreviewDetailWindow* detail = m_pPreview->GetNeighbours().detailWindow)
            detail->InvalidateCentreLimits();

    if (CScanner* source = GetOutputSource()) {
        if (description->m_resolution == 0)
            description->m_resolution = kDefaultResolution;
        source->SetImageDescription(description);
        const int whole = static_cast<int>(description->m_zoom);
        if (whole <= maxZoom) {
            m_LastValidZoom = whole;
            if (m_LastValidZoom < 1) {
                m_LastValidZoom = 100;
                description->m_zoom = 100.0f;
            }
        }
    }

    std::uint32_t bytes = 0;
    if (fromCapture) {
        CImageDescription capture = *description;
        if (capture.m_cropBottom == capture.m_cropTop) {
            capture.m_cropTop = 0.0f;
            capture.m_cropBottom = static_cast<float>(captureHeight);
        }
        if (capture.m_cropRight == capture.m_cropLeft) {
            capture.m_cropLeft = 0.0f;
            capture.m_cropRight = static_cast<float>(captureWidth);
        }
        bytes = capture.GetByteSize(data->GetCorrection() ? data->GetCorrection()->m_mode : 0);
    } else {
        bytes = data->GetOutputByteSize();
    }
    const double megabytes = bytes / 1048576.0;
    if (COutputEditUpDownArrow* field = GetOutputField(kFileSizeField))
        field->SetValue(static_cast<double>(RoundHalfAway(megabytes * 100.0)));
    m_LastShownFileSize = static_cast<float>(megabytes);

    // The view follows a cropped output's size; an uncropped one keeps the source's.
    if (m_pPreview && m_pPreview->m_bHasImage && description->HasCropArea()) {
        m_pPreview->UpdateImageSize(false);
        if (resizePreview && !(m_StateFlags & kViewKeptBit))
            m_pPreview->viewport()->update();
    }
    KillCommitTimer();
    // The list follows the zoom; an empty list is filled the first time.
    CDPICombo* resolutions = GetResolutionCombo();
    if (zoomChanged || (resolutions && resolutions->count() == 0))
        FillResolutionCombo();
}

CDPICombo* CPreviewWindow::GetResolutionCombo() const {
    return dynamic_cast<CDPICombo*>(GetControl(kResolutionCombo));
}

void CPreviewWindow::FillResolutionCombo() {
    if (m_StateFlags & kOwnControlsBit)
        return;
    CDPICombo* combo = GetResolutionCombo();
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!combo || !description)
        return;
    int selection = -1;
    {
        CUpdatingScope updating(m_bUpdatingControls);
        combo->ResetContent();
        const int maximum = GetMaxResolution();
        const int resolution = description->m_resolution;
        std::set<int> values;
        if (maximum >= resolution)
            values.insert(resolution);
        CScanner* source = GetOutputSource();
        if (source && !(IsCameraDeviceSelected() && !m_bPreviewTaken) && description->m_zoom > 0.0f) {
            const std::uint8_t savedLevel = description->m_resizeLevel;
            if (savedLevel == 3)
                description->m_resizeLevel = 1;
            int highest = -1;
            for (int level = 5; level >= 0 && highest < 0; --level)
                if (source->GetStepResolution(level, description) != 0.0f)
                    highest = level;
            for (int level = highest; level >= 0; --level) {
                const double scaled = source->GetStepResolution(level, description) * 100.0 / description->m_zoom;
                values.insert(static_cast<int>(std::min<long>(maximum, RoundHalfAway(scaled))));
            }
            description->m_resizeLevel = savedLevel;
        }
        for (int value : kFixedResolutions) {
            if (value > maximum)
                break;
            values.insert(value);
        }
        for (int value : values)
            if (value >= kMinResolution)
                combo->AddItem(QString::asprintf("%i", value), IsNativeResolution(value) ? kNativeImage : -1);
        selection = combo->findText(QString::asprintf("%i", resolution));
        if (selection >= 0) {
            combo->SetCurSel(selection);
            combo->setEditText(combo->itemText(selection));
        }
    }
    if (selection < 0) {
        CScanner* source = GetOutputSource();
        const int zoomLimit = source ? source->GetZoomLimit(description) : 0;
        if (zoomLimit > 0 && zoomLimit != static_cast<int>(description->m_zoom))
            SetZoom(static_cast<float>(zoomLimit));
        return;
    }
    m_ResolutionSelection = selection;
}

void CPreviewWindow::AfterZoomChange() {
    UpdateOutputSize(true);
    FillResolutionCombo();
    if (m_pPreview) {
        m_pPreview->RecordSetupChange(kZoomUndoKind);
        if (m_pPreview->m_bHasImage)
            m_pPreview->viewport()->update();
    }
}

void CPreviewWindow::SetZoom(float percent) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    const int maximum = GetMaxZoom();
    if (percent >= 1.0f && percent <= static_cast<float>(maximum)) {
        if (percent != description->m_zoom) {
            description->m_zoom = percent;
            AfterZoomChange();
            m_LastValidZoom = static_cast<int>(percent);
            // The new zoom is rendered, and the detail views follow it in full.
            if (m_pPreview) {
                m_pPreview->RequestUpdate(0, 0);
                if (IPreviewDetailWindow* detail = m_pPreview->GetNeighbours().detailWindow)
                    detail->MarkFullRefresh();
            }
        }
        return;
    }
    CGuardScope guard(m_zoomRangeGuard);
    if (!guard.Entered())
        return;
    ShowOutputMessage(ZoomRangeText(QString::asprintf("%0.f", static_cast<double>(maximum))));
    description->m_zoom = static_cast<float>(m_LastValidZoom);
    AfterZoomChange();
}

void CPreviewWindow::SetZoomFromFileSize(float megabytes) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    // A size that even the largest zoom does not reach (or a source that never grows) ends
    // with the zoom's range message instead of a search without end.
    const int maximum = GetMaxZoom();
    const float saved = description->m_zoom;
    description->m_zoom = static_cast<float>(maximum);
    const double largest = data->GetOutputByteSize() / 1048576.0;
    description->m_zoom = saved;
    if (largest < megabytes) {
        SetZoom(static_cast<float>(maximum) + 1.0f);
        return;
    }
    SetZoom(data->FitZoomToFileSize(megabytes));
}

void CPreviewWindow::CommitOutputHeight(float value, float tolerance) {
    CommitOutputExtent(value, tolerance, true);
}

void CPreviewWindow::CommitOutputWidth(float value, float tolerance) {
    CommitOutputExtent(value, tolerance, false);
}

void CPreviewWindow::CommitOutputExtent(float value, float tolerance, bool heightAxis) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    EnsureResolution();
    const int unit = MeasureUnit();
    const double resolution = description->m_resolution > 0 ? description->m_resolution : 1.0;
    double wanted = value / 100.0;
    if (unit == kUnitInches)
        wanted = value * kCentimetresPerInch / 100.0;
    else if (unit == kUnitPixels)
        wanted = value * kCentimetresPerInch / resolution;
    const double crop = heightAxis ? description->m_cropBottom - description->m_cropTop
                                   : description->m_cropRight - description->m_cropLeft;
    const double extent = OutputExtent(heightAxis);
    double current = description->m_zoom * crop / 100.0;
    if (std::fabs(current) <= FLT_EPSILON)
        current = extent;
    if (std::fabs(wanted - current) < tolerance)
        return;

    const int maximum = GetMaxZoom();
    auto* lock = dynamic_cast<QAbstractButton*>(GetControl(kCropLockButton));
    if (lock && lock->isChecked()) {
        if (extent > 0.0) {
            const long zoom = std::min<long>(maximum, static_cast<long>(wanted * 100.0 / extent + 0.5));
            description->m_zoom = static_cast<float>(zoom);
        }
    } else {
        const float full = static_cast<float>(OutputFullExtent(heightAxis));
        if (std::fabs(full) > FLT_EPSILON) {
            if (heightAxis)
                description->FitHeightToLength(static_cast<float>(wanted), full);
            else
                description->FitCropToLength(description->m_cropLeft, description->m_cropRight,
                                             static_cast<float>(wanted), full);
            if (description->m_zoom > static_cast<float>(maximum)) {
                std::atomic<int>& guardCounter = heightAxis ? m_heightRangeGuard : m_widthRangeGuard;
                CGuardScope guard(guardCounter);
                if (guard.Entered()) {
                    const QString text =
                        (heightAxis
                             ? ResourceQString("The image height is too large!. It results in a zoom procent "
                                               "larger than the maximum allowed.",
                                               41784)
                             : ResourceQString("The image width is too large!. It results in a zoom procent "
                                               "larger than the maximum allowed.",
                                               41783)) +
                        QStringLiteral("\n") +
                        ZoomRangeText(QString::asprintf("%u", static_cast<unsigned>(maximum)));
                    if (!heightAxis)
                        SetZoom(static_cast<float>(maximum));
                    ShowOutputMessage(text);
                    if (heightAxis)
                        SetZoom(static_cast<float>(maximum));
                }
            }
        }
    }
    RefreshAfterSizeCommit();
}

void CPreviewWindow::RefreshAfterSizeCommit() {
    UpdateOutputSize(true);
    if (m_pPreview) {
        // The crop frame shows (and takes the mouse at) the crop the fields made.
        if (m_pPreview->m_pCropTracker)
            m_pPreview->m_pCropTracker->UpdateTrackerRect();
        m_pPreview->RecordSetupChange(kZoomUndoKind);
        m_pPreview->viewport()->update();
    }
    if (IAppLink* app = GetAppLink())
        app->UpdateHistogramAndExposure();
}

bool CPreviewWindow::ClampZoomToMaximum() {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    const int maximum = GetMaxZoom();
    if (description && description->m_zoom > static_cast<float>(maximum)) {
        SetZoom(static_cast<float>(maximum));
        return false;
    }
    return true;
}

std::uint16_t CPreviewWindow::ReadResolutionField() {
    QComboBox* combo = GetResolutionCombo();
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!combo)
        return description && description->m_resolution ? description->m_resolution : kDefaultResolution;
    const int index = combo->currentIndex();
    QString text = combo->isEditable() ? combo->currentText().trimmed() : QString();
    if (index >= 0 && (!combo->isEditable() || text == combo->itemText(index)))
        text = combo->itemText(index);
    else {
        bool digits = !text.isEmpty();
        for (QChar c : text)
            digits = digits && c.isDigit();
        if (!digits) {
            ShowOutputMessage(ResourceQString("Illegal input! - only ciffers allowed.", 41917));
            const int resolution = description && description->m_resolution ? description->m_resolution : kDefaultResolution;
            text = QString::asprintf("%i", resolution);
            combo->setEditText(text);
        }
    }
    const int value = text.toInt();
    if (value < 1)
        return kDefaultResolution;
    return static_cast<std::uint16_t>(std::min(value, 65535));
}

void CPreviewWindow::SetResolutionText(int resolution) {
    QComboBox* combo = GetResolutionCombo();
    if (!combo)
        return;
    CUpdatingScope updating(m_bUpdatingControls);
    const QString text = QString::asprintf("%i", resolution);
    const int index = combo->findText(text);
    if (index >= 0)
        combo->setCurrentIndex(index);
    combo->setEditText(text);
}

void CPreviewWindow::OnResolutionSelChange() {
    if (m_bUpdatingControls)
        return;
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    const int value = ReadResolutionField();
    const int maximum = GetMaxResolution();
    if (value < kMinResolution || value > maximum) {
        CGuardScope guard(m_resolutionGuard);
        if (guard.Entered())
            ShowOutputMessage(RangeText(kMinResolution, maximum));
        UpdateSetupControls('/');
        SetResolutionText(description->m_resolution);
        return;
    }
    description->m_resolution = static_cast<std::uint16_t>(value);
    // An image file's crop is what its crop frame shows.
    if (IsFileSourceActive())
        ApplyCropFromTracker(false);
    UpdateOutputSize(false);
    if (m_pPreview && m_pPreview->m_bHasImage)
        m_pPreview->RequestUpdate(0, 0);
    if (QComboBox* combo = GetResolutionCombo())
        m_ResolutionSelection = combo->currentIndex();
    ClampZoomToMaximum();
}

void CPreviewWindow::OnResolutionKillFocus() {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    int value = ReadResolutionField();
    bool accepted = true;
    if (IsFileSourceActive()) {
        value = std::max(value, kMinResolution);
    } else {
        const int maximum = GetMaxResolution();
        if (value > maximum) {
            accepted = false;
            CGuardScope guard(m_resolutionGuard);
            if (guard.Entered())
                ShowOutputMessage(RangeText(kMinResolution, maximum));
        }
        value = std::max(value, kMinResolution);
    }
    if (!accepted) {
        UpdateSetupControls('/');
        UpdateOutputSize(false);
        SetResolutionText(description->m_resolution);
        return;
    }
    if (value != description->m_resolution) {
        description->m_resolution = static_cast<std::uint16_t>(value);
        // An image file's crop is what its crop frame shows, at the new resolution.
        if (IsFileSourceActive())
            ApplyCropFromTracker(false);
        if (m_pPreview && m_pPreview->m_bHasImage)
            m_pPreview->RequestUpdate(IsFileSourceActive() ? 100 : 0, 0);
        UpdateOutputSize(false);
        FillResolutionCombo();
    } else {
        UpdateOutputSize(false);
    }
    SetResolutionText(value);
}

void CPreviewWindow::OnOutputFieldKillFocus(int id) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    if (id == kResolutionCombo) {
        OnResolutionKillFocus();
        return;
    }
    COutputEditUpDownArrow* field = GetOutputField(id);
    if (!field)
        return;
    switch (id) {
    case kCroppedHeightField:
    case kCroppedWidthField: {
        const double shown = TypedNumber(field);
        if (shown < 0.0) {
            UpdateOutputSize(true);
            return;
        }
        const float value = static_cast<float>(MeasureUnit() == kUnitPixels ? shown : shown * 100.0);
        const bool quarterTurn = description->m_rotation == 90 || description->m_rotation == 270;
        if ((id == kCroppedHeightField) != quarterTurn)
            CommitOutputHeight(value, 0.01f);
        else
            CommitOutputWidth(value, 0.01f);
        return;
    }
    case kZoomField:
        SetZoom(static_cast<float>(TypedNumber(field)));
        UpdateOutputSize(true);
        return;
    case kFileSizeField: {
        if (m_bUpdatingControls)
            return;
        const double value = TypedNumber(field);
        if (std::fabs(value - m_LastShownFileSize) >= 0.01) {
            const float height = description->m_cropBottom - description->m_cropTop;
            const float width = description->m_cropRight - description->m_cropLeft;
            const bool noCrop = std::fabs(description->m_cropLeft) < 0.001f && std::fabs(description->m_cropTop) < 0.001f &&
                                std::fabs(description->m_cropRight) < 0.001f &&
                                std::fabs(description->m_cropBottom) < 0.001f;
            if ((height > 0.0f && width > 0.0f) || noCrop) {
                if (value >= kMinFileSize && value <= kMaxFileSizeMb) {
                    SetZoomFromFileSize(static_cast<float>(value));
                } else {
                    CGuardScope guard(m_fileSizeGuard);
                    if (guard.Entered())
                        ShowOutputMessage(RangeText(kMinFileSize, kMaxFileSizeMb));
                    UpdateOutputSize(true);
                }
            } else {
                CGuardScope guard(m_fileSizeGuard);
                if (guard.Entered())
                    ShowOutputMessage(ResourceQString(
                        "The output size is not valid. The height and width must be larger than zero!.",
                        41800));
                UpdateOutputSize(true);
            }
        }
        m_LastShownFileSize = static_cast<float>(field->GetValue());
        return;
    }
    default:
        return;
    }
}

void CPreviewWindow::KillCommitTimer() {
    if (m_pCommitTimer)
        m_pCommitTimer->stop();
    m_PendingField = ePendingNone;
}

void CPreviewWindow::StartFieldCommit(int field) {
    if (m_bUpdatingControls)
        return;
    if (!m_pCommitTimer) {
        m_pCommitTimer = new QTimer(this);
        m_pCommitTimer->setSingleShot(true);
        connect(m_pCommitTimer, &QTimer::timeout, this, [this] { OnTimer(kFieldCommitTimerId); });
    }
    m_pCommitTimer->stop();
    m_PendingField = field;
    m_pCommitTimer->start(kCommitTimerPeriod);
}

void CPreviewWindow::OnCommitTimer() {
    const int field = m_PendingField;
    KillCommitTimer();
    static constexpr int kFieldIds[] = {0, kCroppedHeightField, kCroppedWidthField, kZoomField, kFileSizeField,
                                        kResolutionCombo};
    if (field > ePendingNone && field <= ePendingResolution)
        OnOutputFieldKillFocus(kFieldIds[field]);
}

void CPreviewWindow::ConnectOutputControls() {
    if (m_bOutputControlsConnected)
        return;
    m_bOutputControlsConnected = true;
    const std::pair<int, int> fields[] = {{kCroppedHeightField, ePendingHeight},
                                          {kCroppedWidthField, ePendingWidth},
                                          {kZoomField, ePendingZoom},
                                          {kFileSizeField, ePendingFileSize}};
    for (const auto& [id, pending] : fields) {
        COutputEditUpDownArrow* field = GetOutputField(id);
        if (!field)
            continue;
        connect(field, &QLineEdit::textEdited, this, [this, field = pending] { StartFieldCommit(field); });
        connect(field, &QLineEdit::editingFinished, this, [this, id = id] {
            if (!m_bUpdatingControls)
                OnOutputFieldKillFocus(id);
        });
    }
    if (QComboBox* combo = GetResolutionCombo()) {
        connect(combo, &QComboBox::activated, this, [this] { OnResolutionSelChange(); });
        if (QLineEdit* edit = combo->lineEdit()) {
            connect(edit, &QLineEdit::textEdited, this, [this] { StartFieldCommit(ePendingResolution); });
            connect(edit, &QLineEdit::editingFinished, this, [this] {
                if (!m_bUpdatingControls)
                    OnResolutionKillFocus();
            });
        }
    }
    if (QComboBox* setups = GetSetupCombo())
        connect(setups, &QComboBox::activated, this, [this] { OnSetupSelChange(); });
    for (int command : {kZoomFitCommand, kZoomInCommand, kZoomOutCommand})
        if (auto* button = dynamic_cast<QAbstractButton*>(GetControl(command)))
            connect(button, &QAbstractButton::clicked, this, [this, command] { OnZoomCommand(command); });
}

void CPreviewWindow::EndPreviewHires() {
    if (m_pPreview && m_pPreview->IsHiresMode()) {
        m_pPreview->KillUpdate();
        m_pPreview->ShowStatusText(0);
    }
}

bool CPreviewWindow::OnZoomCommand(int command) {
    if (command != kZoomFitCommand && command != kZoomInCommand && command != kZoomOutCommand)
        return false;
    if (!m_pPreview)
        return true;
    EndPreviewHires();
    if (command == kZoomFitCommand) {
        // Nothing to fit when the image fills the client area exactly along one side.
        const CRect image = m_pPreview->GetImageRectCopy();
        const QSize client = m_pPreview->GetClientSize();
        if (image.Width() != client.width() && image.Height() != client.height())
            m_pPreview->FitToPage();
    } else if (command == kZoomInCommand) {
        m_pPreview->ZoomIn();
    } else {
        m_pPreview->ZoomOut();
    }
    UpdateZoomLabel();
    return true;
}

void CPreviewWindow::ZoomPreviewTo100() {
    if (!m_pPreview)
        return;
    EndPreviewHires();
    m_pPreview->ZoomTo100();
    UpdateZoomLabel();
}

void CPreviewWindow::UpdateZoomLabel() {
    auto* label = dynamic_cast<QLabel*>(GetControl(kZoomLabel));
    if (!label || !m_pPreview)
        return;
    label->setText(QString::asprintf("%d%%", static_cast<int>(m_pPreview->GetZoomFactor() * 100.0f)));
    if (!m_pCaptureFlow || !m_pCaptureFlow->HasCurrentFile())
        return;
    if (!m_NormalFont) {
        m_NormalFont = label->font();
        m_NormalFont->setWeight(QFont::Normal);
        m_SemiboldFont = label->font();
        m_SemiboldFont->setWeight(QFont::DemiBold);
    }
    label->setFont(m_pPreview->IsHiresCovered() ? *m_SemiboldFont : *m_NormalFont);
}

void CPreviewWindow::SetCaptureSizeMode(int mode) {
    const int previous = m_CaptureSizeMode;
    m_CaptureSizeMode = mode;
    if (m_pCaptureFlow)
        m_pCaptureFlow->SetCaptureSizeMode(mode);
    if ((previous == 2) == (mode == 2))
        return;
    CImageData* data = GetImageData();
    if (CImageDescription* description = data ? data->GetDescription() : nullptr)
        description->m_cropLeft = description->m_cropTop = description->m_cropRight = description->m_cropBottom = 0.0f;
    if (m_pPreview)
        m_pPreview->viewport()->update();
    UpdateOutputSize(true);
}
