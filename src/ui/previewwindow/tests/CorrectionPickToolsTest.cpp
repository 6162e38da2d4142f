// The preview's pick tools for the correction windows: the window's services stand in front
// of the installed ones, hand out the preview's pickers, and the picked colours and levels
// reach the levels record, the colour correction window and the curve view.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/MessageBox.h"
#include "settings/ImageCorrection.h"
#include "settings/PointCurve.h"
#include "ui/frame/ToolManager.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/preview/PreviewPickTools.h"
#include "ui/preview/PreviewTools.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewCorrectionTools.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "ui/tools/ColorCorrectionWindow.h"
#include "ui/tools/GradationView.h"

namespace correction_pick_tools_test {

// The services the program installed before the preview window: reload tools and the flag.
class CEarlierServices : public ICorrectionToolServices {
public:
    std::unique_ptr<ICorrectionReloadTools> CreateReloadTools(QWidget*, bool, QPoint, int kind) override {
        m_reloadKinds.push_back(kind);
        return nullptr;
    }
    bool IsCorrectionUiOn() override { return m_on; }
    void SetCorrectionUiOn(bool on) override { m_on = on; }
    CToolHandler* CreatePickTool(int kind, IPreviewViewLink*, CModeButton*, int, QWidget*) override {
        m_pickKinds.push_back(kind);
        return nullptr;
    }
    std::vector<int> m_reloadKinds;
    std::vector<int> m_pickKinds;
    bool m_on = false;
};

class CCurveOwner : public IGradationViewOwner {
public:
    CImageCorrection* GetCorrection() override { return &m_record; }
    IPreviewViewLink* GetPreviewView() override { return nullptr; }
    void UpdatePreview(int kind) override { m_updates.push_back(kind); }
    bool CurvesApply() override { return true; }
    CImageCorrection m_record;
    std::vector<int> m_updates;
};

class CorrectionPickToolsTest : public testing::Test {
protected:
    void SetUp() override {
        m_previous = GetCorrectionToolServices();
        SetCorrectionToolServices(&m_earlier);
        m_window = m_rig.MakeWindow();
        m_preview = m_window->GetPreview();
        ASSERT_NE(m_preview, nullptr);
        m_window->InitToolHandlers(m_rig.m_app.EnsureToolManager());
        m_services = GetCorrectionToolServices();
    }
    void TearDown() override {
        m_window.reset();
        SetCorrectionToolServices(m_previous);
    }
    std::unique_ptr<CToolHandler> Pick(int kind, IPreviewViewLink* view, QWidget* target = nullptr) {
        return std::unique_ptr<CToolHandler>(m_services->CreatePickTool(kind, view, nullptr, 147, target));
    }

