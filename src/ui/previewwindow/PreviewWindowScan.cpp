// The preview window's scan roads: the preview scan or shot of command 2024, the final scan
// of command 2023, and the captions and menu texts of the two scan commands. Every road
// holds the imaging counter and the monitor-profile poll suspension for its whole run,
// released on every path.
#include <exception>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/ServiceLevel.h"
#include "core/TraceLog.h"
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "pipeline/ImageData.h"
#include "platform/FrameworkException.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/Progress.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/AppWaitCursor.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewBrowserLinks.h"
#include "ui/frame/RemoteDispatch.h"
#include "ui/frame/ServiceCommandLinks.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/previewwindow/PreviewCameraStatus.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowParts.h"
#include "ui/previewwindow/ScopeCleanup.h"

namespace {

constexpr unsigned kRemoteExposureOnlyText = 123;
constexpr unsigned kNoCurrentDeviceText = 41696;
constexpr unsigned kPreviewScanStatusText = 41933;
constexpr unsigned kCaptureStatusText = 41935;
constexpr unsigned kFinalScanStatusText = 41934;
constexpr unsigned kSavedCaptureStatusText = 41938;
constexpr unsigned kCancelledStatusText = 41677;
constexpr unsigned kFinalScanCaption = 41531;
constexpr unsigned kSaveCaption = 41532;
constexpr unsigned kPreviewMenuText = 41533;
constexpr unsigned kScanMenuText = 41534;
constexpr int kScanMenuAnchorCommand = 32958;
constexpr int kNoCameraModelType = 99;
constexpr int kNoCameraModelStatus = 133;
// The capture size mode noted for a shot without an image description.
constexpr int kNoDescriptionSizeMode = 5;
// The last capture result of a shot the camera refused to start ("capture failed").
constexpr int kCaptureRefusedResult = -1;
constexpr int kScannerErrorStatusBase = 809;
constexpr int kScannerWithoutPreview = 13;
constexpr int kWorkStatePreview = 0x20000;
constexpr int kWorkStateFinal = 0x40000;
constexpr int kWorkStateFile = 0x400000;
constexpr std::uint32_t kKeepCropFlag = 0x1000000;
constexpr std::uint32_t kRefillSetupsFlag = 0x8000000;
constexpr int kNotSupportedCapture = -4;
constexpr unsigned kFinalScanOutOfMemoryText = 41787;
constexpr unsigned kFinalScanFileFailureText = 41789;
constexpr std::int16_t kReadyCaptureErrorGroup = 2;
constexpr std::int16_t kBackNotConnectedMessage = 8;
constexpr std::int16_t kReadyScannerErrorGroup = 20;
constexpr std::int16_t kScannerNotReadyMessage = 3;
// A save that failed with an exception of the framework ends like a save that did not finish.
constexpr int kFinalScanNotDone = 1;

// Ctrl ends the debug repeat loops: the core's key state or the keyboard's modifiers.
bool IsLoopCtrlHeld() {
    return IsKeyHeld(eHeldKeyCtrl) || (QApplication::queryKeyboardModifiers() & Qt::ControlModifier);
}

void ClearDescriptionCrop(CImageData* data) {
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return;
    description->m_cropLeft = description->m_cropTop = 0.0f;
    description->m_cropRight = description->m_cropBottom = 0.0f;
}

// The menu text of a scan button's caption: "&" in front, no "...", the shortcut after a tab.
QString ScanMenuTextOf(QString caption, unsigned fallbackId, const char* fallback, const char* shortcut) {
    if (caption.isEmpty()) {
        const QString text = ResourceQString("", fallbackId);
        return text.isEmpty() ? QString::fromUtf8(fallback) : text;
    }
    if (!caption.startsWith(QLatin1Char('&')))
        caption.prepend(QLatin1Char('&'));
    caption.remove(QStringLiteral("..."));
    return caption + QString::fromUtf8(shortcut);
}

} // namespace

