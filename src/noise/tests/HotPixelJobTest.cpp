#include "noise/HotPixelJob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/XRect.h"
#include "kernels/GenImage.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace {

// A job over a small buffer; the view is released with the fixture.
class HotPixelJobTest : public testing::Test {
protected:
    ~HotPixelJobTest() override { ReleaseHotPixelJobView(m_job); }
    HotPixelJob& Init(int strength, double gain, double exposure, double offset, int level = 0) {
        ReleaseHotPixelJobView(m_job);
        return *InitHotPixelJob(CXRect(0, 2, 8, 8), &m_job, m_pixels, 8, strength, level, exposure, offset,
                                gain);
    }
    std::uint16_t m_pixels[64] = {};
    HotPixelJob m_job{};
};

TEST_F(HotPixelJobTest, WorkedValuesOfAWeakAndAStrongJob) {
    const HotPixelJob& weak = Init(20, 1.0, 100, 1.0);
    EXPECT_EQ(weak.rowCount, 6);
    EXPECT_EQ(weak.rowStride, 16);
    EXPECT_DOUBLE_EQ(weak.weight, 0.05);
    EXPECT_EQ(weak.baseThreshold, 8191);
    EXPECT_EQ(weak.minSpread, 2730);
    EXPECT_EQ(weak.brightLimit, 23405);
    EXPECT_DOUBLE_EQ(weak.signalRatio, 3276.75);
    EXPECT_DOUBLE_EQ(weak.zLimit, 0.75);
    EXPECT_DOUBLE_EQ(weak.inverseWeight, 10.0);
    EXPECT_DOUBLE_EQ(weak.spreadFactor, 9.0);
    EXPECT_DOUBLE_EQ(weak.meanFactor, 2.95);
    EXPECT_DOUBLE_EQ(weak.meanFloorFactor, 1.0 / 3.45);
    EXPECT_DOUBLE_EQ(weak.lowSignal, 360.0);
    EXPECT_FALSE(weak.strong);
    EXPECT_DOUBLE_EQ(weak.lowMeanFactor, 2.0);
    ASSERT_NE(weak.mosaic, nullptr);
    EXPECT_EQ(weak.mosaic->Samples(), m_pixels);
    EXPECT_EQ(weak.mosaic->m_Width, 8);
    EXPECT_EQ(weak.mosaic->m_Height, 6);
    EXPECT_EQ(weak.mosaic->Phase(), 0);

    const HotPixelJob& strong = Init(40, 2.5, 5000, 1.0);
    EXPECT_DOUBLE_EQ(strong.weight, 0.625);
    EXPECT_TRUE(strong.strong);
    EXPECT_DOUBLE_EQ(strong.lowMeanFactor, 1.3);
    EXPECT_DOUBLE_EQ(strong.meanFactor, 2.375);
    EXPECT_EQ(strong.baseThreshold, 3276);
    EXPECT_EQ(strong.minSpread, 1092);
    EXPECT_EQ(strong.brightLimit, 9362);
    EXPECT_DOUBLE_EQ(strong.inverseWeight, 1.6);
    EXPECT_DOUBLE_EQ(strong.spreadFactor, 6.0);
    EXPECT_DOUBLE_EQ(strong.maxFactor, 0.9);
    EXPECT_DOUBLE_EQ(strong.maxFactorWithZeros, 0.9);
}

TEST_F(HotPixelJobTest, ComparisonsWithTheLimitsAreStrict) {
    const HotPixelJob& atLimit = Init(41, 1.0, 4000, 0.0);
    EXPECT_DOUBLE_EQ(atLimit.maxFactor, 1.7);
    EXPECT_DOUBLE_EQ(atLimit.maxFactorWithZeros, 1.5);
    EXPECT_DOUBLE_EQ(atLimit.weight, 41.0 / 400); // no long-exposure scaling
    EXPECT_DOUBLE_EQ(atLimit.meanFactor, 4.0 - 41.0 / 400);
    const HotPixelJob& longer = Init(41, 1.0, 4001, 0.0);
    EXPECT_DOUBLE_EQ(longer.weight, 41.0 / 400 * 2 * 4001 / 4000);
    EXPECT_DOUBLE_EQ(longer.meanFactor, 3.0 - longer.weight);
    EXPECT_DOUBLE_EQ(Init(100, 1.0, 100, 0.0).spreadFactor, 1.0);
    EXPECT_TRUE(Init(40, 401.0 / 40, 100, 0.0).strong);
    EXPECT_FALSE(Init(39, 100.0, 100, 0.0).strong);
    EXPECT_DOUBLE_EQ(Init(20, 1.0, 100, 0.0, 0).zLimit, 0.75);
    EXPECT_DOUBLE_EQ(Init(400, 10.0, 100, 0.0).zLimit, 1.0 - 1.0 / 80); // signalRatio below 20
    const HotPixelJob& full = Init(800, 1.0, 100, 0.0);                 // e = 2
    EXPECT_DOUBLE_EQ(full.weight, 1.0);
    EXPECT_DOUBLE_EQ(full.inverseWeight, 1.0);
}

