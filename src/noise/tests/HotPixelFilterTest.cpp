#include "noise/HotPixelBounds.h"
#include "noise/HotPixelJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/XRect.h"

namespace {

using hotpixel::Window;

// A generated mosaic with the job built over it (strength 20, gain 1, exposure 100, offset 1
// unless a test says otherwise).
struct HotPixelMosaic {
    HotPixelMosaic(int w, int h, std::uint16_t value) : width(w), height(h), samples(std::size_t(w) * h, value) {}
    std::uint16_t& At(int x, int y) { return samples[std::size_t(y) * width + x]; }
    HotPixelJob Filter(int strength = 20, int level = 0, double gain = 1.0) {
        HotPixelJob job{};
        InitHotPixelJob(CXRect(0, 0, width, height), &job, samples.data(), width, strength, level, 100.0, 1.0,
                        gain);
        RunHotPixelFilter(&job);
        ReleaseHotPixelJobView(job);
        return job;
    }
    int width;
    int height;
    std::vector<std::uint16_t> samples;
};

TEST(HotPixelFilterTest, ThresholdsOfARun) {
    HotPixelMosaic m(16, 16, 1000);
    HotPixelJob job{};
    InitHotPixelJob(CXRect(0, 0, 16, 16), &job, m.samples.data(), 16, 20, 0, 100.0, 1.0, 1.0);
    const hotpixel::FilterThresholds t = hotpixel::ComputeFilterThresholds(job);
    EXPECT_EQ(job.threshold, 8091);
    EXPECT_EQ(t.ta, 1900);
    EXPECT_EQ(t.tb, 950);
    EXPECT_EQ(t.tc, 819);
    EXPECT_EQ(t.th, 950);
    ReleaseHotPixelJobView(job);

    // The level is halved toward zero before it scales the strength.
    EXPECT_EQ(m.Filter(20, -1).threshold, 8091);
    EXPECT_EQ(m.Filter(20, 1).threshold, 8091);
    EXPECT_EQ(m.Filter(20, 8).threshold, m.Filter(20, 9).threshold);
    EXPECT_EQ(m.Filter(20, 8).threshold, 8191 - 180);
    EXPECT_EQ(m.Filter(20, -10).threshold, 8191);
    EXPECT_EQ(m.Filter(1000, 10).threshold, 96); // the floor

    // Too narrow to scan: nothing changes, the threshold is still written.
    HotPixelMosaic narrow(7, 16, 1000);
    narrow.At(3, 8) = 65535;
    EXPECT_EQ(narrow.Filter().threshold, 8091);
    EXPECT_EQ(narrow.At(3, 8), 65535);
}

struct PlantedCase {
    const char* what;
    std::uint16_t field;
    int x;
    int y;
    std::uint16_t value;
    std::uint16_t expected;
};

TEST(HotPixelFilterTest, LoneDefectsInAFlatField) {
    const PlantedCase cases[] = {
        {"hot red", 1000, 10, 10, 65535, 1000},
        {"hot green", 1000, 11, 10, 65535, 1000},
        {"hot blue", 1000, 11, 11, 65535, 1000},
        {"bright red", 1000, 10, 10, 5000, 1000},
        {"bright green", 1000, 11, 10, 5000, 1000},
        {"bright red just below", 1000, 10, 10, 4999, 4999},
        {"bright green just below", 1000, 11, 10, 4999, 4999},
        {"zero green", 1000, 11, 10, 0, 1000},
        {"zero red", 1000, 10, 10, 0, 1000},
        {"zero blue", 1000, 11, 11, 0, 1000},
        {"dark red", 5000, 10, 10, 100, 5000},
        {"dark green", 5000, 10, 11, 100, 5000},
        {"dark but within Ta of its neighbours", 1000, 10, 10, 10, 10},
    };
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(c.what);
        HotPixelMosaic m(24, 24, c.field);
        m.At(c.x, c.y) = c.value;
        m.Filter();
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(m.At(x, y), x == c.x && y == c.y ? c.expected : c.field) << x << ',' << y;
    }
}

TEST(HotPixelFilterTest, ZerosStayWhereTheirNeighbourhoodCannotFillThem) {
    HotPixelMosaic low(24, 24, 1000);
    low.At(11, 10) = 0;
    low.At(13, 10) = 900; // P(+2,0) below Th
    low.Filter();
    EXPECT_EQ(low.At(11, 10), 0);

    HotPixelMosaic crossed(24, 24, 1000);
    crossed.At(10, 10) = 0; // red, with three zero greens beside it
    crossed.At(9, 10) = crossed.At(11, 10) = crossed.At(10, 9) = 0;
    crossed.Filter();
    EXPECT_EQ(crossed.At(10, 10), 0);
}

