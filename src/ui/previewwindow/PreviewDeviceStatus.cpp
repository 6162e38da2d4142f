// The preview window keeps in step with its device: the heartbeat timer keeps idle work
// alive and polls the scanner's front button, the idle work polls the camera's state and
// acts on each change (a shot triggered on the body, battery warnings, the capture-type
// combo), status codes become texts, and a remote raw capture is started and answered.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>

#include "camera/capture/Camera.h"
#include "camera/capture/CaptureFetcher.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "pipeline/ImageData.h"
#include "platform/Clock.h"
#include "remote/CameraSetupEvents.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/ScanRuvoPreferences.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/RemoteDispatch.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCameraStatus.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowParts.h"

namespace {

constexpr std::uint32_t kFrontButtonSpacingMs = 60;
constexpr int kHeartbeatExitCommand = 57665;
constexpr int kStatusShotInProgress = 1;
constexpr int kStatusCaptureTypeCheck = 3;
constexpr int kStatusBackPending = 5;
constexpr int kStatusNotReady = 8;
constexpr int kStatusBattery = 11;
constexpr int kStatusController13 = 13;
constexpr int kStatusController14 = 14;
constexpr std::uint32_t kCameraShotBit = 0x10000;
constexpr int kNotSupportedResult = -4;
constexpr unsigned kNotSupportedText = 45215;
constexpr unsigned kBatteryText = 41612;
constexpr unsigned kCameraNotConnectedText = 43138;
constexpr unsigned kNoDiskSpaceText = 41459;
constexpr int kAllToolWindows = 0x3F;
constexpr int kToolWindowsButExposure = 0x2F;
constexpr int kNoCameraType = 99;
constexpr int kRuvrModeVirtual = 1;
constexpr int kRuvrModeCamera = 2;
constexpr int kRuvrModeOther = 4;
constexpr unsigned kDeviceStatusTrace = 0x400;

// Process-wide state of the status poll and the front button.
int gLastDeviceStatus = 0;
std::uint32_t gLastButtonPoll = 0;
bool gButtonPollStarted = false;
bool gPressWhileDisabled = false;

QString StatusMessage(std::int16_t section, int number, const char16_t* english = u"") {
    return QString::fromStdU16String(LocalizeMessage(section, number, english));
}

// The fixed texts of capture codes without a catalogue text.
const char* FixedCaptureText(int code) {
    switch (code) {
    case 1:
        return "Capture in progress";
    case -10:
        return "Capture device not supported";
    case -11:
        return "Capture HW error";
    case -12:
        return "Capture response error";
    case -13:
        return "Capture preshot not accepted";
    case -15:
        return "Currently configured camera type does not match the mounted adapter - please check the preferences";
    case -18:
        return "Capture checksum link error";
    case -19:
        return "Capture checksum CCD error";
    case -20:
        return "Capture camera body error";
    case -21:
        return "Capture expose timeout error";
    default:
        return "";
    }
}

// The name of a status in the trace of a change.
std::string StatusName(int status) {
    switch (status) {
    case 0:
        return "Idle";
    case kStatusShotInProgress:
        return "ShotInProgress";
    case kStatusNotReady:
        return "NotReady";
    case kStatusBattery:
        return "BatteryLow";
    case 12:
        return "Unknown";
    default:
        return "Status" + std::to_string(status);
    }
}

void RemoteCaptureDone(const CFileSpec& file, void* window) {
    if (auto* preview = static_cast<CPreviewWindow*>(window))
        preview->OnRemoteRawCaptureDone(file);
}

} // namespace

IPreviewCameraStatus* CPreviewWindow::GetCameraStatus() {
    if (!m_pCamera)
        return nullptr;
    if (auto* own = dynamic_cast<IPreviewCameraStatus*>(m_pCamera.get()))
        return own;
    auto* camera = dynamic_cast<CCamera*>(GetCurrentCamera());
    if (!camera)
        return nullptr;
    if (!m_pCameraStatus)
        m_pCameraStatus = std::make_shared<CCameraStatusOfCamera>();
    if (m_pCameraStatus->GetCamera() != camera)
        m_pCameraStatus->SetCamera(camera);
    m_pCameraStatus->SetCaptureFlow(GetInstalledCaptureFlow());
    return m_pCameraStatus.get();
}

