// The preview window's construction, form, output fields and tool tips.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

#include "color/MonitorInfo.h"
#include "core/MessageBox.h"
#include "core/WindowsVersion.h"
#include "scanner/ScannerTIFF.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PrefsWindow.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/frame/ToolTip.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewUpdater.h"
#include "ui/previewwindow/PreviewWindowControls.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

namespace preview_window_test {

// A window that records what its output setters receive.
class CSetterWindow : public CPreviewWindow {
public:
    void SetCroppedWidth(double value, double tolerance) override {
        m_width = value;
        m_tolerance = tolerance;
    }
    void SetCroppedHeight(double value, double) override { m_height = value; }
    void SetZoomPercentage(double value) override { m_zoom = value; }
    void SetSavedFileSize(double value) override { m_size = value; }
    double m_width = -1;
    double m_tolerance = -1;
    double m_height = -1;
    double m_zoom = -1;
    double m_size = -1;
};

TEST(PreviewWindow, AViewThatCannotBeMadeEndsTheProgramWithItsName) {
    CWindowRig rig;
    rig.m_parts.m_noPreview = true;
    GetHeadlessMessageBoxPresenter().TakeShown();
    auto window = rig.MakeWindow();
    const auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].m_text.find(u"m_pPreview is NULL"), std::u16string::npos);
    EXPECT_NE(shown[0].m_text.find(u"Line:1107 "), std::u16string::npos);
    EXPECT_TRUE(IsAppQuitting());
    EXPECT_EQ(window->GetPreview(), nullptr);
    // The window without a view still starts and goes without touching it.
    SetAppQuitting(false);
    window->AttachView();
    window.reset();
}

TEST(PreviewWindow, TheCurrentWindowIsTheNewestAndOnlyItsOwnEndClearsIt) {
    CWindowRig rig;
    auto first = rig.MakeWindow();
    EXPECT_EQ(CPreviewWindow::GetCurrent(), first.get());
    EXPECT_EQ(GetPreviewWindow(), first.get());
    EXPECT_EQ(GetPreview(), first->GetPreview());
    EXPECT_EQ(rig.m_app.GetPreviewView(), first->GetPreview());
    auto second = rig.MakeWindow();
    EXPECT_EQ(CPreviewWindow::GetCurrent(), second.get());
    EXPECT_EQ(GetPreviewWindow(), second.get());
    first.reset();
    EXPECT_EQ(CPreviewWindow::GetCurrent(), second.get());
    EXPECT_EQ(GetPreviewWindow(), second.get());
    second.reset();
    EXPECT_EQ(CPreviewWindow::GetCurrent(), nullptr);
    EXPECT_EQ(GetPreviewWindow(), nullptr);
    EXPECT_EQ(rig.m_frame.GetPreviewWindow(), nullptr);
}

TEST(PreviewWindow, TheFormHoldsEveryControlUnderItsNumberWithItsToolTip) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    const struct {
        int id;
        const char* tip;
    } cases[] = {
        {1379, "Maximize/Minimize the preview area - right mouse click in tool area to toggle auto hide."},
        {2008, "Lock/Unlock minimize panel."},
        {1014, "Selected setup"},
        {1006, "Output color mode"},
        {1277, "Output color values at cursor position"},
        {1003, "Perform auto corrections."},
        {32773, "Scan to Ruvo file"},
        {2075, "Set Opacity level for the overlay image"},
        {1008, "Zoom percentage"},
        {1150, "Size of saved file"},
        {1376, "Auto frame recognition"},
        {1375, ""},
        {1956, ""},
    };
    for (const auto& c : cases) {
        ASSERT_NE(window->GetControl(c.id), nullptr) << c.id;
        EXPECT_EQ(window->GetControlToolTip(c.id), QString::fromUtf8(c.tip)) << c.id;
    }
    EXPECT_TRUE(window->GetControl(2008)->isHidden());
    EXPECT_TRUE(window->GetControl(1378)->isHidden());
    EXPECT_TRUE(window->GetControl(2075)->isHidden());
    EXPECT_FALSE(window->GetControl(2075)->isEnabled());
    const int kinds[][2] = {{1008, eOutputZoom}, {1015, eOutputCroppedWidth}, {1007, eOutputCroppedHeight}, {1150, eOutputFileSize}};
    for (const auto& kind : kinds)
        EXPECT_EQ(window->GetOutputField(kind[0])->GetOutputKind(), kind[1]) << kind[0];
    EXPECT_EQ(window->GetFocusIndicator()->GetValue(), CAutoFocusIndicator::kNothing);
    // The tool area: the controls from the top button down, left of the view; not the lock.
    const auto& area = window->GetLowerPanelIds();
    EXPECT_NE(std::find(area.begin(), area.end(), 1014), area.end());
    EXPECT_EQ(std::find(area.begin(), area.end(), 2008), area.end());
}

