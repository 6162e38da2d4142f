#include <algorithm>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QAbstractButton>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "core/Registry.h"
#include "core/VisualStyle.h"
#include "core/WindowsVersion.h"
#include "pipeline/RawColorCorrection.h"
#include "settings/Neutralization.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/frame/ThemeComboBox.h"
#include "core/ResourceText.h"
#include "ui/frame/ToolTip.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/FeedbackSlider.h"
#include "ui/kit/PPToolTip.h"
#include "ui/kit/ThemedButton.h"
#include "ui/service/ColorTempPanel.h"
#include "ui/service/ColorTempUnits.h"
#include "ui/service/tests/CorrectionTestSupport.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace {

class ColorTempPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_host.m_correction.m_ev = 1.0;
        m_host.m_correction.m_colorTemperature = 5000;
        m_host.m_correction.m_tint = 0;
        m_host.m_window.m_flow.m_hasFileNeutral = false;
        m_panel = std::make_unique<CColorTempECChildWindow>(nullptr);
        m_panel->GetBehavior()->m_primaryButtonDown = [this] { return m_buttonDown; };
    }

    // Types a text into a field and leaves it.
    void TypeAndLeave(CEditUpDownArrow* field, const QString& text) {
        field->setText(text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field, &out);
    }
    // Brings the slider to the position with one arrow key, as a person steps it (the key's
    // press and release reach the panel's slider callback).
    static void StepTo(QSlider* slider, int position) {
        const bool up = position > slider->minimum();
        CColorTempECChildWindow::MoveSlider(slider, up ? position - 1 : position + 1);
        QTest::keyClick(slider, up ? Qt::Key_Right : Qt::Key_Left);
        ASSERT_EQ(slider->value(), position);
    }
    void SetFields(int kelvin, int tint) {
        m_panel->ShowFieldValue(2, kelvin);
        m_panel->ShowFieldValue(3, tint);
    }
    void AddUserPreset(int kelvin, int tint, const char* name) {
        m_host.m_preferences.AddNeutralization(CNeutralization(kelvin, tint, name));
    }

    CRecordingCorrectionHost m_host;
    CServiceTestBoxes m_boxes;
    std::unique_ptr<CColorTempECChildWindow> m_panel;
    bool m_buttonDown = false;
};

TEST(ColorTempUnits, ExposureScale) {
    struct Case {
        double factor;
        int ev100, position;
    } cases[] = {{1.0, 0, 78}, {2.0, 100, 117}, {std::pow(2.0, 1.5), 150, 137}, {0.25, -200, 0},
                 {4.0, 200, 156}, {0.0, 0, 78}, {std::pow(2.0, -0.5), -50, 59}};
    for (const Case& c : cases) {
        EXPECT_EQ(Ev100FromFactor(c.factor), c.ev100) << c.factor;
        EXPECT_EQ(Ev100ToExposureSlider(c.ev100), c.position) << c.ev100;
    }
    struct Back {
        int position, ev100;
    } backs[] = {{0, -200}, {78, 0}, {117, 100}, {137, 151}, {156, 200}, {1, -198}};
    for (const Back& b : backs)
        EXPECT_EQ(ExposureSliderToEv100(b.position), b.ev100) << b.position;
}

TEST(ColorTempUnits, FeedbackTableFollowsTheCurveInverse) {
    auto correction = CRawColorCorrection::Create(4, 0, 5000.0, 50);
    ASSERT_NE(correction, nullptr);
    ASSERT_GT(correction->GetToneCurveSize(), 0u);
    for (double ratio : {1.0, 0.5, 1.7}) {
        std::uint8_t table[256];
        BuildFeedbackTable(*correction, ratio, table);
        for (int i = 0; i < 256; ++i) {
            const double x = correction->InvertToneCurve(static_cast<std::uint16_t>(i * 256));
            const auto expected =
                static_cast<std::uint8_t>(std::min(255.0, correction->ApplyToneCurve(x * ratio) * 255.0));
            ASSERT_EQ(table[i], expected) << "ratio " << ratio << " entry " << i;
        }
        if (ratio == 1.0) {
            EXPECT_NEAR(table[128], 128, 1) << "the curve and its inverse cancel";
        }
    }
}

