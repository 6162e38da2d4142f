#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "pipeline/MosaicPixel.h"
#include "raw/develop/AdaptiveDemosaicMethods.h"
#include "raw/develop/BandDemosaic.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DarkDetailSharpening.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace adaptive_demosaic_test {

class AdaptiveDemosaicTest : public RawDevelopTest {};

// A frame job over a generated mosaic with margins of 4 on every side (when `margins`).
struct FrameRun {
    CCaptureFrame frame;
    std::vector<std::uint16_t> plane;
    std::vector<std::uint16_t> output;
    DemosaicJob job;

    FrameRun(int width, int height, std::vector<std::uint16_t> samples, bool margins, double gain = 1.0)
        : frame(width, height), plane(std::move(samples)) {
        if (margins) {
            EXPECT_TRUE(frame.SetupSensor(7, 0, false, false));
        }
        frame.SetRawPlane(plane.data());
        const int w = frame.GetActiveWidth();
        const int h = height - (margins ? 8 : 0);
        output.assign(static_cast<std::size_t>(w) * h * 3, 0x7777);
        InitDemosaicJobFromFrame(job, frame, output.data(), nullptr, 0);
        job.redGain = job.greenGain = job.blueGain = gain;
    }
    const std::uint16_t* At(int row, int column) const { return job.OutputPixel(row, column); }
};

TEST_F(AdaptiveDemosaicTest, CubicTapsAndQ12GainsFollowTheirRounding) {
    for (const auto& [a, b, c, d, want] : {std::tuple{100, 200, 0, 0, 168}, std::tuple{0, 0, 1000, 1000, 0},
                                           std::tuple{65535, 65535, 0, 0, 65535}, std::tuple{1000, 1000, 1000, 1000, 1000}})
        EXPECT_EQ(CubicTap(a, b, c, d), want) << a << " " << b << " " << c << " " << d;
    for (const auto& [sample, gain, want] : {std::tuple{1000, 6144, 1500}, std::tuple{65535, 4097, 65535},
                                             std::tuple{65535, 4096, 65535}, std::tuple{0, 6144, 0},
                                             std::tuple{-3, 4096, 0}, std::tuple{3, 4095, 2}})
        EXPECT_EQ(ApplyGainQ12(sample, gain), want) << sample << " " << gain;
}

TEST_F(AdaptiveDemosaicTest, RecordOfAShotImageJobTakesItsBordersFromTheRegion) {
    FrameRun run(41, 33, FlatMosaic(41, 33, 1000, 1000, 1000, 1000), false, 1.5);
    AdaptiveDemosaicRecord r;
    PrepareAdaptiveDemosaic(run.job, 0x20, r);
    EXPECT_EQ(std::tuple(r.columns, r.rows), std::tuple(40, 32));
    EXPECT_EQ(std::tuple(r.borderLeft, r.borderRight, r.borderTop, r.borderBottom), std::tuple(5, 35, 5, 27));
    EXPECT_EQ(std::tuple(r.redGainQ12, r.greenGainQ12, r.blueGainQ12), std::tuple(6144, 6144, 6144));
    EXPECT_EQ(r.workColumns, 48);
    EXPECT_EQ(r.source, run.plane.data());
}

// Flat fields stay flat, whichever path (flat rule, detailed path, border rule) a pixel took.
// The pixels of the detailed path then pass the post stage, whose round trip through the
// truncated Q12 matrices loses a count or two; it rewrites rows 1 to rows - 4 and columns 1 to
// columns - 2 only (rows - 3 and rows - 2 wait in its ring and are never written back), and it
// leaves the flat-rule pixels of a flat field alone (nothing there is a zipper).
TEST_F(AdaptiveDemosaicTest, FlatFieldsComeOutAsTheirColourTimesTheGain) {
    struct Case {
        std::uint16_t red, green, blue;
        double gain;
        std::uint16_t want[3];
        std::uint16_t roundTrip[3];
    };
    for (const Case& c : {Case{1000, 1000, 1000, 1.5, {1500, 1500, 1500}, {1499, 1499, 1499}},
                          Case{3000, 2000, 1000, 1.0, {3000, 2000, 1000}, {2998, 1999, 999}}}) {
        FrameRun run(48, 40, FlatMosaic(48, 40, c.red, c.green, c.green, c.blue), false, c.gain);
        ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, 0x20));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x) {
                const bool flatRule = y >= 5 && y < 35 && x >= 5 && x < 43;
                const bool rewritten = !flatRule && y >= 1 && y <= 36 && x >= 1 && x <= 46;
                const std::uint16_t* want = rewritten ? c.roundTrip : c.want;
                const std::uint16_t* p = run.At(y, x);
                ASSERT_EQ(std::tuple(p[0], p[1], p[2]), std::tuple(want[0], want[1], want[2])) << y << " " << x;
            }
    }
}

