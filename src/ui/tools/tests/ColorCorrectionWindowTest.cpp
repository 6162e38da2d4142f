// The selective colour correction window: range checks put the stored value back, edits made
// with the mouse button down render once at the release, the section switch holds renders
// back, the accurate colour button follows the open file, and a picked colour selects its row.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include "core/MessageBox.h"
#include "settings/ImageCorrection.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/FeedbackSlider.h"
#include "ui/kit/ThemedButton.h"
#include "ui/preview/PreviewTools.h"
#include "ui/tools/ColorCorrectionWindow.h"

namespace color_correction_window_test {

class CFilePreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_device; }
    int GetOpenFileKind() override { return m_fileKind; }
    int GetOpenFileSensorType() override { return m_sensor; }
    int m_device = 0;
    int m_fileKind = 2;
    int m_sensor = -1;
};

class CUpdateView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int kind, int) override { m_updates.push_back(kind); }
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    bool ShowsImage() override { return m_showsImage; }
    void RaisePendingUpdate() override { ++m_raised; }
    CFilePreviewWindow m_window;
    std::vector<int> m_updates;
    bool m_showsImage = true;
    int m_raised = 0;
};

// The mouse button state is the test's.
class CButtonWindow : public CColorCorrectionWindow {
public:
    using CColorCorrectionWindow::CColorCorrectionWindow;
    bool IsPrimaryButtonDown() const override { return m_down; }
    bool m_down = false;
};

class ColorCorrectionWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& value : m_record.m_colorCorr)
            value = 0;
        m_record.m_colorCorr[6 * 0 + 2] = 40;
        m_record.m_saturation = 10;
        m_record.m_applyCC = 1;
        m_record.m_colorModel = 0;
        m_window = std::make_unique<CButtonWindow>(nullptr, &m_view);
        m_window->AttachOnCreate(&m_record);
        ASSERT_TRUE(m_window->Create(0, nullptr));
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    void TearDown() override { m_window.reset(); }

    CImageCorrection m_record;
    CUpdateView m_view;
    std::unique_ptr<CButtonWindow> m_window;
};

TEST_F(ColorCorrectionWindowTest, OutOfRangeValuesShowTheRangeAndPutTheStoredValueBack) {
    EXPECT_EQ(m_window->GetValueField(2)->text(), "40");
    EXPECT_EQ(m_window->GetSaturationField()->text(), "10");
    m_window->GetValueField(2)->setText("600");
    auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    const std::u16string& text = shown[0].m_text;
    EXPECT_NE(text.find(u"-500"), std::u16string::npos);
    EXPECT_NE(text.find(u"500"), std::u16string::npos);
    EXPECT_EQ(m_window->GetValueField(2)->text(), "40");
    EXPECT_EQ(m_record.m_colorCorr[2], 40);
    EXPECT_TRUE(m_view.m_updates.empty());

    m_window->GetSaturationField()->setText("-101");
    shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].m_text.find(u"-100"), std::u16string::npos);
    EXPECT_EQ(m_window->GetSaturationField()->text(), "10");
    EXPECT_EQ(m_record.m_saturation, 10);

    // A valid value goes into the selected row and renders with kind 500.
    m_window->SelectRow(4);
    m_window->GetValueField(5)->setText("-120");
    EXPECT_EQ(m_record.m_colorCorr[6 * 4 + 5], -120);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{500});
}

TEST_F(ColorCorrectionWindowTest, SliderDragMovesOnlyTheNumberUntilRelease) {
    m_window->m_down = true;
    m_window->GetSlider()->setValue(40);
    EXPECT_EQ(m_window->GetSaturationField()->text(), "40");
    EXPECT_EQ(m_record.m_saturation, 10);
    EXPECT_TRUE(m_view.m_updates.empty());
    m_window->m_down = false;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(m_window->GetSlider(), &release);
    EXPECT_EQ(m_record.m_saturation, 40);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{500});
}

