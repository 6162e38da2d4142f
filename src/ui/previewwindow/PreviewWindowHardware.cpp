// The device side of the preview window: the hardware start, the device search with its
// questions to the user, the rebuild of the device manager after a device change, the
// camera interface and the opening of a file to show.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QPointer>
#include <QThread>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "devices/HWInterface.h"
#include "devices/TransportSetup.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/ScanSpec.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandler.h"
#include "settings/StackHandler.h"
#include "ui/frame/AboutDlg.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MessageDialogs.h"
#include "ui/frame/PrefsDevicesAdapter.h"
#include "ui/frame/ServiceCommandLinks.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/RealTimeVideo.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewUpdater.h"
#include "ui/previewwindow/DPICombo.h"
#include "ui/previewwindow/PreviewCameraInterface.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowParts.h"

namespace {

std::atomic<int> gDeviceSearchScopes{0};
IPreviewWindowParts* gParts = nullptr;

// The first unit number of the virtual devices: real devices lie below it.
constexpr std::int32_t kFirstVirtualUnit = 8;
// Exposure times that the camera object keeps although their low 16 bits are 0.
constexpr std::int32_t kWholeSecondExposures[] = {65536, 196608};

constexpr const char* kHardwareSourceFile = "..\\Source\\CPreviewWindow";

void ShowSplashText(const char* english, unsigned id) {
    SetStartupTextOfAboutWindow(ResourceQString(english, id));
}

bool HasInterfaceOfKind(CDevice* device, std::int32_t type) {
    return device && device->GetType() == type && device->GetInterface();
}

CScannerSCSI* DeviceScannerOf(CImageData* data) {
    return data ? dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()) : nullptr;
}

} // namespace

CDeviceSearchScope::CDeviceSearchScope() {
    ++gDeviceSearchScopes;
}

CDeviceSearchScope::~CDeviceSearchScope() {
    --gDeviceSearchScopes;
}

int GetDeviceSearchCounter() {
    return gDeviceSearchScopes.load() + GetStartUpNesting();
}

// --- The parts factory's stand-ins ---

CPreview* IPreviewWindowParts::CreatePreview(IPreviewWindowLink* window, QWidget* parent) {
    return new CPreview(window, parent);
}

QWidget* IPreviewWindowParts::CreateColorInfoView(QWidget* parent) {
    // The one readout row of the window: no point number, the value box shown.
    return new CColorInfoView(0, parent);
}

QComboBox* IPreviewWindowParts::CreateComboBox(int id, QWidget* parent) {
    if (id == kResolutionCombo) {
        auto* combo = new CDPICombo(parent);
        combo->setEditable(true);
        return combo;
    }
    if (id == kSetupCombo)
        return new CSetupComboBox(parent);
    return new CThemeComboBox(kComboSeparatorMarker, parent);
}

std::unique_ptr<IPreviewCameraInterface> IPreviewWindowParts::CreateCameraInterface() {
    return MakeDesktopCameraInterface();
}

void IPreviewWindowParts::ConfigureDeviceManager(CDeviceManagerPC& manager) {
    manager.SetTransportFactory(&CreateScsiTransport);
}

IPreviewWindowParts& GetPreviewWindowParts() {
    static IPreviewWindowParts standIns;
    return gParts ? *gParts : standIns;
}

void SetPreviewWindowParts(IPreviewWindowParts* parts) {
    gParts = parts;
}

// --- The window's device side ---

CDevice* CPreviewWindow::GetCurrentDevice() const {
    return m_pDeviceManager ? m_pDeviceManager->GetCurrentDevice() : nullptr;
}

CDeviceManager* CPreviewWindow::GetDeviceManager() {
    return m_pDeviceManager.get();
}

int CPreviewWindow::GetCurrentDeviceType() {
    CDevice* device = GetCurrentDevice();
    return device ? device->GetType() : -1;
}

bool CPreviewWindow::IsCameraDeviceSelected() {
    return m_pCamera && GetCurrentDeviceType() == kDeviceTypeCamera;
}

bool CPreviewWindow::IsCurrentDeviceVirtual() {
    CDevice* device = GetCurrentDevice();
    return device && device->GetInterface() && device->GetInterface()->IsVirtual();
}

bool CPreviewWindow::IsCaptureControlEnabled() {
    const QWidget* control = GetControl(kScanPreviewButton);
    return control && control->isEnabled();
}