// A red sample a little above its neighbours: the flat rule scales the window's green mean by
// it (1010 x 2000 / 1000), the detailed path takes the median of the four greens around it.
TEST_F(AdaptiveDemosaicTest, FlatRuleFollowsTheSampleAndAClippedSampleSendsItsWindowToTheDetailedPath) {
    for (const auto& [clip, green] : {std::pair{false, 2020}, std::pair{true, 2000}}) {
        std::vector<std::uint16_t> m = FlatMosaic(48, 40, 1000, 2000, 2000, 1000);
        m[20 * 48 + 20] = 1010;
        if (clip)
            m[23 * 48 + 14] = 65535;
        FrameRun run(48, 40, m, false);
        ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, 0x20));
        const std::uint16_t* p = run.At(20, 20);
        if (!clip) {
            EXPECT_EQ(std::tuple(int(p[0]), int(p[1]), int(p[2])), std::tuple(1010, green, 1010));
            continue;
        }
        // The detailed pixel then passes the post stage: its luminance is kept, its colour
        // differences are chosen from its neighbours, so the red spike is pulled in.
        EXPECT_NEAR(p[1], green, 2);
        EXPECT_NEAR(p[2], 1000, 2);
        EXPECT_LT(p[0], 1010);
        EXPECT_GT(p[0], 1000);
    }
}

// Greens of the red rows at 1000 and of the blue rows at 3000 under flat red and blue: the
// flat rule gives grey 2000, the aliasing check rebuilds the green site of a red row from its
// own green (grey 1000) and the red and blue sites from their cubic green (grey 2000). The
// green site then reads 1000 between 2000s along its column and its row, with 1000 two further
// out: a zipper both ways, whose luminance the post stage smooths to
// (above + left + 4 x 1000 + right + below) / 8 = 1500, within the round trip.
TEST_F(AdaptiveDemosaicTest, AliasingCheckRebuildsMoireFromTheSampledGreen) {
    for (const auto& [method, want, tolerance] : {std::tuple{0x20, 2000, 0}, std::tuple{0x21, 1500, 2}}) {
        FrameRun run(48, 40, FlatMosaic(48, 40, 2000, 1000, 3000, 2000), false);
        ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, std::uint8_t(method)));
        const std::uint16_t* p = run.At(20, 21);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], want, tolerance) << method << " " << k;
    }
}

TEST_F(AdaptiveDemosaicTest, AnEdgeStaysSharpAndNoPixelLeavesTheRangeOfItsSides) {
    std::vector<std::uint16_t> m(48 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x)
            m[y * 48 + x] = x < 24 ? 1000 : 3000;
    // A clipped sample well away from the edge sends its window to the detailed path.
    m[30 * 48 + 8] = 65535;
    // Bit 4 (the window-ratio recomputation) only acts where the greens around a pixel vary.
    for (const std::uint8_t method : {std::uint8_t(0x20), std::uint8_t(0x30)}) {
        FrameRun run(48, 40, m, false);
        ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, method));
        for (int y = 12; y < 26; ++y)
            for (int x = 12; x < 34; ++x) {
                const std::uint16_t* p = run.At(y, x);
                // The post stage's round trip may take a count or two off either side.
                for (int k = 0; k < 3 && method == 0x20; ++k) {
                    EXPECT_GE(p[k], 998) << y << " " << x;
                    EXPECT_LE(p[k], 3000) << y << " " << x;
                }
                if (x <= 21 || x >= 26) {
                    const int want = x < 24 ? 1000 : 3000;
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(p[k], want, 2) << int(method) << " " << y << " " << x << " " << k;
                }
            }
    }
}

