// The pattern demosaic chain: the whole chain over flat and smooth mosaics and its cancel, the
// zipper smoothing rules, and the final pass's luminance bounds and sharpening measured in its
// own opponent space.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

#include "pipeline/Matrix3x3.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/PatternDemosaic.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace pattern_demosaic_test {

class PatternDemosaicTest : public RawDevelopTest {};

// A frame job over a generated mosaic without margins, with the scratch the chain asks for.
struct PatternRun {
    CCaptureFrame frame;
    std::vector<std::uint16_t> plane;
    std::vector<std::uint16_t> output;
    std::vector<std::uint8_t> scratch;
    DemosaicJob job;

    PatternRun(int width, int height, std::vector<std::uint16_t> samples, double gain = 1.0)
        : frame(width, height), plane(std::move(samples)), scratch(140u * width) {
        frame.SetRawPlane(plane.data());
        output.assign(static_cast<std::size_t>(width) * height * 3, 0x7777);
        InitDemosaicJobFromFrame(job, frame, output.data(), scratch.data(), static_cast<std::uint32_t>(scratch.size()));
        job.redGain = job.greenGain = job.blueGain = gain;
    }
    std::uint16_t* At(int row, int column) const { return job.OutputPixel(row, column); }
};

// An RGB image of w x h pixels given by f(x, y) -> (r, g, b), with a job over it for the
// passes that only read and rewrite the output.
struct OutputRun {
    std::vector<std::uint16_t> output;
    std::vector<std::uint8_t> scratch;
    DemosaicJob job;
    OutputRun(int w, int h, const std::function<std::array<int, 3>(int, int)>& f)
        : output(static_cast<std::size_t>(w) * h * 3), scratch(140u * w) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    output[(static_cast<std::size_t>(y) * w + x) * 3 + k] = static_cast<std::uint16_t>(f(x, y)[k]);
        job.output = output.data();
        job.sourceWidth = w;
        job.sourceHeight = h;
        job.bottom = h;
        job.right = w;
        job.rowStep = 3 * w;
        job.outputRowSamples = 3 * w;
        job.scratchRows[0] = scratch.data();
        job.scratchBytes = static_cast<std::uint32_t>(scratch.size());
    }
    const std::uint16_t* At(int y, int x) const { return job.OutputPixel(y, x); }
};

// The opponent space of the final pass: T has the rows P0 - P1, P1, P1 - P2 of P = B x A.
std::array<double, 3> Opponent(const std::uint16_t* rgb) {
    const double a[9] = {0.5652, 0.283, 0.1514, 0.2822, 0.5864, 0.132, -0.015, 0.0353, 0.9804};
    const double b[9] = {1.8799, -1.5894, 0.71, -0.2258, 0.6903, 0.5357, 0.0344, -0.5927, 1.5584};
    double p[9] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                p[3 * i + j] += b[3 * i + k] * a[3 * k + j];
    std::array<double, 3> q{};
    for (int i = 0; i < 3; ++i)
        q[static_cast<std::size_t>(i)] = p[3 * i] * rgb[0] + p[3 * i + 1] * rgb[1] + p[3 * i + 2] * rgb[2];
    return {q[0] - q[1], q[1], q[1] - q[2]};
}

