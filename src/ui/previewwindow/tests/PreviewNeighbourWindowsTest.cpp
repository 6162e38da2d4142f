// The windows the preview window drives in the application: the tool windows of the other
// kind of source go, the card browser goes, the custom frame window hides, opens and follows
// the chosen frame, the colour-temperature panel's exposure toggle is unchecked and the
// feeder maintenance window runs modally over the preview window's device manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "ui/preview/Preview.h"
#include "ui/app/App.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewDeviceNeighbours.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/service/ColorTempPanel.h"
#include "ui/service/FeederMaintenanceWindow.h"
#include "ui/service/PreviewNeighbours.h"
#include "ui/tools/HistogramView.h"
#include "ui/tools/HistogramWindow.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace preview_neighbour_windows_test {

// The custom frame window's share, recorded.
class CRecordingFrameWindow : public CToolWindow, public ICustomFrameWindowLink {
public:
    CRecordingFrameWindow(CToolManager* manager, IPreviewViewLink* view, int toolIndex)
        : CToolWindow(manager, view, toolIndex) {}
    void ApplyFramesToScanner() override { ++m_applied; }
    void ShowChosenFrame(int frameId) override { m_chosen.push_back(frameId); }
    void HideWithMenuItem() override { ++m_hidden; }
    void RefreshForFrame(int frameId) override { m_refreshed.push_back(frameId); }
    std::vector<int> m_refreshed;
    int m_applied = 0;
    int m_hidden = 0;
    std::vector<int> m_chosen;
};

class CPlainFactory : public IToolWindowFactory {
public:
    explicit CPlainFactory(CImageData* data) : m_pData(data) {}
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        if (spec.m_kind == EToolWindow::eCustomFrame)
            return new CRecordingFrameWindow(manager, view, spec.m_toolIndex);
        if (spec.m_kind == EToolWindow::eHistogram) {
            auto* levels = new CHistogramWindow(manager, view);
            levels->AttachOnCreate(m_pData);
            return levels;
        }
        return new CToolWindow(manager, view, spec.m_toolIndex);
    }

private:
    CImageData* m_pData;
};

// The application and the real preview window over the simulated film scanner, with the
// application's neighbours and plain tool windows.
class PreviewNeighbourWindows : public testing::Test {
protected:
    void SetUp() override {
        m_window.SetDeviceNeighbours(&m_neighbours);
        m_app.SetToolWindowFactory(std::make_unique<CPlainFactory>(m_road.m_data));
        CToolManager* tools = m_app.EnsureToolManager();
        m_app.CreateToolWindows();
        m_app.CreateBatchScanWindow(tools, m_window.GetPreview());
        m_app.CreateScanRuvoWindow(tools, m_window.GetPreview());
        m_app.CreateFrameWindow(tools, m_window.GetPreview());
    }
    void TearDown() override { m_app.DestroyToolWindows(); }
    CToolWindow* Window(EToolWindow kind) { return m_app.GetToolWindow(kind); }
    CRecordingFrameWindow* FrameWindow() {
        return dynamic_cast<CRecordingFrameWindow*>(Window(EToolWindow::eCustomFrame));
    }

    IPreviewDeviceNeighbours& m_neighbours = GetPreviewNeighbours();
    CScannerRoadRig m_road;
    CPreviewWindow& m_window = *m_road.m_window;
    CApp& m_app = m_road.m_rig.m_app;
};

TEST_F(PreviewNeighbourWindows, TheToolWindowsOfTheOtherSourceKindAreHidden) {
    const EToolWindow kinds[] = {EToolWindow::eBatchScan, EToolWindow::eScanRuvo, EToolWindow::eExposure,
                                 EToolWindow::eHistogram};
    struct Case {
        const char* what;
        std::function<void()> follow;
        bool visibleAfter[4];
    } cases[] = {
        {"the window follows its scanner", [this] { m_window.ConfigureForCurrentDevice(true); },
         {true, true, false, true}},
        {"a camera source", [this] { m_neighbours.SetToolWindowsSourceMode(true); }, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        for (EToolWindow kind : kinds) {
            ASSERT_NE(Window(kind), nullptr) << static_cast<int>(kind);
            Window(kind)->show();
        }
        c.follow();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Window(kinds[i])->isVisible(), c.visibleAfter[i]) << c.what << ", window " << i;
    }
}

// Alt held, as the window manager's Alt+F4 leaves it.
class CAltHeld : public IKeyStateSource {
public:
    CAltHeld() { SetKeyStateSource(this); }
    ~CAltHeld() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt; }
};

TEST_F(PreviewNeighbourWindows, AltCloseClosesTheOtherToolWindowsWhichTheirTogglesBringBack) {
    CToolWindow* gradation = Window(EToolWindow::eGradation);
    CToolWindow* histogram = Window(EToolWindow::eHistogram);
    ASSERT_TRUE(gradation && histogram);
    gradation->show();
    histogram->show();
    {
        CAltHeld alt;
        gradation->close();
    }
    // Both are hidden, and both are still the application's windows.
    EXPECT_FALSE(gradation->isVisible());
    EXPECT_FALSE(histogram->isVisible());
    ASSERT_EQ(Window(EToolWindow::eGradation), gradation);
    ASSERT_EQ(Window(EToolWindow::eHistogram), histogram);
    // The Tools items (and the preview's buttons, which run the same commands) open them.
    ASSERT_TRUE(m_app.ExecuteCommand(32984));
    ASSERT_TRUE(m_app.ExecuteCommand(33416));
    EXPECT_TRUE(gradation->isVisible() && gradation->isEnabled());
    EXPECT_TRUE(histogram->isVisible() && histogram->isEnabled());
}

