// The scan-to-file road end to end: the scan-to-file window, opened by the application's
// command and clicked like a user, scans the simulated film scanner (over the real SCSI
// generic transport) through the real preview window into a raw scan file of a new job
// folder, and the file reads back through the raw file class, libtiff and tiffinfo.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QAbstractButton>

#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "scanner/ScannerSCSI.h"
#include "settings/PreferencesPC.h"
#include "settings/ScanRuvoPreferences.h"
#include "testing/ManualClock.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/preview/Preview.h"
#include "ui/app/App.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"
#include "ui/service/ScanRuvoWindow.h"
#include "ui/service/ScanRuvoWindowFactory.h"
#include "ui/service/ScanToFileSizes.h"

namespace scan_ruvo_road_test {

namespace fs = std::filesystem;

std::string ToolOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

bool ToolExists(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<fs::path> FolderEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        entries.push_back(entry.path());
    return entries;
}

class ScanRuvoRoadTest : public testing::Test {
protected:
    explicit ScanRuvoRoadTest(const char* product = "Sindral 540") : m_road(product) {
        m_base = fs::temp_directory_path() / "vantrel-ruvo-road";
        fs::remove_all(m_base);
        fs::create_directories(m_base / "jobs");
        fs::create_directories(m_base / "shown");
        // The image browser shows some other folder before the run.
        CFileSpec shown;
        shown.SetPath((m_base / "shown").string() + "/");
        m_road.m_window->GetPreviewCaptureFlow()->SetImageListFolder(shown);
        CFileSpec jobs;
        jobs.SetPath((m_base / "jobs").string() + "/");
        Ruvo().SetJobFolder(jobs);
        Ruvo().SetUseJobFolder(true);
        Ruvo().SetJobName(std::string("Roll"));
        m_road.SetQuickFrames();
        // The uniform simulated film gives the auto focus nothing to find: the scan runs
        // with the focus as it stands.
        m_road.m_data->GetDescription()->m_autoFocus = false;
        if (auto* scanner = dynamic_cast<CScannerSCSI*>(m_road.m_data->GetDeviceScanner()))
            scanner->SetAutofocus(false);
        // The program library's start-up installs the service factory; the image data holds
        // its scanner.
        CApp& app = m_road.m_rig.m_app;
        InstallServiceToolWindowFactory(app);
        app.SetScannerObjectProbe([] { return true; });
    }
    ~ScanRuvoRoadTest() override {
        Ruvo().SetUseJobFolder(false);
        std::error_code error;
        fs::remove_all(m_base, error);
    }
    static CScanRuvoPreferences& Ruvo() { return *GetAppPreferences()->GetScanRuvoPreferences(); }
    // The user's "Scan to file" command opens the window.
    CScanRuvoWindow* OpenWindow() {
        m_road.m_rig.m_app.ToggleScanRuvoWindow();
        return dynamic_cast<CScanRuvoWindow*>(m_road.m_rig.m_app.GetToolWindow(EToolWindow::eScanRuvo));
    }
    static void Click(CScanRuvoWindow* window, int id) {
        auto* button = qobject_cast<QAbstractButton*>(window->Control(id));
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }

    CScannerRoadRig m_road;
    fs::path m_base;
};

TEST_F(ScanRuvoRoadTest, MakeRuvoScanWritesARawScanFileIntoANewJobFolder) {
    CScanRuvoWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->GetScanner(), m_road.m_data->GetDeviceScanner());
    CPreferencesPC& program = *GetAppPreferences();
    program.SetAutoFrame(true);

    Click(window, CScanRuvoWindow::kScan);
    EXPECT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();