TEST_F(AdaptiveDemosaicTest, CubicKernelViewsOneChannelAndLeavesTheOuterRingUnwritten) {
    // Region 32 x 24 inside margins of 4; red 3000, greens 2000, blue 1000.
    FrameRun run(40, 32, FlatMosaic(40, 32, 3000, 2000, 2000, 1000), true);
    ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, 0x41));
    for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 36; ++x) {
            const std::uint16_t* p = run.At(y, x);
            const bool written = y >= 6 && y < 26 && x >= 6 && x < 34;
            const int want = written ? 3000 : 0x7777;
            ASSERT_EQ(std::tuple(int(p[0]), int(p[1]), int(p[2])), std::tuple(want, want, want)) << y << " " << x;
        }
    // Greens of the red rows at 1000 and of the blue rows at 3000: bit 2 rebuilds the moire
    // from the sampled green (a green of a blue row becomes grey 3000), without it the cubic
    // keeps the flat red and blue. Bit 2 also sets dark detail level 2, which leaves a pixel
    // brighter than its surroundings as it is but for the rounding of its conversions.
    for (const auto& [method, want, tolerance] : {std::tuple{0x40, 2000, 0}, std::tuple{0x44, 3000, 3}}) {
        FrameRun moire(40, 32, FlatMosaic(40, 32, 2000, 1000, 3000, 2000), true);
        ASSERT_TRUE(RunDemosaicJobWithMethod(moire.job, nullptr, 1, false, std::uint8_t(method)));
        const std::uint16_t* p = moire.At(17, 16);
        EXPECT_NEAR(p[0], want, tolerance) << method;
        EXPECT_NEAR(p[1], 3000, tolerance) << method;
        EXPECT_NEAR(p[2], want, tolerance) << method;
    }
    // Without a view every site gets its colours back.
    FrameRun plain(40, 32, FlatMosaic(40, 32, 3000, 2000, 2000, 1000), true);
    ASSERT_TRUE(RunDemosaicJobWithMethod(plain.job, nullptr, 1, false, 0x40));
    for (const auto& [y, x] : {std::pair{10, 10}, std::pair{10, 11}, std::pair{11, 10}, std::pair{11, 11}}) {
        const std::uint16_t* p = plain.At(y, x);
        EXPECT_EQ(std::tuple(int(p[0]), int(p[1]), int(p[2])), std::tuple(3000, 2000, 1000)) << y << " " << x;
    }
}

// The last two rows of the even region take the border rule and keep it (the post stage
// ends above them). It averages only what lies inside the even region, so the odd strip row
// below (here 1000) does not leak into the row above it, and it applies the gains in Q12 like
// the rest of the kernel: 40000 x 1.3 is 52001 there (5325 / 4096), where a double product
// would give 52000 beside its neighbours' 52001.
TEST_F(AdaptiveDemosaicTest, BorderRuleStaysInsideTheEvenRegionWithQ12Gains) {
    std::vector<std::uint16_t> m = FlatMosaic(48, 41, 40000, 40000, 40000, 40000);
    std::fill(m.begin() + 40 * 48, m.end(), std::uint16_t(1000));
    FrameRun run(48, 41, m, false, 1.3);
    ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, 0x20));
    for (int y : {38, 39})
        for (int x : {20, 21}) {
            const std::uint16_t* p = run.At(y, x);
            EXPECT_EQ(std::tuple(int(p[0]), int(p[1]), int(p[2])), std::tuple(52001, 52001, 52001)) << y << " " << x;
        }
}

TEST_F(AdaptiveDemosaicTest, ACancelBeforeTheKernelLeavesTheOutputAlone) {
    FrameRun run(48, 40, FlatMosaic(48, 40, 1000, 1000, 1000, 1000), false);
    CRecordingQueues sink;
    sink.m_cancel = true;
    EXPECT_FALSE(RunDemosaicJobWithMethod(run.job, &sink, 1, false, 0x20));
    EXPECT_EQ(run.At(20, 20)[0], 0x7777);
}

TEST_F(AdaptiveDemosaicTest, DarkDetailWeightsStrengthsAndLuminanceRule) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    DarkDetailSetup s;
    PrepareDarkDetail(1.2, 0.8, identity, s);
    const std::int32_t want[25] = {0,  7,  14, 7,  0,  7,  56, 113, 56, 7,  14, 113, 227,
                                   113, 14, 7, 56, 113, 56, 7, 0,   7,  14, 7,  0};
    EXPECT_TRUE(std::equal(want, want + 25, s.weights));
    for (const auto& [strength, q10] : {std::pair{0.8, 819}, std::pair{1.2, 1228}, std::pair{1.6, 1638}}) {
        PrepareDarkDetail(1.2, strength, identity, s);
        EXPECT_EQ(s.strengthQ10, q10);
    }
    EXPECT_EQ(SharpenDarkLuminance(1900, 2000, 1638), 1740);
    EXPECT_EQ(SharpenDarkLuminance(2100, 2000, 1638), 2100);
    // Dark surroundings weaken the change: (-100 x 1638 x 500) >> 20.
    EXPECT_EQ(SharpenDarkLuminance(400, 500, 1638), 400 + ((-100 * 1638 * 500) >> 20));
}