TEST_F(ColorTempPanelTest, ExposureFieldAndSlider) {
    TypeAndLeave(m_panel->GetExposureField(), QStringLiteral("1.00"));
    EXPECT_DOUBLE_EQ(m_host.m_correction.m_ev, 2.0);
    EXPECT_EQ(m_panel->GetExposureSlider()->value(), 117);
    EXPECT_EQ(m_host.m_view.m_updates.back(), std::make_pair(0, 0));

    // Leaving the field again with the same text writes nothing.
    m_host.m_correction.m_ev = 3.0;
    TypeAndLeave(m_panel->GetExposureField(), QStringLiteral("1.00"));
    EXPECT_DOUBLE_EQ(m_host.m_correction.m_ev, 3.0);

    struct Shown {
        double factor;
        const char* text;
        int position;
    } shown[] = {{1.0, "0.00", 78}, {std::pow(2.0, 1.5), "1.50", 137}, {0.0, "0.00", 78}};
    for (const Shown& s : shown) {
        m_host.m_correction.m_ev = s.factor;
        m_panel->UpdateFromCurrentCorrection();
        EXPECT_EQ(m_panel->GetExposureField()->text(), s.text);
        EXPECT_EQ(m_panel->GetExposureSlider()->value(), s.position);
    }

    struct Slid {
        int position;
        const char* text;
    } slid[] = {{137, "1.51"}, {0, "-2.00"}, {156, "2.00"}, {117, "1.00"}};
    for (const Slid& s : slid) {
        StepTo(m_panel->GetExposureSlider(), s.position);
        EXPECT_EQ(m_panel->GetExposureField()->text(), s.text);
        EXPECT_EQ(m_host.m_view.m_updates.back(), std::make_pair(1, 0));
    }
    EXPECT_DOUBLE_EQ(m_host.m_correction.m_ev, 2.0);
}

TEST_F(ColorTempPanelTest, TemperatureAndTintSliders) {
    m_host.m_window.m_flow.m_hasConversion = false;
    struct Case {
        int position;
        int kelvin;
    } cases[] = {{121, 8100}, {70, 5500}, {156, 50000}, {0, 2000}};
    for (const Case& c : cases) {
        StepTo(m_panel->GetTemperatureSlider(), c.position);
        EXPECT_EQ(m_panel->GetTemperatureField()->text(), QString::number(c.kelvin));
        EXPECT_EQ(m_host.m_correction.m_colorTemperature, c.kelvin);
    }
    StepTo(m_panel->GetTintSlider(), 30);
    EXPECT_EQ(m_panel->GetTintField()->text(), "30");
    EXPECT_DOUBLE_EQ(m_host.m_correction.m_tint, 30 * (-1.0 / 3000.0));
    EXPECT_NEAR(m_host.m_correction.m_tint, -0.01, 1e-12);
    EXPECT_GE(m_host.m_window.m_gammaRestores, 5);

    // Typed temperatures move the slider.
    TypeAndLeave(m_panel->GetTemperatureField(), QStringLiteral("6500"));
    EXPECT_EQ(m_panel->GetTemperatureSlider()->value(), 90);
    EXPECT_EQ(m_host.m_correction.m_colorTemperature, 6500);
}

// A drag with the mouse: while the button is held the change shows through the real-time
// curves only; the release renders it.
TEST_F(ColorTempPanelTest, DragShowsFeedbackThenRendersOnRelease) {
    QSlider* slider = m_panel->GetExposureSlider();
    const std::size_t updates = m_host.m_view.m_updates.size();
    const QPoint thumb = SliderThumbRect(slider).center();
    m_buttonDown = true;
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(slider, thumb + QPoint(20, 0));
    QTest::mouseMove(slider, thumb + QPoint(40, 0));
    ASSERT_GT(slider->sliderPosition(), 78);
    EXPECT_EQ(m_host.m_view.m_updates.size(), updates) << "no rendering during the drag";
    ASSERT_FALSE(m_host.m_view.m_curves.empty());
    const auto& tables = m_host.m_view.m_curves.back();
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_EQ(tables[1], tables[2]);
    EXPECT_TRUE(m_panel->GetBehavior()->m_bLiveFeedback);

    m_buttonDown = false;
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb + QPoint(40, 0));
    EXPECT_FALSE(m_panel->GetBehavior()->m_bLiveFeedback);
    ASSERT_GT(m_host.m_view.m_updates.size(), updates);
    EXPECT_EQ(m_host.m_view.m_updates.back(), std::make_pair(1, 0));
    EXPECT_EQ(m_panel->GetExposureField()->text(),
              QString::asprintf("%.2f", ExposureSliderToEv100(slider->value()) / 100.0));
    EXPECT_DOUBLE_EQ(m_host.m_correction.m_ev, FactorFromEv100(ExposureSliderToEv100(slider->value())));

    // A white-balance drag toward the cold end: one table per channel, the gamma ramp
    // restored at the end.
    m_buttonDown = true;
    QSlider* temperature = m_panel->GetTemperatureSlider();
    const QPoint start = SliderThumbRect(temperature).center();
    QTest::mousePress(temperature, Qt::LeftButton, {}, start);
    QTest::mouseMove(temperature, start - QPoint(150, 0));
    ASSERT_FALSE(m_host.m_view.m_curves.empty());
    EXPECT_NE(m_host.m_view.m_curves.back()[0], m_host.m_view.m_curves.back()[2]) << "a cold white balance";
    m_buttonDown = false;
    QTest::mouseRelease(temperature, Qt::LeftButton, {}, start - QPoint(150, 0));
    EXPECT_LT(temperature->value(), 151);
    EXPECT_EQ(m_host.m_correction.m_colorTemperature, SliderPositionToTemperature(temperature->value()));
    EXPECT_EQ(m_host.m_window.m_gammaRestores, 1);
}

