// Switching the shown file (the write question, the title, camera files in scanner-only
// mode, a failing switch), the removal of images from the browser list, the approval level
// of a raw file and the progressive lines of a shot.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include "ui/preview/BufferHandler.h"
#include "core/RegionPC.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "pipeline/ImageBuffer.h"
#include "settings/ImageDescription.h"
#include "testing/FolderThumbnailHandler.h"
#include "color/ProfileFiles.h"
#include "color/tests/ColorTestProfiles.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/FrameColorLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/SbEx.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"

namespace shown_file_test {

namespace fs = std::filesystem;

class ShownFileTest : public testing::Test {
protected:
    void SetUp() override {
        SetStreamFactory(new CStreamFactoryPC);
        m_folder = fs::temp_directory_path() / "vantrel-shown-file";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_window = m_rig.MakeWindow();
        auto flow = std::make_unique<CFileFlow>();
        m_flow = flow.get();
        m_window->SetCaptureFlow(std::move(flow));
        m_window->m_showMessage = [this](const QString& text) { m_messages.push_back(text); };
        m_window->m_askOkCancel = [this](const QString& text) {
            m_questions.push_back(text);
            return m_answerOk;
        };
    }
    void TearDown() override {
        m_window.reset();
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_folder, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, ignored);
        fs::remove_all(m_folder, ignored);
        SetStreamFactory(nullptr);
    }
    std::string RawFile(const std::string& name, int level) {
        const std::string path = (m_folder / name).string();
        std::vector<std::uint16_t> lines(8 * 6 * 3, 0x1234);
        WriteRawScanFile(SpecOfPath(path), 8, 6, lines, level);
        return path;
    }
    QString Title() { return m_rig.m_frame.windowTitle(); }

    CWindowRig m_rig;
    fs::path m_folder;
    std::unique_ptr<CPreviewWindow> m_window;
    CFileFlow* m_flow = nullptr;
    QStringList m_messages;
    QStringList m_questions;
    bool m_answerOk = false;
};

TEST_F(ShownFileTest, AFileWithoutWritePermissionAsksAndCancelKeepsTheOldImage) {
    const std::string first = RawFile("first.ruv", 0);
    const std::string locked = RawFile("locked.ruv", 0);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(first), 0, false, 0));
    EXPECT_EQ(Title(), QString::fromStdString("Vantrel - " + first));
    EXPECT_TRUE(m_questions.isEmpty());
    EXPECT_EQ(m_rig.m_app.GetRecentFiles().front(), QString::fromStdString(first).toStdU16String());
    CImageDescription& d = m_rig.m_description;
    d.m_cropLeft = 1.0f;
    d.m_cropBottom = 4.0f;
    m_rig.m_data.GetStatusRecord().text = "left over";

    const bool hadImage = m_window->HasPreviewImage();
    EXPECT_FALSE(m_window->SwitchToFile(SpecOfPath(locked), 0, false, 0));
    EXPECT_EQ(m_window->HasPreviewImage(), hadImage);
    EXPECT_EQ(m_flow->m_switches, 1);
    ASSERT_EQ(m_questions.size(), 1);
    EXPECT_EQ(m_questions[0].toStdString(),
              locked + " is not writeable.\n\n1.Check your write permissions.\n2.Check if the file is locked.\n"
                       "3.Check if the directory is writeable.\n\nContinue anyway?");
    EXPECT_EQ(Title(), QString::fromStdString("Vantrel - " + first));
    EXPECT_EQ(m_flow->m_file.GetName(), "first.ruv");
    EXPECT_FLOAT_EQ(d.m_cropLeft, 1.0f);
    EXPECT_FLOAT_EQ(d.m_cropBottom, 4.0f);
    EXPECT_FALSE(m_rig.m_data.GetStatusRecord().busy);
    EXPECT_TRUE(m_rig.m_data.GetStatusRecord().text.empty());
    EXPECT_FALSE(m_window->IsSwitchingFile());

    m_answerOk = true;
    EXPECT_TRUE(m_window->SwitchToFile(SpecOfPath(locked), 0, false, 0));
    EXPECT_EQ(Title(), QString::fromStdString("Vantrel - " + locked));
    // The file's protection is never touched.
    struct stat status {};
    ASSERT_EQ(stat(locked.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0444u);
}

TEST_F(ShownFileTest, ASwitchReadsTheInstalledColourProfilesAgain) {
    // A profile installed while the program runs is found by its description once a file is
    // switched to, and one removed meanwhile is no longer offered.
    colortest::ClearColorFolder();
    SetSystemProfileFolders({(m_folder / "no-system-profiles").string()});
    colortest::SaveSRGB("Old Screen.icm", cmsSigDisplayClass, "Old Screen RGB");
    RefreshProfileLists();
    ASSERT_EQ(LookUpProfileFileName(1, "Old Screen RGB"), "Old Screen.icm");
    fs::remove(colortest::ColorFolder() + "/Old Screen.icm");
    colortest::SaveSRGB("Late Screen.icm", cmsSigDisplayClass, "Late Screen RGB");
    EXPECT_EQ(LookUpProfileFileName(1, "Late Screen RGB"), "");

    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(RawFile("profiles.ruv", 0)), 0, false, 0));
    EXPECT_EQ(LookUpProfileFileName(1, "Late Screen RGB"), "Late Screen.icm");
    EXPECT_EQ(LookUpProfileFileName(1, "Old Screen RGB"), "");
    ClearProfileLists();
    colortest::ClearColorFolder();
    SetSystemProfileFolders({});
}