TEST_F(PatternDemosaicTest, FlatAndSmoothMosaicsThroughTheWholeChainAndACancelEndsIt) {
    constexpr int kWidth = 48, kHeight = 40;
    for (int mode : {1, 2}) {
        PatternRun flat(kWidth, kHeight, FlatMosaic(kWidth, kHeight, 1000, 1000, 1000, 1000), 1.5);
        ASSERT_TRUE(RunDemosaicJobWithMethod(flat.job, nullptr, mode, false, 0));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // The final pass bounds the luminance by its neighbours' whole-number values.
                const std::uint16_t* p = flat.At(y, x);
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(p[k], 1500, 1) << y << " " << x << " mode " << mode;
            }

        // A smooth scene: above 35 dB inside a border of 3.
        std::vector<std::uint16_t> mosaic(kWidth * kHeight);
        auto scene = [](int x, int y, int k) {
            return k == 0 ? 9000 + 150 * x + 40 * y : k == 1 ? 12000 + 80 * y - 30 * x : 6000 + 90 * x + 60 * y;
        };
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                mosaic[y * kWidth + x] = static_cast<std::uint16_t>(scene(x, y, ((x ^ y) & 1) ? 1 : (y & 1) ? 2 : 0));
        PatternRun smooth(kWidth, kHeight, mosaic);
        ASSERT_TRUE(RunDemosaicJobWithMethod(smooth.job, nullptr, mode, false, 0));
        double squares = 0;
        int count = 0;
        for (int y = 3; y < kHeight - 3; ++y)
            for (int x = 3; x < kWidth - 3; ++x)
                for (int k = 0; k < 3; ++k) {
                    squares += std::pow(smooth.At(y, x)[k] - scene(x, y, k), 2);
                    ++count;
                }
        EXPECT_GT(10 * std::log10(65535.0 * 65535.0 / std::max(squares / count, 1e-9)), 35.0) << "mode " << mode;

        // Cancelled after the first stage: no final position.
        PatternRun cancelled(kWidth, kHeight, mosaic);
        CRecordingQueues sink;
        sink.m_cancel = true;
        EXPECT_FALSE(RunDemosaicJobWithMethod(cancelled.job, &sink, mode, false, 0));
        EXPECT_EQ(sink.m_positions, (std::vector<int>{50, 200})) << "mode " << mode;
    }
}

// A bright green surrounded by darker edge neighbours and bright pixels two away is a zipper
// across the column (and across the row when both sides dip); it takes the mean of the
// unsmoothed neighbours.
TEST_F(PatternDemosaicTest, ZipperSmoothingUsesTheRuleOfItsFlags) {
    struct Case {
        int above, below, left, right;
        int expected;
    };
    for (const Case& c : {Case{1000, 1000, 1000, 1000, (4000 + 4 * 2000 + 4) >> 3}, Case{1000, 1200, 2000, 2000, (1000 + 4000 + 1200 + 2) >> 2},
                          Case{2000, 2000, 1100, 1000, (1100 + 4000 + 1000 + 2) >> 2}}) {
        OutputRun run(9, 9, [&](int x, int y) {
            const int v = y == 3 && x == 4 ? c.above : y == 5 && x == 4 ? c.below : y == 4 && x == 3 ? c.left
                                                      : y == 4 && x == 5 ? c.right : 2000;
            return std::array<int, 3>{v, v, v};
        });
        SmoothZipperAndEdges(run.job);
        EXPECT_EQ(run.At(4, 4)[0], c.expected) << c.above << " " << c.left;
        EXPECT_EQ(run.At(0, 0)[1], 2000);
    }
}

