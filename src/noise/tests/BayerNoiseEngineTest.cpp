// The quad-based Bayer engine's entries: argument checks, presets, the sensitivity ramp, the
// strip margin, the layout change, the min-max pass, whole runs (plain and SSE2), runs that
// fail part way, and two strips on two threads as the camera back runs them.
#include "noise/BayerNoiseEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "noise/BayerNoiseEngineFilter.h"
#include "noise/BayerNoiseEnginePasses.h"
#include "tasks/CameraWorkerTasks.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/tests/TaskTestSupport.h"

// Failure injection for the runs that fail part way: when armed, the n-th array allocation
// throws and the n-th aligned allocation gives null. Unarmed they cost one atomic load.
namespace bayerenginetest {
std::atomic<int> failingArrayNew{-1};
std::atomic<int> failingAlignedAlloc{-1};

bool FailsNow(std::atomic<int>& countdown) {
    int left = countdown.load();
    while (left >= 0) {
        if (countdown.compare_exchange_weak(left, left - 1))
            return left == 0;
    }
    return false;
}
} // namespace bayerenginetest

void* operator new[](std::size_t size) {
    if (bayerenginetest::FailsNow(bayerenginetest::failingArrayNew))
        throw std::bad_alloc();
    return ::operator new(size);
}
void operator delete[](void* block) noexcept {
    ::operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    ::operator delete(block);
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (bayerenginetest::FailsNow(bayerenginetest::failingAlignedAlloc))
        return nullptr;
    void* block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

namespace {

using Mosaic = std::vector<std::uint16_t>;

Mosaic RandomMosaic(int width, int height, int low, int high, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(low, high);
    Mosaic mosaic(std::size_t(width) * height);
    for (auto& v : mosaic)
        v = std::uint16_t(value(random));
    return mosaic;
}

// A smooth four-channel scene with noise and a few edges, as a sensor gives it.
Mosaic NoisyScene(int width, int height, double sigma, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    Mosaic mosaic(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double base = 3000 + 1500 * ((x & 1) + (y & 1)) + (x > width / 2 ? 6000 : 0) + 10.0 * y;
            mosaic[std::size_t(y) * width + x] = std::uint16_t(std::clamp(base + noise(random), 0.0, 65535.0));
        }
    return mosaic;
}

class BayerEngine : public testing::Test {
protected:
    BayerEngine() { ClearBayerNoiseReduction(&m_state); }
    ~BayerEngine() override { FreeBayerNoiseReduction(&m_state); }

    std::int32_t Run(Mosaic& mosaic, int width, int height, int mode, bool vector, double strength = 100.0,
                     double sensitivity = 100.0) {
        return RunBayerNoiseReduction(std::uint32_t(height), std::uint32_t(width), &m_state, mosaic.data(), mode,
                                      vector, strength, sensitivity);
    }
    // Every work buffer is back to null.
    void ExpectFreed() const {
        EXPECT_EQ(m_state.quadRowScratch, nullptr);
        EXPECT_EQ(m_state.minMaxRows[0], nullptr);
        EXPECT_EQ(m_state.labelMap, nullptr);
        EXPECT_EQ(m_state.edgeRows[2], nullptr);
        EXPECT_EQ(m_state.quarterRowPair, nullptr);
        EXPECT_EQ(m_state.smoother, nullptr);
        EXPECT_EQ(m_state.quarterImage, nullptr);
        EXPECT_EQ(m_state.retentionTable, nullptr);
        EXPECT_EQ(m_state.noiseFactorTable, nullptr);
    }

    BayerNoiseReductionState m_state;
};

TEST_F(BayerEngine, RefusedArgumentsLeaveTheImageAsItWas) {
    struct Case {
        const char* what;
        int width, height, mode;
        double strength;
        bool nullImage;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"odd width", 63, 64, 2, 50, false},     {"odd height", 64, 63, 2, 50, false},
        {"null image", 64, 64, 2, 50, true},     {"strength -0.5", 64, 64, 2, -0.5, false},
        {"strength 100.5", 64, 64, 2, 100.5, false}, {"strength NaN", 64, 64, 2, nan, false},
        {"mode 3", 64, 64, 3, 50, false},        {"mode -1", 64, 64, -1, 50, false},
        {"preset 2 below 28", 26, 64, 2, 50, false}, {"preset 1 below 28 rows", 64, 26, 1, 50, false},
        {"preset 0 below 32", 30, 64, 0, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mosaic mosaic = RandomMosaic(c.width, c.height, 0, 65535, 1);
        const Mosaic before = mosaic;
        EXPECT_EQ(RunBayerNoiseReduction(std::uint32_t(c.height), std::uint32_t(c.width), &m_state,
                                         c.nullImage ? nullptr : mosaic.data(), c.mode, 1, c.strength, 100.0),
                  2);
        EXPECT_EQ(mosaic, before);
        ExpectFreed();
    }
    // The smallest images each preset takes, and the full strength range.
    for (const auto& [mode, side, strength] : {std::tuple{2, 28, 0.0}, std::tuple{1, 28, 100.0},
                                               std::tuple{0, 32, 100.0}}) {
        Mosaic mosaic = RandomMosaic(side, side, 0, 65535, 2);
        EXPECT_EQ(Run(mosaic, side, side, mode, true, strength), 0) << mode;
        ExpectFreed();
    }
    // The min-max pass alone keeps no size limit beyond even sizes.
    Mosaic small = RandomMosaic(8, 4, 0, 65535, 3);
    EXPECT_EQ(RunBayerMinMaxFilter(4, 8, &m_state, small.data(), 1, 100.0, 0.0), 0);
    EXPECT_EQ(RunBayerMinMaxFilter(4, 7, &m_state, small.data(), 1, 100.0, 0.0), 2);
}

TEST_F(BayerEngine, PresetsMarginsAndTheSensitivityRamp) {
    EXPECT_EQ(GetBayerNoiseReductionMargin(0, &m_state), 24);
    EXPECT_EQ(ComputeFilterReach(&m_state), 11);
    EXPECT_EQ(GetBayerNoiseReductionMargin(1, &m_state), 20);
    EXPECT_EQ(GetBayerNoiseReductionMargin(2, &m_state), 20);
    EXPECT_EQ(ComputeFilterReach(&m_state), 9);
    EXPECT_FLOAT_EQ(m_state.farThreshold, 3.0f);
    EXPECT_FLOAT_EQ(m_state.flatClassFactor, 1.5f);
    EXPECT_EQ(m_state.noiseCurve[6], 170.0);

    for (const auto& [sensitivity, threshold] :
         {std::pair{0.0, 1024.0}, {20.0, 1024.0}, {-5.0, 1024.0}, {35.0, 1024.0}, {55.0, 8704.0},
          {75.0, 16384.0}, {100.0, 20480.0}, {125.0, 24576.0}, {250.0, 32768.0}, {1600.0, 32768.0}}) {
        ApplyBayerNoiseReductionPreset(&m_state, 2);
        SetMinMaxThresholdFromIso(&m_state, sensitivity);
        EXPECT_EQ(m_state.minMaxThreshold, threshold) << sensitivity;
    }
    // Another mode writes nothing.
    m_state.farThreshold = 9.0f;
    ApplyBayerNoiseReductionPreset(&m_state, 3);
    EXPECT_EQ(m_state.farThreshold, 9.0f);
}

TEST_F(BayerEngine, QuadLayoutHoldsTheCellsAndGoesBackExactly) {
    for (const int width : {2, 10, 18, 64}) {
        Mosaic mosaic = RandomMosaic(width, 6, 0, 65535, unsigned(width));
        const Mosaic before = mosaic;
        m_state.image = mosaic.data();
        m_state.quadWidth = width / 2;
        m_state.quadHeight = 3;
        BayerRowsToQuads(&m_state);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width / 2; ++x) {
                const std::uint16_t* quad = &mosaic[std::size_t(y) * 2 * width + 4 * x];
                const std::uint16_t* row0 = &before[std::size_t(2 * y) * width];
                const std::uint16_t* row1 = row0 + width;
                ASSERT_EQ(quad[0], row0[2 * x]);
                ASSERT_EQ(quad[1], row0[2 * x + 1]);
                ASSERT_EQ(quad[2], row1[2 * x]);
                ASSERT_EQ(quad[3], row1[2 * x + 1]);
            }
        QuadsToBayerRows(&m_state);
        EXPECT_EQ(mosaic, before) << width;
    }
}

TEST_F(BayerEngine, MinMaxClampsLoneOutliersInTheDark) {
    // A 6 x 6 mosaic (3 x 3 quads) of 100 with one sample of the centre quad raised.
    for (const auto& [vector, centre, expected] :
         {std::tuple{false, 1000, 100}, {false, 101, 100}, {true, 101, 101}, {true, 103, 100}, {true, 1000, 100}}) {
        Mosaic mosaic(36, 100);
        mosaic[2 * 6 + 3] = std::uint16_t(centre); // channel 1 of quad (1, 1)
        // The vector form covers pairs of quads: give it 4 x 3 quads.
        Mosaic wide(8 * 6, 100);
        wide[2 * 8 + 3] = std::uint16_t(centre);
        Mosaic& image = vector ? wide : mosaic;
        const int width = vector ? 8 : 6;
        EXPECT_EQ(RunBayerMinMaxFilter(6, std::uint32_t(width), &m_state, image.data(), vector, 100.0, 0.0), 0);
        EXPECT_EQ(image[2 * width + 3], expected) << vector << ' ' << centre;
        for (std::size_t i = 0; i < image.size(); ++i) {
            if (i != std::size_t(2 * width + 3)) {
                ASSERT_EQ(image[i], 100);
            }
        }
    }
    // Two quad rows: nothing is interior.
    Mosaic flat(4 * 8, 100);
    flat[8 + 3] = 5000;
    const Mosaic before = flat;
    EXPECT_EQ(RunBayerMinMaxFilter(4, 8, &m_state, flat.data(), 1, 100.0, 0.0), 0);
    EXPECT_EQ(flat, before);
}

// The level test at its edge, through the entry: the sensitivity sets the threshold t, the
// pass rounds it to T and clamps only where the eight neighbours sum below 8T (the vector form:
// where the neighbours' values shifted right by four sum below T >> 1, so it keeps fewer low
// bits and clamps to an even value).
TEST_F(BayerEngine, MinMaxLevelTestFollowsTheSensitivity) {
    struct Case {
        double sensitivity; // T
        bool vector;
        int neighbours;
        int centre;
        int expected;
    };
    const Case cases[] = {
        {55, false, 8703, 30000, 8703},       {55, false, 8704, 30000, 30000},
        {55, false, 8703, 0, 8703},           {55, true, 8703, 30000, 8702},
        {55, true, 8704, 30000, 30000},       {55, true, 8703, 0, 8702},
        {35.2, false, 1100, 9000, 1100},      {35.2, false, 1101, 9000, 9000}, // 1100.8 rounds to 1101
        {35.2, true, 1103, 9000, 1102},       {35.2, true, 1104, 9000, 9000},
        {35.1, false, 1062, 9000, 9000},      {250, false, 32767, 60000, 32767},
        {250, false, 32768, 60000, 60000},    {250, true, 32767, 60000, 32766},
        {250, true, 32768, 60000, 60000},     {0, false, 1023, 5000, 1023},
        {0, false, 1024, 5000, 5000},         {-5, true, 1023, 5000, 1022},
        {-5, true, 1024, 5000, 5000},         {100, false, 20479, 40000, 20479},
        {100, false, 20480, 40000, 40000},    {200, false, 29490, 50000, 29490},
        {200, false, 29491, 50000, 50000},    {35.2109375, true, 1103, 9000, 1102},
        {35.2109375, true, 1104, 9000, 9000}, // T 1105: T >> 1 is 552
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sensitivity << (c.vector ? " vector " : " plain ")
                                        << c.neighbours << " around " << c.centre);
        // 4 x 3 quads; the centre is channel 1 of quad (1, 1), its neighbours those of quads
        // (0..2, 0..2).
        Mosaic mosaic(8 * 6, std::uint16_t(c.neighbours));
        mosaic[2 * 8 + 3] = std::uint16_t(c.centre);
        ASSERT_EQ(RunBayerMinMaxFilter(6, 8, &m_state, mosaic.data(), c.vector, 100.0, c.sensitivity), 0);
        EXPECT_EQ(mosaic[2 * 8 + 3], c.expected);
        for (std::size_t i = 0; i < mosaic.size(); ++i)
            if (i != 2 * 8 + 3) {
                ASSERT_EQ(mosaic[i], c.neighbours) << i;
            }
    }
}

