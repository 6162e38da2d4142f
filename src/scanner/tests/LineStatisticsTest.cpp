#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "film/StatHistogram.h"
#include "film/StatVariance.h"
#include "film/StatYCCVariance.h"
#include "film/StatYccHistogram.h"
#include "scanner/StatLineVariance.h"
#include "scanner/StatMinMaxFilter.h"
#include "scanner/StatRollingAverage.h"
#include "scanner/StatVStribes.h"
#include "settings/DebugManager.h"

namespace {

// Installs a process-wide debug manager for one test.
class DebugManagerScope {
public:
    DebugManagerScope() { SetDebugManager(&m_manager); }
    ~DebugManagerScope() { SetDebugManager(nullptr); }
    CDebugManager& Manager() { return m_manager; }

private:
    CDebugManager m_manager;
};

} // namespace

// ---- CStatHistogram ----

TEST(StatHistogramTest, ShapeBinsAndPercentileWithoutInRangeSamples) {
    CStatHistogram h;
    h.Setup(16384, 0, 1);
    EXPECT_EQ(h.BinCount(), 16384);

    h.Setup(15000, 120, 4);
    EXPECT_EQ(h.BinCount(), 3720);
    EXPECT_EQ(h.FirstBin(), 30);
    // All samples under the range: the percentile falls back to the bin share of the range.
    const std::vector<std::uint16_t> low = {119, 0, 50, 119};
    h.Add(low.data(), 4, 1);
    EXPECT_FALSE(h.IsCollecting());
    EXPECT_EQ(h.Below(), 4u);
    EXPECT_EQ(h.FinalTotal(), 4u);
    EXPECT_EQ(h.Percentile(950), 14252); // (trunc(0.95 x 3719) + 30) x 4
    EXPECT_FLOAT_EQ(h.InRangePercent(), 0.0f);
}

TEST(StatHistogramTest, CountsEveryStepAndFindsPercentiles) {
    CStatHistogram h;
    h.Setup(1000, 0, 10); // 100 bins of 10
    h.Begin();
    // Values 0, 10, ..., 990 in the even samples, junk above the range in the odd ones.
    std::vector<std::uint16_t> line;
    for (int v = 0; v < 1000; v += 10) {
        line.push_back(static_cast<std::uint16_t>(v));
        line.push_back(60000);
    }
    h.Add(line.data(), static_cast<std::uint32_t>(line.size()), 2);
    EXPECT_TRUE(h.IsCollecting());
    h.End();
    EXPECT_EQ(h.FinalTotal(), 100u);
    EXPECT_EQ(h.Above(), 0u);
    EXPECT_EQ(h.Bin(0), 1u);
    EXPECT_EQ(h.Bin(99), 1u);
    EXPECT_FLOAT_EQ(h.InRangePercent(), 100.0f);
    struct Case {
        std::uint32_t permille;
        std::int32_t level;
    };
    // The upper edge of the bin that reaches the share; at least one sample is wanted.
    for (const Case c : {Case{0, 10}, Case{500, 500}, Case{950, 950}, Case{1000, 1000}, Case{5000, 1000}}) {
        EXPECT_EQ(h.Percentile(c.permille), c.level) << c.permille;
    }

    h.Add(line.data(), static_cast<std::uint32_t>(line.size()), 1); // one-shot round
    EXPECT_EQ(h.FinalTotal(), 200u);
    EXPECT_EQ(h.Above(), 100u);
    EXPECT_FLOAT_EQ(h.InRangePercent(), 50.0f);
}

TEST(StatHistogramTest, NegativeRangeAndDegenerateShapes) {
    CStatHistogram h;
    h.Setup(100, -100, 10); // first bin -10
    h.Begin();
    const std::uint16_t samples[] = {5, 5, 5};
    h.Add(samples, 3, 1);
    h.End();
    EXPECT_EQ(h.Bin(10), 3u);
    EXPECT_EQ(h.Percentile(500), 10);

    CStatHistogram empty;
    empty.Setup(100, 0, 0); // width 0: no bins, no division
    EXPECT_EQ(empty.BinCount(), 0);
    empty.Add(samples, 3, 0);
    EXPECT_EQ(empty.Total(), 0u);
    EXPECT_EQ(empty.Percentile(500), 0);
    EXPECT_FLOAT_EQ(empty.InRangePercent(), 0.0f);

    CStatHistogram unused;
    unused.Setup(1000, 0, 10);
    EXPECT_EQ(unused.Percentile(500), 490); // no samples: the range fallback
}

