// CApp: the application object. The host drives it through the library's entry points
// (EntryPoints.h); CApp::Run performs the start-up in its fixed order (AppStartUp.cpp), runs
// the Qt event loop on the host's thread, which becomes the user-interface thread, and
// releases everything when the loop ends (AppExit.cpp). It answers the application-wide
// commands through its command registry (AppCommands.cpp) and the main thread's messages.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QPointer>
#include <QSize>
#include <QWidget>

#include "ui/frame/AppLink.h"
#include "ui/app/IcmPoll.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/CommandTarget.h"

class CDebugTextTarget;
class CResourceStringTable;
class CSetupListHandler;
class CDevice;
class CStream;
class CNeutralization;
class IIconViewerLink;
class IRemoteControlDialogLink;
class IThumbnailListLink;
class CFileVersionInfo;
struct CSystemVersionInfo;
class CFrameManager;
class CICMColorManager;
class CImageDataPC;
class CAppCaptureFlow;
class QEvent;
class CLocationManager;
class CMainFrame;
class CPreferences;
class CPreferencesPC;
class CRawImageFile;
struct CKeyMessage;
class CToolManager;
class CToneGenerator;
class IDebugValueDialog;
class IDebugWindowLink;
class CDebugDescriptionDialog;
class CScannerSCSI;
class IServiceCommandLinks;
class IServiceWindows;
struct CWindowPlacementRecord;
class CToolWindow;
class CTaskWindow;
class CShellOpenListener;
class CSignalCloser;
class CSingleInstanceLock;
class QApplication;
class QObject;

// The thread message of the main thread that renames the damaged files.
inline constexpr unsigned kDamagedFilesMessage = 30334;
// How long a damaged file that could not be renamed waits before the next try.
inline constexpr int kDamagedRetryDelayMs = 1000;

// The preview window's camera-status timer.
inline constexpr int kCameraStatusTimerId = 6666;
inline constexpr int kCameraStatusTimerPeriodMs = 250;
// The window state of the image data's progress window.
inline constexpr std::int16_t kImageDataProgressState = 17;


class CApp : public CCommandTarget, public IAppLink {
public:
    CApp();
    CApp(const CApp&) = delete;
    CApp& operator=(const CApp&) = delete;
    ~CApp() override;

    // The application object of the process (the most recently constructed one); null when
    // there is none.
    static CApp* GetApp();

    // --- Framework overrides (this file's Parts: entry, run, exit) ---
    // Sets the InitInstance-done flag and detects the processor's vector features.
    bool InitInstance();
    // Start-up, then the event loop; 1 when start-up fails. Exceptions pass through.
    int Run();
    // Releases the process-wide objects once the loop ended; the loop's exit code.
    int ExitInstance();

    // --- Start-up (AppStartUp.cpp) ---
    // False when the program must end; every window it made is gone again then.
    bool StartUp();
    // A test seam: called with each step's number before the step runs. A false answer
    // makes a step that can fail (24, 25, 41, 42, 48) fail; an exception leaves StartUp.
    using StartUpStepHook = std::function<bool(int step)>;
    static void SetStartUpStepHook(StartUpStepHook hook);

    // --- Shut-down (AppExit.cpp) ---
    // The ordered exit work when the main frame closes or Exit is chosen; nothing once the
    // application is quitting. False when the exit was refused (a calibration runs).
    bool DoAppExitStuff() override;
    // The preferences folder is deleted at the end of ExitInstance (when the user still
    // says Yes at exit). Process-wide.
    static void SetZapPreferencesFolder(bool zap);
    static bool IsZapPreferencesFolderSet();
    // Deletes the preferences folder when the zap flag is set: only a folder start-up made
    // or found as the preferences folder, never the program folder, never through a link.
    bool ZapPreferencesFolder();
    // The camera-status timer of the preview window (id 6666, 250 ms); -1 when stopped.
    void StartCameraStatusTimer() override;
    void StopCameraStatusTimer() override;
    int GetCameraStatusTimer() const { return m_cameraStatusTimer; }
    // Idle processing in progress (nested count): Exit then only records the request.
    void EnterIdle() { ++m_idleNesting; }
    void LeaveIdle() { --m_idleNesting; }
    bool IsQuitRequested() const override { return m_bQuitRequested.load(); }
    // The pump flag: set while the application pumps pending events itself (CPumpScope).
    bool IsPumpingMessages() const override { return m_bPumpingMessages.load(); }
    // Raises the pump flag for its lifetime; nested scopes keep it raised until the outermost ends.
    class CPumpScope {
    public:
        explicit CPumpScope(CApp* app) : m_app(app), m_previous(app != nullptr && app->m_bPumpingMessages.exchange(true)) {}
        ~CPumpScope() {
            if (m_app != nullptr)
                m_app->m_bPumpingMessages.store(m_previous);
        }
        CPumpScope(const CPumpScope&) = delete;
        CPumpScope& operator=(const CPumpScope&) = delete;

    private:
        CApp* m_app;
        bool m_previous;
    };

    // --- Settings keys of UserLinks.ini (AppSettings.cpp) ---
    // The version text of the version resource; " (PC)" appended unless withoutSuffix.
    std::string GetVersionText(bool withoutSuffix) const override;
    // The version the user ini held at start-up (the current one when it held none).
    const std::string& GetStoredVersionText() const { return m_storedVersionText; }
    void ReadApplicationVersionKey();
    void WriteApplicationVersionKey();
    // On when the user ini says so or the installer left its scanner-only marker (which is
    // deleted then).
    void ReadScannerOnlyScheme();
    void WriteScannerOnlyScheme();
    // The menu colour theme and its four custom colours in UserLinks.ini (Windows XP only).
    void ReadMenuColorTheme();
    void WriteMenuColorTheme();
    // The keys exit and SavePreferences write back.
    void WriteSettingsKeys();

    // --- One instance per user (AppInstance.cpp) ---
    // True when this is the only instance. A second one hands its file to the first (or
    // shows 41661 when no first instance answers); a runtime folder that is not private
    // shows 41662. False ends start-up.
    bool CheckSingleInstance();
    // Stores the command-line path and the first instance's message number in UserLinks.ini
    // and sends the number over the connection; true when nothing was handed over.
    bool BroadcastShellOpen(int connection);
    // The first instance's answer to a second one's request: its frame comes to the front,
    // and its own message number opens the stored file in the preview window (30332).
    void OnShellOpenRequest(long number);
    // The path a second instance handed over (already in its long form) becomes the
    // command-line path, which the preview window is told to open.
    void PassShellOpenFile(const std::u16string& path);
    // The main frame's part: the stored request is written back with this instance's
    // number, and the hand-over socket listens.
    void StartShellOpen();

