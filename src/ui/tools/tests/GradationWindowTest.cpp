// The gradation window: typed and slid values with their range, live tables only while the
// sliders apply, line-art layout, the film curve of a camera capture and the two switches.
#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>

#include "core/MessageBox.h"
#include "settings/ImageCorrection.h"
#include "settings/PointCurve.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/tools/GradationWindow.h"

namespace gradation_window_test {

class CFilmFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
    int GetFilmCurveType() override { return 0; }
};

class CModePreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_camera ? 1 : 0; }
    bool IsCameraMode() override { return m_camera; }
    ICaptureFlowLink* GetCaptureFlow() override { return &m_flow; }
    CFilmFlow m_flow;
    bool m_camera = false;
};

class CSliderView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int kind, int) override { m_updates.push_back(kind); }
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    void ApplyRealTimeCurves(const std::uint8_t* red, const std::uint8_t*, const std::uint8_t*) override {
        std::array<std::uint8_t, 256> table;
        std::copy(red, red + 256, table.begin());
        m_tables.push_back(table);
    }
    void RaisePendingUpdate() override { ++m_raised; }
    CModePreviewWindow m_window;
    std::vector<int> m_updates;
    std::vector<std::array<std::uint8_t, 256>> m_tables;
    int m_raised = 0;
};

class GradationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_record.m_contrast = 5;
        m_record.m_brightness = -3;
        m_record.m_lightness = 20;
        m_record.m_mode = 0;
        m_record.m_applySliders = 1;
        m_record.m_applyCurves = 1;
        m_record.m_filmCurve = 2;
        m_window = std::make_unique<CGradationWindow>(&m_tools, &m_view);
        m_window->AttachOnCreate(&m_record);
        ASSERT_TRUE(m_window->Create(CGradationWindow::kTemplateId, nullptr));
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    void TearDown() override { m_window.reset(); }

    CImageCorrection m_record;
    CToolManager m_tools;
    CSliderView m_view;
    std::unique_ptr<CGradationWindow> m_window;
};

TEST_F(GradationWindowTest, TypedValuesAreRangeCheckedAndRender) {
    CAccelAwareNumberEdit* contrast = m_window->GetEdit(CGradationWindow::eContrastEdit);
    EXPECT_EQ(contrast->text(), "5");
    contrast->setText("51");
    const auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].m_text.find(u"-50"), std::u16string::npos);
    EXPECT_EQ(contrast->text(), "5");
    EXPECT_EQ(m_record.m_contrast, 5);
    EXPECT_TRUE(m_view.m_updates.empty());

    contrast->setText("-12");
    EXPECT_EQ(m_record.m_contrast, -12);
    EXPECT_EQ(m_window->GetSlider(CGradationWindow::eContrastSlider)->value(), -12);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});
    // Shadow depth asks for its own kind.
    m_window->GetEdit(CGradationWindow::eShadowEdit)->setText("35");
    EXPECT_EQ(m_record.m_lightness, 35);
    EXPECT_EQ(m_view.m_updates, (std::vector<int>{0, 500}));
}

TEST_F(GradationWindowTest, SliderDragsGiveTablesOnlyWhileTheSlidersApply) {
    CGradationSliderCtrl* slider = m_window->GetSlider(CGradationWindow::eContrastSlider);
    m_window->OnSliderPressed(slider);
    slider->setValue(30);
    EXPECT_EQ(m_record.m_contrast, 30);
    EXPECT_EQ(m_window->GetEdit(CGradationWindow::eContrastEdit)->text(), "30");
    ASSERT_EQ(m_view.m_tables.size(), 1u);
    EXPECT_NE(m_view.m_tables[0][64], 64); // more contrast darkens the quarter tone
    EXPECT_TRUE(m_view.m_updates.empty());
    m_window->OnSliderReleased();
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});

    // Switched off: the record changes, nothing reaches the preview.
    EXPECT_EQ(m_window->ApplyReloadState(0, false), 1);
    m_view.m_updates.clear();
    m_view.m_tables.clear();
    m_window->OnSliderPressed(slider);
    slider->setValue(-20);
    m_window->OnSliderReleased();
    EXPECT_EQ(m_record.m_contrast, -20);
    EXPECT_TRUE(m_view.m_tables.empty());
    EXPECT_TRUE(m_view.m_updates.empty());

    // The curves' switch: a change renders once, the same state nothing.
    EXPECT_EQ(m_window->ApplyReloadState(1, false), 1);
    EXPECT_EQ(m_record.m_applyCurves, 0);
    EXPECT_EQ(m_window->ApplyReloadState(1, false), 0);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});
}

