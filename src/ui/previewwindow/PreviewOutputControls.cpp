// The refresh of the preview window's output controls from the current records, the
// selection handlers of the colour-mode combo (1006) and of the frame or capture-type combo
// (1004), the auto-focus toggle, the final-scan button and the command-state rules of the
// scan commands, and the preview rescan a batch entry asks for.
#include <cmath>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/ResourceText.h"
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "devices/HWInterface.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerTIFF.h"
#include "ui/kit/CommandTarget.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppSettings.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/PreviewBrowserLinks.h"
#include "ui/frame/PreviewServiceLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCameraStatus.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewComboLines.h"
#include "ui/frame/PreviewDeviceNeighbours.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowControls.h"

namespace {

constexpr int kColorModeLines = 6;
constexpr int kCmykLine = 5;
constexpr int kCmykMode = 4;
constexpr std::uint32_t kOwnControlsBit = 0x800000;
constexpr std::uint32_t kKeepCropBit = 0x1000000;
constexpr std::uint32_t kApplyingBit = 0x80000000;
constexpr std::uint32_t kRefillBitOfControls = 0x8000000;
constexpr int kUnitLabels[] = {1050, 1051};
constexpr int kAutoFrameButton = 1376;
constexpr int kAllButExposure = 0x2F;
constexpr int kUndoOutputFields = 4;
constexpr int kWorkStateRescanA = 0x10000;
constexpr int kWorkStateRescanB = 0x400000;
constexpr int kScannerWithoutPreview = 13;
// The scan buttons' captions on the form and in the maximised layout's column.
constexpr unsigned kCaptionFinal = 41531;
constexpr unsigned kCaptionSave = 41532;
constexpr unsigned kCaptionTrigger = 41537;
constexpr unsigned kCaptionPreview = 41538;
constexpr unsigned kColumnCaptionTrigger = 43020;
constexpr unsigned kColumnCaptionPreview = 43021;
constexpr unsigned kColumnCaptionSave = 43022;
constexpr unsigned kColumnCaptionScan = 43023;
// The application's approval level command, as far as the window's file answers it.
constexpr int kApprovalLevelCommand = 32962;
// The batch scan window's feeder position field.
constexpr int kOutputBatchFeederField = 1468;

bool IsColorManagementOn(CColorManager* manager) {
    return manager && manager->IsEnabled() && !(CColorManager::GetOptionMask() & CColorManager::kOptionNoColorManagement);
}

QString UnitLabelText(int unit) {
    switch (unit) {
    case 0:
        return QStringLiteral("cm");
    case 1:
        return QStringLiteral("\"");
    default:
        return QStringLiteral("pix.");
    }
}

// The profile kind of an output mode's soft proof: RGB 1, CMYK 2, grey 3; -1 for line art.
int SoftProofProfileKind(int mode) {
    switch (mode) {
    case 0:
    case 1:
        return 1;
    case 2:
    case 5:
        return 3;
    case 4:
        return 2;
    default:
        return -1;
    }
}

} // namespace

