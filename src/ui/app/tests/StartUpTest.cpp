// Start-up and shut-down of the application object on the off-screen platform: the steps in
// their order (first start and restart), the exit work when the main frame closes, a start-up
// that fails or throws, and the entry points around the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include <dlfcn.h>
#include <lcms2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include "color/ProfileFiles.h"
#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/PlatformPtr.h"
#include "core/ServiceLevel.h"
#include "core/SystemHelpers.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "platform/CrashSignals.h"
#include "platform/HostLock.h"
#include "platform/StringConversions.h"
#include "pipeline/ImageDataPC.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/StackHandler.h"
#include "settings/WindowState.h"
#include "ui/app/AboutTexts.h"
#include "ui/app/App.h"
#include "ui/app/DebugDescriptionDialog.h"
#include "ui/app/AppUserInterfaceHost.h"
#include "ui/app/DebugManagerPC.h"
#include "ui/app/EntryPoints.h"
#include "ui/frame/AboutDlg.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/ProgressPC.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/service/LogProgressWindow.h"
#include "AppTestSupport.h"
#include "testing/run/TestPaths.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace start_up_test {

// The numbers of the "CApp::StartUp step N" lines, in the order traced.
std::vector<int> StepNumbers(const std::vector<std::string>& lines) {
    static const std::regex pattern("CApp::StartUp step ([0-9]+):");
    std::vector<int> steps;
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_search(line, match, pattern))
            steps.push_back(std::stoi(match[1]));
    }
    return steps;
}

// The lines that contain the text, in order.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

// Top-level widgets other than the sink, after deferred deletions have run.
std::vector<QWidget*> OtherTopLevelWidgets(const CTestDebugSink& sink) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<QWidget*> others;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != &sink.m_window)
            others.push_back(widget);
    }
    return others;
}

class StartUpTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        m_sink.m_window.show();
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The run installed the Qt boxes; later tests keep the headless ones.
        UninstallQtPlatformInterfaces();
    }

    CTestDebugSink m_sink;
    std::unique_ptr<CApp> m_app;
};

TEST_F(StartUpTest, RunTracesRisingStepsOpensTheFrameAndClosesCleanly) {
    bool frameShown = false;
    bool progressWindow = false;
    bool progressShown = true;
    QString title;
    QTimer::singleShot(0, [&] {
        CMainFrame* frame = m_app->GetMainFrame();
        if (frame == nullptr) {
            // Nothing would close the run's loop: end it, so that the run fails instead of hanging.
            ADD_FAILURE() << "no main frame";
            QCoreApplication::exit(1);
            return;
        }
        frameShown = frame->isVisible();
        title = frame->windowTitle();
        // The image data's runs report in a progress window, hidden until one runs.
        if (CImageData* data = m_app->GetImageData()) {
            auto* progress = dynamic_cast<CProgressPC*>(data->GetProgress());
            progressWindow = progress != nullptr;
            progressShown = progress != nullptr && progress->isVisible();
        } else {
            ADD_FAILURE() << "no image data";
        }
        frame->close();
    });
    EXPECT_EQ(m_app->Run(), 0);
    EXPECT_TRUE(frameShown);
    EXPECT_TRUE(progressWindow);
    EXPECT_FALSE(progressShown);
    EXPECT_EQ(title, QStringLiteral("Vantrel"));

    const std::vector<int> steps = StepNumbers(m_sink.m_lines);
    std::vector<int> expected;
    for (int step = 1; step <= 61; ++step) {
        if (step != 39) // the restart's own step
            expected.push_back(step);
    }
    EXPECT_EQ(steps, expected);
    // Only the steps of the preview document, which this test's application has not got, do
    // nothing.
    for (int step : StepNumbers(LinesWith(m_sink.m_lines, "not built")))
        EXPECT_TRUE(step == 41 || step == 45 || step == 49) << step;

    std::vector<std::string> exitLines;
    for (const std::string& line : m_sink.m_lines) {
        for (const char* text : {"1.CApp::DoAppExitStuff", "2.CApp::DoAppExitStuff", "3.CApp::DoAppExitStuff",
                                 "4.CApp::DoAppExitStuff", "5.CApp::DoAppExitStuff", "6.CApp::DoAppExitStuff",
                                 "2.ExitInstance"}) {
            if (line.find(text) != std::string::npos)
                exitLines.push_back(text);
        }
    }
    const std::vector<std::string> expectedExit{"1.CApp::DoAppExitStuff", "2.CApp::DoAppExitStuff",
                                                "3.CApp::DoAppExitStuff", "4.CApp::DoAppExitStuff",
                                                "5.CApp::DoAppExitStuff", "6.CApp::DoAppExitStuff", "2.ExitInstance"};
    EXPECT_EQ(exitLines, expectedExit);
    EXPECT_TRUE(IsAppQuitting());
    EXPECT_TRUE(IsAppClosing());
    EXPECT_EQ(m_app->GetMainFrame(), nullptr);
    EXPECT_TRUE(OtherTopLevelWidgets(m_sink).empty());
    EXPECT_EQ(GetStartUpNesting(), 0);

    // A second close request does nothing.
    const std::size_t count = m_sink.m_lines.size();
    EXPECT_TRUE(m_app->DoAppExitStuff());
    EXPECT_EQ(m_sink.m_lines.size(), count);
    EXPECT_EQ(m_app->ExitInstance(), 0);
    EXPECT_EQ(m_sink.m_lines.size(), count);
}