TEST_F(BayerEngine, FullRunClampsABrightSampleAndKeepsEverythingElse) {
    for (const bool vector : {false, true}) {
        Mosaic mosaic(64 * 64, 5000);
        mosaic[30 * 64 + 31] = 9000;
        EXPECT_EQ(Run(mosaic, 64, 64, 2, vector, 0.0, 250.0), 0);
        for (std::size_t i = 0; i < mosaic.size(); ++i)
            ASSERT_EQ(mosaic[i], 5000) << vector << ' ' << i;
        ExpectFreed();
    }
}

TEST_F(BayerEngine, ConstantMosaicsComeBackUnchanged) {
    // Odd quad counts in either direction take the plain quad filter at the ends. Preset 0
    // smooths its quarter image, which the vector form may leave one lower on odd values.
    for (const int mode : {0, 1, 2})
        for (const bool vector : {false, true})
            for (const auto& [width, height] : {std::pair{64, 64}, {66, 62}, {70, 74}}) {
                Mosaic mosaic(std::size_t(width) * height, 12345);
                EXPECT_EQ(Run(mosaic, width, height, mode, vector), 0);
                const int lowest = mode == 0 && vector ? 12344 : 12345;
                for (std::size_t i = 0; i < mosaic.size(); ++i) {
                    ASSERT_GE(mosaic[i], lowest) << mode << vector << width << 'x' << height << " at " << i;
                    ASSERT_LE(mosaic[i], 12345) << mode << vector << width << 'x' << height << " at " << i;
                }
            }
}