    // --- Folders (AppFolders.cpp) ---
    bool InitProgramFolder();
    bool InitPreferencesFolder();
    std::u16string GetProgramFolder() const override { return m_programFolder; }
    std::u16string GetPreferencesFolder() const { return m_preferencesFolder; }
    const std::u16string& GetModulePath() const { return m_modulePath; }
    // A stored path whose folder no longer exists is looked for below the program folder's
    // root; true when the path was empty or exists (and is left alone).
    bool RemapPathToProgramDrive(std::u16string& path, const std::u16string& reference) const;

    // --- Helpers (AppHelpers.cpp) ---
    // Free bytes for the caller on the file system of the path; 0 on failure.
    std::uint64_t GetFreeDiskSpace(const std::u16string& path) override;
    // Opens the file in the linked application of the preferences (when linking is on or
    // forced): that program is started with the path as its one argument.
    void OpenInLinkedApp(const std::u16string& path, bool force) override;
    // Selects the names of the shell handler libraries; true when the system version is known.
    bool SelectShellHandlerNames();

    // --- Shell registration of the file types (ShellFileTypes.cpp) ---
    // Writes the three file types and the raw scan file icon into the classes root and
    // finds out whether the shell handlers are registered (on a 64-bit system trying their
    // registration once when they are not).
    void RegisterShellFileTypes();
    // Starts the handler libraries' registrar, detached, for both libraries (the thumbnail
    // library first); true when both started.
    bool RunShellHandlerRegistration(bool doRegister);
    // Asks first and reports the result; true when the commands were started.
    bool ToggleShellHandlerRegistration(bool doRegister) override;
    // Lets the user choose the program that opens raw scan files; always false.
    bool ChooseRuvoFileViewer() override;
    // Stores the open command of raw scan files for the program.
    bool SetRuvoFileViewer(const std::u16string& path);
    bool AreShellHandlersRegistered() const override { return m_bShellHandlersRegistered; }

    // --- Start-up services (StartUpServices.cpp, PluginInstallerPC.cpp) ---
    // Takes over the scratchpad folder that an installer proposed in UserLinks.ini.
    bool InstallScratchpadFolder();
    // The program folder's "Misc/Misc.ini" when it exists, else empty and false.
    bool GetMiscIniPath(std::u16string& path) override;

    // --- Language (AppLanguage.cpp) ---
    // Chooses the language (the current one and the locale mode count as unchanged; 0xFFFF
    // is no choice). With `restart` the choice is stored in the user ini and the user
    // interface rebuilt (false then); without, the language's string table below the
    // program folder becomes the current one (true when one is in use). A language without
    // a folder or table shows "Error loading "<path>" language dll!" and gives false.
    bool SetLanguage(unsigned language, int localeMode, bool restart);
    // Whether the language can be chosen: it has a folder, and its string table lies below
    // the program folder (English needs none: its texts are the ones in the code).
    bool HasLanguageResources(unsigned language);
    // Start-up step 7: the stored language, else the user's interface language; English (or
    // the system's language when English was asked for) when that cannot be loaded.
    void SelectStartupLanguage();
    // Rebuilds the windows in place, keeping the current device and the browser's file.
    void RestartUserInterface();
    // Set by the Preferences' language change before it calls SetLanguage.
    void SetLanguageChangePending(bool pending) { m_bLanguageChangePending = pending; }
    bool IsLanguageChangePending() const { return m_bLanguageChangePending; }
    // The about box's version text: the language's name and the version's " v." part when
    // a language is loaded, else the version text.
    std::u16string GetLanguageVersionText() const;
    // The file whose version resource gives the version text: the selected language's pack,
    // else the program's executable, else the library's own module.
    std::u16string ChooseVersionFile() const;
    // Moves the presets of older localised versions into their English folders, once (or
    // again when forced).
    void CollectLanguagePresets(bool force) override;

    // --- Small commands (AppMiscCommands.cpp) ---
    // Opens the first ".rtf" document of the program's Misc folder (33066).
    void OpenDocumentation();
    // Hides a visible navigator, else lets the view update it and shows it (33074).
    void ToggleNavigator();
    // Stores the id of the current setup (by its name, not user-defined) in the preview window.
    void RefreshCurrentSetupId() override;
    // Renames the Window menu's item of the old text (any case), or removes it when the new
    // text is empty.
    void RenameWindowMenuItem(const std::u16string& oldText, const std::u16string& newText) override;
    QWidget* GetMainWnd() const override;
    // The program's one setup store (made with the preview window, ui/frame/SetupsCombo.h);
    // null until it is made.
    CSetupListHandler* EnsureSetupListHandler();
    // How documents are opened (StartXdgOpen by default): 0 when started. A test seam.
    using DocumentOpener = std::function<int(const std::string& path)>;
    static void SetDocumentOpener(DocumentOpener opener);

    // --- Object helpers (AppObjectHelpers.cpp) ---
    // Rebuilds the neutralisation presets menu of the main menu; false without the menu or
    // the preferences.
    bool RebuildNeutralizationMenu() override;
    bool IsNeutralizationCommand(int command) const override;
    // The rules a browser window's own menu follows: a preset applied to the active browser's
    // selection (else the preview), and whether presets, the approval cycle and the modify
    // command can run now (the application's update rules of those commands).
    void ApplyNeutralizationPreset(int command) override { OnNeutralizationPreset(command); }
    bool CanApplyNeutralizationPreset(int command) override;
    bool CanApproveSelection() override;
    bool CanModifySelection() override;
    // Applies the crop rectangle of the image data's description again; true when it changed.
    bool ApplyImageArea();

    // --- Debug windows (AppObjectHelpers.cpp) ---
    // The makers of the debug value dialog and of the debug window (given the preview view
    // as parent); without them the commands do nothing.
    void SetDebugValueDialogFactory(std::function<std::unique_ptr<IDebugValueDialog>()> factory) {
        m_debugValueDialogFactory = std::move(factory);
    }
    void SetDebugWindowFactory(std::function<IDebugWindowLink*(IPreviewViewLink*)> factory) override {
        m_debugWindowFactory = std::move(factory);
    }
    // Runs the debug value dialog, then reconfigures the preview window for its device.
    void OnDebugValues() override;
    // Makes the debug window on first use and shows it.
    void ShowDebugWindow();
    // The main frame's 30342: the debug window's text follows the log when its option is on.
    void RefreshDebugWindow() override;

