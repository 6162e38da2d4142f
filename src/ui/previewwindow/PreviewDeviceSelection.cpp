// Device selection and activation: the device list dialog and what follows a changed
// selection (the image data's source, the capture flow's file kind, the setup family and
// every window that depends on the device), and the feeder and camera-system commands of
// the current device with their menu states.
#include <QApplication>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "devices/HWInterface.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandler.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppWaitCursor.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCameraStatus.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/frame/PreviewDeviceNeighbours.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// Devices with a unit above this one are the program's own and not remembered.
constexpr std::int32_t kLastStoredUnit = 7;
constexpr unsigned kCameraVanishedText = 41689;
constexpr unsigned kScannerVanishedText = 41690;
constexpr std::uint32_t kActivatingBit = 0x8000000;
constexpr int kCorrectionSourceCamera = 2;
constexpr int kCorrectionSourceScanner = 1;
// The tool button of the colour info window.
constexpr int kColorInfoToggle = 32940;
constexpr int kAllCorrectionWindows = 0x3F;
constexpr int kFeederMotor = 8;
constexpr int kFeederSlotFlag = 1;
constexpr int kUpdateReadyState = 2;
constexpr int kUpdateModels[] = {128, 135, 137, 138, 142, 143};
constexpr unsigned kSystemUpdateText = 33058;
constexpr unsigned kSystemUpdateFallbackText = 46077;

bool SameDeviceId(const CDeviceID& a, const CDeviceID& b) {
    return a.bus == b.bus && a.unit == b.unit && a.aux == b.aux;
}

IPreviewDeviceNeighbours& NoDeviceNeighbours() {
    static IPreviewDeviceNeighbours none;
    return none;
}

// The application's wait cursor for the scope.
class CSelectionWaitCursor {
public:
    CSelectionWaitCursor() { BeginAppWaitCursor(); }
    ~CSelectionWaitCursor() { EndAppWaitCursor(); }
    CSelectionWaitCursor(const CSelectionWaitCursor&) = delete;
    CSelectionWaitCursor& operator=(const CSelectionWaitCursor&) = delete;
};

constexpr const char* kPreviewWindowSourceFile = "..\\Source\\CPreviewWindow";

} // namespace

IPreviewDeviceNeighbours& CPreviewWindow::GetDeviceNeighbours() {
    return m_pDeviceNeighbours ? *m_pDeviceNeighbours : NoDeviceNeighbours();
}

void CPreviewWindow::ShowWindowMessage(const QString& text) {
    HideProgressWindow();
    if (AreMessageBoxesSuppressed()) {
        AppMessageBox(text.toStdU16String());
        return;
    }
    ShowInfo(text);
}