bool CPreviewWindow::HasRemoteControlCapability() {
    const CCamera* camera = IsCameraDeviceSelected() ? GetCurrentCameraObject() : nullptr;
    const CCameraHW* hw = camera ? camera->GetHW() : nullptr;
    return hw && hw->GetRemoteCapability() != 0;
}

void CPreviewWindow::RefreshSetupSheetIcmPage() {
    // The main frame's open setup sheet: its colour management page now, or at its next show.
    if (IAppLink* app = GetAppLink())
        if (CMainFrame* frame = app->GetMainFrame())
            RefreshSetupSheetICMPage(frame, false);
}

void CPreviewWindow::DeleteCurrentImages() {
    IAppLink* app = GetAppLink();
    if (IsAppQuitting())
        return;
    // Images chosen in the browser go through its own deletion; otherwise the shown file.
    IIconViewerLink* viewer = app != nullptr ? app->GetBrowserView(false) : nullptr;
    IThumbnailListLink* chosen = viewer != nullptr ? viewer->GetThumbnailList() : nullptr;
    if (chosen != nullptr && chosen->CountSelected() > 0) {
        viewer->DeleteSelectedImages();
        return;
    }
    DeleteCurrentImage();
}

void CPreviewWindow::RunMotorPositionsDialog() {
    IAppLink* app = GetAppLink();
    IServiceWindows* windows = app != nullptr ? app->GetServiceWindows() : nullptr;
    CImageData* data = GetImageData();
    auto* scanner = data != nullptr ? dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()) : nullptr;
    if (windows != nullptr && scanner != nullptr && !IsAppQuitting())
        windows->RunMotorPositionsDialog(scanner);
}

// After the debug settings sheet: the current camera's raw colour correction takes the
// edited settings.
void CPreviewWindow::RebuildCameraColorCorrection() {
    if (CCamera* camera = GetCurrentCameraObject())
        camera->RebuildColorCorrection();
}