// Differences of horizontally adjacent same-channel samples over the mosaic's flat left half.
double FlatNoise(const Mosaic& mosaic, int width, int height) {
    double sum = 0.0;
    int count = 0;
    for (int y = 8; y < height - 8; ++y)
        for (int x = 8; x < width / 2 - 10; ++x) {
            const double d = double(mosaic[std::size_t(y) * width + x + 2]) - mosaic[std::size_t(y) * width + x];
            sum += d * d;
            ++count;
        }
    return std::sqrt(sum / count);
}

TEST_F(BayerEngine, NoiseIsReducedAndARecordRunsAgainTheSame) {
    const int width = 160, height = 120;
    const Mosaic input = NoisyScene(width, height, 40.0, 7);
    for (const int mode : {0, 1, 2}) {
        Mosaic plain = input, vector = input;
        ASSERT_EQ(Run(plain, width, height, mode, false), 0);
        ASSERT_EQ(Run(vector, width, height, mode, true), 0);
        EXPECT_LT(FlatNoise(plain, width, height), 0.7 * FlatNoise(input, width, height)) << mode;
        EXPECT_LT(FlatNoise(vector, width, height), 0.7 * FlatNoise(input, width, height)) << mode;
        // The step at the middle survives.
        EXPECT_GT(vector[60 * width + width / 2 + 8], vector[60 * width + width / 2 - 8] + 5000);
        // The same record again gives the same image: the run scales working copies only.
        Mosaic again = input;
        ASSERT_EQ(Run(again, width, height, mode, true), 0);
        EXPECT_EQ(again, vector) << mode;
    }
    EXPECT_FLOAT_EQ(m_state.farThreshold, 3.0f);
    EXPECT_FLOAT_EQ(m_state.edgeThreshold, 3.5f);
}