// The splash shows the steps' progress texts, never their trace names, and its line is empty
// once the windows are made.
class CSplashPicture : public IResourceImageSource {
public:
    CSplashPicture() { SetResourceImageSource(this); }
    ~CSplashPicture() override { SetResourceImageSource(nullptr); }
    QPixmap LoadBitmap(const QString&) override {
        QPixmap pixmap(200, 100);
        pixmap.fill(Qt::gray);
        return pixmap;
    }
    QPixmap LoadIcon(int) override { return {}; }
};

TEST_F(StartUpTest, TheSplashShowsTheProgressTextsAndEndsEmpty) {
    const std::filesystem::path prefs = PrepareTracingPreferences();
    std::ofstream(prefs / "QV.ini") << "[Debug]\r\nLogEvent=1\r\nDebugMessageLevels=4\r\nShowSplashDialog=1\r\n";
    ResetDebugSettings();
    LoadDebugSettings();
    SetKeyboardLedsFolder((prefs / "no-leds").string()); // Caps Lock off
    CSplashPicture picture;
    std::vector<QString> shown;
    bool splashUp = false;
    QString last = QStringLiteral("unread");
    CApp::SetStartUpStepHook([&, this](int step) {
        // The splash's picture: start-up installs the language's pictures before.
        if (step == 31)
            SetResourceImageSource(&picture);
        CAboutDlg* splash = CAboutDlg::GetCurrent();
        if (splash && !splash->IsAboutMode() && (shown.empty() || shown.back() != splash->GetStartupText()))
            shown.push_back(splash->GetStartupText());
        if (step == 61) {
            splashUp = splash != nullptr;
            last = splash ? splash->GetStartupText() : last;
            QTimer::singleShot(0, [this] { m_app->GetMainFrame()->close(); });
        }
        return true;
    });
    EXPECT_EQ(m_app->Run(), 0);
    ASSERT_TRUE(splashUp) << "no start-up splash";
    EXPECT_EQ(last, QString());
    const std::set<QString> progress{QString(),
                                     QStringLiteral("Initialize preferences..."),
                                     QStringLiteral("Checking Ruvo Plugin installations..."),
                                     QStringLiteral("Setting up Vantrel userinterface..."),
                                     QStringLiteral("Initialize tools..."),
                                     QStringLiteral("Initialize task window..."),
                                     QStringLiteral("Initializing local 64 bit server..."),
                                     QStringLiteral("Initialize Vantrel window...")};
    for (const QString& text : shown)
        EXPECT_TRUE(progress.count(text)) << text.toStdString();
    EXPECT_NE(std::find(shown.begin(), shown.end(), QStringLiteral("Initialize Vantrel window...")), shown.end());
    if (CAboutDlg* splash = CAboutDlg::GetCurrent())
        splash->CloseNow();
    SetKeyboardLedsFolder("/sys/class/leds");
    PrepareTracingPreferences();
}

