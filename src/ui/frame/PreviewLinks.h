// What the tool windows need of the preview and its neighbours, as small interfaces: the
// preview view (its back-pointer to the preview window, redraw requests, the undo list), the
// preview window (toggle buttons of the tool windows, the messages tool windows post and
// send it, the current device) and the reload-tools panels. The preview, preview window and
// service windows implement them; until those exist the application runs without them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "core/FileSpec.h"

class CCamera;
class CCmdUI;
class CColorTempConversion;
class CDeviceManager;
class CDoc;
class CImageData;
class CModeButton;
class CNeutralization;
class CRawImageFile;
class CToolWindow;
class CUndoCommand;
struct CKeyMessage;
class IThumbnailListLink;
class IPrefsDevices;
class QComboBox;
class QObject;
class QString;
class QWidget;

// Window messages between the tool windows and the preview window.
inline constexpr unsigned kWmKeyDown = 0x0100;
inline constexpr unsigned kWmSysKeyDown = 0x0104;
inline constexpr unsigned kWmExitSizeMove = 0x0232;
inline constexpr unsigned kPreviewAltKey1Message = 8937;
inline constexpr unsigned kPreviewAltKey2Message = 8938;
inline constexpr unsigned kCloseAllToolWindowsMessage = 30338;
// The poll of the monitor's colour profile found another profile.
inline constexpr unsigned kMonitorProfileChangedMessage = 30317;
inline constexpr unsigned kRunUndoCommandMessage = 30324;
inline constexpr unsigned kRunUndoCommandMessage2 = 30325;

// The preview window's capture flow, as far as the exit asks it about its task list.
class ICaptureFlowLink {
public:
    virtual ~ICaptureFlowLink() = default;
    // True when a task of the list waits or runs.
    virtual bool HasPendingOrRunningTasks() = 0;
    // Marks the task list as refused (the user kept the tasks when asked to quit).
    virtual void RefuseTasks() = 0;
    // Cancels the waiting tasks and stops the running ones.
    virtual void CancelAndStopTasks() = 0;
    // Asked by the exit while tasks wait or run: whether the program may quit (message 16 of
    // the "Confirm" group, yes or no). Yes cancels the waiting tasks and stops the running
    // ones and answers true; no leaves them as they were and answers false. The flow's task
    // manager asks it with its polling held; this form asks it and cancels through the link.
    virtual bool ConfirmQuit();
    // Sets the stop request of the flow's capture worker when it has one (the exit work);
    // false when there is none.
    virtual bool RequestCaptureWorkerStop() { return false; }
    // True while the capture state wants the idle work every 50 ms instead of every 250 ms.
    virtual bool WantsFastUpdates() { return false; }
    // The source kind: 0 scanner mode, 1 camera mode, 2 not set.
    virtual int GetSourceKind() { return 2; }
    // Sets the camera flag (the source kind follows it once the window is reconfigured).
    virtual void SetCameraFlag(bool camera) { (void)camera; }
    // The current file: whether there is one, and its CFileSpec (empty name without one;
    // a temporary file has the marker name, CFileSpec::IsTempFile).
    virtual bool HasCurrentFile() { return false; }
    virtual CFileSpec GetCurrentFileSpec() { return {}; }
    // Stores the current corrections in the open raw file as its current image setting and
    // saves the file: 0, or -1 when no raw file is open or it could not be saved.
    virtual int StoreCurrentFileSetting() { return -1; }
    // The flow's check of its current file after the histograms were updated: the automatic
    // exposure rating of a fresh shot; true when it flagged the file (its approval changed).
    virtual bool CheckCurrentFile() { return false; }
    // The camera-back thumbnail list of the flow, null without one.
    virtual IThumbnailListLink* GetThumbnailList() { return nullptr; }
    // Stores the neutral of a camera file as a new neutralisation preset named by the user
    // (the presets menus follow); false for another file or when no name was given.
    virtual bool SaveNeutralizationPreset(CRawImageFile* raw) { return (void)raw, false; }
    // Hands the file to the preprocessing; withdrawn: it throws std::runtime_error.
    virtual void PreprocessFile(const std::string& path);
    // The capture's preview size (its set values, else computed from the full size); 0
    // without a capture. Whether the flow holds a current image.
    virtual int GetPreviewWidth() { return 0; }
    virtual int GetPreviewHeight() { return 0; }
    virtual bool HasCurrentImage() { return false; }
    // The pixel size of the raw image file of the open capture file when the capture folder
    // lists it; false without one.
    virtual bool GetCurrentRawImageSize(int& width, int& height) {
        (void)width, (void)height;
        return false;
    }
    // --- What the colour temperature panel asks ---
    // The three neutral gains stored in the current raw file; false without a file or gains.
    virtual bool GetCurrentFileNeutral(float gains[3]) { return (void)gains, false; }
    // The automatic white balance of the current shot (kelvin 0 when there is none).
    virtual void GetAutoColorTemp(std::int32_t& kelvin, std::int32_t& tint) { kelvin = 0, tint = 0; }
    // Asks for a white-balance preset name (UTF-8); empty when the user cancels.
    virtual std::string AskPresetName(const std::string& defaultName) { return (void)defaultName, std::string(); }
    // The current camera's colour temperature conversion; null without one.
    virtual const CColorTempConversion* GetColorTempConversion() { return nullptr; }
    // Takes a shot of the current camera into the capture folder (with the live-video flag
    // into a temporary file): 0, or a negative capture result whose message was shown; -1
    // without a camera road.
    virtual int CaptureShot(bool liveVideo) { return (void)liveVideo, -1; }
    // The shot's capture size mode (0 single, 1 four shots, 2 sixteen shots), which the next
    // shot takes over into the image description.
    virtual int GetCaptureSizeMode() { return 0; }
    virtual void SetCaptureSizeMode(int mode) { (void)mode; }
    // The film-curve kind recorded for the current capture, 2 when none.
    virtual int GetFilmCurveType() { return 2; }
};

