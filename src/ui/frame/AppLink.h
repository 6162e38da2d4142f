// What the windows ask of the application: its windows, its objects and the services it
// runs. The application implements it and installs itself while it exists; a window made
// without one (in a test) finds none and does without.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/frame/ToolWindowFactory.h"

class CAppCaptureFlow;
class ICaptureWindowSide;
class CCommandTarget;
class CDebugTextTarget;
class CICMColorManager;
class CImageDataPC;
class CMainFrame;
class CPreferencesPC;
class CScannerSCSI;
class CToneGenerator;
class CToolManager;
class CToolWindow;
class IIconViewerLink;
class IPreviewViewLink;
class IPreviewWindowLink;
class IRemoteControlDialogLink;
class IDebugWindowLink;
class IServiceWindows;
class IWindowSwitcherLink;
class QWidget;

// The preview window's message that opens the command-line file.
inline constexpr unsigned kOpenCommandLineFileMessage = 30332;

// The neutralisation preset commands: the offset from the first is the preset index.
inline constexpr int kFirstNeutralizationCommand = 13525;
inline constexpr int kLastNeutralizationCommand = 16025;

// The log progress window's operations, as its folder gives them to the application: there is
// at most one such window in the process.
class ILogWindowLink {
public:
    virtual ~ILogWindowLink() = default;
    // Makes the window when there is none, then shows it (restored when minimised) in front.
    virtual void ShowLogWindow() = 0;
    // Makes the window, hidden, when there is none.
    virtual void CreateLogWindow() = 0;
    virtual void DestroyLogWindow() = 0;
    // The window (null when none).
    virtual QWidget* GetLogWindow() const = 0;
};
// The presets menu's first line: a preset from the neutral of a camera file.
inline constexpr int kAddNeutralizationCommand = 32882;

// Commands of the framework's numbering that the application answers.
inline constexpr int kExitCommand = 57665;
inline constexpr int kHelpTopicsCommand = 57667;
inline constexpr int kFirstRecentFileCommand = 57616;
inline constexpr int kLastRecentFileCommand = 57631;
inline constexpr int kCascadeToolWindowsCommand = 33417;
// Hides the visible tool windows, or brings the hidden ones back.
inline constexpr int kToggleToolWindowsCommand = 32966;
inline constexpr int kAboutCommand = 57664;