void CPreviewWindow::ShowDeviceWindow() {
    // An open list is brought up; otherwise the list runs and its choice becomes the
    // current device.
    if (QWidget* dialog = m_pDeviceListDialog.data(); dialog && dialog->isVisible()) {
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    RunDeviceSelection(false);
}

bool CPreviewWindow::AskYesNo(const QString& text) {
    HideProgressWindow();
    return m_askYesNo ? m_askYesNo(text) : ConfirmYesNoKeepForeground(text);
}

void CPreviewWindow::HideProgressWindow() {
    IAppLink* app = GetAppLink();
    if (app && !IsAppClosing())
        app->ShowProgressWindow(false);
}

void CPreviewWindow::ShowInfo(const QString& text) {
    HideProgressWindow();
    if (m_showMessage)
        m_showMessage(text);
    else
        ShowMessageKeepForeground(this, text);
}

bool CPreviewWindow::NewDeviceManager() {
    IPreviewWindowParts& parts = GetPreviewWindowParts();
    IDeviceCamera* camera = m_pCamera ? m_pCamera->GetDeviceCamera() : nullptr;
    m_pDeviceManager = std::make_unique<CDeviceManagerPC>(camera, DeviceScannerOf(GetImageData()), parts.GetDevicesFolder());
    parts.ConfigureDeviceManager(*m_pDeviceManager);
    GiveCaptureFlowDeviceManager();
    return m_pDeviceManager != nullptr;
}

void CPreviewWindow::DeleteDeviceManager() {
    if (!m_pDeviceManager)
        return;
    // Every camera that works over its device's own interface lets go of it first.
    for (std::size_t i = 0; i < m_pDeviceManager->GetDeviceCount(); ++i) {
        CDevice* device = m_pDeviceManager->GetDevice(static_cast<int>(i));
        IDeviceCamera* camera = device ? device->GetCamera() : nullptr;
        if (camera && device->GetInterface() && camera->GetCommandInterface() == device->GetInterface()) {
            m_pDeviceManager->ReleaseByID(device->GetInterface()->fDeviceID);
            // The back shoots to its card again while no list holds it.
            if (auto* hw = dynamic_cast<CCameraHW*>(camera->GetCommandLayer()))
                hw->SetShootingTarget(0, false);
            camera->Connect(nullptr, false);
        }
    }
    // A scanner keeps no pointer into the list that goes.
    if (CScannerSCSI* scanner = DeviceScannerOf(GetImageData()))
        if (CDevice* current = m_pDeviceManager->GetCurrentDevice(); current && scanner->GetInterface() == current->GetInterface())
            scanner->SetInterface(nullptr);
    m_pDeviceManager.reset();
    GiveCaptureFlowDeviceManager();
}

bool CPreviewWindow::FindDevices(bool report, bool hadDevice) {
    bool shown = false;
    CPreferencesPC* preferences = GetAppPreferences();
    if (preferences && m_pDeviceManager) {
        m_bSearching = true;
        const CDeviceID preferred = preferences->GetSelectedDevice();
        m_pDeviceManager->Rescan(false, &preferred);
        m_bSearching = false;
        const bool started = GetStartUpNesting() == 0;
        if (m_pDeviceManager->SelectDevice(preferred)) {
            m_pDeviceManager->ClaimCurrentInterface();
            UpdateDeviceStatus(false);
        } else if (report && started) {
            QWidget* dialog = m_pDeviceListDialog.data();
            if (dialog && !dialog->isVisible()) {
                // The hidden device window reads the list when it is shown.
            } else if (dialog) {
                dialog->hide();
                ShowInfo(
                    ResourceQString("The device list has changed. Please inspect the Device Window.", 41704));
                // Without an image the sheet's colour page shows the device's profiles: it
                // follows the new device.
                if (!HasPreviewImage())
                    RefreshSetupSheetIcmPage();
                dialog->show();
                dialog->raise();
                RefreshDeviceListDialog();
                shown = true;
            } else {
                const QString question =
                    hadDevice
                        ? ResourceQString("For some reason the device is not responding any longer!. Show "
                                          "the Device window?.",
                                          41693)
                        : ResourceQString("The device list has changed. Show the Device window?.", 41697);
                const bool yes = AskYesNo(question);
                // Without an image the sheet's colour page shows the device's profiles: it
                // follows the new device.
                if (!HasPreviewImage())
                    RefreshSetupSheetIcmPage();
                if (yes) {
                    ShowDeviceWindow();
                    shown = true;
                }
            }
        } else if (GetDeviceSearchCounter() != 0 || (report && !started)) {
            m_pDeviceManager->SelectFirstDevice();
            m_pDeviceManager->ClaimCurrentInterface();
            UpdateDeviceStatus(false);
        }
    }
    if (!IsAppClosing()) {
        if (IAppLink* app = GetAppLink()) {
            const std::string serial = WideToUtf8String(app->GetSerialNumberText(false));
            if (!serial.empty()) {
                if (CStackHandler* handler = CStackHandler::GetInstance())
                    handler->SetDeviceInfo(serial);
                TraceLog(eTraceDeviceStatus, "CPreviewWindow::FindDevices : Current device Info: %s", serial.c_str());
            }
        }
    }
    return shown;
}

void CPreviewWindow::ReInititializeDeviceManager(bool keep) {
    // 1.
    const bool hadImage = HasPreviewImage();
    CImageData* data = GetImageData();
    HandDeviceScannerItsPreferences();
    // 2.
    std::string rememberedName = "NONE";
    std::int32_t rememberedType = 2;
    bool remembered = false;
    bool lost = false;
    if (keep && m_pDeviceManager) {
        if (CDevice* current = m_pDeviceManager->GetCurrentDevice()) {
            remembered = true;
            rememberedName = current->GetName();
            rememberedType = current->GetType();
            lost = !current->GetInterface() || current->GetInterface()->IsVirtual();
        }
    }
    // 3. and 4.
    DeleteDeviceManager();
    if (!NewDeviceManager()) {
        ReportFatalErrorAndQuit(__LINE__, u"m_pDeviceManager is NULL");
        return;
    }
    // 5.
    bool shown = false;
    {
        std::unique_ptr<CDeviceSearchScope> scope;
        if (lost && GetDeviceSearchCounter() == 0)
            scope = std::make_unique<CDeviceSearchScope>();
        shown = FindDevices(keep, remembered);
    }
    if (IsAppClosing() || shown)
        return;

    // 6.
    CDevice* current = m_pDeviceManager->GetCurrentDevice();
    bool changed = true;
    bool switchDue = true;
    if (keep) {
        if (remembered && current)
            changed = current->GetType() != rememberedType && current->GetName() != rememberedName;
        if (remembered && !current && !lost) {
            // The virtual device of the remembered kind stands in; the window stays in its
            // operation.
            m_pDeviceManager->SelectDeviceOfType(rememberedType, true, !hadImage);
            ClearStatusText();
            UpdateDeviceStatus(false);
            current = m_pDeviceManager->GetCurrentDevice();
            switchDue = false;
        }
        if (lost && current && current->GetType() == kDeviceTypeCamera && rememberedType == kDeviceTypeCamera)
            switchDue = false;
    }
    if (!keep && current && current->GetInterface()) {
        if (CScannerSCSI* scanner = DeviceScannerOf(data); scanner && current->GetType() == kDeviceTypeScanner)
            scanner->SetInterface(current->GetInterface());
        if (IDeviceCamera* camera = current->GetCamera();
            camera && current->GetType() == kDeviceTypeCamera && camera->GetCommandInterface() != current->GetInterface())
            camera->Connect(current->GetInterface(), true);
    }
    // The diagnostic settings describe the device the rebuilt list made current.
    if (IAppLink* app = GetAppLink())
        app->UpdateDeviceDiagnostics();
    if (!changed)
        return;
    const bool camera = m_pCamera && current && current->GetType() == kDeviceTypeCamera;
    // The capture flow learns whether it now works for a camera.
    if (switchDue)
        if (CAppCaptureFlow* flow = GetInstalledCaptureFlow())
            flow->SetCameraFlag(camera);
    if (current && current->GetType() == kDeviceTypeScanner && data && data->GetCurrentSource() != data->GetDeviceScanner() &&
        current->GetInterface() && !current->GetInterface()->IsVirtual()) {
        data->SetSource(CImageData::kSourceDevice);
        RefillFrameFormatCombo();
    }
    if (current && current->GetType() != rememberedType)
        m_pendingUpdates |= kPendingFullReconfiguration;
    // The window follows the device into camera or scanner operation; an activation that
    // is still running keeps it where it is.
    if ((switchDue || IsScannerOnlyScheme()) && !m_bActivatingDevice)
        ActivateCurrentDevice();
    RefreshDeviceListDialog();
    if (!IsCameraDeviceSelected()) {
        if (IAppLink* app = GetAppLink())
            app->CloseBrowserWindow();
        SyncDescriptionToggle();
    }
    if (m_pPreview && HasPreviewImage() != hadImage) {
        m_pPreview->viewport()->update();
        if (!hadImage)
            RefreshSetupSheetIcmPage();
    }
    if (camera)
        UpdateSystemUpdateMenu();
    else
        RemoveMainMenuCommand();
    UpdateScanButtonToolTips();
}

void CPreviewWindow::CreateCameraInterface() {
    if (IsScannerOnlyScheme()) {
        ReleaseCameraInterface();
        return;
    }
    if (m_pCamera)
        return;
    ShowSplashText("Initializing camera interface...", 32778);
    bool failed = false;
    try {
        m_pCamera = GetPreviewWindowParts().CreateCameraInterface();
    } catch (...) {
        failed = true;
        HideProgressWindow();
        ReportCurrentException(kHardwareSourceFile, __LINE__);
    }
    // A camera interface that could not be made ends the program; a parts factory that
    // offers none (a scanner-only stand-in) leaves the program in scanner operation.
    if (failed && !m_pCamera)
        ReportFatalErrorAndQuit(__LINE__, u"m_pCamera is NULL");
}

void CPreviewWindow::ReleaseCameraInterface() {
    if (!m_pCamera)
        return;
    DeleteDeviceManager();
    DetachCaptureFlowCamera();
    // The card browser lets the back's images go with it.
    if (IAppLink* app = GetAppLink())
        app->ReleaseCameraCardInCardBrowser();
    m_pCamera->Shutdown();
    m_pCamera.reset();
    if (!NewDeviceManager())
        ReportFatalErrorAndQuit(__LINE__, u"m_pDeviceManager is NULL");
}

void CPreviewWindow::HandDeviceScannerItsPreferences() {
    CScannerSCSI* scanner = DeviceScannerOf(GetImageData());
    const CPreferencesPC* preferences = GetAppPreferences();
    if (!scanner || !preferences)
        return;
    // An initialised scanner keeps the start value it has.
    if (!scanner->IsConnected())
        scanner->SetStartValue(preferences->GetScannerValue());
    scanner->SetAutofocus(preferences->GetAutoFocus());
}

void CPreviewWindow::PrepareDeviceScanner() {
    CPreferencesPC* preferences = GetAppPreferences();
    CImageDescription* description = preferences ? preferences->GetImageDescription() : nullptr;
    if (description) {
        description->m_autoFocus = preferences->GetAutoFocus();
        if (description->m_resolution == 0)
            description->m_resolution = 300;
    }
}

namespace {
// The body code of a body not chosen yet, and the one a usable back is taken to be on.
constexpr std::int32_t kUnknownCameraBody = 99;
constexpr std::int32_t kGenericCameraBody = 100;

// The preferences' camera body and its shutter delay (the stored one, else the body's default).
void ApplyBodyAndDelay(IPreviewCameraInterface& camera, const CPreferencesPC& preferences) {
    const std::int32_t body = preferences.GetCameraType();
    camera.SetCameraBody(body);
    std::int16_t delay = preferences.GetBodySetting(body);
    if (delay == -1)
        delay = CCamera::GetDefaultCameraDelay(body);
    camera.SetCameraDelay(delay);
}
} // namespace

void CPreviewWindow::ApplyCameraBodySettings() {
    CImageData* data = GetImageData();
    if (!m_pCamera || !data)
        return;
    m_pCamera->SetImageData(data);
    CPreferencesPC* preferences = GetAppPreferences();
    if (preferences) {
        // The body: with one chosen the main frame looks for changed still-image devices;
        // an unknown body on a real, usable back that reports state 3 or 5 is taken for
        // the generic body 100.
        if (preferences->GetCameraType() != kUnknownCameraBody) {
            if (m_bCameraOperation)
                if (IAppLink* app = GetAppLink(); app && app->GetMainFrame())
                    app->GetMainFrame()->CheckStillImageDevices();
        } else if (!IsCurrentDeviceVirtual() && IsCurrentDeviceUsable()) {
            const int state = m_pCamera->GetBackHardwareState();
            if (state == 3 || state == 5)
                preferences->SetCameraType(kGenericCameraBody);
        }
        ApplyBodyAndDelay(*m_pCamera, *preferences);
        m_pCamera->SetFlashDelay(preferences->GetFlashDelay());
        float red = 1.0f;
        float green = 1.0f;
        float blue = 1.0f;
        preferences->GetCameraGains(red, green, blue);
        m_pCamera->SetGains(red, green, blue);
    }
    m_pCamera->SetAperture(0);
    const std::int32_t shutter = preferences ? preferences->GetCaptureShutter()
                                             : (data->GetDescription() ? data->GetDescription()->m_exposure : 0);
    if (m_pCamera->SupportsBodySettings()) {
        m_pCamera->SendExposureTime(shutter);
        return;
    }
    bool keep = (shutter & 0xFFFF) != 0;
    for (std::int32_t whole : kWholeSecondExposures)
        keep = keep || shutter == whole;
    if (keep)
        m_pCamera->StoreExposureTime(shutter);
}

void CPreviewWindow::ApplyCameraSetup() {
    CImageData* data = GetImageData();
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!m_pCamera || !description || !IsCameraDeviceSelected())
        return;
    if (const CPreferencesPC* preferences = GetAppPreferences()) {
        ApplyBodyAndDelay(*m_pCamera, *preferences);
    }
    if (CCamera* camera = GetCurrentCameraObject())
        camera->ApplyISO(description->m_iso);
    m_pCamera->SetAperture(description->m_aperture);
    if (m_pCamera->SupportsBodySettings())
        m_pCamera->SendExposureTime(description->m_exposure);
    else
        m_pCamera->StoreExposureTime(description->m_exposure);
}

