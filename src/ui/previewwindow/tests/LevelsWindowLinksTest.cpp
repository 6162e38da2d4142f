// The levels window beside the preview window: it is the preview's histogram neighbour (the
// levels under the cursor, the output histogram, the picked levels), it takes the camera or
// scanner form when the window follows its source, and a shown file puts it in that file's
// form.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CameraPC.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "devices/Device.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/ImageCorrection.h"
#include "settings/PreferencesPC.h"
#include "testing/ManualClock.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/ThemedButton.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/previewwindow/PreviewCameraInterface.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"
#include "ui/tools/HistogramLevels.h"
#include "ui/tools/HistogramWindow.h"

namespace levels_window_links_test {

namespace fs = std::filesystem;

// The application's levels window over the rig's working image.
class CLevelsWindowFactory : public IToolWindowFactory {
public:
    explicit CLevelsWindowFactory(CImageData* data) : m_pData(data) {}
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        if (spec.m_kind != EToolWindow::eHistogram)
            return nullptr;
        auto* window = new CHistogramWindow(manager, view);
        window->AttachOnCreate(m_pData);
        return window;
    }

private:
    CImageData* m_pData;
};

// A flow that opens every file as the kind the test names.
class CKindFlow : public CFileFlow {
public:
    bool SwitchToFile(const CFileSpec& file, int setting, int flags, bool& rawFrameData) override {
        const bool opened = CFileFlow::SwitchToFile(file, setting, flags, rawFrameData);
        if (opened)
            SetFileKind(m_openAs);
        return opened;
    }
    int m_openAs = kCaptureFileScan;
};

class LevelsWindowLinksTest : public testing::Test {
protected:
    void SetUp() override {
        for (int k = 0; k < 4; ++k) {
            m_rig.m_correction.m_shadow[k] = LevelToStored(12);
            m_rig.m_correction.m_highlight[k] = LevelToStored(240);
            m_rig.m_correction.m_gray[k] = 128;
        }
        m_rig.m_correction.m_gamma = 2.0f;
        m_window = m_rig.MakeWindow();
        m_preview = m_window->GetPreview();
        ASSERT_NE(m_preview, nullptr);
        m_rig.m_app.SetToolWindowFactory(std::make_unique<CLevelsWindowFactory>(&m_rig.m_data));
        m_rig.m_app.CreateHistogramWindow(m_rig.m_app.EnsureToolManager(), m_preview);
        m_levels = dynamic_cast<CHistogramWindow*>(m_rig.m_app.GetToolWindow(EToolWindow::eHistogram));
        ASSERT_NE(m_levels, nullptr);
    }
    void TearDown() override {
        m_rig.m_app.DestroyToolWindows();
        m_window.reset();
    }
    // Whether the window shows its camera form: camera-mode views, no channel fields.
    bool CameraForm() {
        const bool views = m_levels->GetHistogramView(0)->m_bCameraMode && m_levels->GetHistogramView(1)->m_bCameraMode;
        EXPECT_EQ(views, !m_levels->GetField(1036)->IsShown());
        return views;
    }

    CWindowRig m_rig;
    std::unique_ptr<CPreviewWindow> m_window;
    CPreview* m_preview = nullptr;
    CHistogramWindow* m_levels = nullptr;
};

