#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kernels/GradientInterpolate.h"
#include "settings/DebugManager.h"

namespace {

constexpr int kGradientInterpolateStride = 512;

// Gives the tests the planes of the colour stage.
class CInterpolatorProbe : public CGradientInterpolate {
public:
    void FillRgb(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
        for (int i = 0; i < kGradientInterpolateStride * kGradientInterpolateStride; ++i) {
            m_redPlane[i] = r;
            m_greenPlane[i] = g;
            m_bluePlane[i] = b;
            m_directionPlane[i] = kAllDirections;
        }
    }
    void RunColourStage(int width, int height) {
        m_passMask = 0xFF;
        FilterColor(width, height, 0, 0);
    }
    std::int16_t Floor1() const { return m_thresholdFloor1; }
    std::int16_t Floor2() const { return m_thresholdFloor2; }
};

std::vector<std::uint16_t> Mosaic(int width, int height, std::uint16_t (*rgb)(int r, int c, int channel)) {
    std::vector<std::uint16_t> tile(kGradientInterpolateStride * kGradientInterpolateStride, 0);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const int channel = (r % 2 == 0 && c % 2 == 0) ? 0 : (r % 2 == 1 && c % 2 == 1) ? 2 : 1;
            tile[r * kGradientInterpolateStride + c] = rgb(r, c, channel);
        }
    return tile;
}

class GradientInterpolateTest : public ::testing::Test {
protected:
    void SetUp() override { SetDebugManager(&m_debug); }
    void TearDown() override { SetDebugManager(nullptr); }
    CDebugManager m_debug;
};

} // namespace

TEST_F(GradientInterpolateTest, TileMarginAndColourFilterSettings) {
    const struct {
        int strength, margin;
    } margins[] = {{0, 16}, {1, 30}, {10, 30}, {-1, 30}, {11, 31}, {39, 59}, {40, 60}, {100, 60}};
    for (const auto& m : margins)
        EXPECT_EQ(CGradientInterpolate::TileMargin(m.strength), m.margin) << m.strength;

    const struct {
        int strength, s1, s2;
    } entries[] = {{2, 6, 0}, {30, 34, 0}, {31, 35, 5}, {40, 44, 14}, {60, 44, 14}};
    for (const auto& e : entries) {
        int s1 = -1, s2 = -1;
        CGradientInterpolate::ColourNoiseEntries(e.strength, s1, s2);
        EXPECT_EQ(s1, e.s1) << e.strength;
        EXPECT_EQ(s2, e.s2) << e.strength;
    }

    CGradientInterpolate a;
    a.SetColourFilter(1);
    EXPECT_EQ(a.YccFilterStrength() + a.ColourNoiseEnabled() + a.ColourNoiseStrength(), 0);
    a.SetColourFilter(2);
    EXPECT_EQ(a.YccFilterStrength(), 0);
    EXPECT_EQ(a.ColourNoiseEnabled(), 2);
    EXPECT_EQ(a.ColourNoiseStrength(), 2);
    m_debug.SetKey(u"yccFilter", 1, false);
    CGradientInterpolate b;
    b.SetColourFilter(2);
    EXPECT_EQ(b.YccFilterStrength(), 2);
    EXPECT_EQ(b.ColourNoiseEnabled(), 0);
    EXPECT_EQ(b.ColourNoiseStrength(), 0);
}

TEST_F(GradientInterpolateTest, ThresholdFloorsAndDirectionWords) {
    CInterpolatorProbe probe;
    EXPECT_EQ(probe.Floor1(), 50);
    EXPECT_EQ(probe.Floor2(), 400);
    const struct {
        std::int16_t d[8], s[8];
        std::uint16_t word;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0x8FF},
        // The floors decide: D below 50 and S below 400.
        {{49, 50, 0, 0, 0, 0, 0, 0}, {0, 0, 399, 400, 0, 0, 0, 0}, 0x6F5},
        // No direction passes both; the detail threshold alone picks N and E.
        {{10, 10, 200, 200, 200, 200, 200, 200}, {900, 900, 900, 900, 900, 900, 900, 2000}, 0x203},
        // Nothing passes the detail threshold: all eight.
        {{300, 300, 300, 300, 300, 300, 300, 300}, {0, 0, 0, 0, 0, 0, 0, 0}, 0x8FF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe.ChooseDirections(c.d, c.s), c.word);
}

TEST_F(GradientInterpolateTest, FlatTileGivesTheFlatValueEverywhere) {
    for (const std::uint16_t value : {std::uint16_t(1000), std::uint16_t(65535)}) {
        std::vector<std::uint16_t> tile(kGradientInterpolateStride * kGradientInterpolateStride, value);
        CGradientInterpolate interpolator;
        interpolator.SetRawYccOutput(true);
        interpolator.ProcessTile(tile.data(), 64, 64, 0, 0);
        const std::uint16_t expected = std::min<int>(value, 65534);
        for (int r = 8; r < 56; ++r)
            for (int c = 8; c < 56; ++c) {
                const int i = r * kGradientInterpolateStride + c;
                ASSERT_EQ(interpolator.DirectionPlane()[i], kAllDirections) << r << "," << c;
                const bool green = (r + c) % 2 == 1;
                // Estimates are capped at 65534; measured samples keep their value.
                ASSERT_EQ(interpolator.GreenPlane()[i], green ? value : expected) << r << "," << c;
                ASSERT_EQ(interpolator.RedPlane()[i], (r % 2 == 0 && c % 2 == 0) ? value : expected);
                ASSERT_EQ(interpolator.BluePlane()[i], (r % 2 == 1 && c % 2 == 1) ? value : expected);
            }
    }
}