void CPreviewWindow::UpdateSetupControls(bool redraw, int windowsMask) {
    // 1.
    const bool wasUpdating = m_bUpdatingControls;
    m_bUpdatingControls = true;
    CImageData* data = GetImageData();
    CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    // 2.
    UpdateOutputSize((m_StateFlags & kApplyingBit) == 0);
    // 3.
    if (description) {
        const int zoom = static_cast<int>(std::trunc(description->m_zoom + 0.5f));
        if (zoom != m_ZoomValue && m_pPreview)
            if (IPreviewDetailWindow* detail = m_pPreview->GetNeighbours().detailWindow)
                detail->InvalidateCentreLimits();
        m_ZoomValue = zoom;
    }
    // 4.
    auto* colorCombo = dynamic_cast<QComboBox*>(GetControl(kColorModeCombo));
    CColorManager* manager = data ? data->GetColorManager() : nullptr;
    bool softProofAvailable = false;
    if (correction && colorCombo) {
        const bool cmykPossible = IsColorManagementOn(manager) && correction->m_convert && manager->CanConvertToCMYK();
        if (cmykPossible)
            SetComboLineEnabled(colorCombo, kCmykLine, true);
        else if (correction->m_mode != kCmykMode)
            SetComboLineEnabled(colorCombo, kCmykLine, false);
        const int kind = SoftProofProfileKind(correction->m_mode);
        softProofAvailable = IsColorManagementOn(manager) && manager->GetOutputProfilesOn() && kind > 0 &&
                             manager->IsProfileNamed(manager->GetRawProfileSpec(0)) &&
                             manager->IsProfileNamed(manager->GetRawProfileSpec(kind));
        // 5.
        const int line = ComboIndexFromColorMode(correction->m_mode);
        if (IsComboLineSelectable(colorCombo, line)) {
            SelectComboLine(colorCombo, line);
            m_ColorModeSelection = line;
            ApplyColorModeToReadouts(true);
        } else {
            SelectComboLine(colorCombo, m_ColorModeSelection == line ? 0 : m_ColorModeSelection);
            OnColorModeSelChange();
        }
    }
    // 6.
    if (IAppLink* app = GetAppLink())
        if (auto* histogram = dynamic_cast<IHistogramWindowLink*>(app->GetToolWindow(EToolWindow::eHistogram)))
            histogram->SaveChannelLevels();
    // 7.
    if (description)
        SetResolutionText(description->m_resolution);
    // 8.
    if (correction) {
        m_bSoftProof = correction->m_softProof != 0;
        ShowSoftProofInColorInfo();
    }
    // 9.
    DoDataExchange(false);
    if (m_pPreview)
        m_pPreview->RecalcLayout(redraw);
    // 10.
    if (m_StateFlags & kRefillBitOfControls)
        UpdateSetupCombo(false);
    // 11.
    if (auto* frameCombo = dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo)); frameCombo && description) {
        if (IsCameraMode())
            SelectComboLine(frameCombo, m_bLiveVideoSelected ? 0 : static_cast<int>(description->m_captureType) + 1);
        else if (const int line = FindFrameLine(static_cast<int>(description->m_frame)); line >= 0)
            SelectComboLine(frameCombo, line);
        m_FrameComboSelection = frameCombo->currentIndex();
    }
    // 12.
    if (const CPreferencesPC* preferences = GetAppPreferences())
        for (int id : kUnitLabels)
            if (auto* label = dynamic_cast<QLabel*>(GetControl(id)))
                label->setText(UnitLabelText(preferences->GetMeasureUnit()));
    SyncDescriptionToggle(windowsMask);
    UpdateRotationIcon();
    if (m_pPreview)
        m_pPreview->ReadColorAtCursor();
    m_bSoftProofAvailable = softProofAvailable;
    FillResolutionCombo();
    RefreshColorInfo();
    // 13.
    if (description)
        ShowFeederPositionInBatchWindow(description->m_feederPosition);
    // 14.
    if (!IsShowingFile())
        ShowApprovalLevel(0);
    // 15.
    if (IColorTempPanelLink* panel = GetColorTempBehavior(); panel && correction)
        panel->UpdateFromCorrection(correction);
    // 16.
    m_bUpdatingControls = wasUpdating;
}

void CPreviewWindow::InvalidatePreview() {
    m_StateFlags |= kRefillBitOfControls;
    UpdateSetupControls(true, 0);
}

