#include "noise/RGBNoiseReduction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "settings/TaskQueues.h"

namespace {

struct RgbImage {
    RgbImage(int w, int h) : width(w), height(h), samples(std::size_t(w) * h * 3) {}
    std::uint16_t* At(int x, int y) { return &samples[(std::size_t(y) * width + x) * 3]; }
    // (1000, 2000, 3000) and one more in each channel by column parity: every window of an
    // even number of columns holds as many of each.
    void ColumnPattern() {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    At(x, y)[k] = std::uint16_t(1000 * (k + 1) + (x & 1));
    }
    int width;
    int height;
    std::vector<std::uint16_t> samples;
};

TEST(RGBNoiseReductionTest, ConstructionSetsStepAndThresholds) {
    RgbImage image(64, 64);
    CRGBNoiseReduction engine(nullptr, true, image.samples.data(), 64, 64, 40, 3, 3000, 3);
    EXPECT_EQ(engine.radiusX, 24);
    EXPECT_EQ(engine.stepX, 3);
    EXPECT_EQ(engine.stepY, 3);
    EXPECT_EQ(engine.channelThreshold, 145);
    EXPECT_EQ(engine.sumThreshold, 36);
    EXPECT_TRUE(engine.lowGain);
    const int radii[][2] = {{2, 1}, {8, 1}, {16, 2}, {18, 2}, {24, 3}, {32, 4}, {17, 1}, {25, 1}};
    for (const auto& [radius, step] : radii)
        EXPECT_EQ(CRGBNoiseReduction::WindowStep(radius), step) << radius;
}

TEST(RGBNoiseReductionTest, PlainPassFiltersInsideTheRadiusOnly) {
    RgbImage image(40, 30);
    image.ColumnPattern();
    // Strength 20, gain 1, no vector kernels: radius 4, every position of the window.
    CRGBNoiseReduction engine(nullptr, false, image.samples.data(), 40, 30, 20, 0, 500, 1);
    ASSERT_EQ(engine.radiusX, 4);
    ASSERT_EQ(engine.stepX, 1);
    ASSERT_TRUE(engine.Run());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool filtered = y >= 4 && y <= 25 && x >= 4 && x <= 35;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(image.At(x, y)[k], 1000 * (k + 1) + (filtered ? 0 : x & 1)) << x << ',' << y;
        }
}

TEST(RGBNoiseReductionTest, OutliersConstantImagesAndSmallImagesStay) {
    RgbImage flat(40, 30);
    for (std::size_t i = 0; i < flat.samples.size(); ++i)
        flat.samples[i] = std::uint16_t(500 + 700 * (i % 3));
    flat.At(20, 15)[1] = 1300; // its sum differs from every neighbour's by 100
    const std::vector<std::uint16_t> before = flat.samples;
    CRGBNoiseReduction engine(nullptr, false, flat.samples.data(), 40, 30, 20, 0, 500, 1);
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(flat.samples, before);

    RgbImage small(40, 8); // height at most 2R
    small.ColumnPattern();
    const std::vector<std::uint16_t> smallBefore = small.samples;
    CRGBNoiseReduction smallEngine(nullptr, false, small.samples.data(), 40, 8, 20, 0, 500, 1);
    ASSERT_TRUE(smallEngine.Run());
    EXPECT_EQ(small.samples, smallBefore);
}

class CCancellingQueues : public CTaskQueues {
public:
    bool IsCancelled() override { return true; }
};

TEST(RGBNoiseReductionTest, CancelAtRowThirtyTwoLeavesTheRestUnfiltered) {
    RgbImage image(40, 60);
    image.ColumnPattern();
    CCancellingQueues queues;
    CRGBNoiseReduction engine(&queues, false, image.samples.data(), 40, 60, 20, 0, 500, 1);
    ASSERT_TRUE(engine.Run());
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool filtered = y >= 4 && y <= 32 && x >= 4 && x <= 35;
            ASSERT_EQ(image.At(x, y)[0], 1000 + (filtered ? 0 : x & 1)) << x << ',' << y;
        }
}

} // namespace

// Two noisy flat colours side by side (noise +-40 per channel), strength 40 at level 3, gain 3,
// exposure 3000, no vector kernels: radius 20 sampled every second pixel, channel threshold 145
// and sum threshold 36. Pixels near the seam average only their own side; the whole image's sum
// and a position-weighted checksum, and a few pixels, are computed apart (python3) from the
// base's threshold, scale and radius rules and the pixel test.
TEST(RGBNoiseReductionTest, PlainPassAveragesTheNeighboursThatPassTheTests) {
    constexpr int kW = 64, kH = 56;
    RgbImage image(kW, kH);
    std::uint32_t state = 5;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < 3; ++k) {
                const int side[2][3] = {{9000, 11000, 7000}, {9400, 11500, 7300}};
                state = (state * 1103515245u + 12345u) % (1u << 31);
                image.At(x, y)[k] = std::uint16_t(side[x < 32 ? 0 : 1][k] + int((state >> 16) % 81) - 40);
            }
    CRGBNoiseReduction engine(nullptr, false, image.samples.data(), kW, kH, 40, 3, 3000, 3);
    ASSERT_EQ(engine.radiusX, 20);
    ASSERT_EQ(engine.stepX, 2);
    ASSERT_EQ(engine.channelThreshold, 145);
    ASSERT_EQ(engine.sumThreshold, 36);
    ASSERT_TRUE(engine.Run());

    const struct {
        int x, y;
        std::uint16_t rgb[3];
    } pixels[] = {{20, 20, {9005, 11003, 7005}}, {31, 20, {9006, 11005, 7010}}, {32, 20, {9384, 11483, 7284}},
                  {30, 28, {8994, 10989, 6998}}, {43, 35, {9418, 11518, 7319}}, {20, 19, {9017, 10989, 6978}}};
    for (const auto& p : pixels)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(image.At(p.x, p.y)[k], p.rgb[k]) << p.x << "," << p.y << " channel " << k;
    std::uint64_t sum = 0, weighted = 0;
    for (std::size_t i = 0; i < image.samples.size(); ++i) {
        sum += image.samples[i];
        weighted = (weighted + i * image.samples[i]) % 1000000007u;
    }
    EXPECT_EQ(sum, 98918772u);
    EXPECT_EQ(weighted, 840740514u);
}