void CPreviewWindow::StorePreferredDevice() {
    CDevice* device = GetCurrentDevice();
    CPreferencesPC* preferences = GetAppPreferences();
    if (!device || !device->GetInterface() || !preferences)
        return;
    const CDeviceID& id = device->GetInterface()->fDeviceID;
    if (id.unit < kFirstVirtualUnit)
        preferences->SetSelectedDevice(id.bus, id.unit, id.aux);
}

void CPreviewWindow::ChooseActiveScanner() {
    CImageData* data = GetImageData();
    if (!data)
        return;
    data->SetSource(m_bCameraOperation ? CImageData::kSourceFile : CImageData::kSourceDevice);
    // Both scanners work on the image's description (the preferences' one).
    for (CScanner* scanner : {data->GetDeviceScanner(), static_cast<CScanner*>(data->GetFileSource())})
        if (scanner)
            scanner->SetImageDescription(data->GetDescription());
}

void CPreviewWindow::InitializeHardware() {
    TraceLog(eTracePreviewWindow, "CPreviewWindow::InitializeHardware");
    // 1. The main window starts with the default title.
    if (IAppLink* app = GetAppLink(); app && app->GetMainFrame())
        SetMainWindowTitle(QString());
    // 2.
    PrepareDeviceScanner();
    // 3.
    HandDeviceScannerItsPreferences();
    // 4.
    ShowSplashText("Initialize hardware interface...", 41588);
    CreateCameraInterface();
    // 5. and 6.
    ShowSplashText("Searching for devices...", 41589);
    CreateColorTempChild();
    if (m_pCamera)
        m_pCamera->SetImageData(GetImageData());
    if (!NewDeviceManager()) {
        ReportFatalErrorAndQuit(__LINE__, u"m_pDeviceManager is NULL");
        return;
    }
    ShowStartupStep(QStringLiteral("before FindDevices..."));
    FindDevices(false, false);
    ShowStartupStep(QStringLiteral("after FindDevices..."));
    // 7.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_bCameraOperation = IsCameraDeviceSelected();
    if (IsScannerOnlyScheme() && GetCurrentDeviceType() == kDeviceTypeCamera) {
        if (!m_pDeviceManager->SelectDeviceOfType(kDeviceTypeScanner, false, true))
            m_pDeviceManager->SelectVirtualScanner();
        m_bCameraOperation = false;
    }
    // 8. and 9.
    ApplyFrameComboCameraMode();
    ShowBootModeSplash();
    // 10. and 11.
    SetStartupTextOfAboutWindow(ResourceQString("Initializing", 45024) + QLatin1Char(' ') +
                                QString::fromStdU16String(GetProductName()) + QStringLiteral("..."));
    ShowStartupStep(QStringLiteral("InitCamera"));
    ApplyCameraBodySettings();
    // 12. and 13.
    StorePreferredDevice();
    ChooseActiveScanner();
    ApplyOutputProfiles();
    // The monitor profile follows the monitor that shows the window.
    UpdateMonitorForColorManager();
    if (CScannerSCSI* scanner = DeviceScannerOf(GetImageData())) {
        CDevice* device = GetCurrentDevice();
        if (HasInterfaceOfKind(device, kDeviceTypeScanner))
            scanner->SetInterface(device->GetInterface());
    }
    // 14.
    m_bWindows2000OrLater = IsWindows2000() || IsWindowsXPOrLater();
    // 15.
    AttachView();
    ShowStartupStep(QStringLiteral("IPreview"));
    InstallPreviewDrawCallback();
    if (m_pPreview) {
        m_pPreview->RecalcLayout(true);
        m_pPreview->FitToPage();
        // The zoom readout shows the fitted scale from the start.
        UpdateZoomLabel();
        if (IAppLink* app = GetAppLink()) {
            app->SetPreviewView(m_pPreview);
            // The status panes start at the preview's left edge; the bar's progress
            // controls are made with them.
            if (CMainFrame* frame = app->GetMainFrame())
                frame->AlignStatusPanes();
        }
    }
    UpdateScanButtonToolTips();
    // The preview's tools (the application's manager): the crop tool is tool 0.
    if (IAppLink* app = GetAppLink())
        InitToolHandlers(app->EnsureToolManager());
    // 16. to 18.
    InstallCameraCaptureFlow();
    // 19. to 21.
    StartCaptureFlowAndSetups();
    // 22.
    if (IAppLink* app = GetAppLink())
        app->StartCameraStatusTimer();
    // 23.
    ShowUnsupportedBackStatus();
    TellCaptureFlowCameraMode();
    // The camera the search found is brought into use now that the capture flow and the
    // browser it announces the card to exist (each phase once per connection).
    if (m_bCameraOperation && m_pCamera) {
        CImageData* data = GetImageData();
        m_pCamera->UpdateBackAfterConnect(data ? data->GetProgress() : nullptr);
    }
    // 24.
    SyncCropMaskButton();
    UpdateDeviceStatus(false);
    if (m_pPreview)
        m_pPreview->m_bOverlayMode = false;
    // 25.
    BuildColorModeCombo();
    // 26.
    LoadGridSettingsThroughHook();
    if (m_bInitialUpdateDone)
        DoDataExchange(false);
    // The form fits its monitor: a vertical scroll bar when it is taller.
    FitFormToMonitor();
    QApplication::restoreOverrideCursor();
    // The file a program start handed over is opened now that the window is up.
    if (!GetCommandLinePath().empty())
        OpenCommandLineFile();
}

