// The reconfiguration of the preview window for the current source: camera or scanner
// decides the source-specific controls, the tool windows' modes, the label of the frame or
// capture-type line and the combo's content; when the source kind changes, the corrections
// of the one kind are kept aside and those of the other kind come back.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>

#include "core/AppState.h"
#include "core/ResourceText.h"
#include "core/StreamPC.h"
#include "core/TraceLog.h"
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "film/FrameManager.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerModels.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/SetupStream.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCameraStatus.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/frame/PreviewDeviceNeighbours.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kSourceLabel = 1311;
constexpr unsigned kCameraLabelText = 41528;
constexpr unsigned kScannerLabelText = 41529;
constexpr int kDeviceStuffSection = 7;
constexpr int kBatchToggle = 2022;
constexpr int kScanFileToggle = 32773;
constexpr int kCaptureFolderToggle = 2143;
constexpr int kBrowserToggle = 32936;
// The auto-focus group: auto focus on the final scan, auto frame recognition, the focus value.
constexpr int kAutoFocusOnFinalToggle = 1373;
constexpr int kAutoFrameToggle = 1376;
constexpr int kFocusValueLabel = 1377;
constexpr unsigned kConfigFinalCaption = 41531;
constexpr unsigned kConfigSaveCaption = 41532;
constexpr unsigned kConfigTriggerCaption = 41537;
constexpr unsigned kConfigPreviewMenu = 41533;
constexpr unsigned kConfigScanMenu = 41534;
constexpr unsigned kConfigCaptureMenu = 41535;
constexpr unsigned kConfigSaveMenu = 41536;
constexpr int kConfigMenuAnchor = 32958;
constexpr int kConfigModel13 = 13;
constexpr int kConfigModel11 = 11;
constexpr int kAutoFocusFamily = 2;
constexpr std::uint32_t kConfigKeepCropBit = 0x1000000;
constexpr std::uint32_t kKeepViewBit = 0x10000000;
constexpr int kSetupStreamGrowth = 4096;

void ShowControl(QWidget* control, bool shown, bool enabled) {
    if (!control)
        return;
    control->setVisible(shown);
    control->setEnabled(enabled);
}

void UncheckControl(QWidget* control) {
    if (auto* button = dynamic_cast<QAbstractButton*>(control))
        button->setChecked(false);
}

void SetCaptionIfDifferent(QWidget* control, const QString& caption, Qt::CaseSensitivity sensitivity) {
    auto* button = dynamic_cast<QAbstractButton*>(control);
    if (button && !caption.isEmpty() && button->text().compare(caption, sensitivity) != 0)
        button->setText(caption);
}

} // namespace