void CPreviewWindow::OnHeartbeat() {
    IAppLink* app = GetAppLink();
    if (IsAppClosing() || !app)
        return;
    // 1. The timer runs on; the application keeps its id.
    // 2. Inside the application's own pumping the outer loop runs the idle work.
    if (!app->IsPumpingMessages()) {
        app->OnIdle(0);
        if (!app->IsPumpingMessages() && !IsAppClosing())
            RestackPanel();
    }
    // 3.
    if (app->IsQuitRequested()) {
        if (CMainFrame* frame = app->GetMainFrame())
            QMetaObject::invokeMethod(frame, [frame] { frame->ExecuteCommand(kHeartbeatExitCommand); }, Qt::QueuedConnection);
        return;
    }
    // 4.
    CImageData* data = GetImageData();
    if (!data || data->GetCurrentSource() != static_cast<CScanner*>(data->GetFileSource()) || !IsCameraMode())
        PollScanButton();
    // 5.
    CAppCaptureFlow* flow = GetInstalledCaptureFlow();
    if (GetPreviewCaptureFlow()->HasCurrentFile() || (flow && flow->HasCurrentFile()))
        PollCaptureFolder(app->GetBrowserView(false));
    // The replies of the camera capture flow's reading tasks (folder reads, thumbnails).
    if (flow)
        flow->PollTasks();
}

void CPreviewWindow::PollScanButton() {
    CImageData* data = GetImageData();
    CScanner* scanner = data ? data->GetDeviceScanner() : nullptr;
    if (!scanner || !scanner->IsScanButtonUsable())
        return;
    if (!isEnabled()) {
        gPressWhileDisabled = true;
        return;
    }
    CMillisecondClock* clock = m_pClock ? m_pClock : GetSystemMillisecondClock();
    const std::uint32_t now = clock->Now();
    if (gButtonPollStarted && now - gLastButtonPoll <= kFrontButtonSpacingMs)
        return;
    gButtonPollStarted = true;
    gLastButtonPoll = now;
    if (scanner->IsScanButtonPressed() && !gPressWhileDisabled) {
        CPreferencesPC* preferences = GetAppPreferences();
        CScanRuvoPreferences* settings = preferences ? preferences->GetScanRuvoPreferences() : nullptr;
        // Front-button scans go to the scan-to-file settings' job folder.
        const CFileSpec target = settings ? settings->GetJobFolder() : CFileSpec();
        const QString folder = QString::fromStdString(target.GetFullPath());
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            TraceLog(eTracePreviewWindow, "CPreviewWindow::PollScanButton: no scan: the scan-to-file folder \"%s\" does not exist",
                     target.GetFullPath().c_str());
        } else {
            if (m_scanToRawFiles)
                m_scanToRawFiles(target);
            else
                ScanToRawFiles(target, false, false);
        }
    }
    gPressWhileDisabled = false;
}