void CPreviewWindow::StartCaptureFlowAndSetups() {
    // 16. The capture flow, and the process-wide setup list handler over it (made here unless
    // one exists; the window deletes the one it made).
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    if (!m_pSetupHandler) {
        if (!::GetSetupHandler()) {
            ::CreateSetupHandler(dynamic_cast<CCaptureFlow*>(flow));
            m_pOwnSetupHandler = ::GetSetupHandler();
        }
        m_pSetupHandler = ::GetSetupHandler();
    }
    if (!m_pSetupHandler)
        return;
    // With the store made, the application looks the preferences' setup up and makes it the
    // window's current setup id.
    if (IAppLink* app = GetAppLink())
        app->RefreshCurrentSetupId();
    // 19. The setups of the current family fill the combo.
    UpdateSetupCombo(false);
    // 20. The setup the preferences name (the default one when it is gone) becomes current.
    if (const CPreferencesPC* preferences = GetAppPreferences()) {
        std::string name;
        bool userDefined = false;
        preferences->GetCurrentSetup(name, userDefined);
        SelectSetupByName(QString::fromStdString(name), userDefined, true);
    }
    // 21.
    UpdateSetupChangedIndicator();
    ConfigureForCurrentDevice(false);
    const bool realDevice = m_pDeviceManager && IsDeviceUsable(GetCurrentDevice(), false);
    UpdateSetupControls(true, realDevice ? 47 : 63);
}

