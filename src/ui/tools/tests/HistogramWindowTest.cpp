// The levels tool window: typed fields wait for the pending timer or the focus leaving, keep
// shadow and highlight apart and write the record; the camera layout edits only the master
// levels in a shorter window, optionally in f-stops; the buttons keep the cast and switch the
// section.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/ThemedButton.h"
#include "ui/tools/HistogramLevels.h"
#include "ui/tools/HistogramWindow.h"

namespace histogram_window_test {

class CStopsPreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_camera ? 1 : 0; }
    bool IsCameraMode() override { return m_camera; }
    std::uint32_t GetStateWord() override { return m_state; }
    bool HasStopsCamera() override { return m_camera; }
    // A camera without a tone curve: stops are log2 of the fraction.
    double LevelToStops(double fraction) override { return std::log2(fraction); }
    double StopsToLevel(double stops) override { return std::exp2(stops); }
    bool m_camera = false;
    std::uint32_t m_state = 0;
};

class CRenderRecordingView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int kind, int) override { m_updates.push_back(kind); }
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    void PrepareRealTimeFeedback() override { ++m_prepared; }
    CStopsPreviewWindow m_window;
    std::vector<int> m_updates;
    int m_prepared = 0;
};

class CRecordImageData : public CImageData {
public:
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination + 4;
    }
    void Refresh() override {}
};

class HistogramWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetAppPreferences(&m_preferences);
        for (int k = 0; k < 4; ++k) {
            m_record.m_shadow[k] = LevelToStored(0);
            m_record.m_highlight[k] = LevelToStored(255);
            m_record.m_gray[k] = 128;
        }
        m_record.m_gamma = 2.0f;
        m_record.m_applyHistogram = 1;
        m_data.SetCorrection(&m_record);
    }
    void TearDown() override {
        m_window.reset();
        m_data.SetCorrection(nullptr);
        SetAppPreferences(nullptr);
    }
    CHistogramWindow& Open(bool camera = false) {
        m_view.m_window.m_camera = camera;
        m_window = std::make_unique<CHistogramWindow>(nullptr, &m_view);
        m_window->AttachOnCreate(&m_data);
        EXPECT_TRUE(m_window->Create(CHistogramWindow::kTemplateId, nullptr));
        m_window->RefreshViews();
        return *m_window;
    }
    // Typing: the text changes as the user's edit.
    void Type(int id, const QString& text) { m_window->GetField(id)->setText(text); }
    int Level(const std::uint16_t* levels, int channel) { return StoredToLevel(levels[channel]); }

    CPreferencesPC m_preferences;
    CImageCorrection m_record;
    CRecordImageData m_data;
    CRenderRecordingView m_view;
    std::unique_ptr<CHistogramWindow> m_window;
};

TEST_F(HistogramWindowTest, TypedHighlightKeepsItsDistanceFromTheShadow) {
    m_record.m_shadow[0] = LevelToStored(15);
    CHistogramWindow& window = Open();
    EXPECT_EQ(window.GetField(1034)->text(), "15");
    Type(1035, "20");
    window.HandleEditChange(1035, true);
    EXPECT_EQ(window.GetField(1035)->text(), "25");
    EXPECT_EQ(Level(m_record.m_highlight, 0), 25);
    int minimum = 0, maximum = 0;
    window.GetField(1034)->GetRange(minimum, maximum);
    EXPECT_EQ(maximum, 15);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});

    // The shadow of a channel likewise stops 10 short of its highlight.
    m_record.m_highlight[2] = LevelToStored(100);
    window.RefreshViews();
    Type(1039, "95");
    window.HandleEditChange(1039, true);
    EXPECT_EQ(window.GetField(1039)->text(), "90");
    EXPECT_EQ(Level(m_record.m_shadow, 2), 90);
    window.GetField(1041)->GetRange(minimum, maximum);
    EXPECT_EQ(minimum, 100);
}