int CPreviewWindow::PollDeviceStatus() {
    int status = 0;
    // The development of the shown capture, in the progress pane.
    if (float fraction = 0.0f; GetPreviewCaptureFlow()->GetCaptureProgress(fraction))
        ShowProgress(QString(), fraction);
    IPreviewCameraStatus* camera = GetCameraStatus();
    CDevice* device = GetCurrentDevice();
    if (m_pCamera && device && device->GetType() == kDeviceTypeCamera) {
        if (camera && camera->HasBack() && camera->IsBackConnected())
            status = camera->PollCaptureStatus();
        if (camera && m_bAwaitingCapture && ((camera->IsOpenFileConnected() && status == 0) || status == kStatusBackPending)) {
            m_bAwaitingCapture = status != kStatusBackPending && !camera->IsOpenFileConnected();
            // The picture shown before the back was in use goes, cleared as a camera file's;
            // the open file keeps its kind.
            IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
            const int kind = flow->GetFileKind();
            flow->SetFileKind(kCaptureFileCamera);
            ClearShownImage();
            flow->SetFileKind(kind);
            // The view without its picture: the output fields now describe what the back
            // captures.
            if (m_pPreview)
                m_pPreview->SetHasImage(false);
            SyncDescriptionToggle(m_bCameraReady ? kAllToolWindows : kToolWindowsButExposure);
            FillCaptureTypeCombo(dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo)), false);
            if (CanUpdateCameraSystem())
                UpdateSystemUpdateMenu();
            CPreferencesPC* preferences = GetAppPreferences();
            const int cameraType = camera->GetCameraType();
            if (preferences && preferences->GetCameraType() != kNoCameraType && cameraType != kNoCameraType &&
                preferences->GetCameraType() != cameraType)
                preferences->SetCameraType(cameraType);
        }
        return status;
    }
    if (GetPreviewCaptureFlow()->HasCurrentFile()) {
        CImageData* data = GetImageData();
        auto* scanner = data ? dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()) : nullptr;
        if (!IsCurrentDeviceVirtual() && scanner && !scanner->GetInterface())
            status = kStatusNotReady;
    }
    return status;
}

int CPreviewWindow::GetCameraCaptureState(bool refresh) {
    IPreviewCameraStatus* status = GetCameraStatus();
    if (!status || status->IsBusy())
        return -1;
    return status->GetCaptureState(refresh);
}

void CPreviewWindow::RescanCameraChain() {
    if (IPreviewCameraStatus* status = GetCameraStatus())
        status->ReconnectTransport();
}

bool CPreviewWindow::IsCurrentCameraBusy() {
    IPreviewCameraStatus* status = GetCameraStatus();
    return status && status->IsBusy();
}

bool CPreviewWindow::IsCameraIdleForDeviceCheck() {
    CDevice* device = GetCurrentDevice();
    CCamera* camera = GetCurrentCameraObject();
    CCameraHW* back = camera ? camera->GetHW() : nullptr;
    return device && back && m_pDeviceManager && CDevice::IsUsable(device, false) && !CDevice::IsVirtual(device) &&
           !back->GetBusyFlag();
}

void CPreviewWindow::GetCameraBackInfo(bool& camera, bool& controller) {
    camera = controller = false;
    if (!m_pCamera || !IsCameraDeviceSelected())
        return;
    std::string back, control;
    m_pCamera->GetIdentityRecords(back, control);
    camera = !back.empty();
    controller = !control.empty();
}

bool CPreviewWindow::HasConnectedCamera() {
    bool camera = false, controller = false;
    GetCameraBackInfo(camera, controller);
    return camera;
}

bool CPreviewWindow::HasCameraController() {
    bool camera = false, controller = false;
    GetCameraBackInfo(camera, controller);
    return controller;
}

bool CPreviewWindow::SetNextCaptureFileName(const std::string& name) {
    CCamera* camera = GetCurrentCameraObject();
    CCaptureFetcher* fetcher = camera ? camera->GetCaptureFetcher() : nullptr;
    if (!fetcher)
        return false;
    fetcher->SetNextFileName(name);
    return true;
}

int CPreviewWindow::GetCameraCaptureMode() {
    CCamera* camera = GetCurrentCameraObject();
    return camera ? camera->GetCaptureMode() : 0;
}

void CPreviewWindow::LockCurrentCamera(bool lock) {
    if (!lock) {
        m_pRemoteCameraLock.reset();
        return;
    }
    if (CCamera* camera = GetCurrentCameraObject())
        m_pRemoteCameraLock = camera->LockFetcher();
}