TEST_F(LevelsWindowLinksTest, TheLevelsWindowIsThePreviewsHistogramNeighbour) {
    IPreviewHistogram* neighbour = m_preview->GetNeighbours().histogram;
    ASSERT_NE(neighbour, nullptr);

    // The values under the cursor (14-bit) move each view's cursor level: the master shows
    // their mean.
    const std::uint16_t values[3] = {100 << 6, 50 << 6, 30 << 6};
    neighbour->MarkValues(values);
    EXPECT_EQ(m_levels->GetHistogramView(0)->GetCursorLevel(), 60);
    EXPECT_EQ(m_levels->GetHistogramView(1)->GetCursorLevel(), 100);
    EXPECT_EQ(m_levels->GetHistogramView(2)->GetCursorLevel(), 50);
    EXPECT_EQ(m_levels->GetHistogramView(3)->GetCursorLevel(), 30);

    // The preview offers the output values while button 1935 shows the output histogram.
    auto* output = m_levels->findChild<CXPStyleButtonST*>(QStringLiteral("1935"));
    ASSERT_NE(output, nullptr);
    output->SetCheck(0);
    EXPECT_FALSE(neighbour->ShowsOutput());
    output->SetCheck(1);
    EXPECT_TRUE(neighbour->ShowsOutput());

    // A pick wrote the red shadow: the window takes the record's channel levels as those the
    // master scales from.
    m_rig.m_correction.m_shadow[1] = LevelToStored(30);
    neighbour->ReadLevels();
    EXPECT_EQ(m_levels->GetSavedLevels().m_shadows[0], 30);

    // Hidden, the window shows no live histogram.
    EXPECT_FALSE(neighbour->ShowsLiveHistogram());

    // A window that goes leaves the preview without a neighbour.
    m_rig.m_app.DestroyToolWindows();
    EXPECT_EQ(m_preview->GetNeighbours().histogram, nullptr);
}

TEST_F(LevelsWindowLinksTest, TheLevelsWindowFollowsTheSourceAndTheShownFile) {
    m_window->ApplySourceModeToReadouts(true);
    EXPECT_TRUE(CameraForm());
    m_window->ApplySourceModeToReadouts(false);
    EXPECT_FALSE(CameraForm());

    SetStreamFactory(new CStreamFactoryPC);
    const fs::path folder = fs::temp_directory_path() / "vantrel-levels-window-links";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "shot.ruv").string();
    WriteRawScanFile(SpecOfPath(path), 8, 6, std::vector<std::uint16_t>(8 * 6 * 3, 0x1234), 0);
    auto flow = std::make_unique<CKindFlow>();
    CKindFlow* kinds = flow.get();
    m_window->SetCaptureFlow(std::move(flow));
    m_window->m_showMessage = [](const QString&) {};

    // A camera file shows the camera form, with the record's levels in the master fields.
    kinds->m_openAs = kCaptureFileCamera;
    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(path), 0, false, 0));
    EXPECT_TRUE(CameraForm());
    EXPECT_EQ(m_levels->GetField(1034)->text(), "12");
    // A scan file the scanner form.
    kinds->m_openAs = kCaptureFileScan;
    ASSERT_TRUE(m_window->SwitchToFile(SpecOfPath(path), 0, false, 0));
    EXPECT_FALSE(CameraForm());
    EXPECT_EQ(m_levels->GetField(1036)->text(), "12");

    m_window.reset();
    SetStreamFactory(nullptr);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A flow whose scans and shots all succeed.
class CDoneFlow : public IPreviewCaptureFlow {
public:
    int GetFileKind() override { return m_kind; }
    void SetFileKind(int kind) override { m_kind = kind; }
    int RunScannerPreview(int) override { return 0; }
    int CaptureShot(bool) override { return 0; }
    int m_kind = kCaptureFileNone;
};

// Every preview scan puts the levels window in the scanner form and every shot in the camera
// form, also when the window already was in the device's mode.
TEST_F(LevelsWindowLinksTest, ThePreviewCommandGivesTheLevelsWindowTheFormOfTheDevice) {
    m_window->m_showMessage = [](const QString&) {};
    m_rig.m_parts.AddScanner(0, 2);
    {
        CDeviceSearchScope startUp;
        m_window->InitializeHardware();
    }
    m_window->SetCaptureFlow(std::make_unique<CDoneFlow>());
    ASSERT_EQ(m_window->GetCurrentDeviceType(), kDeviceTypeScanner);
    m_levels->SetCameraMode(true);
    m_window->RunCommand(kScanPreviewButton);
    EXPECT_FALSE(CameraForm());

    m_rig.m_parts.ClearBus();
    m_rig.m_parts.m_withCamera = true;
    m_rig.m_parts.AddCameraBack(0, 1);
    m_rig.Preferences().SetCameraType(5);
    auto camera = m_rig.MakeWindow();
    camera->m_showMessage = [](const QString&) {};
    {
        CDeviceSearchScope startUp;
        camera->InitializeHardware();
    }
    camera->SetCaptureFlow(std::make_unique<CDoneFlow>());
    ASSERT_TRUE(camera->IsCameraDeviceSelected());
    m_levels->SetCameraMode(false);
    camera->RunCommand(kScanPreviewButton);
    EXPECT_TRUE(CameraForm());
}