TEST(HotPixelFilterTest, FlatFieldAndBorderAreNeverWritten) {
    HotPixelMosaic flat(40, 30, 1234);
    const std::vector<std::uint16_t> flatBefore = flat.samples;
    flat.Filter();
    EXPECT_EQ(flat.samples, flatBefore);

    HotPixelMosaic border(40, 30, 1000);
    for (int i = 0; i < 3; ++i) {
        border.At(10 + 2 * i, i) = 65535; // top rows
        border.At(12, 29 - i) = 0;        // bottom rows
        border.At(i, 12 + 2 * i) = 65535; // left columns
        border.At(39 - i, 14) = 0;        // right columns
    }
    const std::vector<std::uint16_t> borderBefore = border.samples;
    border.Filter();
    EXPECT_EQ(border.samples, borderBefore);
}

TEST(HotPixelFilterTest, BrightSampleBesideAZeroIsReplacedWithItsZeroNeighbour) {
    HotPixelMosaic m(24, 24, 1000);
    m.At(11, 10) = 65535; // green
    m.At(12, 10) = 0;     // red, visited after the green
    m.Filter();
    EXPECT_EQ(m.At(11, 10), 1000);
    EXPECT_EQ(m.At(12, 10), 1000);
}

// A 5 x 5 neighbourhood centred on (2, 2), set member by member.
struct Patch {
    std::uint16_t samples[25] = {};
    Window Centre() const { return {samples + 12, 5}; }
    void Set(const hotpixel::Offset* set, int count, std::initializer_list<int> values) {
        auto v = values.begin();
        for (int j = 0; j < count; ++j, ++v)
            samples[12 + set[j].dy * 5 + set[j].dx] = std::uint16_t(*v);
    }
};

TEST(HotPixelFilterTest, FillValues) {
    Patch ring;
    ring.Set(hotpixel::kR8, 8, {100, 100, 100, 100, 100, 100, 100, 1000});
    EXPECT_EQ(hotpixel::RingFillValue(ring.Centre(), hotpixel::ERingMode::eCut), 100);
    EXPECT_EQ(hotpixel::RingFillValue(ring.Centre(), hotpixel::ERingMode::eTrimmed), 100);
    Patch three;
    three.Set(hotpixel::kR8, 8, {0, 10, 0, 20, 0, 30, 0, 0});
    EXPECT_EQ(hotpixel::RingFillValue(three.Centre(), hotpixel::ERingMode::eCut), 15);
    EXPECT_EQ(hotpixel::RingFillValue(three.Centre(), hotpixel::ERingMode::eTrimmed), 20);
    EXPECT_EQ(hotpixel::RingFillValue(Patch().Centre(), hotpixel::ERingMode::eCut), 0);

    // Twelve greens; the trimmed mean drops one 50 and one 200.
    Patch half;
    half.Set(hotpixel::kG12, 12, {50, 100, 101, 100, 101, 100, 101, 100, 101, 100, 101, 200});
    EXPECT_EQ(hotpixel::GreenFillValue(half.Centre()), 100); // 100.5
    Patch more;
    more.Set(hotpixel::kG12, 12, {50, 100, 101, 100, 101, 100, 101, 100, 101, 101, 101, 200});
    EXPECT_EQ(hotpixel::GreenFillValue(more.Centre()), 101); // 100.6
    EXPECT_EQ(hotpixel::GreenFillValue(Patch().Centre()), 0);
}