TEST_F(ColorTempPanelTest, WhiteBalanceChoiceFollowsTheFields) {
    struct Case {
        int kelvin, tint, users, index;
        const char* text;
    } cases[] = {
        {5500, 10, 0, 6, "Daylight"}, {5500, 0, 0, 11, "Flash"}, {2850, 0, 0, 9, "Tungsten"},
        {5200, 0, 0, 13, "Custom"},   {5200, 0, 2, 13, "Mine"},  {5300, 0, 2, 16, "Custom"},
    };
    for (const Case& c : cases) {
        while (m_host.m_preferences.GetNeutralizationCount() > 0)
            m_host.m_preferences.RemoveNeutralization(0);
        if (c.users == 2) {
            AddUserPreset(5200, 0, "Mine");
            AddUserPreset(4000, 5, "Other");
        }
        // The presets were made or removed behind the panel's back: the box follows the list.
        SetFields(c.kelvin, c.tint);
        m_panel->GetBehavior()->SyncWhiteBalanceCombo();
        CThemeComboBox* box = m_panel->GetWhiteBalanceBox();
        EXPECT_EQ(box->currentIndex(), c.index) << c.kelvin << "/" << c.tint;
        EXPECT_EQ(box->itemText(c.index), c.text);
        EXPECT_EQ(box->count(), c.users == 0 ? 14 : 17);
        EXPECT_EQ(box->IsSelectableItem(1), c.index == 13 && c.users == 2) << "delete only on a user preset";
    }
}

// A preset made behind the panel's back is listed by the time a person picks from the box, so
// that the item picked is the preset it names.
TEST_F(ColorTempPanelTest, APresetMadeElsewhereIsListedWhenThePersonPicks) {
    m_panel->show();
    CThemeComboBox* box = m_panel->GetWhiteBalanceBox();
    ASSERT_EQ(box->count(), 14);
    AddUserPreset(4100, 12, "Studio");
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->count(), 16);
    EXPECT_EQ(box->itemText(13), "Studio");
    EXPECT_EQ(box->itemText(15), "Custom");
    box->setCurrentIndex(13);
    EXPECT_EQ(m_host.m_correction.m_colorTemperature, 4100);
    EXPECT_NEAR(m_host.m_correction.m_tint, -12 / 3000.0, 1e-12);
}

TEST_F(ColorTempPanelTest, ChoosingAPresetWritesUnderTheUpdateLock) {
    int temperatureAtLock = -1;
    int lockDepthAtUpdate = -1;
    m_host.m_view.m_lockHook = [&] { temperatureAtLock = m_host.m_correction.m_colorTemperature; };
    m_host.m_view.m_updateHook = [&] { lockDepthAtUpdate = m_host.m_view.m_lockDepth; };
    m_panel->GetWhiteBalanceBox()->setCurrentIndex(11);
    EXPECT_EQ(m_host.m_correction.m_colorTemperature, 5500);
    EXPECT_DOUBLE_EQ(m_host.m_correction.m_tint, 0.0);
    EXPECT_EQ(temperatureAtLock, 5000) << "the record changes inside the lock";
    EXPECT_EQ(lockDepthAtUpdate, 1);
    EXPECT_EQ(m_host.m_view.m_locks, 1);
    EXPECT_EQ(m_host.m_view.m_lockDepth, 0);
    EXPECT_EQ(m_panel->GetTemperatureField()->text(), "5500");
    EXPECT_EQ(m_panel->GetBehavior()->m_nWBSelection, 11);

    // A separator is not a choice.
    m_panel->GetWhiteBalanceBox()->setCurrentIndex(12);
    EXPECT_EQ(m_panel->GetWhiteBalanceBox()->currentIndex(), 11);
    EXPECT_EQ(m_host.m_view.m_locks, 1);
}

