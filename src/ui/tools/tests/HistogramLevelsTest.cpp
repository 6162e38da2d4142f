// The levels arithmetic: marker positions, scale, feedback tables and reconciled levels.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "settings/ImageCorrection.h"
#include "ui/tools/HistogramLevels.h"

namespace histogram_levels_test {

TEST(HistogramLevels, GammaAndMarkerPosition) {
    struct Case {
        double gamma;
        int position;
    };
    for (const Case& c : {Case{2.0, 128}, Case{4.0, 0}, Case{1.0, 255}, Case{1.5, 191}, Case{3.0, 64}})
        EXPECT_EQ(GammaToMarkerPosition(c.gamma), c.position) << c.gamma;
    struct Back {
        int position;
        double gamma;
    };
    for (const Back& b : {Back{255, 1.0078125}, Back{0, 4.0}, Back{64, 2.992126}, Back{128, 2.0}, Back{127, 2.0}})
        EXPECT_NEAR(MarkerPositionToGamma(b.position), b.gamma, 5e-7) << b.position;
}

TEST(HistogramLevels, FullScaleAndBarTops) {
    std::uint8_t counts[256] = {};
    const int spread[] = {5, 12, 35, 80, 90, 100, 110, 120, 130, 140};
    for (int i = 0; i < 10; ++i)
        counts[1 + i * 20] = static_cast<std::uint8_t>(spread[i]);
    counts[0] = 250;
    counts[255] = 250;
    const int scale = HistogramFullScale(counts, 64);
    EXPECT_EQ(scale, 90);
    const int top = 6;
    EXPECT_EQ(HistogramBarTop(35, scale, top, 64), top + 39);
    EXPECT_EQ(HistogramBarTop(90, scale, top, 64), top);
    EXPECT_EQ(HistogramBarTop(140, scale, top, 64), top);
    EXPECT_EQ(HistogramBarTop(0, scale, top, 64), -1);
    EXPECT_EQ(HistogramBarTop(64, 64, 0, 64), 1); // a bar reaching row 0 is drawn from row 1

    std::uint8_t empty[256] = {};
    empty[0] = 200;
    EXPECT_EQ(HistogramFullScale(empty, 64), 64);
    // Few small counts: one count is one pixel.
    std::uint8_t small[256] = {};
    small[3] = 20, small[4] = 25, small[5] = 200;
    EXPECT_EQ(HistogramFullScale(small, 64), 64);
    // Six large values: the sixth largest reaches the top.
    std::uint8_t large[256] = {};
    for (int i = 0; i < 8; ++i)
        large[10 + i] = static_cast<std::uint8_t>(100 + i * 10);
    EXPECT_EQ(HistogramFullScale(large, 64), 120);
}

TEST(HistogramLevels, ShadowDragAndCutOffTables) {
    std::uint8_t table[256];
    BuildLevelsFeedbackTable(0, 255, 20, 255, table);
    struct Entry {
        int index, value;
    };
    for (const Entry& e : {Entry{0, 0}, Entry{20, 0}, Entry{21, 1}, Entry{128, 117}, Entry{254, 253}, Entry{255, 255}})
        EXPECT_EQ(table[e.index], e.value) << e.index;
    BuildLevelsFeedbackTable(0, 255, 0, 200, table);
    EXPECT_EQ(table[100], 127);
    EXPECT_EQ(table[200], 255);

    BuildCutOffTable(eMarkerShadow, 40, table);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i < 40 ? i : 255) << i;
    BuildCutOffTable(eMarkerHighlight, 200, table);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i <= 200 ? 0 : i) << i;

    std::uint8_t now[256], before[256];
    for (int i = 0; i < 256; ++i)
        now[i] = static_cast<std::uint8_t>(std::min(255, i + 30)), before[i] = static_cast<std::uint8_t>(i);
    BuildDifferenceTable(now, before, table);
    EXPECT_EQ(table[0], 30);
    EXPECT_EQ(table[250], 255);
}

TEST(HistogramLevels, LimitsKeepTheGapsAndNeverInvert) {
    struct Case {
        int marker, shadow, highlight, shadowDot, highlightDot;
        float min, max;
    };
    for (const Case& c : {Case{eMarkerShadow, 0, 255, 0, 255, 0, 245}, Case{eMarkerHighlight, 30, 255, 0, 255, 40, 255},
                          Case{eMarkerMidtone, 30, 200, 0, 255, 0, 255},
                          Case{eMarkerShadowDot, 0, 255, 10, 70, 0, 45}, Case{eMarkerShadowDot, 0, 255, 10, 250, 0, 60},
                          Case{eMarkerHighlightDot, 0, 255, 10, 250, 180, 255},
                          Case{eMarkerHighlightDot, 0, 255, 170, 250, 195, 255},
                          // Crossed stored levels clamp into a range that does not invert.
                          Case{eMarkerShadow, 200, 5, 0, 255, 0, 0}, Case{eMarkerHighlight, 250, 100, 0, 255, 255, 255},
                          Case{eMarkerShadowDot, 0, 255, 90, 20, 0, 0}, Case{eMarkerHighlightDot, 0, 255, 250, 200, 255, 255}}) {
        const SMarkerLimits limits = MarkerLimits(c.marker, c.shadow, c.highlight, c.shadowDot, c.highlightDot);
        EXPECT_EQ(limits.m_min, c.min) << c.marker << " " << c.shadow << " " << c.highlight;
        EXPECT_EQ(limits.m_max, c.max) << c.marker << " " << c.shadow << " " << c.highlight;
        EXPECT_LE(limits.m_min, limits.m_max);
    }
}