TEST_F(GradientInterpolateTest, LuminanceChromaMap) {
    const struct {
        std::uint16_t r, g, b;
        std::uint16_t y;
        std::int16_t c1, c2;
    } cases[] = {
        {5000, 5000, 5000, 5000, 0, 0},
        {65535, 0, 0, 16383, 32767, 0},
        {0, 0, 65535, 16383, 0, 32767},
        {0, 40000, 0, 20000, -16383, -16383},
    };
    for (const auto& c : cases) {
        CInterpolatorProbe probe;
        probe.SetRawYccOutput(true);
        probe.FillRgb(c.r, c.g, c.b);
        probe.RunColourStage(32, 32);
        const int i = 16 * kGradientInterpolateStride + 16;
        EXPECT_EQ(probe.GetLumaPlane()[i], c.y);
        EXPECT_EQ(probe.GetChromaPlane1()[i], c.c1);
        EXPECT_EQ(probe.GetChromaPlane2()[i], c.c2);
    }
}

TEST_F(GradientInterpolateTest, GreyEdgeStaysGreyAndSharp) {
    // A grey image with a vertical step: a naive interpolation leaves colour fringes along
    // the edge; the directional one follows the edge and keeps the chroma at zero.
    auto tile = Mosaic(128, 128, [](int, int c, int) -> std::uint16_t { return c < 61 ? 4000 : 40000; });
    CGradientInterpolate interpolator;
    interpolator.SetColourFilter(5);
    interpolator.ProcessTile(tile.data(), 128, 128, 0, 0);
    const std::uint16_t* y = interpolator.GetLumaPlane();
    const std::int16_t* c1 = interpolator.GetChromaPlane1();
    const std::int16_t* c2 = interpolator.GetChromaPlane2();
    for (int r = 40; r < 88; ++r)
        for (int c = 40; c < 88; ++c) {
            const int i = r * kGradientInterpolateStride + c;
            ASSERT_LE(std::abs(c1[i]), 300) << r << "," << c;
            ASSERT_LE(std::abs(c2[i]), 300) << r << "," << c;
            if (c < 59) {
                ASSERT_NEAR(y[i], 4000, 40) << r << "," << c;
            }
            if (c > 62) {
                ASSERT_NEAR(y[i], 40000, 400) << r << "," << c;
            }
        }
}

TEST_F(GradientInterpolateTest, OddSizesAreRoundedUpAndTimingCountsLargeTilesOnly) {
    std::vector<std::uint16_t> tile(kGradientInterpolateStride * kGradientInterpolateStride, 3000);
    CGradientInterpolate interpolator;
    interpolator.ProcessTile(tile.data(), 250, 250, 0, 0); // 256 x 256 is a quarter: not timed
    EXPECT_EQ(interpolator.TimedTiles(), 0);
    interpolator.ProcessTile(tile.data(), 257, 259, 0, 0);
    EXPECT_EQ(interpolator.TimedTiles(), 1);
    // The rounded-up column 263 lies inside the work: row 100 of the output is complete.
    EXPECT_EQ(interpolator.GetLumaPlane()[100 * kGradientInterpolateStride + 250], 3000);
}

TEST_F(GradientInterpolateTest, FullTileWithEveryFilterCleansColourNoise) {
    // Grey with random noise over a whole 512 x 512 tile, every filter on: the cleaned chroma
    // is quieter than the plain map's, and the stages reach the tile edges safely.
    std::vector<std::uint16_t> tile(kGradientInterpolateStride * kGradientInterpolateStride);
    std::uint32_t seed = 99;
    for (auto& v : tile) {
        seed = seed * 1664525u + 1013904223u;
        v = std::uint16_t(20000 + (seed >> 20));
    }
    auto meanChroma = [](const CGradientInterpolate& g) {
        double sum = 0;
        for (int r = 64; r < 448; ++r)
            for (int c = 64; c < 448; ++c)
                sum += std::abs(g.GetChromaPlane1()[r * kGradientInterpolateStride + c]) + std::abs(g.GetChromaPlane2()[r * kGradientInterpolateStride + c]);
        return sum / (384.0 * 384.0);
    };
    CGradientInterpolate plain;
    plain.SetRawYccOutput(true);
    plain.ProcessTile(tile.data(), 512, 512, 0, 0);
    m_debug.SetKey(u"isoPush", 1, false);
    CGradientInterpolate cleaned;
    cleaned.SetColourFilter(40);
    cleaned.ProcessTile(tile.data(), 512, 512, 0, 0);
    EXPECT_LT(meanChroma(cleaned), 0.7 * meanChroma(plain));
    m_debug.SetKey(u"yccFilter", 1, false);
    CGradientInterpolate windowed;
    windowed.SetColourFilter(5);
    windowed.ProcessTile(tile.data(), 512, 512, 0, 0);
    EXPECT_LT(meanChroma(windowed), meanChroma(plain));
}
