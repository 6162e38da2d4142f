// CPreviewWindow: the main scan and capture window of the document template (document,
// child frame, this window). It holds the preview view, the colour readout view, the tool
// buttons, the combo boxes and output fields of its form (every control under its number),
// and the device side: the camera interface, the device manager and the device search.
// Construction, the initial update, the tool tips of the scan buttons and the destruction
// order live in PreviewWindow.cpp; the hardware start and the device search in
// PreviewWindowHardware.cpp; the output fields and the focus indicator in
// PreviewWindowControls.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "core/Mutex.h"
#include "ui/frame/DeviceRecordLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SaveScan.h"
#include "ui/frame/ServiceCommandLinks.h"

class CAutoFocusIndicator;
class IColorTempPanelLink;
class IPreviewCalibrationDialogs;
class IPreviewCalibrationScanner;
class CCropMaskOptionDialog;
class CGridOptionsDialog;
class CCameraStatusOfCamera;
class CDPICombo;
class CMillisecondClock;
class CSetupHandler;
class CSlideShowController;
class CToolHandler;
class CToolManager;
struct CKeyMessage;
class CStream;
class IPreviewBrowserViewer;
class IPreviewCameraStatus;
class IPreviewDeviceNeighbours;
class IPreviewImageBrowser;
class CDevice;
class IDeviceCamera;
class CCamera;
class CDateTime;
class CDeviceManagerPC;
class CFileSpec;
class CFrameworkException;
class CModeButton;
class CMyToolTipCtrl;
class CNotifySliderCtrl;
class COutputEditUpDownArrow;
class CPreview;
class CPreviewNavigatorLink;
class CPrefsDevicesAdapter;
class CPreviewUpdater;
class CProgress;
class CPreviewWindowViewControls;
class CScanner;
class CRawImageFile;
struct CRect;
class CImageDIB;
class CThumbnailHandler;
class CScannerTIFF;
class IPreviewCaptureFlow;
class IPreviewCameraInterface;
class CAppCaptureFlow;
class IIconViewerLink;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPainter;
class QPaintEvent;
class QMouseEvent;
class ISetupCompareLinks;
class ISetupCompareWindow;
class QTimer;
class QResizeEvent;
class QScrollArea;

// The form's resource number and the number of the view's place on it.
inline constexpr int kPreviewWindowTemplate = 113;
inline constexpr int kPreviewViewControl = 1032;
// Controls that the window's own code addresses.
inline constexpr int kScanPreviewButton = 2024;
inline constexpr int kScanFinalButton = 2023;
inline constexpr int kFrameFormatCombo = 1004;
inline constexpr int kZoomLabel = 2027;
inline constexpr int kColorModeCombo = 1006;
inline constexpr int kSetupCombo = 1014;
inline constexpr int kResolutionCombo = 1009;
inline constexpr int kColorInfoControl = 1277;
inline constexpr int kZoomField = 1008;
inline constexpr int kCroppedWidthField = 1015;
inline constexpr int kCroppedHeightField = 1007;
inline constexpr int kFileSizeField = 1150;
inline constexpr int kFocusIndicatorControl = 1375;
inline constexpr int kOpacitySlider = 2075;
inline constexpr int kOverlayButton = 32927;
inline constexpr int kLockPanelButton = 2008;
inline constexpr int kPanelButton = 1379;
inline constexpr int kToolAreaTopButton = 32940;
inline constexpr int kCropToolButton = 2020;
inline constexpr int kFormAnchorControl = 1444;
// The window's periodic timer and its period.
inline constexpr int kPreviewWindowTimerId = 6666;
inline constexpr int kPreviewWindowTimerPeriod = 250;
// The one-shot timer that commits the output field being typed.
inline constexpr int kFieldCommitTimerId = 1;
// A timer id the window ignores.
inline constexpr int kIgnoredTimerId = 7913;
// Ranges of the zoom and file size fields.
inline constexpr int kMinZoomPercentage = 1;
inline constexpr int kMaxZoomPercentage = 1600;
inline constexpr int kMaxFileSize = 409600;
// The bit of the pending-updates word that asks for a full reconfiguration.
inline constexpr std::uint32_t kPendingFullReconfiguration = 1u << 27;

// Raises the process-wide device-search counter for its scope (start-up and a search after
// the current device was lost): a missing preferred device is replaced by the first one.
class CDeviceSearchScope {
public:
    CDeviceSearchScope();
    ~CDeviceSearchScope();
    CDeviceSearchScope(const CDeviceSearchScope&) = delete;
    CDeviceSearchScope& operator=(const CDeviceSearchScope&) = delete;
};
// The device-search counter: the scopes above plus the start-up's own nesting.
int GetDeviceSearchCounter();