TEST_F(StartUpTest, RestartSkipsTheFirstStartStepsAndReplacesTheFrame) {
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(m_app->StartUp());
    CMainFrame* first = m_app->GetMainFrame();
    ASSERT_NE(first, nullptr);
    // Setup and Preferences of every frame run through the application's host.
    EXPECT_EQ(first->GetUserInterfaceHost(), &GetAppUserInterfaceHost());
    QPointer<CMainFrame> firstWatch(first);

    // The debug manager points at the running frame; while the restart replaces the frame it
    // points at none, and at its end at the new frame.
    auto* manager = dynamic_cast<CDebugManagerPC*>(GetDebugManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetNotifyWindow(), ToWindowHandle(first));
    WindowHandle duringRestart = first;
    CApp::SetStartUpStepHook([&](int step) {
        if (step == 38)
            duringRestart = manager->GetNotifyWindow();
        return true;
    });
    m_sink.m_lines.clear();
    m_app->SetRestartInProgress(true);
    ASSERT_TRUE(m_app->StartUp());
    m_app->SetRestartInProgress(false);
    CApp::SetStartUpStepHook(nullptr);
    EXPECT_EQ(duringRestart, nullptr);
    EXPECT_EQ(manager->GetNotifyWindow(), ToWindowHandle(m_app->GetMainFrame()));

    const std::set<int> skipped{3, 6, 10, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 30, 31, 32, 35, 36, 47, 56, 58};
    std::vector<int> expected;
    for (int step = 1; step <= 61; ++step) {
        if (!skipped.count(step))
            expected.push_back(step);
    }
    EXPECT_EQ(StepNumbers(m_sink.m_lines), expected);
    for (int step : StepNumbers(LinesWith(m_sink.m_lines, "not built")))
        EXPECT_TRUE(step == 41 || step == 45 || step == 49) << step;
    // The old frame was closed through its close handler; the new one is up; the program
    // did not start to quit.
    EXPECT_FALSE(LinesWith(m_sink.m_lines, "1.CApp::DoAppExitStuff").empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstWatch.isNull());
    ASSERT_NE(m_app->GetMainFrame(), nullptr);
    EXPECT_NE(m_app->GetMainFrame(), first);
    EXPECT_EQ(m_app->GetMainFrame()->GetUserInterfaceHost(), &GetAppUserInterfaceHost());
    EXPECT_TRUE(m_app->GetMainFrame()->isVisible());
    EXPECT_FALSE(IsAppQuitting());
    EXPECT_EQ(GetStartUpNesting(), 0);
}

// The hidden-mode marker files of the preferences folder are read by the first start: the
// service marker raises the service level, either marker switches debug mode on, and debug
// mode has the start build the service menu.
TEST_F(StartUpTest, TheMarkerFilesSwitchOnDebugModeAndTheStartBuildsTheServiceMenu) {
    const struct Case {
        const char* marker; // null: none
        int level;
        bool debug;
        int value49, value25;
    } cases[] = {{nullptr, 0, false, 0, 0}, {"Mensur5", 0, true, 0, 1}, {"KT7Unseal4", 100, true, 1, 0}};
    for (const Case& c : cases) {
        const std::filesystem::path prefs = PrepareTracingPreferences();
        for (const char* name : {"Mensur5", "KT7Unseal4"})
            std::filesystem::remove(prefs / name);
        if (c.marker)
            std::ofstream(prefs / c.marker) << "";
        SetServiceLevel(0);
        SetDebugMode(false);
        debugValue[49] = debugValue[18] = debugValue[25] = 0;
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        const std::string name = c.marker ? c.marker : "none";
        EXPECT_EQ(GetServiceLevel(), c.level) << name;
        EXPECT_EQ(IsDebugMode(), c.debug) << name;
        EXPECT_EQ(m_app->IsServiceMenuBuilt(), c.debug) << name;
        EXPECT_EQ(debugValue[49], c.value49) << name;
        EXPECT_EQ(debugValue[25], c.value25) << name;
        if (c.marker)
            std::filesystem::remove(prefs / c.marker);
    }
    SetServiceLevel(0);
    SetDebugMode(false);
    debugValue[49] = debugValue[18] = debugValue[25] = 0;
}