void CPreviewWindow::OnDeviceStatus(int status) {
    m_CaptureState = status;
    switch (status) {
    case 0:
        if (gLastDeviceStatus == kStatusController13 || gLastDeviceStatus == kStatusController14)
            FillCaptureTypeCombo(dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo)), false);
        break;
    case kStatusShotInProgress: {
        IPreviewCameraStatus* camera = GetCameraStatus();
        if (camera && camera->IsRemoteCaptureMode()) {
            camera->DeliverQueuedRemoteCapture();
            break;
        }
        CImageData* data = GetImageData();
        if (CImageDescription* description = data ? data->GetDescription() : nullptr)
            description->m_captureType = 0;
        m_bLiveVideoSelected = false;
        if (auto* combo = dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo)); combo && combo->count() > 1) {
            const QSignalBlocker quiet(combo);
            combo->setCurrentIndex(1);
            m_FrameComboSelection = 1;
        }
        m_StateFlags |= kCameraShotBit;
        if (ScanPreview(false, 0) == kNotSupportedResult)
            ShowWindowMessage(ResourceQString("Current device is not supported!", kNotSupportedText));
        if (!camera || camera->GetQueuedCaptureCount() == 0)
            UpdateSetupControls(true, '?');
        break;
    }
    case kStatusCaptureTypeCheck:
        if (!IsModalStateActive() && !IsCaptureTypeComboCurrent())
            FillCaptureTypeCombo(dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo)), false);
        break;
    case kStatusBattery:
        if (!m_bBatteryWarningShown) {
            m_bBatteryWarningShown = true;
            const QString text = QString::fromStdU16String(LocalizeMessage(
                0, 2,
                LoadResourceText("Controller battery is running low - less than 10 minutes use remaining!", kBatteryText)));
            if (!AreMessageBoxesSuppressed())
                ShowInfo(text);
        }
        break;
    case kStatusController13:
    case kStatusController14:
        if (status != gLastDeviceStatus)
            if (IAppLink* app = GetAppLink())
                app->UpdateCorrectionWindows(m_bCameraReady ? kAllToolWindows : kToolWindowsButExposure);
        break;
    default:
        break;
    }
    // With an open file the window follows the flow's camera-ready state.
    if (IPreviewCaptureFlow* flow = GetPreviewCaptureFlow(); flow && flow->HasCurrentFile())
        if (const auto* capture = dynamic_cast<const CCaptureFlow*>(flow))
            SetCameraReady(capture->IsCameraReady());
    if (status != gLastDeviceStatus) {
        m_PreviousDeviceStatus = gLastDeviceStatus;
        LogDeviceChange(status);
        UpdateDeviceStatus(false);
    }
    gLastDeviceStatus = status;
}

void CPreviewWindow::LogDeviceChange(int newStatus) {
    TraceLog(kDeviceStatusTrace, "Device changed from:%s->to:%s", StatusName(m_PreviousDeviceStatus).c_str(),
             StatusName(newStatus).c_str());
    if (newStatus == 0 || newStatus == kStatusNotReady)
        UpdateDeviceStatus(false);
}

void CPreviewWindow::OnIdleUpdates(bool withCardBrowser) {
    // The toggles of the capture-folder window (when it exists), the image browser and the
    // scan-to-file window follow whether their window is in front; a size drag ends.
    if (withCardBrowser)
        SyncBrowserToggle(true);
    SyncBrowserToggle(false);
    SyncScanWindowToggle();
    EndResize();
}

// The timed idle step: the full image first, then the camera's status.
void CPreviewWindow::OnIdleTick(bool updateMode) {
    CheckFullReady();
    if (updateMode && m_pCamera && !IsModalStateActive())
        OnDeviceStatus(PollDeviceStatus());
}

bool CPreviewWindow::StartRemoteRawCapture(int token, int userId, bool arm, bool useTimeout) {
    // 1.
    m_RemoteToken = token;
    m_RemoteUserId = userId;
    // 2.
    IPreviewCameraStatus* camera = GetCameraStatus();
    if (!camera || !camera->SetRemoteCapture(arm, arm ? &RemoteCaptureDone : nullptr, arm ? this : nullptr))
        return false;
    // 3.
    if (camera->WriteCaptureModePage(useTimeout) != 0)
        return false;
    // 4.
    if (camera->IsOpenFileConnected())
        UpdateDeviceStatus(false);
    return true;
}