int CPreviewScanFlow::CaptureShot(bool liveVideo) {
    if (ICaptureFlowLink* camera = m_window.GetCaptureFlow()) {
        const int result = camera->CaptureShot(liveVideo);
        // The shot is the window's open file from now on, as a camera file opened from the
        // capture flow's lists is: it can be saved, and the next preview closes it.
        if (result == 0)
            AdoptCameraFile();
        return result;
    }
    TraceLog(kTraceAll, "CPreviewScanFlow::CaptureShot: no camera capture here");
    return kNotSupportedCapture;
}

int CPreviewScanFlow::GetCaptureSizeMode() {
    ICaptureFlowLink* camera = m_window.GetCaptureFlow();
    return camera ? camera->GetCaptureSizeMode() : 0;
}

void CPreviewScanFlow::SetCaptureSizeMode(int mode) {
    if (ICaptureFlowLink* camera = m_window.GetCaptureFlow())
        camera->SetCaptureSizeMode(mode);
}

int CPreviewWindow::ScanSourcePreview() {
    CImageData* data = GetImageData();
    CScanner* source = data ? data->GetCurrentSource() : nullptr;
    if (!source || !m_pPreview)
        return CImageData::kStatusCancelled;
    // The scanner lays out its frames by the working image's description.
    if (!source->GetImageDescription())
        source->SetImageDescription(data->GetDescription());
    // The view is laid out for the scanned window and, once drawn, fitted to it.
    m_pPreview->ClearStoredPreview();
    m_pPreview->RecalcLayout(true);
    if (!ShowFilePreview(*data, *source))
        return CImageData::kStatusCancelled;
    m_pPreview->FitToPage();
    return CImageData::kStatusEndOfData;
}

void CPreviewWindow::CollectCurrentException(const char* file, int line) {
    try {
        throw;
    } catch (const std::exception& error) {
        m_collectedMessages += QString::asprintf("Exception thrown:%s in File:%s at Line:%d", error.what(), file, line);
    } catch (...) {
        m_collectedMessages += ResourceQString("Failure: caught an unknown exception.", 41788);
        m_collectedMessages += QString::asprintf("%s in File:%s at Line:%d\n", "", file, line);
    }
}

void CPreviewWindow::ShowCollectedMessages() {
    if (m_collectedMessages.isEmpty())
        return;
    const QString text = std::exchange(m_collectedMessages, QString());
    HideProgressWindow();
    if (!AreMessageBoxesSuppressed())
        ShowInfo(text);
}

bool CPreviewWindow::SuspendMonitorPoll() {
    IAppLink* app = GetAppLink();
    if (!app)
        return false;
    app->SuspendICMPoll(true);
    TraceLog(0x800, "SuspendICMCaching ICMPollThread");
    return true;
}

void CPreviewWindow::ResumeMonitorPoll(bool suspended) {
    IAppLink* app = GetAppLink();
    if (!suspended || !app)
        return;
    app->ResumeICMPoll();
    TraceLog(0x800, "ResumeICMCaching ICMPollThread");
}

void CPreviewWindow::SetMainStatusText(unsigned id, const char* english) {
    IAppLink* app = GetAppLink();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    if (!frame)
        return;
    // No text clears the pane: that is no text looked up (and missed) in the string table.
    const bool clear = id == 0 && !(english && *english);
    frame->SetStatusPaneText(0, clear ? QString() : ResourceQString(english, id), true);
}

bool CPreviewWindow::CanStartScan(bool check) {
    CDevice* device = GetCurrentDevice();
    if (!device)
        return true;
    if (m_bBusy)
        return false;
    if (IsCameraDeviceSelected()) {
        if (!device->GetCamera() || !m_pCamera)
            return false;
        CImageData* data = GetImageData();
        CImageDescription* description = data ? data->GetDescription() : nullptr;
        return m_pCamera->CanCapture(description ? description->m_captureType : 0, check);
    }
    auto* scanner = dynamic_cast<CScanner*>(device->GetScanner());
    return device->GetInterface() && !(scanner && scanner->GetModel() == kScannerWithoutPreview);
}