TEST(HotPixelFilterTest, SetStatisticsByMode) {
    Patch p;
    p.Set(hotpixel::kR8, 8, {0, 5, 9, 1, 9, 0, 3, 1});
    const hotpixel::SetStats plain = Summarise(p.Centre(), hotpixel::kR8, 8, hotpixel::EMode::ePlain);
    EXPECT_DOUBLE_EQ(plain.mean, 28.0 / 8);
    EXPECT_EQ(plain.min, 0);
    EXPECT_EQ(plain.max, 9);
    EXPECT_EQ(plain.zeros, 2);
    const hotpixel::SetStats nonZero = Summarise(p.Centre(), hotpixel::kR8, 8, hotpixel::EMode::eNonZero);
    EXPECT_DOUBLE_EQ(nonZero.mean, 28.0 / 6);
    EXPECT_EQ(nonZero.min, 1);
    EXPECT_EQ(nonZero.max, 9);
    // Without one 9 and one 1: 5, 9, 3, 1.
    const hotpixel::SetStats trimmed = Summarise(p.Centre(), hotpixel::kR8, 8, hotpixel::EMode::eTrimmed);
    EXPECT_DOUBLE_EQ(trimmed.mean, 18.0 / 4);
    EXPECT_DOUBLE_EQ(trimmed.s, std::sqrt((25.0 + 81 + 9 + 1) / 4 - 4.5 * 4.5));
    EXPECT_EQ(trimmed.min, 1);
    EXPECT_EQ(trimmed.max, 9);
    const hotpixel::SetStats none = Summarise(Patch().Centre(), hotpixel::kR8, 8, hotpixel::EMode::eNonZero);
    EXPECT_EQ(none.mean, 0.0);
    EXPECT_EQ(none.min, 65535);
    EXPECT_EQ(none.s, -1.0);
}

TEST(HotPixelFilterTest, FlatGreenNeighbourhoodBoundIsTheMeanPlusMinSpread) {
    HotPixelMosaic m(5, 5, 1000);
    m.At(2, 2) = 65535;
    HotPixelJob job{};
    InitHotPixelJob(CXRect(0, 0, 5, 5), &job, m.samples.data(), 5, 20, 0, 100.0, 1.0, 1.0);
    const Window w{&m.At(2, 2), 5};
    EXPECT_EQ(hotpixel::GreenHotBound(w, job), 1000.0 + 2730.0);
    // The red/blue bounds of the same neighbourhood: its largest inner entry is set aside,
    // which makes the hot bound the mean; the dark bound is not a number.
    EXPECT_EQ(hotpixel::RedBlueHotBound(w, hotpixel::ERingMode::eTrimmed, job), 1000.0);
    EXPECT_TRUE(std::isnan(hotpixel::RedBlueDarkBound(w, hotpixel::ERingMode::eTrimmed, job)));
    ReleaseHotPixelJobView(job);
}

TEST(HotPixelFilterTest, OrderedMaxAndMinLetTheSecondOperandWinOverNaN) {
    const double nan = std::nan("");
    EXPECT_EQ(hotpixel::OrderedMax(nan, 3.0), 3.0);
    EXPECT_TRUE(std::isnan(hotpixel::OrderedMax(3.0, nan)));
    EXPECT_EQ(hotpixel::OrderedMin(nan, 3.0), 3.0);
    EXPECT_TRUE(std::isnan(hotpixel::OrderedMin(3.0, nan)));
}

} // namespace

namespace {

// The vector screening answers as the plain one, on blocks built around the thresholds'
// edges and the ends of the sample range.
TEST(HotPixelFilterTest, VectorScreeningAgreesWithThePlainOne) {
    std::mt19937 random(56);
    const hotpixel::FilterThresholds thresholds[] = {
        {1900, 950, 819, 950}, {96, 96, 96, 48}, {1900, 950, 1900, 950}};
    for (const hotpixel::FilterThresholds& t : thresholds) {
        const int edges[] = {0,    1,        t.tb - 1, t.tb,  t.tb + 1, t.tc - 1,
                             t.tc, t.tc + 1, 32767,    32768, 65534,    65535};
        std::uniform_int_distribution<int> pick(0, 11), sign(0, 1), base(1, 65535), lane(0, 17),
            noise(-40, 40);
        int flagged = 0;
        for (int round = 0; round < 20000; ++round) {
            // A flat block (or one with small noise below Tc), with one sample moved to an
            // edge value or by an edge distance from the level, in any lane.
            std::uint16_t block[2 + hotpixel::kScreenBlock];
            const bool noisy = round % 3 == 0;
            const int level = noisy ? 40 + round % (t.tc - 80) : base(random);
            for (std::uint16_t& v : block)
                v = std::uint16_t(noisy ? level + noise(random) : level);
            const int moved = lane(random);
            const int edge = edges[pick(random)];
            const int value = round % 2 ? edge : level + (sign(random) ? edge : -edge);
            block[moved] = std::uint16_t(std::clamp(value, 0, 65535));
            const bool plain = hotpixel::BlockNeedsScan(block + 2, hotpixel::kScreenBlock, t);
            ASSERT_EQ(hotpixel::BlockNeedsScanSSE2(block + 2, t), plain) << round;
            flagged += plain;
        }
        EXPECT_GT(flagged, 1000);
        EXPECT_LT(flagged, 19000);
    }
}

} // namespace