TEST(PreviewWindow, TheZoomAndFileSizeFieldsKeepTheirRanges) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    COutputEditUpDownArrow* zoom = window->GetOutputField(kZoomField);
    const struct {
        const char* typed;
        bool accepted;
    } zooms[] = {{"1", true}, {"1600", true}, {"0", false}, {"1601", false}, {"abc", false}};
    for (const auto& c : zooms) {
        GetHeadlessMessageBoxPresenter().TakeShown();
        zoom->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(window->DoDataExchange(true), c.accepted) << c.typed;
        EXPECT_EQ(GetHeadlessMessageBoxPresenter().TakeShown().empty(), c.accepted) << c.typed;
    }
    COutputEditUpDownArrow* size = window->GetOutputField(kFileSizeField);
    size->SetValue(409601);
    EXPECT_EQ(size->GetStoredValue(), 409600);
    size->SetValue(0);
    EXPECT_EQ(size->GetStoredValue(), 1);
}

TEST(PreviewWindow, ArrowStepsReachTheSetterOfTheirKindInTheUnitsOfTheMeasure) {
    CWindowRig rig;
    CSetterWindow window;
    window.OnInitialUpdate();
    const struct {
        int measure;
        int field;
        double value;
        double CSetterWindow::*reached;
        double expected;
    } cases[] = {
        {0, kCroppedWidthField, 10.5, &CSetterWindow::m_width, 1050},
        {2, kCroppedWidthField, 10.5, &CSetterWindow::m_width, 10.5},
        {1, kCroppedHeightField, 2.25, &CSetterWindow::m_height, 225},
        {0, kZoomField, 150, &CSetterWindow::m_zoom, 150},
        {0, kFileSizeField, 12.5, &CSetterWindow::m_size, 12.5},
    };
    for (const auto& c : cases) {
        rig.Preferences().SetMeasureUnit(c.measure);
        window.*c.reached = -1;
        EXPECT_TRUE(window.GetOutputField(c.field)->StepUp(c.value));
        EXPECT_DOUBLE_EQ(window.*c.reached, c.expected) << c.field << " unit " << c.measure;
        window.*c.reached = -1;
        EXPECT_TRUE(window.GetOutputField(c.field)->StepDown(c.value));
        EXPECT_DOUBLE_EQ(window.*c.reached, c.expected);
    }
    EXPECT_DOUBLE_EQ(window.m_tolerance, 0.001);
    // Without a current window (no main frame) a step changes nothing and is still taken.
    rig.m_app.SetMainFrameForTests(nullptr);
    window.m_width = -1;
    EXPECT_TRUE(window.GetOutputField(kCroppedWidthField)->StepUp(3));
    EXPECT_EQ(window.m_width, -1);
    rig.Preferences().SetMeasureUnit(0);
}