// A run that fails part way (an aligned buffer missing: result 1; an ordinary allocation
// failing: the exception) still hands the image back in sensor layout and frees everything.
TEST_F(BayerEngine, EveryFailedRunRestoresTheSensorLayout) {
    // A constant image, which none of the passes change, shows any quad layout left behind.
    const Mosaic flat(64 * 64, 4322);
    for (const bool aligned : {false, true}) {
        std::atomic<int>& countdown =
            aligned ? bayerenginetest::failingAlignedAlloc : bayerenginetest::failingArrayNew;
        int failures = 0;
        for (int n = 0; n < 64; ++n) {
            Mosaic mosaic = flat;
            countdown = n;
            std::int32_t result = -1;
            bool threw = false;
            try {
                result = Run(mosaic, 64, 64, 0, true);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            const bool failed = countdown.load() < 0 && (threw || result == 1);
            countdown = -1;
            ASSERT_EQ(mosaic, flat) << aligned << ' ' << n;
            ExpectFreed();
            if (!failed) {
                EXPECT_EQ(result, 0);
                break;
            }
            EXPECT_EQ(threw, !aligned);
            ++failures;
        }
        EXPECT_GT(failures, 3) << aligned;
    }
}

// The camera back's halves: the upper strip (extended by the margin) as a noise-reduction
// task on a worker thread, the lower one on this thread, each in its own buffer and record;
// the result equals the same strips run one after the other.
TEST_F(BayerEngine, TwoStripsOnTwoThreadsEqualTheStripsOneAfterTheOther) {
    const int width = 96, height = 160;
    const Mosaic input = NoisyScene(width, height, 60.0, 11);
    const int margin = GetBayerNoiseReductionMargin(1, &m_state);
    const int upperRows = height / 2 + margin;
    const int lowerFirst = height / 2 - margin;
    const auto strip = [&](int first, int rows) {
        return Mosaic(input.begin() + std::ptrdiff_t(first) * width,
                      input.begin() + std::ptrdiff_t(first + rows) * width);
    };
    Mosaic upper = strip(0, upperRows);
    Mosaic lower = strip(lowerFirst, height - lowerFirst);

    CTaskManagerPC manager;
    CBayerNoiseEngineFilter filter;
    CTaskNoiseReduction half(&filter, upper.data(), width, upperRows, 1, 100.0, 200.0);
    half.fReplyQueue = MakeQueue();
    ASSERT_EQ(manager.LaunchTask(&half), 0);
    BayerNoiseReductionState own;
    ClearBayerNoiseReduction(&own);
    EXPECT_EQ(RunBayerNoiseReduction(std::uint32_t(height - lowerFirst), width, &own, lower.data(), 1, 1, 100.0,
                                     200.0),
              0);
    FreeBayerNoiseReduction(&own);
    ASSERT_TRUE(half.WaitForThreadEnd(kWaitInfinite));
    EXPECT_EQ(half.fWorkResult, 0);

    Mosaic upperAlone = strip(0, upperRows);
    Mosaic lowerAlone = strip(lowerFirst, height - lowerFirst);
    EXPECT_EQ(filter.RunBayerNoiseReduction(width, upperRows, upperAlone.data(), width, 1, 100.0, 200.0), 0);
    EXPECT_EQ(filter.RunBayerNoiseReduction(width, height - lowerFirst, lowerAlone.data(), width, 1, 100.0, 200.0),
              0);
    EXPECT_EQ(upper, upperAlone);
    EXPECT_EQ(lower, lowerAlone);
    EXPECT_NE(upper, strip(0, upperRows)); // the task did filter
    // A half the filter refuses still reaches its owner.
    EXPECT_EQ(filter.RunBayerNoiseReduction(width - 1, upperRows, upperAlone.data(), width, 1, 100.0, 200.0), 2);
}

} // namespace