TEST_F(HistogramWindowTest, FieldsTypedWithinTheDelayApplyInOrderWithOneRender) {
    CHistogramWindow& window = Open();
    Type(1038, "200");
    Type(1046, "1.50");
    Type(1036, "7");
    Type(1038, "210");
    EXPECT_EQ(window.GetPendingIds(), (std::vector<int>{1038, 1046, 1036}));
    EXPECT_TRUE(window.IsTimerRunning());
    // Nothing is written before the timer fires.
    EXPECT_EQ(Level(m_record.m_highlight, 1), 255);
    EXPECT_FLOAT_EQ(m_record.m_gamma, 2.0f);

    window.OnPendingTimer();
    EXPECT_FALSE(window.IsTimerRunning());
    EXPECT_TRUE(window.GetPendingIds().empty());
    EXPECT_EQ(Level(m_record.m_highlight, 1), 210);
    EXPECT_FLOAT_EQ(m_record.m_gamma, 2.5f);
    EXPECT_EQ(Level(m_record.m_shadow, 1), 7);
    // A channel change makes the master the lowest shadow and highest highlight.
    EXPECT_EQ(Level(m_record.m_shadow, 0), 0);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});

    // The same value again (within 0.001) is not applied again.
    window.HandleEditChange(1038, true);
    window.HandleEditChange(1046, true);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});
    // A field written by the window is no user edit.
    window.RefreshViews();
    EXPECT_TRUE(window.GetPendingIds().empty());
}

TEST_F(HistogramWindowTest, LeavingAFieldAppliesItAtOnce) {
    CHistogramWindow& window = Open();
    Type(1037, "100");
    Type(1044, "240");
    const auto leave = [&](int id) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(window.GetField(id), &out);
    };
    // A field the window is writing does not count as left by the user.
    window.GetField(1037)->m_bBusy = true;
    leave(1037);
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.GetPendingIds(), (std::vector<int>{1037, 1044}));
    EXPECT_EQ(m_record.m_gray[1], 128);
    window.GetField(1037)->m_bBusy = false;
    leave(1037);
    // The field left the list; the timer stays stopped.
    EXPECT_EQ(window.GetPendingIds(), std::vector<int>{1044});
    EXPECT_FALSE(window.IsTimerRunning());
    EXPECT_EQ(m_record.m_gray[1], 128);
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(m_record.m_gray[1], 100);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});

    // The render refreshed every field, so the pending one is typed again; while the section
    // is off a field writes the record but does not render.
    m_record.m_applyHistogram = 0;
    Type(1044, "240");
    window.OnPendingTimer();
    EXPECT_EQ(Level(m_record.m_highlight, 3), 240);
    EXPECT_EQ(m_view.m_updates, std::vector<int>{0});
}

TEST_F(HistogramWindowTest, KeepCastAndAutoAndReloadState) {
    CHistogramWindow& window = Open();
    const int highlights[3] = {240, 250, 245};
    const int shadows[3] = {5, 12, 8};
    for (int c = 0; c < 3; ++c) {
        m_record.m_highlight[c + 1] = LevelToStored(highlights[c]);
        m_record.m_shadow[c + 1] = LevelToStored(shadows[c]);
    }
    window.OnKeepCast(false);
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(Level(m_record.m_highlight, c), 250);
    window.OnKeepCast(true);
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(Level(m_record.m_shadow, c), 5);
    EXPECT_EQ(window.GetSavedLevels().m_shadows[1], 5);
    EXPECT_EQ(window.GetSavedLevels().m_highlights[2], 250);
    EXPECT_EQ(window.GetField(1041)->text(), "250");
    EXPECT_EQ(m_view.m_updates, (std::vector<int>{0, 0}));
    EXPECT_EQ(m_view.m_prepared, 2);

    // The reload tools' on/off: a change renders once, the same state nothing.
    EXPECT_EQ(window.ApplyHistogramState(false), 1);
    EXPECT_EQ(m_record.m_applyHistogram, 0);
    EXPECT_EQ(window.ApplyHistogramState(false), 0);
    EXPECT_EQ(m_view.m_updates.size(), 3u);
}