void CPreviewWindow::OnColorModeSelChange() {
    auto* combo = dynamic_cast<QComboBox*>(GetControl(kColorModeCombo));
    CImageData* data = GetImageData();
    CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    if (!combo || !correction)
        return;
    // 1.
    const int line = combo->currentIndex();
    if (line >= kColorModeLines)
        return;
    const int mode = ColorModeFromComboIndex(line);
    // 2.
    if (!IsComboLineSelectable(combo, line)) {
        if (m_ColorModeSelection != -1)
            SelectComboLine(combo, m_ColorModeSelection);
        return;
    }
    // 3.
    correction->m_mode = mode;
    ApplyColorModeToReadouts(true);
    if (mode == eColorModeLineArt)
        for (int curve = 0; curve < CImageCorrection::kCurveCount; ++curve)
            correction->GetGradation(curve)->Build8();
    // 4.
    SyncDescriptionToggle(kAllButExposure);
    UpdateOutputSize(false);
    RefreshColorInfo();
    // 5.
    if (HasPreviewImage()) {
        m_pPreview->RequestUpdate(0, 0);
    } else if (!IsAppClosing()) {
        UpdateSetupChangedIndicator();
        if (m_pPreview)
            m_pPreview->RecordSetupChange(kUndoOutputFields);
    }
    // 6.
    m_ColorModeSelection = line;
}

void CPreviewWindow::ShowFeederPositionInBatchWindow(int position) {
    IAppLink* app = GetAppLink();
    QWidget* batch = app ? app->GetToolWindow(EToolWindow::eBatchScan) : nullptr;
    auto* field = batch ? dynamic_cast<QLineEdit*>(GetDlgItem(batch, kOutputBatchFeederField)) : nullptr;
    if (!field)
        return;
    bool number = false;
    const int shown = field->text().trimmed().toInt(&number);
    if (!number || shown != position)
        field->setText(QString::number(position));
}

void CPreviewWindow::RefreshColorInfo() {
    auto* combo = dynamic_cast<QComboBox*>(GetControl(kColorModeCombo));
    if (!combo || combo->currentIndex() < 0 || combo->currentIndex() >= kColorModeLines || !m_pColorInfoView || !m_pPreview)
        return;
    m_pColorInfoView->update();
    // Over an image the read-out shows the pixel under the last cursor position again, now
    // in the current mode.
    if (HasPreviewImage())
        m_pPreview->ReadColorAtCursor();
    ApplyColorModeToReadouts(false);
}

std::int16_t CPreviewWindow::FindFrameLine(int frameId) {
    auto* combo = dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo));
    if (!combo)
        return -1;
    for (int line = combo->count() - 1; line >= 0; --line)
        if (combo->itemData(line).toInt() == frameId &&
            combo->itemText(line).compare(kComboSeparatorMarker, Qt::CaseInsensitive) != 0)
            return static_cast<std::int16_t>(line);
    return -1;
}

int CPreviewWindow::GetCurrentFrameId() {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    return description ? static_cast<int>(description->m_frame) : -1;
}