TEST_F(PreviewNeighbourWindows, APreviewScanFillsTheLevelsWindowsHistogramsOpenOrNot) {
    auto* levels = dynamic_cast<CHistogramWindow*>(Window(EToolWindow::eHistogram));
    ASSERT_NE(levels, nullptr);
    levels->hide();
    m_window.RunCommand(kScanPreviewButton);
    ASSERT_TRUE(m_window.GetPreview()->ShowsImage());
    // The flat film fills one level: that bar stands at full height in every view.
    for (int channel = 0; channel < 4; ++channel) {
        const auto& counts = levels->GetHistogramView(channel)->m_Counts;
        EXPECT_EQ(std::count(counts.begin(), counts.end(), 255), 1) << "channel " << channel;
    }
}

TEST_F(PreviewNeighbourWindows, TheCardBrowserIsHiddenWhenShown) {
    EXPECT_FALSE(m_neighbours.IsCaptureFolderWindowShown()); // there is none yet
    m_neighbours.HideCaptureFolderWindow();
    m_app.CreateBrowserWindow(m_app.EnsureToolManager(), m_window.GetPreview());
    CToolWindow* browser = Window(EToolWindow::eCardBrowser);
    ASSERT_NE(browser, nullptr);
    browser->show();
    EXPECT_TRUE(m_neighbours.IsCaptureFolderWindowShown());
    m_neighbours.HideCaptureFolderWindow();
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(m_neighbours.IsCaptureFolderWindowShown());
}

TEST_F(PreviewNeighbourWindows, TheCustomFrameWindowOpensFromTheFrameBoxHidesAndTakesTheChosenFrame) {
    CRecordingFrameWindow* frames = FrameWindow();
    ASSERT_NE(frames, nullptr);
    auto* combo = dynamic_cast<QComboBox*>(m_window.GetControl(kFrameFormatCombo));
    ASSERT_NE(combo, nullptr);
    ASSERT_GT(combo->count(), 0);
    ASSERT_EQ(combo->itemData(0).toInt(), -1) << "the first line is Customize...";
    // A refill of the box, which has no frames for this scanner, lands on "Customize..." and
    // opens nothing; the user's choice of the line opens the window through the application's
    // custom frames command, which binds it to the image data's scanner.
    frames->hide();
    m_window.FillCaptureTypeCombo(combo, true);
    ASSERT_EQ(combo->currentIndex(), 0);
    EXPECT_FALSE(frames->isVisible());
    EXPECT_EQ(frames->m_applied, 0);
    combo->setCurrentIndex(0);
    m_window.OnFrameSelChange();
    EXPECT_TRUE(frames->isVisible());
    EXPECT_EQ(frames->m_applied, 1);
    // Following the device hides it (its menu item goes with it).
    const int hidden = frames->m_hidden;
    frames->m_refreshed.clear();
    m_window.ConfigureForCurrentDevice(true);
    EXPECT_EQ(frames->m_hidden, hidden + 1);
    // ... and refreshes it for the scanner with the description's frame.
    const CImageDescription* description = m_road.m_data->GetDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(frames->m_refreshed, std::vector<int>{static_cast<int>(description->m_frame)});
    // A frame the window chose is chosen in the frame window.
    frames->m_chosen.clear();
    m_neighbours.SelectCustomFrame(7);
    EXPECT_EQ(frames->m_chosen, std::vector<int>{7});
}

TEST_F(PreviewNeighbourWindows, TheApplicationsActualSizeCommandShowsThePreviewAt100Percent) {
    CPreview* view = m_window.GetPreview();
    ASSERT_NE(view, nullptr);
    static_cast<IPreviewViewLink*>(view)->SetZoom(500);
    ASSERT_FLOAT_EQ(view->GetZoomFactor(), 0.5f);
    m_app.ExecuteCommand(32979);
    EXPECT_FLOAT_EQ(view->GetZoomFactor(), 1.0f);
    EXPECT_EQ(GetWindowTextOf(m_window.GetControl(2027)), QStringLiteral("100%"));
}

TEST_F(PreviewNeighbourWindows, FollowingTheDeviceUnchecksThePanelsExposureToggle) {
    auto* panel = new CColorTempECChildWindow(&m_window);
    auto* toggle = qobject_cast<QAbstractButton*>(GetDlgItem(panel, kExposureWindowButtonId));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isCheckable());
    toggle->setChecked(true);
    m_window.ConfigureForCurrentDevice(true);
    EXPECT_FALSE(toggle->isChecked());
    delete panel;
    m_neighbours.UncheckColorTemperatureToggle(); // no panel: nothing to do
}

TEST_F(PreviewNeighbourWindows, FeederMaintenanceRunsModallyForTheCurrentDevicesScanner) {
    CFeederMaintenanceWindow* seen = nullptr;
    QWidget* parent = nullptr;
    bool modal = false;
    QTimer::singleShot(0, [&] {
        seen = dynamic_cast<CFeederMaintenanceWindow*>(QApplication::activeModalWidget());
        if (seen) {
            parent = seen->parentWidget();
            modal = seen->isModal();
            EXPECT_EQ(static_cast<CScanner*>(seen->GetScanner()), m_road.m_data->GetDeviceScanner());
            seen->OnOK();
        }
    });
    m_window.OnFeederMaintenance();
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(modal);
    EXPECT_EQ(parent, m_app.GetMainWnd());
    // The window stays on the device it was opened for.
    EXPECT_NE(m_window.GetCurrentDevice(), nullptr);
}

} // namespace preview_neighbour_windows_test