TEST_F(HistogramWindowTest, CameraModeEditsOnlyTheMasterInAShorterWindow) {
    CHistogramWindow& window = Open();
    window.OnDisclosure();
    const int full = window.height();
    EXPECT_EQ(full, window.GetFullHeight());
    const int row = window.GetField(1034)->height();
    const int greenY = window.GetHistogramView(2)->y();
    const int blueY = window.GetHistogramView(3)->y();

    m_view.m_window.m_camera = true;
    window.SetCameraMode(true);
    EXPECT_TRUE(window.IsCameraLayout());
    EXPECT_EQ(window.height(), full - 3 * row);
    EXPECT_EQ(window.GetHistogramView(2)->y(), greenY - row);
    EXPECT_EQ(window.GetHistogramView(3)->y(), blueY - 2 * row);
    for (int id = 1036; id <= 1044; ++id)
        EXPECT_FALSE(window.GetField(id)->IsShown()) << id;
    EXPECT_TRUE(window.GetField(1034)->IsShown());
    EXPECT_FALSE(window.GetField(1036)->isVisibleTo(&window));
    EXPECT_TRUE(window.findChild<QWidget*>("1936")->isVisibleTo(&window));
    EXPECT_FALSE(window.findChild<QWidget*>("1004")->isVisibleTo(&window));
    // Without a channel partner shown, the gap of a hidden channel field is left alone.
    window.EnforceLevelGap(1036);

    m_view.m_window.m_camera = false;
    window.SetCameraMode(false);
    EXPECT_EQ(window.height(), full);
    EXPECT_EQ(window.GetHistogramView(3)->y(), blueY);
    EXPECT_TRUE(window.GetField(1040)->IsShown());
}

TEST_F(HistogramWindowTest, FStopFormShowsAndTakesMinusInfinity) {
    m_preferences.SetShowAsFStops(true);
    m_record.m_highlight[0] = LevelToStored(64);
    CHistogramWindow& window = Open(true);
    m_view.m_window.m_camera = true;
    window.SetCameraMode(true);
    CEditHistogramVal* shadow = window.GetField(1034);
    CEditHistogramVal* highlight = window.GetField(1035);
    EXPECT_EQ(shadow->text(), "-oo");
    // log2(64 / 255) = -1.99
    EXPECT_EQ(highlight->text(), "-2.0");
    EXPECT_EQ(shadow->GetDecimals(), 1);
    // The ranges in tenths of a stop: the highlight from level 10, the shadow up to 54.
    int minimum = 0, maximum = 0;
    highlight->GetRange(minimum, maximum);
    EXPECT_EQ(minimum, -47);
    EXPECT_EQ(maximum, 0);
    shadow->GetRange(minimum, maximum);
    EXPECT_EQ(minimum, -161);
    EXPECT_EQ(maximum, -23); // -2.0 EV reads as level 63

    // -1 EV typed into the highlight is level 127.5, written as 127.
    highlight->setText("-1.0");
    window.HandleEditChange(1035, true);
    EXPECT_EQ(Level(m_record.m_highlight, 0), 127);
    // "-OO" is level 0.
    m_record.m_shadow[0] = LevelToStored(20);
    window.RefreshViews();
    EXPECT_NE(shadow->text(), "-oo");
    shadow->setText("-OO");
    window.HandleEditChange(1034, true);
    EXPECT_EQ(Level(m_record.m_shadow, 0), 0);

    // Switched off: plain levels again.
    window.findChild<CXPStyleButtonST*>("1936")->SetCheck(0);
    window.OnFStopDisplay();
    EXPECT_FALSE(m_preferences.GetShowAsFStops());
    EXPECT_EQ(highlight->text(), "127");
    EXPECT_EQ(shadow->text(), "0");
}

TEST_F(HistogramWindowTest, BusyPreviewHoldsHistogramsBack) {
    CHistogramWindow& window = Open();
    window.GetHistogramView(1)->m_Counts[10] = 7;
    m_view.m_window.m_state = CHistogramWindow::kBusyBit;
    window.UpdateHistograms();
    EXPECT_EQ(window.GetHistogramView(1)->m_Counts[10], 7);
    window.ClearHistograms();
    EXPECT_EQ(window.GetHistogramView(1)->m_Counts[10], 0);
    window.ResetShadowFields();
    EXPECT_EQ(window.GetField(1042)->text(), "0");
    EXPECT_TRUE(window.GetPendingIds().empty());
}