void CPreviewWindow::RunDeviceSelection(bool refreshStillImage) {
    // 1.
    if (!m_pDeviceManager || IsAppClosing())
        return;
    // The user works in the dialog: no wait cursor over it, whoever began one.
    const CAppWaitCursorPause noWaitCursor;
    // 2.
    const bool wasCamera = IsCameraDeviceSelected();
    CDevice* before = GetCurrentDevice();
    const bool hadInterface = before && before->GetInterface();
    const CDeviceID oldId = hadInterface ? before->GetInterface()->fDeviceID : CDeviceID();
    if (refreshStillImage)
        if (const CDebugSettings* settings = GetDebugSettings(); settings && settings->m_UseSTIManager)
            GetAppDeviceLink().MarkStillImageRefresh();
    // 3.
    const bool backType3 = wasCamera && IsCameraBackType(3);
    const bool backType5 = wasCamera && IsCameraBackType(5);
    // 4. The dialog is the window's own while it is up: a device search meanwhile shows it
    // the new list.
    bool accepted = false;
    try {
        accepted = GetDeviceNeighbours().RunDeviceListDialog(
            *m_pDeviceManager, [this](QWidget* dialog) { m_pDeviceListDialog = dialog; });
    } catch (...) {
        m_pDeviceListDialog = nullptr;
        ReportCurrentException(kPreviewWindowSourceFile, __LINE__);
        return;
    }
    try {
        if (accepted && !IsAppClosing()) {
            CDevice* current = GetCurrentDevice();
            if (current && current->GetInterface()) {
                const CDeviceID& id = current->GetInterface()->fDeviceID;
                if (id.unit <= kLastStoredUnit)
                    if (CPreferencesPC* preferences = GetAppPreferences())
                        preferences->SetSelectedDevice(id.bus, id.unit, id.aux);
            }
            const bool isCamera = IsCameraDeviceSelected();
            const bool modeChanged =
                isCamera != wasCamera || (isCamera && (IsCameraBackType(3) != backType3 || IsCameraBackType(5) != backType5));
            const bool idChanged = !current || !current->GetInterface() || !hadInterface ||
                                   !SameDeviceId(current->GetInterface()->fDeviceID, oldId);
            if (current && (idChanged || modeChanged)) {
                if (hadInterface) {
                    const std::int16_t oldIndex = m_pDeviceManager->FindIndex(oldId.bus, oldId.unit);
                    CDevice* old = oldIndex >= 0 ? m_pDeviceManager->GetDevice(oldIndex) : nullptr;
                    if (old && old->GetType() == kDeviceTypeCamera)
                        if (IPreviewCameraStatus* status = GetCameraStatus())
                            status->StopHostShooting();
                }
                GetPreviewCaptureFlow()->SetFileKind(isCamera ? kCaptureFileCamera : kCaptureFileScan);
                TraceLog(eTracePreviewWindow, "CPreviewWindow::RunDeviceSelection: activating %s", current->GetName().c_str());
                ActivateCurrentDevice();
                m_pDeviceManager->ClaimCurrentInterface();
            } else if (current) {
                m_pDeviceManager->ClaimCurrentInterface();
            }
            if (hadInterface && !GetCurrentDevice()) {
                ShowWindowMessage(QString::fromStdU16String(
                    wasCamera ? LoadResourceText("The selected camera is no longer available.", kCameraVanishedText)
                              : LoadResourceText("The selected scanner is no longer available.", kScannerVanishedText)));
                TraceLog(eTracePreviewWindow,
                         "m_pDeviceManager->CurrentDevice() is NULL terminates evt. all open file handles...");
                // No driver port stays open for a device that went away.
                FreeIOCTLDeviceLists();
            }
            if (!IsCameraDeviceSelected())
                if (IAppLink* app = GetAppLink())
                    app->CloseBrowserWindow();
        } else if (!accepted) {
            // 6.
            m_pDeviceManager->ClaimCurrentInterface();
        }
    } catch (...) {
        HideProgressWindow();
        ReportCurrentException(kPreviewWindowSourceFile, __LINE__);
    }
    // 7.
    if (!IsAppClosing()) {
        ClearStatusText();
        UpdateDeviceStatus(false);
    }
    // 8.
    IPreviewDeviceNeighbours& neighbours = GetDeviceNeighbours();
    if (neighbours.IsCaptureFolderWindowShown() && !IsCameraDeviceSelected())
        neighbours.HideCaptureFolderWindow();
}

