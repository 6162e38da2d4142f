// The monitor line view: the overview's column mapping, the over-exposure warning's count,
// the shading scale over successive lines, the interpolation, what a paint reports to the
// owner, the curves limit and the marker under the mouse.
#include <gtest/gtest.h>

#include <vector>

#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "ui/service/MonitorView.h"
#include "ui/service/MonitorViewMath.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace {

class CMonitorTestOwner : public IMonitorViewOwner {
public:
    CScannerSCSI* GetMonitorScanner() override { return nullptr; }
    bool IsOverviewChecked() override { return m_overview; }
    bool IsFixedScaleChecked() override { return m_fixed; }
    void ShowShadingScale(std::int32_t scale) override { m_scale = scale; }
    void ShowSampleRange(int first, int last) override {
        m_first = first;
        m_last = last;
    }
    void ShowOverExposureIcon(bool shown) override { m_icon = shown; }
    void SetColorReadout(int red, int green, int blue) override { m_readout = {red, green, blue}; }
    void SetReadoutText(const QString& text) override { m_text = text; }
    bool m_overview = true;
    bool m_fixed = false;
    std::int32_t m_scale = -1;
    int m_first = -1, m_last = -1;
    bool m_icon = false;
    std::array<int, 3> m_readout{};
    QString m_text;
};

TEST(MonitorViewMath, OverviewMapsColumnsAcrossTheWholeLine) {
    EXPECT_EQ(MonitorSampleIndex(8016, 0, true), 0u);
    EXPECT_EQ(MonitorSampleIndex(8016, 1, true), 12u);
    EXPECT_EQ(MonitorSampleIndex(8016, 667, true), 8015u);
    EXPECT_EQ(MonitorSampleIndex(8016, 667, false), 667u);
}

TEST(MonitorViewMath, ShadingScaleFollowsTheLargestSegment) {
    struct Case {
        std::int32_t maximum, previous;
        bool fixed;
        std::int32_t scale;
    };
    const Case cases[] = {
        {10000, 0, false, 256}, {4000, 256, false, 512}, {4000, 256, true, 256},
        {20000, 256, true, 128}, {0, 0, false, 1},        {2000000, 0, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseMonitorShadingScale(c.maximum, c.previous, c.fixed), c.scale) << c.maximum << " " << c.previous;
    std::int32_t values[2] = {10000, 5000};
    ScaleMonitorSegments(values, 2, 256);
    EXPECT_EQ(values[0], 25600);
    EXPECT_EQ(values[1], 12800);
}

TEST(MonitorViewMath, ShadingIsFlatAtTheEndsAndLinearBetweenSegments) {
    const std::int32_t values[4] = {100, 200, 400, 800};
    // 4000 pixels in 4 segments of 1000: centres at 500, 1500, 2500, 3500.
    EXPECT_DOUBLE_EQ(MonitorShadingAt(values, 4, 4000, 0), 100);
    EXPECT_DOUBLE_EQ(MonitorShadingAt(values, 4, 4000, 500), 100);
    EXPECT_DOUBLE_EQ(MonitorShadingAt(values, 4, 4000, 1000), 150);
    EXPECT_DOUBLE_EQ(MonitorShadingAt(values, 4, 4000, 2750), 500);
    EXPECT_DOUBLE_EQ(MonitorShadingAt(values, 4, 4000, 3999), 800);
}

class MonitorViewTest : public ::testing::Test {
protected:
    // A line of 8016 pixels at mid level with `over` channels above 15500 (and some at 15500).
    void MakeLine(int over) {
        m_samples.assign(8016 * 3, 8000);
        for (int i = 0; i < 20; ++i)
            m_samples[static_cast<std::size_t>(300 * i)] = 15500;
        for (int i = 0; i < over; ++i)
            m_samples[static_cast<std::size_t>(12 * 3 * (i + 1) + 1)] = 15501;
    }
    void Paint(CMonitorView& view) {
        QImage image(view.size(), QImage::Format_RGB32);
        view.render(&image);
    }
    std::vector<std::uint16_t> m_samples;
    CMonitorTestOwner m_owner;
    CServiceTestKeys m_keys;
};

TEST_F(MonitorViewTest, SixteenSamplesAboveTheLimitShowTheWarning) {
    for (const auto& [over, shown] : {std::pair{16, true}, std::pair{15, false}}) {
        MakeLine(over);
        CMonitorView view(m_samples.data(), &m_owner);
        view.resize(668, 200);
        view.SetPixelCount(8016);
        Paint(view);
        EXPECT_EQ(m_owner.m_icon, shown) << over;
        EXPECT_EQ(m_owner.m_first, -24);
        EXPECT_EQ(m_owner.m_last, 8015 - 24);
    }
}

TEST_F(MonitorViewTest, APaintWiderThanTheBuffersAllowsNoCurves) {
    MakeLine(0);
    m_owner.m_overview = false;
    CMonitorView view(m_samples.data(), &m_owner);
    view.SetPixelCount(8016);
    view.SetCurves(true);
    view.resize(16384, 20);
    Paint(view);
    EXPECT_TRUE(view.CanDrawCurves());
    view.resize(16385, 20);
    Paint(view);
    EXPECT_FALSE(view.CanDrawCurves());
}

TEST_F(MonitorViewTest, TheMarkerFollowsTheMouseUnlessAltIsHeld) {
    MakeLine(0);
    m_samples[3 * 1200 + 0] = 1111;
    m_owner.m_overview = false;
    CMonitorView view(m_samples.data(), &m_owner);
    view.SetPixelCount(8016);
    view.SetScrollSize(8016);
    view.SetScrollPosition(1000);
    EXPECT_EQ(view.GetHorizontalScrollBar()->value(), 1000);
    view.OnMouseMove(200);
    EXPECT_EQ(view.GetMarker(), 1200);
    EXPECT_EQ(m_owner.m_readout, (std::array<int, 3>{1111, 8000, 8000}));
    EXPECT_EQ(m_owner.m_text, "1176:");
    // `left` and `righ` give the visible range, 668 samples from the scroll position, even
    // when a paint covers only part of it.
    view.resize(300, 40);
    QImage image(view.size(), QImage::Format_RGB32);
    view.render(&image, QPoint(), QRegion(10, 0, 50, 40));
    EXPECT_EQ(m_owner.m_first, 1000 - 24);
    EXPECT_EQ(m_owner.m_last, 1667 - 24);
    m_keys.m_held[eHeldKeyAlt] = true;
    view.OnMouseMove(300);
    EXPECT_EQ(view.GetMarker(), 1200);
    view.SetPixelStep(3);
    EXPECT_EQ(view.GetMarker(), -1) << "a new step clears the marker";
}

TEST_F(MonitorViewTest, SegmentValuesTakeTheScaleOfTheirMaximum) {
    CMonitorView view(nullptr, &m_owner);
    const std::int32_t first[3] = {10000, 2000, 3000};
    view.ApplySegmentValues(first, 3);
    EXPECT_EQ(view.GetShadingScale(), 256);
    EXPECT_EQ(view.GetSegmentValues()[0], 25600);
    EXPECT_EQ(m_owner.m_scale, 256);
    const std::int32_t second[3] = {4000, 1, 2};
    m_owner.m_fixed = true;
    view.ApplySegmentValues(second, 3);
    EXPECT_EQ(view.GetShadingScale(), 256) << "a fixed scale is kept";
    m_owner.m_fixed = false;
    view.ApplySegmentValues(second, 3);
    EXPECT_EQ(view.GetShadingScale(), 512) << "from 256, 4000 needs a new scale";
}

} // namespace