// The output-histogram button (1935) computes the histograms after the application has
// normalised the crop; while the preview is busy neither happens.
TEST_F(HistogramWindowTest, TheHistogramsAreComputedAfterTheApplicationNormalisesTheCrop) {
    CHistogramWindow& window = Open();
    int normalised = 0;
    CHistogramWindow::SetCropNormalizer([&normalised] { return ++normalised > 0; });
    auto* output = window.findChild<CXPStyleButtonST*>(QStringLiteral("1935"));
    ASSERT_NE(output, nullptr);
    output->click();
    EXPECT_EQ(normalised, 1);
    m_view.m_window.m_state = CHistogramWindow::kBusyBit;
    output->click();
    EXPECT_EQ(normalised, 1);
    CHistogramWindow::SetCropNormalizer(nullptr);
}

TEST_F(HistogramWindowTest, DotLabelsSpellTheOutputDotsOneCharacterEach) {
    m_record.m_dotColor[0] = m_record.m_dotColor[1] = m_record.m_dotColor[2] = 5;
    m_record.m_dotColor[7] = m_record.m_dotColor[8] = m_record.m_dotColor[9] = 250;
    CHistogramWindow& window = Open();
    const auto labels = [&](std::initializer_list<int> ids) {
        QString text;
        for (int id : ids)
            text += window.findChild<QLabel*>(QString::number(id))->text();
        return text;
    };
    // "%3d": the blank-padded places of 5 (the blanks stay empty controls).
    EXPECT_EQ(labels({1271, 1256, 1257}), "5");
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("1271"))->text().trimmed().isEmpty());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("1257"))->text(), "5");
    EXPECT_EQ(labels({1253, 1254, 1255}), "250");
    // Stepping a dot moves its label with it.
    CHistogramView* master = window.GetHistogramView(0);
    master->SelectMarker(eMarkerHighlightDot);
    for (int i = 0; i < 3; ++i)
        QTest::keyPress(master, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(m_record.m_dotColor[7], 235);
    EXPECT_EQ(labels({1253, 1254, 1255}), "235");
    EXPECT_EQ(labels({1271, 1256, 1257}), "5");
}

TEST_F(HistogramWindowTest, ShownWindowShowsTheChannelBarsOnScreen) {
    // What a person sees: the window on the screen (under a display server), else its own
    // rendering. The red view shows red bars for levels 150..220 under a grey outline, none
    // at level 60, and in the scanner layout its shadow marker.
    CHistogramWindow& window = Open();
    window.OnDisclosure();
    CHistogramView* red = window.GetHistogramView(1);
    red->m_Counts.fill(0);
    for (int level = 150; level <= 220; ++level)
        red->m_Counts[static_cast<std::size_t>(level)] = 200;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QImage shot;
    if (QScreen* screen = window.screen(); screen && QGuiApplication::platformName() != QLatin1String("offscreen"))
        shot = screen->grabWindow(window.winId()).toImage();
    if (shot.isNull() || shot.size() != window.size())
        shot = window.grab().toImage();
    const QPoint origin = red->mapTo(&window, QPoint(0, 0));
    const QRect plot = red->GetPlotRect();
    const int y = origin.y() + plot.bottom() - 4;
    const auto at = [&](int level) { return shot.pixelColor(origin.x() + plot.left() + 1 + level, y); };
    EXPECT_EQ(at(185), QColor(195, 0, 0)) << QGuiApplication::platformName().toStdString();
    EXPECT_EQ(at(60), QColor(255, 255, 255));
    const QRect marker = red->MarkerRect(eMarkerShadow).translated(origin);
    EXPECT_EQ(shot.pixelColor(marker.left() + 8, marker.top() + 7), QColor(0, 0, 0));
    if (HasFailure())
        shot.save(QDir::tempPath() + QStringLiteral("/histogram-window-test.png"));
    window.hide();
}

} // namespace histogram_window_test