    // --- Registry key and recent files (RecentFiles.cpp) ---
    void InitRegistryAndRecentFiles();
    void PruneRecentFiles();
    bool OnOpenRecentFile(int command);
    // The recent file list (at most four paths, empty entries allowed).
    const std::vector<std::u16string>& GetRecentFiles() const { return m_recentFiles; }
    void AddToRecentFileList(const std::u16string& path) override;
    void SaveRecentFileList();

    // --- Main window placement and tool window cascade (MainWindowPlacement.cpp) ---
    void ReadMainWindowPlacement();
    void RestoreMainWindowPlacement();
    void ClampMainWindowPlacement();
    // Stores the main frame's placement as "MainWinPos" (the save-all hook at exit).
    // Stores the main window's placement and the recent files, then asks about a modified
    // document whether its changes are kept: false when the user cancels (or a save fails).
    bool SaveAllModified();
    bool SaveModifiedDocument();
    void CascadeToolWindows();
    bool IsCascadeEnabled() const;
    CWindowPlacementRecord& GetMainWindowPlacement() { return *m_pPlacement; }

    // --- Card browser (CardBrowser.cpp) ---
    // Opens the card browser; without `camera` a card location is asked for first. True
    // when the card browser exists.
    bool ShowCardBrowser(bool camera);
    // Shows or hides the card browser for the current camera (command 33051, and inserted
    // media).
    void ShowCameraBrowser(bool fromMedia);
    bool ChooseCardLocation();
    void BrowseInsertedMedia(const std::u16string& root);
    void ReapplyCardBrowserFilter() override;
    // Both browsers' thumbnail lists check their files again.
    void RefreshBrowserLists();
    // The shown image of that index in the image browser's list, else in the card
    // browser's; null for -1, while quitting or without an image browser view.
    CRawImageFile* FindBrowserEntry(int index);

    // --- Tone generator ---
    void CreateToneGenerator();
    CToneGenerator* GetToneGenerator() const override { return m_pToneGenerator.get(); }

    // --- Windows ---
    CMainFrame* GetMainFrame() const override { return m_pMainFrame; }
    // Enables or disables the main frame and the windows that a modal dialog blocks.
    void EnableAppWindows(bool enable) override;
    // The debug description window (or a stand-in) that trace lines go to.
    void SetDebugDescriptionWindow(CDebugTextTarget* target) { m_pDebugWindow = target; }
    CDebugTextTarget* GetDebugDescriptionWindow() const override { return m_pDebugWindow; }
    // True on the thread that runs the user interface.
    bool IsUiThread() const override { return std::this_thread::get_id() == m_uiThread; }

    // --- State ---
    bool IsInitInstanceDone() const { return m_bInitInstanceDone; }
    // True once StartUp has run to its end.
    bool IsStartUpComplete() const override { return m_bStartUpComplete; }
    // The hidden service mode (a raised service level); true without an application object.
    static bool IsServiceMode();
    bool IsRestartInProgress() const override { return m_bRestartInProgress; }
    void SetRestartInProgress(bool restart) { m_bRestartInProgress = restart; }
    bool IsToolWindowDisplayOn() const { return m_bToolWindowDisplay; }
    bool IsFreeDiskCallAvailable() const { return m_bFreeDiskCallAvailable; }
    const std::string& GetClipboardFormat() const override { return m_clipboardFormat; }
    bool IsOleWanted() const { return m_bOleWanted; }
    void SetOleWanted(bool wanted) { m_bOleWanted = wanted; }
    void SetClipboardFormat(const std::string& format) { m_clipboardFormat = format; }
    // Device changes are shown in a modal dialog (the device list's check box).
    bool GetShowDeviceChangesModal() const override { return m_bShowDeviceChangesModal; }
    void SetShowDeviceChangesModal(bool modal) override { m_bShowDeviceChangesModal = modal; }
    CFileVersionInfo* GetVersionInfo() const { return m_pVersionInfo.get(); }
    // The Qt application object: the existing one, else one made here.
    QApplication* EnsureQtApplication();
    // Deletes the Qt application object when this object made it (after the run).
    void ReleaseQtApplication();

    // --- Tool windows (AppToolWindows.cpp) ---
    // The tool manager, made by start-up before the tool windows.
    CToolManager* GetToolManager() const override { return m_pToolManager.get(); }
    CToolManager* EnsureToolManager() override;
    // The preview's scroll view that the tool windows link to (null until it exists). The
    // monitor profile poll reads the current device through it on its own thread, so a change
    // waits for a poll in progress: once it returns, the old view is no longer used. A view
    // that goes away unhooks itself with null.
    void SetPreviewView(IPreviewViewLink* view) override;
    IPreviewViewLink* GetPreviewView() const override { return m_pPreviewView.Get(); }
    // The factory of the tool windows' objects (the default one until another is set).
    void SetToolWindowFactory(std::unique_ptr<IToolWindowFactory> factory) override;
    // Hands over the installed factory (null when none was set), so that a subsystem's factory
    // can pass on the kinds it does not build.
    std::unique_ptr<IToolWindowFactory> TakeToolWindowFactory() override;
    // Whether the image data holds its scanner object (the custom frame, task and scan-to-
    // file windows need it): the probe's answer when one is set, else whether the preview
    // window's image data has its device scanner.
    void SetScannerObjectProbe(std::function<bool()> probe) { m_scannerProbe = std::move(probe); }
    bool HasScannerObject();
    CToolWindow* GetToolWindow(EToolWindow kind) const override;