TEST_F(ColorCorrectionWindowTest, HeldSpinWritesEachStepAndRendersOnceAtTheRelease) {
    CNotifySpinButtonCtrl* spin = m_window->GetSpin(0);
    m_window->m_down = true;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(8, 2), QPointF(8, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(spin, &press);
    EXPECT_EQ(m_record.m_colorCorr[0], 1);
    QApplication::sendEvent(spin, &press);
    EXPECT_EQ(m_record.m_colorCorr[0], 2);
    EXPECT_TRUE(m_window->IsPreviewPending());
    EXPECT_TRUE(m_view.m_updates.empty());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(8, 2), QPointF(8, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(spin, &release);
    m_window->m_down = false;
    QCoreApplication::sendPostedEvents(m_window.get());
    EXPECT_EQ(m_view.m_updates, std::vector<int>{100});
    EXPECT_FALSE(m_window->IsPreviewPending());

    // With the section off, edits change the record but render nothing.
    m_view.m_updates.clear();
    EXPECT_EQ(m_window->ApplyColorCorrectionState(false), 1);
    EXPECT_EQ(m_window->ApplyColorCorrectionState(false), 0);
    m_view.m_updates.clear();
    m_window->GetValueField(3)->setText("77");
    m_window->m_down = true;
    QApplication::sendEvent(spin, &press);
    QApplication::sendEvent(spin, &release);
    QCoreApplication::sendPostedEvents(m_window.get());
    EXPECT_EQ(m_record.m_colorCorr[3], 77);
    EXPECT_EQ(m_record.m_colorCorr[0], 3);
    EXPECT_TRUE(m_view.m_updates.empty());
}

TEST_F(ColorCorrectionWindowTest, AccurateColourButtonFollowsTheOpenFilesSensor) {
    struct Case {
        int fileKind, device, sensor;
        bool enabled;
    };
    for (const Case& c : {Case{1, 0, 4, true}, Case{1, 0, 6, true}, Case{1, 0, 8, true}, Case{1, 0, 9, true},
                          Case{1, 0, 5, false}, Case{1, 0, -1, false}, Case{0, 1, 6, true}, Case{0, 0, 6, false},
                          Case{2, 1, 6, false}}) {
        m_view.m_window.m_fileKind = c.fileKind;
        m_view.m_window.m_device = c.device;
        m_view.m_window.m_sensor = c.sensor;
        m_window->UpdateControls();
        EXPECT_EQ(m_window->GetAccurateColorButton()->isEnabled(), c.enabled)
            << c.fileKind << " " << c.device << " " << c.sensor;
    }
    m_window->GetAccurateColorButton()->SetCheck(1);
    m_window->OnAccurateColor();
    EXPECT_EQ(m_record.m_colorModel, 1);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});
    EXPECT_EQ(m_view.m_raised, 1);

    // While the preview's image-present option is off the mode is stored without a render.
    m_view.m_updates.clear();
    m_view.m_showsImage = false;
    m_window->GetAccurateColorButton()->SetCheck(0);
    m_window->OnAccurateColor();
    EXPECT_EQ(m_record.m_colorModel, 0);
    EXPECT_TRUE(m_view.m_updates.empty());
    EXPECT_EQ(m_view.m_raised, 1);
}

TEST_F(ColorCorrectionWindowTest, PickedColourSelectsItsRowAndShowsItCorrected) {
    m_record.m_colorCorr[6 * 3 + 0] = 200;
    m_window->SetPickedColor(100 << 6, 200 << 6, 210 << 6);
    EXPECT_EQ(m_window->SelectedRow(), 3);
    EXPECT_EQ(m_window->GetValueField(0)->text(), "200");
    CImageCorrection reference = m_record;
    reference.PrepareColorCorrection();
    const std::uint16_t picked[3] = {100 << 6, 200 << 6, 210 << 6};
    std::uint16_t corrected[3] = {0, 0, 0};
    reference.ApplyColorCorrection(picked, 3, corrected);
    const QColor expected((corrected[0] >> 6) & 255, (corrected[1] >> 6) & 255, (corrected[2] >> 6) & 255);
    EXPECT_EQ(m_window->GetCorrectedSwatch()->GetColor(), expected);
    EXPECT_NE(expected, QColor(100, 200, 210));
    // The pick button is the preview's colour pick swatch: it shows the picked colour.
    EXPECT_EQ(m_window->GetPickButton()->GetColor(), QColor(100, 200, 210));
    const QImage button = m_window->GetPickButton()->grab().toImage();
    EXPECT_EQ(button.pixelColor(3, 3), QColor(100, 200, 210));

    m_window->SetPickedColor(128 << 6, 128 << 6, 128 << 6);
    EXPECT_EQ(m_window->SelectedRow(), 0);
    m_window->SelectRow(9);
    EXPECT_EQ(m_window->SelectedRow(), 0);
}

// The row a pick selects: the first of the largest positive scores red r - max(g, b), green,
// blue, cyan min(g, b) - r, magenta, yellow; red when none is positive.
TEST_F(ColorCorrectionWindowTest, APickSelectsTheRowOfItsDominantColour) {
    struct Case {
        int r, g, b, row;
    };
    for (const Case& c : {Case{100, 200, 210, 3}, Case{128, 128, 128, 0}, Case{200, 90, 60, 0},
                          Case{60, 200, 90, 1}, Case{50, 60, 200, 2}, Case{200, 60, 190, 4}, Case{210, 200, 40, 5},
                          Case{0, 0, 0, 0}, Case{100, 0, 100, 4}}) {
        m_window->SetPickedColor(static_cast<std::uint16_t>(c.r << 6), static_cast<std::uint16_t>(c.g << 6),
                                 static_cast<std::uint16_t>(c.b << 6));
        EXPECT_EQ(m_window->SelectedRow(), c.row) << c.r << " " << c.g << " " << c.b;
    }
}

} // namespace color_correction_window_test