// The icon viewer comes back from its saved state as it was left: maximised, in its place,
// or closed.
TEST_F(StartUpTest, TheBrowserComesBackAsItWasLeft) {
    struct Case {
        const char* name;
        int left, top, right, bottom;
        bool visible;
    };
    const Case cases[] = {{"maximised", 40, 50, CWindowState::kMaximizedMarker, CWindowState::kMaximizedMarker, true},
                          {"in its place", 60, 70, 460, 470, true},
                          {"closed", 60, 70, 460, 470, false}};
    for (const Case& c : cases) {
        CWindowState state;
        state.m_left = c.left;
        state.m_top = c.top;
        state.m_right = c.right;
        state.m_bottom = c.bottom;
        state.m_visible = c.visible ? 1 : 0;
        // The state as the preferences read it, before the tool windows are made.
        CApp::SetStartUpStepHook([&state](int step) {
            if (step == 44)
                if (CPreferencesPC* preferences = GetAppPreferences())
                    preferences->SetWindowState(8, state);
            return true;
        });
        bool shown = false, maximized = false, enabled = false, found = false;
        QTimer::singleShot(0, [&, this] {
            if (QWidget* browser = m_app->GetBrowserWindow(false)) {
                found = true;
                shown = browser->isVisible();
                maximized = browser->isMaximized();
                enabled = browser->isEnabled();
            }
            m_app->GetMainFrame()->close();
        });
        EXPECT_EQ(m_app->Run(), 0) << c.name;
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(shown, c.visible) << c.name;
        EXPECT_EQ(maximized, c.right == CWindowState::kMaximizedMarker) << c.name;
        if (c.visible) {
            EXPECT_TRUE(enabled) << c.name;
        }
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        PrepareTracingPreferences();
    }
}

