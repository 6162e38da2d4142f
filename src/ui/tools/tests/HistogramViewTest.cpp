// The levels display: dragging and stepping markers writes the record and hands feedback
// tables to the preview; Alt-dragging the master shadow shows the clipped pixels.
#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include "settings/ImageCorrection.h"
#include "testing/TraceLineCapture.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/tools/HistogramLevels.h"
#include "ui/tools/HistogramView.h"

namespace histogram_view_test {

using Table = std::array<std::uint8_t, 256>;

class CRecordingPreview : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return nullptr; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    void ApplyRealTimeCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) override {
        Table r, g, b;
        std::copy(red, red + 256, r.begin());
        std::copy(green, green + 256, g.begin());
        std::copy(blue, blue + 256, b.begin());
        m_tables.push_back({r, g, b});
    }
    void KillUpdate() override { m_calls.push_back("kill"); }
    bool IsHiresActive() const override { return m_hires; }
    void SetHiresMode(bool on) override {
        m_hires = on;
        m_calls.push_back(on ? "hires on" : "hires off");
    }
    void PrepareRealTimeFeedback() override { ++m_prepared; }
    void ResetBufferHandler(bool full) override { m_calls.push_back(full ? "reset full" : "reset"); }
    bool ShowsImage() override { return m_showsImage; }
    std::vector<std::array<Table, 3>> m_tables;
    bool m_showsImage = true;
    std::vector<std::string> m_calls;
    bool m_hires = false;
    int m_prepared = 0;
};

class CRecordingWindow : public IHistogramViewOwner {
public:
    IPreviewViewLink* GetPreviewView() override { return &m_preview; }
    void SetFieldText(int id, const QString& text) override { m_fields[id] = text; }
    void EnforceLevelGap(int) override {}
    void SyncMasterLevels(bool master) override { m_syncs.push_back(master); }
    void MarkFieldApplied(int id) override { m_applied.push_back(id); }
    void UpdatePreview(int kind) override {
        m_renders.push_back(kind);
        if (kind == 9999 && m_record) {
            m_switchesDuringRender = {m_record->m_applyHistogram, m_record->m_applyCurves, m_record->m_applySliders,
                                      m_record->m_applyCC};
            m_flagsDuringRender = {m_outputAllowed, m_uiFlag};
            if (m_throw)
                throw std::runtime_error("render failed");
        }
    }
    void DeselectOtherViews(CHistogramView*) override {}
    void SetOutputAllowed(bool allowed) override { m_outputAllowed = allowed; }
    void SetCorrectionUiFlag(bool on) override { m_uiFlag = on; }
    bool ShowsOutputHistogram() const override { return m_output; }
    CRecordingPreview m_preview;
    CImageCorrection* m_record = nullptr;
    std::map<int, QString> m_fields;
    std::vector<bool> m_syncs;
    std::vector<int> m_applied;
    std::vector<int> m_renders;
    std::array<int, 4> m_switchesDuringRender{-1, -1, -1, -1};
    std::array<bool, 2> m_flagsDuringRender{true, true};
    bool m_outputAllowed = true;
    bool m_uiFlag = true;
    bool m_throw = false;
    bool m_output = false;
};

class HistogramViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int k = 0; k < 4; ++k) {
            m_record.m_shadow[k] = LevelToStored(0);
            m_record.m_highlight[k] = LevelToStored(255);
            m_record.m_gray[k] = 128;
        }
        m_record.m_gamma = 2.0f;
        m_record.m_dotColor[0] = m_record.m_dotColor[1] = m_record.m_dotColor[2] = 10;
        m_record.m_dotColor[7] = m_record.m_dotColor[8] = m_record.m_dotColor[9] = 245;
        m_record.m_applyHistogram = m_record.m_applyCurves = m_record.m_applySliders = m_record.m_applyCC = 1;
        m_window.m_record = &m_record;
        for (int c = 0; c < 2; ++c) {
            m_views[c].resize(300, 140);
            m_views[c].Init(&m_window, c, &m_record, 1034 + c * 2, 1046 + c, 1035 + c * 2);
            m_views[c].m_bCameraMode = false;
        }
    }
    QPoint MarkerAt(CHistogramView& view, int marker) { return view.MarkerRect(marker).center(); }
    void Press(CHistogramView& view, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
        QApplication::sendEvent(&view, &e);
    }
    void Move(CHistogramView& view, QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    }
    void Release(CHistogramView& view, QPoint at) {
        QMouseEvent e(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    }
    CImageCorrection m_record;
    CRecordingWindow m_window;
    CHistogramView m_views[2];
};