void CPreviewWindow::ActivateCurrentDevice() {
    // 1.
    m_bActivatingDevice = true;
    CSelectionWaitCursor cursor;
    m_StateFlags |= kActivatingBit;
    CImageData* data = GetImageData();
    CDevice* device = GetCurrentDevice();
    const bool camera = device && device->GetType() == kDeviceTypeCamera;
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    // 2. The full-resolution rendering of the device left stops before the source changes.
    if (m_pPreview && m_pPreview->IsHiresActive())
        m_pPreview->FlushHiresBuffer();
    // 3.
    if (data) {
        if (camera) {
            data->EnsureFileSource();
            data->SetSource(CImageData::kSourceFile);
        } else {
            data->SetSource(CImageData::kSourceDevice);
            // The device scanner works on the new device's interface, and its requests (the
            // preview's among them) are built over the working image's description.
            if (auto* scanner = dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner())) {
                if (device && device->GetInterface() && scanner->GetInterface() != device->GetInterface())
                    scanner->SetInterface(device->GetInterface());
                if (!scanner->GetImageDescription())
                    scanner->SetImageDescription(data->GetDescription());
            }
        }
        if (CImageCorrection* correction = data->GetCorrection())
            correction->SetSourceKind(static_cast<std::int16_t>(camera ? kCorrectionSourceCamera : kCorrectionSourceScanner));
    }
    flow->SetFileKind(camera ? kCaptureFileCamera : kCaptureFileScan);
    // 4.
    if (CDebugSettings* settings = GetDebugSettings()) {
        const bool realCamera = camera && IsCameraMode() && !IsCurrentDeviceVirtual();
        if (!realCamera)
            settings->m_ShowNetworkActivityWindow = false;
    }
    // 5.
    if (m_pPreview) {
        m_pPreview->SetHasImage(false);
        m_pPreview->viewport()->update();
    }
    flow->CloseCurrentFile();
    flow->SetFileKind(camera ? kCaptureFileCamera : kCaptureFileScan);
    ResetCropUnlessKept();
    // 6. The colour readings of the device left are no use on the new one.
    HideColorInfoWindow();
    // 7.
    const int kind = flow->GetFileKind();
    SwitchSetupFamily(IsCameraMode());
    flow->SetFileKind(kind);
    UpdateSetupControls(true, kAllCorrectionWindows);
    IAppLink* app = GetAppLink();
    // The preview pick belongs to the device left.
    CToolManager* tools = app ? app->GetToolManager() : nullptr;
    if (tools && tools->GetCurrentIndex() == CToolManager::kPreviewPickTool)
        tools->SelectTool(CToolManager::kCropTool);
    if (app)
        app->UpdateCorrectionWindows(kAllCorrectionWindows);
    // The file closed above no longer names the window.
    SetMainWindowTitle(QString());
    IPreviewDeviceNeighbours& neighbours = GetDeviceNeighbours();
    neighbours.EmptyShownBrowserFolder();
    neighbours.RefreshBatchScanWindow();
    // 8.
    if (!IsAppClosing())
        UpdateDeviceStatus(true);
    // 9.
    m_StateFlags &= ~kActivatingBit;
    m_bActivatingDevice = false;
}

void CPreviewWindow::HideColorInfoWindow() {
    IAppLink* app = GetAppLink();
    QWidget* info = app ? app->GetToolWindow(EToolWindow::eColorInfo) : nullptr;
    if (!info || !info->isVisible())
        return;
    SetToolButtonCheckById(kColorInfoToggle, false);
    info->hide();
    if (auto* points = dynamic_cast<IPreviewColorInfo*>(info))
        points->RemoveAllPoints();
}

void CPreviewWindow::SwitchSetupFamily(bool camera) {
    CImageData* data = GetImageData();
    CSetupHandler* handler = data ? data->GetSetupHandler() : nullptr;
    const std::uint8_t family = camera ? CSetupHandlerPart::kCameraFamily : CSetupHandlerPart::kScannerFamily;
    if (handler && handler->GetSetupFamily() != family) {
        CSelectionWaitCursor cursor;
        handler->SelectSetupFamily(family);
        handler->LoadList();
        const std::int32_t id = handler->GetDefaultSetupId();
        if (id != -1 && id != m_CurrentSetupId) {
            m_CurrentSetupId = id;
            if (!IsAppClosing())
                if (IAppLink* app = GetAppLink())
                    app->RefreshSetupMenu();
        }
        m_LastAppliedSetupId = m_CurrentSetupId;
    }
    ConfigureForCurrentDevice(true);
}

void CPreviewWindow::OnFeederMaintenance() {
    CDevice* device = GetCurrentDevice();
    if (!device || device->GetType() != kDeviceTypeScanner)
        return;
    GetDeviceNeighbours().RunFeederMaintenance();
    CSelectionWaitCursor cursor;
    if (m_pDeviceManager && !m_pDeviceManager->GetCurrentDevice()) {
        m_pDeviceManager->Rescan(false, nullptr);
        m_pDeviceManager->SelectFirstDevice();
    }
    ConfigureForCurrentDevice(false);
    UpdateFeederPosition();
}