void CPreviewWindow::ShowCatalogueMessage(std::int16_t section, int number, const char* english) {
    CMessageFactory* messages = GetMessageFactory();
    const std::string text = messages ? messages->GetMessage(section, number) : std::string();
    if (!AreMessageBoxesSuppressed())
        ShowInfo(text.empty() ? QString::fromUtf8(english) : QString::fromStdString(text));
}

bool CPreviewWindow::CheckDeviceReady() {
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    CImageData* data = GetImageData();
    if (!flow || !data)
        return false;
    if (IsCameraDeviceSelected()) {
        if (flow->IsBackConnected())
            return true;
        ShowCatalogueMessage(kReadyCaptureErrorGroup, kBackNotConnectedMessage, "Camera not connected!");
        return false;
    }
    auto* scanner = dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner());
    if (!scanner)
        return true;
    if (scanner->IsConnected()) {
        scanner->RefreshIdentity();
        if (scanner->IsConnected())
            return true;
    }
    scanner->Reconnect();
    if (scanner->IsConnected())
        return true;
    ShowCatalogueMessage(kReadyScannerErrorGroup, kScannerNotReadyMessage, "Scanner not ready!");
    return false;
}

void CPreviewWindow::OnPreviewOrCapture() {
    CDevice* device = GetCurrentDevice();
    const bool camera = IsCameraDeviceSelected();
    if (camera && m_pCamera && m_pCamera->GetExposureMode() == 1) {
        ShowInfo(ResourceQString("Current mode only supports remote exposure!", kRemoteExposureOnlyText));
        return;
    }
    if (IsKeyHeld(eHeldKeyAlt) && IsKeyHeld(eHeldKeyCtrl)) {
        const int kind = camera ? kCaptureFileCamera : kCaptureFileScan;
        if (device && GetPreviewCaptureFlow()->GetFileKind() != kind) {
            // The device is taken up again (the file of the other kind closes) and the window
            // takes the device's form.
            GetPreviewCaptureFlow()->SetFileKind(kind);
            ActivateCurrentDevice();
            ConfigureForCurrentDevice(true);
        }
        return;
    }
    if (!CanStartScan(true) || !CheckDeviceReady()) {
        // A shot the camera cannot take now is a failed capture, not a silent success.
        if (camera)
            m_nLastCaptureResult = kCaptureRefusedResult;
        return;
    }
    if (!IsCurrentDeviceUsable()) {
        ReportNoDevice();
    } else {
        BeginAppWaitCursor();
        CancelPreviewUpdate();
        // Declared before the imaging scope: the waiting remote requests are taken up once the
        // imaging count has come down again.
        CScopeCleanup resume([this] { ResumeRemoteEvents(); });
        CImagingScope imaging;
        const bool suspended = SuspendMonitorPoll();
        CScopeCleanup release([this, suspended] {
            ResumeMonitorPoll(suspended);
            EndAppWaitCursor();
        });
        try {
            if (m_pPreview)
                m_pPreview->ClearSetupStates();
            if (m_pToolManager)
                m_pToolManager->SelectTool(CToolManager::kCropTool);
            m_scanEvent.store(false);
            bool repeat = ScanPreview(true, 0) == 0 && !m_bLastPreviewFailed;
            SetMainStatusText(camera ? kCaptureStatusText : kPreviewScanStatusText,
                              camera ? "Capture done." : "Preview done.");
            const std::int32_t loopBit = camera ? kLoopCameraBit : kLoopPreviewBit;
            // Each repeat waits for the drawn result without blocking the user interface;
            // Ctrl, a failed preview or a vanished device ends the loop.
            while (repeat && (GetDebugLoopFlags() & loopBit)) {
                if (!IsCurrentDeviceUsable()) {
                    GetDebugLoopFlags() = 0;
                    ReportNoDevice();
                    break;
                }
                const auto waitOver = [this] {
                    return m_scanEvent.load() || IsLoopCtrlHeld() || !IsCurrentDeviceUsable();
                };
                if (!waitOver()) {
                    QEventLoop wait;
                    QTimer poll;
                    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
                        if (waitOver())
                            wait.quit();
                    });
                    poll.start(20);
                    wait.exec();
                }
                if (IsLoopCtrlHeld())
                    break;
                if (!IsCurrentDeviceUsable())
                    continue;
                m_scanEvent.store(false);
                repeat = ScanPreview(true, 0) == 0 && !m_bLastPreviewFailed;
            }
        } catch (...) {
            CollectCurrentException(__FILE__, __LINE__);
        }
        ShowCollectedMessages();
    }
    if (!IsAppQuitting())
        if (IAppLink* app = GetAppLink(); app && app->GetMainFrame())
            app->GetMainFrame()->raise();
}