TEST_F(ColorTempPanelTest, SavingAndDeletingUserPresets) {
    CThemeComboBox* box = m_panel->GetWhiteBalanceBox();
    SetFields(4321, 7);
    m_host.m_window.m_flow.m_presetName.clear();
    box->setCurrentIndex(0);
    EXPECT_EQ(m_host.m_preferences.GetNeutralizationCount(), 0) << "cancelled";
    EXPECT_EQ(box->currentIndex(), m_panel->GetBehavior()->m_nWBSelection);

    m_host.m_window.m_flow.m_presetName = "Studio";
    box->setCurrentIndex(0);
    ASSERT_EQ(m_host.m_preferences.GetNeutralizationCount(), 1);
    EXPECT_EQ(m_host.m_preferences.GetNeutralization(0)->GetTemperature(), 4321);
    EXPECT_EQ(m_host.m_preferences.GetNeutralization(0)->GetTint(), 7);
    EXPECT_EQ(m_host.m_window.m_flow.m_askedNames.back(), "Untitled");
    EXPECT_EQ(box->itemText(13), "Studio");
    EXPECT_EQ(box->currentIndex(), 13);

    m_boxes.m_answer = IDCANCEL;
    box->setCurrentIndex(1);
    EXPECT_EQ(m_host.m_preferences.GetNeutralizationCount(), 1);
    EXPECT_EQ(box->currentIndex(), 13);
    m_boxes.m_answer = IDOK;
    box->setCurrentIndex(1);
    EXPECT_EQ(m_host.m_preferences.GetNeutralizationCount(), 0);
    EXPECT_EQ(box->count(), 14);
    EXPECT_EQ(box->currentIndex(), 13) << "the same values are now Custom";
}

TEST_F(ColorTempPanelTest, RecordWithoutTemperature) {
    m_host.m_correction.m_colorTemperature = 0;
    m_panel->UpdateFromCurrentCorrection();
    EXPECT_EQ(m_panel->GetTemperatureField()->text(), "0");
    EXPECT_EQ(m_panel->GetTintField()->text(), "-150");
    EXPECT_EQ(m_panel->GetTintSlider()->value(), -150);

    // With the file's neutral the as-shot values are derived and written back.
    m_host.m_window.m_flow.m_hasFileNeutral = true;
    m_panel->UpdateFromCurrentCorrection();
    EXPECT_NE(m_host.m_correction.m_colorTemperature, 0);
    EXPECT_EQ(m_panel->GetTemperature(), m_host.m_correction.m_colorTemperature);
}

TEST_F(ColorTempPanelTest, TypingWaitsForAPauseWhileTheFieldHasTheFocus) {
    m_panel->show();
    m_panel->activateWindow();
    (void)QTest::qWaitForWindowActive(m_panel.get());
    CEditUpDownArrow* field = m_panel->GetTintField();
    field->setFocus();
    if (!field->hasFocus())
        GTEST_SKIP() << "no focus on this platform";
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("20"));
    EXPECT_EQ(m_panel->GetPendingField(), 3);
    EXPECT_DOUBLE_EQ(m_host.m_correction.m_tint, 0.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_panel->GetPendingField() == 0; }, 3000));
    EXPECT_NEAR(m_host.m_correction.m_tint, -20 / 3000.0, 1e-12);

    // A step with the arrow key changes the text too: it is committed after the same pause.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral("21"));
    EXPECT_EQ(m_panel->GetPendingField(), 3) << "the stepped text waits for no commit";
    EXPECT_NEAR(m_host.m_correction.m_tint, -20 / 3000.0, 1e-12);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_panel->GetPendingField() == 0; }, 3000));
    EXPECT_NEAR(m_host.m_correction.m_tint, -21 / 3000.0, 1e-12);
}

TEST_F(ColorTempPanelTest, RefreshFromAnotherThreadIsQueued) {
    m_host.m_correction.m_ev = 2.0;
    std::thread worker([this] { m_panel->UpdateFromCurrentCorrection(); });
    worker.join();
    EXPECT_EQ(m_panel->GetExposureField()->text(), "0.00") << "nothing touched off the panel's thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(m_panel->GetExposureField()->text(), "1.00");
}