class IPreviewWindowLink {
public:
    virtual ~IPreviewWindowLink() = default;
    // The window itself (null when it is gone).
    virtual QWidget* GetWindow() = 0;
    // Queues a message for the window.
    virtual void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Handles a message at once and answers it.
    virtual std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // The check state of the toggle button of the tool index (0 to 9 and 11; the others have
    // no button), changed only when it differs; nothing while the application is quitting.
    virtual void SetToolButtonCheck(int toolIndex, bool check) = 0;
    // The device type of the current device (1 a camera back), -1 without a current device.
    virtual int GetCurrentDeviceType() = 0;
    // What the exit asks of the window: a calibration or a preview scan in progress, its
    // full-screen presentation, its capture flow (null without one) and its timers.
    virtual bool IsCalibrationRunning() { return false; }
    virtual bool IsPreviewScanning() { return false; }
    virtual void EndFullScreen() {}
    virtual ICaptureFlowLink* GetCaptureFlow() { return nullptr; }
    virtual void StartTimer(int id, int milliseconds) { (void)id, (void)milliseconds; }
    virtual void StopTimer(int id) { (void)id; }
    // True in camera mode (a camera back is the current device's kind), false in scan mode.
    virtual bool IsCameraMode() { return false; }
    // True while the preview shows the crop mask: a change of the crop display elsewhere
    // repaints the preview too.
    virtual bool IsCropMaskShown() { return false; }
    // The window's state word (busy bits 0x10000, 0x800000, 0x20000000).
    virtual std::uint32_t GetStateWord() { return 0; }