bool CPreviewWindow::SetRemoteRuvrMode(std::uint32_t token, std::int32_t userId, bool enable, bool useTimeout) {
    return StartRemoteRawCapture(static_cast<int>(token), userId, enable, useTimeout);
}

void CPreviewWindow::OnRemoteRawCaptureDone(const CFileSpec& file) {
    IAppLink* app = GetAppLink();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    IRemoteServerLink* server = frame ? frame->GetRemoteServer() : nullptr;
    if (!server)
        return;
    CEventRemoteRuvrResponse response;
    response.m_nVantrelMode = static_cast<std::uint8_t>(IsCurrentDeviceVirtual()   ? kRuvrModeVirtual
                                                        : IsCameraDeviceSelected() ? kRuvrModeCamera
                                                                                   : kRuvrModeOther);
    response.m_nToken = static_cast<std::uint32_t>(m_RemoteToken);
    response.m_lUserId = m_RemoteUserId;
    response.m_sFilename = file.GetFullPath();
    IPreviewCameraStatus* camera = GetCameraStatus();
    response.m_nWaiting = camera ? camera->GetQueuedCaptureCount() : 0;
    server->DeliverRemoteResponse(response);
}

std::u16string CPreviewWindow::GetErrorText(int result, int fallbackText) {
    QString text;
    if (result != 0)
        text = GetStatusText(IsCameraDeviceSelected() ? 2 : 20, result);
    // The fallbacks of the remote answers: a failed scan to raw scan files, else a capture.
    if (text.isEmpty())
        text = ResourceQString(fallbackText == 41746 ? "Ruvo scan failed!" : "The capture failed.",
                               static_cast<unsigned>(fallbackText));
    if (text.isEmpty())
        text = QStringLiteral("Error %1").arg(result);
    return text.toStdU16String();
}

QString CPreviewWindow::GetStatusText(int group, int code) {
    if (group == 2) {
        if (code == kNotSupportedResult) {
            IPreviewCameraStatus* camera = GetCameraStatus();
            if (!camera || !camera->IsOpenFileConnected())
                return StatusMessage(2, 8, LoadResourceText("Camera not connected", kCameraNotConnectedText).c_str());
        }
        if (code == 0)
            return StatusMessage(1, 2);
        if (code == -7)
            return StatusMessage(1, 36);
        // The capture flow numbers its failures -1, -2, ... like the catalogue's messages.
        const QString catalogue = code < 0 ? StatusMessage(2, -code) : QString();
        if (!catalogue.isEmpty())
            return catalogue;
        return QString::fromUtf8(FixedCaptureText(code));
    }
    if (group == 20) {
        if (code < 1)
            return {};
        if (code == 1)
            return StatusMessage(20, 2);
        if (code == 2)
            return QStringLiteral("Scan retry error");
        if (code == 21) {
            CImageData* data = GetImageData();
            CScanner* scanner = data ? data->GetDeviceScanner() : nullptr;
            return scanner ? QString::fromStdString(scanner->GetErrorText(code)) : QString();
        }
    }
    return StatusMessage(static_cast<std::int16_t>(group), code);
}

void CPreviewWindow::ShowCaptureError(int result) {
    switch (result) {
    case 0:
    case 1:
    case 2:
    case 4:
    case -1:
        return;
    case 1000: {
        QString text = ResourceQString("", kNoDiskSpaceText);
        if (text.isEmpty())
            text = QString::number(kNoDiskSpaceText);
        ShowWindowMessage(text);
        return;
    }
    default:
        break;
    }
    const QString text = GetStatusText(20, result);
    if (!text.isEmpty())
        ShowWindowMessage(text);
}

void CPreviewWindow::ResumeRemoteEvents() {
    IAppLink* app = GetAppLink();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    if (!frame || IsAppClosing())
        return;
    QWidget* previewButton = GetControl(kScanPreviewButton);
    const bool busy = AreMessageBoxesSuppressed() || m_nImaging.load() != 0 || (previewButton && !previewButton->isEnabled());
    if (!busy)
        PostPendingRemoteEvents(frame);
}