// ---- CStatYccHistogram ----

TEST(StatYccHistogramTest, LuminanceAndColourDifferenceBins) {
    CStatYccHistogram h;
    h.Setup(0, 0);
    EXPECT_EQ(h.BinCount(CStatYccHistogram::kY), 4096);
    EXPECT_EQ(h.BinCount(CStatYccHistogram::kRminusY), 5742);
    EXPECT_EQ(h.FirstBin(CStatYccHistogram::kBminusY), -3629);
    // Grey 4000: Y = 4000 (0.299 + 0.587 + 0.114 in single precision), differences 0.
    // Red 10000: Y = 2990, R - Y = 7010, B - Y = -2990.
    // Y over the range: counted above, its differences not counted.
    // Magenta 16383: Y = 6766, R - Y and B - Y = 9617.
    const std::vector<std::uint16_t> pixels = {4000, 4000, 4000, 10000, 0, 0, 16383, 16383, 16383, 16383, 0, 16383};
    h.Setup(12000, 0);
    h.Add(pixels.data(), 4);
    EXPECT_EQ(h.FinalTotal(), 4u);
    EXPECT_EQ(h.Above(), 1u);
    EXPECT_EQ(h.Bin(CStatYccHistogram::kY, 1000), 1u);
    EXPECT_EQ(h.Bin(CStatYccHistogram::kY, 2990 / 4), 1u);
    EXPECT_EQ(h.Bin(CStatYccHistogram::kRminusY, 2871), 1u);            // grey
    EXPECT_EQ(h.Bin(CStatYccHistogram::kRminusY, 7010 / 4 + 2871), 1u); // red
    EXPECT_EQ(h.Bin(CStatYccHistogram::kBminusY, -2990 / 4 + 3629), 1u);
    EXPECT_EQ(h.Bin(CStatYccHistogram::kBminusY, 3629), 1u);
    // The magenta pixel: Y = trunc(0.299 x 16383 + 0.114 x 16383) = 6766.
    EXPECT_EQ(h.Bin(CStatYccHistogram::kY, 6766 / 4), 1u);
    // Upper edges; the grey pixel's R - Y bin is the one at 0 (0 .. 3).
    EXPECT_EQ(h.Percentile(1, CStatYccHistogram::kY), (2990 / 4 + 1) * 4);
    EXPECT_EQ(h.Percentile(1, CStatYccHistogram::kRminusY), 4);
    EXPECT_EQ(h.Percentile(1000, CStatYccHistogram::kRminusY), (9617 / 4 + 1) * 4);
}

TEST(StatYccHistogramTest, DifferencesBeyondTheRowsAreClampedAndSparseRoundsGiveZero) {
    CStatYccHistogram h;
    // Y range from 0 up: R = 65535 makes R - Y far beyond the R - Y row.
    h.Setup(65532, 0);
    const std::uint16_t red[] = {65535, 0, 0};
    h.Add(red, 1);
    EXPECT_EQ(h.Bin(CStatYccHistogram::kRminusY, 5741), 1u);
    EXPECT_EQ(h.Bin(CStatYccHistogram::kBminusY, 0), 1u);

    h.Setup(16384, 8000); // every pixel below the Y range
    const std::uint16_t dark[] = {100, 100, 100};
    h.Add(dark, 1);
    EXPECT_EQ(h.Below(), 1u);
    EXPECT_EQ(h.Percentile(500, CStatYccHistogram::kY), 0);
    CStatYccHistogram none;
    none.Setup(0, 0);
    EXPECT_EQ(none.Percentile(500, CStatYccHistogram::kY), 0);
}

// ---- CStatVariance ----