    // --- Keys, idle work and state bits of the application ---
    virtual void SetStateWord(std::uint32_t word) { (void)word; }
    // The window's own key handling; true when it took the key.
    virtual bool PreTranslateMessage(CKeyMessage& message) {
        (void)message;
        return false;
    }
    // Shows how many letters of a typed code have come; the clear ends that display.
    virtual void ShowTypedCodeLetters(int count) { (void)count; }
    virtual void ClearTypedCodeDisplay() {}
    // True while the window searches for devices.
    virtual bool IsDeviceSearchRunning() { return false; }
    // The idle updates of the window (for the card browser too when it exists), its
    // mouse-release handling and the debug settings window's.
    virtual void OnIdleUpdates(bool withCardBrowser) { (void)withCardBrowser; }
    // One timed idle step: a pending render step, a full preview that became ready, and the
    // window's mode when `updateMode`.
    virtual void OnIdleTick(bool updateMode) { (void)updateMode; }
    // --- What the application's commands use ---
    // Runs one of the window's own commands (2023 scan or save to file, 2024 final scan,
    // 1003, 1045, 2032, 32921, 32923, 32924, 32925, 32927, 1023, 1024, 1025, 1067, 1078, the
    // firmware update 33058) and answers its own update rule and option check of it.
    virtual void RunCommand(int command) { (void)command; }
    virtual bool IsCommandEnabled(int command) { return (void)command, true; }
    // The window's own state rules of the menu forms of its scan buttons and of the
    // calibration commands; each leaves the item as it is unless its rule turns it off.
    // Final scan: 32959 and 57603 (button 2023).
    virtual void UpdateFinalScanCommand(CCmdUI* ui) { (void)ui; }
    // Preview: 32958 (button 2024).
    virtual void UpdatePreviewCommand(CCmdUI* ui) { (void)ui; }
    // Calibrations and the feeder check: 32980, 32981 and 33076.
    virtual void UpdateCalibrationCommand(CCmdUI* ui) { (void)ui; }
    virtual bool IsCommandOptionOn(int command) { return (void)command, false; }
    // The command flag: a command of the window runs.
    virtual bool IsCommandRunning() { return false; }
    // The display option of command 32970: offered, on, and its toggle (ends real-time
    // feedback, inverts the option in the window and the correction record, redraws).
    virtual bool IsDisplayOptionOffered() { return false; }
    virtual bool IsDisplayOptionOn() { return false; }
    virtual void ToggleDisplayOption() {}
    // The check state of the tool button with the command id (32936, 2022, 2143, 32939,
    // 32940, 33418, 2016, 33419, 1030, 2021).
    virtual void SetToolButtonCheckById(int buttonId, bool check) { (void)buttonId, (void)check; }
    // The pick mode of the window (the detail window's pick tool follows it).
    virtual bool IsInPickMode() { return false; }
    // The camera interface exists; the current camera's back type (-1 without a camera) and
    // whether it offers live video.
    virtual bool HasCameraInterface() { return false; }
    virtual int GetCurrentCameraBackType() { return -1; }
    // Sets the main window's caption with the given name (a file's path; empty: none).
    virtual void SetMainWindowTitle(const QString& name) { (void)name; }
    // False (after its message) for a file that scanner-only operation does not support.
    virtual bool IsFileSupported(const CFileSpec& file) { return (void)file, true; }
    // The file the window has open is this one (full paths compared ignoring case); a file
    // renamed on the disk: the open file takes its new name and folder.
    virtual bool IsCurrentFile(const CFileSpec& file) { return (void)file, false; }
    virtual void ExchangeCurrentFileSpec(const CFileSpec& file) { (void)file; }
    // A shot's capture progress in the window's progress area: the caption followed by the
    // percent of the fraction; a negative fraction clears it.
    virtual void ShowCaptureProgress(const QString& caption, double fraction) { (void)caption, (void)fraction; }
    virtual bool IsLiveVideoSupported() { return false; }
    // The kind of the current scanner model (-1 without a scanner).
    virtual int GetScannerModelKind() { return -1; }
    // The remembered states of the icon-viewer and scan-to-file toolbar buttons, their
    // refresh from the foreground window, and whether the scan-to-file button is enabled.
    virtual bool IsIconViewerButtonRemembered() { return false; }
    virtual void RefreshIconViewerButton() {}
    virtual bool IsScanToFileButtonRemembered() { return false; }
    virtual void RefreshScanToFileButton() {}
    virtual bool IsScanToFileButtonEnabled() { return false; }
    // The approval-level change of the current capture file.
    virtual void CycleApprovalLevel() {}
    // Makes the current setup id valid again (the list's default or first existing setup).
    virtual void MakeCurrentSetupValid() {}
    // Refreshes the thumbnail of the open capture file.
    virtual void RefreshCurrentThumbnail() {}
    virtual void UpdateStatusFromRawFile() {}
    // Writes "CameraDiagnostics.txt" for the current camera.
    virtual void WriteCameraDiagnostics() {}
    // Reconfigures the window for the current source.
    virtual void ConfigureForCurrentDevice(bool flag) { (void)flag; }
    // --- The card browser ---
    // The window's remembered card-browser state and its card-browser button.
    virtual bool IsCardBrowserShown() { return false; }
    virtual void SetCardBrowserShown(bool shown) { (void)shown; }
    virtual void RefreshCardBrowserButton() {}
    // --- What the histogram window asks ---
    // A camera for the f-stop display exists (the current camera, else the camera
    // interface); its conversions CCamera::LevelToStops of a fraction 0..1 and
    // CCamera::StopsToLevel of a value in stops.
    virtual bool HasStopsCamera() { return false; }
    virtual double LevelToStops(double fraction) { return (void)fraction, -100.0; }
    virtual double StopsToLevel(double stops) { return (void)stops, 0.0; }
    // The kind of the open file: 0 scan file, 1 camera file, 2 none.
    virtual int GetOpenFileKind() { return 2; }
    // Sets the capture flow's file kind (a batch run scans with kind 0 and gives the old one
    // back afterwards).
    virtual void SetOpenFileKind(int kind) { (void)kind; }
    // Opens the file in the preview with its setting of that index; false when that failed.
    virtual bool OpenFileWithSetting(const CFileSpec& file, int settingIndex) {
        return (void)file, (void)settingIndex, false;
    }
    // Whether the files the window opens come from a camera card (set while images are loaded
    // from a list).
    virtual void SetCardFileFlag(bool cardFile) { (void)cardFile; }
    // Shows no image any more and redraws at once.
    virtual void ClearShownImage() {}
    // The detail views stop their updates and feedback (the exit work).
    virtual void StopDetailViews() {}
    // The neutralisation pick button of the colour temperature window; null without one.
    virtual CModeButton* GetNeutralPickButton() { return nullptr; }
    // --- What the colour correction window asks ---
    // The sensor type code of the open file (the file's own, else the current camera's);
    // -1 without one.
    virtual int GetOpenFileSensorType() { return -1; }
    // The camera object of the current device; null for a device that is no camera.
    virtual CCamera* GetCurrentCameraObject() { return nullptr; }
    // The current camera is busy with a long operation (connecting, calibration data,
    // firmware steps).
    virtual bool IsCameraBusy() { return false; }