TEST_F(HistogramViewTest, PlotGeometryAndMarkerPlaces) {
    CHistogramView& master = m_views[0];
    EXPECT_EQ(master.GetPlotRect(), QRect(21, 6, 258, 122));
    EXPECT_EQ(master.MarkerRect(eMarkerShadow), QRect(14, 129, 16, 16));
    EXPECT_EQ(master.MarkerRect(eMarkerMidtone).left(), 22 + 128 - 8);
    EXPECT_EQ(master.MarkerRect(eMarkerHighlight).left(), 22 + 255 - 8);
    EXPECT_EQ(master.MarkerRect(eMarkerShadowDot), QRect(280, 128 - 121 * 10 / 255 - 8, 16, 16));
}

TEST_F(HistogramViewTest, DraggingTheMasterShadowWritesTheRecordAndFeedsAllChannels) {
    CHistogramView& master = m_views[0];
    const QPoint start = MarkerAt(master, eMarkerShadow);
    Press(master, start);
    EXPECT_EQ(master.GetTrackIdx(), eMarkerShadow);
    EXPECT_EQ(m_window.m_preview.m_prepared, 1);
    Move(master, start + QPoint(20, 0));
    EXPECT_EQ(m_record.m_shadow[0], 20 << 6);
    EXPECT_EQ(m_window.m_fields[1034], QStringLiteral("20"));
    ASSERT_FALSE(m_window.m_preview.m_tables.empty());
    const auto& tables = m_window.m_preview.m_tables.back();
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_EQ(tables[0], tables[2]);
    const std::pair<int, int> expected[] = {{0, 0}, {20, 0}, {21, 1}, {128, 117}, {254, 253}, {255, 255}};
    for (const auto& [index, value] : expected)
        EXPECT_EQ(tables[0][index], value) << index;
    Release(master, start + QPoint(20, 0));
    EXPECT_EQ(m_window.m_syncs, std::vector<bool>{true});
    EXPECT_EQ(m_window.m_applied, std::vector<int>{1034});
    EXPECT_EQ(m_window.m_renders, std::vector<int>{0});

    // The shadow stops 10 short of the highlight.
    m_record.m_highlight[0] = LevelToStored(100);
    const QPoint again = MarkerAt(master, eMarkerShadow);
    Press(master, again);
    Move(master, again + QPoint(200, 0));
    EXPECT_EQ(StoredToLevel(m_record.m_shadow[0]), 90);
    Release(master, again);
}

