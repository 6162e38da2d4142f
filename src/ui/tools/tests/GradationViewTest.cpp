// The curve editor: points are added, selected, dragged within their neighbours, nudged and
// deleted; each edit hands live tables to the preview and asks for one render at its end.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include "settings/ImageCorrection.h"
#include "settings/PointCurve.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/tools/GradationView.h"

namespace gradation_view_test {

using Table = std::array<std::uint8_t, 256>;

class CTablePreview : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return nullptr; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    void ApplyRealTimeCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) override {
        std::array<Table, 3> tables;
        std::copy(red, red + 256, tables[0].begin());
        std::copy(green, green + 256, tables[1].begin());
        std::copy(blue, blue + 256, tables[2].begin());
        m_tables.push_back(tables);
    }
    void PrepareRealTimeFeedback() override { ++m_prepared; }
    std::vector<std::array<Table, 3>> m_tables;
    int m_prepared = 0;
};

class CCurveWindow : public IGradationViewOwner {
public:
    CImageCorrection* GetCorrection() override { return &m_record; }
    IPreviewViewLink* GetPreviewView() override { return &m_preview; }
    void UpdatePreview(int kind) override { m_updates.push_back(kind); }
    bool CurvesApply() override { return m_record.m_applyCurves != 0; }
    CImageCorrection m_record;
    CTablePreview m_preview;
    std::vector<int> m_updates;
};

class GradationViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.m_record.m_mode = 0;
        m_window.m_record.m_applyCurves = 1;
        m_view.resize(260, 260);
        m_view.Attach(&m_window, Curve(0));
    }
    CPointCurve* Curve(int channel) { return m_window.m_record.GetGradation(channel); }
    // Points after the endpoints (0, 0) and (255, 255).
    void SetPoints(int channel, std::initializer_list<std::pair<int, int>> points) {
        CPointCurve* curve = Curve(channel);
        curve->Reset();
        for (auto [x, y] : points)
            curve->AddPoint(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
        curve->Rebuild8();
    }
    void Press(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(QEvent::MouseButtonPress, at, m_view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
        QApplication::sendEvent(&m_view, &e);
    }
    void Move(QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, m_view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_view, &e);
    }
    void Release(QPoint at) {
        QMouseEvent e(QEvent::MouseButtonRelease, at, m_view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&m_view, &e);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&m_view, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(&m_view, &up);
    }
    // The marker centre of a point: the plot is 256 x 256 from (2, 2).
    static QPoint Centre(int x, int y) { return {2 + x, 257 - y}; }
    std::pair<int, int> Point(int channel, int index) {
        const CCurvePoint& p = Curve(channel)->GetPoint(index);
        return {p.m_x, p.m_y};
    }

    CCurveWindow m_window;
    CGradationView m_view;
};

TEST_F(GradationViewTest, ClicksAddOrSelectPoints) {
    struct Case {
        QPoint at;
        int x, y;
    };
    // Far left and right give X 4 and 251; the margin above gives 255, below 0.
    for (const Case& c : {Case{{2, 100}, 4, 157}, Case{{257, 100}, 251, 157}, Case{{130, 0}, 127, 255},
                          Case{{130, 259}, 127, 0}}) {
        SetPoints(0, {});
        Press(c.at);
        Release(c.at);
        ASSERT_EQ(Curve(0)->GetPointCount(), 3) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(Point(0, 1), std::make_pair(c.x, c.y)) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(m_view.GetSelected(), 1);
        EXPECT_EQ(Curve(0)->GetSelectedIndex(), 1);
    }

    // Within 3 pixels of an interior marker, at any height, selects it.
    SetPoints(0, {{128, 100}});
    Press(Centre(128, 100) + QPoint(3, -150));
    Release(Centre(128, 100) + QPoint(3, -150));
    EXPECT_EQ(Curve(0)->GetPointCount(), 3);
    EXPECT_EQ(m_view.GetSelected(), 1);

    // A full curve adds nothing and selects nothing on empty space.
    SetPoints(0, {{25, 25}, {50, 50}, {75, 75}, {100, 100}, {125, 125}, {150, 150}, {175, 175}, {200, 200}});
    ASSERT_EQ(Curve(0)->GetPointCount(), 10);
    Press({14, 60});
    Release({14, 60});
    EXPECT_EQ(Curve(0)->GetPointCount(), 10);
    EXPECT_EQ(m_view.GetSelected(), -1);

    // Alt+click switches only the grid.
    Press({14, 60}, Qt::AltModifier);
    EXPECT_EQ(m_view.GetGridDivisions(), 10);
    Press({14, 60}, Qt::AltModifier);
    EXPECT_EQ(m_view.GetGridDivisions(), 4);
    EXPECT_EQ(Curve(0)->GetPointCount(), 10);
}

