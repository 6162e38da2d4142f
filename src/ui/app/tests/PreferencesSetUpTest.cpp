// The processing objects of start-up: a frame manager that cannot load its files is reported
// and its files moved aside (never deleted), the preferences reach the image data and are
// written at exit (also when the loop ended without the exit work), the export folder, and the
// card browser's closing, asked for by the application or by the program's own camera.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <QCoreApplication>
#include <QEvent>

#include "AppTestSupport.h"
#include "camera/capture/CameraPC.h"
#include "color/ICMColorManager.h"
#include "core/AppState.h"
#include "core/KeyCoderPC.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/Registry.h"
#include "core/TraceLog.h"
#include "film/FrameManager.h"
#include "platform/StringConversions.h"
#include "pipeline/ImageDataPC.h"
#include "settings/DebugManager.h"
#include "settings/ImageDescription.h"
#include "settings/Neutralization.h"
#include "settings/PreferencesPC.h"
#include "settings/Progress.h"
#include "ui/app/App.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/AppWindows.h"
#include "ui/previewwindow/PreviewCameraInterface.h"
#include "PeripheryTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace preferences_set_up_test {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class CFakeFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
};

class CFakePreviewWindow : public CQuietPreviewWindow {
public:
    ICaptureFlowLink* GetCaptureFlow() override { return &m_flow; }
    CFakeFlow m_flow;
};

using CFakePreviewView = CFakePreviewViewOf<CFakePreviewWindow>;

class PreferencesSetUpTest : public testing::Test {
protected:
    void SetUp() override {
        m_prefs = PrepareTracingPreferences();
        for (const char* name : {"FramesPref.xml", "FramesPref.prf", "FramesPref.xml_DAMAGED",
                                 "FramesPref.prf_DAMAGED", "Pref.xml", "Pref.prf"})
            fs::remove(m_prefs / name);
        fs::remove_all(m_prefs / "VorlaneFolder");
        SetMessageBoxPresenter(&m_presenter);
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
    }
    void TearDown() override {
        CApp::SetFrameManagerMaker(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
    }
    bool Start() {
        return m_app->InitInstance() && m_app->StartUp();
    }

    fs::path m_prefs;
    CTestDebugSink m_sink;
    CHeadlessMessageBoxPresenter m_presenter;
    std::unique_ptr<CApp> m_app;
};

TEST_F(PreferencesSetUpTest, ADamagedFrameFileIsReportedMovedAsideAndTheDefaultsUsed) {
    std::ofstream(m_prefs / "FramesPref.xml") << "<user frames/>";
    std::ofstream(m_prefs / "FramesPref.prf") << "binary frames";
    int made = 0;
    CApp::SetFrameManagerMaker([&made]() -> CFrameManager* {
        if (made++ == 0)
            throw std::runtime_error("damaged");
        return new CFrameManager;
    });
    ASSERT_TRUE(Start());

    const std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_text, u"The preference file seems to be damaged - preferences have been reset!.");
    EXPECT_EQ(boxes[0].m_type, 0x10u);
    EXPECT_EQ(made, 2);
    ASSERT_NE(GetFrameManager(), nullptr);
    EXPECT_FALSE(GetFrameManager()->GetFrames().empty()); // the built-in frames
    // The user's files are kept aside, byte for byte.
    EXPECT_FALSE(fs::exists(m_prefs / "FramesPref.xml"));
    EXPECT_FALSE(fs::exists(m_prefs / "FramesPref.prf"));
    EXPECT_EQ(ReadAll(m_prefs / "FramesPref.xml_DAMAGED"), "<user frames/>");
    EXPECT_EQ(ReadAll(m_prefs / "FramesPref.prf_DAMAGED"), "binary frames");
}

TEST_F(PreferencesSetUpTest, ASecondFailureLeavesNoFrameManagerAndStartUpGoesOn) {
    CApp::SetFrameManagerMaker([]() -> CFrameManager* { throw std::runtime_error("damaged"); });
    ASSERT_TRUE(Start());
    EXPECT_EQ(GetFrameManager(), nullptr);
    EXPECT_EQ(m_presenter.TakeShown().size(), 1u);
    EXPECT_NE(m_app->GetMainFrame(), nullptr);
}