void CPreviewWindow::ReleaseOwnSetupHandler() {
    if (!m_pOwnSetupHandler)
        return;
    if (CImageData* data = GetImageData(); data && data->GetSetupHandler() == m_pOwnSetupHandler)
        data->SetSetupHandler(nullptr);
    if (m_pSetupHandler == m_pOwnSetupHandler)
        m_pSetupHandler = nullptr;
    if (::GetSetupHandler() == m_pOwnSetupHandler)
        ::SetSetupHandler(nullptr);
    m_pOwnSetupHandler = nullptr;
}

void CPreviewWindow::InstallPreviewDrawCallback() {
    CImageData* data = GetImageData();
    if (!data || !m_pPreview)
        return;
    // A preview scan repaints the lines it delivered as they arrive; from another thread
    // the repaint is posted to the view.
    QPointer<CPreview> view = m_pPreview;
    data->SetPreviewDrawCallback([view](std::uint32_t first, std::uint32_t last) {
        if (!view)
            return;
        const auto repaint = [view, first, last] {
            if (view)
                view->InvalidateScannedLines(static_cast<int>(first), static_cast<int>(last));
        };
        if (QThread::currentThread() == view->thread())
            repaint();
        else
            QMetaObject::invokeMethod(view.data(), repaint, Qt::QueuedConnection);
    });
}