// The job's table as an independent python3 model computes it, against the builder on
// random tuples. Skipped where python3 is missing.
TEST_F(HotPixelJobTest, AgreesWithAnIndependentModelOnRandomTuples) {
    const std::string model = std::string(TestPath("VANTREL_TEST_FOLDER")) + "/hot_pixel_job_model.py";
    const std::string input = testing::TempDir() + "hot_pixel_job_tuples.txt";
    std::mt19937 random(56);
    struct Tuple {
        int strength;
        double gain;
        double exposure;
        double offset;
        int level;
    };
    std::vector<Tuple> tuples;
    {
        std::ofstream out(input);
        out.precision(17);
        std::uniform_int_distribution<int> strength(1, 200), level(-10, 10), pick(0, 3);
        std::uniform_real_distribution<double> gain(0.05, 12.0), exposure(10.0, 12000.0);
        const double offsets[] = {0.0, 1.0, 0.5, 1.5};
        for (int i = 0; i < 50; ++i) {
            Tuple t{strength(random), gain(random), exposure(random), offsets[pick(random)], level(random)};
            if (i == 0)
                t.exposure = 4000.0;
            if (i == 1)
                t.strength = 40;
            tuples.push_back(t);
            out << t.strength << ' ' << t.gain << ' ' << t.exposure << ' ' << t.offset << ' ' << t.level
                << '\n';
        }
    }
    const std::string command = "python3 '" + model + "' < '" + input + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    if (pclose(pipe) != 0 || output.empty())
        GTEST_SKIP() << "python3 is not available";

    std::istringstream lines(output);
    for (const Tuple& t : tuples) {
        SCOPED_TRACE(testing::Message()
                     << t.strength << ' ' << t.gain << ' ' << t.exposure << ' ' << t.offset);
        const HotPixelJob& job = Init(t.strength, t.gain, t.exposure, t.offset, t.level);
        double weight, lowSignal, upperSigma, lowerSigma, maxFactor, maxFactorWithZeros, weightComplement,
            inverseWeight, spreadFactor, meanFactor, lowMeanFactor, meanFloorFactor, signalRatio, zLimit;
        int baseThreshold, strong, brightLimit, minSpread;
        lines >> weight >> lowSignal >> baseThreshold >> upperSigma >> lowerSigma >> maxFactor >>
            maxFactorWithZeros >> strong >> weightComplement >> inverseWeight >> spreadFactor >> meanFactor >>
            lowMeanFactor >> meanFloorFactor >> brightLimit >> signalRatio >> minSpread >> zLimit;
        ASSERT_TRUE(lines);
        EXPECT_NEAR(job.weight, weight, 1e-12);
        EXPECT_NEAR(job.lowSignal, lowSignal, 1e-9);
        EXPECT_EQ(job.baseThreshold, baseThreshold);
        EXPECT_NEAR(job.upperSigma, upperSigma, 1e-12);
        EXPECT_NEAR(job.lowerSigma, lowerSigma, 1e-12);
        EXPECT_EQ(job.maxFactor, maxFactor);
        EXPECT_EQ(job.maxFactorWithZeros, maxFactorWithZeros);
        EXPECT_EQ(int(job.strong), strong);
        EXPECT_NEAR(job.weightComplement, weightComplement, 1e-12);
        EXPECT_NEAR(job.inverseWeight, inverseWeight, 1e-9);
        EXPECT_NEAR(job.spreadFactor, spreadFactor, 1e-9);
        EXPECT_NEAR(job.meanFactor, meanFactor, 1e-12);
        EXPECT_EQ(job.lowMeanFactor, lowMeanFactor);
        EXPECT_NEAR(job.meanFloorFactor, meanFloorFactor, 1e-12);
        EXPECT_EQ(job.brightLimit, brightLimit);
        EXPECT_NEAR(job.signalRatio, signalRatio, 1e-9 * signalRatio);
        EXPECT_EQ(job.minSpread, minSpread);
        EXPECT_NEAR(job.zLimit, zLimit, 1e-12);
        EXPECT_EQ(job.level, t.level);
    }
}

} // namespace