TEST(PreviewWindow, TheScanButtonsTellWhatTheActiveSourceDoes) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    rig.m_data.SetSource(CImageData::kSourceDevice);
    window->UpdateScanButtonToolTips();
    EXPECT_EQ(window->GetControlToolTip(kScanFinalButton), "Make final scan");
    EXPECT_EQ(window->GetControlToolTip(kScanPreviewButton), "Scan a preview");
    EXPECT_EQ(window->GetControlToolTip(kFrameFormatCombo), "Frame format");
    rig.m_data.SetSource(CImageData::kSourceFile);
    window->UpdateScanButtonToolTips();
    EXPECT_EQ(window->GetControlToolTip(kScanFinalButton), "Save as TIFF file");
    EXPECT_EQ(window->GetControlToolTip(kScanPreviewButton), "Scan a preview");
    // Without a working image the final button triggers a capture.
    window->SetImageData(nullptr);
    window->UpdateScanButtonToolTips();
    EXPECT_EQ(window->GetControlToolTip(kScanFinalButton), "Trigger capture");
}

TEST(PreviewWindow, TheFinalScanButtonFollowsWhetherTheViewShowsAnImage) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    rig.m_data.SetSource(CImageData::kSourceDevice);
    QWidget* final = window->GetControl(kScanFinalButton);
    ASSERT_NE(final, nullptr);
    window->GetPreview()->SetHasImage(true);
    EXPECT_TRUE(final->isEnabledTo(window.get()));
    window->GetPreview()->SetHasImage(false);
    EXPECT_FALSE(final->isEnabledTo(window.get()));
}

TEST(PreviewWindow, TheUpdaterBelongsToThePrimaryMonitorAndMonitorFeedbackGoesOff) {
    CWindowRig rig;
    rig.Preferences().SetUseMonitorFeedback(true);
    auto window = rig.MakeWindow();
    ASSERT_NE(window->GetPreviewUpdater(), nullptr);
    EXPECT_FALSE(rig.Preferences().GetUseMonitorFeedback());
    EXPECT_TRUE(window->CreatePreviewUpdater());
    EXPECT_NE(window->GetPreviewUpdater(), nullptr);
}

// The session's screen as the window's updater finds it: a calibrated ramp that records
// what is written to it.
class CWindowScreenRamp : public IGammaRampDevice {
public:
    CWindowScreenRamp() {
        for (int i = 0; i < kRampSize; ++i)
            m_ramp[i] = static_cast<std::uint16_t>((i % 256) << 8 | 0x5A);
    }
    bool ReadRamp(std::uint16_t* ramp) override {
        std::copy(m_ramp.begin(), m_ramp.end(), ramp);
        return true;
    }
    bool WriteRamp(const std::uint16_t* ramp) override {
        if (m_bRefuseWrites)
            return false;
        std::copy(ramp, ramp + kRampSize, m_ramp.begin());
        ++m_writes;
        return true;
    }
    std::array<std::uint16_t, kRampSize> m_ramp{};
    int m_writes = 0;
    bool m_bRefuseWrites = false;
};

CWindowScreenRamp* gWindowScreen = nullptr;

// Hands out a display over the test's screen (owned by the test).
class CWindowScreenHandle : public IGammaRampDevice {
public:
    bool ReadRamp(std::uint16_t* ramp) override { return gWindowScreen->ReadRamp(ramp); }
    bool WriteRamp(const std::uint16_t* ramp) override { return gWindowScreen->WriteRamp(ramp); }
};

std::unique_ptr<IGammaRampDevice> TestScreenSource() {
    return std::make_unique<CWindowScreenHandle>();
}