    // The creation routines: each makes its window once, creates its dialog, places it from
    // its saved state and sets its toggle button.
    void CreateGradationWindow(CToolManager* manager, IPreviewViewLink* view, CImageCorrection* correction);
    void CreateHistogramWindow(CToolManager* manager, IPreviewViewLink* view);
    void CreateColorCorrectionWindow(CToolManager* manager, IPreviewViewLink* view, CImageCorrection* correction);
    void CreateTextureWindow(CToolManager* manager, IPreviewViewLink* view, CImageCorrection* correction);
    void CreateDetailWindow(CToolManager* manager, IPreviewViewLink* view);
    void CreateBatchScanWindow(CToolManager* manager, IPreviewViewLink* view);
    void CreateExposureWindow(CToolManager* manager, IPreviewViewLink* view);
    void CreateIconViewerWindow(CToolManager* manager, IPreviewViewLink* view);
    void CreateColorInfoWindow(CToolManager* manager, IPreviewViewLink* view, CImageCorrection* correction);
    void CreateLiveVideoWindow(CToolManager* manager, IPreviewViewLink* view);
    void CreateLiveVideoDetailWindow(CToolManager* manager, IPreviewViewLink* view);
    void CreateBrowserWindow(CToolManager* manager, IPreviewViewLink* view);
    void CreateTaskWindow(CToolManager* manager, IPreviewViewLink* view);
    // The task window while it lives; null before it is made and after it is gone.
    CTaskWindow* GetTaskWindow() const;
    void CreateFrameWindow(CToolManager* manager, IPreviewViewLink* view);
    void CreateScanRuvoWindow(CToolManager* manager, IPreviewViewLink* view);
    // The preview's navigator, styled as the exposure window (nothing without a preview).
    void CreateNavigator(IPreviewViewLink* view);
    // The start-up groups: the tool windows in their order; the camera's live video windows.
    void CreateToolWindows();
    void CreateCameraWindows() override;
    // Stores the placement of every tool window; the live video, scan-to-file, custom frame
    // and task windows are hidden first.
    void SaveToolWindowStates();
    void StoreBrowserSettings();
    // Destroys every tool window (exit and user-interface rebuild).
    void DestroyToolWindows() override;

    // --- Tool windows as a group (AppToolVisibility.cpp) ---
    // One of the tool windows; `include` also admits the task, browser, custom frame and
    // scan-file windows. False without a preview window.
    bool IsToolWindow(QWidget* window, bool include) const override;
    bool IsAnyToolWindowVisible() const override;
    // Hides and disables the visible tool windows, remembering them from the top down;
    // restoring shows, enables and raises those still there, from the last to the first.
    void HideToolWindows();
    void RestoreToolWindows();
    // Refreshes the correction windows of the mask (1 colour correction, 2 histogram,
    // 4 gradation, 8 texture, 0x10 exposure; 63 all), nothing while the preview is busy.
    void UpdateCorrectionWindows(int mask) override;
    // Sends a close to every other visible window of the interface but the main frame.
    void CloseOtherWindows(QWidget* keep) override;

    // --- Commands (AppCommands.cpp) ---
    // The neutralisation preset command with the preset's index (AppToolToggles.cpp): the
    // preset goes to the icon viewer's selection or to the preview.
    virtual void OnNeutralization(int index);
    // Runs the command along the main frame's chain (frame, view, application).
    bool ExecuteCommand(int command) override;

    // --- Main thread messages (queued from any thread with PostAppThreadMessage) ---
    // Answers one message of the main thread; false for a message it does not know.
    virtual bool OnThreadMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // ===== Preferences, processing, keys and idle work (AppPreferences.cpp, AppKeys.cpp,
    // AppIdle.cpp) =====
    // --- Preferences and processing ---
    // Creates the version information, the preferences, the frame manager, the colour
    // manager and the image data and copies the settings into them (again, with fewer steps,
    // when the user interface is rebuilt). False only without version information.
    bool InitPreferencesAndProcessing();
    // Gives the image data its progress window (anew after a change of language): the
    // standard information window, where it last stood, hidden until a run shows it.
    void InstallImageDataProgress();
    // The preferences object, made (and published) when missing; null when it cannot be made.
    CPreferencesPC* EnsurePreferences() override;
    // Writes every user setting (also for commands that need them on disk).
    void SavePreferences() override;
    // The preferences files and the frame preferences (nothing without preferences).
    void WritePreferences();
    // Closes the card browser (stores its placement and viewer settings first) when its view
    // lets it; otherwise only its refresh marks change.
    void CloseBrowserWindow() override;
    // The preferences' export folder: "VorlaneFolder" of the preferences folder when it exists.
    void InitExportFolder();
    CImageDataPC* GetImageData() const override { return m_pImageData.get(); }
    // The camera capture flow that the preview window's camera shots go to (null: none, as in
    // scanner-only operation); taken over, and deleted before the image data.
    void SetCameraCaptureFlow(std::unique_ptr<CAppCaptureFlow> flow) override;
    // The image browser's folder list becomes the camera capture flow's capture folder list
    // (AppCaptureFlowLinks.cpp); nothing without either. Unlinked before its window goes.
    void LinkBrowserToCaptureFlow();
    void UnlinkBrowserFromCaptureFlow();
    // The card browser's list of the camera back's images becomes the flow's card list.
    void LinkCardBrowserToCaptureFlow();
    // The same, and the card browser's viewer then shows the camera's card: its list took the
    // card's image directory and the viewer reads it.
    void ShowCameraCardInCardBrowser();
    void ReleaseCameraCardInCardBrowser() override;
    CAppCaptureFlow* GetCameraCaptureFlow() const override { return m_pCameraCaptureFlow.get(); }
    CICMColorManager* GetColorManager() const override { return m_pColorManager.get(); }
    // A test seam: makes the frame manager in place of its constructor (which may throw).
    using FrameManagerMaker = std::function<CFrameManager*()>;
    static void SetFrameManagerMaker(FrameManagerMaker maker);

    // --- Keys ---
    // The application's look at every event before it is delivered (an event filter on the
    // Qt application): program-wide keys; true when the event was taken.
    bool PreTranslateMessage(QObject* receiver, QEvent* event);
    // The preview window's single-key shortcuts; true when the preview window took the key.
    bool ForwardPreviewShortcutKey(CKeyMessage& message, Qt::KeyboardModifiers modifiers);
    // Collects the letters of the hidden service and debug codes (key down only).
    void CheckHiddenModeKeys(int qtKey);
    // The open-window switcher (AppWindowSwitcher.cpp): made on first use through its
    // factory and centred; shown, or moved to its next row when it is visible; hidden (which
    // activates its row). The service menu is appended once debug mode is on
    // (AppDeviceRecord.cpp).
    virtual void ShowWindowSwitcher();
    void HideWindowSwitcher() override;
    virtual bool IsWindowSwitcherVisible() const;
    void SetWindowSwitcherFactory(std::function<std::unique_ptr<IWindowSwitcherLink>()> factory) override {
        m_windowSwitcherFactory = std::move(factory);
    }
    IWindowSwitcherLink* GetWindowSwitcher() const { return m_windowSwitcher.get(); }
    // The periodic library check that idle processing runs (none: nothing).
    void SetIdleDllCheck(std::function<void(std::int64_t nowMs)> check) { m_idleDllCheck = std::move(check); }
    // The switcher's request for the application's windows: CollectOpenToolWindows.
    void AddApplicationToolWindows(std::vector<QWidget*>& listed, std::vector<int>& commands) override;
    // Appends the application's tool windows that exist and are not listed yet, each with the
    // main frame's command that shows it, in the switcher's order: in camera mode the live
    // video and remote server windows, else the batch scan, custom frame and (when its
    // command is enabled) scan-to-file windows; then the navigator (made when missing), the
    // colour info, colour correction, gradation, histogram, unsharp mask, task, detail and
    // browser windows, the card browser (made first while its command is enabled), the
    // exposure window and the log progress window (made first while its command is enabled).
    void CollectOpenToolWindows(std::vector<QWidget*>& listed, std::vector<int>& commands);
    // Appends the window with its command when it is a window not listed yet.
    static void AddOpenToolWindow(std::vector<QWidget*>& listed, std::vector<int>& commands, QWidget* window,
                                  int command);
    virtual void BuildServiceMenu();