TEST_F(ShownFileTest, ACameraFileInScannerOnlyModeIsRefusedBeforeAnySwitch) {
    CRecordingBrowser browser;
    browser.m_cameraFiles = true;
    m_window->SetImageBrowser(&browser);
    SetScannerOnlyScheme(true);
    const std::string path = RawFile("shot.ruvr", 0);
    const CFileSpec spec = SpecOfPath(path);
    EXPECT_FALSE(m_window->OpenFileInPreview(&spec, -1, 0));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0].toStdString(),
              "File: " + path +
                  "\n\nThe file is not supported by Vantrel when running in scanner mode only.\n\nSolution: Switch "
                  "back to normal mode in the preference dialog.");
    EXPECT_EQ(m_flow->m_switches, 0);
    EXPECT_FALSE(Title().contains("shot.ruvr"));

    SetScannerOnlyScheme(false);
    EXPECT_TRUE(m_window->OpenFileInPreview(&spec, -1, 0));
    EXPECT_EQ(m_flow->m_switches, 1);
}

TEST_F(ShownFileTest, ASwitchThatThrowsAnswersFalseAndClearsItsState) {
    m_flow->m_throws = true;
    const std::string path = RawFile("broken.ruv", 0);
    EXPECT_FALSE(m_window->SwitchToFile(SpecOfPath(path), 0, false, 0));
    EXPECT_FALSE(m_window->IsSwitchingFile());
    EXPECT_FALSE(m_rig.m_data.GetStatusRecord().busy);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains("the file went away"));
}

// The browser and detail window messages reach their neighbours.
class CFeedbackDetailWindow : public IPreviewDetailWindow {
public:
    bool IsWindowVisible() override { return true; }
    bool HasView() override { return true; }
    void KillUpdate(std::uint32_t) override {}
    void UpdateFeedbackAll(int first, int view, int mode) override { m_calls.push_back({first, view, mode}); }
    void UpdateCorrected_TS(int, int) override {}
    bool IsFullRefreshMarked() override { return false; }
    void ClearFullRefreshMark() override {}
    std::vector<std::vector<int>> m_calls;
};

class CTwoViewerBrowser : public CRecordingBrowser {
public:
    IPreviewBrowserViewer* GetSecondViewer() override { return &m_second; }
    CRecordingViewer m_second;
};