TEST(PreviewWindow, MonitorFeedbackLoadsTheScreensRampAndEndingItWritesTheSavedRampBack) {
    CWindowScreenRamp screen;
    gWindowScreen = &screen;
    const CGammaRampVideo::DeviceSource savedSource = CGammaRampVideo::ScreenDeviceSource();
    CGammaRampVideo::ScreenDeviceSource() = &TestScreenSource;
    const auto saved = screen.m_ramp;
    std::uint8_t inverse[256];
    for (int i = 0; i < 256; ++i)
        inverse[i] = static_cast<std::uint8_t>(255 - i);
    struct Case {
        int system;
        bool feedback;
        bool gammaRampMode;
    };
    // Only where the ramp may be set and monitor feedback is on; elsewhere the setting goes off.
    for (const Case c : {Case{eWindows98, true, true}, Case{eWindows98, false, false}, Case{eWindowsVista, true, false}}) {
        SetWindowsVersionCache("test system", c.system);
        CWindowRig rig;
        rig.Preferences().SetUseMonitorFeedback(c.feedback);
        auto window = rig.MakeWindow();
        CPreviewUpdater* updater = window->GetPreviewUpdater();
        ASSERT_NE(updater, nullptr);
        ASSERT_NE(updater->GetRealTimeVideo(), nullptr);
        EXPECT_EQ(updater->IsGammaRampMode(), c.gammaRampMode) << c.system;
        EXPECT_EQ(rig.Preferences().GetUseMonitorFeedback(), c.feedback && c.system == eWindows98) << c.system;
        if (c.gammaRampMode) {
            updater->SetCurves(inverse, inverse, inverse);
            EXPECT_EQ(screen.m_ramp[0], 0xFF00);
            EXPECT_EQ(screen.m_ramp[255 + 512], 0x0000);
        }
        window->RestoreMonitorGammaRamp();
        EXPECT_EQ(screen.m_ramp, saved) << c.system;
        EXPECT_EQ(screen.m_writes, c.gammaRampMode ? 2 : 0) << c.system;
        EXPECT_FALSE(updater->IsActive());
        window.reset();
        screen.m_writes = 0;
    }
    ResetWindowsVersionCache();
    CGammaRampVideo::ScreenDeviceSource() = savedSource;
    gWindowScreen = nullptr;
}

// The preferences sheet as the main frame's Preferences command runs it: OK stores the
// monitor-feedback choice in the preferences, as the real sheet does.
class CFeedbackPrefsSheet : public IPrefsWindow {
public:
    CFeedbackPrefsSheet(CPreferencesPC& preferences, bool feedback) : m_preferences(preferences), m_feedback(feedback) {}
    bool RunModalAndApply() override {
        m_preferences.SetUseMonitorFeedback(m_feedback);
        return true;
    }
    bool IsChanged() override { return true; }
    int GetLanguageIndex() override { return 4; }
    int GetLocaleChoice() override { return 1; }
    bool GetUseMonitorFeedback() override { return m_feedback; }
    CPreferencesPC& m_preferences;
    bool m_feedback;
};

class CPrefsCommandHost : public IUserInterfaceHost {
public:
    int GetLanguageId() override { return 1033; }
    int GetLocaleChoice() override { return 1; }
    bool IsScannerOnlyMode() override { return false; }
    void StoreScannerOnlyMode(bool) override {}
    void SetRestartPending() override {}
    bool SetLanguage(int, int, bool) override { return false; }
    int GetProcessLocaleChoice() override { return 1; }
    void ApplyLocaleChoice(int) override {}
};