    // --- Idle work ---
    // Installs the key filter and the idle driver on the Qt application (Run does this).
    void InstallEventHooks();
    void RemoveEventHooks();
    // The object the key and idle timers live on (made when missing; gone with the
    // application object).
    QObject* GetEventHooks();
    // One round of idle work; true when more idle time is wanted soon (every GetIdlePeriod()).
    bool OnIdle(long count) override;
    int GetIdlePeriod() const { return m_idlePeriod.load(); }
    // False while the user interface is busy or the program quits. Any thread (the monitor
    // profile poll reads it): other threads read only the atomic copies of the idle round.
    static bool IsUIIdle();
    // The main frame's device-list check runs (user-interface thread).
    bool IsDeviceListCheckRunning() const;
    bool IsUserInterfaceIdle() const override { return IsUIIdle(); }
    std::unique_ptr<ICaptureWindowSide> MakeCaptureWindowSide() override;
    CCommandTarget* GetCommandTarget() override { return this; }
    // A mouse action waits for both buttons to come up (the next idle round finishes it).
    void SetMouseUpPending() override { m_bMouseUpPending = true; }
    bool IsMouseUpPending() const { return m_bMouseUpPending; }
    // The browsers' thumbnail views (the card browser first) and the preview view finish the
    // mouse action.
    void OnMouseReleased() override;
    // The preview window's state word: setting bits of which one is already set changes
    // nothing; the test is true when any of the bits is set.
    void SetPreviewStateBits(std::uint32_t bits, bool set) override;
    bool TestPreviewStateBits(std::uint32_t bits) const override;
    // ===== end of the preferences, keys and idle block =====
    // ===== Application commands: edit, file, view, image commands, tool toggles and =====
    // ===== browser accessors (AppEditCommands.cpp, AppViewCommands.cpp,              =====
    // ===== AppToolToggles.cpp, AppToolVisibility.cpp)                               =====
    // The preview window of the main frame: null unless the frame is a window that holds one.
    IPreviewWindowLink* GetPreviewWindow() const override;
    // The browser windows (the card browser when cardBrowser is set, else the icon viewer),
    // their views and thumbnail lists, each null when missing.
    QWidget* GetBrowserWindow(bool cardBrowser) const override;
    // The icon viewer from its saved window state at the end of start-up: when it was open,
    // shown (maximised when it was), enabled and in front, and the preview's button follows.
    void RestoreBrowserWindow();
    IIconViewerLink* GetBrowserView(bool cardBrowser) const override;
    IThumbnailListLink* GetBrowserThumbnailList(bool cardBrowser) const;
    // The active browser: the icon viewer window when it is visible and its top-level parent
    // is active, else the card browser window by the same test, else none.
    QWidget* GetActiveIconWindow() const;
    IIconViewerLink* GetActiveIconViewer() const override;
    // The card browser, when visible, hears that files were dropped on the icon viewer.
    void NotifyBrowserDrop() override;
    // The preview window shows a camera back (device type 1).
    bool IsCameraActive() const override;
    // Switches the preview between camera and scanner mode; true when it switched.
    bool SetCameraMode(bool camera);
    // The root folders of removable media inserted while the program runs (compared without
    // regard to case).
    bool AddInsertedMedium(const std::u16string& root);
    bool IsInsertedMedium(const std::u16string& root) const;
    bool RemoveInsertedMedium(const std::u16string& root);
    // The path (UTF-8) equals, letter case aside, the root of an inserted medium.
    bool IsInsertedMedia(const std::string& path) const override;
    // The recent-file list keeps only files of the image browser's folder.
    void PruneRecentFileList() override;
    // A folder (UTF-8) that does not exist is moved onto the application's data folder, its
    // last part kept ("/gone/Scratchpad/" becomes "<data folder>/Scratchpad/").
    void RelocateMissingFolder(std::string& folder) const override;
    // Makes the image bank window when it is missing; shows it in front when `show`.
    void ShowImageBankWindow(bool show) override;
    void RefreshSetupMenu() override;
    // Replaces negative crop edges of the current image description: left and top by 0, right
    // and bottom by the source's width and height; when one changed, the preview's buffer
    // handler starts again and the crop is shown anew. True when it changed one.
    bool NormalizeCrop();
    void PromptCameraModel() override;
    void UpdateHistogramAndExposure() override;
    void InvalidateTextureWindow() override;
    void RestartGhostRectTimer(int delay);

    // Edit commands on the focused control (or the active browser): Clear 57632, Copy 57634,
    // Cut 57635, Paste 57637, Select All 57642.
    void OnEditCommand(int command);
    bool IsEditCommandEnabled(int command) const;

    // Tool window toggles.
    void ToggleIconViewerWindow();
    void ToggleExposureWindow() override;
    void ToggleColorInfoWindow();
    void ToggleTaskWindow();
    void ToggleScanRuvoWindow();
    void ToggleLiveVideo();

    // Image commands and the browser's support routines.
    void CycleApprovalLevel();
    void OnModifySelected();
    bool CanProcessRawShot() const;
    bool CanUseSmallRawImage() const override;
    bool CanUseFullRawImage() const override;
    void PreprocessImages() override;
    void UnprocessImages() override;
    // Stores the neutralisation of the icon viewer's first selected image (or, with
    // fromCurrentFile, of the capture flow's current file) as a new preset; true when stored.
    bool AddNeutralizationFromImage(bool fromCurrentFile);
    // Adds a preset to the preferences.
    virtual void AddNeutralizationPreset(const CNeutralization& preset);
    // The first neutralisation preset command (13525 until the menu is rebuilt).
    void SetNeutralizationRangeStart(int command) { m_firstNeutralizationCommand = command; }
    int GetNeutralizationRangeStart() const override { return m_firstNeutralizationCommand; }
    // The preset of the preferences with the index, null when there is none.
    virtual CNeutralization* GetNeutralizationPreset(int index);
    // The camera model of the preferences (99: none chosen).
    int GetPreferredCameraModel() override;

