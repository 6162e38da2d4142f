#include <gtest/gtest.h>

#include <vector>

#include "noise/AutoWhiteBalance.h"

namespace {

struct Rendition {
    int width, height;
    std::vector<std::uint16_t> pixels;
    std::vector<std::uint8_t> mask;

    Rendition(int w, int h, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint8_t maskFill = 0xFF)
        : width(w), height(h), pixels(std::size_t(w) * h * 3), mask((std::size_t(w) * h + 7) / 8, maskFill) {
        for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
            Set(i, r, g, b);
    }
    void Set(std::size_t i, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
        pixels[3 * i] = r;
        pixels[3 * i + 1] = g;
        pixels[3 * i + 2] = b;
    }
};

struct Estimate {
    std::int32_t result = -1, red = -7, blue = -7;
    std::int32_t slotRed[12] = {}, slotBlue[12] = {}, weights[12] = {}, agreement[12] = {};

    Estimate(const Rendition& r, std::int32_t brightness, std::int32_t mode) {
        result = EstimateAutoWhiteBalance(r.pixels.data(), r.mask.data(), r.width, r.height, brightness, mode, &red,
                                          &blue, slotRed, slotBlue, weights, agreement);
    }
    std::vector<std::int32_t> Weights() const { return std::vector<std::int32_t>(weights, weights + 12); }
};

constexpr std::uint16_t kLight[3] = {16546, 20000, 13553};

} // namespace