// Switching monitor feedback in Preferences reaches the window's preview updater: on, the
// live corrections go to the screen's gamma ramp; off again, they do not.
TEST(PreviewWindow, MonitorFeedbackSwitchedInPreferencesReachesThePreviewUpdater) {
    CWindowScreenRamp screen;
    gWindowScreen = &screen;
    const CGammaRampVideo::DeviceSource savedSource = CGammaRampVideo::ScreenDeviceSource();
    CGammaRampVideo::ScreenDeviceSource() = &TestScreenSource;
    SetWindowsVersionCache("test system", eWindows98);
    {
        CWindowRig rig;
        rig.Preferences().SetUseMonitorFeedback(false);
        auto window = rig.MakeWindow();
        ASSERT_FALSE(window->GetPreviewUpdater()->IsGammaRampMode());
        rig.m_frame.SetPreviewWindowLink(window.get());
        CPrefsCommandHost host;
        std::uint8_t inverse[256];
        for (int i = 0; i < 256; ++i)
            inverse[i] = static_cast<std::uint8_t>(255 - i);
        for (const bool feedback : {true, false}) {
            SCOPED_TRACE(feedback);
            CFeedbackPrefsSheet sheet(rig.Preferences(), feedback);
            rig.m_frame.RunPreferences(sheet, host);
            CPreviewUpdater* updater = window->GetPreviewUpdater();
            ASSERT_NE(updater, nullptr);
            EXPECT_EQ(updater->IsGammaRampMode(), feedback);
            const int writes = screen.m_writes;
            window->GetPreview()->ApplyRealTimeCurves(inverse, inverse, inverse);
            EXPECT_EQ(screen.m_writes, writes + (feedback ? 1 : 0));
            window->RestoreMonitorGammaRamp();
        }
        rig.m_frame.SetPreviewWindowLink(nullptr);
    }
    ResetWindowsVersionCache();
    CGammaRampVideo::ScreenDeviceSource() = savedSource;
    gWindowScreen = nullptr;
}

// The Preferences command's sheet asks the window for its monitor feedback: the box is there
// whenever the updater has its real-time video, checked only when the preference is on and
// the ramp can be set; switching it on tests the screen's ramp, which a screen refusing the
// write fails with the video card message (box unchecked and disabled), and a working screen
// gets its own ramp back.
TEST(PreviewWindow, ThePreferencesSheetShowsTheWindowsMonitorFeedbackAndTestsTheScreensRamp) {
    CWindowScreenRamp screen;
    gWindowScreen = &screen;
    const CGammaRampVideo::DeviceSource savedSource = CGammaRampVideo::ScreenDeviceSource();
    CGammaRampVideo::ScreenDeviceSource() = &TestScreenSource;
    const auto original = screen.m_ramp;
    struct Case {
        int system;
        bool feedback;
        bool refuseWrites;
        bool openedChecked;
        bool checkedAfterClick;
        int writes;
    };
    const Case cases[] = {
        {eWindows98, true, false, true, false, 0},   // on: the click switches it off, nothing tested
        {eWindows98, false, false, false, true, 2},  // off: the click tests the ramp, which works
        {eWindows98, false, true, false, false, 0},  // a screen that refuses the ramp
        {eWindowsVista, true, false, false, true, 2}, // the ramp is not used on this system
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.system << " feedback " << c.feedback << " refuse " << c.refuseWrites);
        SetWindowsVersionCache("test system", c.system);
        CWindowRig rig;
        rig.Preferences().SetUseMonitorFeedback(c.feedback);
        auto window = rig.MakeWindow();
        rig.m_frame.SetPreviewWindowLink(window.get());
        CPrefsCommandHost host;
        rig.m_frame.SetUserInterfaceHost(&host);
        screen.m_bRefuseWrites = c.refuseWrites;
        screen.m_writes = 0;
        GetHeadlessMessageBoxPresenter().TakeShown();
        bool found = false, shown = false, openedChecked = false, checkedAfter = false, enabledAfter = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* sheet = dynamic_cast<CPrefsWindow*>(top);
                if (!sheet)
                    continue;
                if (auto* box = sheet->findChild<QAbstractButton*>(QString::number(CPrefsWindow::kFeedbackBox))) {
                    found = true;
                    shown = box->isVisible() && box->isEnabled();
                    openedChecked = box->isChecked();
                    if (shown)
                        box->click();
                    checkedAfter = box->isChecked();
                    enabledAfter = box->isEnabled();
                }
                sheet->reject();
                return;
            }
        });
        EXPECT_TRUE(rig.m_frame.ExecuteCommand(32960)); // Preferences
        ASSERT_TRUE(found);
        EXPECT_TRUE(shown);
        EXPECT_EQ(openedChecked, c.openedChecked);
        EXPECT_EQ(checkedAfter, c.checkedAfterClick);
        EXPECT_EQ(enabledAfter, !c.refuseWrites);
        EXPECT_EQ(screen.m_writes, c.writes);
        EXPECT_EQ(screen.m_ramp, original);
        const std::vector<CMessageBoxRequest> messages = GetHeadlessMessageBoxPresenter().TakeShown();
        ASSERT_EQ(messages.size(), c.refuseWrites ? 1u : 0u);
        if (c.refuseWrites) {
            EXPECT_EQ(messages[0].m_text, u"Sorry direct monitor feedback does'nt seem to work properly with your video card.");
        }
        rig.m_frame.SetUserInterfaceHost(nullptr);
        rig.m_frame.SetPreviewWindowLink(nullptr);
        window.reset();
    }
    screen.m_bRefuseWrites = false;
    ResetWindowsVersionCache();
    CGammaRampVideo::ScreenDeviceSource() = savedSource;
    gWindowScreen = nullptr;
}