TEST_F(GradationViewTest, DragsStayWithinNeighboursAndEndpointsMoveOnlyVertically) {
    SetPoints(0, {{100, 100}, {200, 200}});
    // The first point only changes its Y.
    Press(Centre(0, 0));
    Move({100, 100});
    Release({100, 100});
    EXPECT_EQ(Point(0, 0), std::make_pair(0, 156));

    // An interior point stops with its centre at the near edge of the next marker.
    Press(Centre(100, 100));
    Move({250, 157});
    EXPECT_EQ(Point(0, 1).first, (Centre(200, 200).x() - 4 - 2) * 255 / 256);
    Move({-50, 157});
    // ... and on the other side at the first marker's right edge (x 5 less the grab offset).
    EXPECT_EQ(Point(0, 1).first, 1);
    // The top of the plot gives 254; the Up key then reaches 255.
    Move({102, -50});
    Release({102, -50});
    EXPECT_EQ(Point(0, 1).second, 254);
    Key(Qt::Key_Up);
    EXPECT_EQ(Point(0, 1).second, 255);
    Key(Qt::Key_Up);
    EXPECT_EQ(Point(0, 1).second, 255);
    // X stays strictly increasing: a key cannot carry a point onto its neighbour.
    SetPoints(0, {{100, 100}, {101, 150}});
    Press(Centre(100, 100));
    Release(Centre(100, 100));
    ASSERT_EQ(m_view.GetSelected(), 1);
    Key(Qt::Key_Right);
    EXPECT_EQ(Point(0, 1).first, 100);
    Key(Qt::Key_Left);
    EXPECT_EQ(Point(0, 1).first, 99);
}

// The points are the control points of one Bezier: a point dragged below the diagonal pulls
// the curve toward it, and the drawn curve runs above the marker, not through it.
TEST_F(GradationViewTest, TheDrawnCurveBendsTowardADraggedPointBesideIt) {
    SetPoints(0, {{128, 128}});
    Press(Centre(128, 128));
    Move(Centre(145, 91));
    Release(Centre(145, 91));
    const auto [x, y] = Point(0, 1);
    ASSERT_NEAR(x, 145, 3);
    ASSERT_NEAR(y, 91, 3);
    // (0, 0), (145, 91), (255, 255): the curve passes 118 at 145, below the diagonal.
    const int onCurve = Curve(0)->Map8(static_cast<std::uint8_t>(x));
    EXPECT_NEAR(onCurve, 118, 3);
    // The grey curve in the marker's column runs where the table says, well above the marker.
    const QImage image = m_view.Render();
    const QPoint marker = Centre(x, y);
    const QPoint curve = Centre(x, onCurve);
    ASSERT_GT(marker.y() - curve.y(), 15);
    int nearestToCurve = 1000, nearestToMarker = 1000;
    for (int row = 0; row < image.height(); ++row)
        if ((image.pixel(marker.x() + 6, row) & 0xFFFFFF) == 0x808080u) {
            nearestToCurve = std::min(nearestToCurve, std::abs(row - curve.y()));
            nearestToMarker = std::min(nearestToMarker, std::abs(row - marker.y()));
        }
    EXPECT_LE(nearestToCurve, 8);
    EXPECT_GT(nearestToMarker, 10);
}