void CPreviewWindow::SelectSetupAfterCapture() {
    // A shot taken from live video gets the setup the preferences name as current again.
    if (m_bLiveVideoSelected && m_CurrentSetupId != -1) {
        if (const CPreferencesPC* preferences = GetAppPreferences()) {
            std::string name;
            bool userDefined = false;
            preferences->GetCurrentSetup(name, userDefined);
            SelectSetupByName(QString::fromStdString(name), userDefined, true);
        }
        UpdateSetupCombo(false);
        return;
    }
    // The box lists the shot's stored settings; a stored setting chosen before gives way to
    // the new shot's.
    SelectSetupAfterSwitch(true, 1);
}

int CPreviewWindow::ScanPreview(bool check, int flowArgument) {
    CDevice* device = GetCurrentDevice();
    if (device && IsCameraDeviceSelected() && m_pCamera && m_pCamera->GetExposureMode() == 1) {
        ShowInfo(ResourceQString("Current mode only supports remote exposure!", kRemoteExposureOnlyText));
        return 0;
    }
    if (!CanStartScan(check))
        return 1;
    // A shot the camera body triggered runs here without the command around it.
    CScopeCleanup resume([this] { ResumeRemoteEvents(); });
    CImagingScope imaging;
    m_bPreviewScanning = true;
    CScopeCleanup scanning([this] {
        if (!IsAppQuitting())
            m_bPreviewScanning = false;
    });
    if (!device) {
        if (!AreMessageBoxesSuppressed())
            ShowInfo(ResourceQString("No scanner or camera is selected.", kNoCurrentDeviceText));
        return 3;
    }
    CImageData* data = GetImageData();
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    if (m_pPreview) {
        m_pPreview->ClearSetupStates();
        m_pPreview->KillUpdate();
    }
    if (m_WorkState != 0 && m_WorkState != kWorkStatePreview && m_WorkState != kWorkStateFile && m_pPreview)
        m_pPreview->RepaintNow(true, true);
    m_WorkState = kWorkStatePreview;
    if (m_pPreview) {
        m_pPreview->SetWaitHiresResult(false, false);
        if (IOffscreenParamWindow* params = m_pPreview->GetNeighbours().offscreenParams;
            params && params->IsWindowVisible())
            params->Log("CPreviewWindow::ScanPreview m_WaitHiresResult = false");
        m_pPreview->SetHiresMode(false);
    }
    const bool wasCameraMode = IsCameraMode();
    ClearStatusText();
    const bool camera = IsCameraDeviceSelected();
    const bool keepCrop = camera || (m_StateFlags & kKeepCropFlag);
    if (flow->HasCurrentFile()) {
        // A reader still filling the open file's preview must not write into the scan's.
        flow->StopBackgroundReader();
        if (!keepCrop)
            ClearDescriptionCrop(data);
        // With shots still queued on the camera the open shot stays: the next one replaces it.
        IPreviewCameraStatus* status = GetCameraStatus();
        if (!status || status->GetQueuedCaptureCount() < 2) {
            flow->CloseCurrentFile();
            SetMainWindowTitleSafe(QString());
        }
        if (m_pImageBrowser)
            if (IPreviewBrowserViewer* viewer = m_pImageBrowser->GetViewer())
                viewer->Repaint();
    } else if (!keepCrop) {
        ClearDescriptionCrop(data);
    }
    IPreviewCameraStatus* cameraStatus = camera ? GetCameraStatus() : nullptr;
    if (camera) {
        // Without a shot waiting in the fetcher the preview is sized for the sensor.
        if (!cameraStatus || cameraStatus->GetQueuedCaptureCount() == 0)
            if (CAppCaptureFlow* shots = GetInstalledCaptureFlow())
                shots->InitPreviewScale();
        flow->SetFileKind(kCaptureFileCamera);
        if (IsCameraMode() != wasCameraMode)
            ClearDescriptionCrop(data);
    }
    if (IsCameraMode() != wasCameraMode)
        ConfigureForCurrentDevice(false);
    ShowProgress(QString(), -1);

    int result = 0;
    bool threw = false;
    try {
        if (camera) {
            CPreferencesPC* preferences = GetAppPreferences();
            if (preferences && preferences->GetCameraType() == kNoCameraModelType) {
                m_PendingStatusCode = kNoCameraModelStatus;
                m_nLastCaptureResult = kNoCameraModelStatus;
                if (IAppLink* app = GetAppLink())
                    app->PromptCameraModel();
                return 1;
            }
            // The shot's size mode (single, four or sixteen shots) is the description's
            // capture type; a change to or from sixteen shots drops the crop, whose
            // centimetres belong to the other sensor size.
            ShowHistogramForSource(true);
            const bool holdsCapture = cameraStatus && cameraStatus->GetQueuedCaptureCount() > 0;
            CImageDescription* description = data ? data->GetDescription() : nullptr;
            const int sizeMode = description ? static_cast<int>(description->m_captureType) : kNoDescriptionSizeMode;
            if ((sizeMode == 2) != (m_CaptureSizeMode == 2))
                ClearDescriptionCrop(data);
            flow->SetCaptureSizeMode(sizeMode);
            if (!holdsCapture) {
                // The flow's preview takes the capture type's geometry; the view is laid out
                // for it without drawing the picture it showed.
                if (CAppCaptureFlow* shots = GetInstalledCaptureFlow())
                    shots->UpdateCameraPreviewScale();
                if (m_pPreview) {
                    const bool drawing = !m_pPreview->SetDoNotDraw(true);
                    const bool hadImage = m_pPreview->ShowsImage();
                    m_pPreview->SetHasImage(false);
                    m_pPreview->RecalcLayout(true);
                    m_pPreview->SetHasImage(hadImage);
                    m_pPreview->SetDoNotDraw(!drawing);
                }
            }
            // The next shot is of the type the capture type combo shows.
            if (IsCameraMode())
                OnFrameSelChange();
            result = flow->CaptureShot(m_bLiveVideoSelected);
            m_nLastCaptureResult = result;
            SetCaptureSizeMode(sizeMode);
            if (result != 0) {
                TraceLog(kTraceAll, "Capture ERROR: %d\n in File:%s at Line:%d", result, __FILE__, __LINE__);
                m_PendingStatusCode = MapCaptureErrorCode(result);
                if (m_pPreview)
                    m_pPreview->RepaintNow(true, true);
                // Nothing of the shot is shown: no title, and a crop that has no picture.
                SetMainWindowTitleSafe(QString());
                ResetCropUnlessKept();
                result = 1;
            } else {
                m_PendingStatusCode = 0;
                if (ICaptureFlowLink* shot = GetCaptureFlow(); shot && shot->HasCurrentFile())
                    SetMainWindowTitle(QString::fromStdString(shot->GetCurrentFileSpec().GetFullPath()));
                m_StateFlags |= kRefillSetupsFlag;
                SelectSetupAfterCapture();
                // The shot's preview is the picture the view shows now.
                ShowCameraPreview();
                UpdateStatusFromRawFile();
            }
            if (IAppLink* app = GetAppLink())
                app->ShowProgressWindow(false);
        } else {
            ShowHistogramForSource(false);
            if (data && data->GetCurrentSource() != data->GetDeviceScanner() && data->GetDeviceScanner()) {
                // Back from a shown file: the view is laid out and fitted for the scanner, at
                // once, without drawing the file's picture on the way.
                QWidget* view = m_pPreview ? m_pPreview->viewport() : nullptr;
                const bool drawing = view && view->updatesEnabled();
                if (drawing)
                    view->setUpdatesEnabled(false);
                data->SetSource(CImageData::kSourceDevice);
                if (m_pPreview) {
                    m_pPreview->RecalcLayout(true);
                    m_pPreview->SetHasImage(false);
                    m_pPreview->FitToPage();
                }
                UpdateZoomLabel();
                if (m_CurrentSetupId >= 0)
                    LoadSetup(m_CurrentSetupId, 0);
                if (drawing)
                    view->setUpdatesEnabled(true);
            }
            flow->SetFileKind(kCaptureFileScan);
            SetMainWindowTitleSafe(QString());
            // The scan-file window waits while the preview runs.
            IAppLink* app = GetAppLink();
            const QPointer<QWidget> scanFileWindow = app ? app->GetToolWindow(EToolWindow::eScanRuvo) : nullptr;
            if (scanFileWindow)
                scanFileWindow->setEnabled(false);
            CScopeCleanup enableScanFileWindow([&scanFileWindow] {
                if (scanFileWindow && scanFileWindow->isVisible())
                    scanFileWindow->setEnabled(true);
            });
            result = flow->RunScannerPreview(flowArgument);
        }
    } catch (...) {
        CollectCurrentException(__FILE__, __LINE__);
        threw = true;
        result = 1;
    }
    m_bPreviewTaken = true;
    if (result == 0)
        result = -1;
    if (camera && result == -1 && !threw)
        SelectCapturedFileInBrowser();
    // A cancelled scanner preview still shows what it drew; an exception shows nothing.
    const bool success = !threw && (result == -1 || (result == 1 && !camera));
    m_bLastPreviewFailed = result != -1;
    if (m_pToolManager && m_pToolManager->GetCurrentIndex() == CToolManager::kPreviewPickTool)
        m_pToolManager->SelectTool(CToolManager::kCropTool);
    // Shots still waiting in the camera's fetcher are drawn when they arrive: until then the
    // view keeps what it shows.
    const bool shotsWaiting = camera && cameraStatus && cameraStatus->GetQueuedCaptureCount() > 0;
    if (success && !shotsWaiting) {
        if (m_pPreview)
            m_pPreview->SetHasImage(true);
        UpdateOutputSize(true);
        UpdateFinalScanButton();
        if (m_pPreview)
            m_pPreview->viewport()->update();
        // The scan drew the preview itself, without a render whose end would measure it: the
        // levels window (open or not) and the exposure readout take the new picture now.
        if (IAppLink* app = GetAppLink())
            app->UpdateHistogramAndExposure();
        // The texture window's sample and the detail views show the new preview.
        if (IAppLink* app = GetAppLink())
            if (QWidget* texture = app->GetToolWindow(EToolWindow::eTexture))
                texture->update();
        if (!camera && result == -1 && m_pPreview)
            if (IPreviewDetailWindow* detail = m_pPreview->GetNeighbours().detailWindow)
                detail->UpdateFeedbackAll(0, -1, 2);
        // A rescan of the same frame is not needed until something changes.
        m_LastPreviewFrame = GetCurrentFrameId();
        if (m_pPreview && m_pPreview->m_pCropTracker)
            m_pPreview->m_pCropTracker->TakeImage(false);
    } else if (!success) {
        if (m_pPreview && m_pPreview->ShowsImage())
            m_pPreview->SetHasImage(false);
        if (result != 1)
            m_PendingStatusCode = kScannerErrorStatusBase + result;
    }
    UpdateScanButtonText();
    ShowCollectedMessages();
    return 0;
}