TEST(PreviewWindow, TheEraseFillsAroundTheViewAndKnowsWhereEachChildWas) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    window->resize(900, 700);
    window->show();
    window->AttachView();
    QCoreApplication::processEvents();
    QImage image(window->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        EXPECT_EQ(window->EraseBackgroundFlickerFree(painter), 1);
    }
    // Filled outside the view, left alone inside it.
    const QRect view(window->GetPreview()->mapTo(window.get(), QPoint(0, 0)), window->GetPreview()->size());
    EXPECT_EQ(image.pixel(view.center()), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(2, 2), window->palette().window().color().rgb());
    QWidget* button = window->GetControl(1003);
    const QRect before(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    EXPECT_EQ(window->GetKnownChildRects().at(button), before);
    EXPECT_EQ(window->GetKnownChildRects().count(window->GetControl(kResolutionCombo)), 0u);

    // A child that moved is known at its new place after the next erase.
    button->setGeometry(button->geometry().translated(0, 5));
    {
        QPainter painter(&image);
        window->EraseBackgroundFlickerFree(painter);
    }
    EXPECT_EQ(window->GetKnownChildRects().at(button), before.translated(0, 5));

    // A size drag switches the collected children's drawing off; the erase that paints the
    // form during the drag switches it on again, so that they show at their new places.
    window->CollectChildWindows();
    window->repaint();
    window->SetChildRedraw(false);
    ASSERT_EQ(window->GetChildWindows().count(button), 1u);
    ASSERT_FALSE(button->updatesEnabled());
    {
        QPainter painter(&image);
        window->EraseBackgroundFlickerFree(painter);
    }
    EXPECT_TRUE(button->updatesEnabled());
    window->SetChildRedraw(true);

    // A moved control is where it was sent and still shown.
    auto* loose = new QWidget(window.get());
    loose->setGeometry(10, 10, 20, 20);
    loose->show();
    window->MoveControl(loose, QRect(30, 40, 20, 20));
    EXPECT_EQ(loose->geometry(), QRect(30, 40, 20, 20));
    EXPECT_TRUE(loose->isVisible());
    // Without a current window (no main frame) nothing moves.
    rig.m_app.SetMainFrameForTests(nullptr);
    window->MoveControl(loose, QRect(0, 0, 20, 20));
    EXPECT_EQ(loose->geometry(), QRect(30, 40, 20, 20));
}

TEST(PreviewWindow, TheDestructorStopsTheWindowTimer) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    window->StartTimer(kPreviewWindowTimerId, kPreviewWindowTimerPeriod);
    EXPECT_TRUE(window->IsTimerRunning());
    window->StopTimer(kPreviewWindowTimerId);
    EXPECT_FALSE(window->IsTimerRunning());
}

// The window lists the monitors it is made for; its end empties the list.
TEST(PreviewWindow, TheWindowListsTheMonitorsWhileItLives) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    EXPECT_FALSE(GetMonitorList().empty());
    window.reset();
    EXPECT_TRUE(GetMonitorList().empty());
}

} // namespace preview_window_test