TEST(AutoWhiteBalanceTest, UniformColourVotesForItsGreyWorld) {
    const Rendition r(100, 100, kLight[0], kLight[1], kLight[2]);
    const Estimate e(r, 0, 0);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.red, 4951);
    EXPECT_EQ(e.blue, 6045);
    EXPECT_EQ(e.Weights(), (std::vector<std::int32_t>{0, 4, 0, 3, 0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(e.slotRed[5], 4953);
    EXPECT_EQ(e.slotBlue[5], 6056);
    for (int slot = 1; slot < 12; slot += 2)
        EXPECT_EQ(e.agreement[slot], 1) << slot;
}

TEST(AutoWhiteBalanceTest, BrightScenesTakeTheFixedPairs) {
    // A rendition of one pixel that claims 100 x 100: the fixed pairs never read a pixel.
    const std::uint16_t pixel[3] = {1, 2, 3};
    const std::uint8_t mask[1] = {0xFF};
    const struct {
        int mode;
        std::int32_t red, blue;
    } cases[] = {{0, 5652, 4801}, {1, 9015, 4768}};
    for (const auto& c : cases) {
        std::int32_t red = 0, blue = 0, weights[12];
        EXPECT_EQ(EstimateAutoWhiteBalance(pixel, mask, 100, 100, 52839, c.mode, &red, &blue, nullptr, nullptr,
                                           weights, nullptr),
                  0);
        EXPECT_EQ(red, c.red);
        EXPECT_EQ(blue, c.blue);
        EXPECT_EQ(std::vector<std::int32_t>(weights, weights + 12), std::vector<std::int32_t>(12, 0));
    }
    const Rendition r(100, 100, kLight[0], kLight[1], kLight[2]);
    const Estimate full(r, 52838, 0);
    EXPECT_EQ(full.red, 4951);
    EXPECT_EQ(full.blue, 6045);
}

TEST(AutoWhiteBalanceTest, EmptyMaskGivesTheDefaultPair) {
    const Rendition r(50, 40, kLight[0], kLight[1], kLight[2], 0x00);
    const struct {
        int mode;
        std::int32_t red, blue;
    } cases[] = {{0, 5349, 5028}, {1, 8597, 4965}};
    for (const auto& c : cases) {
        const Estimate e(r, 0, c.mode);
        EXPECT_EQ(e.result, 0);
        EXPECT_EQ(e.red, c.red);
        EXPECT_EQ(e.blue, c.blue);
        EXPECT_EQ(e.weights[1], 0);
        EXPECT_EQ(e.weights[3], 0);
    }
}

TEST(AutoWhiteBalanceTest, BadArgumentsLeaveTheGains) {
    const Rendition r(1, 1, 100, 100, 100);
    const std::vector<std::uint16_t> big(361 * 3, 1000);
    const std::vector<std::uint8_t> mask(361 / 8 + 1, 0xFF);
    const struct {
        int width, height, mode;
    } cases[] = {{361, 1, 0}, {1, 361, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 2}, {1, 1, -1}};
    for (const auto& c : cases) {
        std::int32_t red = 11, blue = 22;
        EXPECT_EQ(EstimateAutoWhiteBalance(big.data(), mask.data(), c.width, c.height, 0, c.mode, &red, &blue), 2);
        EXPECT_EQ(red, 11);
        EXPECT_EQ(blue, 22);
    }
    std::int32_t red = 11;
    EXPECT_EQ(EstimateAutoWhiteBalance(r.pixels.data(), nullptr, 1, 1, 0, 0, &red, &red), 2);
    EXPECT_EQ(EstimateAutoWhiteBalance(r.pixels.data(), r.mask.data(), 1, 1, 0, 0, &red, nullptr), 2);
    EXPECT_EQ(red, 11);
}

// Only bit 7 of byte 0 is set: the first pixel alone is usable, so the grey world is its
// colour and not that of the eighth pixel (least significant bit first).
TEST(AutoWhiteBalanceTest, MaskIsReadMostSignificantBitFirst) {
    Rendition r(16, 16, 30000, 20000, 10000, 0x00);
    r.Set(0, kLight[0], kLight[1], kLight[2]);
    r.mask[0] = 0x80;
    const Estimate e(r, 0, 0);
    EXPECT_EQ(e.slotRed[7], 4951);
    EXPECT_EQ(e.slotBlue[7], 6044);  // 4096 x 1250 / 847 of the one pixel
    EXPECT_EQ(e.slotRed[5], 4953);
}

// A uniform region counts only when larger than width x height x 315 / 2^20 pixels.
TEST(AutoWhiteBalanceTest, MinimumRegionSize) {
    const struct {
        int side, blockWidth, blockHeight;
        bool counts;
    } cases[] = {{360, 2, 19, false}, {360, 3, 13, true}, {100, 3, 1, false}, {100, 2, 2, true}};
    for (const auto& c : cases) {
        Rendition r(c.side, c.side, 0, 0, 0);
        for (int y = 0; y < c.blockHeight; ++y)
            for (int x = 0; x < c.blockWidth; ++x)
                r.Set(std::size_t(y + 10) * c.side + x + 10, kLight[0], kLight[1], kLight[2]);
        const Estimate e(r, 0, 0);
        EXPECT_EQ(e.weights[3], c.counts ? 3 : 0) << c.side << " " << c.blockWidth * c.blockHeight;
    }
}

// The dominant cluster needs ten pixels; a lone cluster then weighs 4.
TEST(AutoWhiteBalanceTest, ClusterNeedsTenPixels) {
    const struct {
        int pixels;
        std::int32_t weight;
    } cases[] = {{10, 4}, {9, 0}};
    for (const auto& c : cases) {
        Rendition r(100, 100, 0, 0, 0);
        for (int i = 0; i < c.pixels; ++i)
            r.Set(std::size_t(i) * 7 * 100 + 50, kLight[0], kLight[1], kLight[2]);  // apart: no region
        const Estimate e(r, 0, 0);
        EXPECT_EQ(e.weights[1], c.weight) << c.pixels;
    }
}

// A tungsten-like light matches only a reference of the second group: accepted up to the
// outdoor brightness code 44646, above it no candidate is plausible and the default pair wins.
TEST(AutoWhiteBalanceTest, OutdoorScenesUseOnlyTheFirstElevenReferences) {
    const Rendition r(60, 60, 25457, 20000, 6752);  // gains about 3218 / 12133 (reference 21)
    const Estimate indoor(r, 44646, 0);
    EXPECT_EQ(indoor.result, 0);
    EXPECT_NEAR(indoor.red, 3218, 40);
    EXPECT_NEAR(indoor.blue, 12133, 150);
    const Estimate outdoor(r, 44647, 0);
    EXPECT_EQ(outdoor.red, 5349);
    EXPECT_EQ(outdoor.blue, 5028);
    EXPECT_EQ(outdoor.Weights(), std::vector<std::int32_t>(12, 0));
}