TEST_F(AdaptiveDemosaicTest, DarkDetailLowersOnlyDarkDetailAndKeepsTheBorder) {
    double forward[9], inverse[9];
    BandDemosaicMatrices(forward, inverse);
    const int w = 12, h = 10;
    std::vector<std::uint16_t> image(w * h * 3, 5000);
    auto px = [&](int y, int x) { return &image[(y * w + x) * 3]; };
    std::fill(px(4, 4), px(4, 4) + 3, 2000);  // a dark pixel on the bright field
    std::fill(px(0, 5), px(0, 5) + 3, 100);   // rows 0, 1 are never treated
    std::fill(px(5, 1), px(5, 1) + 3, 100);   // nor the two outermost columns
    std::vector<std::uint16_t> dark(w * h * 3, 500);
    std::fill(&dark[(5 * w + 6) * 3], &dark[(5 * w + 6) * 3] + 3, 9000); // a bright pixel on a dark field
    const std::vector<std::uint16_t> before = image, darkBefore = dark;
    ASSERT_EQ(SharpenDarkDetail(nullptr, image.data(), w, h, 1.2, 1.6, forward), 1);
    ASSERT_EQ(SharpenDarkDetail(nullptr, dark.data(), w, h, 1.2, 1.6, forward), 1);
    EXPECT_LT(px(4, 4)[1], 2000);
    EXPECT_EQ(px(0, 5)[0], 100);
    EXPECT_EQ(px(5, 1)[0], 100);
    for (int x = 0; x < w; ++x)
        for (int y : {0, 1, h - 2, h - 1})
            EXPECT_EQ(image[(y * w + x) * 3 + 1], before[(y * w + x) * 3 + 1]) << y << " " << x;
    // Pixels far from the dark one only see the rounding of the two conversions.
    EXPECT_NEAR(px(7, 9)[1], 5000, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(dark[(5 * w + 6) * 3 + k], darkBefore[(5 * w + 6) * 3 + k], 3);
}

TEST_F(AdaptiveDemosaicTest, DarkDetailLevelRunsAfterTheKernelThroughTheDispatch) {
    FrameRun run(48, 40, FlatMosaic(48, 40, 2000, 2000, 2000, 2000), false);
    ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, 34));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(run.At(y, x)[k], 2000, 3) << y << " " << x;
}

// A column of bright blue samples (an odd column) in grey, twice the red around them so that
// the ratio-spike rule leaves their green alone: the detailed path gives that column more blue
// than its side columns in every row, a ridge of the blue colour difference across the
// columns, and the post stage takes the pixels' differences from the sides instead, so the
// stripe's colour falls to theirs while its (slightly higher) luminance stays. With the aliasing check the
// differences are only limited to the range of the four edge neighbours, which keeps the ridge.
TEST_F(AdaptiveDemosaicTest, PostStageTakesAColourRidgeFromItsSideColumns) {
    std::vector<std::uint16_t> m = FlatMosaic(48, 40, 2000, 2000, 2000, 2000);
    for (int y = 1; y < 40; y += 2)
        m[y * 48 + 21] = 4000;
    for (const std::uint8_t method : {std::uint8_t(0x20), std::uint8_t(0x21)}) {
        FrameRun run(48, 40, m, false);
        ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, method));
        for (int y = 18; y < 22; ++y) {
            const std::uint16_t* stripe = run.At(y, 21);
            const std::uint16_t* left = run.At(y, 20);
            const int stripeBlue = stripe[2] - stripe[0], leftBlue = left[2] - left[0];
            if (method == 0x20) {
                EXPECT_GT(stripe[1], left[1] + 8) << y; // its luminance stays
                EXPECT_NEAR(stripeBlue, leftBlue, 2) << y;
            } else
                EXPECT_GE(stripeBlue, leftBlue + 150) << y;
        }
    }
}