// With event logging and the log window asked for in QV.ini, the diagnostics step opens the
// debug description window at the place stored for it; without event logging it does not open
// it then.
TEST_F(StartUpTest, TheDiagnosticsStepOpensTheLogWindowWhereItWasLeft) {
    for (const bool logEvent : {true, false}) {
        const std::filesystem::path prefs = PrepareTracingPreferences();
        std::ofstream(prefs / "QV.ini") << "[Debug]\r\nLogEvent=" << (logEvent ? 1 : 0)
                                        << "\r\nShowLogMessageDialog=1\r\nDebugMessageLevels=4\r\n"
                                           "ShowSplashDialog=0\r\n";
        std::ofstream(prefs / "UserLinks.ini")
            << "[DebugDescriptionSection]\r\nDebugDescriptionKeyXPos=120\r\nDebugDescriptionKeyYPos=90\r\n";
        bool shown = false;
        QPoint place;
        CApp::SetStartUpStepHook([&, this](int step) {
            if (step == 21)
                if (CDebugDescriptionDialog* window = m_app->GetDebugDescriptionDialog()) {
                    shown = window->isVisible();
                    place = window->pos();
                }
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        EXPECT_EQ(shown, logEvent);
        if (logEvent) {
            EXPECT_EQ(place, QPoint(120, 90));
        }
        CApp::SetStartUpStepHook(nullptr);
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        std::filesystem::remove(prefs / "UserLinks.ini");
    }
    PrepareTracingPreferences();
}

// The first start decides the platform memory blocks' mode from the diagnostics settings it
// has just read: fixed blocks with the device manager switched off, heap arrays otherwise; a
// restart leaves the mode as it is.
TEST_F(StartUpTest, TheFirstStartDecidesTheMemoryModeFromTheDeviceManagerSetting) {
    bool useDeviceManager = false;
    CApp::SetStartUpStepHook([&useDeviceManager](int step) {
        if (step == 21)
            GetDebugSettings()->m_UseSTIManager = useDeviceManager;
        return true;
    });
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(m_app->StartUp());
    EXPECT_TRUE(IsGlobalMemoryMode());
    {
        CPlatformPtr block;
        ASSERT_NE(block.Alloc(64), nullptr);
        EXPECT_EQ(block.GetGlobalHandle(), block.GetData());
    }

    useDeviceManager = true;
    m_app->SetRestartInProgress(true);
    ASSERT_TRUE(m_app->StartUp());
    m_app->SetRestartInProgress(false);
    EXPECT_TRUE(IsGlobalMemoryMode());

    m_app = std::make_unique<CApp>();
    m_app->SetDebugDescriptionWindow(&m_sink);
    PrepareTracingPreferences();
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(m_app->StartUp());
    EXPECT_FALSE(IsGlobalMemoryMode());
}

// The first start loads the libraries that UserLinks.ini asks for and then gives up the host's
// address reservation; a user-interface restart does neither.
TEST_F(StartUpTest, OnlyTheFirstStartPreloadsTheListedLibrariesAndReleasesTheReservation) {
    const std::filesystem::path prefs = PrepareTracingPreferences();
    auto listed = [&](const char* name) {
        const std::filesystem::path path = prefs / name;
        std::filesystem::remove(path);
        std::filesystem::copy_file(vantrel::testing::TestPath("VANTREL_PRELOAD_PROBE"), path);
        return path.string();
    };
    auto isLoaded = [](const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr; };
    const std::string atStart = listed("preload-at-start.so");
    const std::string atRestart = listed("preload-at-restart.so");
    std::ofstream(prefs / "UserLinks.ini") << "[PreloadDLLS]\r\n" << atStart << "=1\r\n";
    int reservation = 0;
    EntrySetVMBaseAddress(&reservation);
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(m_app->StartUp());
    EXPECT_TRUE(isLoaded(atStart));
    EXPECT_EQ(GetHostReservationBase(), nullptr);

    std::ofstream(prefs / "UserLinks.ini") << "[PreloadDLLS]\r\n" << atRestart << "=1\r\n";
    EntrySetVMBaseAddress(&reservation);
    m_app->SetRestartInProgress(true);
    ASSERT_TRUE(m_app->StartUp());
    m_app->SetRestartInProgress(false);
    EXPECT_FALSE(isLoaded(atRestart));
    EXPECT_EQ(GetHostReservationBase(), &reservation);
    EntrySetVMBaseAddress(nullptr);
    std::filesystem::remove(prefs / "UserLinks.ini");
}

// The native 64-bit test answers only from a filled version cache: the first start fills it
// before it reads the version resource, long before the plug-in check asks for it.
TEST_F(StartUpTest, TheFirstStartFillsTheWindowsVersionCache) {
    ResetWindowsVersionCache();
    ASSERT_FALSE(IsNativeX64());
    bool filledAtVersionStep = false;
    CApp::SetStartUpStepHook([&filledAtVersionStep](int step) {
        if (step == 25)
            filledAtVersionStep = IsNativeX64();
        return true;
    });
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(m_app->StartUp());
#if defined(__x86_64__)
    EXPECT_TRUE(filledAtVersionStep);
#endif
    std::string name;
    int id = -1;
    EXPECT_TRUE(GetWindowsVersion(name, id));
    EXPECT_EQ(id, eWindowsVista);
    EXPECT_EQ(name, "Microsoft Windows Vista");
}

TEST_F(StartUpTest, InitInstanceCopiesTheProcessorsSse2BitIntoTheSse2Switch) {
    SetSse2Enabled(false);
    ASSERT_TRUE(m_app->InitInstance());
    EXPECT_EQ(IsSse2Enabled(), GetDetectedSse2());
#if defined(__x86_64__)
    EXPECT_TRUE(IsSse2Enabled());  // every 64-bit x86 processor has SSE2
#endif
}

// The catalogue's error boxes hide the application's progress window for their time and show
// it again; when it was not showing, the window in front comes back to the top after the box
// instead. A box asked for on a worker thread switches the window on the user-interface thread.
// The first start warns once about the program sub-folders that are missing, in the checked
// order; the restart of the user interface does not check again.
TEST_F(StartUpTest, TheFirstStartWarnsOfMissingProgramFoldersAndTheRestartDoesNot) {
    const std::filesystem::path program =
        std::filesystem::temp_directory_path() / ("vantrel-start-up-folders-" + std::to_string(::getpid()));
    std::filesystem::remove_all(program);
    for (const char* name : {"Colormaps", "DLLS", "ShellHandlers", "Firmware", "Plugins", "Settings", "Profiles"})
        std::filesystem::create_directories(program / name);
    const std::string folder = program.string() + "/";
    CHeadlessMessageBoxPresenter presenter;
    CFileSpec running;
    std::vector<CMessageBoxRequest> warnings;
    // The program folder is replaced for the check's step only.
    CApp::SetStartUpStepHook([&](int step) {
        SetMessageBoxPresenter(&presenter);
        if (step == 58) {
            running = GetAppFolderSpec();
            CFileSpec checked;
            checked.SetPath(folder);
            SetAppFolderSpec(checked);
        } else if (step == 59) {
            SetAppFolderSpec(running);
            for (const CMessageBoxRequest& box : presenter.TakeShown())
                if (box.m_text.find(u"subfolder(s)") != std::u16string::npos)
                    warnings.push_back(box);
        }
        return true;
    });
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(m_app->StartUp());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].m_type, 48u);
    EXPECT_EQ(WideToUtf8String(warnings[0].m_text),
              "WARNING!\n\nFollowing subfolder(s) is/are missing (or renamed) in the application folder.\n"
              "This could prevent the application to work properly:\n\n" +
                  folder + "Misc\n" + folder + "Language\n");

    warnings.clear();
    m_app->SetRestartInProgress(true);
    ASSERT_TRUE(m_app->StartUp());
    m_app->SetRestartInProgress(false);
    EXPECT_TRUE(warnings.empty());
    CApp::SetStartUpStepHook(nullptr);
    SetMessageBoxPresenter(nullptr);
    std::filesystem::remove_all(program);
}