TEST_F(ColorTempPanelTest, PickButtonSelectAllAndClose) {
    // The pick button selects preview tool 8, then the histogram window's button follows it.
    auto* pick = qobject_cast<QAbstractButton*>(GetDlgItem(m_panel.get(), kNeutralPickButtonId));
    ASSERT_NE(pick, nullptr);
    pick->click();
    EXPECT_EQ(m_host.m_tools, std::vector<int>{8});
    EXPECT_EQ(m_host.m_pickSyncs, std::vector<std::size_t>{1});

    // Select All takes the whole text of the field that has the focus, and only that one.
    QWidget parent;
    auto* panel = new CColorTempECChildWindow(&parent);
    parent.show();
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    panel->ShowFieldValue(2, 5600);
    panel->GetTemperatureField()->setFocus();
    panel->GetTemperatureField()->deselect();
    ASSERT_TRUE(panel->GetTemperatureField()->hasFocus());
    EXPECT_TRUE(panel->DoCommand(kColorTempSelectAllCommand));
    EXPECT_EQ(panel->GetTemperatureField()->selectedText(), panel->GetTemperatureField()->text());
    EXPECT_FALSE(panel->GetTemperatureField()->text().isEmpty());
    EXPECT_TRUE(panel->GetExposureField()->selectedText().isEmpty());
    EXPECT_FALSE(panel->DoCommand(1));

    // Close is posted to the parent, and Ctrl+W is the same command.
    EXPECT_TRUE(panel->DoCommand(kColorTempCloseCommand));
    EXPECT_TRUE(parent.isVisible()) << "posted, not run at once";
    QCoreApplication::processEvents();
    EXPECT_FALSE(parent.isVisible());
    parent.show();
    QTest::keyClick(panel, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(parent.isVisible());
}

// Keys pass the panel's routing before its controls see them: Alt+1 and Alt+2 in a field go
// to the preview window as 8937 with 49 and 8938 with 50; Escape, F5 and the minus key go to
// the preview window's own routing, whose answer stands; digits stay with the field.
TEST_F(ColorTempPanelTest, KeysPassThePanelsRoutingFirst) {
    // The panel loads the accelerator table 111 afresh.
    const CAcceleratorTable other;
    SetSharedAccelerators(&other);
    CColorTempECChildWindow fresh(nullptr);
    EXPECT_EQ(GetSharedAccelerators(), &GetToolAcceleratorTable());

    CEditUpDownArrow* field = m_panel->GetTemperatureField();
    m_panel->ShowFieldValue(2, 2000);
    field->setCursorPosition(static_cast<int>(field->text().size()));
    QTest::keyClick(field, Qt::Key_1, Qt::AltModifier);
    QTest::keyClick(field, Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(m_host.m_window.m_posted, (std::vector<unsigned>{kPreviewAltKey1Message, kPreviewAltKey2Message}));
    EXPECT_EQ(m_host.m_window.m_postedParams, (std::vector<std::uintptr_t>{49, 50}));
    EXPECT_EQ(field->text(), "2000") << "Alt+1 and Alt+2 typed nothing";

    m_host.m_window.m_takenKeys = {eVkF5, eVkOemMinus};
    QTest::keyClick(field, Qt::Key_F5);
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_7);
    EXPECT_EQ(m_host.m_window.m_routedKeys, (std::vector<unsigned>{eVkF5, 0x1B}));
    EXPECT_EQ(field->text(), "20007");
    // The tint slider's minus step is the preview window's when it takes the key.
    QSlider* tint = m_panel->GetTintSlider();
    const int before = tint->value();
    QTest::keyClick(tint, Qt::Key_Minus);
    EXPECT_EQ(m_host.m_window.m_routedKeys.back(), static_cast<unsigned>(eVkOemMinus));
    EXPECT_EQ(tint->value(), before);
}

bool PanelReadXPVersion(CSystemVersionInfo& info) {
    info.m_platform = ePlatformNT;
    info.m_major = 5;
    info.m_minor = 1;
    return true;
}
bool PanelCustomScheme() { return true; }

// The exposure-window button is themed only with the system's visual style, a custom
// appearance scheme and the application drawn themed; without the last it is drawn flat.
TEST_F(ColorTempPanelTest, ExposureWindowButtonIsThemedOnlyWhenTheApplicationIs) {
    ResetVisualStyleProbe();
    SetVisualStyleSources(PanelReadXPVersion, PanelCustomScheme);
    ASSERT_TRUE(WriteRegistryString("Control Panel\\Appearance", eRegistryCurrentUser, "Current", u"Dark"));
    const bool wasThemed = VisualStylesActive();
    for (const bool appThemed : {true, false}) {
        SetVisualStylesActive(appThemed);
        QWidget parent;
        auto* panel = new CColorTempECChildWindow(&parent);
        auto* button = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(panel, kExposureWindowButtonId));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetButtonStyle(), CXPStyleButtonST::eBitmapCheck);
        EXPECT_EQ(button->GetThemeHelper() != nullptr, appThemed);
        EXPECT_EQ(button->isFlat(), !appThemed);
        // A click asks the application to show or hide the exposure window.
        const int toggles = m_host.m_exposureToggles;
        button->click();
        EXPECT_EQ(m_host.m_exposureToggles, toggles + 1);
    }
    SetVisualStylesActive(wasThemed);
    WriteRegistryString("Control Panel\\Appearance", eRegistryCurrentUser, "Current", u"Windows Standard");
    SetVisualStyleSources(nullptr, nullptr);
    ResetVisualStyleProbe();
}