TEST(StatVarianceTest, MeasuresEveryThirdSampleAndKeepsSummarySlots) {
    CStatVariance v;
    v.Setup(2, 9); // capacity 5: indices 0, 1 and the summary slots
    EXPECT_EQ(v.Capacity(), 5);
    const std::vector<std::uint16_t> line = {2, 100, 100, 4, 100, 100, 6, 100, 100};
    v.Measure(0, line.data(), 0);
    EXPECT_DOUBLE_EQ(v.Mean(), 4.0);
    EXPECT_NEAR(v.Variance(), 8.0 / 3.0, 1e-12);
    EXPECT_EQ(v.Maximum(), 6);
    EXPECT_EQ(v.Minimum(), 2);
    EXPECT_EQ(v.StoredVariance(0), 2);
    EXPECT_EQ(v.StoredMean(0), 4);

    v.Measure(6, line.data(), 1); // two samples of 100
    EXPECT_DOUBLE_EQ(v.Variance(), 0.0);
    EXPECT_EQ(v.StoredMean(1), 100);
    EXPECT_EQ(v.StoredMean(4), 100); // largest
    EXPECT_EQ(v.StoredMean(3), 4);   // smallest
    EXPECT_EQ(v.StoredMean(2), 0);

    v.Measure(0, line.data(), 0); // past the indices: measured, not stored
    EXPECT_EQ(v.StoredMean(4), 100);
    EXPECT_EQ(v.StoredMean(3), 4);

    v.Measure(2, line.data(), 0); // k = 0: zeros, no division
    EXPECT_DOUBLE_EQ(v.Mean(), 0.0);
    EXPECT_DOUBLE_EQ(v.Variance(), 0.0);
}

TEST(StatVarianceTest, SignedSamplesAndOversizedValues) {
    CStatVariance v;
    v.Setup(1, 6);
    const std::int16_t line[] = {-10, 0, 0, 30, 0, 0};
    v.MeasureSigned(line);
    EXPECT_DOUBLE_EQ(v.Mean(), 10.0);
    EXPECT_DOUBLE_EQ(v.Variance(), 400.0);
    EXPECT_EQ(v.Maximum(), 30);
    EXPECT_EQ(v.Minimum(), -10);
    EXPECT_EQ(v.StoredMinimum(0), -10);

    // A variance of 1e9 does not fit a 16-bit entry: stored at the limit.
    CStatVariance wide;
    wide.Setup(1, 6);
    const std::uint16_t spread[] = {0, 0, 0, 65535, 0, 0};
    wide.Measure(0, spread, 0);
    EXPECT_EQ(wide.StoredVariance(0), 65535);
}

// ---- CStatLineVariance ----

namespace {

// Feeds `lines` lines of `width` columns, each column holding the line number (plus the column).
void FeedLineNumbers(CStatLineVariance& stat, int lines, int width) {
    std::vector<std::uint16_t> line(width);
    for (int n = 0; n < lines; ++n) {
        for (int j = 0; j < width; ++j)
            line[j] = static_cast<std::uint16_t>(n + 100 * j);
        stat.AddLine(line.data());
    }
}

} // namespace

TEST(StatLineVarianceTest, MeanAndWithinBlockNoise) {
    struct Case {
        std::uint16_t block;
        int lines;
        double mean;
        double noise;
    };
    const Case cases[] = {
        {10, 23, 9.5, 8.25}, // two full blocks; the partial third stays out
        {10, 7, 3.0, 4.0},   // fewer lines than a block: all of them as one block
        {10, 20, 9.5, 8.25},
        {1, 10, 4.5, 2.0},     // block length clamped to 5: blocks 0..4 and 5..9
        {500, 250, 99.5, 1.0 * (200 * 200 - 1) / 12}, // clamped to 200
    };
    for (const Case& c : cases) {
        CStatLineVariance stat(c.block, 2);
        stat.Begin();
        FeedLineNumbers(stat, c.lines, 2);
        stat.End();
        EXPECT_DOUBLE_EQ(stat.Mean(0), c.mean) << c.block << " " << c.lines;
        EXPECT_DOUBLE_EQ(stat.Mean(1), c.mean + 100) << c.block << " " << c.lines;
        EXPECT_NEAR(stat.Noise(0), c.noise, 1e-9) << c.block << " " << c.lines;
        EXPECT_NEAR(stat.Noise(1), c.noise, 1e-9) << c.block << " " << c.lines;
    }
}