void CPreviewWindow::OnFrameSelChange() {
    auto* combo = dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo));
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    // 1.
    if (!combo || combo->count() == 0 || !description)
        return;
    const int previous = m_FrameComboSelection;
    // 2.
    const int line = std::max(combo->currentIndex(), 0);
    const int value = combo->itemData(line).toInt();
    // 3.
    if (!IsComboLineSelectable(combo, line)) {
        SelectComboLine(combo, m_FrameComboSelection);
        if (line != m_FrameComboSelection)
            FillResolutionCombo();
        return;
    }
    bool frameChanged = false;
    if (IsCameraMode()) {
        // 4.
        m_bLiveVideoSelected = line == 0;
        description->m_captureType = line == 0 ? 0u : static_cast<std::uint32_t>(line - 1);
        // The camera takes the new capture size and the preview is sized for it; the live-video
        // entry sends the shots (and the ones the flow adopts from the capture folder) to
        // temporary files. Not while the window writes its own controls: a file being shown
        // keeps the flow's choice as the file left it.
        if (!(m_StateFlags & kOwnControlsBit))
            if (CAppCaptureFlow* camera = GetInstalledCaptureFlow()) {
                camera->UpdateCameraPreviewScale();
                camera->SetCaptureToTemporary(m_bLiveVideoSelected);
            }
        // Kept for the next start once the stored choice has been shown.
        if (m_bCaptureTypeRestored && m_bStoredLiveVideo != m_bLiveVideoSelected) {
            m_bStoredLiveVideo = m_bLiveVideoSelected;
            WriteLiveVideoSelectedKey(m_bLiveVideoSelected);
        }
        UpdateFinalScanButton();
    } else if (line == 0) {
        // 5. "Customize...": the previous frame stays, the custom frame window opens when the
        // user chose the line (a refill of a box without frames lands on it too).
        if (previous != -1)
            SelectComboLine(combo, previous);
        if (!m_bFrameComboRefilling)
            OpenCustomFrameWindowForScanner();
        return;
    } else {
        // 6.
        if (static_cast<std::uint32_t>(value) != description->m_frame) {
            description->m_frame = static_cast<std::uint32_t>(value);
            description->m_framePosition = 255;
            IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
            const bool fileShown = IsFileSourceActive() && flow->HasCurrentFile();
            if (!fileShown) {
                if (m_pPreview)
                    m_pPreview->RecalcLayout(true);
                UpdateOutputSize(false);
                if (!(m_StateFlags & kOwnControlsBit)) {
                    const int kind = flow->GetFileKind();
                    flow->CloseCurrentFile();
                    // The browser's viewer no longer shows the closed file as the current one.
                    if (IPreviewBrowserViewer* viewer = m_pImageBrowser ? m_pImageBrowser->GetViewer() : nullptr;
                        viewer && viewer->HasCurrentImage())
                        viewer->ClearCurrentImage();
                    SetMainWindowTitle(QString());
                    flow->SetFileKind(kind);
                }
            }
            UpdateFinalScanButton();
            if (m_pPreview && !m_pPreview->IsThumbnailShown())
                m_pPreview->FitToPage();
            ClampZoomToMaximum();
            ResetCropUnlessKept();
            frameChanged = true;
        }
        GetDeviceNeighbours().SelectCustomFrame(static_cast<int>(description->m_frame));
    }
    // 7.
    if (line != m_FrameComboSelection || frameChanged)
        FillResolutionCombo();
    m_FrameComboSelection = combo->currentIndex();
}

bool CPreviewWindow::ResetCropUnlessKept() {
    if (m_StateFlags & (kKeepCropBit | kOwnControlsBit))
        return true;
    CImageData* data = GetImageData();
    if (CImageDescription* description = data ? data->GetDescription() : nullptr) {
        description->m_cropLeft = description->m_cropTop = 0.0f;
        description->m_cropRight = description->m_cropBottom = 0.0f;
    }
    if (m_pPreview) {
        const bool wasEmpty = m_pPreview->IsCropEmpty();
        m_pPreview->ResetCropTracker();
        if (!wasEmpty)
            UpdateOutputSize(true);
    }
    return false;
}

void CPreviewWindow::SyncDescriptionToggle(int windowsMask) {
    CImageData* data = GetImageData();
    // 1.
    if (CImageDescription* description = data ? data->GetDescription() : nullptr)
        ShowAutoFocusToggle(description->m_autoFocus);
    // 2.
    if (auto* button = dynamic_cast<QAbstractButton*>(GetControl(kAutoFrameButton)); button && button->isCheckable())
        if (const CPreferencesPC* preferences = GetAppPreferences()) {
            button->setChecked(preferences->GetAutoFrame());
            button->update();
        }
    // 3.
    if (IAppLink* app = GetAppLink())
        app->UpdateCorrectionWindows(windowsMask);
}

bool CPreviewWindow::IsFinalScanEnabled() {
    if (!HasPreviewImage())
        return false;
    if (!IsCameraDeviceSelected())
        return true;
    // A camera's shot can be saved once it is a named file: a live-video frame sits in a
    // temporary file, which is not kept.
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    return flow->HasCurrentFile() && !flow->GetCurrentFileSpec().IsTempFile();
}