// The rich tip over a field answers its display request (1124) with the whole text placed
// over the field when the text does not fit, and with nothing otherwise; then the field's
// plain tip shows. Every control carries its plain tip in the panel's tool tip control.
TEST_F(ColorTempPanelTest, ToolTipsRichOverTheFieldsPlainOnEveryControl) {
    CPPToolTip* rich = m_panel->GetRichToolTip();
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->GetColorBk(0), 0xFFFFFFu);
    EXPECT_EQ(rich->GetColorBk(1), 0xFFF7F0u);
    EXPECT_EQ(rich->GetColorBk(2), 0xD0C0C0u);
    CEditUpDownArrow* field = m_panel->GetExposureField();
    EXPECT_EQ(rich->GetToolText(field), "This text will be changing dynamically");
    field->resize(40, field->height());
    auto help = [field] {
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), field->mapToGlobal(QPoint(2, 2)));
        return QCoreApplication::sendEvent(field, &event);
    };
    field->setText(QStringLiteral("-1.23456789012"));
    help();
    EXPECT_NE(rich->GetLastShownText().indexOf(field->text()), -1) << rich->GetLastShownText().toStdString();
    EXPECT_EQ(rich->GetLastShownPoint(), field->mapToGlobal(QPoint(0, 0)));
    field->setText(QStringLiteral("1"));
    help();
    EXPECT_TRUE(rich->GetLastShownText().isEmpty());

    CMyToolTipCtrl* plain = m_panel->GetToolTip();
    ASSERT_NE(plain, nullptr);
    struct Case {
        int id;
        const char* text;
    };
    const Case cases[] = {{kExposureFieldId, "Change exposure correction"},
                          {kTemperatureFieldId, "Change color temperature"},
                          {kTintFieldId, "Change tint value"},
                          {kExposureSliderId, "Change exposure correction value"},
                          {kTemperatureSliderId, "Change color temperature value"},
                          {kTintSliderId, "Change tint value"},
                          {kWhiteBalanceBoxId, "Change white balance"},
                          {kExposureMeterId, "Exposure meter"}};
    for (const Case& c : cases)
        EXPECT_EQ(plain->GetToolText(GetDlgItem(m_panel.get(), c.id)), QString::fromLatin1(c.text)) << c.id;
    // The two buttons' tips come from the language pack alone.
    EXPECT_EQ(plain->GetToolText(GetDlgItem(m_panel.get(), kExposureWindowButtonId)),
              QString::fromStdU16String(LoadResourceText("", 505)));
    EXPECT_EQ(plain->GetToolText(GetDlgItem(m_panel.get(), kNeutralPickButtonId)),
              QString::fromStdU16String(LoadResourceText("", 41729)));
    EXPECT_EQ(plain->GetToolCount(), 10);
}

TEST(ColorTempPanel, SharedFeedbackCurveLivesWithTheBehaviours) {
    const int before = CColorTempECBehavior::GetLiveCount();
    {
        CColorTempECBehavior first;
        CColorTempECBehavior second;
        EXPECT_EQ(CColorTempECBehavior::GetLiveCount(), before + 2);
        EXPECT_NE(CColorTempECBehavior::GetFeedbackCorrection(), nullptr);
    }
    EXPECT_EQ(CColorTempECBehavior::GetLiveCount(), before);
}

} // namespace