TEST(StatLineVarianceTest, RoundsRestartAndAnEmptyRoundGivesZeros) {
    CStatLineVariance stat(10, 1);
    stat.Begin();
    FeedLineNumbers(stat, 7, 1);
    stat.End();
    stat.Begin();
    stat.End(); // no lines: no division by zero
    EXPECT_DOUBLE_EQ(stat.Mean(0), 0.0);
    EXPECT_DOUBLE_EQ(stat.Noise(0), 0.0);
    stat.AddLine(std::vector<std::uint16_t>{5}.data()); // not active: ignored
    EXPECT_EQ(stat.LinesAdded(), 0u);
}

// ---- CStatMinMaxFilter ----

TEST(StatMinMaxFilterTest, HoldsBackTenHighestAndTenLowest) {
    CStatMinMaxFilter filter(2);
    // Column 0 gets 1 .. 20, 100, 5; column 1 the same descending from 40, then 0 and 25.
    std::vector<std::uint16_t> col0, col1;
    for (int v = 1; v <= 20; ++v) {
        col0.push_back(static_cast<std::uint16_t>(v));
        col1.push_back(static_cast<std::uint16_t>(41 - v));
    }
    col0.insert(col0.end(), {100, 5});
    col1.insert(col1.end(), {0, 30});
    std::vector<std::uint16_t> written;
    for (std::size_t n = 0; n < col0.size(); ++n) {
        std::uint16_t out[2] = {0xEEEE, 0xEEEE};
        const std::uint16_t in[2] = {col0[n], col1[n]};
        const bool wrote = filter.Filter(out, in);
        EXPECT_EQ(wrote, n >= 20) << n;
        if (!wrote) {
            EXPECT_EQ(out[0], 0xEEEE);
            continue;
        }
        written.push_back(out[0]);
        written.push_back(out[1]);
    }
    // Column 1 held 21..30 low and 31..40 high: 0 gives 30 out, then 30 lies between 29 and 31 and passes.
    EXPECT_EQ(written, (std::vector<std::uint16_t>{11, 30, 10, 30}));

    // Setup restarts the hold-back; filtering in place works.
    filter.Setup(1);
    std::uint16_t value = 7;
    for (int n = 0; n < 20; ++n)
        EXPECT_FALSE(filter.Filter(&value, &value));
    value = 7;
    EXPECT_TRUE(filter.Filter(&value, &value));
    EXPECT_EQ(value, 7);
}

// ---- CStatVStribes ----

namespace {

// 12 columns (four RGB pixels, then more); column 6 stands out above its neighbours 3 and 9.
std::vector<std::uint16_t> StripeLine(std::uint16_t peak) {
    std::vector<std::uint16_t> line(12, 1000);
    line[6] = peak;
    return line;
}

} // namespace

TEST(StatVStribesTest, RunsOfLocalMaximaBecomeFaultsAndStopAtTwiceTheLimit) {
    CStatVStribes stripes(12);
    stripes.Begin();
    EXPECT_EQ(stripes.RunLimit(), 19);
    const auto peak = StripeLine(1100);
    const auto flat = StripeLine(1000);
    for (int n = 1; n <= 19; ++n)
        EXPECT_EQ(stripes.AddLine(peak.data()), 0u) << n;
    EXPECT_EQ(stripes.RunState(6), 19);
    // From the 20th line on the column is a fault, whether or not it stays a maximum.
    for (int n = 20; n <= 60; ++n)
        EXPECT_EQ(stripes.AddLine(n % 2 ? flat.data() : peak.data()), 1u) << n;
    EXPECT_EQ(stripes.RunState(6), 38);
    EXPECT_EQ(stripes.RunState(3), 0);

    // A local minimum run counts downwards; a flat line resets a short run.
    CStatVStribes dips(12);
    dips.Begin();
    const auto dip = StripeLine(900);
    dips.AddLine(dip.data());
    dips.AddLine(dip.data());
    EXPECT_EQ(dips.RunState(6), -2);
    dips.AddLine(flat.data());
    EXPECT_EQ(dips.RunState(6), 0);
    dips.AddLine(peak.data());
    EXPECT_EQ(dips.RunState(6), 1);
}