    // --- What the preview view asks of its window ---
    // The image data the view renders, null without one.
    virtual CImageData* GetImageData() { return nullptr; }
    virtual bool IsFullScreen() { return false; }
    // Brings the full-screen window to the top and activates it (after a full-screen paint).
    virtual void RaiseFullScreenWindow() {}
    // The real-time updater: whether it exists, whether its feedback is active, and the
    // clearing of its active flag.
    virtual bool HasRealTimeUpdater() { return false; }
    virtual bool IsUpdaterActive() { return false; }
    virtual void ClearUpdaterActive() {}
    // What signals the window's loop event (debug preview loop); empty without one. The
    // update thread calls it, so it must not touch a widget.
    virtual std::function<void()> GetLoopEventSignal() { return {}; }
    // The working mark "*" of the main window title, and the title's refresh.
    virtual void SetWorkingTitle(bool working) { (void)working; }
    virtual void RefreshMainWindowTitle() {}
    // Recomputes the output size fields; refreshes the setup-changed indicator.
    virtual void UpdateOutputSize(bool refresh) { (void)refresh; }
    // The capture and final-scan controls follow whether the view shows an image.
    virtual void RefreshCaptureButtons() {}
    virtual bool UpdateSetupChangedIndicator() { return false; }
    // The document of the window's frame: modified while the corrections of the raw file it
    // shows differ from those the file was shown with. Null without a frame.
    virtual CDoc* GetDocument() { return nullptr; }
    // Ends real-time feedback on the monitor; refreshes the colour-temperature and
    // exposure-correction panel when it is active.
    virtual void RestoreMonitorGammaRamp() {}
    virtual void RefreshColorTempPanel() {}

    // --- What the custom frame window and the output profiles page ask ---
    // Refills the frame format combo and the resolution combo from the current frames.
    virtual void RefillFrameFormatCombo() {}
    virtual void RefillResolutionCombo() {}
    // Reloads the colour profiles after the default output profiles changed.
    virtual void ReloadColorProfiles() {}

    // --- What the main status bar asks ---
    // The preview holds an image; the image data reports an empty image range.
    virtual bool HasPreviewImage() { return false; }
    virtual bool IsImageDataEmpty() { return false; }
    // Writes the approval level into the open raw capture file; answers the level the file
    // holds afterwards.
    virtual int WriteApprovalLevel(int level) { return level; }
    // The current camera connection: a controller, and a camera behind it.
    virtual bool HasCameraController() { return false; }
    virtual bool HasConnectedCamera() { return false; }
    // The preview's colour-noise flag and radius, for the timing line of a preview update.
    virtual bool GetColorNoiseSettings(unsigned& radius) { return (void)(radius = 0), false; }

    // --- What the language switch and the setup id refresh use ---
    // The window's device manager (null without one) and the id of its current setup.
    virtual CDeviceManager* GetDeviceManager() { return nullptr; }
    // Lets go of the device list and its connections (the image data whose scanner object the
    // list points at is about to be made anew, as when the user interface is rebuilt).
    virtual void ReleaseDeviceManager() {}
    // Lets go of the process-wide setup list handler the window made over its capture flow
    // (a window made after it then makes its own over its own flow).
    virtual void ReleaseSetupHandler() {}
    virtual void SetCurrentSetupId(std::int32_t id) { (void)id; }

