#include "noise/HotPixelBounds.h"
#include "noise/HotPixelJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/XRect.h"
#include "kernels/GenImage.h"
#include "noise/tests/PythonModel.h"

namespace {

using hotpixel::Window;

// A generated mosaic with the job built over it (strength 20, gain 1, exposure 100, offset 1
// unless a test says otherwise).
struct HotPixelMosaic {
    HotPixelMosaic(int w, int h, std::uint16_t value)
        : width(w), height(h), samples(std::size_t(w) * h, value) {}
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

namespace {

// A colour scene as a sensor sees it: smooth and textured areas from the darkest to the
// brightest signal, with noise, and defects planted in it: hot and dark samples, lone zeros,
// zeros beside hot samples and patches thick with zeros.
std::vector<std::uint16_t> DefectScene(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<int> anyX(3, width - 4), anyY(3, height - 4), pick(0, 99);
    const double siteGain[4] = {0.55, 1.0, 1.0, 0.4};
    std::vector<std::uint16_t> samples(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Bands of signal level across the scene, a soft gradient, stripes and a disc.
            const double band = std::pow(2.0, 5.0 + 11.0 * x / width);
            double level = band * (0.6 + 0.4 * y / height);
            if ((x / 5 + y / 7) % 4 == 0)
                level *= 0.35;
            if ((x - width / 2) * (x - width / 2) + (y - height / 3) * (y - height / 3) < 100)
                level *= 2.5;
            const int site = ((y & 1) * 2 + (x & 1)) & 3;
            const double v = level * siteGain[site] + noise(random) * (2.0 + 0.6 * std::sqrt(level));
            samples[std::size_t(y) * width + x] = std::uint16_t(std::clamp(v, 1.0, 65535.0));
        }
    auto at = [&](int x, int y) -> std::uint16_t& { return samples[std::size_t(y) * width + x]; };
    std::uniform_int_distribution<int> hot(600, 65535), dark(0, 80);
    for (int i = 0; i < width * height / 25; ++i) {
        const int x = anyX(random), y = anyY(random), kind = pick(random);
        if (kind < 19) {
            at(x, y) = std::uint16_t(hot(random));
        } else if (kind < 24) {
            // A small bright spot around a red or blue sample in the darker half.
            const int bx = std::max(3, x / 2 - ((x / 2 ^ y) & 1));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    at(bx + dx, y + dy) = std::uint16_t(std::min(65535, at(bx + dx, y + dy) * 8 / 5));
        } else if (kind < 34) {
            at(x, y) = std::uint16_t(std::max(1, at(x, y) * 3 / 2 + hot(random) / 8));
        } else if (kind < 44) {
            at(x, y) = std::uint16_t(dark(random) + 1);
        } else if (kind < 56) {
            at(x, y) = 0;
        } else if (kind < 68) {
            // A hot sample with zero defects in its cross.
            at(x, y) = std::uint16_t(hot(random));
            at(x + 1, y) = 0;
            if (kind & 1)
                at(x, y + 1) = 0;
            if (kind % 3 == 0)
                at(x - 1, y) = 0;
        } else if (kind < 82) {
            // Two hot samples of one colour, the second a little dimmer.
            const int h = hot(random);
            at(x + 2, y - 2) = std::uint16_t(h);
            at(x, y) = std::uint16_t(h * 19 / 20);
        } else if (kind < 92) {
            // A sample a little darker than its colour around it in a bright, calm patch.
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    if (x + dx < width && y + dy < height) {
                        const int site = (((y + dy) & 1) * 2 + ((x + dx) & 1)) & 3;
                        at(x + dx, y + dy) = std::uint16_t(60000.0 * siteGain[site] + 60.0 * noise(random));
                    }
            at(x, y) = std::uint16_t(at(x, y) * 93 / 100);
        } else {
            // A patch with many zeros.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (pick(random) < 40 && x + dx >= 0 && x + dx < width && y + dy >= 0 && y + dy < height)
                        at(x + dx, y + dy) = 0;
            at(x, y) = std::uint16_t(hot(random));
        }
    }
    return samples;
}

// The job's fields, the mosaic's size and phase, and its samples, as the model reads them.
void WriteModelInput(const std::string& path, const HotPixelJob& job, int width, int height,
                     const std::vector<std::uint16_t>& samples) {
    std::ofstream out(path);
    out.precision(17);
    out << job.strength << ' ' << job.level << ' ' << job.gain << ' ' << job.baseThreshold << ' '
        << int(job.strong) << ' ' << job.weight << ' ' << job.weightComplement << ' ' << job.inverseWeight
        << ' ' << job.spreadFactor << ' ' << job.meanFactor << ' ' << job.lowMeanFactor << ' '
        << job.meanFloorFactor << ' ' << job.brightLimit << ' ' << job.lowSignal << ' ' << job.minSpread
        << ' ' << job.zLimit << ' ' << job.zScale << ' ' << job.upperSigma << ' ' << job.lowerSigma << ' '
        << job.maxFactor << ' ' << job.maxFactorWithZeros << ' ' << job.zeroUpperSigma << ' '
        << job.zeroLowerSigma << '\n'
        << width << ' ' << height << ' ' << job.mosaic->Phase() << '\n';
    for (std::uint16_t v : samples)
        out << v << ' ';
    out << '\n';
}

struct JobCase {
    int strength;
    int level;
    double gain;
    double exposure;
    double offset;
};
constexpr JobCase kJobs[] = {
    {20, 0, 1.0, 100.0, 1.0},    // weak
    {60, 3, 8.0, 100.0, 0.0},    // strong, with a low threshold
    {40, -4, 4.0, 8000.0, 1.5},  // long exposure
    {120, 10, 0.5, 2000.0, 0.5}, // a high level, threshold at its floor
    {60, 0, 4.0, 8000.0, 1.5},   // long exposure, the mean test's factors at their lowest
};

std::string RunModel(const std::string& input, const char* argument = "") {
    return noisetest::RunPythonModel("hot_pixel_filter_model.py", input, argument);
}

// The model's closing lines, "decision|count", added to `counts`.
void AddDecisionCounts(std::istream& lines, std::map<std::string, int>& counts) {
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t bar = line.rfind('|');
        if (bar != std::string::npos)
            counts[line.substr(0, bar)] += std::stoi(line.substr(bar + 1));
    }
}

// The whole filter against an independent python3 model of its rules, sample for sample, on
// scenes that take every decision of both colour sites, under a weak, a strong and a
// long-exposure job. Skipped where python3 is missing.
TEST(HotPixelFilterTest, AgreesWithAnIndependentModelOnDefectScenes) {
    const int width = 120;
    const int height = 96;
    std::map<std::string, int> decisions;
    int changedTotal = 0;
    for (unsigned i = 0; i < std::size(kJobs); ++i) {
        const JobCase& c = kJobs[i];
        SCOPED_TRACE(testing::Message() << "job " << i);
        std::vector<std::uint16_t> samples = DefectScene(width, height, 56 + i);
        const std::vector<std::uint16_t> before = samples;
        HotPixelJob job{};
        InitHotPixelJob(CXRect(0, 0, width, height), &job, samples.data(), width, c.strength, c.level,
                        c.exposure, c.offset, c.gain);
        const std::string input = testing::TempDir() + "hot_pixel_filter_scene.txt";
        WriteModelInput(input, job, width, height, samples);
        RunHotPixelFilter(&job);
        ReleaseHotPixelJobView(job);
        const std::string output = RunModel(input);
        if (output.empty())
            GTEST_SKIP() << "python3 is not available";

        std::istringstream lines(output);
        int threshold = 0;
        lines >> threshold;
        EXPECT_EQ(job.threshold, threshold);
        int mismatches = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int expected = -1;
                lines >> expected;
                const int got = samples[std::size_t(y) * width + x];
                changedTotal += got != before[std::size_t(y) * width + x];
                if (got != expected && ++mismatches <= 10)
                    ADD_FAILURE() << "at " << x << ',' << y << ": " << got << ", the model gives " << expected
                                  << " (was " << before[std::size_t(y) * width + x] << ")";
            }
        EXPECT_EQ(mismatches, 0);
        AddDecisionCounts(lines, decisions);
    }
    // The scenes reach every decision, so that a fault in any of them shows above.
    const char* const expected[] = {"zero:kept: dark cross",
                                    "zero:kept: zero neighbours",
                                    "zero:kept: spread",
                                    "zero:kept: green detail",
                                    "zero:kept: dark greens",
                                    "zero:filled",
                                    "plain kept near a neighbour",
                                    "kept: within the range",
                                    "kept: near the mean",
                                    "kept: within the deviation",
                                    "green keep: dark detail",
                                    "green replace: dark",
                                    "green keep: bright surroundings",
                                    "green cluster",
                                    "green keep: below the bound",
                                    "green replace: within the ring",
                                    "green replace: above the mean",
                                    "red/blue keep: above half the corners",
                                    "red/blue keep: above the dark bound",
                                    "red/blue replace: below the dark bound",
                                    "red/blue keep: bright greens",
                                    "red/blue cluster",
                                    "red/blue keep: below the bound",
                                    "red/blue replace: within the corners",
                                    "red/blue replace: above the mean",
                                    "cluster neighbour filled"};
    for (const char* name : expected)
        EXPECT_GT(decisions[name], 0) << name;
    EXPECT_GT(changedTotal, 500);
}

// The three colour-consistency bounds at every interior position of the same scenes, before
// any correction, against the model: thousands of neighbourhoods through every case of each
// bound, not only those a filter run asks for.
TEST(HotPixelFilterTest, BoundsAgreeWithAnIndependentModelOnDefectScenes) {
    const int width = 120;
    const int height = 96;
    std::map<std::string, int> cases;
    for (unsigned i = 0; i < std::size(kJobs); ++i) {
        const JobCase& c = kJobs[i];
        SCOPED_TRACE(testing::Message() << "job " << i);
        std::vector<std::uint16_t> samples = DefectScene(width, height, 56 + i);
        HotPixelJob job{};
        InitHotPixelJob(CXRect(0, 0, width, height), &job, samples.data(), width, c.strength, c.level,
                        c.exposure, c.offset, c.gain);
        const std::string input = testing::TempDir() + "hot_pixel_bounds_scene.txt";
        WriteModelInput(input, job, width, height, samples);
        const std::string output = RunModel(input, "bounds");
        if (output.empty()) {
            ReleaseHotPixelJobView(job);
            GTEST_SKIP() << "python3 is not available";
        }
        std::istringstream lines(output);
        std::string token;
        auto next = [&] {
            lines >> token;
            return std::strtod(token.c_str(), nullptr); // "nan" and "inf" included
        };
        int mismatches = 0;
        for (int y = 3; y <= height - 4; ++y)
            for (int x = 3; x <= width - 4; ++x) {
                const Window w{&samples[std::size_t(y) * width + x], width};
                const bool green = ((y & 1) * 2 + (x & 1)) % 3 != 0;
                double got[4];
                int count = 1;
                if (green) {
                    got[0] = hotpixel::GreenHotBound(w, job);
                } else {
                    got[0] = hotpixel::RedBlueHotBound(w, hotpixel::ERingMode::eTrimmed, job);
                    got[1] = hotpixel::RedBlueDarkBound(w, hotpixel::ERingMode::eTrimmed, job);
                    got[2] = hotpixel::RedBlueHotBound(w, hotpixel::ERingMode::eCut, job);
                    got[3] = hotpixel::RedBlueDarkBound(w, hotpixel::ERingMode::eCut, job);
                    count = 4;
                }
                for (int k = 0; k < count; ++k) {
                    const double expected = next();
                    const bool same = std::isnan(expected)
                                          ? std::isnan(got[k])
                                          : got[k] == expected || std::fabs(got[k] - expected) <=
                                                                      1e-6 * (1.0 + std::fabs(expected));
                    if (!same && ++mismatches <= 10)
                        ADD_FAILURE() << "bound " << k << " at " << x << ',' << y << ": " << got[k]
                                      << ", the model gives " << expected;
                }
            }
        EXPECT_EQ(mismatches, 0);
        ReleaseHotPixelJobView(job);
        AddDecisionCounts(lines, cases);
    }
    for (const char* bound : {"green bound", "red/blue hot bound", "dark bound"})
        for (const char* branch : {": A", ": B, r not above 0", ": B, strong", ": B, weak"})
            EXPECT_GT(cases[std::string(bound) + branch], 0) << bound << branch;
    EXPECT_GT(cases["green bound: A, low signal"], 0);
    EXPECT_GT(cases["red/blue hot bound: A, low signal"], 0);
}

} // namespace