TEST_F(GradationViewTest, DeleteAndCtrlTab) {
    struct Case {
        int points, selected, countAfter;
    };
    // The first point never goes, two points stay, the last of three goes.
    for (const Case& c : {Case{3, 0, 3}, Case{2, 1, 2}, Case{3, 2, 2}, Case{4, 1, 3}}) {
        SetPoints(0, {});
        for (int i = 0; i < c.points - 2; ++i)
            Curve(0)->AddPoint(static_cast<std::uint8_t>(60 + 60 * i), 80);
        Curve(0)->SetSelectedIndex(static_cast<std::int16_t>(c.selected));
        Key(Qt::Key_Delete);
        EXPECT_EQ(Curve(0)->GetPointCount(), c.countAfter) << c.points << " " << c.selected;
    }
    EXPECT_EQ(Curve(0)->GetSelectedIndex(), 1);

    SetPoints(0, {{60, 60}, {120, 120}, {180, 180}});
    Curve(0)->SetSelectedIndex(3);
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Curve(0)->GetSelectedIndex(), 1);
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Curve(0)->GetSelectedIndex(), 2);
    SetPoints(0, {{60, 60}});
    Curve(0)->SetSelectedIndex(1);
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Curve(0)->GetSelectedIndex(), 1);
}

TEST_F(GradationViewTest, LineArtMovesTheThresholdWithinItsRange) {
    m_window.m_record.m_mode = CGradationView::kLineArtMode;
    SetPoints(0, {{128, 128}});
    m_window.m_record.m_threshold = 0;
    Key(Qt::Key_Left);
    EXPECT_EQ(m_window.m_record.m_threshold, 0);
    Key(Qt::Key_Up);
    Key(Qt::Key_Down);
    EXPECT_EQ(m_window.m_record.m_threshold, 0);
    EXPECT_EQ(Point(0, 1), std::make_pair(128, 128));
    m_window.m_record.m_threshold = 255;
    Key(Qt::Key_Right);
    EXPECT_EQ(m_window.m_record.m_threshold, 255);
    Key(Qt::Key_Left);
    EXPECT_EQ(m_window.m_record.m_threshold, 254);
    // A drag sets the threshold from the cursor; no render follows a threshold key.
    Press({130, 100});
    Move({130, 100});
    Release({130, 100});
    EXPECT_EQ(m_window.m_record.m_threshold, 127);
    EXPECT_EQ(m_window.m_updates, std::vector<int>{10});
}

