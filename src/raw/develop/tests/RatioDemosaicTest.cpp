#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/RatioDemosaic.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace ratio_demosaic_test {

class RatioDemosaicTest : public RawDevelopTest {};

struct RatioRun {
    CCaptureFrame frame;
    std::vector<std::uint16_t> plane;
    std::vector<std::uint16_t> output;
    DemosaicJob job;
    RatioDemosaicRecord record;
    int width;

    RatioRun(int w, int h, std::vector<std::uint16_t> samples) : frame(w, h), plane(std::move(samples)), width(w) {
        frame.SetRawPlane(plane.data());
        output.assign(static_cast<std::size_t>(w) * h * 3, 0x7777);
        InitDemosaicJobFromFrame(job, frame, output.data(), nullptr, 0);
        record = InitRatioDemosaic(job);
    }
    std::uint16_t* At(int y, int x) { return &output[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

TEST_F(RatioDemosaicTest, FlatGreyStaysGreyInsideATwoPixelBlackFrame) {
    RatioRun run(24, 20, FlatMosaic(24, 20, 3000, 3000, 3000, 3000));
    CRecordingQueues sink(1000);
    ASSERT_TRUE(DemosaicFrameByRatios(&sink, run.record));
    // The greens next to the black frame see its zeros; from two pixels inside it, grey.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool frame = y < 2 || y >= 18 || x < 2 || x >= 22;
            const bool inner = y >= 4 && y < 16 && x >= 4 && x < 20;
            if (!frame && !inner)
                continue;
            const int want = frame ? 0 : 3000;
            const std::uint16_t* p = run.At(y, x);
            ASSERT_EQ(std::tuple(int(p[0]), int(p[1]), int(p[2])), std::tuple(want, want, want)) << y << " " << x;
        }
    EXPECT_EQ(sink.m_positions, (std::vector<int>{250, 290, 370, 580, 700, 880}));
}

TEST_F(RatioDemosaicTest, ACancelLeavesTheLaterStagesUnrun) {
    RatioRun run(24, 20, FlatMosaic(24, 20, 3000, 2000, 2000, 1000));
    CRecordingQueues sink(1000);
    sink.m_cancel = true;
    EXPECT_FALSE(DemosaicFrameByRatios(&sink, run.record));
    EXPECT_EQ(sink.m_positions, (std::vector<int>{250}));
    EXPECT_EQ(run.At(10, 11)[0], 0x7777); // the colours of a green site were never made
    EXPECT_EQ(run.At(10, 11)[1], 2000);
}

TEST_F(RatioDemosaicTest, ColoursFollowTheGreenRatiosAndAZeroGreenFallsBackToTheSite) {
    RatioRun run(24, 20, FlatMosaic(24, 20, 3000, 2000, 2000, 1000));
    InterpolateGreenByPattern(run.record);
    run.At(10, 10)[1] = 4000; // the red site left of (10, 11) with twice the green
    run.At(10, 12)[1] = 0;    // the red site right of it without green
    InterpolateColoursByRatio(run.record);
    // (2000 x 3000 / 4000 + 2000 (the fallback) + 1) >> 1
    EXPECT_EQ(run.At(10, 11)[0], (1500 + 2000 + 1) >> 1);
    EXPECT_EQ(run.At(10, 11)[2], 1000);
    // A blue site's red from its four diagonals, (10, 10) and (10, 12) among them:
    // (2000 x 3000 / 4000 + 2000 + 3000 + 3000 + 2) >> 2.
    EXPECT_EQ(run.At(11, 11)[0], (1500 + 2000 + 3000 + 3000 + 2) >> 2);
    EXPECT_EQ(run.At(13, 13)[0], 3000);
}

TEST_F(RatioDemosaicTest, CornerPatternGreenScalesTheMeanByTheSiteOrTakesTheSampleWhenItsColourIsBlack) {
    struct Case {
        std::uint16_t red;
        int want;
    };
    // Greens above and left of the red site (10, 10) at 3000, below and right at 1000.
    for (const Case& c : {Case{0, 0}, Case{1000, -1}}) {
        std::vector<std::uint16_t> m = FlatMosaic(24, 20, c.red, 2000, 2000, 1000);
        m[9 * 24 + 10] = 3000;
        m[10 * 24 + 9] = 3000;
        m[11 * 24 + 10] = 1000;
        m[10 * 24 + 11] = 1000;
        RatioRun run(24, 20, m);
        InterpolateGreenByPattern(run.record);
        if (c.want >= 0) {
            EXPECT_EQ(run.At(10, 10)[1], c.want);
        } else {
            // Twelve greens: 3000, 3000, 1000, 1000 and eight of 2000 (highlight smoothing
            // leaves greens below 6553 alone); a = 1000.
            EXPECT_EQ(run.At(10, 10)[1], (3000 + 3000 + 1000 + 1000 + 8 * 2000 + 6) / 12);
        }
    }
}

TEST_F(RatioDemosaicTest, ARatioDipAlongARowIsLiftedToTheLowerNeighbourRatio) {
    RatioRun run(24, 20, FlatMosaic(24, 20, 2000, 2000, 2000, 2000));
    InterpolateGreenByPattern(run.record);
    // Along row 10 the red sites 8, 10, 12 have ratios 1, 0.5 (green 4000), 1.
    run.At(10, 10)[1] = 4000;
    SuppressRatioSpikes(run.record, true);
    EXPECT_EQ(run.At(10, 10)[1], 2000);
    EXPECT_EQ(run.At(10, 8)[1], 2000);
}

TEST_F(RatioDemosaicTest, EdgeGreensGiveTheirMedianRoundedUpOrAStripeEstimateHeldInTheirRange) {
    struct Case {
        std::uint16_t north, south, west, east, outer;
        int want;
    };
    // Red site (10, 10). One green above the mean: the median of the four, rounded up
    // ((2000 + 2001 + 1) >> 1). Above and below above the mean: 2 x median - mean of the eight
    // outer greens, 2 x 2000 - 200, held at the largest edge green.
    for (const Case& c : {Case{2100, 2000, 2001, 2000, 2000, 2001}, Case{3000, 3000, 1000, 1000, 200, 3000},
                          Case{3000, 3000, 1000, 1000, 2000, 2000}}) {
        std::vector<std::uint16_t> m = FlatMosaic(24, 20, 1000, 2000, 2000, 1000);
        m[9 * 24 + 10] = c.north;
        m[11 * 24 + 10] = c.south;
        m[10 * 24 + 9] = c.west;
        m[10 * 24 + 11] = c.east;
        for (const auto& [dy, dx] : {std::pair{-1, -2}, std::pair{-1, 2}, std::pair{1, -2}, std::pair{1, 2},
                                     std::pair{-2, -1}, std::pair{-2, 1}, std::pair{2, -1}, std::pair{2, 1}})
            m[(10 + dy) * 24 + 10 + dx] = c.outer;
        RatioRun run(24, 20, m);
        InterpolateGreenByPattern(run.record);
        EXPECT_EQ(run.At(10, 10)[1], c.want) << c.north << " " << c.west << " " << c.outer;
    }
}

} // namespace ratio_demosaic_test