    // --- What remote-control requests use (texts UTF-8) ---
    // The capture control (the shot button) is enabled; the current device is a camera back;
    // the window has a device manager and its current device is virtual.
    virtual bool IsCaptureControlEnabled() { return true; }
    virtual bool IsCameraDeviceSelected() { return false; }
    virtual bool HasDeviceManager() { return false; }
    virtual bool IsCurrentDeviceVirtual() { return false; }
    // The result of the last capture (0 ok), and its clearing.
    virtual int GetLastCaptureResult() { return 0; }
    virtual void ClearLastCaptureResult() {}
    // The value lists and current values of the capture settings.
    virtual std::vector<std::string> GetCaptureTypeList() { return {}; }
    virtual std::vector<std::string> GetApertureList() { return {}; }
    virtual std::vector<std::string> GetShutterList() { return {}; }
    virtual std::vector<std::string> GetIsoList() { return {}; }
    virtual int GetCaptureType() { return 0; }
    virtual int GetAperture() { return 0; }
    virtual int GetShutterSpeed() { return 0; }
    virtual double GetIso() { return 0; }
    virtual void GetCameraSerialAndDate(std::string& serial, std::string& date) { serial.clear(), date.clear(); }
    virtual int GetFocalLength() { return 0; }
    // The setters: false when refused, with the reason in `message` (left empty when none).
    virtual bool SetCaptureType(int type, std::u16string& message) { return (void)type, (void)message, true; }
    virtual bool SetShutterSpeed(int speed, std::u16string& message) { return (void)speed, (void)message, true; }
    virtual bool SetAperture(int aperture, std::u16string& message) { return (void)aperture, (void)message, true; }
    virtual bool SetIso(double iso, std::u16string& message) { return (void)iso, (void)message, true; }
    // The capture-type mode flag of the window.
    virtual bool GetCaptureTypeMode() { return false; }
    virtual void SetCaptureTypeMode(bool mode) { (void)mode; }
    // Sets the camera's date from a text.
    virtual void SetCameraDate(const std::string& dateTime) { (void)dateTime; }
    // The current camera's capture mode, and the next file name of its capture fetcher
    // (false when it has no fetcher).
    virtual int GetCameraCaptureMode() { return 0; }
    virtual bool SetNextCaptureFileName(const std::string& name) { return (void)name, false; }
    // Command 2024: triggers the capture (its outcome is the last capture result).
    virtual void OnPreviewOrCapture() {}
    // The text of a capture result, else of the fallback text number.
    virtual std::u16string GetErrorText(int result, int fallbackText) { return (void)result, (void)fallbackText, std::u16string(); }
    // Scans into the scan-to-file target; false when scan-to-file cannot be used (no
    // preferences, the scan command missing or disabled).
    virtual bool CanScanToFile() { return false; }
    virtual void ScanToFile() {}
    // The camera's remote raw mode; false when it could not be set.
    virtual bool SetRemoteRuvrMode(std::uint32_t token, std::int32_t userId, bool enable, bool applyOrientation) {
        return (void)token, (void)userId, (void)enable, (void)applyOrientation, false;
    }

    // Holds the current camera's lock (true) until it is released (false); nothing without
    // a camera.
    virtual void LockCurrentCamera(bool lock) { (void)lock; }
    // The capture settings a refused remote setup sets back: the image description's capture
    // type, and the shutter speed, aperture and ISO of the camera preferences (of the image
    // description without them); false without an image description.
    virtual bool GetRememberedCaptureSettings(int& captureType, int& shutter, int& aperture, double& iso) {
        captureType = GetCaptureType();
        shutter = GetShutterSpeed();
        aperture = GetAperture();
        iso = GetIso();
        return true;
    }

    // --- What the main frame's commands and colour handling use ---
    // Opens the device list window; deletes the images of the open capture file.
    virtual void ShowDeviceWindow() {}
    virtual void DeleteCurrentImages() {}
    // Saves the selected images of the capture folder's list (the browser's Save Selected),
    // the list's output option set to `value` for the call.
    virtual void SaveThumbnails(std::int16_t value) { (void)value; }
    // The current camera back's command layer offers remote control.
    virtual bool HasRemoteControlCapability() { return false; }
    // Tells the colour manager the monitor under the window's centre.
    virtual void UpdateMonitorForColorManager() {}
    // The preview view: renders again (its Update) or asks for a redraw of the kind.
    virtual void UpdatePreviewView(int kind) { (void)kind; }
    virtual void RequestPreviewUpdate(int kind, int flags) { (void)kind, (void)flags; }
    // The preview view exists.
    virtual bool HasPreviewView() { return false; }