bool CPreviewWindow::IsModel13Scanner() {
    CDevice* device = GetCurrentDevice();
    if (!device || device->GetType() != kDeviceTypeScanner)
        return false;
    CImageData* data = GetImageData();
    CScanner* scanner = data ? data->GetDeviceScanner() : nullptr;
    return scanner && scanner->GetModel() == kScannerWithoutPreview;
}

void CPreviewWindow::UpdateScanButtonCaptions() {
    CDevice* device = GetCurrentDevice();
    const bool camera = device && device->GetType() == kDeviceTypeCamera;
    const bool model13 = IsModel13Scanner();
    const bool maximised = IsMaximisedLayout();
    // Each caption: the form's string, replaced by the column's in the maximised layout;
    // nothing when the form's string does not load.
    const auto caption = [this, maximised](int id, unsigned formText, unsigned columnText) {
        auto* button = qobject_cast<QAbstractButton*>(GetControl(id));
        QString text = ResourceQString("", formText);
        if (!button || text.isEmpty())
            return;
        if (maximised)
            text = ResourceQString("", columnText);
        button->setText(text);
    };
    caption(kScanPreviewButton, camera ? kCaptionTrigger : kCaptionPreview,
            camera ? kColumnCaptionTrigger : model13 ? kColumnCaptionScan : kColumnCaptionPreview);
    caption(kScanFinalButton, camera ? kCaptionSave : kCaptionFinal,
            camera || model13 ? kColumnCaptionSave : kColumnCaptionScan);
    // The File menu's scan items read as the buttons do.
    UpdateScanMenuTexts();
}

void CPreviewWindow::UpdateFinalScanButton() {
    const bool enabled = IsFinalScanEnabled();
    // Through the window's own show and enable, so that the maximised layout's records
    // follow and a control held by the column is not shown over the preview. Only changes
    // go there: an unchanged wish does not restack the column.
    const bool maximised = IsMaximisedLayout();
    auto wanted = [this, maximised](QWidget* control, bool& visible, bool& isEnabled) {
        const PanelLayoutRecord* record = maximised ? FindLayoutRecord(control) : nullptr;
        visible = record ? record->visible : !control->isHidden();
        isEnabled = record ? record->enabled : control->isEnabledTo(this);
    };
    bool visible = false;
    bool isEnabled = false;
    if (QWidget* final = GetControl(kScanFinalButton)) {
        wanted(final, visible, isEnabled);
        if (enabled && !visible)
            SetControlVisible(5, final);
        if (isEnabled != enabled)
            SetControlEnabled(final, enabled);
    }
    if (QWidget* preview = GetControl(kScanPreviewButton)) {
        const bool model13 = IsModel13Scanner();
        wanted(preview, visible, isEnabled);
        if (visible == model13)
            SetControlVisible(model13 ? 0 : 5, preview);
        if (isEnabled == model13)
            SetControlEnabled(preview, !model13);
    }
}

bool CPreviewWindow::IsPreviewCommandEnabled() {
    return CanStartScan(true) && !IsModel13Scanner();
}

bool CPreviewWindow::IsCalibrationCommandEnabled() {
    CImageData* data = GetImageData();
    CScanner* scanner = data ? data->GetDeviceScanner() : nullptr;
    if (!scanner || !GetCurrentDevice() || IsCameraDeviceSelected())
        return false;
    // The scanner's state value, the one the application's calibration rule reads; a film
    // scanner's interface type (1) would shut the calibrations off for every film scanner.
    const int state = GetScannerStateValue();
    return state == 0 || state == 2;
}

void CPreviewWindow::UpdateFinalScanCommand(CCmdUI* ui) {
    if (ui)
        ui->Enable(IsFinalScanEnabled());
}

void CPreviewWindow::UpdatePreviewCommand(CCmdUI* ui) {
    if (ui)
        ui->Enable(IsPreviewCommandEnabled());
}

void CPreviewWindow::UpdateCalibrationCommand(CCmdUI* ui) {
    if (ui)
        ui->Enable(IsCalibrationCommandEnabled());
}