// A rebuild of the user interface runs the set-up again over the same preferences and colour
// manager: a description left at resolution 0 reaches the new image data as 300, and the
// plug-in check of the first start is not run again.
TEST_F(PreferencesSetUpTest, ARebuildKeepsThePreferencesAndGivesTheImageDataResolution300) {
    const auto pluginChecks = [this] {
        // Trace lines reach the debug text through the main frame's queue.
        QCoreApplication::processEvents();
        int n = 0;
        for (const std::string& line : m_sink.m_lines)
            n += line.find("Checking Ruvo Plugin installations...") != std::string::npos;
        return n;
    };
    // The debug text shows the trace while its window is up.
    m_sink.m_window.show();
    m_sink.m_lines.clear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(pluginChecks(), 1);
    CPreferencesPC* preferences = GetAppPreferences();
    CColorManager* colours = m_app->GetColorManager();
    ASSERT_NE(preferences, nullptr);
    preferences->GetImageDescription()->m_resolution = 0;

    m_sink.m_lines.clear();
    m_app->SetRestartInProgress(true);
    const bool restarted = m_app->StartUp();
    m_app->SetRestartInProgress(false);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(GetAppPreferences(), preferences);
    EXPECT_EQ(m_app->GetColorManager(), colours);
    CImageDataPC* data = m_app->GetImageData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetDescription(), preferences->GetImageDescription());
    EXPECT_EQ(data->GetDescription()->m_resolution, 300);
    EXPECT_EQ(data->GetColorManager(), colours);
    EXPECT_NE(GetFrameManager(), nullptr);
    EXPECT_EQ(pluginChecks(), 0);
}

// The first start looks for the image host's plug-in folders: a host version in the machine
// store gets the program's own formats folder in its plug-in folder, and the install list is
// written anew in the preferences folder.
TEST_F(PreferencesSetUpTest, TheFirstStartChecksTheImageHostsPluginFolders) {
    CPeripheryFolder host;
    const std::string root = host.MakeFolder("Plug-ins");
    const std::string key = "SOFTWARE\\WOW6432Node\\Adobe\\Photoshop\\4.0";
    WriteRegistryString(key, eRegistryLocalMachine, "PluginPath", Utf8StringToWide(root));
    std::ofstream(m_prefs / "InstallList.txt") << "an earlier list";
    const bool started = Start();
    DeleteRegistryKey(eRegistryLocalMachine, key);
    ASSERT_TRUE(started);
    EXPECT_TRUE(fs::is_directory(fs::path(root) / "Vantrel Formats"));
    ASSERT_TRUE(fs::exists(m_prefs / "InstallList.txt"));
    EXPECT_NE(ReadAll(m_prefs / "InstallList.txt"), "an earlier list");
}

// Saving the preferences stores the image data's progress window under its state, hidden.
TEST_F(PreferencesSetUpTest, SavingThePreferencesStoresTheProgressWindowHidden) {
    ASSERT_TRUE(Start());
    CPreferencesPC* preferences = GetAppPreferences();
    ASSERT_NE(preferences, nullptr);
    auto* progress = dynamic_cast<QWidget*>(m_app->GetImageData()->GetProgress());
    ASSERT_NE(progress, nullptr);
    progress->setGeometry(40, 50, 300, 120);
    progress->show();
    CWindowState before;
    before.m_left = 1;
    before.m_top = 2;
    before.m_right = 3;
    before.m_bottom = 4;
    before.m_visible = 1;
    preferences->SetWindowState(17, before);
    m_app->SavePreferences();
    EXPECT_FALSE(progress->isVisible());
    const CWindowState stored = preferences->GetWindowState(17);
    EXPECT_EQ(stored.m_visible, 0);
    EXPECT_EQ(stored.m_right - stored.m_left, progress->frameGeometry().width());
    EXPECT_EQ(stored.m_bottom - stored.m_top, progress->frameGeometry().height());
}