// Arrow keys on a slider: the key press begins live feedback, the step reaches the record
// through the slider's edit and gives live tables, and only the key's release renders.
TEST_F(GradationWindowTest, ArrowKeysOnASliderGiveLiveTablesAndRenderOnRelease) {
    CGradationSliderCtrl* slider = m_window->GetSlider(CGradationWindow::eContrastSlider);
    slider->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    EXPECT_EQ(m_record.m_contrast, 6);
    EXPECT_EQ(m_window->GetEdit(CGradationWindow::eContrastEdit)->text(), "6");
    EXPECT_EQ(m_view.m_tables.size(), 1u) << "one live table for one step";
    EXPECT_TRUE(m_view.m_updates.empty());
    QApplication::sendEvent(slider, &press);
    EXPECT_EQ(m_record.m_contrast, 7);
    EXPECT_EQ(m_view.m_tables.size(), 2u);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(slider, &release);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});

    // The shadow depth slider keeps its render for the release as well.
    CGradationSliderCtrl* shadow = m_window->GetSlider(CGradationWindow::eShadowSlider);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(shadow, &left);
    EXPECT_EQ(m_record.m_lightness, 19);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});
    QKeyEvent leftUp(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(shadow, &leftUp);
    EXPECT_EQ(m_view.m_updates, (std::vector<int>{0, 0}));
}

// Backspace and Delete take the curve's selected point away from the curve, from a slider and
// from any control of the window that leaves the key to it (the channel combo).
TEST_F(GradationWindowTest, BackspaceAndDeleteRemoveTheSelectedPointFromWhereverTheyAreTyped) {
    CPointCurve* curve = m_record.GetGradation(0);
    m_window->show();
    struct Case {
        const char* where;
        QWidget* target;
        Qt::Key key;
    };
    const Case cases[] = {{"curve", m_window->GetGradationView(), Qt::Key_Delete},
                          {"slider", m_window->GetSlider(CGradationWindow::eBrightnessSlider), Qt::Key_Backspace},
                          {"channel combo", m_window->GetChannelCombo(), Qt::Key_Delete}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_GE(curve->AddPoint(128, 100, 1.0), 0);
        const int count = curve->GetPointCount();
        curve->SetSelectedIndex(static_cast<std::int16_t>(curve->FindPointByX(128)));
        m_view.m_updates.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(c.target, &press);
        EXPECT_EQ(curve->GetPointCount(), count - 1);
        EXPECT_LT(curve->FindPointByX(128), 0);
        EXPECT_EQ(m_view.m_updates, std::vector<int>{10});
    }
}

TEST_F(GradationWindowTest, LineArtHidesTheChannelsAndEndsThePicker) {
    // Tool 0 (the crop tool) and the picker.
    m_tools.SetTool(0, new CToolHandler(m_window.get(), QCursor(), nullptr));
    m_tools.SetTool(CGradationWindow::kPickTool, new CToolHandler(m_window.get(), QCursor(), nullptr));
    m_window->OnPicker();
    ASSERT_EQ(m_tools.GetCurrentIndex(), CGradationWindow::kPickTool);
    m_record.m_mode = CGradationView::kLineArtMode;
    m_window->UpdateControls();
    EXPECT_FALSE(m_window->GetChannelCombo()->isVisibleTo(m_window.get()));
    EXPECT_FALSE(GetDlgItem(m_window.get(), CGradationWindow::ePickerButton)->isVisibleTo(m_window.get()));
    EXPECT_TRUE(GetDlgItem(m_window.get(), CGradationWindow::eLineArtLabel)->isVisibleTo(m_window.get()));
    EXPECT_EQ(m_tools.GetCurrentIndex(), 0);
    m_record.m_mode = 0;
    m_window->UpdateControls();
    EXPECT_TRUE(m_window->GetChannelCombo()->isVisibleTo(m_window.get()));

    // A channel change shows that channel's curve.
    m_window->OnChannelChange(5);
    EXPECT_EQ(m_window->GetGradationView()->GetChannel(), 5);
    EXPECT_EQ(m_window->GetGradationView()->GetCurve(), m_record.GetGradation(5));
}

TEST_F(GradationWindowTest, FilmCurveComboOnlyInCameraMode) {
    m_window->OnDisclosure();
    EXPECT_FALSE(m_window->GetFilmCurveCombo()->isVisibleTo(m_window.get()));
    m_view.m_window.m_camera = true;
    m_window->UpdateControls();
    CThemeComboBox* combo = m_window->GetFilmCurveCombo();
    EXPECT_TRUE(combo->isVisibleTo(m_window.get()));
    ASSERT_GT(combo->count(), 0);
    // The item of the record's film curve is selected; another choice goes into the record.
    const int selected = combo->currentIndex();
    ASSERT_GE(selected, 0);
    int other = -1;
    for (int i = 0; i < combo->count() && other < 0; ++i)
        if (i != selected && combo->IsSelectableItem(i))
            other = i;
    ASSERT_GE(other, 0);
    combo->setCurrentIndex(other);
    m_window->OnFilmCurveChange(other);
    EXPECT_NE(m_record.m_filmCurve, 2);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});
    EXPECT_EQ(m_view.m_raised, 1);

    m_view.m_window.m_camera = false;
    m_window->UpdateFilmCurveControls(true);
    EXPECT_FALSE(combo->isVisibleTo(m_window.get()));
}

} // namespace gradation_window_test