void CPreviewWindow::SelectCapturedFileInBrowser() {
    IPreviewBrowserViewer* viewer = m_pImageBrowser ? m_pImageBrowser->GetViewer() : nullptr;
    ICaptureFlowLink* camera = GetCaptureFlow();
    if (!viewer || !viewer->HasThumbnailHandler() || !camera || !camera->HasCurrentFile())
        return;
    const CFileSpec captured = camera->GetCurrentFileSpec();
    if (viewer->FindImage(captured) < 0)
        return;
    viewer->RecalcLayout();
    viewer->Repaint();
    viewer->SelectImage(captured);
    if (m_pCaptureFlow)
        m_pCaptureFlow->SetCurrentSettingIndex(0);
    m_pImageBrowser->UpdateButtons();
    m_pImageBrowser->RefreshThumbnail(captured);
}

int CPreviewWindow::ShowScanFileFailure(const CFrameworkException& error, const char* english, unsigned id) {
    // An exception that carries its own report shows that instead of the general words.
    const QString text = error.GetDescription().empty() ? ResourceQString(english, id)
                                                        : QString::fromStdString(error.GetDescription());
    if (IAppLink* app = GetAppLink())
        app->ShowProgressWindow(false);
    if (!AreMessageBoxesSuppressed())
        ShowInfo(text);
    return kFinalScanNotDone;
}