// A preview view that records what the crop normalisation asks of it.
class CCropRecordingView : public CFakePreviewView {
public:
    void ResetBufferHandler(bool full) override { m_resets.push_back(full); }
    void UpdateCropTracker() override { ++m_trackerUpdates; }
    std::vector<bool> m_resets;
    int m_trackerUpdates = 0;
};

// The crop normalisation the histogram window has the application run: negative crop edges
// of the current description become the source's (left and top 0, right and bottom the
// source's width and height), others stay; only a change restarts the preview's buffer
// handler and shows the crop anew.
TEST_F(PreferencesSetUpTest, TheCropNormalisationReplacesOnlyNegativeEdgesByTheSourcesEdges) {
    ASSERT_TRUE(Start());
    CImageDataPC* data = m_app->GetImageData();
    ASSERT_NE(data, nullptr);
    CImageDescription* description = data->GetDescription();
    ASSERT_NE(description, nullptr);
    data->SetSource(CImageData::kSourceDevice);
    ASSERT_NE(data->GetCurrentSource(), nullptr);
    float width = 0.0f;
    float height = 0.0f;
    data->GetSourceExtent(width, height);
    // The test's unconnected scanner reports its length only (0 across).
    ASSERT_GT(width, 0.0f);
    IPreviewViewLink* savedView = m_app->GetPreviewView();
    CCropRecordingView view;
    m_app->SetPreviewView(&view);
    const struct {
        float in[4];  // left, top, right, bottom
        float out[4];
        bool changed;
    } cases[] = {
        {{1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 2.0f, 3.0f, 4.0f}, false},
        {{-1.0f, 2.0f, 3.0f, 4.0f}, {0.0f, 2.0f, 3.0f, 4.0f}, true},
        {{1.0f, -0.5f, -3.0f, 4.0f}, {1.0f, 0.0f, width, 4.0f}, true},
        {{-1.0f, -1.0f, -1.0f, -1.0f}, {0.0f, 0.0f, width, height}, true},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2] << " " << c.in[3]);
        description->m_cropLeft = c.in[0];
        description->m_cropTop = c.in[1];
        description->m_cropRight = c.in[2];
        description->m_cropBottom = c.in[3];
        view.m_resets.clear();
        view.m_trackerUpdates = 0;
        EXPECT_EQ(m_app->NormalizeCrop(), c.changed);
        EXPECT_EQ(description->m_cropLeft, c.out[0]);
        EXPECT_EQ(description->m_cropTop, c.out[1]);
        EXPECT_EQ(description->m_cropRight, c.out[2]);
        EXPECT_EQ(description->m_cropBottom, c.out[3]);
        EXPECT_EQ(view.m_resets, c.changed ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(view.m_trackerUpdates, c.changed ? 1 : 0);
    }
    m_app->SetPreviewView(savedView);
}

TEST_F(PreferencesSetUpTest, TheImageDataWorksOnThePreferencesRecords) {
    ASSERT_TRUE(Start());
    CPreferencesPC* preferences = GetAppPreferences();
    ASSERT_NE(preferences, nullptr);
    CImageDataPC* data = m_app->GetImageData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetCorrection(), preferences->GetImageCorrection());
    EXPECT_EQ(data->GetDescription(), preferences->GetImageDescription());
    EXPECT_EQ(data->GetColorManager(), m_app->GetColorManager());
    EXPECT_NE(data->GetColorManager(), nullptr);
    EXPECT_NE(GetFrameManager(), nullptr);
    EXPECT_TRUE(m_presenter.TakeShown().empty());
    // No export folder without "VorlaneFolder".
    EXPECT_EQ(preferences->GetVorlaneFolder(), nullptr);
    // The image data's progress positions reach the batch scan window (through the hook the
    // window sets while it exists).
    std::vector<std::int32_t> heard;
    SetBatchProgressHook([&heard](std::int32_t position, std::int32_t, std::int32_t) { heard.push_back(position); });
    ASSERT_NE(data->GetProgress(), nullptr);
    data->GetProgress()->SetPosition(7);
    SetBatchProgressHook(nullptr);
    EXPECT_EQ(heard, std::vector<std::int32_t>{7});
}