TEST_F(ShownFileTest, BrowserAndDetailMessagesReachTheirNeighbours) {
    CTwoViewerBrowser browser;
    m_window->SetImageBrowser(&browser);
    CFeedbackDetailWindow detail;
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    CPreviewNeighbours neighbours = view->GetNeighbours();
    neighbours.detailWindow = &detail;
    view->SetNeighbours(neighbours);

    const struct {
        unsigned message;
        std::uintptr_t wParam;
        int refreshes, layouts, secondLayouts, infoCloses, feedbacks;
    } cases[] = {
        {30313, 0, 1, 0, 0, 0, 0},
        // From an information window closed with Alt held (wParam names it).
        {30316, 0, 0, 0, 0, 0, 0},
        {30316, 1, 0, 1, 1, 1, 0},
        {30340, 0, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        browser.m_viewer = CRecordingViewer();
        browser.m_second = CRecordingViewer();
        detail.m_calls.clear();
        m_window->SendMessage(c.message, c.wParam, 0);
        EXPECT_EQ(browser.m_viewer.m_refreshes, c.refreshes) << c.message;
        EXPECT_EQ(browser.m_viewer.m_layouts, c.layouts) << c.message;
        EXPECT_EQ(browser.m_second.m_layouts, c.secondLayouts) << c.message;
        EXPECT_EQ(browser.m_viewer.m_infoCloses, c.infoCloses) << c.message;
        EXPECT_EQ(browser.m_second.m_infoCloses, c.infoCloses) << c.message;
        ASSERT_EQ(static_cast<int>(detail.m_calls.size()), c.feedbacks) << c.message;
        if (c.feedbacks) {
            EXPECT_EQ(detail.m_calls[0], (std::vector<int>{0, -1, 2}));
        }
    }

    neighbours.detailWindow = nullptr;
    view->SetNeighbours(neighbours);
}

// A detail window that records how often its views were stopped and their limits dropped.
class CStoppingDetailWindow : public CFeedbackDetailWindow {
public:
    void StopAllViews() override { ++m_stops; }
    void InvalidateCentreLimits() override { ++m_invalidations; }
    int m_stops = 0;
    int m_invalidations = 0;
};

TEST_F(ShownFileTest, ASwitchAndAClearStopTheDetailViewsAndGoBackToTheCropTool) {
    CRecordingBrowser browser;
    m_window->SetImageBrowser(&browser);
    CToolManager* tools = m_rig.m_app.EnsureToolManager();
    m_window->InitToolHandlers(tools);
    ASSERT_EQ(m_window->GetToolManager(), tools);
    tools->SetTool(CToolManager::kColorPickTool, new CToolHandler(nullptr, QCursor(), nullptr));
    CStoppingDetailWindow detail;
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    CPreviewNeighbours neighbours = view->GetNeighbours();
    neighbours.detailWindow = &detail;
    view->SetNeighbours(neighbours);

    // A refused switch leaves the views and the tool alone.
    tools->SelectTool(CToolManager::kColorPickTool);
    m_flow->m_opens = false;
    EXPECT_FALSE(m_window->SwitchToFile(SpecOfPath(RawFile("refused.ruv", 0)), 0, false, 0));
    EXPECT_EQ(detail.m_stops, 0);
    EXPECT_EQ(tools->GetCurrentIndex(), CToolManager::kColorPickTool);

    QWidget* final = m_window->GetControl(kScanFinalButton);
    ASSERT_NE(final, nullptr);
    final->setEnabled(false);
    m_flow->m_opens = true;
    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(RawFile("shown.ruv", 0)), 0, false, 0));
    // A shown file can be saved: the final-scan button follows the switch.
    EXPECT_TRUE(final->isEnabledTo(m_window.get()));
    EXPECT_EQ(detail.m_stops, 1);
    EXPECT_EQ(detail.m_invalidations, 1);
    EXPECT_EQ(tools->GetCurrentIndex(), CToolManager::kCropTool);

    tools->SelectTool(CToolManager::kColorPickTool);
    m_window->ClearShownImage();
    EXPECT_EQ(m_flow->m_closes, 1);
    EXPECT_EQ(detail.m_stops, 2);
    EXPECT_EQ(detail.m_invalidations, 2);
    EXPECT_EQ(tools->GetCurrentIndex(), CToolManager::kCropTool);
    EXPECT_EQ(browser.m_viewer.m_repaints, 1);
    EXPECT_FALSE(m_window->HasPreviewImage());
    EXPECT_EQ(Title(), QString("Vantrel"));

    neighbours.detailWindow = nullptr;
    view->SetNeighbours(neighbours);
}

// A visible off-screen parameters window that keeps its lines.
class CRecordingOffscreenParams : public IOffscreenParamWindow {
public:
    bool IsWindowVisible() override { return m_visible; }
    void Refresh() override {}
    void Log(const std::string& line) override { m_lines.push_back(line); }
    bool m_visible = true;
    std::vector<std::string> m_lines;
};

TEST_F(ShownFileTest, ASwitchStopsWaitingForAFullResolutionPictureItWillNotGet) {
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    CRecordingOffscreenParams params;
    CPreviewNeighbours neighbours = view->GetNeighbours();
    neighbours.offscreenParams = &params;
    view->SetNeighbours(neighbours);
    ASSERT_TRUE(view->SetWaitHiresResult(true, true));
    params.m_lines.clear();
    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(RawFile("waiting.ruv", 0)), 0, false, 0));
    EXPECT_FALSE(view->IsWaitingForHiresResult());
    EXPECT_EQ(params.m_lines, (std::vector<std::string>{"CPreviewWindow::SwitchToFile m_WaitHiresResult = false"}));
    // A hidden window is not written to.
    params.m_visible = false;
    params.m_lines.clear();
    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(RawFile("next.ruv", 0)), 0, false, 0));
    EXPECT_TRUE(params.m_lines.empty());
    neighbours.offscreenParams = nullptr;
    view->SetNeighbours(neighbours);
}

// The colour manager's side of a monitor profile change, and the setup sheet's colour page.
class CRecordingColorLink : public IFrameColorLink {
public:
    bool HasColorManager() override { return m_hasManager; }
    void ResetProfileCache(bool mode) override { m_calls.push_back(mode ? "reset(1)" : "reset(0)"); }
    bool HasMonitorChanged() override { return false; }
    bool IsDisplayProfileValid() override { return true; }
    int CheckOutputProfiles() override {
        m_calls.push_back("rebuild");
        return 0;
    }
    void SetProfilesChanged() override { m_calls.push_back("changed"); }
    bool HasDeviceProfileChanged() override { return false; }
    bool HasMonitorProfileChanged() override { return std::exchange(m_profilesChanged, false); }
    bool m_hasManager = true;
    bool m_profilesChanged = false;
    std::vector<std::string> m_calls;
};