TEST(StatVStribesTest, NoisyLinesKeepTheRunStatesAndFaultsOfTheRule) {
    // Lines of noise with a few columns kept high or low most of the time, long enough for
    // runs to reach the limit and twice the limit, against the rule applied column by column.
    const std::uint32_t width = 301;
    CStatVStribes stripes(width);
    stripes.Begin();
    const std::int32_t limit = stripes.RunLimit();
    std::vector<std::int32_t> states(width, 0);
    std::vector<std::uint16_t> line(width);
    std::uint32_t seed = 178;
    for (int n = 0; n < 200; ++n) {
        for (std::uint32_t i = 0; i < width; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const bool held = (i % 37 == 5 || i % 41 == 7) && (seed >> 28) != 0;
            line[i] = static_cast<std::uint16_t>(held ? (i % 2 ? 400 : 3000) : 1000 + (seed >> 20) % 64);
        }
        std::uint32_t faults = 0;
        for (std::uint32_t i = 3; i + 4 <= width; ++i) {
            const std::int32_t a = states[i];
            if (std::abs(a) >= limit) {
                ++faults;
                if (std::abs(a) < 2 * limit)
                    states[i] = a > 0 ? a + 1 : a - 1;
            } else if (line[i] > line[i - 3] && line[i] > line[i + 3]) {
                states[i] = a >= 0 ? a + 1 : 1;
            } else if (line[i] < line[i - 3] && line[i] < line[i + 3]) {
                states[i] = a <= 0 ? a - 1 : -1;
            } else {
                states[i] = 0;
            }
        }
        ASSERT_EQ(stripes.AddLine(line.data()), faults) << "line " << n;
        for (std::uint32_t i = 0; i < width; ++i)
            ASSERT_EQ(stripes.RunState(i), states[i]) << "line " << n << " column " << i;
    }
    // The rule reached both limits in both directions.
    EXPECT_EQ(*std::max_element(states.begin(), states.end()), 2 * limit);
    EXPECT_EQ(*std::min_element(states.begin(), states.end()), -2 * limit);
}

TEST(StatVStribesTest, LimitFromTheDebugKeyStaysInRange) {
    DebugManagerScope debug;
    struct Case {
        double key;
        std::int32_t limit;
    };
    for (const Case c : {Case{127, 127}, Case{64, 64}, Case{0, 19}, Case{128, 19}, Case{5, 5}}) {
        debug.Manager().SetKey(u"CCDSequenceLimit", c.key, false);
        CStatVStribes stripes(12);
        stripes.Begin();
        EXPECT_EQ(stripes.RunLimit(), c.limit) << c.key;
        const auto peak = StripeLine(1100);
        std::uint32_t faults = 0;
        for (int n = 0; n < 3 * c.limit; ++n)
            faults += stripes.AddLine(peak.data());
        // The run stops at twice the limit (254 for 127, past a signed byte) and never flips sign.
        EXPECT_EQ(stripes.RunState(6), 2 * c.limit) << c.key;
        EXPECT_EQ(faults, static_cast<std::uint32_t>(2 * c.limit)) << c.key;
    }
}