// The desktop camera behind the window's camera interface, with a capture frame the test
// gives it.
class CStopsCamera : public CCameraPC {
public:
    explicit CStopsCamera(CManualClock& clock) : CCameraPC(nullptr, nullptr, &clock), m_manual(clock) {}
    void OnIdle() override { m_manual.Advance(10); }
    using CCamera::InstallCaptureFrame;

private:
    CManualClock& m_manual;
};

class CStopsParts : public CTestParts {
public:
    std::unique_ptr<IPreviewCameraInterface> CreateCameraInterface() override {
        auto camera = std::make_unique<CStopsCamera>(m_clock);
        m_stopsCamera = camera.get();
        camera->GetHW()->SetClock(&m_clock);
        camera->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        return std::make_unique<CPreviewCameraInterface>(std::move(camera));
    }
    CManualClock m_clock;
    CStopsCamera* m_stopsCamera = nullptr;
};

TEST(LevelsWindowStops, TheFStopsOfTheLevelsWindowComeFromTheWindowsCamera) {
    CWindowRig rig;
    CStopsParts parts; // made last: installed in place of the rig's
    auto window = rig.MakeWindow();
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    CStopsCamera* camera = parts.m_stopsCamera;
    ASSERT_NE(camera, nullptr);
    IPreviewWindowLink& link = *window;
    EXPECT_TRUE(link.HasStopsCamera());
    // A camera without its capture frame has no tone to convert through.
    camera->InstallCaptureFrame(nullptr);
    EXPECT_EQ(link.LevelToStops(0.5), -100.0);
    EXPECT_EQ(link.StopsToLevel(-1.0), 0.0);
    camera->InstallCaptureFrame(std::make_unique<CCaptureFrame>(8, 8));
    EXPECT_DOUBLE_EQ(link.LevelToStops(0.125), -3.0);
    EXPECT_DOUBLE_EQ(link.StopsToLevel(-3.0), 0.125);

    // The levels window over this window shows the master levels in f-stops of that camera.
    rig.Preferences().SetShowAsFStops(true);
    for (int k = 0; k < 4; ++k) {
        rig.m_correction.m_shadow[k] = LevelToStored(32);
        rig.m_correction.m_highlight[k] = LevelToStored(255);
    }
    rig.m_app.SetToolWindowFactory(std::make_unique<CLevelsWindowFactory>(&rig.m_data));
    rig.m_app.CreateHistogramWindow(rig.m_app.EnsureToolManager(), window->GetPreview());
    auto* levels = dynamic_cast<CHistogramWindow*>(rig.m_app.GetToolWindow(EToolWindow::eHistogram));
    ASSERT_NE(levels, nullptr);
    window->ApplySourceModeToReadouts(true);
    EXPECT_EQ(levels->GetField(1034)->text(), "-3.0"); // log2(32 / 255)
    rig.m_correction.m_shadow[0] = LevelToStored(0);
    levels->RefreshViews();
    EXPECT_EQ(levels->GetField(1034)->text(), "-oo");
    // The scanner form shows levels again.
    window->ApplySourceModeToReadouts(false);
    EXPECT_EQ(levels->GetField(1034)->text(), "0");
    rig.m_app.DestroyToolWindows();
}

} // namespace levels_window_links_test