class CRecordingSheet : public ISetupSheetLink {
public:
    int GetActivePage() override { return kSetupSheetICMPage; }
    bool HasICMPageWindow() override { return true; }
    void RefreshICMPage() override { ++m_refreshes; }
    void MarkICMPageRefreshPending() override {}
    void PostICMPageRefresh() override {}
    bool RefreshDescriptionPage() override { return true; }
    void Raise() override { ++m_raises; }
    int m_refreshes = 0;
    int m_raises = 0;
};

TEST_F(ShownFileTest, TheOpenFilesThumbnailAndAChangedMonitorProfileReachTheirWindows) {
    CRecordingBrowser browser;
    m_window->SetImageBrowser(&browser);
    // 30308 without an open file rebuilds nothing.
    m_window->SendMessage(30308, 0, 0);
    EXPECT_TRUE(browser.m_refreshed.empty());
    EXPECT_EQ(browser.m_buttonUpdates, 0);
    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(RawFile("open.ruv", 0)), 0, false, 0));
    browser.m_refreshed.clear();
    m_window->SendMessage(30308, 0, 0);
    EXPECT_EQ(browser.m_refreshed, (std::vector<std::string>{"open.ruv"}));
    EXPECT_EQ(browser.m_buttonUpdates, 1);
    // What the application's unprocess command and the colour temperature panel ask of the
    // window through its link refreshes the open file's thumbnail as well.
    browser.m_refreshed.clear();
    IPreviewWindowLink& link = *m_window;
    link.RefreshCurrentThumbnail();
    EXPECT_EQ(browser.m_refreshed, (std::vector<std::string>{"open.ruv"}));

    CRecordingColorLink colors;
    CRecordingSheet sheet;
    m_rig.m_frame.SetColorLink(&colors);
    m_rig.m_frame.SetSetupSheet(&sheet);
    m_rig.m_frame.SetPreviewWindowLink(m_window.get());
    // The monitor transforms are rebuilt, then the frame sets the manager's change flags. The
    // preview shows the open file: the setup sheet stays where it is.
    colors.m_profilesChanged = true;
    m_window->SendMessage(30317, 0, 0);
    EXPECT_EQ(colors.m_calls, (std::vector<std::string>{"reset(1)", "rebuild", "reset(0)", "changed"}));
    EXPECT_FALSE(colors.m_profilesChanged) << "the frame consumes the changed-profiles report";
    EXPECT_EQ(sheet.m_refreshes, 0);
    EXPECT_EQ(sheet.m_raises, 0);
    // Without a colour manager nothing is reloaded.
    colors.m_hasManager = false;
    colors.m_calls.clear();
    m_window->SendMessage(30317, 0, 0);
    EXPECT_TRUE(colors.m_calls.empty());
    m_rig.m_frame.SetPreviewWindowLink(nullptr);
    m_rig.m_frame.SetColorLink(nullptr);
    m_rig.m_frame.SetSetupSheet(nullptr);
}

TEST_F(ShownFileTest, AChangedMonitorProfileWithoutAnImageBringsTheSetupSheetsColourPageUp) {
    CRecordingColorLink colors;
    CRecordingSheet sheet;
    m_rig.m_frame.SetColorLink(&colors);
    m_rig.m_frame.SetSetupSheet(&sheet);
    m_rig.m_frame.SetPreviewWindowLink(m_window.get());
    ASSERT_FALSE(m_window->HasPreviewImage());
    colors.m_profilesChanged = true;
    m_window->SendMessage(30317, 0, 0);
    EXPECT_EQ(sheet.m_refreshes, 1);
    EXPECT_EQ(sheet.m_raises, 1);
    // A report already consumed changes nothing on the sheet.
    m_window->SendMessage(30317, 0, 0);
    EXPECT_EQ(sheet.m_refreshes, 1);
    m_rig.m_frame.SetPreviewWindowLink(nullptr);
    m_rig.m_frame.SetColorLink(nullptr);
    m_rig.m_frame.SetSetupSheet(nullptr);
}

