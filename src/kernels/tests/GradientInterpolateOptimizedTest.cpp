#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernels/GradientInterpolateOptimized.h"
#include "settings/DebugManager.h"

namespace {

constexpr int kTileStride = 512;

// Stands in for the vector pass rows: the green-site rows leave the luminance/chroma map
// of a given RGB image in the float planes, with every direction smooth.
class CFloatStageProbe : public CGradientInterpolateOptimized {
public:
    std::uint16_t (*rgb)(int r, int c, int channel) = nullptr;

    void GreenPassRowEven(int, const std::uint16_t*, int, int, int) override {}
    void GreenPassRowOdd(int, const std::uint16_t*, int, int, int) override {}
    void OppositePassRowEven(int, int, int, int) override {}
    void OppositePassRowOdd(int, int, int, int) override {}
    void GreenSitePassRowEven(int row, int width, int, int) override { Map(row, width); }
    void GreenSitePassRowOdd(int row, int width, int, int) override { Map(row, width); }

private:
    void Map(int row, int width) {
        // The rows around the pass range too, as the limiter reads them.
        for (int r = row - 1; r <= row + 1; ++r)
            for (int c = 0; c < width; ++c) {
                const float red = rgb(r, c, 0), green = rgb(r, c, 1), blue = rgb(r, c, 2);
                const float sum = red + 2 * green + blue;
                const int i = r * kTileStride + c;
                m_lumaF[i] = sum / 4;
                m_chroma1F[i] = (red - green) * 32768 / (sum + 1);
                m_chroma2F[i] = (blue - green) * 32768 / (sum + 1);
                m_directionPlane[i] = kAllDirections;
            }
    }
};

} // namespace

TEST(GradientInterpolateOptimizedTest, FloatStageKeepsFlatColourAndWritesEvenLuminance) {
    CDebugManager debug;
    SetDebugManager(&debug);
    const struct {
        std::uint16_t r, g, b;
        std::uint16_t y;
        std::int16_t c1, c2;
    } cases[] = {
        {5000, 5000, 5000, 5000, 0, 0},
        {30000, 20000, 10000, 20000, 4096, -4096},
        {3001, 3001, 3001, 3000, 0, 0}, // luminance is written as an even value
    };
    for (const auto& k : cases) {
        static std::uint16_t value[3];
        value[0] = k.r;
        value[1] = k.g;
        value[2] = k.b;
        CFloatStageProbe probe;
        probe.rgb = [](int, int, int channel) { return value[channel]; };
        probe.SetColourFilter(5);
        std::vector<std::uint16_t> tile(kTileStride * kTileStride, 1000);
        probe.ProcessTile(tile.data(), 512, 512, 0, 0); // a whole tile: every stage reaches its edges
        for (int r = 12; r < 500; ++r)
            for (int c = 12; c < 500; ++c) {
                const int i = r * kTileStride + c;
                ASSERT_EQ(probe.GetLumaPlane()[i], k.y) << r << "," << c;
                ASSERT_NEAR(probe.GetChromaPlane1()[i], k.c1, 1) << r << "," << c;
                ASSERT_NEAR(probe.GetChromaPlane2()[i], k.c2, 1) << r << "," << c;
            }
    }
    SetDebugManager(nullptr);
}

TEST(GradientInterpolateOptimizedTest, IsolatedLuminanceSpikeIsLimitedToItsNeighbours) {
    CFloatStageProbe probe;
    probe.rgb = [](int r, int c, int) -> std::uint16_t { return (r == 40 && c == 40) ? 60000 : 8000; };
    probe.SetRawYccOutput(true);
    std::vector<std::uint16_t> tile(kTileStride * kTileStride, 1000);
    probe.ProcessTile(tile.data(), 80, 80, 0, 0);
    EXPECT_EQ(probe.GetLumaPlane()[40 * kTileStride + 40], 8000);
    EXPECT_EQ(probe.GetLumaPlane()[40 * kTileStride + 41], 8000);
    // The base pass only copies the tile into the green plane.
    EXPECT_EQ(probe.GreenPlane()[40 * kTileStride + 40], 1000);
}