TEST_F(StartUpTest, CatalogueErrorBoxesHideTheProgressWindowForTheirTime) {
    struct CRecordingPresenter : CHeadlessMessageBoxPresenter {
        int ShowBox(const CMessageBoxRequest& request) override {
            m_progressShownDuringBox.push_back(m_progress != nullptr && m_progress->isVisible());
            return CHeadlessMessageBoxPresenter::ShowBox(request);
        }
        QWidget* m_progress = nullptr;
        std::vector<bool> m_progressShownDuringBox;
    } presenter;
    CApp::SetStartUpStepHook([&presenter](int) {
        SetMessageBoxPresenter(&presenter);
        return true;
    });
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(m_app->StartUp());
    CMessageFactory* factory = GetMessageFactory();
    ASSERT_NE(factory, nullptr);
    QWidget progress;
    progress.show();
    m_app->SetProgressWindowSource([&progress] { return &progress; });
    presenter.m_progress = &progress;
    presenter.TakeShown();

    factory->ShowError("Disk full");
    std::vector<CMessageBoxRequest> boxes = presenter.TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_text, u"Disk full");
    EXPECT_FALSE(boxes[0].m_restoreForeground);
    EXPECT_TRUE(progress.isVisible());

    progress.hide();
    factory->ShowError("Disk still full");
    boxes = presenter.TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].m_restoreForeground);
    EXPECT_FALSE(progress.isVisible());

    progress.show();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        factory->ShowError("From a worker");
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(presenter.TakeShown().size(), 1u);
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(presenter.m_progressShownDuringBox, (std::vector<bool>{false, false, false}));

    m_app->SetProgressWindowSource(nullptr);
    CApp::SetStartUpStepHook(nullptr);
    SetMessageBoxPresenter(nullptr);
}