TEST_F(ShownFileTest, RemovingWithForceRefreshesTheListsAndClosesTheOpenFileWhenSelected) {
    CRecordingBrowser browser;
    m_window->SetImageBrowser(&browser);
    const std::string path = RawFile("open.ruv", 0);
    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(path), 0, false, 0));
    // The preview's pick tool does not outlive a removal; another tool stays.
    CToolManager* tools = m_rig.m_app.EnsureToolManager();
    m_window->InitToolHandlers(tools);
    for (int tool : {CToolManager::kColorPickTool, CToolManager::kPreviewPickTool})
        tools->SetTool(tool, new CToolHandler(nullptr, QCursor(), nullptr));
    for (const auto& [before, after] : {std::pair{CToolManager::kColorPickTool, CToolManager::kColorPickTool},
                                        std::pair{CToolManager::kPreviewPickTool, CToolManager::kCropTool}}) {
        tools->SelectTool(before);
        m_window->SendMessage(30302, reinterpret_cast<std::uintptr_t>(&browser.m_viewer), 0);
        EXPECT_EQ(tools->GetCurrentIndex(), after) << before;
    }
    browser.m_viewer = CRecordingViewer();
    m_flow->m_removals = 0;

    // Not among the selected images: the lists are refreshed, the file stays open.
    m_window->SendMessage(30302, reinterpret_cast<std::uintptr_t>(&browser.m_viewer), 1);
    EXPECT_EQ(m_flow->m_closes, 0);
    EXPECT_TRUE(browser.m_viewer.m_removed.empty());
    EXPECT_EQ(browser.m_viewer.m_refreshes, 1);
    EXPECT_EQ(Title(), QString::fromStdString("Vantrel - " + path));

    browser.m_viewer.m_selected.push_back(SpecOfPath(path));
    m_window->SendMessage(30302, reinterpret_cast<std::uintptr_t>(&browser.m_viewer), 1);
    EXPECT_EQ(m_flow->m_closes, 1);
    EXPECT_FALSE(m_flow->HasCurrentFile());
    // The capture flow removes the selected images (a file the folder watch saw vanish).
    EXPECT_EQ(m_flow->m_removals, 2);
    EXPECT_EQ(browser.m_viewer.m_refreshes, 2);
    EXPECT_EQ(Title(), "Vantrel");
    EXPECT_FALSE(m_window->HasPreviewImage());
}

TEST_F(ShownFileTest, TheApprovalLevelStepsThroughTheFileAndTheStatusBar) {
    const struct {
        int stored;
        bool accepts;
        int expected;
    } cases[] = {{2, true, 0}, {7, true, 0}, {0, true, 1}, {1, false, 1}};
    CSbEx* bar = m_rig.m_frame.GetStatusBar();
    ASSERT_NE(bar, nullptr);
    for (const auto& c : cases) {
        const std::string path = RawFile("level" + std::to_string(c.stored) + ".ruv", c.stored);
        ASSERT_EQ(ReadApprovalLevelOf(SpecOfPath(path)), c.stored);
        ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(path), 0, false, 0));
        m_flow->m_acceptsApproval = c.accepts;
        EXPECT_TRUE(m_rig.m_app.OnCmdMsg(32962));
        EXPECT_EQ(bar->GetApprovalLevel(), c.expected) << c.stored;
        EXPECT_EQ(ReadApprovalLevelOf(SpecOfPath(path)), c.expected) << c.stored;
    }
    EXPECT_EQ(m_flow->m_approvals, (std::vector<int>{0, 0, 1}));

    // While a render holds the preview's update lock the file keeps its level; the step is
    // written once the render lets go.
    const std::string path = RawFile("rendering.ruv", 0);
    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(path), 0, false, 0));
    m_flow->m_acceptsApproval = true;
    std::promise<void> held;
    std::promise<int> levelWhileHeld;
    std::atomic<bool> stepping{false};
    CPreview* view = m_window->GetPreview();
    std::thread render([&] {
        view->LockUpdate();
        held.set_value();
        while (!stepping.load())
            std::this_thread::yield();
        // The step has begun on the window's thread; give it the chance to write.
        for (int i = 0; i < 200; ++i)
            std::this_thread::yield();
        levelWhileHeld.set_value(ReadApprovalLevelOf(SpecOfPath(path)));
        view->UnlockUpdate();
    });
    held.get_future().wait();
    std::future<int> during = levelWhileHeld.get_future();
    stepping = true;
    EXPECT_TRUE(m_rig.m_app.OnCmdMsg(32962));
    render.join();
    EXPECT_EQ(during.get(), 0) << "the level was written during the render";
    EXPECT_EQ(ReadApprovalLevelOf(SpecOfPath(path)), 1);
}

// When the thumbnail list holds the file, its own record takes the step: the list shows the
// new level without reading the file again, and its view and the browser's icon refresh.
TEST_F(ShownFileTest, TheApprovalStepGoesThroughTheListsRecordOfTheFile) {
    CFolderThumbnailHandler list(m_folder);
    const CFileSpec spec = SpecOfPath(RawFile("listed.ruv", 1));
    ASSERT_GE(list.AddImageFile(spec, CDateTime::Now(), CDateTime::Now()), 0);
    CRawImageFile* record = list.FindImage(spec, true);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetApprovalLevel(), 1);
    m_window->m_thumbnailList = [&list](std::uint32_t) -> CThumbnailHandler* { return &list; };
    CRecordingBrowser browser;
    m_window->SetImageBrowser(&browser);
    ASSERT_TRUE(m_window->SwitchToFile(spec, 0, false, 0));
    m_flow->m_acceptsApproval = true;
    browser.m_refreshed.clear();
    list.m_calls.clear();

    EXPECT_TRUE(m_rig.m_app.OnCmdMsg(32962));
    EXPECT_EQ(list.FindImage(spec, true), record);
    EXPECT_EQ(record->GetApprovalLevel(), 2);
    EXPECT_EQ(ReadApprovalLevelOf(spec), 2);
    EXPECT_EQ(m_rig.m_frame.GetStatusBar()->GetApprovalLevel(), 2);
    EXPECT_EQ(list.m_calls["UpdateImageWindow"], 1);
    EXPECT_EQ(browser.m_refreshed, std::vector<std::string>{"listed.ruv"});

    // A refused change leaves the record, the file and the views as they are.
    m_flow->m_acceptsApproval = false;
    EXPECT_TRUE(m_rig.m_app.OnCmdMsg(32962));
    EXPECT_EQ(record->GetApprovalLevel(), 2);
    EXPECT_EQ(ReadApprovalLevelOf(spec), 2);
    EXPECT_EQ(list.m_calls["UpdateImageWindow"], 1);
    EXPECT_EQ(browser.m_refreshed.size(), 1u);
    m_window->SetImageBrowser(nullptr);
    m_window->m_thumbnailList = nullptr;
}