bool CPreviewWindow::NeedsPreviewRescan() {
    const int frame = GetCurrentFrameId();
    return m_LastPreviewFrame != frame || !HasPreviewImage() || GetPreviewCaptureFlow()->HasCurrentFile() ||
           m_WorkState == kWorkStateRescanA || m_WorkState == kWorkStateRescanB || IsCameraMode();
}

int CPreviewWindow::RescanPreview(bool refit) {
    // 1.
    if (!NeedsPreviewRescan() && !refit)
        return -1;
    // 2.
    CDevice* device = GetCurrentDevice();
    if (!device || !m_pDeviceManager || !IsDeviceUsable(device, true) || IsCurrentDeviceVirtual())
        return 0;
    // 3. The current frame, validated, selected again in combo 1004.
    SelectFrame(-1);
    // 4.
    CPreferencesPC* preferences = GetAppPreferences();
    const bool autoFrame = preferences && preferences->GetAutoFrame();
    if (preferences)
        preferences->SetAutoFrame(false);
    // 5.
    if (refit && m_pPreview) {
        const bool doNotDraw = m_pPreview->m_bDoNotDraw;
        m_pPreview->m_bDoNotDraw = true;
        m_pPreview->RecalcLayout(true);
        m_pPreview->FitToPage();
        FillResolutionCombo();
        ClampZoomToMaximum();
        m_pPreview->m_bDoNotDraw = doNotDraw;
    }
    // 6.
    RunCommand(kScanPreviewButton);
    // 7.
    if (preferences)
        preferences->SetAutoFrame(autoFrame);
    return 0;
}

bool CPreviewWindow::IsCameraBackType(int type) {
    if (!m_pCamera || GetCurrentDeviceType() != kDeviceTypeCamera || !GetCurrentCamera())
        return false;
    IPreviewCameraStatus* status = GetCameraStatus();
    if (!status || !status->HasBack() || status->GetBackType() != type)
        return false;
    return !m_pDeviceManager || !IsCurrentDeviceVirtual();
}

void CPreviewWindow::ConnectDeviceCombos() {
    // Only the user's choices run the handlers; the window's own changes of the lines
    // (made while the controls are written from the records) do not.
    auto* colorCombo = dynamic_cast<QComboBox*>(GetControl(kColorModeCombo));
    // The line the form starts with is the last valid one.
    if (colorCombo && colorCombo->currentIndex() >= 0)
        m_ColorModeSelection = colorCombo->currentIndex();
    if (auto* combo = colorCombo)
        connect(combo, &QComboBox::activated, this, [this] {
            if (!m_bUpdatingControls && !(m_StateFlags & kOwnControlsBit))
                OnColorModeSelChange();
        });
    if (auto* combo = dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo)))
        connect(combo, &QComboBox::activated, this, [this] {
            if (!m_bUpdatingControls)
                OnFrameSelChange();
        });
}

bool CPreviewWindow::IsCommandEnabled(int command) {
    switch (command) {
    case kScanPreviewButton:
    case 32958:
        return IsPreviewCommandEnabled();
    case kScanFinalButton:
    case 32959:
    case 57603:
        return IsFinalScanEnabled();
    case 32980:
    case 32981:
    case 33076:
        return IsCalibrationCommandEnabled();
    case 33055:
        return IsFeederMaintenanceEnabled();
    case 33063:
        return IsFocusCalibrationEnabled();
    case 33058:
        return IsCameraSystemUpdateEnabled();
    case kApprovalLevelCommand:
        // The level of the window's current file, a raw scan file or a camera file.
        return m_pCaptureFlow && m_pCaptureFlow->HasCurrentFile();
    default:
        return true;
    }
}

void CPreviewWindow::OpenCustomFrameWindowForScanner() {
    // The application makes the window when it is not there yet, binds it to the device
    // scanner and opens it.
    GetDeviceNeighbours().OpenCustomFrameWindow();
}