TEST(StatVStribesTest, ProfileOfColumnMeans) {
    // 18 columns; column 9 (channel 0) is 40 above the others in every line.
    const std::uint32_t width = 18;
    std::vector<std::uint16_t> line(width, 1000);
    line[9] = 1040;
    CStatVStribes stripes(width);
    stripes.Begin();
    for (int n = 0; n < 4; ++n)
        stripes.AddLine(line.data());
    stripes.End();
    // E[i] = 4 m[i] - m[i-6] - m[i-3] - m[i+3] - m[i+6] away from the ends: 160 at column 9,
    // -40 at columns 3, 6, 12 and 15 (column 15's formula runs past the end, the profile
    // ends there with its own terms). Channel 0 holds columns 0, 3, ..., 15.
    EXPECT_EQ(stripes.ProfileMaximum(0), 160);
    EXPECT_LT(stripes.ProfileMinimum(0), 0);
    EXPECT_GT(stripes.ProfileDeviation(0), 40);
    for (int c = 1; c < 3; ++c) {
        EXPECT_EQ(stripes.ProfileMaximum(c), 0) << c;
        EXPECT_EQ(stripes.ProfileMinimum(c), 0) << c;
        EXPECT_EQ(stripes.ProfileDeviation(c), 0) << c;
    }

    CStatVStribes none(width); // a round without lines: no division
    none.Begin();
    none.End();
    EXPECT_EQ(none.ProfileDeviation(0), 0);
}

TEST(StatVStribesTest, FinishedAfter16384Lines) {
    CStatVStribes stripes(3);
    stripes.Begin();
    const std::uint16_t line[3] = {1, 2, 3};
    for (int n = 0; n < 16384; ++n)
        stripes.AddLine(line);
    EXPECT_FALSE(stripes.IsFinished());
    stripes.AddLine(line);
    EXPECT_TRUE(stripes.IsFinished());
    EXPECT_EQ(stripes.LinesAdded(), 16385u);
}

// ---- CStatRollingAverage ----

TEST(StatRollingAverageTest, MeanOfTheLast200) {
    auto average = std::make_unique<CStatRollingAverage>();
    for (int n = 0; n < 199; ++n)
        average->Add(1.0);
    EXPECT_FALSE(average->IsFull());
    average->Add(1.0);
    EXPECT_TRUE(average->IsFull());
    EXPECT_DOUBLE_EQ(average->Mean(), 1.0);
    for (int n = 0; n < 50; ++n)
        average->Add(5.0); // overwrites the 50 oldest
    EXPECT_TRUE(average->IsFull());
    EXPECT_DOUBLE_EQ(average->Mean(), (150 * 1.0 + 50 * 5.0) / 200);
    average->Setup();
    EXPECT_FALSE(average->IsFull());
}

// ---- CStatYCCVariance ----

TEST(StatYCCVarianceTest, CountsJumpsAgainstTheNoiseThreshold) {
    const std::uint16_t noise[3] = {16384, 16384, 16384};
    CStatYCCVariance activity;
    // Threshold 163 below 16384. Green alternates 1000 / 1200 (a jump on every change after
    // the first pixel), red stays within the threshold, blue is constant.
    std::vector<std::uint16_t> pixels;
    for (int p = 0; p < 10; ++p)
        pixels.insert(pixels.end(), {static_cast<std::uint16_t>(2000 + (p % 2) * 150),
                                     static_cast<std::uint16_t>(p % 2 ? 1200 : 1000), 3000});
    const double result = activity.Measure(pixels.data(), 10, noise);
    EXPECT_DOUBLE_EQ(activity.Mean(1), 1100.0);
    EXPECT_DOUBLE_EQ(activity.MeanSquare(1), (1000.0 * 1000 + 1200.0 * 1200) / 2);
    // Only green jumps: 9 jumps in 10 pixels.
    const double expected = 0.587f * 10000.0 * (81.0 / 100.0) * activity.MeanSquare(1) / (1100.0 * 1100.0 - 1);
    EXPECT_NEAR(result, expected, 1e-9);

    // Mean 1 (mean squared 1) and no pixels give 0 instead of a division by zero.
    const std::uint16_t ones[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_DOUBLE_EQ(activity.Measure(ones, 2, noise), 0.0);
    EXPECT_DOUBLE_EQ(activity.Measure(ones, 0, noise), 0.0);
    // A noise constant of 0 makes every change a jump rather than a division by zero.
    const std::uint16_t zero[3] = {0, 0, 0};
    const std::uint16_t steps[6] = {10, 10, 10, 11, 10, 10};
    EXPECT_GT(activity.Measure(steps, 2, zero), 0.0);
}