// Luminance outside the bounds of its eight neighbours is set to the bound without sharpening;
// inside them it is sharpened against the 5 x 5 mean, unless at level 1 a strong colour holds
// the amount at 0.
TEST_F(PatternDemosaicTest, FinalPassBoundsAndSharpensTheLuminance) {
    int weightSum = 0;
    for (const auto& row : kPatternLumaWeights)
        for (int w : row)
            weightSum += w;
    EXPECT_EQ(weightSum, kPatternLumaWeightSum);
    EXPECT_EQ(kPatternLumaWeights[2][2], 256);
    EXPECT_EQ(std::tuple(kPatternLumaWeights[1][2], kPatternLumaWeights[1][1], kPatternLumaWeights[0][2], kPatternLumaWeights[0][1]),
              std::tuple(94, 35, 5, 2));

    auto grey = [](int centre, int around) {
        return [=](int x, int y) {
            const int v = x == 3 && y == 3 ? centre : around;
            return std::array<int, 3>{v, v, v};
        };
    };
    // A flat field: the luminance becomes its neighbours' whole-number bound and the way back
    // gives 2999.76 in every channel, which is truncated, as every float result is.
    for (int level : {0, 1, 2}) {
        OutputRun run(7, 7, [](int, int) { return std::array<int, 3>{3000, 3000, 3000}; });
        ASSERT_TRUE(FinishPatternDemosaic(run.job, level, nullptr, 0, 1000, 1.3, 0.5));
        const std::uint16_t* p = run.At(3, 3);
        EXPECT_EQ(std::tuple(int(p[0]), int(p[1]), int(p[2])), std::tuple(2999, 2999, 2999)) << "level " << level;
    }

    const std::uint16_t flat[3] = {10000, 10000, 10000};
    const double bound = Opponent(flat)[1];
    for (int centre : {20000, 5000}) {
        for (int level : {0, 1, 2}) {
            OutputRun run(7, 7, grey(centre, 10000));
            ASSERT_TRUE(FinishPatternDemosaic(run.job, level, nullptr, 0, 1000, 1.3, 0.5));
            EXPECT_NEAR(Opponent(run.At(3, 3))[1], bound, 1.5) << centre << " level " << level;
        }
    }

    // A ramp along the row with a bright ring two pixels out: the centre lies inside the bounds
    // of its eight neighbours and below the 5 x 5 mean, so it is pushed down; with a weight of 0
    // it stays.
    auto bowl = [](int base, int red) {
        return [=](int x, int y) {
            const int v = base + 100 * (x - 3) + (std::abs(x - 3) == 2 || std::abs(y - 3) == 2 ? 2000 : 0);
            return std::array<int, 3>{v + red, v, v};
        };
    };
    const double before = Opponent(OutputRun(7, 7, bowl(10000, 0)).At(3, 3))[1];
    for (const auto& [weight, level, red, sharpened] :
         {std::tuple{0.5, 2, 0, true}, std::tuple{0.0, 2, 0, false}, std::tuple{0.5, 1, 0, true},
          std::tuple{0.5, 1, 20000, false}, std::tuple{0.5, 2, 20000, true}}) {
        OutputRun run(7, 7, bowl(10000, red));
        const double own = Opponent(run.At(3, 3))[1];
        if (red)
            ASSERT_GT(std::max(std::fabs(Opponent(run.At(3, 3))[0]), std::fabs(Opponent(run.At(3, 3))[2])), 3000.0);
        else
            ASSERT_NEAR(own, before, 1e-6);
        ASSERT_TRUE(FinishPatternDemosaic(run.job, level, nullptr, 0, 1000, 1.3, weight));
        const double after = Opponent(run.At(3, 3))[1];
        if (sharpened)
            EXPECT_LT(after, own - 20) << weight << " level " << level << " red " << red;
        else
            EXPECT_NEAR(after, own, 1.5) << weight << " level " << level << " red " << red;
    }
}

TEST_F(PatternDemosaicTest, ColourLimitKeepsValuesInsideTheirNeighboursSign) {
    const float around[4] = {300, 500, 200, 900};
    const float mixed[4] = {-50, 500, 200, 900};
    const float negative[4] = {-300, -500, -200, -900};
    EXPECT_EQ(LimitToNeighbourRange(400, around, 4), 200);
    EXPECT_EQ(LimitToNeighbourRange(150, around, 4), 150);
    EXPECT_EQ(LimitToNeighbourRange(400, mixed, 4), 0);
    EXPECT_EQ(LimitToNeighbourRange(-400, negative, 4), -200);
    EXPECT_EQ(LimitToNeighbourRange(-400, around, 4), 0);
    EXPECT_EQ(LimitToNeighbourRange(-100, negative, 4), -100);
}

TEST_F(PatternDemosaicTest, ColoursCarryTheNeighboursColourToTheSiteGreenUnlessTheirGreenIsDark) {
    // (x, y) -> (r, g, b): the blue site (1, 1) has green 1000; its diagonal neighbours carry
    // red 500 at green 500, 300 at green 100, 200 at green 127 and 60000 at green 128.
    OutputRun run(3, 3, [](int x, int y) -> std::array<int, 3> {
        if (x == 1 && y == 1)
            return {0, 1000, 7};
        if (x == 0 && y == 0)
            return {500, 500, 0};
        if (x == 2 && y == 0)
            return {300, 100, 0};
        if (x == 0 && y == 2)
            return {200, 127, 0};
        if (x == 2 && y == 2)
            return {60000, 128, 0};
        return {900, 900, 900};
    });
    InterpolateColoursInJob(run.job);
    // 500 x 1000 / 500, 300 and 200 unscaled, 60000 x 1000 / 128 capped at 65535.
    EXPECT_EQ(run.At(1, 1)[0], (1000 + 300 + 200 + 65535 + 2) >> 2);
    EXPECT_EQ(run.At(1, 1)[2], 7);
    // The green site (1, 0) on the red row: red from its left and right neighbours,
    // (500 x 900 / 500 + 300 + 1) >> 1.
    EXPECT_EQ(run.At(0, 1)[0], (900 + 300 + 1) >> 1);
}

} // namespace pattern_demosaic_test