TEST_F(ShownFileTest, ShotLinesAreCutToThePreviewBuffer) {
    m_rig.m_data.AllocatePreviewBuffer();
    CImageBuffer* buffer = m_rig.m_data.GetPreviewBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->SetSize(10, 5));
    constexpr std::uint16_t kUntouched = 0xABCD;
    constexpr std::size_t kWatched = (10 * 5 + 200) * 3;
    std::fill(buffer->GetPixels(), buffer->GetPixels() + kWatched, kUntouched);
    const std::vector<std::uint16_t> lines(20 * 5 * 3, 7);
    m_window->OnCaptureLines(3, 5, 20, lines.data());
    m_window->OnCaptureLines(5, 2, 10, lines.data());
    m_window->OnCaptureLines(-1, 2, 10, lines.data());
    const std::uint16_t* pixels = buffer->GetPixels();
    for (std::size_t i = 0; i < kWatched; ++i) {
        const bool written = i >= 3 * 10 * 3 && i < 5 * 10 * 3;
        ASSERT_EQ(pixels[i], written ? 7 : kUntouched) << i;
    }
    EXPECT_EQ(m_flow->m_updates, (std::vector<std::pair<int, int>>{{3, 2}}));
}

// An exposure window that counts its refreshes.
class CCountingExposure : public CToolWindow {
public:
    using CToolWindow::CToolWindow;
    void UpdateControls() override { ++m_updates; }
    int m_updates = 0;
};

class CCountingExposureWindows : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        if (spec.m_kind == EToolWindow::eExposure)
            return m_exposure = new CCountingExposure(manager, view, spec.m_toolIndex);
        return new CToolWindow(manager, view, spec.m_toolIndex);
    }
    CCountingExposure* m_exposure = nullptr;
};

