#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raw/develop/AdaptiveDemosaicMethods.h"
#include "raw/develop/AliasingWindow.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace aliasing_window_test {

constexpr int kSide = 40;

AdaptiveDemosaicRecord RecordOver(const std::vector<std::uint16_t>& m, int radius = 5) {
    AdaptiveDemosaicRecord r;
    r.source = m.data();
    r.sourceStride = kSide;
    r.columns = r.rows = kSide;
    r.radius = radius;
    r.redGainQ12 = r.greenGainQ12 = r.blueGainQ12 = 4096;
    return r;
}

// The four plane sums of the window of radius r with top row t around column c.
void PlaneSums(const std::vector<std::uint16_t>& m, int t, int c, int r, std::uint32_t* s) {
    s[0] = s[1] = s[2] = s[3] = 0;
    for (int y = t; y < t + 2 * r; ++y)
        for (int x = c - r; x < c + r; ++x)
            s[((y & 1) << 1) | (x & 1)] += m[y * kSide + x];
}

// The window slid from its first column to `column` along `row`: suspect or not.
bool SuspectAt(const std::vector<std::uint16_t>& m, int row, int column) {
    const AdaptiveDemosaicRecord r = RecordOver(m);
    CAliasingWindow w;
    InitAliasingWindow(w, r, nullptr);
    StartAliasingRow(row, w);
    for (int c = w.firstColumn + 1; c <= column; ++c)
        AdvanceAliasingWindow(w, c);
    std::uint32_t s[4];
    PlaneSums(m, row - 5, column, 5, s);
    return IsAliasingSuspect(w, s);
}

TEST(AliasingWindowTest, GreenSwingingAloneIsSuspectAndFlatOrOutsideRowsNever) {
    const std::vector<std::uint16_t> swinging = FlatMosaic(kSide, kSide, 2000, 1000, 3000, 2000);
    const std::vector<std::uint16_t> grey = FlatMosaic(kSide, kSide, 2000, 2000, 2000, 2000);
    struct Case {
        const std::vector<std::uint16_t>* mosaic;
        int row, column;
        bool suspect;
    };
    for (const Case& c : {Case{&swinging, 10, 6, true}, Case{&swinging, 20, 30, true}, Case{&grey, 20, 30, false},
                          Case{&swinging, 4, 20, false}, Case{&swinging, kSide - 5, 20, false}})
        EXPECT_EQ(SuspectAt(*c.mosaic, c.row, c.column), c.suspect) << c.row << " " << c.column;
}

// The activities kept by sliding equal those measured afresh at the column.
TEST(AliasingWindowTest, SlidingKeepsTheSameActivitiesAsAFreshWindow) {
    std::vector<std::uint16_t> m(kSide * kSide);
    std::uint32_t seed = 7;
    for (auto& v : m) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>(1000 + (seed >> 20));
    }
    const AdaptiveDemosaicRecord r = RecordOver(m);
    CAliasingWindow slid;
    InitAliasingWindow(slid, r, nullptr);
    StartAliasingRow(12, slid);
    for (int c = slid.firstColumn + 1; c <= 25; ++c)
        AdvanceAliasingWindow(slid, c);
    // Measured afresh over the window of column 25 (columns 20 to 29, rows 7 to 16).
    std::uint32_t red = 0, blue = 0, green = 0;
    for (int x = 20; x < 30; ++x) {
        const int y0 = 7 + ((7 ^ x) & 1);
        std::uint32_t a = 0;
        for (int k = 0; k < 5; ++k) {
            if (k + 1 < 5)
                a += std::abs(m[(y0 + 2 * k) * kSide + x] - m[(y0 + 2 * k + 2) * kSide + x]);
            if (x + 2 < 30)
                a += std::abs(m[(y0 + 2 * k) * kSide + x] - m[(y0 + 2 * k) * kSide + x + 2]);
        }
        (x & 1 ? blue : red) += a;
        if (x + 1 < 30)
            for (int y = 7; y < 16; ++y) {
                const int g0 = m[y * kSide + (((x + y) & 1) ? x : x + 1)];
                const int g1 = m[(y + 1) * kSide + (((x + y + 1) & 1) ? x : x + 1)];
                green += std::abs(g0 - g1);
            }
    }
    EXPECT_EQ(slid.redActivity, red);
    EXPECT_EQ(slid.blueActivity, blue);
    EXPECT_EQ(slid.greenActivity, green);
}