// The ratio-spike rule at a red site reads the greens the output holds two sites away: a site
// that has already passed the rule gives its limited green, not its pattern green. Greens of
// 2000 (over colours of 1000) cover a block of red sites above row 18 right of column 22, the
// red sites (20, 22) and (22, 22) below it, and the red site (20, 20) left of them. (20, 20) is a
// green spike between the lower greens above and below it, so the rule lowers it; (20, 22) has
// the block above and (22, 22) below, so only its row can lower it: with the lowered green of
// (20, 20) on its left it is a spike along the row and comes down like its neighbour, while the
// pattern green of (20, 20) (2000) would keep it on the plateau (1998 after the post stage).
TEST_F(AdaptiveDemosaicTest, RatioSpikeRuleReadsTheLimitedGreenOfASiteAlreadyPassed) {
    std::vector<std::uint16_t> m = FlatMosaic(48, 40, 1000, 1000, 1000, 1000);
    auto high = [](int y, int x) {
        return (y >= 12 && y <= 18 && x >= 22 && x <= 30) || (x == 22 && (y == 20 || y == 22)) ||
               (y == 20 && x == 20);
    };
    // The four greens around every raised red site.
    for (int y = 1; y < 39; ++y)
        for (int x = 1; x < 47; ++x)
            if (((x ^ y) & 1) && (((y & 1) == 0 && (high(y, x - 1) || high(y, x + 1))) ||
                                  ((y & 1) == 1 && (high(y - 1, x) || high(y + 1, x)))))
                m[y * 48 + x] = 2000;
    m[30 * 48 + 8] = 65535;
    FrameRun run(48, 40, m, false);
    ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, 0x20));
    EXPECT_NEAR(run.At(16, 26)[1], 2000, 2); // the plateau
    EXPECT_LT(run.At(20, 20)[1], 1800);
    EXPECT_LT(run.At(20, 22)[1], 1800);
    EXPECT_GT(run.At(20, 22)[1], 1000);
}

// A red or blue site takes its limited green when the scan reaches it; a neighbour scanned
// before then reads the pattern green the output holds for it. A column of blue samples of 3000
// (an odd column) in grey 2000: each stripe site's pattern green is 2000, and along its row it
// is a ratio spike (twice the blue per green of its row neighbours) that the rule raises half
// way, to 2500 (its colour is 1.5 x the red around it). The green site left of it, scanned
// first, carries the stripe's blue with the pattern green: 3000 x 2000 / 2000, so its blue is
// (2000 + 3000 + 1) >> 1 = 2500; the green site right of it, scanned after, reads the limited
// green: 3000 x 2000 / 2500 = 2400, blue 2200. Computing the stripe's limited green as soon as
// the left neighbour asks for it gives both sides 2200.
TEST_F(AdaptiveDemosaicTest, ANeighbourScannedBeforeAColourSiteReadsItsPatternGreen) {
    std::vector<std::uint16_t> m = FlatMosaic(48, 40, 2000, 2000, 2000, 2000);
    for (int y = 1; y < 40; y += 2)
        m[y * 48 + 21] = 3000;
    FrameRun run(48, 40, m, false);
    ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, 0x20));
    for (const int y : {17, 19, 21}) {
        const std::uint16_t* left = run.At(y, 20);
        const std::uint16_t* right = run.At(y, 22);
        EXPECT_NEAR(left[1], 2000, 2) << y;
        EXPECT_NEAR(right[1], 2000, 2) << y;
        EXPECT_NEAR(left[2], 2500, 2) << y;
        EXPECT_NEAR(right[2], 2200, 2) << y;
    }
}

// The detailed path reads the greens of the sites the scan has passed from the output, as the
// scan left them. A flat field whose greens differ by row (2000 in the red rows, 2200 in the
// blue rows) comes out of the flat rule with green 2100 everywhere; a clipped red sample at
// (20, 30) sends rows 16 to 26 from column 26 on to the detailed path. The red site (16, 28)
// there takes its pattern green from N = 2100 (the flat rule's, row 15), S = 2200, W = E = 2000:
// pattern 9, med 2050, the ring of eight (four passed greens of 2100, two of 2200 and two of
// 2000 from the source) 2100, so 2 x 2050 - 2100 = 2000. Reading the source greens everywhere
// would give N = 2200 and 2100, and the pixel would keep red equal to blue (959, 2059, 959).
TEST_F(AdaptiveDemosaicTest, TheDetailedPathReadsThePassedGreensFromTheOutput) {
    std::vector<std::uint16_t> m = FlatMosaic(48, 40, 1000, 2000, 2200, 1000);
    m[20 * 48 + 30] = 65535;
    FrameRun run(48, 40, m, false);
    ASSERT_TRUE(RunDemosaicJobWithMethod(run.job, nullptr, 1, false, 0x20));
    const std::uint16_t* above = run.At(15, 28);
    EXPECT_EQ(std::tuple(int(above[0]), int(above[1]), int(above[2])), std::tuple(1000, 2100, 1000));
    // After the post stage, which keeps the pixel's luminance and takes its colour differences
    // from its neighbours.
    const std::uint16_t* p = run.At(16, 28);
    EXPECT_NEAR(p[0], 928, 2);
    EXPECT_NEAR(p[1], 2046, 2);
    EXPECT_NEAR(p[2], 890, 2);
}

} // namespace adaptive_demosaic_test