    // The run made "Roll 001" in the job folder and wrote one raw scan file there.
    const fs::path job = m_base / "jobs" / "Roll 001";
    ASSERT_TRUE(fs::is_directory(job));
    EXPECT_EQ(FolderEntries(m_base / "jobs").size(), 1u);
    const std::vector<fs::path> files = FolderEntries(job);
    ASSERT_EQ(files.size(), 1u);
    const std::string path = files[0].string();
    EXPECT_EQ(files[0].extension(), ".ruv");
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        char order[2] = {};
        EXPECT_EQ(std::fread(order, 1, 2, file), 2u);
        std::fclose(file);
        EXPECT_EQ(std::string(order, 2), "MM");
    }
    // The image browser follows the files; the window is usable again; the switches are back.
    EXPECT_EQ(m_road.m_window->GetPreviewCaptureFlow()->GetImageListFolder().GetFullPath(), job.string() + "/");
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(program.GetAutoFrame());
    EXPECT_FALSE(Ruvo().GetFrameRecognition());
    EXPECT_EQ(Ruvo().GetJobFolder().GetFullPath(), (m_base / "jobs").string() + "/");
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);

    // The program's reader: the frame's lines at the batch share of the scanner's resolution
    // (a quarter of 3200).
    CFileSpec spec;
    spec.SetPath(job.string() + "/");
    spec.SetName(files[0].filename().string());
    CRawImageFile file(spec);
    EXPECT_GE(file.GetWidth(), 300u);
    EXPECT_GE(file.GetHeight(), 150u);
    ASSERT_NE(file.GetSourceInfo(), nullptr);
    EXPECT_EQ(file.GetSourceInfo()->GetResolution(), 800);
    EXPECT_EQ(file.GetSourceInfo()->GetDeviceModel(), m_road.m_data->GetDeviceScanner()->GetModel());
    if (ToolExists("tiffinfo")) {
        const std::string out = ToolOutput("tiffinfo '" + path + "' 2>/dev/null");
        EXPECT_NE(out.find("Bits/Sample: 16"), std::string::npos) << out;
        EXPECT_NE(out.find("Image Width: " + std::to_string(file.GetWidth())), std::string::npos) << out;
    }

    // A second run makes the next job folder.
    Click(window, CScanRuvoWindow::kScan);
    EXPECT_EQ(FolderEntries(m_base / "jobs" / "Roll 002").size(), 1u);
}

TEST_F(ScanRuvoRoadTest, ThePreviewWindowAnswersTheWindowsQuestionsFromItsOwnState) {
    CScanRuvoWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    CPreviewWindow& preview = *m_road.m_window;
    EXPECT_FALSE(preview.IsCurrentDeviceNotScanner());
    // The manual preview's resolution is the window's effective one.
    m_road.m_data->GetDescription()->m_resolution = 1;
    preview.ApplyScanRuvoResolution();
    const double effective = window->GetEffectiveResolution();
    ASSERT_GT(effective, 1.0);
    EXPECT_EQ(m_road.m_data->GetDescription()->m_resolution, static_cast<std::uint16_t>(RoundHalfAway(effective)));
    // The preview crop is offered while the view shows its crop frame; without it a stored
    // preview crop falls back to the frame.
    CPreview* view = preview.GetPreview();
    ASSERT_NE(view, nullptr);
    for (const bool shown : {true, false}) {
        view->m_bShowCropTracker = shown;
        EXPECT_EQ(preview.IsViewCropSet(), shown);
        Ruvo().SetCropOption(1);
        window->Refresh();
        EXPECT_EQ(window->Combo(CScanRuvoWindow::kCrop)->IsSelectableItem(2), shown) << shown;
        EXPECT_EQ(Ruvo().GetCropOption(), shown ? 1 : 0) << shown;
        EXPECT_EQ(window->Combo(CScanRuvoWindow::kCrop)->currentIndex(), shown ? 2 : 0) << shown;
    }
    view->m_bShowCropTracker = true;
    // The feeder slot reads at least 1 into the description.
    m_road.m_data->GetDescription()->m_feederPosition = 0;
    preview.UpdateFeederSlot();
    EXPECT_GE(m_road.m_data->GetDescription()->m_feederPosition, 1);
}