CImageCorrection Levels(const int shadows[4], const int highlights[4]) {
    CImageCorrection record;
    for (int k = 0; k < 4; ++k) {
        record.m_shadow[k] = LevelToStored(shadows[k]);
        record.m_highlight[k] = LevelToStored(highlights[k]);
    }
    return record;
}

int Shadow(const CImageCorrection& r, int k) {
    return StoredToLevel(r.m_shadow[k]);
}
int Highlight(const CImageCorrection& r, int k) {
    return StoredToLevel(r.m_highlight[k]);
}

TEST(HistogramLevels, AMovedMasterScalesTheChannelsFromTheirSavedLevels) {
    const int shadows[4] = {0, 0, 10, 30}, highlights[4] = {255, 255, 240, 200};
    CImageCorrection record = Levels(shadows, highlights);
    SSavedChannelLevels saved;
    SaveChannelLevels(record, saved);
    record.m_shadow[0] = LevelToStored(20);
    SyncMasterLevels(record, saved, true);
    EXPECT_EQ(Shadow(record, 1), 20);
    EXPECT_EQ(Shadow(record, 2), 30);
    EXPECT_EQ(Shadow(record, 3), 48);
    EXPECT_EQ(Shadow(record, 0), 20);

    record = Levels(shadows, highlights);
    record.m_highlight[0] = LevelToStored(235);
    SyncMasterLevels(record, saved, true);
    EXPECT_EQ(Highlight(record, 1), 235);
    EXPECT_EQ(Highlight(record, 2), 221);
    EXPECT_EQ(Highlight(record, 3), 184);
    EXPECT_EQ(Highlight(record, 0), 235);
    EXPECT_EQ(record.m_highlight[1], 235 << 6);

    // A master shadow moved close to a channel's highlight stops 10 short of it.
    const int tightShadows[4] = {0, 0, 0, 0}, tightHighlights[4] = {255, 255, 255, 60};
    record = Levels(tightShadows, tightHighlights);
    SaveChannelLevels(record, saved);
    record.m_shadow[0] = LevelToStored(100);
    SyncMasterLevels(record, saved, true);
    EXPECT_EQ(Shadow(record, 1), 100);
    EXPECT_EQ(Shadow(record, 3), 50);
}

TEST(HistogramLevels, AMovedChannelMovesTheMasterAndKeepCastEqualisesLevels) {
    const int shadows[4] = {0, 12, 5, 8}, highlights[4] = {255, 240, 250, 245};
    CImageCorrection record = Levels(shadows, highlights);
    SSavedChannelLevels saved;
    SyncMasterLevels(record, saved, false);
    EXPECT_EQ(Shadow(record, 0), 5);
    EXPECT_EQ(Highlight(record, 0), 250);
    EXPECT_EQ(saved.m_shadows[0], 12);
    EXPECT_EQ(saved.m_highlights[1], 250);

    KeepLevelsCast(record, false);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Highlight(record, k), 250) << k;
    EXPECT_EQ(Shadow(record, 1), 12);
    KeepLevelsCast(record, true);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Shadow(record, k), 5) << k;
}

TEST(HistogramLevels, TypedLevelsKeepTheirGap) {
    struct Case {
        bool highlight;
        int value, partner, min, max;
        int expectedValue, expectedMin, expectedMax;
    };
    for (const Case& c : {Case{true, 20, 15, 0, 255, 25, 0, 15}, Case{true, 200, 15, 0, 255, 200, 0, 190},
                          Case{false, 250, 240, 0, 255, 230, 240, 255}, Case{false, 5, 240, 0, 255, 5, 15, 255},
                          // Crossed stored levels still give a value inside 0..255.
                          Case{true, 100, 250, 0, 255, 255, 0, 245}, Case{false, 100, 4, 0, 255, 0, 10, 255}}) {
        const SLevelGap gap = EnforceLevelGap(c.highlight, c.value, c.partner, c.min, c.max);
        EXPECT_EQ(gap.m_value, c.expectedValue) << c.highlight << " " << c.value << " " << c.partner;
        EXPECT_EQ(gap.m_partnerMin, c.expectedMin) << c.value;
        EXPECT_EQ(gap.m_partnerMax, c.expectedMax) << c.value;
    }
}

} // namespace histogram_levels_test
