// CApp::StartUp: the start-up sequence, step by step in its fixed order. Each step traces
// its number (category "application").
#include <filesystem>
#include <sstream>
#include <typeinfo>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include "calibration/records/LensSelection.h"
#include "color/ProfileFiles.h"
#include "camera/capture/RawExportDevelopment.h"
#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/DiagnosticTexts.h"
#include "core/FileSpec.h"
#include "core/FileVersionInfo.h"
#include "core/MessageBox.h"
#include "core/PlatformPtr.h"
#include "core/ResourceText.h"
#include "core/ServiceLevel.h"
#include "core/StreamFactory.h"
#include "scanner/ScannerSCSIPC.h"
#include "pipeline/ImageDataPC.h"
#include "platform/StringConversions.h"
#include "platform/UnfinishedFiles.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"
#include "core/WindowsVersion.h"
#include "devicelink/DeviceLinkFactory.h"
#include "devices/TransportSetup.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactoryPC.h"
#include "settings/PreferencesPC.h"
#include "settings/StackHandler.h"
#include "tables/LanguageFolders.h"
#include "tasks/LocationManager.h"
#include "ui/app/AboutTexts.h"
#include "ui/app/App.h"
#include "ui/app/AppLanguage.h"
#include "ui/app/AppServices.h"
#include "ui/app/AppUserInterfaceHost.h"
#include "ui/app/DebugManagerPC.h"
#include "ui/app/DebugPrefsPages.h"
#include "ui/app/DeviceLinkStart.h"
#include "ui/app/DebugValueDialog.h"
#include "ui/app/LanguageImages.h"
#include "ui/frame/AboutDlg.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/AppWaitCursor.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ProgressPC.h"
#include "ui/kit/QtPlatform.h"
#include "tables/CoreNames.h"

namespace {

CApp::StartUpStepHook gStepHook;

// Ends start-up early: the nesting counter goes back down on every failure after step 23.
struct CNestingGuard {
    bool counted = false;
    void Enter() {
        AddStartUpNesting(1);
        counted = true;
    }
    void Leave() {
        if (counted)
            AddStartUpNesting(-1);
        counted = false;
    }
    ~CNestingGuard() { Leave(); }
};

// The message catalogue's error boxes hide and show the application's progress window; a
// box asked for on a worker thread switches it on the user-interface thread.
bool SwitchAppProgressWindow(bool show) {
    bool wasVisible = false;
    RunOnUiThread([&] {
        if (CApp* app = CApp::GetApp())
            wasVisible = app->ShowProgressWindow(show);
    });
    return wasVisible;
}

} // namespace

// Set by AppExit.cpp; start-up clears them for a new user interface.
void ClearQuitFlags();

void CApp::SetStartUpStepHook(StartUpStepHook hook) {
    gStepHook = std::move(hook);
}

// Traces the step and asks the test seam; false when the seam makes the step fail.
bool CApp::RunStep(int step, const char* what, bool built) {
    if (built)
        TraceLog(eTraceApp, "CApp::StartUp step %d: %s\n", step, what);
    else
        TraceLog(eTraceApp, "CApp::StartUp step %d: %s - not built yet, nothing done\n", step, what);
    return gStepHook ? gStepHook(step) : true;
}