TEST_F(HistogramViewTest, AltOnTheMasterShadowShowsClippedPixelsAndRestoresEverySwitch) {
    CHistogramView& master = m_views[0];
    m_window.m_preview.m_hires = true;
    const QPoint start = MarkerAt(master, eMarkerShadow);
    const CTraceLineCapture trace(eTracePreview, "CHistogramView::UpdateCutOffModeFeedback");
    Press(master, start, Qt::AltModifier);
    EXPECT_TRUE(master.IsCutOffMode());
    EXPECT_EQ(m_window.m_renders, std::vector<int>{9999});
    EXPECT_EQ(m_window.m_switchesDuringRender, (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(m_window.m_flagsDuringRender, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(m_record.m_applyHistogram + m_record.m_applyCurves + m_record.m_applySliders + m_record.m_applyCC, 4);
    EXPECT_TRUE(m_window.m_outputAllowed && m_window.m_uiFlag);
    Move(master, start + QPoint(40, 0));
    const Table& table = m_window.m_preview.m_tables.back()[0];
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i < 40 ? i : 255) << i;
    // Each feedback writes its trace line: the start level, then the dragged one.
    const std::vector<std::string> traced{
        "CHistogramView::UpdateCutOffModeFeedback nNewVal:0 m_TrackIdx:0 m_TrackIdx:kShadow",
        "CHistogramView::UpdateCutOffModeFeedback nNewVal:40 m_TrackIdx:0 m_TrackIdx:kShadow"};
    EXPECT_EQ(trace.Lines(), traced);
    Release(master, start + QPoint(40, 0));
    EXPECT_FALSE(master.IsCutOffMode());
    const std::vector<std::string> calls{"hires off", "reset", "hires on", "reset full"};
    EXPECT_EQ(m_window.m_preview.m_calls, calls);

    // A failing render leaves no switch cleared.
    m_window.m_throw = true;
    const QPoint shadow = MarkerAt(master, eMarkerShadow);
    EXPECT_THROW(Press(master, shadow, Qt::AltModifier), std::runtime_error);
    EXPECT_EQ(m_record.m_applyHistogram + m_record.m_applyCurves + m_record.m_applySliders + m_record.m_applyCC, 4);
    EXPECT_TRUE(m_window.m_outputAllowed && m_window.m_uiFlag);
}

TEST_F(HistogramViewTest, AltOnAChannelMarkerOrTheMidtoneIsNoCutOff) {
    Press(m_views[1], MarkerAt(m_views[1], eMarkerShadow), Qt::AltModifier);
    EXPECT_FALSE(m_views[1].IsCutOffMode());
    Release(m_views[1], {0, 0});
    Press(m_views[0], MarkerAt(m_views[0], eMarkerMidtone), Qt::AltModifier);
    EXPECT_EQ(m_views[0].GetTrackIdx(), eMarkerMidtone);
    EXPECT_FALSE(m_views[0].IsCutOffMode());
    Release(m_views[0], {0, 0});
    EXPECT_TRUE(m_window.m_renders.empty()); // nothing moved
}

TEST_F(HistogramViewTest, ChannelShadowFeedsOnlyItsChannel) {
    CHistogramView& red = m_views[1];
    const QPoint start = MarkerAt(red, eMarkerShadow);
    Press(red, start);
    Move(red, start + QPoint(20, 0));
    ASSERT_FALSE(m_window.m_preview.m_tables.empty());
    const auto& tables = m_window.m_preview.m_tables.back();
    EXPECT_EQ(tables[0][128], 117);
    EXPECT_EQ(tables[1][128], 128);
    EXPECT_EQ(tables[2][128], 128);
    EXPECT_EQ(StoredToLevel(m_record.m_shadow[1]), 20);
    EXPECT_EQ(StoredToLevel(m_record.m_shadow[0]), 0);
    Release(red, start);
    EXPECT_EQ(m_window.m_syncs, std::vector<bool>{false});
}

TEST_F(HistogramViewTest, ArrowsStepTheMasterGammaAndTheDots) {
    CHistogramView& master = m_views[0];
    master.SelectMarker(eMarkerMidtone);
    master.setFocus();
    QTest::keyPress(&master, Qt::Key_Left);
    EXPECT_NEAR(m_record.m_gamma, 2.01f, 1e-5);
    EXPECT_EQ(m_window.m_fields[1046], QStringLiteral("1.01"));
    QTest::keyPress(&master, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_NEAR(m_record.m_gamma, 2.06f, 1e-5);
    QTest::keyRelease(&master, Qt::Key_Left);
    EXPECT_EQ(m_window.m_syncs, std::vector<bool>{true});
    EXPECT_EQ(m_window.m_renders, std::vector<int>{0});

    // The shadow dot never passes 60; the highlight dot keeps 25 above it and at least 180.
    master.SelectMarker(eMarkerShadowDot);
    for (int i = 0; i < 20; ++i)
        QTest::keyPress(&master, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(m_record.m_dotColor[0], 60);
    EXPECT_EQ(m_record.m_dotColor[2], 60);
    master.SelectMarker(eMarkerHighlightDot);
    for (int i = 0; i < 30; ++i)
        QTest::keyPress(&master, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(m_record.m_dotColor[7], 180);
}

TEST_F(HistogramViewTest, BarsReachTheTopAtFullScale) {
    CHistogramView& red = m_views[1];
    for (int i = 100; i <= 110; ++i)
        red.m_Counts[i] = 200; // above the plot height: clipped at the top
    for (int i = 150; i <= 160; ++i)
        red.m_Counts[i] = 61; // below it: one count is one pixel
    const QImage image = red.grab().toImage();
    const QRect plot = red.GetPlotRect();
    const int x105 = plot.left() + 1 + 105, x155 = plot.left() + 1 + 155;
    const QColor bar(195, 0, 0), outline(100, 100, 100);
    EXPECT_EQ(image.pixelColor(x105, plot.top()), outline);
    EXPECT_EQ(image.pixelColor(x105, plot.top() + 1), bar);
    EXPECT_EQ(image.pixelColor(x105, plot.top() + 60), bar);
    const int top155 = plot.top() + plot.height() - 61;
    EXPECT_EQ(image.pixelColor(x155, top155), outline);
    EXPECT_EQ(image.pixelColor(x155, top155 + 1), bar);
    EXPECT_EQ(image.pixelColor(x155, top155 - 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(plot.left() + 1 + 50, plot.top() + 30), QColor(Qt::white));
}

// The selection tick of a marker: an input marker's inside its triangle, a pixel up and left
// while the output histogram is shown (the markers' output pictures); a dot marker's nearer its
// point, white on the black shadow dot.
TEST_F(HistogramViewTest, TheSelectionTickSitsWhereEachMarkersPictureHasIt) {
    CHistogramView& master = m_views[0];
    struct Case {
        int marker;
        bool output;
        QPoint tick, notTick;
        QColor colour;
    };
    const Case cases[] = {{eMarkerHighlight, false, {8, 5}, {7, 4}, Qt::black},
                          {eMarkerHighlight, true, {7, 4}, {9, 6}, Qt::black},
                          {eMarkerShadowDot, false, {4, 7}, {8, 5}, Qt::white},
                          {eMarkerShadowDot, true, {4, 7}, {8, 5}, Qt::white}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "marker " << c.marker << (c.output ? " output" : " input"));
        m_window.m_output = c.output;
        master.m_TrackIdx = static_cast<std::int16_t>(c.marker);
        const QImage image = master.grab().toImage();
        const QPoint at = master.MarkerRect(c.marker).topLeft();
        EXPECT_EQ(image.pixelColor(at + c.tick), QColor(c.colour));
        EXPECT_NE(image.pixelColor(at + c.notTick), QColor(c.colour));
    }
}

TEST_F(HistogramViewTest, CtrlTabCyclesTheSelectedMarker) {
    CHistogramView& view = m_views[0];
    const auto ctrlTab = [&] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
        return QApplication::sendEvent(&view, &key);
    };
    view.SelectMarker(eMarkerShadow);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        ctrlTab();
        seen.push_back(view.GetTrackIdx());
    }
    view.SelectMarker(eMarkerShadowDot);
    for (int i = 0; i < 2; ++i) {
        ctrlTab();
        seen.push_back(view.GetTrackIdx());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 4, 3}));
    // Without a selection Ctrl+Tab is not the view's.
    view.SelectMarker(eMarkerNone);
    ctrlTab();
    EXPECT_EQ(view.GetTrackIdx(), -1);
}

TEST_F(HistogramViewTest, CursorLineFollowsThePreviewWhileItShowsAnImage) {
    CHistogramView& red = m_views[1];
    const QRect plot = red.GetPlotRect();
    const int bottom = plot.top() + plot.height() - 1;
    const auto lineX = [&](int level) {
        return std::min(plot.right(), static_cast<int>(plot.width() * level / 255.0 + plot.left() + 0.5));
    };
    // The NOTXOR pen of RGB(100, 100, 100) over the white plot leaves (100, 100, 100).
    const QColor drawn(100, 100, 100);
    const QImage before = red.grab().toImage();
    red.ShowCursorLevel(static_cast<std::uint16_t>(128 << 6));
    const QImage shown = red.grab().toImage();
    EXPECT_EQ(before.pixelColor(lineX(128), bottom - 20), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(lineX(128), bottom - 20), drawn);
    EXPECT_EQ(shown.pixelColor(lineX(128), plot.top() + 30), drawn);
    // 16-bit values are taken as levels of their top bits; the line moves with them.
    red.ShowCursorLevel(static_cast<std::uint16_t>((40 << 6) + 63));
    const QImage moved = red.grab().toImage();
    EXPECT_EQ(moved.pixelColor(lineX(40), bottom - 20), drawn);
    EXPECT_EQ(moved.pixelColor(lineX(128), bottom - 20), QColor(Qt::white));

    // Without an image in the preview neither line nor label is drawn.
    m_window.m_preview.m_showsImage = false;
    red.update();
    EXPECT_EQ(red.grab().toImage(), before);
}

} // namespace histogram_view_test