TEST(AliasingWindowTest, RingsComeFromInlineStorageUpToRadiusSixElseOnlyFromTheCaller) {
    const std::vector<std::uint16_t> swinging = FlatMosaic(kSide, kSide, 2000, 1000, 3000, 2000);
    CAliasingWindow w;
    InitAliasingWindow(w, RecordOver(swinging, 6), nullptr);
    EXPECT_EQ(w.greenRing, w.inlineRings);
    EXPECT_EQ(w.redBlueRing, w.inlineRings + 12);
    InitAliasingWindow(w, RecordOver(swinging, 7), nullptr);
    EXPECT_EQ(w.greenRing, nullptr);
    StartAliasingRow(20, w);
    EXPECT_FALSE(w.active);
    std::uint32_t s[4];
    PlaneSums(swinging, 13, 20, 7, s);
    EXPECT_FALSE(IsAliasingSuspect(w, s));
    std::vector<std::uint32_t> external(28);
    InitAliasingWindow(w, RecordOver(swinging, 7), external.data());
    EXPECT_EQ(w.redBlueRing, external.data() + 14);
    StartAliasingRow(20, w);
    EXPECT_TRUE(w.active);
    EXPECT_TRUE(IsAliasingSuspect(w, s));
}

TEST(AliasingWindowTest, RebuildScalesGreenByTheMeanRatiosAndSaturates) {
    std::vector<std::uint16_t> m = FlatMosaic(kSide, kSide, 2000, 1000, 1000, 500);
    AdaptiveDemosaicRecord r = RecordOver(m);
    CAliasingWindow w;
    InitAliasingWindow(w, r, nullptr);
    StartAliasingRow(20, w);
    std::uint32_t s[4];
    PlaneSums(m, 15, 21, 5, s);
    std::uint16_t pixel[3] = {};
    RebuildAliasedPixel(21, w, pixel, s); // a green site of a red row
    EXPECT_EQ(pixel[0], 2000);
    EXPECT_EQ(pixel[1], 1000);
    EXPECT_EQ(pixel[2], 500);
    m[20 * kSide + 21] = 1;
    r.greenGainQ12 = 0x0FFFF001;
    InitAliasingWindow(w, r, nullptr);
    StartAliasingRow(20, w);
    RebuildAliasedPixel(21, w, pixel, s);
    EXPECT_EQ(pixel[1], 65535);
    r.greenGainQ12 = 0x00FFF000;
    InitAliasingWindow(w, r, nullptr);
    StartAliasingRow(20, w);
    RebuildAliasedPixel(21, w, pixel, s);
    EXPECT_EQ(pixel[1], 0x0FFF);
}

TEST(AliasingWindowTest, UpperPlaneSumScalesTheSamplesAtOrAboveTheThreshold) {
    std::vector<std::uint16_t> m = FlatMosaic(kSide, kSide, 1000, 2000, 2000, 1000);
    m[16 * kSide + 20] = 3000; // one red of the window above the mean
    CAliasingWindow w;
    InitAliasingWindow(w, RecordOver(m), nullptr);
    StartAliasingRow(20, w);
    EXPECT_EQ(UpperPlaneSum(0, 21, w, 1001, 25), 25u * 3000);
    EXPECT_EQ(UpperPlaneSum(0, 21, w, 1000, 25), 24u * 1000 + 3000);
    // Nothing at or above 8000: the threshold halves until samples count.
    EXPECT_EQ(UpperPlaneSum(0, 21, w, 8000, 25), 25u * 3000);
}

} // namespace aliasing_window_test