    // The process-wide log progress window, made on first use by its factory.
    void SetLogWindowLink(std::unique_ptr<ILogWindowLink> link) override { m_pLogWindowLink = std::move(link); }
    QWidget* GetLogProgressWindow() const { return m_pLogWindowLink ? m_pLogWindowLink->GetLogWindow() : nullptr; }
    // The image data's progress window (null when none).
    void SetProgressWindowSource(std::function<QWidget*()> source) { m_progressWindowSource = std::move(source); }
    // Shows or hides that window; whether it was visible before.
    bool ShowProgressWindow(bool show) override;
    // The remote control server dialog (Exit stops its server and destroys it).
    void SetRemoteControlDialog(IRemoteControlDialogLink* dialog) override;
    // The document template of the preview window: makes the child frame, its document and
    // the preview window inside the main frame (start-up's first document); null when it
    // cannot. Without one the program runs without a preview window.
    using PreviewDocumentFactory = std::function<IPreviewWindowLink*(QWidget* mainFrame)>;
    void SetPreviewDocumentFactory(PreviewDocumentFactory factory) { m_previewDocumentFactory = std::move(factory); }
    bool HasDocumentTemplate() const { return static_cast<bool>(m_previewDocumentFactory); }
    // The main frame a test puts in place of the start-up's (not owned).
    void SetMainFrameForTests(CMainFrame* frame) { m_pMainFrame = frame; }
    // The navigator window of the preview.
    void SetNavigatorWindow(QWidget* navigator) { m_pNavigator = navigator; }
    QWidget* GetNavigatorWindow() const { return m_pNavigator.data(); }
    // Runs the print set-up dialog (a seam: tests give their own).
    void SetPrintSetupRunner(std::function<void()> runner) { m_printSetupRunner = std::move(runner); }
    // The reload-tools panels of the correction windows rebuild their presets menus.
    void RefreshReloadToolPanels() override;
    // Camera diagnostics running (41845).
    static bool IsCameraDiagnosticsRunning();
    // ===== End of the application commands block =====
    // ===== Saving scans, the monitor profile poll (AppSaveScan.cpp, AppIcmPoll.cpp) =====
    // The preview's final scan to a file (an empty path asks for one): 0 or -1 saved, 1
    // cancelled, 20 too large, 21 too many scanner steps, 1000 too little disk space, else
    // the scan's error (reported here). 0 without a preview window or image data.
    int SaveScanToFile(const std::u16string& path) override;
    // The image data's final scan into the stream inside the standard exception handlers.
    std::int16_t RunFinalScanToStream(CStream* stream, const std::string& title, bool& cancelled);
    // Creates the poll event (closing the old one in restart mode); true when it exists.
    bool InitICMPollEvent();
    // Starts the poll thread unless it runs.
    void CreateICMPollThread();
    // Shut-down: the thread wakes, leaves its loop, and is waited for; the event is closed.
    void StopICMPollThread();
    // Brings the counter down to 0 or less; with wait, returns once no poll runs (true when
    // the wait succeeded).
    bool SuspendICMPoll(bool wait) override;
    // Brings the counter up to 1 or more.
    void ResumeICMPoll() override;
    // Before the image browser renders thumbnails: the colour manager of the image data stops
    // caching (its caching-suspended flag set, its counter cleared, its cached profile name
    // emptied); the main frame resumes it.
    void ResetColorManagerForCapture() override;
    bool TriggerICMPoll();
    // Idle step: sets the poll event at most every 10 s while polling is allowed, the user
    // interface is idle and no poll runs.
    void PollMonitorProfileWhenIdle();
    int GetICMPollCounter() const { return m_icmPoll.m_allowed.load(); }
    std::int64_t GetICMPollLastTick() const { return m_icmPoll.m_lastTick.load(); }
    bool IsICMPollThreadRunning() const { return m_icmPoll.m_running.load(); }
    // Test seams: the monitor profile name of the current device, the tick count, and where
    // a changed profile is announced (the preview window's 30317 by default).
    void SetMonitorProfileReader(std::function<std::u16string()> reader) { m_icmPoll.m_profileReader = std::move(reader); }
    void SetICMPollTickSource(std::function<std::int64_t()> ticks) { m_icmPoll.m_tickSource = std::move(ticks); }
    void SetMonitorProfileChangeSink(std::function<void()> sink) { m_icmPoll.m_changeSink = std::move(sink); }
    // One poll of the thread (holding the poll mutex): reads the profile and announces a
    // change of its name (letter case ignored).
    void PollMonitorProfileOnce();
    // --- Device record and service menu (AppDeviceRecord.cpp) ---
    // Start-up: which transports this system offers, and the transport they make the kind.
    void InitTransportRecord();
    // Each device change: the transport record and serial text of the current device, and
    // the diagnostic windows that the diagnostic settings ask for.
    void UpdateDeviceDiagnostics() override;
    // The current device's identification text; a scanner's always ends with the transport
    // name in parentheses, a camera's only with withSuffix.
    std::u16string GetSerialNumberText(bool withSuffix) override;
    bool IsServiceMenuBuilt() const { return m_bServiceMenuBuilt; }
    // --- Device link server and local server settings (AppDeviceLink.cpp) ---
    // On a 64-bit system one current device link server must run: false ends start-up.
    bool StartDeviceLinkServer();
    // At exit on a 64-bit system whose device link server runs: sends it the close request.
    void CloseDeviceLinkServer();
    // Exit: stops the local server and writes its keys to UserLinks.ini; 0 without a main
    // frame, else the stop's result (1 when the server was not running).
    int StopLocalServerAndSaveSettings();
    // --- Colour profile of the current device (AppColorProfile.cpp) ---
    // The scanner driver's name of the device (empty unless it is reached through the
    // driver's interface and has an entry in the driver's device table).
    std::u16string GetDeviceIoctlName(CDevice* device);
    std::u16string GetCurrentDeviceIoctlName() override;
    std::u16string GetAssociateColorProfileFromCurrentDevice(bool countAsBusy) override;
    bool AssociateProfileWithCurrentDevice(const std::u16string& profile);
    // --- Crash handler set-up (AppCrashHandler.cpp) ---
    // Gives the stack handler the crash log's file name, "qvbomblog.txt" (the construction
    // does this).
    static void SetCrashLogFileName();
    // The stack handler for the crash log, its helper functions and the crash filter; each
    // step is logged in "UIDebug.txt" of the log folder when Ctrl was held at start. Failures
    // only log. Then the post-mortem dialog: the user's notes go into the crash log.
    void InitStackHandler();
    // The post-mortem dialog's answer: the user's text, a description and two option flags.
    struct SPostMortemAnswer {
        std::u16string userText;
        std::u16string description;
        bool firstOption = false;
        bool secondOption = false;
    };
    // Runs the post-mortem dialog with the product name and the program folder; false when
    // it was not shown. Without a runner there is none.
    using PostMortemRunner =
        std::function<bool(const std::u16string& product, const std::u16string& folder, SPostMortemAnswer& answer)>;
    void SetPostMortemRunner(PostMortemRunner runner) { m_postMortemRunner = std::move(runner); }
    bool HasPostMortemRunner() const { return static_cast<bool>(m_postMortemRunner); }
    // --- About box and start-up splash (AppAbout.cpp) ---
    // The About command (57664): version, serial numbers, then the credits.
    void ShowAboutBox();
    // Start-up: the splash when it is enabled in the diagnostic settings and Caps Lock is
    // off (not when the user interface restarts); true when it shows.
    bool ShowStartUpSplash();
    // ===== End of saving scans and the monitor profile poll =====
    // ===== What the main frame calls (AppMainFrameSupport.cpp) =====
    // Hides the progress window and closes the live video windows.
    void CloseAuxiliaryWindows() override;
    // The browser windows store their state into the preferences.
    void SaveBrowserState() override;
    // Stores the scanner-only mode in the user links file at once.
    void StoreScannerOnlyMode(bool scannerOnly);
    // Records a newly inserted medium when its drive is removable; true when it was new.
    bool RememberInsertedMedia(const std::u16string& root) override;
    bool ForgetRemovedMedia(const std::u16string& root) override;
    void ShowInsertedMedia(const std::u16string& root) override;
    // The running imagings (scans and captures), process-wide.
    static int GetImagingCount();
    // ===== End of what the main frame calls =====