TEST_F(ShownFileTest, TheEndOfAShotsLinesRefreshesTheExposureWindowForACaptureTypeOnly) {
    auto factory = std::make_unique<CCountingExposureWindows>();
    CCountingExposureWindows* windows = factory.get();
    m_rig.m_app.SetToolWindowFactory(std::move(factory));
    m_rig.m_app.CreateExposureWindow(m_rig.m_app.EnsureToolManager(), m_window->GetPreview());
    ASSERT_NE(windows->m_exposure, nullptr);
    m_rig.m_data.AllocatePreviewBuffer();
    ASSERT_TRUE(m_rig.m_data.GetPreviewBuffer()->SetSize(4, 4));
    const std::vector<std::uint16_t> lines(4 * 4 * 3, 9);
    const struct {
        std::uint32_t captureType;
        bool withLines;
        int refreshes;
    } cases[] = {{1, true, 0}, {0, false, 0}, {1, false, 1}, {2, false, 1}};
    for (const auto& c : cases) {
        m_rig.m_description.m_captureType = c.captureType;
        windows->m_exposure->m_updates = 0;
        m_window->OnCaptureLines(0, c.withLines ? 4 : 0, 4, c.withLines ? lines.data() : nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(windows->m_exposure->m_updates, c.refreshes) << c.captureType << c.withLines;
    }
    m_rig.m_description.m_captureType = 0;
    // The tool window goes before the preview it was made for.
    m_rig.m_app.DestroyToolWindows();
}

TEST_F(ShownFileTest, AnOpenFromTheBrowserShowsItsCurrentImageAndReleasesItsOpenButton) {
    CRecordingBrowser browser;
    m_window->SetImageBrowser(&browser);
    const std::string path = RawFile("current.ruv", 0);
    browser.m_current = SpecOfPath(path);
    QWidget browserWindow;
    QPushButton open(&browserWindow);
    SetDlgItemId(&open, 1005);
    open.setEnabled(false);
    // Two open requests of the browser are outstanding: the button waits for the second.
    ResetBrowserContext();
    GetBrowserContext().nPendingOpens = 2;
    m_window->SendMessage(30300, 0, reinterpret_cast<std::intptr_t>(&browserWindow));
    EXPECT_EQ(m_flow->m_file.GetName(), "current.ruv");
    EXPECT_EQ(Title(), QString::fromStdString("Vantrel - " + path));
    EXPECT_FALSE(open.isEnabled());
    EXPECT_EQ(GetBrowserContext().nPendingOpens, 1);
    // The view's status text in the main frame's status bar says the image is being opened
    // until its render has ended.
    CSbEx* bar = m_rig.m_frame.GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetPaneText(2), QStringLiteral("Opening the image..."));
    CPreview* view = m_window->GetPreview();
    for (int i = 0; i < 2000 && (view->IsRendering() || !bar->GetPaneText(2).isEmpty()); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(bar->GetPaneText(2), QString());
    EXPECT_TRUE(bar->GetPaneText(0).isEmpty()) << bar->GetPaneText(0).toStdString();
    m_window->SendMessage(30300, 0, reinterpret_cast<std::intptr_t>(&browserWindow));
    EXPECT_TRUE(open.isEnabled());
    EXPECT_EQ(GetBrowserContext().nPendingOpens, 0);
    ResetBrowserContext();
}

// The capture list as the window steps through it: one file.
class COneFileList : public CPreviewWindow::IImageList {
public:
    explicit COneFileList(const CFileSpec& file) : m_file(file) {}
    int FindImageIndex(const CFileSpec& file) override { return file.GetName() == m_file.GetName() ? 0 : -1; }
    int GetImageCount() override { return 1; }
    void ShowImage(int) override {}
    CFileSpec m_file;
};

TEST_F(ShownFileTest, AListedRawFileDroppedOnTheViewAsksTheDropQuestionAndOpensAsTheImage) {
    const std::string path = RawFile("dropped.ruv", 0);
    COneFileList list(SpecOfPath(path));
    m_window->SetImageList(&list);
    m_window->m_isShiftHeld = [] { return false; };
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    const bool remembered = CPreview::DropChoice();
    // The real question: Cancel first (nothing opens), then OK on the preselected "open".
    int asked = 0;
    // The drop dialog: choice list 1887, OK 1, Cancel 2. Polled until it shows.
    auto answerWith = [&asked](int button) {
        auto poll = std::make_shared<std::function<void(int)>>();
        *poll = [button, &asked, poll](int triesLeft) {
            for (QWidget* dialog : QApplication::topLevelWidgets()) {
                QWidget* choices = dialog->isVisible() ? GetDlgItem(dialog, 1887) : nullptr;
                auto* end = choices ? qobject_cast<QAbstractButton*>(GetDlgItem(dialog, button)) : nullptr;
                if (!end)
                    continue;
                ++asked;
                EXPECT_EQ(qobject_cast<QComboBox*>(choices)->currentIndex(), 0) << "open is preselected";
                end->click();
                return;
            }
            if (triesLeft > 0) {
                QTimer::singleShot(10, [poll, triesLeft] { (*poll)(triesLeft - 1); });
                return;
            }
            ADD_FAILURE() << "no drop dialog showed";
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                    dialog->reject();
        };
        QTimer::singleShot(0, [poll] { (*poll)(300); });
    };
    CPreview::DropChoice() = false;
    answerWith(2);
    EXPECT_FALSE(view->OpenDroppedFile(QString::fromStdString(path).toStdU16String()));
    EXPECT_EQ(asked, 1);
    EXPECT_NE(m_flow->m_file.GetName(), "dropped.ruv");
    answerWith(1);
    EXPECT_TRUE(view->OpenDroppedFile(QString::fromStdString(path).toStdU16String()));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(m_flow->m_file.GetName(), "dropped.ruv");
    EXPECT_FALSE(CPreview::DropChoice()) << "the choice \"open\" is remembered";
    CPreview::DropChoice() = remembered;
    m_window->SetImageList(nullptr);
}

// A full-resolution renderer's handler caught in the middle of an area.
class CBusyBufferHandler : public CBufferHandler {
public:
    CBusyBufferHandler() : CBufferHandler(nullptr) {}
    CRegion* CreateRegion() override { return new CRegionPC; }
    void StartArea() { m_dirtyArea = CXRect(0, 0, 64, 48); }
};

TEST_F(ShownFileTest, ASwitchAndAClearCancelTheFullResolutionRendererAndTheThumbnailAndAClearReleasesTheCropLock) {
    CPreview* view = m_window->GetPreview();
    ASSERT_NE(view, nullptr);
    auto handler = std::make_shared<CBusyBufferHandler>();
    view->SetHiresObjects(nullptr, handler);
    handler->StartArea();
    view->ShowThumbnailImage();
    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(RawFile("flushed.ruv", 0)), 0, false, 0));
    EXPECT_TRUE(handler->GetDirtyArea().IsEmpty()) << "the old file's area is still being rendered";
    EXPECT_FALSE(view->IsThumbnailShown());

    auto* lock = dynamic_cast<QAbstractButton*>(m_window->GetControl(2019));
    ASSERT_NE(lock, nullptr);
    lock->setCheckable(true);
    lock->setChecked(true);
    handler->StartArea();
    view->ShowThumbnailImage();
    m_window->ClearShownImage();
    EXPECT_TRUE(handler->GetDirtyArea().IsEmpty());
    EXPECT_FALSE(view->IsThumbnailShown());
    EXPECT_FALSE(lock->isChecked()) << "no shown image, no crop to keep";
    // Without a shown image to clear, an unchecked lock stays as it is.
    m_window->ClearShownImage();
    EXPECT_FALSE(lock->isChecked());
    view->SetHiresObjects(nullptr, nullptr);
}