bool CApp::StartUp() {
    const bool restart = m_bRestartInProgress;
    CNestingGuard nesting;

    // 1. Without InitInstance (and not restarting) only the last steps run.
    if (m_bInitInstanceDone || restart) {
        RunStep(1, "initialised");
        // 2. Runtime priming has no visible effect on this platform.
        RunStep(2, "runtime priming");
        if (!restart) {
            RunStep(3, "language folder map");
            LanguageFolders();
        }
        // 4. The extended free-space call: statvfs is always there.
        RunStep(4, "free disk space call");
        m_bFreeDiskCallAvailable = true;
        RunStep(5, "Ctrl key state");
        SetCtrlDownAtStart(IsCtrlKeyDownNow());
        if (!restart) {
            RunStep(6, "registry key and recent files");
            InitRegistryAndRecentFiles();
        }
        if (!m_bLanguageChangePending) {
            RunStep(7, "start-up language");
            SelectStartupLanguage();
        }
        RunStep(8, "path separator");
        CFileSpec::SetWindowsSeparator();
        RunStep(9, "program folder");
        InitProgramFolder();
        // The pictures of the language pack, and the icon theme it names.
        InstallLanguageImages(m_programFolder, FindLanguageFolder(GetCurrentLanguage()));
        // The device link's client and direct device, before any device is searched.
        InstallDeviceLinkFactory();
        // Devices take the device link transport exactly where the device link server is started.
        SetDeviceLinkSystemQuery(&IsDeviceLinkSystem64Bit);
        // The lens information picks a shot's lens coefficients through the lens database.
        InstallLensSelection();
        // A raw file's DNG and EXIF exports develop through the raw corrections.
        InstallRawExportLink();
        if (!restart) {
            RunStep(10, "stream factory");
            // What a killed run left: the unfinished files beside their final names and its
            // temporary folder (never a file of the user's; a live run's are left alone).
            RemoveFilesOfEndedRuns();
            CreateStreamFactory();
            // Waits below the user interface (a camera's relay connect) show the wait cursor.
            InstallAppWaitCursor(true);
        }
        RunStep(11, "message catalogue");
        {
            // The catalogue of the string table's language, chosen at step 7 (again after a
            // change of language).
            // Reading the table's language also sets the text code page (932, 936 or 1252).
            GetResourceModuleLanguage();
            SetMessageFolder();
            // On failure no catalogue exists and the built-in texts are used.
            CreateMessageFactory();
            // Its progress windows are the user interface's standard one, and its error
            // boxes hide the application's progress window for their time.
            SetProgressWindowMaker(&MakeStandardProgressWindow);
            SetProgressWindowSwitch(&SwitchAppProgressWindow);
        }
        RunStep(12, "first start checks");
        if (!restart) {
            RunStep(13, "camera preferences");
            // The live video windows and the camera's shot settings read them.
            if (!GetCameraPreferences())
                CPreferencesPC::CreateCameraPreferences();
            RunStep(14, "colour profiles");
            // The installed profiles by kind, through which a setting's profile is found by
            // its description.
            RefreshProfileLists();
            RunStep(15, "device list period");
            if (IsWindowsXPOrLater())
                SetDeviceListPeriod(2000);
            RunStep(16, "common controls");
            RunStep(17, "preferences folder");
            InitPreferencesFolder();
            EnsureUserLinksIni();
            RunStep(18, "diagnostics ini path");
            if (!m_preferencesFolder.empty())
                SetDebugSettingsPath(WideToUtf8String(m_preferencesFolder) + kDebugSettingsFileName);
            RunStep(19, "diagnostics settings");
            // Read from the path just set, also when an earlier run had read another.
            CDebugSettings* settings = GetDebugSettings();
            if (settings) {
                ResetDebugSettings();
                LoadDebugSettings();
            }
            TraceLog(eTraceApp, "*Date:%s**********", WideToUtf8String(GetTimestampText()).c_str());
            TraceLog(eTraceApp, "*VANTREL STARTUP - ENTRY InitInstance*");
            TraceLog(eTraceApp, "****************************************\n");
            RunStep(20, "diagnostics trace");
            if (settings && settings->m_LogEvent) {
                std::string report;
                GetHardwareReport(report, true);
                GetMemoryReport(report, true);
                SetTraceMask(static_cast<std::uint32_t>(settings->m_DebugMessageLevels));
                UpdateLocalServerTraceSink();
                // The window comes back where it was left: its place is kept with the
                // preferences, which are made for it now when they are not yet.
                if (settings->m_ShowLogMessageDialog) {
                    EnsurePreferences();
                    ShowDebugDescriptionWindow(true, settings->m_DebugMessageLevels);
                }
            }
            // The debug value dialog of the preferences command, unless one was given.
            if (!m_debugValueDialogFactory)
                SetDebugValueDialogFactory([] { return std::make_unique<CDebugValueDialog>(); });
            // The preferences sheet's two debug pages, unless one was given.
            if (!HasDebugPrefsPageFactory())
                InstallDebugPrefsPageFactory();
            InstallPrefsSheetDebugPages();
            RunStep(21, "scanner driver version");
            if (int major = 0, minor = 0, build = 0; !CheckScannerDriverVersion(major, minor, build)) {
                QWidget* foreground = QApplication::activeWindow();
                const std::u16string message = ComposeScannerDriverMessage(major, minor, build);
                AppMessageBox(message, MB_OK);
                if (foreground) {
                    foreground->raise();
                    foreground->activateWindow();
                }
                TraceLog(eTraceApp, "%s", WideToUtf8String(message).c_str());
                return false;
            }
            RunStep(22, "colour depth");
            if (!CheckColourDepth()) {
                TraceLog(eTraceApp, "Wrong monitor depth");
                return false;
            }
        }
        RunStep(23, "start-up nesting");
        nesting.Enter();
        if (!restart && (!RunStep(24, "single instance check") || !CheckSingleInstance())) {
            TraceLog(eTraceApp, "More that one instant of QV running!");
            return false;
        }
        // The legacy-device flag: the platform memory blocks' allocation mode, decided once;
        // the system version is read once into its cache, which the version tests answer from.
        if (!restart) {
            InitGlobalMemoryMode();
            InitWindowsVersionCache();
        }
        if (!RunStep(25, "version information")) {
            return false;
        }
        if (!m_pVersionInfo)
            m_pVersionInfo = std::make_unique<CFileVersionInfo>();
        RunStep(26, "version resource");
        m_pVersionInfo->m_fileVersion.clear();
        m_pVersionInfo->Load(WideToUtf8String(ChooseVersionFile()), 1033);
        RunStep(27, "memory configuration");
        CheckMemoryConfiguration(GetVersionText(true));
        RunStep(28, "crash log version");
        if (CStackHandler* handler = CStackHandler::GetInstance())
            handler->SetAppVersion(WideToUtf8String(m_pVersionInfo->m_fileVersion));
        RunStep(29, "scanner-only scheme");
        ReadScannerOnlyScheme();
        if (!restart) {
            RunStep(30, "application settings keys");
            ReadApplicationVersionKey();
            ReadMenuColorTheme();
            ReadDeviceListTimerKey();
            RunStep(31, "splash window");
            ShowStartUpSplash();
            RunStep(32, "working folder");
            ShowStartUpText("Initialize preferences...", 41575);
            std::error_code error;
            if (!m_programFolder.empty())
                std::filesystem::current_path(std::filesystem::path(m_programFolder), error);
        }
        RunStep(33, "preferences and processing");
        if (!InitPreferencesAndProcessing())
            return false;
        RunStep(34, "stream factory check");
        // The debug manager tells no frame of its lines until step 61 gives it the new one (a
        // restart closes the old frame below).
        auto clearDebugManagerWindow = [] {
            if (auto* manager = dynamic_cast<CDebugManagerPC*>(GetDebugManager()))
                manager->SetNotifyWindow(nullptr);
        };
        if (gStreamFactory) {
            if (restart) {
                clearDebugManagerWindow();
            } else {
                RunStep(35, "hidden mode markers");
                ApplyHiddenModeMarkers(m_preferencesFolder);
            }
        }
        if (!restart) {
            RunStep(36, "debug manager");
            if (!GetDebugManager()) {
                SetDebugManager(new CDebugManagerPC);
                GetDebugManager()->LoadHelp();
            }
            clearDebugManagerWindow();
        }
        RunStep(37, restart ? "preview window hidden" : "registering components");
        if (restart) {
            if (IPreviewWindowLink* preview = GetPreviewWindowLink())
                if (QWidget* window = preview->GetWindow())
                    window->hide();
        } else {
            ReadMainWindowPlacement();
            CollectLanguagePresets(false);
            InitTransportRecord();
            ShowStartUpText("Registering Vantrel components...", 41876);
            RegisterShellFileTypes();
            ShowStartUpText("Setting up Vantrel userinterface...", 44172);
        }
        RunStep(38, "previous main frame");
        if (restart) {
            // The tool windows are made anew with the new user interface.
            SaveToolWindowStates();
            DestroyToolWindows();
        }
        if (m_pMainFrame) {
            // Restart: the old frame closes through its close handler; it is no longer the
            // application's frame, so its end does not end the program.
            CMainFrame* old = m_pMainFrame;
            m_pMainFrame = nullptr;
            SetAppMainWindow(nullptr);
            old->close();
        }
        if (restart) {
            // The image data was made anew for the new interface at step 33: nothing of the
            // old frame is left in it to clear.
            RunStep(39, "image data field");
        }
        RunStep(40, "documents");
        ClearQuitFlags();
        if (!RunStep(41, "document template", HasDocumentTemplate())) {
            return false;
        }
        if (!RunStep(42, "main frame")) {
            return false;
        }
        auto* frame = new CMainFrame;
        if (!frame->LoadFrame(kMainFrameResource, kMainFrameStyle, nullptr)) {
            delete frame;
            return false;
        }
        frame->hide();
        frame->SetUserInterfaceHost(&GetAppUserInterfaceHost());
        m_pMainFrame = frame;
        SetAppMainWindow(frame);
        StartShellOpen();
        // The first document: the child frame with the preview window.
        if (m_previewDocumentFactory)
            m_previewDocumentFactory(frame);
        QObject::connect(frame, &QObject::destroyed, [this, frame] {
            // The end of the application's own frame ends the event loop.
            if (m_pMainFrame == frame) {
                m_pMainFrame = nullptr;
                SetAppMainWindow(nullptr);
                if (m_bInEventLoop)
                    QCoreApplication::exit(0);
            }
        });
        RunStep(43, "main frame placement");
        RestoreMainWindowPlacement();
        if (restart)
            InstallImageDataProgress();
        RunStep(44, "tool manager");
        ShowStartUpText("Initialize tools...", 41576);
        EnsureToolManager();
        RunStep(45, "preview view", HasDocumentTemplate());
        if (IPreviewWindowLink* preview = GetPreviewWindowLink())
            preview->AttachView();
        RunStep(46, "tool windows");
        CreateToolWindows();
        if (!restart) {
            RunStep(47, "preload and host reservation");
            PreloadSystemLibraries(GetUserLinksIniPath());
            ReleaseHostReservation();
        }
        // 48. One current device link server where a 64-bit system's tray program relays.
        if (!RunStep(48, "device link server") || !StartDeviceLinkServer()) {
            return false;
        }
        RunStep(49, "preview window", HasDocumentTemplate());
        ShowStartUpText("Initialize Vantrel window...", 41578);
        if (IPreviewWindowLink* preview = GetPreviewWindowLink())
            preview->InitializeHardware();
        // The preview window holds the crop tool now: it is the tool a person starts with (the
        // detail window chose its pick tool when it was made).
        if (m_pToolManager)
            m_pToolManager->SelectTool(CToolManager::kCropTool);
        RunStep(50, "live video text");
        if (IPreviewWindowLink* preview = GetPreviewWindowLink(); preview && preview->GetCurrentDeviceType() == 1)
            ShowStartUpText("Initialize livevideo window...", 41577);
        // The tone generator and the live video windows come with a camera.
        RunStep(51, "tone generator and live video");
        CreateCameraWindows();
        ShowStartUpText("", 0);
        RunStep(52, "device diagnostics");
        UpdateDeviceDiagnostics();
        RunStep(53, "browser window");
        RestoreBrowserWindow();
        RunStep(54, "tool window display");
        m_bToolWindowDisplay = true;
        RunStep(55, "service menu");
        if (IsDebugMode())
            BuildServiceMenu();
        if (!restart)
            RunStep(56, "rich edit library");
        RunStep(57, "monitor profile poll");
        InitICMPollEvent();
        CreateICMPollThread();
        nesting.Leave();
        if (!restart) {
            RunStep(58, "remembered folders");
            if (!m_pLocationManager)
                m_pLocationManager = std::make_unique<CLocationManager>();
            m_pLocationManager->LoadLocations();
            InitExportFolder();
            if (gStreamFactory)
                CheckProgramFolders();
        }
        RunStep(59, "main frame to the front");
        const QWidget* browser = GetBrowserWindow(false);
        const QWidget* cardBrowser = GetBrowserWindow(true);
        if (m_pMainFrame && !(browser && browser->isVisible()) && !(cardBrowser && cardBrowser->isVisible())) {
            m_pMainFrame->raise();
            m_pMainFrame->activateWindow();
        }
        // The log window is made again in the interface's language; the scanner-only scheme
        // keeps it open.
        if (m_pLogWindowLink)
            m_pLogWindowLink->DestroyLogWindow();
        if (IsScannerOnlyScheme())
            ShowLogProgressWindow();
    }
    RunStep(60, "detail window");
    if (auto* detail = dynamic_cast<IDetailWindowLink*>(GetToolWindow(EToolWindow::eDetail)))
        detail->SelectLastView();
    RunStep(61, "debug manager window");
    if (auto* manager = dynamic_cast<CDebugManagerPC*>(GetDebugManager()); manager && m_pMainFrame)
        manager->SetNotifyWindow(ToWindowHandle(m_pMainFrame));
    m_bStartUpComplete = true;
    return true;
}