    // ===== Service commands and debug windows block =====
    // --- Service and calibration commands (AppServiceCommands.cpp) ---
    // The service windows (a recording stand-in in tests); without them the window
    // commands do nothing.
    void SetServiceWindows(std::unique_ptr<IServiceWindows> windows) override;
    IServiceWindows* GetServiceWindows() const override { return m_pServiceWindows.get(); }
    // The film scanner of the image data; null without one.
    CScannerSCSI* GetScannerObject() const override;
    // The scanner object's service kind (column 20 of the model table), -1 without one.
    int GetServiceKind() const;
    // The memory self-test of command 41670.
    void RunMemoryTest();
    // --- Debug description window (AppDebugDescription.cpp) ---
    // Creates the window on first use, enables it by `show`, refreshes its event-logging
    // box and, unless mask is -1, its category marks and the local-server trace sink; then
    // shows or hides it.
    void ShowDebugDescriptionWindow(bool show, int mask);
    // Saves its position and deletes it (exit).
    void DestroyDebugDescriptionWindow();
    CDebugDescriptionDialog* GetDebugDescriptionDialog() const { return m_pDebugDescription; }

private:
    void BuildServiceCommands();
    IServiceCommandLinks* GetServiceLinks() const;
    bool IsScannerCommandEnabled() const;
    // The handler pattern of the service windows: nothing while the device-busy flag is set.
    void RunGuarded(const std::function<void(CScannerSCSI*)>& run);
    std::shared_ptr<IServiceWindows> m_pServiceWindows;
    CDebugDescriptionDialog* m_pDebugDescription = nullptr;

public:
    // ===== End of service commands and debug windows =====

protected:
    // Stores one window's state (the placement layer's StoreWindowState).
    virtual void StoreToolWindowState(QWidget* window, CPreferences* preferences, std::int16_t index, bool collapsed);

private:
    CToolWindow* CreateToolWindow(EToolWindow kind, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction);
    // Sets the toggle button of the window's tool index to its visibility.
    void SyncToolButton(EToolWindow kind);
    // Hides a window placed with a zero stored width or height, sized from the stored one.
    void HideWithStoredSize(CToolWindow* window, std::int16_t stateIndex, QSize templateSize);
    void BuildCommandTable();
    void BuildMiscCommands();
    void BuildToolWindowCommands();
    void OnToggleToolWindows();
    void ToggleToolWindow(EToolWindow kind, int buttonIndex, bool keepEnabled);
    void OnExit();
    IPreviewWindowLink* GetPreviewWindowLink() const;
    void ReleaseWindowsAfterFailedStartUp();
    void EnsureThreadMessageTarget();
    bool RunStep(int step, const char* what, bool built = true);

    // ===== Application commands block: private part =====
    void BuildApplicationCommands();
    void BuildEditCommands();
    void BuildViewCommands();
    void BuildToggleCommands();
    void ToggleGroupWindow(EToolWindow kind, int buttonIndex, bool refresh);
    void ToggleDetailWindow();
    void ToggleBatchScanWindow();
    void SetPreviewToolButtons();
    void ShowLogProgressWindow();
    void OnPrintSetup();
    void OnPrint();
    void OnCameraDiagnostics();
    // The column error calibration of the current type-3 back, after the user agreed.
    void OnColumnCalibration();
    void OnFirmwareUpdate();
    void OnImageInformation();
    void OnNeutralizationPreset(int command);
    void StopRemoteControlDialog();
    bool HasFramePreview() const;
    CToolWindow* ExistingWindow(EToolWindow kind) const { return GetToolWindow(kind); }
    int m_firstNeutralizationCommand = kFirstNeutralizationCommand;
    std::vector<std::u16string> m_insertedMedia;
    std::unique_ptr<ILogWindowLink> m_pLogWindowLink;
    std::function<QWidget*()> m_progressWindowSource;
    IRemoteControlDialogLink* m_pRemoteControlDialog = nullptr;
    QPointer<QWidget> m_pRemoteControlWindow;
    QPointer<QWidget> m_pNavigator;
    std::function<void()> m_printSetupRunner;
    PreviewDocumentFactory m_previewDocumentFactory;
    std::function<std::unique_ptr<IWindowSwitcherLink>()> m_windowSwitcherFactory;
    std::unique_ptr<IWindowSwitcherLink> m_windowSwitcher;
    std::function<void(std::int64_t)> m_idleDllCheck;
    // ===== End of the private part =====