// The capture folder's list that keeps the option value each of its commands ran with.
class COptionRecordingList : public CFolderThumbnailHandler {
public:
    using CFolderThumbnailHandler::CFolderThumbnailHandler;
    void RefreshView() override { m_redraws.push_back(m_OutputOption); }
    void SaveImagesCommand() override { m_saves.push_back(m_OutputOption); }
    std::vector<int> m_redraws;
    std::vector<int> m_saves;
};

TEST_F(ShownFileTest, TheListsDisplayMessageAndTheThumbnailSaveRunWithTheirValueForTheCallOnly) {
    // Without a list neither does anything.
    m_window->SendMessage(30304, 85, 0);
    m_window->SaveThumbnails(85);

    COptionRecordingList list(m_folder);
    list.m_OutputOption = 1023;
    m_window->m_thumbnailList = [&list](std::uint32_t) -> CThumbnailHandler* { return &list; };
    m_window->SendMessage(30304, 85, 0);
    m_window->SaveThumbnails(100);
    m_window->SendMessage(30304, 0, 0);
    EXPECT_EQ(list.m_redraws, (std::vector<int>{85, 0}));
    EXPECT_EQ(list.m_saves, std::vector<int>{100});
    EXPECT_EQ(list.m_OutputOption, 1023) << "the list's own value comes back";
    m_window->m_thumbnailList = nullptr;
}

// Both image windows over one list, each counting the list's shown images.
class CTwoWindowBrowser : public CRecordingBrowser {
public:
    class CListViewer : public CRecordingViewer {
    public:
        int GetImageCount() override { return m_list ? m_list->GetCount(false) : 0; }
        CThumbnailHandler* m_list = nullptr;
    };
    IPreviewBrowserViewer* GetViewer() override { return &m_first; }
    IPreviewBrowserViewer* GetSecondViewer() override { return &m_second; }
    bool IsSecondWindowVisible() override { return m_secondVisible; }
    CListViewer m_first;
    CListViewer m_second;
    bool m_secondVisible = true;
};

// Message 30314 from an image window: the list drops the images a read did not find again;
// the sending window is refreshed, and the second window too when it sent the message or
// the first window's count changed.
TEST_F(ShownFileTest, ThumbnailsRemovedInAWindowArePurgedAndRefreshTheWindowsThatShowThem) {
    CFolderThumbnailHandler list(m_folder);
    std::vector<CFileSpec> files;
    for (const char* name : {"a.ruv", "b.ruv", "c.ruv"}) {
        files.push_back(SpecOfPath(RawFile(name, 0)));
        ASSERT_GE(list.AddImageFile(files.back(), CDateTime::Now(), CDateTime::Now()), 0);
    }
    m_window->m_thumbnailList = [&list](std::uint32_t) -> CThumbnailHandler* { return &list; };
    CTwoWindowBrowser browser;
    browser.m_first.m_list = browser.m_second.m_list = &list;
    m_window->SetImageBrowser(&browser);
    const auto sender = [](IPreviewBrowserViewer& viewer) { return reinterpret_cast<std::uintptr_t>(&viewer); };
    const struct {
        const char* what;
        IPreviewBrowserViewer& from;
        bool secondVisible;
        std::size_t found;
        int firstRefreshes;
        int secondRefreshes;
        int listed;
    } cases[] = {
        // A read found two of the three: the first window's count changes.
        {"first, one gone", browser.m_first, true, 2, 1, 1, 2},
        {"first, none gone", browser.m_first, true, 2, 1, 0, 2},
        {"second", browser.m_second, true, 2, 0, 1, 2},
        {"second hidden, one gone", browser.m_second, false, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        browser.m_first.m_refreshes = browser.m_second.m_refreshes = 0;
        browser.m_secondVisible = c.secondVisible;
        list.ClearPresentMarks();
        for (std::size_t i = 0; i < c.found; ++i)
            if (CRawImageFile* record = list.FindImage(files[i], true))
                list.MarkPresent(record);
        m_window->SendMessage(30314, sender(c.from), 0);
        EXPECT_EQ(list.GetCount(true), c.listed);
        EXPECT_EQ(browser.m_first.m_refreshes, c.firstRefreshes);
        EXPECT_EQ(browser.m_second.m_refreshes, c.secondRefreshes);
    }
    EXPECT_NE(list.FindImage(files[0], true), nullptr);
    EXPECT_EQ(list.FindImage(files[2], true), nullptr);
    m_window->SetImageBrowser(nullptr);
    m_window->m_thumbnailList = nullptr;
}

} // namespace shown_file_test