void CPreviewWindow::ConfigureForCurrentDevice(bool deviceChanged) {
    // 1.
    QPointer<QWidget> foreground = QApplication::activeWindow();
    CImageData* data = GetImageData();
    // 2.
    ArrangeToolButtonRow();
    // 3.
    const int index = m_pDeviceManager ? m_pDeviceManager->GetCurrentIndex() : -1;
    CDevice* device = m_pDeviceManager && index >= 0 && static_cast<std::size_t>(index) < m_pDeviceManager->GetDeviceCount()
                          ? m_pDeviceManager->GetDevice(index)
                          : nullptr;
    if (!device) {
        ConfigureWithoutDevice();
    } else {
        // 4.
        const bool cameraDevice = m_pCamera && device->GetType() == kDeviceTypeCamera;
        const bool cameraMode = IsCameraMode();
        // 5.
        if (cameraDevice) {
            UpdateSystemUpdateMenu();
            m_StateFlags &= ~kConfigKeepCropBit;
        } else {
            RemoveMainMenuCommand();
            if (cameraMode)
                m_StateFlags &= ~kConfigKeepCropBit;
        }
        // 6.
        IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
        const bool useCamera = deviceChanged ? cameraDevice : flow->GetFileKind() == kCaptureFileCamera;
        // 8.
        IPreviewDeviceNeighbours& neighbours = GetDeviceNeighbours();
        neighbours.SetToolWindowsSourceMode(useCamera);
        ApplySourceModeToReadouts(useCamera);
        // 9.
        UncheckControl(GetControl(kBrowserToggle));
        m_nScanRuvoWindowWasTopMostWindow = 0;
        m_SecondBrowserWasTopMost = 0;
        m_BrowserWasTopMost = 0;
        neighbours.UncheckColorTemperatureToggle();
        // 10.
        if (auto* label = dynamic_cast<QLabel*>(GetControl(kSourceLabel)))
            label->setText(useCamera ? ResourceQString("Capture type", kCameraLabelText)
                                     : ResourceQString("Frame format", kScannerLabelText));
        // 11.
        bool autoFocus = false;
        bool model13 = false;
        auto* deviceScanner = dynamic_cast<CScanner*>(device->GetScanner());
        if (deviceScanner && !cameraDevice) {
            const int model = deviceScanner->GetModel();
            const SScannerModelRow& row = GetScannerModelRow(model);
            const bool family2 = static_cast<int>(row.generation) == kAutoFocusFamily;
            autoFocus = family2 && model != kConfigModel11;
            model13 = family2 && model == kConfigModel13;
            if (family2 && (row.capabilities & kCapabilityFeeder))
                if (IAppLink* app = GetAppLink()) {
                    if (auto* batch = dynamic_cast<IBatchScanWindowLink*>(app->GetToolWindow(EToolWindow::eBatchScan)))
                        batch->UpdateButtons();
                    app->RefreshSetupMenu();
                }
        }
        // 12.
        const int captionMessage = model13 ? 3 : cameraDevice ? 2 : 1;
        SetCaptionIfDifferent(GetControl(kScanPreviewButton),
                              QString::fromStdU16String(LocalizeMessage(kDeviceStuffSection, captionMessage, u"")),
                              Qt::CaseSensitive);
        // 13.
        if (QWidget* final = GetControl(kScanFinalButton))
            SetControlEnabled(final, !(model13 && !IsCameraDeviceSelected()));
        if (QWidget* scanFile = GetControl(kScanFileToggle))
            SetControlVisible(!cameraDevice && flow ? 5 : 0, scanFile);
        // 14.
        if (IsMaximisedLayout()) {
            for (int id : {kFocusIndicatorControl, kFocusValueLabel})
                SetPanelControlState(autoFocus ? 5 : 0, GetControl(id), 0);
            for (int id : {kAutoFrameToggle, kAutoFocusOnFinalToggle})
                SetPanelControlState(autoFocus ? 5 : 0, GetControl(id), autoFocus ? 1 : 0);
        } else {
            ShowControl(GetControl(kAutoFrameToggle), autoFocus, autoFocus);
        }
        if (autoFocus) {
            if (auto* label = dynamic_cast<QLabel*>(GetControl(1377)))
                label->clear();
            SyncDescriptionToggle(0);
        }
        // 16.
        CImageDescription* description = data ? data->GetDescription() : nullptr;
        const int frame = description ? static_cast<int>(description->m_frame) : -1;
        // 17.
        neighbours.HideCustomFrameWindow();
        // The host adapter transports read a scanner in pieces of their own transfer limit
        // and a camera back in the size of the command.
        auto* limited = dynamic_cast<CHWInterfaceSCSIPC*>(device->GetInterface());
        if (cameraDevice) {
            // 18.
            if (limited)
                limited->fTransferLimitMode = 0;
            ConfigureCameraControls();
        } else {
            // 19.
            if (data)
                data->ValidateFrame();
            if (limited)
                limited->fTransferLimitMode = 1;
            ConfigureScannerControls(model13);
        }
        // 21.
        if (deviceChanged) {
            if (m_pPreview)
                m_pPreview->SetHasImage(false);
            flow->CloseCurrentFile();
        }
        // 22.
        if (CFrameManager* frames = GetFrameManager())
            frames->MarkMenuStale();
        // 23.
        auto* combo = dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo));
        if (IsCameraMode()) {
            IPreviewCameraStatus* status = GetCameraStatus();
            const int backType = status ? status->GetBackType() : 0;
            const bool skip = status && backType != 0 && backType != 1 && backType != 5 && backType != 8 && !status->IsBusy() &&
                              status->HasBack();
            // Such a back keeps the list it shows until its poll refills it, but an empty
            // combo (the first camera configuration) gets its capture types now: otherwise it
            // stays empty for as long as the back takes to come into use.
            if (!skip || (combo && combo->count() == 0))
                FillCaptureTypeCombo(combo, false);
        } else {
            SelectFrame(frame);
            // The custom frame window follows the scanner and the frame chosen for it.
            if (description)
                neighbours.RefreshCustomFrameWindow(static_cast<int>(description->m_frame));
        }
        // 24.
        FillResolutionCombo();
        // 25.
        if (!(m_StateFlags & kKeepViewBit) && deviceChanged && m_pPreview) {
            const bool thumbnail = m_pPreview->IsThumbnailShown();
            if (!thumbnail)
                m_pPreview->SetHasImage(false);
            m_pPreview->SetHiresMode(false);
            m_pPreview->RecalcLayout(true);
            if (!thumbnail)
                m_pPreview->FitToPage();
        }
        // 26.
        const bool switched = useCamera != m_bLastModeCamera && !m_bFirstConfiguration;
        if (deviceChanged && data && switched)
            SwapSetupsForSource(useCamera);
        m_bFirstConfiguration = false;
        m_bLastModeCamera = useCamera;
        // 27.
        UpdateScanButtonToolTips();
    }
    // 28.
    if (!IsAppQuitting() && foreground)
        foreground->activateWindow();
    // 29.
    CollectLowerPanelIds();
    ArrangeAutoFocusGroup();
    CollectChildWindows();
}