TEST_F(GradationViewTest, FeedbackTablesAndRenders) {
    // The master curve's table goes to all three channels.
    SetPoints(0, {{128, 128}});
    Press(Centre(128, 128));
    Move(Centre(128, 128) + QPoint(0, -40));
    ASSERT_FALSE(m_window.m_preview.m_tables.empty());
    const auto& master = m_window.m_preview.m_tables.back();
    EXPECT_EQ(master[0], master[1]);
    EXPECT_EQ(master[0], master[2]);
    EXPECT_GT(master[0][128], 128);
    Release(Centre(128, 128) + QPoint(0, -40));
    EXPECT_EQ(m_window.m_updates, std::vector<int>{10});

    // Cyan: the red table gets the change inverted; green and blue stay identity.
    m_window.m_preview.m_tables.clear();
    SetPoints(4, {{128, 128}});
    Table reference;
    std::copy(Curve(4)->GetTable8(), Curve(4)->GetTable8() + 256, reference.begin());
    m_view.SetChannel(4, Curve(4));
    Press(Centre(128, 128));
    Move(Centre(128, 128) + QPoint(0, -40));
    ASSERT_FALSE(m_window.m_preview.m_tables.empty());
    const auto& cyan = m_window.m_preview.m_tables.back();
    const std::uint8_t* live = Curve(4)->GetTable8();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(cyan[0][i], std::clamp(i + reference[i] - live[i], 0, 255)) << i;
        EXPECT_EQ(cyan[1][i], i);
        EXPECT_EQ(cyan[2][i], i);
    }
    // The edit's start is the curve's own snapshot: its delta is what the preview got.
    Table delta{};
    Curve(4)->DeltaFromSnapshot8(delta.data(), true);
    EXPECT_EQ(delta, cyan[0]);
    Release(Centre(128, 128) + QPoint(0, -40));

    // An arrow release asks for kind 0.
    m_window.m_updates.clear();
    Key(Qt::Key_Down);
    EXPECT_EQ(m_window.m_updates, std::vector<int>{0});

    // With "ApplyCurves" off: the curve changes, no tables, no render.
    m_window.m_record.m_applyCurves = 0;
    m_window.m_preview.m_tables.clear();
    m_window.m_updates.clear();
    const auto before = Point(4, 1);
    Press(Centre(before.first, before.second));
    Move(Centre(before.first, before.second) + QPoint(0, 30));
    Release(Centre(before.first, before.second) + QPoint(0, 30));
    Key(Qt::Key_Up);
    EXPECT_NE(Point(4, 1), before);
    EXPECT_TRUE(m_window.m_preview.m_tables.empty());
    EXPECT_TRUE(m_window.m_updates.empty());
}

TEST_F(GradationViewTest, PickerLevelsAndPoints) {
    SetPoints(1, {});
    m_view.SetChannel(1, Curve(1));
    EXPECT_EQ(m_view.LevelForColor(100, 0, 0), 100);
    Curve(1)->SetPoint(1, 255, 200);
    Curve(1)->Rebuild8();
    EXPECT_EQ(m_view.LevelForColor(250, 0, 0), 255);

    SetPoints(1, {});
    m_view.SetPointAtLevel(3);
    EXPECT_EQ(Point(1, 1), std::make_pair(5, 5));
    EXPECT_EQ(m_view.GetSelected(), 1);

    SetPoints(1, {{102, 140}});
    const std::uint8_t at100 = Curve(1)->Map8(100);
    m_view.SetPointAtLevel(100);
    EXPECT_EQ(Curve(1)->GetPointCount(), 3);
    EXPECT_EQ(Point(1, 1), std::make_pair(100, static_cast<int>(at100)));
    EXPECT_EQ(Curve(1)->GetSelectedIndex(), 1);
}

TEST_F(GradationViewTest, DrawsGridCurveAndPickerMarker) {
    SetPoints(0, {});
    QImage image = m_view.Render();
    // Grid line at a quarter of the grown plot, the grey master curve on the diagonal.
    EXPECT_EQ(image.pixel(65, 30) & 0xFFFFFF, 0xA4A4A4u);
    EXPECT_EQ(image.pixel(2 + 128 * 256 / 255, 257 - 128 * 256 / 255) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(image.pixel(200, 30) & 0xFFFFFF, 0xFFFFFFu);
    // The picker marker inverts what lies under it.
    m_view.SetPickLevel(64);
    image = m_view.Render();
    const int x = 2 + 3 + 64 * 252 / 255;
    const int y = 257 - 64 * 252 / 255;
    bool inverted = false;
    for (int dx = -5; dx <= 3; ++dx)
        inverted |= (image.pixel(x + dx, y - 1) & 0xFFFFFF) == 0u;
    EXPECT_TRUE(inverted);
    // Line art: only the threshold line, no grid.
    m_window.m_record.m_mode = CGradationView::kLineArtMode;
    m_window.m_record.m_threshold = 100;
    image = m_view.Render();
    EXPECT_EQ(image.pixel(65, 30) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(2 + 100 * 256 / 255, 130) & 0xFFFFFF, 0u);
}

} // namespace gradation_view_test