TEST_F(PreferencesSetUpTest, CameraModelAndNeutralisationPresetsComeFromThePreferences) {
    ASSERT_TRUE(Start());
    CPreferencesPC* preferences = GetAppPreferences();
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(m_app->GetPreferredCameraModel(), 99);
    preferences->SetCameraType(5);
    EXPECT_EQ(m_app->GetPreferredCameraModel(), 5);

    const int before = preferences->GetNeutralizationCount();
    EXPECT_EQ(m_app->GetNeutralizationPreset(before), nullptr);
    m_app->AddNeutralizationPreset(CNeutralization());
    ASSERT_EQ(preferences->GetNeutralizationCount(), before + 1);
    EXPECT_EQ(m_app->GetNeutralizationPreset(before), preferences->GetNeutralization(before));
}

TEST_F(PreferencesSetUpTest, TheExportFolderIsTheVorlaneFolderOfThePreferencesFolder) {
    fs::create_directories(m_prefs / "VorlaneFolder");
    ASSERT_TRUE(Start());
    const CFileSpec* folder = GetAppPreferences()->GetVorlaneFolder();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(fs::path(folder->GetPath()).lexically_normal(), (m_prefs / "VorlaneFolder/").lexically_normal());
}

TEST_F(PreferencesSetUpTest, ALoopThatEndsWithoutTheExitWorkStillWritesThePreferences) {
    ASSERT_TRUE(Start());
    const bool autoFocus = GetAppPreferences()->GetAutoFocus();
    GetAppPreferences()->SetAutoFocus(!autoFocus);
    fs::remove(m_prefs / "Pref.xml");
    ASSERT_FALSE(IsAppQuitting());
    m_app->ExitInstance();
    ASSERT_TRUE(fs::exists(m_prefs / "Pref.xml"));
    ASSERT_TRUE(fs::exists(m_prefs / "FramesPref.xml"));
    // Read back by a fresh preferences object.
    CPreferencesPC readBack;
    EXPECT_EQ(readBack.GetAutoFocus(), !autoFocus);
}

// Holding Ctrl while the program starts traces the keys that the preferences read from
// Pref.xml and write into it, in "xmllog.txt" of the log folder; without Ctrl nothing is.
TEST_F(PreferencesSetUpTest, CtrlHeldAtStartTracesThePreferencesKeysIntoTheKeyLog) {
    struct CCtrlHeld : IKeyStateSource {
        bool IsKeyHeld(int key) override { return key == eHeldKeyCtrl; }
    } ctrl;
    const fs::path log = fs::path(GetLogFolder()) / "xmllog.txt";
    fs::remove(log);
    // The first run writes Pref.xml at its exit; the second reads it.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        SetKeyStateSource(held ? &ctrl : nullptr);
        ASSERT_TRUE(Start());
        EXPECT_EQ(fs::exists(log), held && fs::exists(m_prefs / "Pref.xml"));
        m_app->ExitInstance();
        SetKeyStateSource(nullptr);
        ASSERT_TRUE(fs::exists(m_prefs / "Pref.xml"));
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!held) {
            EXPECT_FALSE(fs::exists(log));
        }
    }
    CKeyCoderPC::SetTraceEnabled(false);
    // The log is UTF-16LE; these lines are ASCII.
    std::string text = ReadAll(log);
    std::erase(text, '\0');
    const std::size_t read = text.find("ReadKeyEntry: Now searching for XML key:streamableVersion...\n");
    const std::size_t written = text.find("WriteKeyEntry (<key>streamableVersion</key>\n<integer>");
    ASSERT_NE(read, std::string::npos) << text.substr(0, 500);
    ASSERT_NE(written, std::string::npos) << text.substr(0, 500);
    EXPECT_LT(read, written);
    fs::remove(log);
}