    // --- What the device-change handling uses ---
    virtual bool HasCurrentDevice() { return GetCurrentDeviceType() >= 0; }
    // The window's camera state code (0 and 1: nothing to investigate).
    virtual int GetCameraStateCode() { return 0; }
    // The current camera's capture state (1 no back, 2 ready, 3 busy; identified again first
    // when `refresh`); -1 without a camera or while it is busy.
    virtual int GetCameraCaptureState(bool refresh) { return (void)refresh, -1; }
    // Rescans the chain of devices behind the current camera's interface.
    virtual void RescanCameraChain() {}
    // The current device is a usable, real camera back whose command layer exists and runs
    // no transfer.
    virtual bool IsCameraIdleForDeviceCheck() { return false; }
    // The current camera exists and is busy with an operation.
    virtual bool IsCurrentCameraBusy() { return false; }
    // Rebuilds the device manager (asking the user when `ask`).
    virtual void ReInititializeDeviceManager(bool ask) { (void)ask; }
    // Shows the current device's state in the status bar.
    virtual void UpdateDeviceStatus(bool force) { (void)force; }
    // Tells the user that no device was found (unless boxes are held back) and shows the
    // empty device state.
    virtual void ReportNoDevice() {}
    // Clears the preview's status text.
    virtual void ClearStatusText() {}
    // Shows a text of the string table in the preview's status.
    virtual void ShowStatusText(unsigned textId) { (void)textId; }

    // --- What the Setup and Preferences commands use ---
    // The id of the current setup, and loading a setup (flags 0) into the window: true when
    // the setup (or the default that replaced it) was read.
    virtual std::int32_t GetCurrentSetupId() { return 0; }
    virtual bool LoadSetup(std::int32_t id, int flags) { return (void)id, (void)flags, false; }
    // The view keeps its zoom while the window follows a changed setup.
    virtual void SetKeepZoom(bool keep) { (void)keep; }
    // Stops the view's running render and waits for it: the records it reads are about to
    // change.
    virtual void StopPreviewRender() {}
    // The zoom text shows the view's zoom.
    virtual void UpdateZoomLabel() {}
    // Checks the input profile name again and hands the image data's profiles to the colour
    // manager.
    virtual void ApplyProfiles() {}
    // The image data's two source references are the same object (crop edges then follow a
    // resolution change).
    virtual bool HaveSameSources() { return true; }
    // Recalculates the seven curves of the correction record.
    virtual void RecalcCurves() {}
    // The colour manager: -1 none, 0 it cannot convert to CMYK, 1 it can.
    virtual int GetCMYKConversion() { return -1; }
    virtual void EnableCMYKEntry(bool enable) { (void)enable; }
    virtual void UpdateSetupControls(unsigned mask) { (void)mask; }
    // The shown file's settings changed: the setups combo is refilled and the output
    // controls refreshed.
    virtual void InvalidatePreview() {}
    // The mirror command (mirrors the image the proper way).
    virtual void ApplyMirror() {}
    // Re-lays out and re-renders the preview after a rotation change (the view, its crop
    // tracker, the output size and the detail window's unlocked views).
    virtual void RelayoutAfterRotation() {}
    // A preview refresh after a setup change (`rotated`: the rotation changed as well).
    virtual void RefreshAfterSetup(bool rotated) { (void)rotated; }
    // The compact layout, and its refresh flag.
    virtual bool IsCompactLayout() { return false; }
    virtual void SetCompactLayoutRefresh() {}
    // The scanner's motor positions service dialog, run modally.
    virtual void RunMotorPositionsDialog() {}
    // Rebuilds the current camera's raw colour correction from the debug settings.
    virtual void RebuildCameraColorCorrection() {}
    // After Preferences: the monitor-feedback flag, the vertical layout, the system update
    // menu, and a preview update for a lens correction change in camera mode.
    virtual void SetMonitorFeedback(bool on) { (void)on; }
    virtual void SetVerticalLayout(bool vertical) { (void)vertical; }
    virtual bool IsSystemUpdateAvailable() { return false; }
    virtual void UpdateSystemUpdateMenu() {}
    virtual void RequestLensCorrectionUpdate() {}
    // What the preferences sheet asks of the devices (null: no device).
    virtual IPrefsDevices* GetPrefsDevices() { return nullptr; }
    // --- What the setup sheet uses ---
    // Fills the combo with the window's frame list (scan mode), without its "Customize..."
    // entries unless asked for; each entry's id is its frame id. The entry count.
    virtual int FillCaptureTypeCombo(QComboBox* combo, bool withCustomize) {
        return (void)combo, (void)withCustomize, 0;
    }
    // The ISO range of the current camera back (its base ISO and its highest ISO); false
    // without a camera object.
    virtual bool GetCameraIsoRange(float& lowest, float& highest) { return (void)lowest, (void)highest, false; }
    // Refills the window's setups combo from the setup store and selects its current setup.
    virtual void RefillSetupsCombo() {}
    // --- What the start-up does with the window ---
    // Puts the view at its place on the window (once); starts the device side.
    virtual void AttachView() {}
    virtual void InitializeHardware() {}