// With the scanner-only scheme the log window is open at the end of start-up, made anew by a
// restart; without it none is opened.
TEST_F(StartUpTest, TheScannerOnlySchemeOpensTheLogWindowAgainOnARestart) {
    InstallLogProgressWindow(*m_app);
    bool scannerOnly = true;
    CApp::SetStartUpStepHook([&scannerOnly](int step) {
        if (step == 33)
            SetScannerOnlyScheme(scannerOnly);
        return true;
    });
    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(m_app->StartUp());
    QPointer<QWidget> first = m_app->GetLogProgressWindow();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());

    m_app->SetRestartInProgress(true);
    ASSERT_TRUE(m_app->StartUp());
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(m_app->GetLogProgressWindow(), nullptr);
    EXPECT_TRUE(m_app->GetLogProgressWindow()->isVisible());
    EXPECT_EQ(m_app->GetLogProgressWindow(), GetLogWindow());

    scannerOnly = false;
    ASSERT_TRUE(m_app->StartUp());
    m_app->SetRestartInProgress(false);
    EXPECT_EQ(m_app->GetLogProgressWindow(), nullptr);
    EXPECT_EQ(GetLogWindow(), nullptr);
    SetScannerOnlyScheme(false);
}

// Start-up lists the installed profiles by kind and installs the crash filter: a crash after
// it leaves its report in the crash log.
TEST_F(StartUpTest, StartUpListsTheProfilesAndACrashAfterItIsReported) {
    const std::filesystem::path profiles =
        std::filesystem::temp_directory_path() / ("vantrel-start-up-icc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(profiles);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(srgb, (profiles / "display.icc").c_str()));
    cmsCloseProfile(srgb);
    SetSystemProfileFolders({profiles.string()});
    ClearProfileLists();
    // The crash log's folder (an earlier test may have removed the preferences folder).
    std::filesystem::create_directories(GetLogFolder());

    ASSERT_TRUE(m_app->InitInstance());
    ASSERT_TRUE(m_app->StartUp());
    const auto& rgb = GetInstalledProfileList(1);
    EXPECT_NE(std::find_if(rgb.begin(), rgb.end(),
                           [](const auto& entry) { return entry.first.find("display.icc") != std::string::npos; }),
              rgb.end());
    SetSystemProfileFolders({});
    std::filesystem::remove_all(profiles);

    ASSERT_TRUE(IsCrashFilterInstalled());
    CStackHandler* handler = CStackHandler::GetInstance();
    ASSERT_NE(handler, nullptr);
    const std::string log = handler->GetCrashLogPath();
    std::filesystem::remove(log);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::raise(SIGSEGV);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    std::ifstream in(log);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("SIGSEGV"), std::string::npos) << report;
    EXPECT_NE(report.find("Stack trace:"), std::string::npos) << report;
    std::filesystem::remove(log);
}

TEST_F(StartUpTest, AFailingStepEndsWithResult1AndNoWindowLeft) {
    for (int failing : {24, 25, 41, 42, 48}) {
        CApp::SetStartUpStepHook([failing](int step) { return step != failing; });
        EXPECT_EQ(m_app->Run(), 1) << failing;
        EXPECT_TRUE(OtherTopLevelWidgets(m_sink).empty()) << failing;
        EXPECT_EQ(m_app->GetMainFrame(), nullptr);
        EXPECT_EQ(GetStartUpNesting(), 0) << failing;
        const std::vector<int> steps = StepNumbers(m_sink.m_lines);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), failing);
        m_sink.m_lines.clear();
    }
}