class IAppLink {
public:
    virtual ~IAppLink() = default;
    // The application as the target of commands that no window answers.
    virtual CCommandTarget* GetCommandTarget() = 0;
    // No device search, list update or preview render runs and nothing is being imaged.
    virtual bool IsUserInterfaceIdle() const = 0;
    // The program folder, with a trailing separator.
    virtual std::u16string GetProgramFolder() const = 0;
    // Moves the presets of older localised versions into their English folders, once (or
    // again when forced).
    virtual void CollectLanguagePresets(bool force) = 0;
    // Enables or disables the main frame and the windows that a modal dialog blocks.
    virtual void EnableAppWindows(bool enable) = 0;
    // The shell handlers for raw scan files: registered, registration asked and started
    // (true when the commands were started), and the choice of the program that opens them
    // (always false).
    virtual bool AreShellHandlersRegistered() const = 0;
    virtual bool ToggleShellHandlerRegistration(bool doRegister) = 0;
    virtual bool ChooseRuvoFileViewer() = 0;
    // What the window folders install in the application: the tool windows' factory (the
    // installed one is handed over, null when none was set, so that a folder's factory can
    // pass on the kinds it does not build), the service windows, the log progress window,
    // the debug console and the window switcher.
    // What the desktop camera and capture flow ask of the application's windows, for a new
    // camera capture flow.
    virtual std::unique_ptr<ICaptureWindowSide> MakeCaptureWindowSide() = 0;
    virtual void SetToolWindowFactory(std::unique_ptr<IToolWindowFactory> factory) = 0;
    virtual std::unique_ptr<IToolWindowFactory> TakeToolWindowFactory() = 0;
    virtual void SetServiceWindows(std::unique_ptr<IServiceWindows> windows) = 0;
    virtual void SetLogWindowLink(std::unique_ptr<ILogWindowLink> link) = 0;
    virtual void SetDebugWindowFactory(std::function<IDebugWindowLink*(IPreviewViewLink*)> factory) = 0;
    virtual void SetWindowSwitcherFactory(std::function<std::unique_ptr<IWindowSwitcherLink>()> factory) = 0;
    // Appends the application's tool windows that exist and are not listed yet, each with
    // the menu command that shows it, in the switcher's order (some are made first).
    virtual void AddApplicationToolWindows(std::vector<QWidget*>& listed, std::vector<int>& commands) = 0;
    virtual void HideWindowSwitcher() = 0;
    virtual void AddToRecentFileList(const std::u16string& path) = 0;
    // The rules a browser window's own menu follows: a preset applied to the active browser's
    // selection (else the preview), and whether presets, the approval cycle and the modify
    // command can run now (the application's update rules of those commands).
    virtual void ApplyNeutralizationPreset(int command) = 0;
    virtual bool CanApplyNeutralizationPreset(int command) = 0;
    virtual bool CanApproveSelection() = 0;
    virtual bool CanModifySelection() = 0;
    // The browser's raw image commands: whether a small (or a full-size) camera capture can be
    // processed now (the active image browser's selection, else the preview's capture file),
    // and the preprocessing (which the capture flow refuses by throwing) and its removal.
    virtual bool CanUseSmallRawImage() const = 0;
    virtual bool CanUseFullRawImage() const = 0;
    virtual void PreprocessImages() = 0;
    virtual void UnprocessImages() = 0;
    // Hides the progress window and closes the live video windows.
    virtual void CloseAuxiliaryWindows() = 0;
    // Closes the card browser (stores its placement and viewer settings first) when its view
    // lets it; otherwise only its refresh marks change.
    virtual void CloseBrowserWindow() = 0;
    // Closes every other visible window of the user-interface thread but the main window and
    // the scan-file information window (Alt+close of a tool window); they stay, hidden.
    virtual void CloseOtherWindows(QWidget* keep) = 0;
    virtual void CreateCameraWindows() = 0;
    // Destroys every tool window (exit and user-interface rebuild).
    virtual void DestroyToolWindows() = 0;
    // The ordered exit work when the main frame closes or Exit is chosen; nothing once the
    // application is quitting. False when the exit was refused (a calibration runs).
    virtual bool DoAppExitStuff() = 0;
    // The preferences object, made (and published) when missing; null when it cannot be made.
    virtual CPreferencesPC* EnsurePreferences() = 0;
    virtual CToolManager* EnsureToolManager() = 0;
    // Runs the command along the main frame's chain (frame, view, application).
    virtual bool ExecuteCommand(int command) = 0;
    virtual bool ForgetRemovedMedia(const std::u16string& root) = 0;
    virtual IIconViewerLink* GetBrowserView(bool cardBrowser) const = 0;
    // The viewer of the image browser window that is active; null when none is.
    virtual IIconViewerLink* GetActiveIconViewer() const = 0;
    // After the first browser re-read its folder: the card browser's list applies its filter
    // again and its view is laid out again.
    virtual void ReapplyCardBrowserFilter() = 0;
    // The camera back went: the card browser's viewer gives its list no camera and reads it
    // again, so the back's images leave it.
    virtual void ReleaseCameraCardInCardBrowser() = 0;
    // Files were dropped on the first browser's view: a visible card browser runs its drop
    // operation.
    virtual void NotifyBrowserDrop() = 0;
    // The browser windows (the card browser when cardBrowser is set, else the icon viewer),
    // their views and thumbnail lists, each null when missing.
    virtual QWidget* GetBrowserWindow(bool cardBrowser) const = 0;
    virtual CAppCaptureFlow* GetCameraCaptureFlow() const = 0;
    virtual const std::string& GetClipboardFormat() const = 0;
    virtual CICMColorManager* GetColorManager() const = 0;
    virtual std::u16string GetCurrentDeviceIoctlName() = 0;
    // The first colour profile associated with the current device (empty without a colour
    // manager or a scanner reached through the scanner driver); it becomes the colour manager's
    // current device profile name. countAsBusy marks the lookup for the monitor profile poll.
    virtual std::u16string GetAssociateColorProfileFromCurrentDevice(bool countAsBusy) = 0;
    // The debug description window the trace lines go to; null when there is none.
    virtual CDebugTextTarget* GetDebugDescriptionWindow() const = 0;
    // Free bytes for the caller on the file system of the path; 0 on failure.
    virtual std::uint64_t GetFreeDiskSpace(const std::u16string& path) = 0;
    virtual CImageDataPC* GetImageData() const = 0;
    virtual CMainFrame* GetMainFrame() const = 0;
    virtual QWidget* GetMainWnd() const = 0;
    // The program folder's "Misc/Misc.ini" when it exists, else empty and false.
    virtual bool GetMiscIniPath(std::u16string& path) = 0;
    virtual int GetNeutralizationRangeStart() const = 0;
    // Rebuilds the main menu's neutralisation presets from the preferences (and the image
    // browser's copy of them); false without that menu or the preferences.
    virtual bool RebuildNeutralizationMenu() = 0;
    // The camera model of the preferences (99: none chosen).
    virtual int GetPreferredCameraModel() = 0;
    virtual IPreviewViewLink* GetPreviewView() const = 0;
    // The preview window of the main frame: null unless the frame is a window that holds one.
    virtual IPreviewWindowLink* GetPreviewWindow() const = 0;
    // The preview window's state word, changed and tested for the preview view (which sets and
    // clears its render bits here, also from its update thread) and the idle test: setting bits
    // of which one is already set changes nothing; the test is true when any of the bits is set.
    virtual void SetPreviewStateBits(std::uint32_t bits, bool set) = 0;
    virtual bool TestPreviewStateBits(std::uint32_t bits) const = 0;
    // The film scanner of the image data; null without one.
    virtual CScannerSCSI* GetScannerObject() const = 0;
    // The current device's identification text; a scanner's always ends with the transport
    // name in parentheses, a camera's only with withSuffix.
    virtual std::u16string GetSerialNumberText(bool withSuffix) = 0;
    // The current device's transport kind, name and identification text go into the
    // diagnostic settings, and the diagnostic windows those settings ask for are shown.
    virtual void UpdateDeviceDiagnostics() = 0;
    virtual IServiceWindows* GetServiceWindows() const = 0;
    // Device changes are shown in a modal dialog (the device list's check box).
    virtual bool GetShowDeviceChangesModal() const = 0;
    virtual CToneGenerator* GetToneGenerator() const = 0;
    // The tool manager, made by start-up before the tool windows.
    virtual CToolManager* GetToolManager() const = 0;
    virtual CToolWindow* GetToolWindow(EToolWindow kind) const = 0;
    // The version text of the version resource; " (PC)" appended unless withoutSuffix.
    virtual std::string GetVersionText(bool withoutSuffix) const = 0;
    virtual void InvalidateTextureWindow() = 0;
    // The reload-tools panels of the correction windows rebuild their presets menus (the
    // preview window made another setup current).
    virtual void RefreshReloadToolPanels() = 0;
    virtual bool IsAnyToolWindowVisible() const = 0;
    // The preview window shows a camera back (device type 1).
    virtual bool IsCameraActive() const = 0;
    // The path (UTF-8) equals, letter case aside, the root of an inserted medium.
    virtual bool IsInsertedMedia(const std::string& path) const = 0;
    virtual bool IsNeutralizationCommand(int command) const = 0;
    virtual bool IsQuitRequested() const = 0;
    // The application is inside its own message pumping (a capture's wait or progress lets
    // pending events run): idle work started from a timer then waits for the outer loop.
    virtual bool IsPumpingMessages() const = 0;
    virtual bool IsRestartInProgress() const = 0;
    // True once StartUp has run to its end.
    virtual bool IsStartUpComplete() const = 0;
    // One of the tool windows; `include` also admits the task, browser, custom frame and
    // scan-file windows. False without a preview window.
    virtual bool IsToolWindow(QWidget* window, bool include) const = 0;
    // Whether the caller runs on the user-interface thread.
    virtual bool IsUiThread() const = 0;
    // Runs the debug value dialog, then reconfigures the preview window for its device.
    virtual void OnDebugValues() = 0;
    // One round of idle work; true when more idle time is wanted soon (every GetIdlePeriod()).
    virtual bool OnIdle(long count) = 0;
    // The browsers' thumbnail views (the card browser first) and the preview view finish the
    // mouse action.
    virtual void OnMouseReleased() = 0;
    // Opens the file in the linked application of the preferences (when linking is on or
    // forced): that program is started with the path as its one argument.
    virtual void OpenInLinkedApp(const std::u16string& path, bool force) = 0;
    // The recent-file list keeps only files of the image browser's folder.
    virtual void PruneRecentFileList() = 0;
    // The main frame's 30342: the debug window's text follows the log when its option is on.
    virtual void RefreshDebugWindow() = 0;
    virtual void RefreshSetupMenu() = 0;
    // The preview window's current setup id becomes the id of the setup the preferences name
    // (among the setups that are not user-defined; -1 when none), once the program's setup
    // store has been made.
    virtual void RefreshCurrentSetupId() = 0;
    // A folder (UTF-8) that does not exist is moved onto the application's data folder, its
    // last part kept ("/gone/Scratchpad/" becomes "<data folder>/Scratchpad/").
    virtual void RelocateMissingFolder(std::string& folder) const = 0;
    // Records a newly inserted medium when its drive is removable; true when it was new.
    virtual bool RememberInsertedMedia(const std::u16string& root) = 0;
    // Renames the Window menu's item of the old text (any case), or removes it when the new
    // text is empty.
    virtual void RenameWindowMenuItem(const std::u16string& oldText, const std::u16string& newText) = 0;
    // Brings the counter up to 1 or more.
    virtual void ResumeICMPoll() = 0;
    // The browser windows store their state into the preferences.
    virtual void SaveBrowserState() = 0;
    // Writes every user setting (also for commands that need them on disk).
    virtual void SavePreferences() = 0;
    // The preview's final scan to a file (an empty path asks for one): 0 or -1 saved, 1
    // cancelled, 20 too large, 21 too many scanner steps, 1000 too little disk space, else
    // the scan's error (reported here). 0 without a preview window or image data.
    virtual int SaveScanToFile(const std::u16string& path) = 0;
    // The camera capture flow that the preview window's camera shots go to (null: none, as in
    // scanner-only operation); taken over, and deleted before the image data.
    virtual void SetCameraCaptureFlow(std::unique_ptr<CAppCaptureFlow> flow) = 0;
    // A mouse action waits for both buttons to come up (the next idle round finishes it).
    virtual void SetMouseUpPending() = 0;
    // The preview's scroll view that the tool windows link to (null until it exists). The
    // monitor profile poll reads the current device through it on its own thread, so a change
    // waits for a poll in progress: once it returns, the old view is no longer used. A view
    // that goes away unhooks itself with null.
    virtual void SetPreviewView(IPreviewViewLink* view) = 0;
    // The remote control server dialog (Exit stops its server and destroys it).
    virtual void SetRemoteControlDialog(IRemoteControlDialogLink* dialog) = 0;
    virtual void SetShowDeviceChangesModal(bool modal) = 0;
    // Makes the image bank window when it is missing; shows it in front when `show`.
    virtual void ShowImageBankWindow(bool show) = 0;
    virtual void ShowInsertedMedia(const std::u16string& root) = 0;
    // "Please select a camera model in the Preferences dialog!" (the catalogue's text when
    // it has one), for a shot or live video asked for while no camera model is set.
    virtual void PromptCameraModel() = 0;
    // Shows or hides that window; whether it was visible before.
    virtual bool ShowProgressWindow(bool show) = 0;
    // The camera-status timer of the preview window (id 6666, 250 ms); -1 when stopped.
    virtual void StartCameraStatusTimer() = 0;
    virtual void StopCameraStatusTimer() = 0;
    // Around the bank browser's painting of its thumbnails: the colour manager of the image
    // data switches to capture rendering (its caching-suspended flag set, its counter cleared,
    // its cached profile name emptied); the main frame resumes it.
    virtual void ResetColorManagerForCapture() = 0;
    // Brings the counter down to 0 or less; with wait, returns once no poll runs (true when
    // the wait succeeded).
    virtual bool SuspendICMPoll(bool wait) = 0;
    virtual void ToggleExposureWindow() = 0;
    // Refreshes the correction windows of the mask (1 colour correction, 2 histogram,
    // 4 gradation, 8 texture, 0x10 exposure; 63 all), nothing while the preview is busy.
    virtual void UpdateCorrectionWindows(int mask) = 0;
    virtual void UpdateHistogramAndExposure() = 0;

};