TEST_F(PreferencesSetUpTest, TheCardBrowserClosesAtExitUnlessItShowsACameraThatKeepsIt) {
    CFakePreviewView view;
    m_app->SetPreviewView(&view);
    ASSERT_TRUE(Start());
    m_app->CreateBrowserWindow(m_app->GetToolManager(), &view);
    ASSERT_NE(m_app->GetToolWindow(EToolWindow::eCardBrowser), nullptr);
    // A camera, and a window whose view cannot say that it may close: it stays.
    m_app->CloseBrowserWindow();
    ASSERT_NE(m_app->GetToolWindow(EToolWindow::eCardBrowser), nullptr);
    // Without a camera it closes and is forgotten.
    view.m_window.m_deviceType = 0;
    m_app->CloseBrowserWindow();
    EXPECT_EQ(m_app->GetToolWindow(EToolWindow::eCardBrowser), nullptr);
    m_app->CloseBrowserWindow();
    EXPECT_TRUE(m_presenter.TakeShown().empty());
}

TEST_F(PreferencesSetUpTest, TheProgramsCameraReachesTheApplicationsWindows) {
    CFakePreviewView view;
    m_app->SetPreviewView(&view);
    ASSERT_TRUE(Start());
    std::unique_ptr<IPreviewCameraInterface> made = MakeDesktopCameraInterface();
    auto* camera = dynamic_cast<CCameraPC*>(static_cast<CPreviewCameraInterface*>(made.get())->GetCamera());
    ASSERT_NE(camera, nullptr);
    // The application's version text; no colour-device text while no driver device is current
    // (a camera without windows would answer with the model's name).
    EXPECT_FALSE(m_app->GetVersionText(false).empty());
    EXPECT_EQ(camera->GetSoftwareName(), m_app->GetVersionText(false));
    EXPECT_EQ(camera->GetModeText(1, "Torvenmark Q3D", "00001234"), "");
    // Host shooting's end closes the card browser by the application's rule: kept while a
    // camera is current and the view cannot say it may close, closed once a scanner is.
    m_app->CreateBrowserWindow(m_app->GetToolManager(), &view);
    ASSERT_NE(m_app->GetToolWindow(EToolWindow::eCardBrowser), nullptr);
    camera->StopHostShooting();
    ASSERT_NE(m_app->GetToolWindow(EToolWindow::eCardBrowser), nullptr);
    view.m_window.m_deviceType = 0;
    camera->StopHostShooting();
    EXPECT_EQ(m_app->GetToolWindow(EToolWindow::eCardBrowser), nullptr);
}

// The program's camera is made for the application's current image: it takes the user's
// capture preferences (body, the body's delay, aperture, shutter) at once, while its update
// phases stay open for the back that connects later and a cast shot due now waits for it.
TEST_F(PreferencesSetUpTest, TheProgramsCameraTakesTheCapturePreferencesBeforeABackConnects) {
    ASSERT_TRUE(Start());
    ASSERT_NE(m_app->GetImageData(), nullptr);
    CPreferences* preferences = GetAppPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->SetCameraType(105);
    preferences->SetBodySetting(105, 420);
    preferences->SetCaptureAperture(0x0038000A);
    preferences->SetCaptureShutter(0x0001007D);
    const std::int16_t marker = debugValue[38];
    debugValue[38] = 12345;
    std::unique_ptr<IPreviewCameraInterface> made = MakeDesktopCameraInterface();
    const std::int16_t markerAfter = debugValue[38];
    debugValue[38] = marker;
    auto* camera = dynamic_cast<CCameraPC*>(static_cast<CPreviewCameraInterface*>(made.get())->GetCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetCameraBodyCode(), 105);
    EXPECT_EQ(camera->GetCameraDelay(), 420);
    EXPECT_EQ(camera->GetAperture(), 0x0038000Au);
    EXPECT_EQ(camera->GetShutterTime(), 0x0001007Du);
    EXPECT_EQ(camera->GetBackUpdateFlags(), 0);
    EXPECT_EQ(markerAfter, 12345);
}

}  // namespace preferences_set_up_test