TEST_F(StartUpTest, AThrowingStepShowsTheFatalBoxAndPassesTheExceptionOn) {
    CHeadlessMessageBoxPresenter recorder;
    for (int throwing : {30, 45}) {
        CApp::SetStartUpStepHook([&recorder, throwing](int step) -> bool {
            // The run installed the Qt boxes; the test records them instead.
            SetMessageBoxPresenter(&recorder);
            if (step == throwing)
                throw std::runtime_error("step failure");
            return true;
        });
        bool caught = false;
        try {
            EntryRunVantrelDLL(*m_app, nullptr);
        } catch (const std::runtime_error& error) {
            caught = std::string(error.what()) == "step failure";
        }
        EXPECT_TRUE(caught) << throwing;
        const std::vector<CMessageBoxRequest> boxes = recorder.TakeShown();
        ASSERT_EQ(boxes.size(), 1u) << throwing;
        EXPECT_EQ(boxes[0].m_text, u"An unrecoverable error has occurred.\nVantrel will be terminated immediately.");
        EXPECT_EQ(boxes[0].m_caption, u"Vantrel: Fatal Error");
        EXPECT_EQ(boxes[0].m_type, 0x50010u);
        EXPECT_TRUE(boxes[0].m_ownerless);
        EXPECT_TRUE(OtherTopLevelWidgets(m_sink).empty()) << throwing;
        EXPECT_EQ(GetStartUpNesting(), 0);
    }
    SetMessageBoxPresenter(nullptr);
}

TEST_F(StartUpTest, RunHoldsTheHostLockOpenedByName) {
    CHostLock hostLock;
    ASSERT_EQ(hostLock.Create("StartUpTestLock"), 0);
    CApp::SetStartUpStepHook([](int step) { return step != 24; });
    EXPECT_EQ(EntryRunVantrelDLL(*m_app, u"StartUpTestLock"), 1);
    EXPECT_TRUE(IsHostMutexHeld());
    ReleaseHostMutex();
    // A name nobody created is no error and creates nothing.
    EXPECT_EQ(EntryRunVantrelDLL(*m_app, u"NoSuchHostLock"), 1);
    EXPECT_FALSE(IsHostMutexHeld());
    EXPECT_FALSE(std::filesystem::exists(GetHostLockPath("NoSuchHostLock")));
    // Names that would leave the lock folder are refused.
    EXPECT_EQ(EntryRunVantrelDLL(*m_app, u"../StartUpTestLock"), 1);
    EXPECT_FALSE(IsHostMutexHeld());
}

TEST(EntryPoints, CommandLinePathIsReplacedAndMadeAbsolute) {
    EntrySetCmdLineArg(u"/data/shot.ruv");
    EXPECT_EQ(GetCommandLinePath(), u"/data/shot.ruv");
    EntrySetCmdLineArg(nullptr);
    EXPECT_EQ(GetCommandLinePath(), u"");
    EntrySetCmdLineArg(u"/data/shot.ruv");
    EntrySetCmdLineArg(u"");
    EXPECT_EQ(GetCommandLinePath(), u"");
    // Relative to the folder of the call, not to the program folder start-up moves to.
    EntrySetCmdLineArg(u"films/../shot 1.ruv");
    EXPECT_EQ(WideToUtf8String(GetCommandLinePath()), (std::filesystem::current_path() / "shot 1.ruv").string());
    SetCommandLinePath(u"");
}

TEST(EntryPoints, OleInitialisationNamesThePrivateClipboardType) {
    {
        CApp app;
        EXPECT_TRUE(EntryOLEInitialise(app));
        EXPECT_EQ(app.GetClipboardFormat(), "application/x-qv-clipboard-format");
    }
    CApp unwanted;
    unwanted.SetOleWanted(false);
    EXPECT_TRUE(EntryOLEInitialise(unwanted));
    EXPECT_EQ(unwanted.GetClipboardFormat(), "");
}

TEST_F(StartUpTest, DamagedSettingsFilesGiveTheDefaults) {
    const std::filesystem::path prefs = PrepareTracingPreferences();
    std::ofstream(prefs / "QV.ini", std::ios::binary) << std::string("[Debug\x01\xff\nLogEvent\0=\xfe\n[[", 22);
    std::ofstream(prefs / "UserLinks.ini", std::ios::binary) << std::string("\xff\xfe[\0\0=\n", 7);
    ASSERT_TRUE(m_app->InitInstance());
    EXPECT_TRUE(m_app->StartUp());
    ASSERT_NE(GetDebugSettings(), nullptr);
    EXPECT_FALSE(GetDebugSettings()->m_LogEvent);
    EXPECT_NE(m_app->GetMainFrame(), nullptr);
    std::filesystem::remove(prefs / "UserLinks.ini");
}

}  // namespace start_up_test