bool CPreviewWindow::IsSaveableSource() {
    if (IsCameraDeviceSelected())
        return GetPreviewCaptureFlow()->HasCurrentFile();
    CImageData* data = GetImageData();
    return data && data->GetCurrentSource() && data->GetCurrentSource() == data->EnsureFileSource();
}

int CPreviewWindow::RunSaveScanToFile() {
    if (m_saveScanToFile)
        return m_saveScanToFile();
    IAppLink* app = GetAppLink();
    return app ? app->SaveScanToFile(std::u16string()) : 0;
}

void CPreviewWindow::OnScanFinal() {
    const bool hasImage = !m_bBusy && m_pPreview && m_pPreview->ShowsImage();
    const bool saveable = hasImage && IsSaveableSource();
    if (IsKeyHeld(eHeldKeyCtrl) && IsKeyHeld(eHeldKeyShift)) {
        IAppLink* app = GetAppLink();
        if (IsDebugMode() && app && app->GetServiceWindows())
            app->GetServiceWindows()->RunMonitorWindow(GetImageData());
        return;
    }
    if (!saveable && !IsCurrentDeviceUsable()) {
        ReportNoDevice();
        return;
    }
    ClearStatusText();
    CScopeCleanup resume([this] { ResumeRemoteEvents(); });
    CImagingScope imaging;
    const bool suspended = SuspendMonitorPoll();
    CScopeCleanup release([this, suspended] {
        m_bBusy = false;
        ResumeMonitorPoll(suspended);
    });
    if (m_pPreview)
        m_pPreview->ClearSetupStates();
    m_WorkState = kWorkStateFinal;
    if (!hasImage)
        return;
    // The last scan's "Final scan done." is not left standing over this one: while it runs, and
    // when it ends without a file, the main status pane says nothing of it.
    SetMainStatusText(0, "");
    const auto scanOnce = [this] {
        m_bBusy = true;
        if (m_pToolManager)
            m_pToolManager->SelectTool(CToolManager::kCropTool);
        if (m_pPreview)
            m_pPreview->KillUpdate();
        ShowProgress(QString(), -1);
        int result = 0;
        try {
            result = RunSaveScanToFile();
        } catch (const CMemoryException& error) {
            result = ShowScanFileFailure(error, "Out of memory !. You should properly quit Vantrel asap.",
                                         kFinalScanOutOfMemoryText);
        } catch (const CFileException& error) {
            result = ShowScanFileFailure(error, "A file read/write operation failed!.", kFinalScanFileFailureText);
        } catch (const CFrameworkException& error) {
            result = ShowScanFileFailure(error, "Out of memory !. You should properly quit Vantrel asap.",
                                         kFinalScanOutOfMemoryText);
        } catch (const std::exception& error) {
            // Shown here, then passed on once the loop and the busy mark are cleared.
            GetDebugLoopFlags() &= ~kLoopFinalScanBit;
            m_collectedMessages = QString::fromUtf8(error.what());
            ShowCollectedMessages();
            throw;
        } catch (...) {
            GetDebugLoopFlags() &= ~kLoopFinalScanBit;
            throw;
        }
        ShowCaptureError(result);
        m_bBusy = false;
        return result;
    };
    // Nothing was saved. Result 1 is also a failure already reported (a disk that filled up,
    // a file that could not be written): only a scan the user stopped is told as cancelled.
    const auto showNotSaved = [this](int result) {
        CImageData* data = GetImageData();
        CProgress* progress = data ? data->GetProgress() : nullptr;
        if (result == 1 && progress && progress->IsCancelled())
            SetMainStatusText(kCancelledStatusText, "Cancelled");
        else
            SetMainStatusText(0, "");
    };
    int result = scanOnce();
    if (result != 0 && result != -1) {
        showNotSaved(result);
        GetDebugLoopFlags() &= ~kLoopFinalScanBit;
        return;
    }
    // A shot's save is a task of the task list, which marks it when it is written or fails:
    // here it has only been handed over.
    const bool camera = IsCameraDeviceSelected();
    SetMainStatusText(camera ? kSavedCaptureStatusText : kFinalScanStatusText,
                      camera ? "Capture queued for saving." : "Final scan done.");
    while ((GetDebugLoopFlags() & kLoopFinalScanBit) && IsCurrentDeviceUsable() && (result == 0 || result == -1)) {
        if (IsKeyHeld(eHeldKeyCtrl))
            break;
        result = scanOnce();
        if (result != 0 && result != -1) {
            showNotSaved(result);
            GetDebugLoopFlags() &= ~kLoopFinalScanBit;
        }
    }
}