// The debug key "sharpen" pushes each luminance away from its normalised 5 x 5 Gaussian blur
// (exp(-(i^2 + j^2))) by the key's amount, limited from above by the three-sample row maxima
// around the site: across a step from 8000 to 12000 at column 40 the dark side dips below
// 8000 and the bright side stays at 12000; without the key the step is kept.
TEST(GradientInterpolateOptimizedTest, SharpenKeyPushesLuminanceFromItsGaussianBlur) {
    CDebugManager debug;
    SetDebugManager(&debug);
    // The blur at column 39: columns 40 and 41 of the window are bright.
    double rows = 0, bright = 0;
    for (int j = -2; j <= 2; ++j) {
        rows += std::exp(-double(j * j));
        if (j >= 1)
            bright += std::exp(-double(j * j));
    }
    const double blur = 8000.0 + 4000.0 * bright / rows;
    for (const double amount : {0.0, 1.0, 2.5}) {
        SCOPED_TRACE(amount);
        if (amount > 0)
            debug.SetKey(u"sharpen", amount, false);
        CFloatStageProbe probe;
        probe.rgb = [](int, int c, int) -> std::uint16_t { return c >= 40 ? 12000 : 8000; };
        probe.SetRawYccOutput(true);
        std::vector<std::uint16_t> tile(kTileStride * kTileStride, 1000);
        probe.ProcessTile(tile.data(), 80, 80, 0, 0);
        const long dark = std::lrint(float(8000.0 + (8000.0 - blur) * amount));
        EXPECT_EQ(probe.GetLumaPlane()[30 * kTileStride + 39], 2 * (dark >> 1));
        EXPECT_EQ(probe.GetLumaPlane()[30 * kTileStride + 40], 12000);
        EXPECT_EQ(probe.GetLumaPlane()[30 * kTileStride + 20], 8000);
    }
    SetDebugManager(nullptr);
}

// The float window filter keeps two integer steps of the integer filter: the chroma scale
// ((a + 10) x a x 100) is shifted right by 4 as an integer, and the magnitude sums that decide
// whether the centre takes its medians are whole numbers.
TEST(GradientInterpolateOptimizedTest, FloatWindowFilterShiftsTheChromaScaleAndTruncatesTheSums) {
    constexpr int n = 32, centre = 16 * n + 16;
    std::vector<float> luma(n * n, 1000.0f), chroma2(n * n, 0.0f), out1(n * n, -1.0f), out2(n * n, -1.0f);
    // Strength 3 on flat luminance: the chroma tolerance is 243 x 10 / 1024 = 2.373 (2.380 with
    // the unshifted 243.75), so neighbours 2.375 away do not count and the centre stays alone.
    std::vector<float> chroma1(n * n, 2.375f);
    chroma1[centre] = 0.0f;
    CGradientInterpolateOptimized::FilterChromaWindowFloat(n, n, 3, luma.data(), chroma1.data(), chroma2.data(),
                                                           out1.data(), out2.data(), n);
    EXPECT_EQ(out1[centre], 0.0f);
    EXPECT_EQ(out1[8 * n + 8], 2.375f);
    EXPECT_EQ(out1[7 * n + 8], -1.0f); // the border is not written
    // Strength 1: a centre of 0.9 among zeros has magnitude sums 0 and 0 as whole numbers, so it
    // keeps its value (a float comparison would give it the median 0 and then the window mean).
    std::fill(chroma1.begin(), chroma1.end(), 0.0f);
    chroma1[centre] = 0.9f;
    CGradientInterpolateOptimized::FilterChromaWindowFloat(n, n, 1, luma.data(), chroma1.data(), chroma2.data(),
                                                           out1.data(), out2.data(), n);
    EXPECT_EQ(out1[centre], 0.9f);
    EXPECT_EQ(out2[centre], 0.0f);
}

// With the debug key "yccFilter" the float colour stage runs the window filter on its chroma:
// a noisy colour map comes out quieter than without a colour-noise strength.
TEST(GradientInterpolateOptimizedTest, YccFilterKeyRunsTheFloatWindowFilter) {
    CDebugManager debug;
    SetDebugManager(&debug);
    debug.SetKey(u"yccFilter", 1, false);
    auto noisy = [](int r, int c, int channel) -> std::uint16_t {
        std::uint32_t h = std::uint32_t(r * 7919 + c * 104729 + channel * 15485863);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return std::uint16_t(20000 + (h & 1023));
    };
    auto meanChroma = [noisy](int strength) {
        CFloatStageProbe probe;
        probe.rgb = noisy;
        probe.SetColourFilter(strength);
        EXPECT_EQ(probe.YccFilterStrength(), strength < 2 ? 0 : strength);
        std::vector<std::uint16_t> tile(kTileStride * kTileStride, 1000);
        probe.ProcessTile(tile.data(), 128, 128, 0, 0);
        double sum = 0;
        for (int r = 16; r < 112; ++r)
            for (int c = 16; c < 112; ++c)
                sum += std::abs(probe.GetChromaPlane1()[r * kTileStride + c]) +
                       std::abs(probe.GetChromaPlane2()[r * kTileStride + c]);
        return sum;
    };
    const double plain = meanChroma(0);
    EXPECT_LT(meanChroma(8), 0.8 * plain);
    SetDebugManager(nullptr);
}