void CPreviewWindow::UpdateFeederPosition() {
    CDevice* device = GetCurrentDevice();
    CImageData* data = GetImageData();
    auto* scanner = data ? dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()) : nullptr;
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!device || device->GetType() != kDeviceTypeScanner || !scanner || !description)
        return;
    // Flag 1 asks the feeder motor for its slot (flag 0 would give its position in steps).
    std::int32_t position = scanner->GetMotorPosition(kFeederMotor, kFeederSlotFlag);
    if (position <= 0)
        position = 1;
    description->m_feederPosition = static_cast<std::int16_t>(position);
    ShowFeederPositionInBatchWindow(description->m_feederPosition);
}

bool CPreviewWindow::IsFeederMaintenanceEnabled() {
    CImageData* data = GetImageData();
    auto* scanner = data ? dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()) : nullptr;
    CDevice* device = GetCurrentDevice();
    if (IsAppClosing() || !scanner || !scanner->GetInterface() || !device || device->GetType() != kDeviceTypeScanner ||
        IsCameraDeviceSelected())
        return false;
    return (GetScannerModelRow(scanner->GetModel()).capabilities & kCapabilityFeeder) != 0;
}

bool CPreviewWindow::IsFocusCalibrationEnabled() {
    CImageData* data = GetImageData();
    auto* scanner = data ? dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()) : nullptr;
    CDevice* device = GetCurrentDevice();
    if (IsAppClosing() || !scanner || !scanner->GetInterface() || !device || device->GetType() != kDeviceTypeScanner ||
        IsCameraDeviceSelected())
        return false;
    return GetScannerModelRow(scanner->GetModel()).generation == 2;
}

bool CPreviewWindow::CanUpdateCameraSystem(int* captureState, int* backType, int* modelCode) {
    int state = 1;
    int back = 0;
    int model = 99;
    bool can = false;
    IPreviewCameraStatus* status = GetCameraStatus();
    CDevice* device = GetCurrentDevice();
    if (status && status->HasBack() && m_pDeviceManager && device && device->GetType() == kDeviceTypeCamera &&
        IsDeviceUsable(device, false)) {
        state = status->GetCaptureState(false);
        back = status->GetBackType();
        model = status->GetCameraModelCode();
        can = state == kUpdateReadyState && (back == 3 || back == 7) &&
              std::find(std::begin(kUpdateModels), std::end(kUpdateModels), model) != std::end(kUpdateModels);
    }
    if (captureState)
        *captureState = state;
    if (backType)
        *backType = back;
    if (modelCode)
        *modelCode = model;
    return can;
}

void CPreviewWindow::UpdateSystemUpdateMenu() {
    if (!CanUpdateCameraSystem()) {
        RemoveMainMenuCommand();
        return;
    }
    // The command's own text of the language pack, else the update command's text.
    QString text = ResourceQString("", kSystemUpdateText);
    if (text.isEmpty())
        text = ResourceQString("&Q-system Update...", kSystemUpdateFallbackText);
    AddMainMenuCommand(text);
}

bool CPreviewWindow::IsCameraSystemUpdateEnabled() {
    return CanUpdateCameraSystem() && !m_bCameraSystemUpdateRunning;
}

void CPreviewWindow::OnCameraSystemUpdate() {
    if (m_bCameraSystemUpdateRunning)
        return;
    m_bCameraSystemUpdateRunning = true;
    IAppLink* app = GetAppLink();
    if (app)
        app->StopCameraStatusTimer();
    const bool suspended = SuspendMonitorPoll();
    ClearPreviewDragGhost();
    GetDeviceNeighbours().RunCameraSystemUpdate(GetCurrentCameraObject(), this);
    if (!IsAppClosing()) {
        ResumeMonitorPoll(suspended);
        if (app)
            app->StartCameraStatusTimer();
    }
    m_bCameraSystemUpdateRunning = false;
}

void CPreviewWindow::RefreshDeviceListDialog() {
    if (m_pDeviceManager)
        GetDeviceNeighbours().RefreshDeviceListDialog(*m_pDeviceManager);
}