TEST_F(ScanRuvoRoadTest, TheFormsScanFileButtonOpensTheWindowAndItsScanWritesTheFile) {
    // The person clicks the preview window's own "Scan to Ruvo file" button.
    auto* toggle = qobject_cast<QAbstractButton*>(m_road.m_window->GetControl(32773));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    auto* window = dynamic_cast<CScanRuvoWindow*>(m_road.m_rig.m_app.GetToolWindow(EToolWindow::eScanRuvo));
    ASSERT_NE(window, nullptr) << "the button opened no window";
    ASSERT_TRUE(window->isVisible());
    Click(window, CScanRuvoWindow::kScan);
    EXPECT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();
    EXPECT_EQ(FolderEntries(m_base / "jobs" / "Roll 001").size(), 1u);
    EXPECT_EQ(CPreviewWindow::m_nImaging.load(), 0);
}

TEST_F(ScanRuvoRoadTest, TheScanFileWindowWaitsWhileAPreviewScans) {
    CScanRuvoWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isEnabled());
    // The film is read while the scanner scans: the window is disabled then.
    int readWhileEnabled = 0;
    int read = 0;
    m_road.m_sim->filmLevel = [&](std::uint32_t, std::uint32_t) {
        ++read;
        readWhileEnabled += window->isEnabled() ? 1 : 0;
        return std::uint16_t{6200};
    };
    m_road.m_window->RunCommand(kScanPreviewButton);
    EXPECT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();
    EXPECT_GT(read, 0);
    EXPECT_EQ(readWhileEnabled, 0);
    EXPECT_TRUE(window->isEnabled());
}

// A model with a front button.
class ScanRuvoButtonRoadTest : public ScanRuvoRoadTest {
protected:
    ScanRuvoButtonRoadTest() : ScanRuvoRoadTest("Sindral N5") {}
};

// The window's Calibrate button calibrates a scanner that has not scanned yet for the
// window's settings, and leaves it idle: the main window's poll of the front button goes on,
// and a press scans into the job folder.
TEST_F(ScanRuvoButtonRoadTest, TheFrontButtonIsPolledAgainAfterAManualCalibration) {
    CManualClock clock(1000);
    m_road.m_window->SetClock(&clock);
    std::vector<std::string> scans;
    m_road.m_window->m_scanToRawFiles = [&scans](const CFileSpec& target) { scans.push_back(target.GetFullPath()); };
    const auto pressAndPoll = [&] {
        m_road.m_sim->buttonPressed = true;
        clock.Advance(1000);
        m_road.m_window->PollScanButton();
        m_road.m_sim->buttonPressed = false;
    };
    pressAndPoll();
    ASSERT_EQ(scans.size(), 1u) << "the front button is not polled before the calibration";

    // The scanner's Mainboard page reports the integration time it scans with (9000).
    std::vector<std::uint8_t> mainboard = CSimulatedFilmScanner::Page(0x20, 25);
    mainboard[19] = 9000 & 0xFF;
    mainboard[20] = 9000 >> 8;
    m_road.m_sim->pages[{0x20, 1}] = mainboard;
    CScanRuvoWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    Click(window, CScanRuvoWindow::kManual);
    const std::size_t modesBefore = m_road.m_sim->scanModes.size();
    Click(window, CScanRuvoWindow::kCalibrate);
    EXPECT_TRUE(m_road.m_shown.empty()) << m_road.m_shown.front();
    EXPECT_GT(m_road.m_sim->scanModes.size(), modesBefore) << "the button calibrated nothing";
    // The calibration holds for the window's settings: preview and single scan are offered.
    EXPECT_TRUE(window->Control(CScanRuvoWindow::kPreview)->isEnabled());
    EXPECT_TRUE(window->Control(CScanRuvoWindow::kSingle)->isEnabled());
    EXPECT_FALSE(window->Control(CScanRuvoWindow::kCalibrate)->isEnabled());

    pressAndPoll();
    EXPECT_EQ(scans.size(), 2u) << "the front button is no longer polled after the calibration";
}

} // namespace scan_ruvo_road_test