    // --- What the scan-to-file window asks of the preview window ---
    // Scans into raw scan files below the job folder (UTF-8 path); 0 when the run completed.
    virtual int ScanToRuvoFiles(const std::string& jobFolder, bool single, bool calibrated) {
        return (void)jobFolder, (void)single, (void)calibrated, -1;
    }
    // A preview scan in manual mode; -4 when the current device is not supported.
    virtual int ScanPreview(int mode, int flags) { return (void)mode, (void)flags, -1; }
    // The preview window takes the feeder's current slot again.
    virtual void UpdateFeederSlot() {}
    // Re-synchronises the description toggle with the frame-recognition switch.
    virtual void SyncDescriptionToggle() {}
    // The view's crop flag.
    virtual bool IsViewCropSet() { return false; }
    // The capture flow applies the scan-to-file resolution to the current description.
    virtual void ApplyScanRuvoResolution() {}
    // The current device is a camera or a virtual device (no scanner to scan with).
    virtual bool IsCurrentDeviceNotScanner() { return false; }

    // --- What the setup change commands and the colour temperature panel ask ---
    // Sends the current camera settings to the camera when the current device is one.
    virtual void ApplyCameraSetup() {}
    // The exposure scale of the colour temperature panel (the exposure window's second
    // scale); null without the panel or its scale.
    virtual QWidget* GetColorTempExposureScale() const { return nullptr; }

    // --- What a batch entry applied to the preview asks ---
    // The preview does not show the current frame, shows no image, or its scan state asks
    // for a new preview.
    virtual bool NeedsPrescan() { return false; }
    // -1 when no new preview is needed and `force` is clear; otherwise the prescan command
    // starts and 0 is answered (also when no scanner is available).
    virtual int StartPrescanIfNeeded(bool force) { return force ? 0 : -1; }

    // --- What the preferences sheet asks after OK ---
    // After the preferences sheet closed with OK: the scanner's idle timers, the camera's
    // body, delays, aperture and exposure time, and the reference setup follow the preferences.
    virtual void ApplyPreferencesToDevice() {}

    // --- The application's view commands ---
    // Actual size: a hires redraw in progress ends, the preview shows 100 % about the centre
    // it showed, and the zoom field follows.
    virtual void ZoomPreviewTo100() {}
};

class IPreviewViewLink {
public:
    virtual ~IPreviewViewLink() = default;
    // The object whose end ends the link (the view's widget): whoever keeps the link drops
    // it then. Null for a link that lives as long as its users.
    virtual QObject* GetLinkObject() = 0;
    // The preview window the view belongs to, null when none.
    virtual IPreviewWindowLink* GetPreviewWindow() = 0;
    // Asks for a redraw of the kind.
    virtual void RequestUpdate(int kind, int flags) = 0;
    // Records an executed command in the view's undo list, which takes it; false for no
    // command or when memory runs out.
    virtual bool AddSetupState(std::unique_ptr<CUndoCommand> command) = 0;
    virtual bool IsFullScreen() = 0;