    ICorrectionToolServices* m_previous = nullptr;
    CEarlierServices m_earlier;
    CWindowRig m_rig;
    std::unique_ptr<CPreviewWindow> m_window;
    CPreview* m_preview = nullptr;
    ICorrectionToolServices* m_services = nullptr;
};

TEST_F(CorrectionPickToolsTest, TheWindowsServicesChainTheEarlierOnesAndMakeThePreviewsPickers) {
    ASSERT_NE(m_services, &m_earlier) << "the window puts its services in front";
    // The reload tools and the flag still come from the earlier services.
    EXPECT_EQ(m_services->CreateReloadTools(nullptr, true, QPoint(), 2), nullptr);
    EXPECT_EQ(m_earlier.m_reloadKinds, std::vector<int>{2});
    m_services->SetCorrectionUiOn(true);
    EXPECT_TRUE(m_earlier.m_on);
    EXPECT_TRUE(IsCorrectionUiOn());
    // A second window start does not stack a second chain.
    InstallPreviewCorrectionToolServices();
    EXPECT_EQ(GetCorrectionToolServices(), m_services);

    // The levels window's three pickers on the preview.
    for (int kind : {CCorrPickToolHandler::kShadowPick, CCorrPickToolHandler::kNeutralPick,
                     CCorrPickToolHandler::kHighlightPick}) {
        auto tool = Pick(kind, m_preview);
        auto* pick = dynamic_cast<CCorrPickToolHandler*>(tool.get());
        ASSERT_NE(pick, nullptr) << kind;
        EXPECT_EQ(pick->m_nPickKind, kind);
        EXPECT_EQ(pick->GetView(), m_preview);
    }
    // Targets that do not fit their kind, and an unknown kind, give no tool.
    QWidget plain;
    EXPECT_EQ(Pick(3, m_preview, &plain), nullptr);
    EXPECT_EQ(Pick(4, m_preview, &plain), nullptr);
    EXPECT_EQ(Pick(5, m_preview), nullptr);
    // A view that is no preview goes to the earlier services.
    EXPECT_EQ(Pick(1, nullptr), nullptr);
    EXPECT_EQ(m_earlier.m_pickKinds, std::vector<int>{1});
}

TEST_F(CorrectionPickToolsTest, PickedShadowAndHighlightColoursGoIntoTheLevelsOfTheRecord) {
    // The casts kept: each channel's own level.
    m_rig.m_correction.m_removeCastShadow = 1;
    m_rig.m_correction.m_removeCastHighlight = 1;
    for (int i = 1; i < 4; ++i) {
        m_rig.m_correction.m_shadow[i] = 0;
        m_rig.m_correction.m_highlight[i] = 255 << 6;
    }
    auto shadow = Pick(CCorrPickToolHandler::kShadowPick, m_preview);
    ASSERT_NE(shadow, nullptr);
    shadow->ApplyPickedColor(40 << 6, 50 << 6, 60 << 6);
    EXPECT_EQ(m_rig.m_correction.m_shadow[1], 40 << 6);
    EXPECT_EQ(m_rig.m_correction.m_shadow[2], 50 << 6);
    EXPECT_EQ(m_rig.m_correction.m_shadow[3], 60 << 6);
    auto highlight = Pick(CCorrPickToolHandler::kHighlightPick, m_preview);
    ASSERT_NE(highlight, nullptr);
    // The highlight keeps its gap above the shadow just picked.
    highlight->ApplyPickedColor(200 << 6, 45 << 6, 250 << 6);
    EXPECT_EQ(m_rig.m_correction.m_highlight[1], 200 << 6);
    EXPECT_EQ(m_rig.m_correction.m_highlight[2], 60 << 6);
    EXPECT_EQ(m_rig.m_correction.m_highlight[3], 250 << 6);
}

TEST_F(CorrectionPickToolsTest, TheColourCorrectionWindowGetsThePreviewsColourPickerAndItsColours) {
    CImageCorrection record;
    for (auto& value : record.m_colorCorr)
        value = 0;
    record.m_applyCC = 1;
    CToolManager* tools = m_rig.m_app.GetToolManager();
    auto window = std::make_unique<CColorCorrectionWindow>(tools, m_preview);
    window->AttachOnCreate(&record);
    ASSERT_TRUE(window->Create(0, nullptr));
    GetHeadlessMessageBoxPresenter().TakeShown();
    auto* pick = dynamic_cast<CColorPickToolHandler*>(tools->GetTool(CColorCorrectionWindow::kPickTool));
    ASSERT_NE(pick, nullptr) << "the window asked the preview for its picker";
    EXPECT_EQ(pick->GetView(), m_preview);
    ASSERT_NE(pick->m_pWindow, nullptr);
    // A cyan-blue colour selects row 3 of the window, a grey one row 0.
    pick->m_pWindow->SetPickedColor(100 << 6, 200 << 6, 210 << 6);
    EXPECT_EQ(window->SelectedRow(), 3);
    pick->m_pWindow->SetPickedColor(128 << 6, 128 << 6, 128 << 6);
    EXPECT_EQ(window->SelectedRow(), 0);
    tools->SetTool(CColorCorrectionWindow::kPickTool, nullptr);
    window.reset();
}

TEST_F(CorrectionPickToolsTest, TheGradationPickerReadsAndSetsLevelsOnTheCurveView) {
    CCurveOwner owner;
    owner.m_record.m_mode = 0;
    owner.m_record.m_applyCurves = 1;
    CPointCurve* curve = owner.m_record.GetGradation(1);
    curve->Reset();
    curve->AddPoint(128, 64);
    curve->Rebuild8();
    CGradationView view;
    view.resize(260, 260);
    view.Attach(&owner, owner.m_record.GetGradation(0));
    view.SetChannel(1, curve);
    auto tool = Pick(4, m_preview, &view);
    auto* pick = dynamic_cast<CGradPickToolHandler*>(tool.get());
    ASSERT_NE(pick, nullptr);
    ASSERT_NE(pick->m_pWindow, nullptr);
    IPreviewGradation& target = *pick->m_pWindow;
    // The curve input of a colour is the first level the red curve maps to its red: the
    // curve bends below the diagonal, so a red of 64 comes from a higher level.
    EXPECT_EQ(target.ColorToCurveInput(64, 0, 0), view.LevelForColor(64, 0, 0));
    EXPECT_GT(target.ColorToCurveInput(64, 0, 0), 64);
    EXPECT_GE(curve->Map8(static_cast<std::uint8_t>(target.ColorToCurveInput(64, 0, 0))), 64);
    // The marker is the view's pick level.
    target.SetMarker(77);
    EXPECT_EQ(view.GetPickLevel(), 77);
    EXPECT_EQ(target.GetMarker(), 77);
    target.SetMarker(-1);
    EXPECT_EQ(view.GetPickLevel(), -1);
    // A click sets a point at the level: a new one at 40 keeps the curve's output there.
    const int before = curve->GetPointCount();
    const int output = curve->Map8(40);
    target.AddOrSelectCurvePoint(40);
    ASSERT_EQ(curve->GetPointCount(), before + 1);
    bool found = false;
    for (int i = 0; i < curve->GetPointCount(); ++i)
        if (curve->GetPoint(i).m_x == 40) {
            found = true;
            EXPECT_EQ(curve->GetPoint(i).m_y, output);
        }
    EXPECT_TRUE(found);
    EXPECT_FALSE(target.IsWindowVisible());
}

TEST_F(CorrectionPickToolsTest, TheWindowAnswersTheOpenFileAndTheStopsCameraToTheToolWindows) {
    IPreviewWindowLink& link = *m_window;
    IPreviewCaptureFlow* flow = m_window->GetPreviewCaptureFlow();
    ASSERT_NE(flow, nullptr);
    for (int kind : {kCaptureFileScan, kCaptureFileCamera, kCaptureFileNone}) {
        flow->SetFileKind(kind);
        EXPECT_EQ(link.GetOpenFileKind(), kind);
    }
    // No camera object behind the current device or the camera interface: no f-stops.
    EXPECT_FALSE(link.HasStopsCamera());
    EXPECT_EQ(link.LevelToStops(0.5), -100.0);
    EXPECT_EQ(link.StopsToLevel(-1.0), 0.0);
    EXPECT_EQ(link.GetOpenFileSensorType(), -1);
    // Without the colour temperature panel there is no neutral picker button.
    EXPECT_EQ(link.GetNeutralPickButton(), nullptr);
}

} // namespace correction_pick_tools_test