void CPreviewWindow::UpdateScanButtonText() {
    CImageData* data = GetImageData();
    const bool save = IsCameraDeviceSelected() ||
                      (data && data->GetCurrentSource() && data->GetCurrentSource() == data->GetFileSource());
    const QString caption =
        save ? ResourceQString("Save...", kSaveCaption) : ResourceQString("Scan...", kFinalScanCaption);
    if (auto* button = qobject_cast<QAbstractButton*>(GetControl(kScanFinalButton)))
        if (button->text().compare(caption, Qt::CaseInsensitive) != 0)
            button->setText(caption);
    UpdateScanMenuTexts();
}

void CPreviewWindow::UpdateScanMenuTexts() {
    QWidget* owner = nullptr;
    QWidget* menu = GetMainMenu();
    if (!menu || FindMenuItemPosition(menu, kScanMenuAnchorCommand, &owner) < 0 || !owner)
        return;
    const auto captionOf = [this](int id) {
        auto* button = qobject_cast<QAbstractButton*>(GetControl(id));
        return button ? button->text() : QString();
    };
    const QString texts[2] = {
        ScanMenuTextOf(captionOf(kScanPreviewButton), kPreviewMenuText, "&Preview\tCtrl+N", "\tCtrl+N"),
        ScanMenuTextOf(captionOf(kScanFinalButton), kScanMenuText, "&Scan\tCtrl+S", "\tCtrl+S"),
    };
    for (int item = 0; item < 2; ++item) {
        if (FindMenuItemByText(owner, texts[item]) >= 0)
            continue;
        SetMenuItemText(owner, item, texts[item], MF_BYPOSITION);
    }
}