void CPreviewWindow::ShowSourceControl(int id, bool shown) {
    QWidget* control = GetControl(id);
    if (!control)
        return;
    if (IsMaximisedLayout())
        SetPanelControlState(shown ? 5 : 0, control, shown ? 1 : 0);
    else
        ShowControl(control, shown, shown);
}

void CPreviewWindow::ConfigureWithoutDevice() {
    if (!m_pDeviceManager || !IsCameraMode())
        return;
    UncheckControl(GetControl(kBatchToggle));
    ShowSourceControl(kBatchToggle, false);
    ShowSourceControl(kScanFileToggle, false);
    ShowSourceControl(kCaptureFolderToggle, true);
    if (!IsMaximisedLayout())
        UncheckControl(GetControl(kCaptureFolderToggle));
}

void CPreviewWindow::ConfigureCameraControls() {
    ShowSourceControl(kBatchToggle, false);
    ShowSourceControl(kScanFileToggle, false);
    ShowSourceControl(kCaptureFolderToggle, true);
    if (QWidget* captureFolder = GetControl(kCaptureFolderToggle); captureFolder && captureFolder->isEnabled())
        UncheckControl(captureFolder);
    SetCaptionIfDifferent(GetControl(kScanPreviewButton), ResourceQString("", kConfigTriggerCaption),
                          Qt::CaseSensitive);
    QWidget* owner = nullptr;
    if (QWidget* menu = GetMainMenu(); menu && FindMenuItemPosition(menu, kConfigMenuAnchor, &owner) >= 0 && owner) {
        const std::pair<unsigned, unsigned> renames[] = {{kConfigPreviewMenu, kConfigCaptureMenu},
                                                         {kConfigScanMenu, kConfigSaveMenu}};
        for (const auto& [from, to] : renames) {
            const QString old = ResourceQString("", from);
            const QString replacement = ResourceQString("", to);
            if (old.isEmpty() || replacement.isEmpty())
                continue;
            const int position = FindMenuItemByText(owner, old);
            if (position >= 0)
                SetMenuItemText(owner, position, replacement, MF_BYPOSITION);
        }
    }
    SetCaptionIfDifferent(GetControl(kScanFinalButton), ResourceQString("Save...", kConfigSaveCaption),
                          Qt::CaseSensitive);
    if (IAppLink* app = GetAppLink())
        if (app->GetMainFrame())
            app->CreateCameraWindows();
}

void CPreviewWindow::ConfigureScannerControls(bool model13) {
    ShowSourceControl(kBatchToggle, !model13);
    if (!IsMaximisedLayout())
        ShowControl(GetControl(kScanPreviewButton), !model13, !model13);
    ShowSourceControl(kScanFileToggle, true);
    UncheckControl(GetControl(kCaptureFolderToggle));
    ShowSourceControl(kCaptureFolderToggle, false);
    UncheckControl(GetControl(kBatchToggle));
    const bool save = (HasPreviewImage() && IsCameraDeviceSelected()) || model13;
    SetCaptionIfDifferent(GetControl(kScanFinalButton),
                          save ? ResourceQString("Save...", kConfigSaveCaption)
                               : ResourceQString("Scan...", kConfigFinalCaption),
                          Qt::CaseInsensitive);
    UpdateScanMenuTexts();
}

void CPreviewWindow::SwapSetupsForSource(bool useCamera) {
    CImageData* data = GetImageData();
    CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!correction || !description)
        return;
    // 1. The current records are kept for the kind that goes.
    std::shared_ptr<CStream>& keep = useCamera ? m_SavedScannerSetup : m_SavedCameraSetup;
    std::shared_ptr<CStream>& other = useCamera ? m_SavedCameraSetup : m_SavedScannerSetup;
    try {
        if (!keep)
            keep.reset(CStreamPC::CreateMemoryStream(kSetupStreamGrowth));
        if (keep) {
            keep->Seek(0);
            WriteSetupToStream(keep.get(), correction, description);
        }
        // 2.
        if (other) {
            other->Seek(0);
            ReadSetupFromStream(other.get(), correction, description);
        }
    } catch (const std::exception& error) {
        TraceLog(kTraceAll, "CPreviewWindow::ConfigureForCurrentDevice: setup swap failed: %s", error.what());
    }
    // 3.
    if (!other && !useCamera) {
        correction->m_removeCastHighlight = 1;
        correction->m_removeCastShadow = 1;
    }
    // 4.
    if (useCamera) {
        correction->m_removeCastHighlight = 0;
        correction->m_removeCastShadow = 0;
        correction->m_filmType = 0;
    }
}