class CPreviewWindow : public QWidget,
                       public IPreviewWindowLink,
                       public ISaveScanLinks,
                       public IDeviceRecordLinks,
                       public IServiceCommandLinks {
public:
    CPreviewWindow(QWidget* parent = nullptr);
    ~CPreviewWindow() override;
    CPreviewWindow(const CPreviewWindow&) = delete;
    CPreviewWindow& operator=(const CPreviewWindow&) = delete;

    // The process-wide current preview window (set by the constructor, cleared by the
    // destructor of the window it names).
    static CPreviewWindow* GetCurrent();

    // --- Construction and initial update (PreviewWindow.cpp) ---
    // Attaches the controls of the form, their icons and tool tips; once.
    void OnInitialUpdate();
    // The zoom field's exchange: false (with the range message) outside 1 to 1600.
    bool DoDataExchange(bool saveAndValidate);
    void UpdateScanButtonToolTips();
    void CollectLowerPanelIds();
    const std::vector<int>& GetLowerPanelIds() const { return m_LowerPanelIds; }
    // A control of the form by number (null when there is none).
    QWidget* GetControl(int id) const;
    QString GetControlToolTip(int id) const;
    CMyToolTipCtrl* GetToolTip() const { return m_pToolTip.get(); }
    CPreview* GetPreview() const { return m_pPreview; }
    COutputEditUpDownArrow* GetOutputField(int id) const;
    CAutoFocusIndicator* GetFocusIndicator() const { return m_pFocusIndicator; }
    bool IsInitialUpdateDone() const { return m_bInitialUpdateDone; }
    // The real-time curve updater for the primary monitor (the one at (0, 0)); true when
    // the monitors were enumerated.
    bool CreatePreviewUpdater();
    // The colour readout made by the constructor takes its row of the form.
    void PlaceColorInfoView();
    CPreviewUpdater* GetPreviewUpdater() const { return m_pPreviewUpdater.get(); }

    // The flicker-free background erase: fills the client area outside the view and the
    // resolution combo box, and has each other child repaint only where its rectangle
    // changed since the last erase (the exclusive-or of the two). Answers 1, or the default
    // erase's result when one was pending.
    int EraseBackgroundFlickerFree(QPainter& painter);
    // The rectangles (in the window's client coordinates) the last erase knew.
    const std::map<QWidget*, QRect>& GetKnownChildRects() const { return m_childRects; }
    // Moves a control of the window to the rectangle (in its parent), hidden while it moves.
    void MoveControl(QWidget* control, const QRect& rect);

    // --- Output fields (their setters refresh the fields) ---
    virtual void SetCroppedHeight(double value, double tolerance);
    virtual void SetCroppedWidth(double value, double tolerance);
    virtual void SetZoomPercentage(double value);
    virtual void SetSavedFileSize(double value);

    // --- Hardware start and device search (PreviewWindowHardware.cpp) ---
    void InitializeHardware() override;
    // True when it showed the device window or the device-list message that led to it.
    bool FindDevices(bool report, bool hadDevice);
    void ReInititializeDeviceManager(bool keep) override;
    // The device-change check's questions about the current camera (the camera status).
    int GetCameraStateCode() override { return m_CaptureState; }
    int GetCameraCaptureState(bool refresh) override;
    void RescanCameraChain() override;
    bool IsCurrentCameraBusy() override;
    // The current camera is busy with a long operation: the same question, as the card
    // browser, the live video window and the device-change check ask it.
    bool IsCameraBusy() override { return IsCurrentCameraBusy(); }
    // The main frame's still-image check: a real, usable current device whose camera object
    // has its command layer, with no command of that layer running.
    bool IsCameraIdleForDeviceCheck() override;
    // Whether the current camera's back identification record, and its controller record,
    // are not empty: both false unless the current device is a camera with camera hardware
    // whose back reports itself connected. The status bar's device pane reads them.
    void GetCameraBackInfo(bool& camera, bool& controller);
    bool HasConnectedCamera() override;
    bool HasCameraController() override;
    // The remote setup's image name becomes the current camera's fetcher's next file name;
    // false without a camera or a fetcher.
    bool SetNextCaptureFileName(const std::string& name) override;
    void CreateCameraInterface();
    // The start value (unless the scanner is initialised) and the auto-focus option of the
    // preferences go into the image's device scanner.
    void HandDeviceScannerItsPreferences();
    void ReleaseCameraInterface();
    // Opens a TIFF file as the image to show: the file scanner takes it and becomes the
    // active scanner, the view fits and renders. False when the file cannot be opened.
    bool OpenCaptureFile(const CFileSpec& spec, int index, bool redraw);
    // Scans the file's preview into the view's picture and shows it; false when it could
    // not be scanned (the view keeps what it showed).
    bool ShowFilePreview(CImageData& data, CScanner& file);
    // The camera capture's preview that the preview pixels hold (a camera file's stored
    // preview, a fresh shot's) drawn in the view at the capture flow's preview size; false
    // without a view or capture flow, or when the pixels do not hold that size.
    bool ShowCameraPreview();
    // The working image's preview scans repaint their lines in the view as they arrive.
    void InstallPreviewDrawCallback();
    // The view's picture sized for a raw scan's preview of width x height, cleared of what a
    // render drew, for the scan's preview lines: its pixels (rowBytes a line), or null
    // without a view, off the view's thread, or when the picture cannot take the size.
    std::uint8_t* PrepareRawScanDisplay(int width, int height, int& rowBytes);
    // The device list window: open, refreshed, and its dialog (null until opened).
    virtual void ShowDeviceWindow();
    // Deletes the capture folder's selected images, as its browser view does: after the
    // user's confirmation there (Image > Delete Images of the main frame).
    void DeleteCurrentImages() override;
    // The motor positions dialog for the image data's scanner, run modally (Shift+Ctrl with
    // the main frame's Setup command outside camera mode).
    void RunMotorPositionsDialog() override;
    void RebuildCameraColorCorrection() override;
    virtual void RefreshDeviceListDialog();
    void SetDeviceListDialog(QWidget* dialog) { m_pDeviceListDialog = dialog; }
    QWidget* GetDeviceListDialog() const { return m_pDeviceListDialog.data(); }
    CDevice* GetCurrentDevice() const;
    IPreviewCameraInterface* GetCameraInterface() const { return m_pCamera.get(); }
    bool IsTimerRunning() const;

    // --- Hooks the overlay and grid options and the navigator connect ---
    // The grid settings' load (end of the hardware start) and save (destruction).
    static void SetGridSettingsHooks(std::function<void()> load, std::function<void()> save);
    // The grid and overlay options commands of the window.
    std::function<void()> m_onGridOptions;
    std::function<void()> m_onOverlayOptions;

    // --- IPreviewWindowLink ---
    QWidget* GetWindow() override { return this; }
    void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void SetToolButtonCheck(int toolIndex, bool check) override;
    int GetCurrentDeviceType() override;
    void StartTimer(int id, int milliseconds) override;
    void StopTimer(int id) override;
    std::uint32_t GetStateWord() override { return m_StateFlags; }
    void SetStateWord(std::uint32_t word) override { m_StateFlags = word; }
    // What an image list sets while it loads or opens its images: whether the files the
    // window opens come from a camera card (true at rest).
    void SetCardFileFlag(bool cardFile) override { m_bCardFile = cardFile; }
    bool GetCardFileFlag() const { return m_bCardFile; }
    bool m_bCardFile = true;
    bool IsDeviceSearchRunning() override { return m_bSearching; }
    CImageData* GetImageData() override;
    bool HasPreviewImage() override;
    bool IsImageDataEmpty() override;
    // The main frame's colour handling: the view, its rendering and redraw requests, and the
    // monitor under the window's centre for the colour manager.
    bool HasPreviewView() override { return m_pPreview != nullptr; }
    void UpdatePreviewView(int kind) override;
    void RequestPreviewUpdate(int kind, int flags) override;
    void UpdateMonitorForColorManager() override;
    CDeviceManager* GetDeviceManager() override;
    void ReleaseDeviceManager() override { DeleteDeviceManager(); }
    void ReleaseSetupHandler() override { ReleaseOwnSetupHandler(); }
    bool IsCameraDeviceSelected() override;
    bool HasDeviceManager() override { return m_pDeviceManager != nullptr; }
    bool IsCurrentDeviceVirtual() override;
    // The capture control is the preview and capture button (2024); the remote control is
    // offered by the current camera back's command layer.
    bool IsCaptureControlEnabled() override;
    bool HasRemoteControlCapability() override;
    bool HasCameraInterface() override { return m_pCamera != nullptr; }
    // The back type of the current camera's command layer, -1 without a camera.
    int GetCurrentCameraBackType() override;
    void UpdateDeviceStatus(bool force) override;
    void ClearStatusText() override;
    void ShowStatusText(unsigned textId) override;
    void AttachView() override;
    // The preferences sheet's view of the current camera and film scanner.
    IPrefsDevices* GetPrefsDevices() override;
    // What the correction tool windows ask (PreviewCorrectionLinks.cpp): the camera of the
    // f-stop display (the current camera, else the camera interface's) and its conversions,
    // the kind of the open file (the window's capture flow; none without one), the sensor
    // type of the open file's camera, and the colour temperature panel's neutral picker.
    bool HasStopsCamera() override;
    double LevelToStops(double fraction) override;
    double StopsToLevel(double stops) override;
    int GetOpenFileKind() override;
    void SetOpenFileKind(int kind) override;
    bool OpenFileWithSetting(const CFileSpec& file, int settingIndex) override {
        return OpenFileInPreview(&file, settingIndex, 0);
    }
    int GetOpenFileSensorType() override;
    CModeButton* GetNeutralPickButton() override;
    // The exposure scale of the colour temperature panel; null without the panel or its scale.
    QWidget* GetColorTempExposureScale() const override;
    bool NeedsPrescan() override { return NeedsPreviewRescan(); }
    int StartPrescanIfNeeded(bool force) override { return RescanPreview(force); }
    CCamera* GetStopsCamera() const;

    // --- Remote camera setup services (PreviewWindowRemoteCamera.cpp; the readouts in
    // PreviewWindowReadouts.cpp) ---
    // Camera mode only: outside it the getters give 0 (the ISO 50) and the setters 1 with
    // the camera-mode text. Value lists are cleared before they are filled.
    int GetRemoteCaptureType();
    int GetRemoteShutter();
    int GetRemoteAperture();
    float GetRemoteISO();
    void ListRemoteCaptureTypes(std::vector<std::string>& list);
    void ListRemoteShutters(std::vector<std::string>& list);
    void ListRemoteApertures(std::vector<std::string>& list);
    void ListRemoteISOs(std::vector<std::string>& list);
    void GetRemoteCameraIdentity(std::string& serial, std::string& dateTime);
    // Sets the camera's clock from "year:month:day:hour:minute:second"; fields out of range
    // set nothing (traced).
    void SetRemoteCameraClock(const std::string& text);
    int GetRemoteLensValue();
    // 0 on success, else non-zero with the reason in `error`.
    int SetRemoteCaptureType(int type, std::u16string& error);
    int SetRemoteShutter(int value, std::u16string& error);
    int SetRemoteAperture(int value, std::u16string& error);
    int SetRemoteISO(float value, std::u16string& error);
    bool CameraSupportsCaptureType(int type);
    // The readouts follow the kind of source: value boxes and the colour noise filter for a
    // camera, compact rows for a scanner.
    void ApplySourceModeToReadouts(bool camera);
    // The levels window's camera or scanner form, taken at every preview of that kind.
    void ShowHistogramForSource(bool camera);
    // The readouts take the correction's colour mode: the colour info window's points read
    // again (`refreshPoints`), or the rows take the mode and the window's row, without an
    // image, a blank reading.
    void ApplyColorModeToReadouts(bool refreshPoints);
    CCamera* GetCurrentCameraObject() override;
    // The current camera's back offers live video and the camera has its live readout.
    bool IsLiveVideoSupported() override;
    // The remote control's view of them.
    std::vector<std::string> GetCaptureTypeList() override;
    std::vector<std::string> GetApertureList() override;
    std::vector<std::string> GetShutterList() override;
    std::vector<std::string> GetIsoList() override;
    int GetCaptureType() override { return GetRemoteCaptureType(); }
    int GetAperture() override { return GetRemoteAperture(); }
    int GetShutterSpeed() override { return GetRemoteShutter(); }
    double GetIso() override { return GetRemoteISO(); }
    void GetCameraSerialAndDate(std::string& serial, std::string& date) override { GetRemoteCameraIdentity(serial, date); }
    int GetFocalLength() override { return GetRemoteLensValue(); }
    bool SetCaptureType(int type, std::u16string& message) override { return SetRemoteCaptureType(type, message) == 0; }
    bool SetShutterSpeed(int speed, std::u16string& message) override { return SetRemoteShutter(speed, message) == 0; }
    bool SetAperture(int aperture, std::u16string& message) override { return SetRemoteAperture(aperture, message) == 0; }
    bool SetIso(double iso, std::u16string& message) override {
        return SetRemoteISO(static_cast<float>(iso), message) == 0;
    }
    void SetCameraDate(const std::string& dateTime) override { SetRemoteCameraClock(dateTime); }
    // The capture-type mode flag (the live video mark of capture type 0), the current
    // camera's capture mode, and the camera's lock while a remote setup applies its values
    // (its fetcher's lock; nothing without a camera or fetcher).
    bool GetCaptureTypeMode() override { return m_bLiveVideoSelected; }
    void SetCaptureTypeMode(bool mode) override { m_bLiveVideoSelected = mode; }
    int GetCameraCaptureMode() override;
    void LockCurrentCamera(bool lock) override;
    // Test seams: the camera clock (the back's through the camera object by default).
    std::function<bool(CDateTime&)> m_readCameraClock;
    std::unique_ptr<CMutexProtector> m_pRemoteCameraLock;
    std::function<void(const CDateTime&)> m_writeCameraClock;

    // The image data the window works on: the application's unless one is set.
    void SetImageData(CImageData* data) { m_pImageData = data; }

    // Test seams: the window's answers to the device-list questions (Yes or No) and what it
    // showed. Without a seam the real boxes run.
    std::function<bool(const QString&)> m_askYesNo;
    std::function<void(const QString&)> m_showMessage;

    // --- Current device, camera mode and status (PreviewWindowCore.cpp) ---
    IDeviceCamera* GetCurrentCamera() const;
    bool IsCameraMode() override;
    bool IsCropMaskShown() override { return m_bCropMaskShown; }
    // The application's camera capture flow (null without one).
    ICaptureFlowLink* GetCaptureFlow() override;
    bool IsCurrentDeviceUsable() const;
    // Usable with virtual devices allowed or excluded.
    bool IsDeviceUsable(const CDevice* device, bool allowVirtual) const;
    // The status code and text the status bar shows for the current device.
    // `shownCode` is the status bar's current code, which some camera states keep.
    int ComputeDeviceStatus(QString& text, int shownCode);
    // The window's capture flow (its own scan flow until one is set).
    IPreviewCaptureFlow* GetPreviewCaptureFlow();
    void SetCaptureFlow(std::unique_ptr<IPreviewCaptureFlow> flow);
    // The application's camera capture flow that the hardware start installed (null when
    // none, or when the application holds another one) (PreviewCaptureFlowStart.cpp).
    CAppCaptureFlow* GetInstalledCaptureFlow() const;
    // The heartbeat's poll of the capture folder with the image browser's view: raw files
    // that came or went change the capture folder's list, and the view refreshes; true when
    // it did.
    bool PollCaptureFolder(IIconViewerLink* iconWindow);
    // The clones folder of captures: "RuvoClones" in the per-user data folder when it exists.
    static CFileSpec FindClonesFolder();
    bool IsPreviewScanning() override { return m_bPreviewScanning; }
    // The preview's update thread sets the scan event when it has drawn a looped result.
    std::function<void()> GetLoopEventSignal() override;
    // Handlers that the window's later steps fill: until then each traces that it did nothing.
    void ConfigureForCurrentDevice(bool flag) override;
    void ReportNoDevice() override;
    virtual void ShowCaptureError(int result);
    virtual void ShowProgress(const QString& text, double fraction);
    // A shot's progress in the progress pane; its clearing leaves the full-image state as it is.
    void ShowCaptureProgress(const QString& caption, double fraction) override;

    // --- The window's commands (PreviewWindowCommands.cpp): the application's menu commands
    // that the window carries out, and the check of grid (2032), crop mask (32923) and
    // mirror (1078) ---
    void RunCommand(int command) override;
    bool IsCommandOptionOn(int command) override;

    // --- Preview scan, capture and final scan (PreviewWindowScan.cpp) ---
    // A camera's shot leaves its outcome in the last capture result: 0 taken, a capture
    // error (below 0) or a status number when it was refused or failed.
    void OnPreviewOrCapture() override;
    // 0 ran, 1 refused (or no camera model configured), 3 no current device.
    int ScanPreview(bool check, int flowArgument);
    bool CanStartScan(bool check);
    bool CheckDeviceReady();
    void OnScanFinal();
    void UpdateScanButtonText();
    void UpdateScanMenuTexts();
    // Scans the preview of the image data's current source into the view (the default
    // flow's scanner preview): the scan's status.
    int ScanSourcePreview();

    // --- What the application's save of a scan asks (PreviewWindowSaveLinks.cpp) ---
    bool IsCurrentDeviceCamera() override { return IsCameraDeviceSelected(); }
    int GetSaveFileType() override { return m_nSaveFileType; }
    void SetSaveFileType(int type) override { m_nSaveFileType = type; }
    int GetJpegQuality() override { return m_nJpegQuality; }
    void SetJpegQuality(int quality) override { m_nJpegQuality = quality; }
    void ShowSaveStatus(unsigned textId) override;
    // After a save into the open file: the setups combo is refilled with the file's settings,
    // and the browser refreshes the file's entry, scrolls to it and its information window
    // shows the new setting.
    void RefreshAfterFileSave() override;
    // The status bar shows the open raw file's approval level again.
    void RefreshScanStatus() override;
    void EnableScanFileWindow(bool enable) override { (void)enable; }
    int AskJpegQuality(int quality) override;
    bool RunSaveDialog(const SSaveScanDialog& request, std::u16string& path) override;
    bool CanConvertToCMYK() override { return false; }
    bool HasCaptureFlow() override { return true; }
    int GetCaptureSourceKind() override;
    std::u16string GetCurrentFilePath() override;
    int ExportCurrentShot(const CFileSpec& target, int quality) override;
    // The open file's IPTC block, through the window's capture flow.
    void AddShotMetadata(CImageFileDirectory& directory) override;
    // Stores the working image's setting in the open raw file, named after the saved file.
    void WriteSettingToFile(const std::u16string& target) override;
    bool ConvertTIFFToJPEG(const CFileSpec& source, const CFileSpec& target, int quality) override;
    // Test seam: the save dialog's answer (the file dialog by default).
    std::function<bool(const SSaveScanDialog&, std::u16string&)> m_saveDialog;
    int m_nSaveFileType = eSaveFileTIFF;
    int m_nJpegQuality = 90;

    // --- State shared by the window's steps ---
    // The process-wide imaging counter (ui/frame/ImagingCounter.h).
    static std::atomic<int>& m_nImaging;
    std::int32_t m_CurrentSetupId = -1;
    std::int32_t m_LastAppliedSetupId = -1;
    int m_CaptureState = 12;
    int m_PendingStatusCode = 0;
    std::uint32_t m_StateFlags = 0x8000000;
    bool m_bPreviewTaken = false;
    int m_WorkState = 0;
    bool m_bBusy = false;
    bool m_bCalibrationRunning = false;
    // The strip of ShowCodeEntryFeedback, made on its first use.
    QPointer<QWidget> m_pCodeEntryFeedback;
    bool m_bLiveVideoSelected = false;
    // The first camera fill of combo 1004 showed the stored capture type; the live-video mark
    // the user ini holds.
    bool m_bCaptureTypeRestored = false;
    bool m_bStoredLiveVideo = true;
    bool m_bSoftProof = false;
    bool m_bActivatingDevice = false;
    // Set by the preview's update thread when a result is drawn while a loop bit is set.
    std::atomic<bool> m_scanEvent{false};
    // Test seam: the final scan's save (CApp::SaveScanToFile with an empty path by default).
    std::function<int()> m_saveScanToFile;

    // --- Scans into raw scan files (PreviewWindowRawScan.cpp) ---
    // Scans the device scanner into raw scan files of the target folder (or of a new job
    // folder inside it): the capture flow's result, -1 when the scan did not run.
    int ScanToRawFiles(const CFileSpec& target, bool folderAsGiven, bool second);
    // One scan through the capture flow; its result (-1 when it failed with an exception).
    int RunRawScan(std::u16string& errors, bool first, bool second);
    // Creates "<JobName> NNN" in the scan-to-file preferences' job folder, numbered one above
    // the highest there; an empty CFileSpec when it cannot be made.
    CFileSpec MakeRawScanJobFolder();
    // The image browser, when it shows another folder, is pointed at the folder the raw scan
    // files go to, and its location combo is rebuilt.
    void ShowRawScanFolderInBrowser(const CFileSpec& folder);
    // A message of the catalogue (the English words when it has none) in the window's box.
    void ShowCatalogueMessage(std::int16_t section, int number, const char* english);
    // Shows why a final scan's save failed with a framework exception; the save's result.
    int ShowScanFileFailure(const CFrameworkException& error, const char* english, unsigned id);
    // After a camera shot: the browser's view lists the captured file and selects it, the
    // flow's setting index is 0, the browser's buttons follow and the file's record is read.
    void SelectCapturedFileInBrowser();
    // The remote control's scan to raw scan files: allowed while the scan-to-file preferences
    // and an enabled scan command control (32773) exist; the scan goes to the preferences'
    // job folder and its result becomes the last capture result.
    bool CanScanToFile() override;
    void ScanToFile() override;
    int GetLastCaptureResult() override { return m_nLastCaptureResult; }
    void ClearLastCaptureResult() override { m_nLastCaptureResult = 0; }
    int m_nLastCaptureResult = 0;

    // --- What the scan-to-file window asks (PreviewScanRuvoLinks.cpp) ---
    // Its run: a single run scans into the folder as given, else the folder becomes the
    // scan-to-file job folder (with a numbered job folder inside it when the set asks).
    int ScanToRuvoFiles(const std::string& jobFolder, bool single, bool calibrated) override;
    // Its manual preview: a checked preview scan (mode not 0) with the flow's argument.
    int ScanPreview(int mode, int flags) override;
    void UpdateFeederSlot() override { UpdateFeederPosition(); }
    // Re-synchronises the description toggle and all correction windows.
    void SyncDescriptionToggle() override;
    // The view shows its crop frame (the preview crop can be scanned).
    bool IsViewCropSet() override;
    // The current description's resolution becomes the scan-to-file window's effective one.
    void ApplyScanRuvoResolution() override;
    // A camera or a virtual device is the current device.
    bool IsCurrentDeviceNotScanner() override;

    // --- Full-image readiness and progress (PreviewWindowProgress.cpp) ---
    // Polls the full image (from the timed idle step, OnIdleTick).
    int CheckFullReady();
    void ShowStatusMessage(unsigned id);
    // Marks the preview's redraw cancelled and stops its update thread, waiting as long as it
    // takes (before a preview scan or capture).
    void CancelPreviewUpdate();
    // The caption for a shown file through SetMainWindowTitle (from any thread).
    void SetMainWindowTitleSafe(const QString& text);
    QString GetMainWindowTitle() const;
    // The main frame's caption as it is, set only when it differs.
    void SetMainFrameCaption(const QString& caption);

    // --- Showing files and thumbnails (PreviewWindowShowFile.cpp) ---
    bool ShowFile(const CFileSpec& spec, std::int16_t index, bool flag);
    void ShowThumbnail(const CFileSpec& spec, std::uint32_t fileType);
    // Saves the thumbnails of the capture flow's list with its option value set to `value`
    // for the call (nothing without a flow or list).
    void SaveThumbnails(std::int16_t value) override;
    // Runs `work` on the capture flow's thumbnail list with the list's option value set to
    // `value` and restored afterwards; false without a list.
    bool RunWithThumbnailOption(std::int16_t value, const std::function<void(CThumbnailHandler&)>& work);
    // The list that holds the records of a file type: the capture-folder window's list for
    // `Calv` files (null without that window), else the capture flow's own list.
    CThumbnailHandler* GetThumbnailListFor(std::uint32_t fileType);
    // Draws a raw scan file's stored thumbnail (at most scale x 300 pixels a side) into the
    // preview's bitmap; `drawn` gets (0, 0, width, height).
    bool RenderThumbnail(QRect& drawn, const CFileSpec& record, double scale);
    bool RenderThumbnail(QRect& drawn, CRawImageFile& record, double scale);
    // Renders a rectangle of a 48-bit image (16-bit RGB samples, `sourceStride` pixels a
    // line) into a 32-bit bitmap through the preview's correction tables: false when the
    // cancel byte stopped it or the rectangles do not fit.
    bool RenderFileRect(std::uint8_t* destination, std::uint32_t destinationStride, std::uint32_t destinationWidth,
                        std::uint32_t destinationHeight, const std::uint16_t* source, std::uint32_t sourceStride,
                        std::uint32_t sourceWidth, std::uint32_t sourceHeight, const volatile std::uint8_t* cancel,
                        bool flag, const QRect& destinationRect, std::int32_t placementX, std::int32_t placementY,
                        const QRect& sourceRect);
    // The preview's capture rendering: the rectangle `rect` of the open capture at the view's
    // reduction (capture orientation) rendered from the capture's full-resolution picture into
    // `target` with the two placement values; false without the picture or when the
    // rectangle holds none of it.
    bool RenderCaptureRect(const CRect& rect, int placementX, int placementY, CImageDIB& target);
    // Test seam: replaces the preview's full-resolution picture of the open capture.
    std::function<bool(const std::uint16_t*&, int&, int&)> m_fullImagePicture;
    // Test seam: replaces the open-file service (OpenFileInPreview) of showing a file.
    std::function<bool(const CFileSpec&, std::int16_t, bool)> m_openFile;
    // Test seam: replaces the lookup of the thumbnail list of a file type.
    std::function<CThumbnailHandler*(std::uint32_t)> m_thumbnailList;
    // The thumbnail buffer of RenderThumbnail (300 x 300 RGB), made on first use.
    std::vector<std::uint8_t> m_thumbnailBuffer;
    // Test seam: the side of the thumbnail the last RenderThumbnail asked for.
    int m_lastThumbnailRequest = 0;

    // ===== Following the device: the output controls refresh and the colour-mode and frame
    // combos (PreviewOutputControls.cpp), the capture-type and frame combo's filling
    // (PreviewCaptureTypeCombo.cpp), the reconfiguration for the current device
    // (PreviewDeviceConfiguration.cpp), device selection and activation
    // (PreviewDeviceSelection.cpp), and the heartbeat, device status poll, status texts and
    // remote raw captures (PreviewDeviceStatus.cpp). =====
public:
    // Brings every output control in line with the records; windowsMask goes to the
    // correction windows ('/' all but the exposure window, '?' all).
    void UpdateSetupControls(bool redraw, int windowsMask);
    void UpdateSetupControls(unsigned mask) override { UpdateSetupControls(true, static_cast<int>(mask)); }
    void InvalidatePreview() override;
    void OnColorModeSelChange();
    void RefreshColorInfo();
    void OnFrameSelChange();
    // The last line of combo 1004 holding the frame id (no separator); -1 when none.
    std::int16_t FindFrameLine(int frameId);
    int GetCurrentFrameId();
    bool ResetCropUnlessKept();
    void SyncDescriptionToggle(int windowsMask);
    void UpdateFinalScanButton();
    void RefreshCaptureButtons() override { UpdateFinalScanButton(); }
    // The captions of 2024 and 2023 for the source, the column's short ones in the
    // maximised layout.
    void UpdateScanButtonCaptions();
    // The command-state rules of 32959/57603, 32958 and 32980/32981/33076.
    bool IsFinalScanEnabled();
    bool IsPreviewCommandEnabled();
    bool IsCalibrationCommandEnabled();
    void UpdateFinalScanCommand(CCmdUI* ui) override;
    void UpdatePreviewCommand(CCmdUI* ui) override;
    void UpdateCalibrationCommand(CCmdUI* ui) override;
    // The update rules of the scan, calibration, feeder and camera-system commands.
    bool IsCommandEnabled(int command) override;
    bool NeedsPreviewRescan();
    int RescanPreview(bool refit);
    bool IsCameraBackType(int type);
    // Combo 1004 (or another frame combo) for the current mode.
    // The entry count.
    int FillCaptureTypeCombo(QComboBox* combo, bool withCustomize) override;
    void FixUnsupportedCaptureType();
    bool IsCaptureTypeComboCurrent();
    // Device selection and activation.
    void RunDeviceSelection(bool refreshStillImage);
    void ActivateCurrentDevice();
    // The colour info window, when shown, is hidden with its tool button unchecked and its
    // measuring points removed.
    void HideColorInfoWindow();
    void SwitchSetupFamily(bool camera);
    // Outputs preset 1, 0 and 99 before any test.
    bool CanUpdateCameraSystem(int* captureState = nullptr, int* backType = nullptr, int* modelCode = nullptr);
    bool IsSystemUpdateAvailable() override { return CanUpdateCameraSystem(); }
    void UpdateSystemUpdateMenu() override;
    void OnFeederMaintenance() override;
    void UpdateFeederPosition();
    // The batch scan window's feeder field shows the slot (written only when it shows
    // another number).
    void ShowFeederPositionInBatchWindow(int position);
    bool IsFeederMaintenanceEnabled() override;
    bool IsFocusCalibrationEnabled();
    void OnCameraSystemUpdate();
    bool IsCameraSystemUpdateEnabled();
    // The window's timers by id: 5976 the slide show's next image, 6666 the heartbeat, 7913
    // nothing, any other the commit of the output field being typed (timer 1).
    void OnTimer(int id);
    // The preview's tools (the application's tool manager): a tool made current; tool 8 (the
    // neutral picker) with the histogram window's pick button following it; the current
    // tool's index, 0 without a manager.
    void SelectPreviewTool(int index);
    void SelectTool8AndSyncHistogram();
    int GetActiveToolIndex();
    // The heartbeat (timer 6666), the scanner's front button and the camera's status.
    void OnHeartbeat();
    void PollScanButton();
    int PollDeviceStatus();
    void OnDeviceStatus(int status);
    void LogDeviceChange(int newStatus);
    void OnIdleUpdates(bool withCardBrowser) override;
    void OnIdleTick(bool updateMode) override;
    // The remote raw capture and its answer.
    bool StartRemoteRawCapture(int token, int userId, bool arm, bool useTimeout);
    void OnRemoteRawCaptureDone(const CFileSpec& file);
    bool SetRemoteRuvrMode(std::uint32_t token, std::int32_t userId, bool enable, bool useTimeout) override;
    QString GetStatusText(int group, int code);
    // The text of a capture result (a camera's or a scanner's status), else of the fallback
    // text number; never empty.
    std::u16string GetErrorText(int result, int fallbackText) override;
    void ResumeRemoteEvents();
    // What the window asks of the current camera (null without one).
    IPreviewCameraStatus* GetCameraStatus();
    // The device list dialog, the feeder maintenance and camera-system update windows and
    // the tool windows' source modes (not owned; the no-op neighbours when none is set).
    void SetDeviceNeighbours(IPreviewDeviceNeighbours* neighbours) { m_pDeviceNeighbours = neighbours; }
    IPreviewDeviceNeighbours& GetDeviceNeighbours();
    // The clock of the front-button spacing (the system clock when none is set).
    void SetClock(CMillisecondClock* clock) { m_pClock = clock; }
    // Where the front button scans: the scan-to-file preferences' folder; the road that runs
    // the scan (a test seam; ScanToRawFiles otherwise).
    std::function<void(const CFileSpec&)> m_scanToRawFiles;

    int m_ColorModeSelection = -1;
    int m_FrameComboSelection = -1;
    bool m_bSoftProofAvailable = false;
    int m_LastPreviewFrame = -1;
    bool m_bUpdatingControls = false;
    int m_ZoomValue = 100;
    int m_PreviousDeviceStatus = 12;
    bool m_bBatteryWarningShown = false;
    bool m_bAwaitingCapture = true;
    bool m_bCameraReady = false;
    int m_RemoteToken = 0;
    int m_RemoteUserId = -1;
    bool m_bLastModeCamera = false;
    bool m_bFirstConfiguration = true;
    std::shared_ptr<CStream> m_SavedScannerSetup;
    std::shared_ptr<CStream> m_SavedCameraSetup;
    bool m_bCameraSystemUpdateRunning = false;

private:
    void SwapSetupsForSource(bool useCamera);
    // The user's choices in combos 1006 and 1004 go to their handlers.
    void ConnectDeviceCombos();
    void ConfigureCameraControls();
    void ConfigureScannerControls(bool model13);
    void ConfigureWithoutDevice();
    // Shows and enables, or hides and disables, a source's control; in the maximised layout
    // through its record of the column.
    void ShowSourceControl(int id, bool shown);
    bool IsModel13Scanner();
    void ShowWindowMessage(const QString& text);
    IPreviewDeviceNeighbours* m_pDeviceNeighbours = nullptr;
    CMillisecondClock* m_pClock = nullptr;
    std::shared_ptr<CCameraStatusOfCamera> m_pCameraStatus;
    // ===== end of following the device =====


    // ===== View commands: rotation, mirror, crop mask, grid, auto focus and frame
    // recognition (PreviewViewCommands.cpp); deleting the shown image and the setup-changed
    // indicator (PreviewImageDeletion.cpp); small helpers (PreviewSmallHelpers.cpp). =====
public:
    void OnRotateLeft();
    void OnRotateRight();
    void OnMirror();
    // Sets icon 1227 from the description's rotation and mirror and the check of 1078.
    void UpdateRotationIcon();
    int GetRotationIcon() const { return m_nRotationIcon; }
    // The crop frame drawn in the preview becomes the description's crop.
    void ApplyCropFromTracker(bool resize);
    // The crop-mask and grid buttons: Alt without Ctrl opens the options.
    void OnCropMask(bool alt, bool ctrl);
    // The crop mask button (32923) and the window's flag follow the picture's crop-mask flag.
    void SyncCropMaskButton();
    void EditCropMaskOptions();
    void OnGrid(bool alt, bool ctrl);
    // True when the divisions, the colour or the grid spacing changed.
    bool EditGridOptions();
    void OnAutoFocus();
    // Checks or unchecks the auto-focus toggle 1373 with its icon (476 checked, 2034 not).
    void ShowAutoFocusToggle(bool checked);
    void OnAutoFrame();
    // The form's correction buttons: automatic levels on the image data, and the current
    // setup's correction parts read again (PreviewAutoCorrections.cpp).
    void OnAutoCorrections();
    void OnReloadCorrections();
    // Deletes the shown file after the question (the remembered mode decides how).
    void DeleteCurrentImage();
    // Binds the custom frame window to the device scanner and opens it (the frame combo's
    // "Customize..." line).
    void OpenCustomFrameWindowForScanner();
    // True when the corrections still match the chosen setup (also without image data);
    // indicator 1378 is shown and enabled exactly when they do not.
    bool UpdateSetupChangedIndicator() override;
    CDoc* GetDocument() override;
    // Shows image `index` of the list with the previous-image button disabled meanwhile.
    void StepImageLocked(int index);
    void SetWorkingTitle(bool working) override;
    // Soft proof (application command 32970): offered while the colour manager holds the
    // profiles the current mode needs; its toggle inverts the window's and the correction
    // record's soft proof, redraws and tells the colour readout.
    bool IsDisplayOptionOffered() override;
    bool IsDisplayOptionOn() override { return m_bSoftProof; }
    void ToggleDisplayOption() override;
    // The colour readout row (control 1277) shows the soft proof state of the window.
    void ShowSoftProofInColorInfo();
    void SetFocusIndicator(int value);
    void UpdateFocusIndicator();
    // Below control 1444 of the window, a strip of that control's size in the button face
    // colour with one asterisk for each letter of a hidden code typed so far (none hides it).
    void ShowCodeEntryFeedback(int count, QWidget* window);
    // The application's hidden-code entry (through the window's link).
    void ShowTypedCodeLetters(int count) override { ShowCodeEntryFeedback(count, this); }
    void ClearTypedCodeDisplay() override { ShowCodeEntryFeedback(0, this); }
    QLabel* GetCodeEntryFeedback() const;
    void UpdatePreviewOffscreenSize();
    // The preferences' default RGB, CMYK and grey output profiles become the colour manager's
    // defaults (at hardware set-up and when the output profiles page is confirmed).
    void ApplyOutputProfiles();
    void ReloadColorProfiles() override { ApplyOutputProfiles(); }
    // Undo and redo on the preview's correction state list (57643, 57644).
    void OnUndo();
    void OnRedo();
    // The reason lines of the window's messages.
    QString FormatStatusMessage(int code);
    QString FormatErrorMessage(int code, int headingId);

    // The list of images the window steps through (the capture folder's thumbnail list).
    class IImageList {
    public:
        virtual ~IImageList() = default;
        virtual int FindImageIndex(const CFileSpec& file) = 0;
        virtual int GetImageCount() = 0;
        virtual void ShowImage(int index) = 0;
    };
    void SetImageList(IImageList* list) { m_pImageList = list; }
    // Test seams: the option dialogs' runs (true for OK), the delete question and the
    // recycle dialog (true for OK), Shift held, the sensor size of the camera (false
    // without a camera object), the desktop size and the preview's buffer resize.
    std::function<bool(CGridOptionsDialog&)> m_runGridOptions;
    std::function<bool(CCropMaskOptionDialog&)> m_runCropMaskOptions;
    std::function<bool(const std::u16string&)> m_runRecycleDialog;
    std::function<bool()> m_isShiftHeld;
    // The question for a file of the capture list dropped on the view (true for OK; `open`
    // tells whether it opens as the image). Without a seam the drop dialog runs.
    std::function<bool(bool overlayPreset, bool& open)> m_runDropDialog;
    std::function<bool(int&, int&)> m_getSensorSize;
    std::function<QSize()> m_getDesktopSize;
    std::function<void(int, int)> m_resizeOffscreen;
    bool m_bCropMaskShown = false;
    bool m_bRestoreFocusOnReady = false;
    // The camera became ready or stopped being ready: the scan buttons and the tool windows
    // follow; the focus goes back where it was when asked (m_bRestoreFocusOnReady).
    void SetCameraReady(bool ready);
    // Develops the current camera image again with new channel gains through the camera's
    // capture flow (the gains replaced come back in `previous`); false, with the tool windows
    // left as they were, when the flow could not.
    bool SetCameraGain(const float gains[3], float previous[3]);

private:
    void ChangeOrientation(bool rotate, int newRotation, bool newMirror);
    // The view command buttons go to their handlers (the initial update).
    void ConnectViewCommands();
    bool IsShiftHeldNow();
    int m_nRotationIcon = 199;
    IImageList* m_pImageList = nullptr;
    // ===== end of the view commands =====


    // ===== Scanner calibration commands (PreviewCalibrationCommands.cpp) =====
public:
    void OnCalibrate() override;
    void OnWhiteCalibration() override;
    void OnCheckFeeder() override;
    void RunFocusCalibration();
    int RunFocusStep(int code, int level);
    // The image data's progress window, which the focus steps report in.
    CProgress* CalibrationProgress();
    // "Updating calibration values", with the progress window's Cancel button hidden.
    void ShowCalibrationUpdate();
    void RunImprintCalibration();
    void ShowMotorPositions();
    void SelectWhiteCalibration();
    void RunExternalWhiteCalibration();
    // The scanner side and the service dialogs (not owned; none: the commands do nothing).
    void SetCalibration(IPreviewCalibrationScanner* scanner, IPreviewCalibrationDialogs* dialogs) {
        m_pCalibrationScanner = scanner;
        m_pCalibrationDialogs = dialogs;
    }
    // Test seams: the keys held, the confirmation and the captioned result box.
    std::function<Qt::KeyboardModifiers()> m_keyModifiers;
    std::function<bool(const QString&)> m_confirmCalibration;
    std::function<void(const QString& text, const QString& caption)> m_showCalibrationResult;
    // The imprint correction setting (the preference byte).
    bool m_bImprintCorrection = false;

private:
    Qt::KeyboardModifiers CalibrationModifiers();
    void ShowCalibrationResult(const QString& text, const QString& caption);
    void ReportCalibrationException();
    void RunFocusSet(const int (&codes)[4], int level, int firstPosition, bool adjust, bool writeBack,
                     bool measure, int& error, std::array<int, 8>& values,
                     std::array<std::array<std::uint8_t, 20>, 8>& records);
    // Guards, status text and error report around one calibration step.
    void RunCalibrationStep(const std::function<void()>& step);
    // Runs the body with the calibration sides in place: the installed ones, else the image
    // data's film scanner and the service dialogs for the length of the call.
    void WithCalibrationSides(const std::function<void()>& body);
    IPreviewCalibrationScanner* m_pCalibrationScanner = nullptr;
    IPreviewCalibrationDialogs* m_pCalibrationDialogs = nullptr;
    // ===== end of the calibration commands =====

    // ===== The application's service commands (PreviewServiceCommandLinks.cpp) =====
public:
    bool IsDeviceBusy() override { return m_bDeviceBusy; }
    void SetDeviceBusy(bool busy) override { m_bDeviceBusy = busy; }
    bool IsCommandRunning() override { return m_bCommandFlag; }
    void SetCommandFlag(bool running) override { m_bCommandFlag = running; }
    int GetScannerStateValue() override;
    bool PassesCalibrationCheck() override;
    void RunCCDImprintCalibration() override;
    void RunWhiteCalibration(bool select);
    // The camera diagnostics file of the current camera (type-3 backs).
    void WriteCameraDiagnostics() override;

private:
    bool m_bDeviceBusy = false;
    bool m_bCommandFlag = false;
    // ===== end of the service commands =====

    // ===== What the device record and the service menu ask (PreviewDeviceRecordLinks.cpp) =====
public:
    CDevice* GetCurrentDevice() override;
    bool IsCameraVirtual() override;
    // The device's name; the scanner number is not known here (255).
    int GetScannerIdentification(std::string& text) override;
    bool GetBackSerial(std::string& serial) override;
    bool GetControllerTexts(std::string& serial, std::string& revision) override;
    long GetCameraSerialNumber() override;
    void ShowOffscreenParameterWindow(bool show) override;
    bool IsOffscreenParameterWindowVisible() override;
    void DestroyOffscreenParameterWindow() override;
    bool EnsureRemoteControlDialog() override;
    bool IsRemoteControlDialogVisible() override;
    void ShowRemoteControlDialog(bool show) override;
    void RestoreRemoteControlDialog() override;
    // The detail window's options button (its menu of proportions, offset and crop snap).
    void ShowDetailMenuButton() override;

    // ===== Frame format and the start-up steps of the hardware start that set up the combos
    // and the camera's state texts (PreviewFrameFormat.cpp) =====
public:
    // Makes the frame (-1: the current one) the description's, falling back to the default
    // frame when it is not usable with the scanner, and selects it in combo 1004.
    void ApplyFrameFormat(int frameId);
    // ApplyFrameFormat with the combo always refilled (the frame list or the device may have
    // changed); in camera mode only the frame is made current and validated.
    void SelectFrame(int frameId);
    // Combo 1006's entries from the colour mode texts; with no selection, the correction
    // record's mode is selected.
    void BuildColorModeCombo();
    // The frame combo's camera-mode marks; the boot-mode and unsupported-back texts.
    void ApplyFrameComboCameraMode();
    void ShowBootModeSplash();
    void ShowUnsupportedBackStatus();
    bool m_bFrameComboRefill = false;
    // The frame box's change handler runs for a refill, not for the user's choice.
    bool m_bFrameComboRefilling = false;
    bool m_bWindows2000OrLater = true;

    // ===== The preview's tools and the tool buttons' commands (PreviewToolHandlers.cpp) =====
public:
    // The crop tool becomes the manager's tool 0, the colour-temperature panel's neutral
    // pick (when the panel exists) its tool 8, and the preview gets the manager; once.
    void InitToolHandlers(CToolManager* manager);
    CToolManager* GetToolManager() const { return m_pToolManager; }

private:
    // 32936 and 32940 run the application's toggles 32990 and 32991, 2020 selects the crop
    // tool, 32925 and 32924 step through the images.
    void ConnectToolCommands();
    // 2024 and 2023 run the preview scan and the final scan; the tool-window toggles run
    // the application's commands.
    void ConnectFormCommands();
    // Tool 8 for the current colour-temperature panel (none without one).
    void InstallNeutralPickTool();
    CToolManager* m_pToolManager = nullptr;
    CToolHandler* m_pCropTool = nullptr;
    // The colour pick of the colour-temperature panel's neutral-point button (tool 8).
    CToolHandler* m_pNeutralPickTool = nullptr;

    // ===== The form's layout: monitors, scroll mode, resizing, the auto-focus group and the
    // view's fit (PreviewFormLayout.cpp) =====
public:
    // The process-wide monitor list (screens with their colour profiles) from the display.
    static void BuildMonitorList();
    // The client rectangle cut to the monitor that holds its bottom-right corner when the
    // form is taller than that monitor (scroll mode then on); else an empty rectangle.
    QRect FitRectToMonitor(const QRect& clientRect);
    // A vertical scroll bar over the form whose range ends at the bottom of control 1444.
    void SetScrollMode(bool on);
    bool IsScrollMode() const { return m_bScrollMode; }
    // Control 1444 in the window's coordinates; empty without it.
    QRect GetAnchorRect() const;
    // The end of a size drag (the idle rounds call it): group boxes and child drawing come
    // back once the primary mouse button is up.
    void EndResize();
    bool IsResizing() const { return m_bResizing; }
    void SetChildRedraw(bool on);
    void CollectChildWindows();
    const std::map<QWidget*, QPointer<QWidget>>& GetChildWindows() const { return m_ChildWindows; }
    // The view fills the client area but for 5 pixels at the right and bottom.
    void FitPreviewToClient();
    // A control by number: the window's own, else the colour-temperature window's.
    QWidget* FindControl(int id) const;
    // The auto-focus group for the source (layouts 1 to 4) and the lower panel's move.
    void ArrangeAutoFocusGroup();
    void MoveLowerPanel(const QRect& target);
    bool IsAutoFocusScanner();
    int GetAutoFocusLayout() const { return m_AutoFocusLayout; }
    // The colour-temperature child window of camera operation (null: none). A window set
    // here belongs to this window; one set before it is deleted.
    void SetColorTempWindow(QWidget* window);
    QWidget* GetColorTempWindow() const { return m_pColorTempWindow.data(); }
    // Makes the colour temperature and exposure panel once (camera systems), in its place
    // below the colour-mode combo, shown only in camera mode.
    void CreateColorTempChild();
    // The panel as the window drives it; its neutral-point pick button; null without the panel.
    IColorTempPanelLink* GetColorTempBehavior() const;
    CModeButton* GetNeutralPickButton() const;
    // The panel follows the current correction record (also from the preview's update
    // thread: the panel queues that refresh to its own thread).
    void RefreshColorTempPanel() override;
    // Ends the real-time curve feedback of a drag.
    void RestoreMonitorGammaRamp() override;
    // What the preview's update asks of the real-time updater: whether there is one, and the
    // end of its feedback (its active mark cleared) once no drag holds the mouse button.
    bool HasRealTimeUpdater() override { return m_pPreviewUpdater != nullptr; }
    bool IsUpdaterActive() override;
    void ClearUpdaterActive() override;
    // The start-up's fit of the form to its monitor: the form's full height asked of
    // FitRectToMonitor, and the main frame made as much shorter as the cut rectangle is.
    void FitFormToMonitor();
    // The pointer moved over the window itself (window coordinates): in the maximised
    // layout the column slides out once the pointer is outside its strip.
    void OnMouseMove(const QPoint& point);
    // The background erase: the default fill, or the flicker-free one during a size drag
    // or while child drawing is off. 1: erased.
    int OnEraseBkgnd(QPainter& painter);
    // Styles of every group box of the form: bits of EGroupBoxStyle removed and added.
    enum EGroupBoxStyle { eGroupBoxVisible = 1, eGroupBoxTransparent = 2 };
    bool SetGroupBoxStyles(int remove, int add);
    // Test seam: the primary mouse button is down (the real button state by default).
    std::function<bool()> m_isPrimaryButtonDown;

public:
    // A click on the form outside its controls (window coordinates): with Alt, while the
    // window is visible or Shift is held, the setup compare window (made on first use and
    // kept with the window) refills its rows when it already existed and is shown.
    void OnLButtonDown(unsigned flags, int x, int y);
    ISetupCompareWindow* GetSetupCompare() const { return m_pSetupCompare.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<ISetupCompareLinks> m_pSetupCompareLinks;
    std::unique_ptr<ISetupCompareWindow> m_pSetupCompare;

    bool IsPrimaryButtonDown() const;
    // Control 1444 over the tool area down to its lowest control (the initial update).
    void PlaceFormAnchor();
    void PlaceColorTempWindow(int layout);
    bool m_bScrollMode = false;
    bool m_bResizing = false;
    bool m_bChildWindowsCollected = false;
    std::map<QWidget*, QPointer<QWidget>> m_ChildWindows;
    int m_AutoFocusLayout = 3;
    int m_ColorTempRow = -1;
    // The form's row of the colour readout (1277), which the constructor makes after the view.
    int m_ColorInfoRow = -1;
    QPointer<QWidget> m_pColorTempWindow;
    QScrollArea* m_pFormScroll = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    friend class CPreviewWindowHardware;
    void CreateControls();
    void AttachControlGroup(bool first);
    void RefreshOutputFields();
    bool AskYesNo(const QString& text);
    void RefreshSetupSheetIcmPage();
    void ShowInfo(const QString& text);
    // Before every message box of the window: the image data's progress window is hidden
    // (not while the application closes).
    void HideProgressWindow();
    // Steps of the hardware start.
    void PrepareDeviceScanner();
    void ApplyCameraBodySettings();
    void StorePreferredDevice();
    void ChooseActiveScanner();
    bool NewDeviceManager();
    void DeleteDeviceManager();

    // The controls of the lower panel, from button 32940 down, left of the view; collected once.
    std::vector<int> m_LowerPanelIds;
    bool m_bLowerPanelIdsCollected = false;
    std::map<int, QPointer<QWidget>> m_controls;
    std::unique_ptr<CMyToolTipCtrl> m_pToolTip;
    CAutoFocusIndicator* m_pFocusIndicator = nullptr;
    CModeButton* m_pCropButton = nullptr;
    CNotifySliderCtrl* m_pOpacitySlider = nullptr;
    QWidget* m_pToolArea = nullptr;
    CPreview* m_pPreview = nullptr;
    QWidget* m_pColorInfoView = nullptr;
    QRect m_rcColorInfo;
    std::map<int, QRect> m_layoutRects;
    QString m_windowsVersion;
    int m_nWindowsVersion = 0;
    bool m_bPanelAutoHide = true;
    bool m_bInitialUpdateDone = false;
    bool m_bSearching = false;
    bool m_bCameraOperation = false;
    int m_nFrameSelection = -1;
    int m_nColorModeSelection = -1;
    bool m_bPreviewScanning = false;
    // The last preview scan or shot failed (ends the debug repeat loop).
    bool m_bLastPreviewFailed = false;
    std::shared_ptr<IPreviewCaptureFlow> m_pCaptureFlow;
    // Exceptions of a scan collected for one box at its end.
    QString m_collectedMessages;
    void CollectCurrentException(const char* file, int line);
    void ShowCollectedMessages();
    // The monitor-profile poll around a scan: suspended (traced) and resumed once.
    bool SuspendMonitorPoll();
    void ResumeMonitorPoll(bool suspended);
    // The main window's first status pane: the string table's text id (the English one without
    // it); id 0 with no text clears the pane.
    void SetMainStatusText(unsigned id, const char* english);
    int RunSaveScanToFile();
    bool IsSaveableSource();
    std::uint32_t m_pendingUpdates = kPendingFullReconfiguration;
    std::unique_ptr<CPreviewUpdater> m_pPreviewUpdater;
    std::unique_ptr<IPreviewCameraInterface> m_pCamera;
    CAppCaptureFlow* m_pInstalledCaptureFlow = nullptr;
    std::unique_ptr<CDeviceManagerPC> m_pDeviceManager;
    QPointer<QWidget> m_pDeviceListDialog;
    QTimer* m_pTimer = nullptr;
    std::map<QWidget*, QRect> m_childRects;
    bool m_bPendingDefaultErase = false;
    CImageData* m_pImageData = nullptr;
    // The view's place on the form (control 1032).
    QWidget* m_pViewPlace = nullptr;

    // The view's navigator and grid spacing neighbours and the grid and overlay options
    // editors (PreviewWindowNeighbours.cpp); the grid settings' load through its hook.
    void ConnectNeighbours();
    static void LoadGridSettingsThroughHook();
    std::unique_ptr<CPreviewNavigatorLink> m_pNavigatorLink;
    // What the view's drops ask of the window (PreviewWindowDropLinks.cpp).
    class CDropLinks;
    std::unique_ptr<CDropLinks> m_pDropLinks;
    std::unique_ptr<CPrefsDevicesAdapter> m_pPrefsDevices;

    // --- Shown file, capture file settings, setups and output fields ---
    // (PreviewWindowFileSwitch.cpp, PreviewWindowCaptureFile.cpp, PreviewWindowSetups.cpp,
    // PreviewWindowOutput.cpp)
public:
    // The window's private messages (the image browser's, the capture code's and the tool
    // windows'); true when the message was one of them.
    bool OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // Makes the file the shown image; false when the write question was cancelled or the
    // capture flow could not open it (the old image stays).
    bool SwitchToFile(const CFileSpec& file, int openArg, bool requestUpdate, int openFlags);
    // False (after a message) for a camera file in scanner-only mode without a camera.
    bool IsFileSupported(const CFileSpec& file) override;
    bool IsCurrentFile(const CFileSpec& file) override;
    void ExchangeCurrentFileSpec(const CFileSpec& file) override;
    void RemoveImagesFromList(IPreviewBrowserViewer* viewer, const CFileSpec* file, bool deleteFiles, bool force);
    void ClearShownImage() override;
    // The detail views stop their updates and forget their cached centre limits.
    void StopDetailViews() override;
    // The capture flow's callbacks: an event, and progressive lines of 16-bit RGB (6 bytes a
    // pixel) of a shot being transferred. OnCaptureLines may run off the UI thread: it only
    // writes the image data's preview buffer and posts the repaint.
    void OnCaptureEvent(int event);
    // The camera capture flow's owner callback (its codes): 2 a file it opened became its
    // current picture (the window takes it as its open file and shows it), 3 the current file
    // was opened again (its setting is selected), 4 the current file left the list (the
    // shown image is cleared), 5 it was reloaded (drawn again). Calls from another thread are
    // posted to the window's thread.
    void OnCameraFlowOwnerEvent(int code);
    static void CameraFlowOwnerCallback(int code, std::intptr_t argument, void* window);
    void OnCaptureLines(int firstLine, int lineCount, int width, const std::uint16_t* lines);
    bool IsSwitchingFile() const { return m_bSwitchingFile; }

    // The approval level of the shown raw file (status bar) and its change; -1 steps.
    void UpdateStatusFromRawFile() override;
    void SetApprovalLevel(int level);
    void CycleApprovalLevel() override { SetApprovalLevel(-1); }
    int WriteApprovalLevel(int level) override;
    void SelectFileSetting(int index);
    void ShowCaptureFileImage(int index);
    // Raises the window (and the window that holds it) over its siblings, unless the preview
    // is shown full screen.
    void BringToTopUnlessFullScreen();
    void SelectSetupAfterSwitch(bool keepFileSetting, int flags);
    // After a successful shot: the setups box is refilled with the shot's settings and the
    // setup re-selected (by the preferences' current name for a shot from live video).
    void SelectSetupAfterCapture();
    void OnCaptureFlowStage(int stage, std::uint32_t frame);
    bool OpenFileInPreview(const CFileSpec* file, int settingIndex, int flags);
    bool IsShowingFile();
    void RefreshCurrentThumbnail() override;

    // The setups combo (1014) and the applying of setups.
    void UpdateSetupCombo(bool onlySwitchFamily);
    bool LoadSetup(std::int32_t id, int applyToCurrent) override;
    // Checks the correction's input profile name again (CheckInputProfileName), then hands
    // the image data's profiles and Convert switch to its colour manager (after the Setup
    // sheet changed them).
    void ApplyProfiles() override;
    // What the Setup sheet's OK asks besides: the view keeps its zoom meanwhile, the image
    // data reads from its device scanner (crop edges then follow a resolution change), the
    // correction's seven curves are calculated again.
    void SetKeepZoom(bool keep) override;
    void StopPreviewRender() override;
    bool HaveSameSources() override;
    void RecalcCurves() override;
    // The rest of the Setup sheet's OK: the CMYK line of the colour-mode list (-1 without a
    // colour manager, 0 when it cannot convert to CMYK, 1 when it can), the setup controls
    // with the windows of the mask, the mirror command, the view laid out again after a
    // rotation, and the view rendered again after changed settings.
    int GetCMYKConversion() override;
    void EnableCMYKEntry(bool enable) override;
    void ApplyMirror() override { OnMirror(); }
    void RelayoutAfterRotation() override;
    void RefreshAfterSetup(bool rotated) override;
    // The preferences changed the lens correction: with a correction record and an image in
    // the view, the view renders again and its next render refreshes the detail views.
    void RequestLensCorrectionUpdate() override;
    void OnSetupSelChange();
    void CustomizeSetups();
    bool SetCurrentSetupIdChecked(std::int32_t id);
    void SetCurrentSetupId(std::int32_t id) override { SetCurrentSetupIdChecked(id); }
    std::int32_t GetCurrentSetupId() override { return m_CurrentSetupId; }
    bool SelectSetupByName(const QString& name, bool userDefined, bool applyToCurrent);
    QString GetDefaultSetupName();
    QString GetCurrentSetupName();
    void ApplyPreferencesToDevice() override;
    void SetSetupHandler(CSetupHandler* handler) { m_pSetupHandler = handler; }
    // Hardware start: the capture flow, the setup list handler, the setups combo and the
    // preferences' setup; the handler the window made is deleted with it.
    void StartCaptureFlowAndSetups();
    // Makes the application's camera capture flow and hands it to the application, which
    // links it to the image browser's folder list; takes it out of the application again.
    void InstallCameraCaptureFlow();
    void UninstallCameraCaptureFlow();
    // The installed flow learns the window's camera operation, the current device manager,
    // and that the camera goes.
    void TellCaptureFlowCameraMode();
    void GiveCaptureFlowDeviceManager();
    void DetachCaptureFlowCamera();
    void ReleaseOwnSetupHandler();
    CSetupHandler* GetSetupHandler() const { return m_pSetupHandler; }
    int GetSetupSelection() const { return m_SetupSelection; }

    // The output size, resolution and zoom fields.
    void UpdateOutputSize(bool resizePreview) override;
    void FillResolutionCombo();
    void SetZoom(float percent);
    void SetZoomFromFileSize(float megabytes);
    void CommitOutputHeight(float value, float tolerance);
    void CommitOutputWidth(float value, float tolerance);
    bool ClampZoomToMaximum();
    std::uint16_t ReadResolutionField();
    void SetResolutionText(int resolution);
    void EnsureResolution();
    // The zoom label shows the preview's scale; over an open file its font tells whether the
    // view shows the picture at full resolution (semibold) or not (normal).
    void UpdateZoomLabel() override;
    void SetCaptureSizeMode(int mode);
    int GetCaptureSizeMode() const { return m_CaptureSizeMode; }
    // Field handlers: the commit of a field left (1007, 1015, 1008, 1150, 1009), the start
    // of the delayed commit of a field typed in, the resolution pick, and timer 1.
    void OnOutputFieldKillFocus(int id);
    void StartFieldCommit(int field);
    void OnResolutionSelChange();
    void OnCommitTimer();
    bool IsCommitPending() const { return m_PendingField != 0; }
    // The zoom commands 1025 (fit), 1024 (in) and 1023 (out), and the view at 100 %; true
    // when the command was one of them.
    bool OnZoomCommand(int command);
    void ZoomPreviewTo100() override;
    // Thumbnails were removed in a browser viewer.
    void OnThumbnailsRemoved(IPreviewBrowserViewer* viewer);
    // A browser window hands its selection over: its first selected image is shown; false
    // when none is selected or it cannot be shown.
    bool OpenViewerSelection(IPreviewBrowserViewer& viewer);
    int GetLastValidZoom() const { return m_LastValidZoom; }

    // What the window uses of its neighbours: the image browser (null: none) and, in place of
    // the custom setup menu window that "Customize..." opens, a runner (true when closed
    // with OK); tests set one.
    void SetImageBrowser(IPreviewImageBrowser* browser) { m_pImageBrowser = browser; }
    std::function<bool(std::int32_t currentId)> m_runSetupMenu;
    // The question of a file that cannot be written: true to continue (OK).
    std::function<bool(const QString&)> m_askOkCancel;

private:
    void ConnectOutputControls();
    bool AskOkCancel(const QString& text);
    void ShowOutputMessage(const QString& text);
    // The device (the image data's current source) and its limits for the description.
    CScanner* GetOutputSource();
    int GetMaxZoom();
    int GetMaxResolution();
    bool IsFileSourceActive();
    float FullHeightExtent();
    float FullWidthExtent();
    // In camera mode before a picture is shown: the capture's pixel size for the capture size
    // mode (the sensor less its margins, doubled in mode 2) in centimetres at the resolution.
    bool CaptureExtent(double& height, double& width);
    // The full extent of the output along an axis: the capture's where it stands for the
    // device, else the device's. The shown fields and a committed size both measure by it.
    double OutputFullExtent(bool heightAxis);
    // The crop extent along an axis, or the full output extent where the axis has no crop.
    double OutputExtent(bool heightAxis);
    void CommitOutputExtent(float value, float tolerance, bool heightAxis);
    void KillCommitTimer();
    void OnResolutionKillFocus();
    void RefreshAfterSizeCommit();
    void AfterZoomChange();
    // What the setup sheet, the custom frame window and the exit ask through the window's link:
    // the setups combo refilled with the current setup selected, the frame format and
    // resolution combos refilled from the current frames, and whether a calibration runs.
    void RefillSetupsCombo() override;
    void RefillFrameFormatCombo() override;
    void RefillResolutionCombo() override { FillResolutionCombo(); }
    bool IsCalibrationRunning() override { return m_bCalibrationRunning; }
    // Application command 33334: a current setup id that no longer names a setup gives way
    // to the list's default setup, or to its first listed one.
    void MakeCurrentSetupValid() override;
    // The setup sheet's General page: the ISO range of the current camera's back (its base
    // ISO and its highest ISO); false unless the current device is a camera with a camera
    // object.
    bool GetCameraIsoRange(float& lowest, float& highest) override;
    // The update of command 32958: the model kind of the image data's scanner.
    int GetScannerModelKind() override;
    // The main frame's setup apply: the compact layout is the maximised preview area, and
    // its refresh flag marks the sliding column for a restack on the next tick.
    bool IsCompactLayout() override { return IsMaximisedLayout(); }
    void SetCompactLayoutRefresh() override { m_bPanelLayoutDirty = true; }
    // The preview timing line: the colour-noise filter's switch and radius of the
    // corrections the preview renders with.
    bool GetColorNoiseSettings(unsigned& radius) override;
    // After Preferences: the preview updater takes the monitor-feedback preference when its
    // gamma-ramp mode differs (it is made again, as at start-up).
    void SetMonitorFeedback(bool on) override;
    // An undone or redone setup change that restores the description: the camera device
    // gets the body, camera delay, capture settings (the ISO), aperture and exposure time
    // of the settings now current.
    void ApplyCameraSetup() override;
    int FindSetupComboLine(std::int32_t id) const;
    void RecordStoredSettingIndex(std::int32_t id);
    void StoreCurrentSetupInPreferences(std::int32_t id);
    int ReadRawApprovalLevel();
    void ShowApprovalLevel(int level);
    int GetShownApprovalLevel();
    void SetMainWindowTitle(const QString& name);
    QComboBox* GetSetupCombo() const;
    CDPICombo* GetResolutionCombo() const;

    CSetupHandler* m_pSetupHandler = nullptr;
    CSetupHandler* m_pOwnSetupHandler = nullptr;
    IPreviewImageBrowser* m_pImageBrowser = nullptr;
    int m_SetupSelection = -1;
    bool m_bReselectSetup = false;
    bool m_bSwitchingFile = false;
    int m_LastValidZoom = 100;
    // The zoom label's font at weights 400 and 600, made from its own font on first use.
    std::optional<QFont> m_NormalFont;
    std::optional<QFont> m_SemiboldFont;
    float m_LastShownFileSize = 0.0f;
    int m_PendingField = 0;
    QTimer* m_pCommitTimer = nullptr;
    int m_ResolutionSelection = -1;
    int m_CaptureSizeMode = 0;
    bool m_bOutputControlsConnected = false;
    // The re-entry guards of the range and validity messages, one for each message.
    std::atomic<int> m_zoomRangeGuard{0};
    std::atomic<int> m_heightRangeGuard{0};
    std::atomic<int> m_widthRangeGuard{0};
    std::atomic<int> m_fileSizeGuard{0};
    std::atomic<int> m_resolutionGuard{0};
    void EndPreviewHires();

    // ===== Image stepping and the slide show (PreviewImageStepping.cpp,
    // PreviewSlideShow.cpp) and the window's keys (PreviewWindowKeys.cpp) =====
public:
    // The previous and next image buttons (commands 32925 and 32924).
    void OnPreviousImage();
    void OnNextImage();
    // Index -1 steps by the key (37 left, 38 up, 39 right, 40 down, wrapping around);
    // another index opens that position of the browser's list. True when an image opened.
    bool StepImage(int index, int key);
    // False while a show is active; otherwise asks "Start slide show ?" and answers true.
    bool AskStartSlideShow(bool forward);
    // Also the tick of timer 5976: steps once and re-arms the timer.
    void StartSlideShow();
    void StopSlideShow();
    bool IsSlideShowActive() const { return m_bSlideShowActive; }
    // The preview is full screen while the slide show's desktop arrangement is in force; a
    // full-screen paint brings that window to the top and activates it.
    bool IsFullScreen() override;
    void RaiseFullScreenWindow() override;
    // The exit ends the full-screen presentation: the slide show stops.
    void EndFullScreen() override { StopSlideShow(); }
    CSlideShowController* GetSlideShowController() const { return m_pSlideShowController; }
    // The slide-show timer: its id (-1 when not set) and its period.
    int GetSlideShowTimer() const { return m_SlideShowTimer; }
    int GetSlideShowInterval() const;
    void SetSlideShowTimer(int milliseconds);
    void KillSlideShowTimer();
    // The window's single keys and key combinations; true when the key was taken.
    bool PreTranslateMessage(CKeyMessage& message) override;
    bool IsTextInputFocused();
    // The tool-window toggle of a tool index (0 to 9 and 11; null for the others) and the
    // check state of a toggle by its command id.
    QAbstractButton* GetToolButton(int index) const;
    void SetToolButtonCheckById(int buttonId, bool check) override;
    // Lays the toggle row out leftwards from the image browser toggle (32936) for the
    // current device.
    void ArrangeToolButtonRow();
    // The auto-focus group's arrangement: 1 camera mode, 2 camera mode with an auto-focus
    // scanner, 3 an auto-focus scanner, 4 another scanner.
    static int ChooseAutoFocusLayout(bool cameraMode, bool cameraDevice, bool autoFocusScanner);
    // The toggles of the window for scans to raw scan files (32773) and of the image
    // browser (32936) or the capture-folder image window (2143, `second`) follow whether
    // their window is in front; the members remember it for the toggle commands.
    void SyncScanWindowToggle();
    void SyncBrowserToggle(bool second);
    // The application's toggle commands: the remembered states, the synchronisation after a
    // toggle, and whether the scan-file toggle may be used.
    bool IsIconViewerButtonRemembered() override;
    void RefreshIconViewerButton() override;
    bool IsScanToFileButtonRemembered() override;
    void RefreshScanToFileButton() override;
    bool IsScanToFileButtonEnabled() override;
    bool IsCardBrowserShown() override;
    void SetCardBrowserShown(bool shown) override;
    void RefreshCardBrowserButton() override;
    int m_nScanRuvoWindowWasTopMostWindow = 0;
    int m_SecondBrowserWasTopMost = 0;
    int m_BrowserWasTopMost = 0;
    // Test seam: places a top-level window of the show (the full-screen preview or the
    // controller); true when it is shown. Showing it by default.
    std::function<bool(QWidget*)> m_placeSlideShowWindow;

private:
    bool StepByButton(int buttonId, int key);
    void SyncToggle(int buttonId, QWidget* toolWindow, int& wasTopMost, bool traced);
    void InstallKeyFilter();
    bool StepImageByKey(unsigned key);
    bool MoveComboUp();
    bool PlaceSlideShowWindow(QWidget* window);
    QWidget* GetMainFrameWindow();
    bool m_bSlideShowActive = false;
    int m_SlideShowTimer = -1;
    QTimer* m_pSlideShowTimer = nullptr;
    CSlideShowController* m_pSlideShowController = nullptr;
    QPointer<QWidget> m_pPreviewParent;
    QRect m_PreviewRect;
    QRect m_MainFrameRect;
    QWidget* m_pSlideShowWindow = nullptr;

    // ===== Maximised preview area and the sliding control column (PreviewPanelLayout.cpp) =====
public:
    // One control of the column: where it was on the form when the maximised layout was
    // entered (window coordinates), the widget and grid cell that held it, and the state the
    // rest of the window wants for it while the column holds it.
    struct PanelLayoutRecord {
        QRect rect;
        int controlId = 0;
        QPointer<QWidget> control;
        QPointer<QWidget> parent;
        bool visible = false;
        bool enabled = false;
        int row = -1;
        int column = -1;
        int rowSpan = 1;
        int columnSpan = 1;
        // Relaxed while the column holds the control, so that it takes the column's width.
        QSize minimum;
    };
    // Toggle 1379 is checked.
    bool IsMaximisedLayout() const;
    // The preview's left edge lies within the column's width, give or take 5 pixels.
    bool IsPanelShown() const;
    // The preview's left strip as wide as the column, in its own or in window coordinates.
    QRect GetPanelStripRect(bool previewCoordinates) const;
    void SlidePanel(bool show);
    void ApplyPreviewAreaLayout();
    // The heartbeat's restack of the column after a wanted state changed.
    void RestackPanel();
    PanelLayoutRecord* FindLayoutRecord(const QWidget* control);
    // show: -1 unchanged, 0 hide, 5 show; enable: -1 unchanged, 0 or 1.
    void SetPanelControlState(int show, QWidget* control, int enable);
    void SetControlVisible(int show, QWidget* control);
    void SetControlEnabled(QWidget* control, bool enable);
    // Commands 1379 and 2008 (after the toggle changed its check).
    void OnMaximisePreviewArea();
    void OnLockPanel();
    // The pointer moved over the preview (preview coordinates); the pointer left it.
    void OnPreviewPointerMove(const QPoint& point);
    void OnPreviewPointerLeave() { m_bPointerInPanelStrip = false; }
    int GetPanelX() const { return m_PanelX; }
    bool IsPanelLayoutDirty() const { return m_bPanelLayoutDirty; }
    const std::vector<PanelLayoutRecord>& GetPanelLayout() const { return m_PanelLayout; }

    // The overlay toggle (command 32927; Alt alone chooses the file), the controls following
    // the preview's overlay, and the opacity slider's change (PreviewOverlayControls.cpp).
    void OnOverlay(bool alt, bool ctrl);
    void UpdateOverlayControls();
    void OnOverlaySlider();
    // The remembered extension of overlay files ("jpg" at start) and the chooser's filter.
    static QString GetOverlayExtension();
    static void SetOverlayExtension(const QString& extension);
    static QString OverlayFileFilter();
    // Test seam: the file chooser (filter in, path out, empty when cancelled).
    std::function<QString(const QString& filter, QString& extension)> m_chooseOverlayFile;

private:
    QString ChooseOverlayFile(QString& chosenExtension);
    void InitPanelLayout();
    void CollectPanelLayout();
    void RestorePanelParents();
    void StackPanelControls(bool maximised, int targetX, bool repaint);
    int PreviewLeftEdge() const;
    std::vector<PanelLayoutRecord> m_PanelLayout;
    int m_PanelX = 0;
    int m_NormalPreviewX = 0;
    int m_PanelGap = 0;
    bool m_bPanelLayoutDirty = false;
    bool m_bLayoutShowsPanel = true;
    bool m_bLayoutUserToggle = false;
    bool m_bPointerInPanelStrip = false;
    bool m_bPanelLayoutReady = false;

    // ===== What the view's keys and picks ask of the window (PreviewViewControls.cpp) =====
public:
    // The capture-now flag of the final scan keys.
    bool GetCaptureNow() const { return m_bCaptureNow; }
    void SetCaptureNow(bool on) { m_bCaptureNow = on; }
    // True while the output size is kept when the crop frame changes.
    bool IsFixedOutputSize() const { return m_bFixedOutputSize; }
    void SetFixedOutputSize(bool on) { m_bFixedOutputSize = on; }

private:
    friend class CPreviewWindowViewControls;
    // Takes the link to these answers off the view (the window goes).
    void DisconnectWindowControls();
    // The view's link to these answers; it goes with the window.
    CPreviewWindowViewControls* m_pViewControls = nullptr;
    bool m_bCaptureNow = false;
    bool m_bFixedOutputSize = false;
};

// The hires result of code 14 is kept when the preview's picture has the bounds of the hires
// target, or differs from them by less than 5 pixels in width or in height.
bool KeepsHiresResult(const CRect& image, const CRect& target);

// The current preview window while the application is not closing and the main frame
// exists (its preview window), else null; its view.
CPreviewWindow* GetPreviewWindow();
CPreview* GetPreview();

// Makes the document template's objects inside the main frame: the child frame with its
// document and this window. The application's start-up calls it through its factory.
IPreviewWindowLink* CreatePreviewDocument(QWidget* mainFrame);