// The running application, null when there is none.
IAppLink* GetAppLink();
void SetAppLink(IAppLink* link);

// The user interface is idle (false without an application).
bool IsAppUIIdle();
// The program runs in a service level above the user's (also without an application).
bool IsAppServiceMode();
// The reason bits of the program's end, kept for the exit work.
void SetAppExitReason(std::uint32_t reason);
std::uint32_t GetAppExitReason();

// The closing flag, set with the quitting flag by the exit work and cleared by start-up.
bool IsAppClosing();
void SetAppClosing(bool closing);
// The start-up nesting counter: not 0 while start-up runs past its environment checks.
int GetStartUpNesting();
void AddStartUpNesting(int delta);

// The product name: string 41525, "Vantrel" by default.
std::u16string GetProductName();
// The clipboard format as a private MIME type: "application/x-" and the format's name, lower
// case, with every character outside [a-z0-9.+-] as '-'.
std::string ClipboardMimeType(const std::u16string& name);
// The private format the program's drags carry: the application's registered one, else the
// format of its default name "QV_CLIPBOARD_FORMAT".
std::string GetAppClipboardMimeType();

// The file named on the command line (absolute), empty when none.
std::u16string GetCommandLinePath();
void SetCommandLinePath(const std::u16string& path);
// Opens the command-line file in the preview window once it is up, then forgets it.
void OpenCommandLineFile();