std::uint8_t* CPreviewWindow::PrepareRawScanDisplay(int width, int height, int& rowBytes) {
    rowBytes = 0;
    if (!m_pPreview || width <= 0 || height <= 0 || QThread::currentThread() != m_pPreview->thread())
        return nullptr;
    // No render may write the picture beside the scan's lines (as for a preview scan).
    m_pPreview->KillUpdate(kWaitInfinite);
    QCoreApplication::sendPostedEvents(m_pPreview, CWindowMessageEvent::EventType());
    if (!m_pPreview->SetDimensions(width, height))
        return nullptr;
    CPreviewImageDIB& picture = m_pPreview->GetImageDIB();
    if (picture.GetWidth() != width || picture.GetHeight() != height || !picture.HasPixels())
        return nullptr;
    m_pPreview->SetOffscreenRect(CRect(0, 0, width, height));
    rowBytes = static_cast<int>(picture.GetRowBytes());
    return picture.GetPixels();
}

bool CPreviewWindow::OpenCaptureFile(const CFileSpec& spec, int, bool redraw) {
    CImageData* data = GetImageData();
    if (!data)
        return false;
    CScannerTIFF* file = data->EnsureFileSource();
    if (!file || !file->SetFile(spec))
        return false;
    // A raw scan file's image was scanned at the resolution its source record keeps (the
    // file's own TIFF resolution is a unitless 72); any other file has its own.
    // Its preview is drawn from the preview it stores; its speed factor is the one recorded
    // with the scan.
    float scanned = 0.0f;
    float speed = 0.0f;
    bool rawScan = false;
    if (CRawImageFile raw(spec); raw.IsRaw()) {
        rawScan = true;
        if (const CSourceInfo* source = raw.GetSourceInfo()) {
            scanned = std::max<float>(source->GetResolution(), 0.0f);
            speed = source->GetSpeedFactor();
        }
    }
    file->SetResolutionOverride(scanned);
    file->SetNoiseFactor(speed);
    file->SetUseStoredPreview(rawScan);
    data->SetSource(CImageData::kSourceFile);
    // The image is the whole file.
    if (CImageDescription* description = data->GetDescription()) {
        description->m_cropLeft = 0.0f;
        description->m_cropTop = 0.0f;
        description->m_cropRight = file->GetFrameWidth(false, description);
        description->m_cropBottom = file->GetFrameHeight();
    }
    UpdateScanButtonToolTips();
    if (!m_pPreview)
        return true;
    m_pPreview->ClearStoredPreview();
    m_pPreview->RecalcLayout(true);
    ShowFilePreview(*data, *file);
    m_pPreview->FitToPage();
    if (redraw)
        m_pPreview->viewport()->update();
    return true;
}