    // Windows and objects it owns.
    CMainFrame* m_pMainFrame = nullptr;
    CDebugTextTarget* m_pDebugWindow = nullptr;
    std::unique_ptr<CFileVersionInfo> m_pVersionInfo;
    std::unique_ptr<CLocationManager> m_pLocationManager;
    std::unique_ptr<QApplication> m_pQtApplication;
    QObject* m_pThreadTarget = nullptr;
    std::unique_ptr<CSignalCloser> m_pSignalCloser;
    std::unique_ptr<CSingleInstanceLock> m_pInstanceLock;
    std::unique_ptr<CShellOpenListener> m_pShellOpenListener;
    std::unique_ptr<CToolManager> m_pToolManager;
    CGuardedViewLink m_pPreviewView;
    std::unique_ptr<IToolWindowFactory> m_pToolWindowFactory;
    // The task window that CreateTaskWindow made (also kept among the tool windows, whose
    // guarded slot tells whether it still lives).
    CTaskWindow* m_pTaskWindow = nullptr;
    std::function<bool()> m_scannerProbe;
    // Guarded: a tool window destroyed elsewhere reads as missing.
    std::array<QPointer<CToolWindow>, kToolWindowCount> m_toolWindows{};
    std::vector<QPointer<QWidget>> m_hiddenToolWindows;

    // Start-up state.
    bool m_bInitInstanceDone = false;
    bool m_bStartUpComplete = false;
    bool m_bRestartInProgress = false;
    bool m_bLanguageChangePending = false;
    bool m_bToolWindowDisplay = false;
    bool m_bFreeDiskCallAvailable = false;
    bool m_bOleWanted = true;
    std::string m_clipboardFormat;
    bool m_bShowDeviceChangesModal = false;
    int m_exitCode = 0;
    bool m_bInEventLoop = false;

    // Paths.
    std::u16string m_modulePath;
    std::u16string m_programFolder;
    std::u16string m_preferencesFolder;
    std::string m_storedVersionText;
    // Set when start-up made or found its own preferences folder (not the program folder).
    bool m_bOwnPreferencesFolder = false;

    // Exit state.
    int m_cameraStatusTimer = -1;
    std::atomic<int> m_idleNesting{0};
    std::atomic<bool> m_bQuitRequested{false};
    std::atomic<bool> m_bPumpingMessages{false};
    // The program ends because of SIGINT or SIGTERM.
    bool m_bClosingBySignal = false;

    // ===== Preferences, keys and idle state =====
    std::unique_ptr<CICMColorManager> m_pColorManager;
    std::unique_ptr<CImageDataPC> m_pImageData;
    std::unique_ptr<CPreferencesPC> m_pPreferences;
    std::unique_ptr<CAppCaptureFlow> m_pCameraCaptureFlow;
    QObject* m_pEventHooks = nullptr;
    std::u16string m_serviceCode;
    std::u16string m_debugCode;
    std::atomic<int> m_idlePeriod{250};
    std::int64_t m_lastIdleTick = 0;
    bool m_bMouseUpPending = false;
    // What IsUIIdle reads from other threads, kept by the user-interface thread.
    std::atomic<bool> m_bDeviceListUpdating{false};
    std::atomic<bool> m_bDeviceSearching{false};
    std::atomic<bool> m_bPreviewRendering{false};
    std::atomic<std::uint32_t> m_previewStateWord{0};
    // ===== end =====

    std::thread::id m_uiThread;

    // ===== Periphery: shell registration, recent files, placement, tone =====
    bool m_bShellHandlersRegistered = false;
    std::vector<std::u16string> m_recentFiles;
    std::unique_ptr<CWindowPlacementRecord> m_pPlacement;
    std::unique_ptr<CToneGenerator> m_pToneGenerator;
    std::function<std::unique_ptr<IDebugValueDialog>()> m_debugValueDialogFactory;
    std::function<IDebugWindowLink*(IPreviewViewLink*)> m_debugWindowFactory;
    IDebugWindowLink* m_pDebugWindowLink = nullptr;
    QPointer<QWidget> m_pDebugWindowWidget;

    // ===== Language and small commands =====
    // The string tables loaded so far, by path: each is read at most once.
    std::map<std::string, std::shared_ptr<const CResourceStringTable>> m_languageTables;

    // ===== Saving scans and the monitor profile poll: state =====
    unsigned m_saveNameCounter = 0;
    int m_temporaryScanCounter = 0;
    CIcmPollState m_icmPoll;
    bool m_bServiceMenuBuilt = false;
    PostMortemRunner m_postMortemRunner;
    static std::uint32_t ICMPollThread(void* param);
    // ===== end =====
};

// Creates the process-wide frame manager when there is none; true when one exists then. A
// damaged frame preference file is reported (41733) and moved aside ("_DAMAGED"), and the
// defaults are used.
bool EnsureFrameManager();

// The exit-instance-ran flag (cleared for a new run by start-up).
bool HasExitInstanceRun();

// Warns that the preferences folder goes when the program quits (the preferences sheet's
// check box).
void ShowPrefsFolderDeletionWarning();

// The program folder of a library path: its folder with a trailing separator, one last
// folder named DLLS (any case) removed.
std::u16string ProgramFolderFromModulePath(const std::u16string& modulePath);

// Chooses the shell handler library names (and the system bitness they stand for): the
// 64-bit libraries on a 64-bit system.
void SelectShellHandlerNamesFor(bool is64BitWindows);
bool IsShellHandlerSystem64Bit();
// How the shell handler registrar is started (SpawnProcess unless set): 0 or the error
// number. A test seam; null restores the default.
using DetachedProcessStarter = std::function<int(const std::vector<std::string>& argv)>;
void SetDetachedProcessStarter(DetachedProcessStarter starter);
// The shell handler library names that SelectShellHandlerNames chose.
std::string GetShellThumbHandlerName();
std::string GetShellIconHandlerName();
// True on the NT line from version 5 on and on the 9x line from 98 on (4.10 and Me).
bool IsWindows2000OrLaterFor(const CSystemVersionInfo& info);
bool IsWindows2000OrLater();
// The marker of UserLinks.ini that the shell handlers are registered (0 when absent);
// nothing is read or written without that file.
int GetShellHandlersRegistered();
void SetShellHandlersRegistered(int value);


// The hidden-mode marker files of the preferences folder ("KT7Unseal4", "BroadSlots",
// "Mensur5"): each counts only as a regular file of the user.
void ApplyHiddenModeMarkers(const std::u16string& preferencesFolder);
