#include "noise/NoiseReduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "settings/TaskQueues.h"

namespace {

// An engine that only copies the image, checks the copy and inverts the pixels.
class CCopyEngine : public CNoiseReduction {
public:
    using CNoiseReduction::CNoiseReduction;
    bool Run() override {
        if (!CopyToWorkCopy(false))
            return false;
        copied = std::memcmp(workBuffer, pixels, std::size_t(byteCount)) == 0;
        for (int i = 0; i < byteCount / 2; ++i)
            pixels[i] = std::uint16_t(~workBuffer[i]);
        HandOverProgress();
        return true;
    }
    bool copied = false;
};

struct BaseCase {
    int strength;
    double exposure;
    double effectiveGain;
    double finalGain;
    int level;
    int alignUnit;
    int radiusBias;
    int radiusFloor;
    double levelSlope;
    bool useSimd;
    double noiseThreshold;
    double channelScale;
    double sumScale;
    int radius;
    bool lowGain;
};

TEST(NoiseReductionTest, ThresholdsScalesAndRadiusFollowStrengthGainAndLevel) {
    const BaseCase cases[] = {
        // The Bayer engine's parameters (unit 16, slope 1).
        {60, 3000, 4, 4, 5, 16, 8, 4, 1.0, true, 30, 1.3125, 1.3125, 32, false},
        {20, 500, 1, 1, -10, 16, 4, 4, 1.0, true, 20, 0.8, 0.4, 4, true},
        {1500, 10000, 8, 8, 0, 16, 8, 16, 1.0, true, 146.49110640673518 / 4, 1, 1, 32, false},
        {20, 500, 1, 1, 0, 16, 4, 4, 1.0, true, 20, 1, 1, 16, true},
        {20, 500, 1, 1, 0, 16, 4, 4, 1.0, false, 20, 1, 1, 8, true},
        {20, 500, 8, 8, -5, 16, 4, 16, 1.0, true, 20, 0.9, 0.91, 16, false},
        {20, 500, 1, 1, 10, 16, 4, 4, 1.0, false, 20, 2.0, 2.0, 32, true},
        // The RGB engine's parameters (unit 8, no bias, floor 2, effective gain 2, slope 2).
        {40, 3000, 2.0, 3, 3, 8, 0, 2, 2.0, true, 30, 1.2142857142857142, 1.2142857142857142, 24, true},
    };
    std::vector<std::uint16_t> image(64);
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "strength " << c.strength << " level " << c.level << " simd " << c.useSimd);
        CCopyEngine engine(image.data(), 8, 8, 1, c.strength, c.level, nullptr, c.useSimd, c.alignUnit,
                           c.radiusBias, c.radiusFloor, c.exposure, c.effectiveGain, c.finalGain,
                           c.levelSlope);
        EXPECT_NEAR(engine.noiseThreshold, c.noiseThreshold, 1e-9);
        EXPECT_NEAR(engine.channelScale, c.channelScale, 1e-9);
        EXPECT_NEAR(engine.sumScale, c.sumScale, 1e-9);
        EXPECT_EQ(engine.radiusX, c.radius);
        EXPECT_EQ(engine.radiusY, c.radius);
        EXPECT_EQ(engine.lowGain, c.lowGain);
    }
}

TEST(NoiseReductionTest, EffectiveStrengthIsAtLeastTwentyAndFollowsExposureFromThousand) {
    EXPECT_EQ(CNoiseReduction::EffectiveStrength(0, 500), 20.0);
    EXPECT_EQ(CNoiseReduction::EffectiveStrength(1, 500), 20.0);
    EXPECT_EQ(CNoiseReduction::EffectiveStrength(20, 500), 20.0);
    EXPECT_EQ(CNoiseReduction::EffectiveStrength(21, 500), 21.0);
    EXPECT_EQ(CNoiseReduction::EffectiveStrength(999, 50000), 999.0);
    EXPECT_NEAR(CNoiseReduction::EffectiveStrength(1500, 10000), 146.49110640673518, 1e-9);
    EXPECT_EQ(CNoiseReduction::EffectiveStrength(1000, -5000), 20.0); // a negative exposure counts as 0
    EXPECT_EQ(CNoiseReduction::EffectiveStrength(1000, 1e9), 1000.0);
}

TEST(NoiseReductionTest, WorkCopyKeepsThePixelsSixteenBytePhase) {
    alignas(64) std::uint16_t storage[64 * 3 + 16] = {};
    std::uint16_t* pixels = storage + 3; // 6 bytes past a 16-byte boundary
    for (int i = 0; i < 64 * 3; ++i)
        pixels[i] = std::uint16_t(i * 97);

    CCopyEngine simd(pixels, 8, 8, 3, 20, 0, nullptr, true, 8, 0, 2, 500, 2.0, 1.0, 2.0);
    ASSERT_NE(simd.workBuffer, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(simd.workBuffer) % 64, 0u);
    EXPECT_EQ(simd.workData, simd.workBuffer + 3);
    EXPECT_EQ(simd.byteCount, 64 * 3 * 2);

    CCopyEngine plain(pixels, 8, 8, 3, 20, 0, nullptr, false, 8, 0, 2, 500, 2.0, 1.0, 2.0);
    EXPECT_EQ(plain.workData, plain.workBuffer);
    ASSERT_TRUE(plain.Run());
    EXPECT_TRUE(plain.copied);
    EXPECT_EQ(pixels[5], std::uint16_t(~(5 * 97)));
}

TEST(NoiseReductionTest, NoSamplesOrNoUsableGainMeansNoWorkCopyAndNoRun) {
    std::uint16_t pixel = 7;
    CCopyEngine empty(&pixel, 0, 8, 1, 20, 0, nullptr, true, 16, 4, 4, 500, 1, 1, 1.0);
    EXPECT_EQ(empty.workBuffer, nullptr);
    EXPECT_EQ(empty.workData, nullptr);
    EXPECT_FALSE(empty.Run());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double gain : {0.0, -1.0, nan, inf}) {
        CCopyEngine engine(&pixel, 1, 1, 1, 20, -10, nullptr, true, 16, 4, 4, 500, gain, gain, 1.0);
        EXPECT_EQ(engine.workBuffer, nullptr) << gain;
        EXPECT_FALSE(engine.Run()) << gain;
        EXPECT_EQ(engine.radiusX, 4) << gain;
    }
    EXPECT_EQ(pixel, 7);
}

TEST(NoiseReductionTest, RunHandsProgressOnToTheNextStage) {
    std::vector<std::uint16_t> image(16, 1);
    CTaskQueues queues;
    queues.SetRange(200);
    queues.AddProgress(10);
    CCopyEngine engine(image.data(), 4, 4, 1, 20, 0, &queues, false, 16, 4, 4, 500, 1, 1, 1.0);
    ASSERT_TRUE(engine.Run());
    // The next stage counts on from 10.
    queues.AddProgress(2);
    EXPECT_EQ(queues.GetProgress(), CTaskQueues::Pack(200, 12));
    std::uint16_t done = 0, total = 0;
    queues.ReadProgress(&done, &total);
    EXPECT_EQ(done, 12);
}

} // namespace