    // --- Keys and idle work of the application ---
    // The view's own key handling; true when it took the key.
    virtual bool PreTranslateMessage(CKeyMessage& message) {
        (void)message;
        return false;
    }
    // True while the view renders the preview.
    virtual bool IsRendering() { return false; }
    // Resets the drag state of the view's drop target (its hot spot, its name list and its
    // drag image): the mouse buttons came up after a flagged mouse action.
    virtual void ResetDropTarget() {}
    // Passes the view's current picture to the navigator window (mode 1: the whole picture
    // changed).
    virtual void UpdateNavigator(int mode, int value) { (void)mode, (void)value; }
    // The idle driver of the high-resolution preview; true when it drew something.
    virtual bool CheckOffscreen() { return false; }
    // --- What the application's commands use ---
    // The view shows an image.
    virtual bool ShowsImage() { return false; }
    // The setup states: entries of the undo and redo lists, and the view's undo and redo
    // (each sets the view's applying flag while it runs).
    virtual int GetUndoCount() { return 0; }
    virtual int GetRedoCount() { return 0; }
    virtual void Undo() {}
    virtual void Redo() {}
    virtual bool IsOverlayOn() { return false; }
    // Ends a hires redraw in progress; the zoom (1000 = 100 %) and its field.
    virtual void KillUpdate() {}
    // Stops the update and forgets the image data it worked on (the image data is about to be
    // made anew while the view stays, as when the user interface is rebuilt).
    virtual void ReleaseImageData() {}
    virtual void SetZoom(int zoom) { (void)zoom; }
    virtual void UpdateZoomField() {}
    // The crop tracker: empty, and its reset (emptied, moved by the scroll position, shown).
    virtual bool IsCropEmpty() { return true; }
    // The colour of the mask painted outside the crop frame (0x00BBGGRR).
    virtual void SetCropMaskColor(std::uint32_t colour) { (void)colour; }
    // Repaints the view from the picture it holds.
    virtual void InvalidateView() {}
    virtual void ResetCrop() {}
    // Drops the crop: the whole source becomes the crop frame.
    virtual void ClearCrop() {}
    // Applies neutralisation values (red, green, blue) to the preview.
    virtual void ApplyNeutralization(double red, double green, double blue) { (void)red, (void)green, (void)blue; }
    // Restarts the ghost-rectangle timer (id 1111) with the delay; cancels the pick drag ghost.
    virtual void RestartGhostRectTimer(int delay) { (void)delay; }
    // Ends a detail-view pick that the preview pick tool is dragging (its drag ghost goes);
    // true when there was one.
    virtual bool CancelDetailPick() { return false; }
    // Stops the pending pick timer and clears the pick flags it left (after a modal dialog).
    virtual void ResetPendingPick() {}
    // Opens a file handed to the program as a dropped file; true when it was opened.
    virtual bool OpenDroppedFile(const std::u16string& path) { return (void)path, false; }
    // Whether a dropped raw scan file is laid over the preview instead of being opened; the
    // previous value.
    virtual bool SetDropRawAsOverlay(bool overlay) { return (void)overlay, false; }

    // --- What the setup change commands and the colour temperature panel ask ---
    // Recomputes the crop tracker from the current description and repaints the view.
    virtual void UpdateCropTracker() {}
    // Raises the pending-update count to 1 when it is 0.
    virtual void RaisePendingUpdate() {}
    // Hands three 256-entry channel tables to the real-time curve updater (the monitor
    // feedback during a drag).
    virtual void ApplyRealTimeCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) {
        (void)red, (void)green, (void)blue;
    }
    // The update lock the update thread holds while it reads the corrections (waits without
    // limit), and its release.
    virtual void LockUpdate() {}
    virtual void UnlockUpdate() {}
    // Hires rendering is in use; leaving it.
    virtual bool IsHiresActive() const { return false; }
    virtual void SetHiresMode(bool on) { (void)on; }
    // Readies the monitor feedback before a drag: the real-time video attaches to the
    // primary monitor.
    virtual void PrepareRealTimeFeedback() {}
    // Resets the hires buffer handler; `full` asks for the whole picture again.
    virtual void ResetBufferHandler(bool full) { (void)full; }
    // Re-targets the hires rendering to the visible area (the exposure window's refresh).
    virtual void UpdateHiresDestination() {}
};

// A reload-tools panel of a tool window: its refresh rebuilds the presets menu. A panel
// that goes leaves the windows it was registered with.
class IReloadToolsPanel {
public:
    IReloadToolsPanel() = default;
    IReloadToolsPanel(const IReloadToolsPanel&) = delete;
    IReloadToolsPanel& operator=(const IReloadToolsPanel&) = delete;
    virtual ~IReloadToolsPanel();
    virtual void RefreshPresetsMenu() = 0;

private:
    friend class CToolWindow;
    std::vector<QPointer<CToolWindow>> m_windows;
};

// A link to the preview view that notices the end of its link object.
class CGuardedViewLink {
public:
    CGuardedViewLink() = default;
    explicit CGuardedViewLink(IPreviewViewLink* view) { Set(view); }
    void Set(IPreviewViewLink* view) {
        m_view = view;
        m_object = view ? view->GetLinkObject() : nullptr;
        m_guarded = m_object != nullptr;
    }
    // The view, null when there is none or its link object has gone.
    IPreviewViewLink* Get() const { return m_guarded && !m_object ? nullptr : m_view; }

private:
    IPreviewViewLink* m_view = nullptr;
    QPointer<QObject> m_object;
    bool m_guarded = false;
};