bool CPreviewWindow::ShowCameraPreview() {
    ICaptureFlowLink* flow = GetCaptureFlow();
    if (!m_pPreview || !flow)
        return false;
    return m_pPreview->ShowStoredPreview(flow->GetPreviewWidth(), flow->GetPreviewHeight());
}

bool CPreviewWindow::ShowFilePreview(CImageData& data, CScanner& file) {
    // The file's preview is scanned into the preview pixels and drawn into the view's
    // picture, which is sized to it; the view then shows that picture for the whole image.
    if (!data.GetPreviewBuffer())
        data.AllocatePreviewBuffer();
    CImageBuffer* buffer = data.GetPreviewBuffer();
    if (!buffer || !data.GetColorManager())
        return false;
    const CScanSpec request = file.MakePreviewSpec(buffer->GetCapacity());
    const int width = static_cast<int>(request.GetWidth());
    const int height = static_cast<int>(request.GetHeight());
    if (width <= 0 || height <= 0 || !m_pPreview->SetDimensions(width, height))
        return false;
    // No render may write the picture beside the scan: the running one is stopped, and its
    // end message is handled now, before the scan's lines arrive, so that its result never
    // lands over them. The scan lets the event loop run (its progress); the picture's mutex
    // is not held across it, since a handler run from that loop (a render's finish, the
    // full-image path) takes the mutex on this same thread.
    m_pPreview->KillUpdate(kWaitInfinite);
    QCoreApplication::sendPostedEvents(m_pPreview, CWindowMessageEvent::EventType());
    CPreviewImageDIB& picture = m_pPreview->GetImageDIB();
    std::int16_t status = CImageData::kStatusCancelled;
    if (picture.GetWidth() == width && picture.GetHeight() == height && picture.HasPixels())
        status = data.ScanPreview(picture.GetPixels(), picture.GetRowBytes());
    if (status != CImageData::kStatusEndOfData && status != 0)
        return false;
    m_pPreview->SetOffscreenRect(CRect(0, 0, width, height));
    m_pPreview->SetHasImage(true);
    return true;
}

IPrefsDevices* CPreviewWindow::GetPrefsDevices() {
    CCamera* camera = m_pCamera ? dynamic_cast<CCamera*>(m_pCamera->GetDeviceCamera()) : nullptr;
    m_pPrefsDevices = std::make_unique<CPrefsDevicesAdapter>(this, camera, DeviceScannerOf(GetImageData()));
    m_pPrefsDevices->SetCameraSystemTest(
        [this](int* state, int* backType, int* modelCode) { return CanUpdateCameraSystem(state, backType, modelCode); });
    // The monitor feedback facility is the preview updater's real-time video.
    m_pPrefsDevices->SetMonitorFeedbackQuery([this](bool* usable) {
        const IRealTimeVideo* video = m_pPreviewUpdater ? m_pPreviewUpdater->GetRealTimeVideo() : nullptr;
        if (usable)
            *usable = video && video->IsRampUsable();
        return video != nullptr;
    });
    m_pPrefsDevices->SetScreenRampSource([]() -> std::unique_ptr<IGammaRampDevice> {
        const CGammaRampVideo::DeviceSource source = CGammaRampVideo::ScreenDeviceSource();
        return source ? source() : nullptr;
    });
    return m_pPrefsDevices.get();
}
