#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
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

namespace {

std::int32_t FloorDiv(std::int32_t a, std::int32_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// A 48 x 36 scene under several lights of the mode's reference gain set, with noise of +-300
// from a fixed generator: a surface lit like reference 5 that brightens to the right (the
// regions split where the sum leaves the seed's 4 %), a surface lit like reference 8 of a
// little under half its pixels (the runner-up cluster), a strip whose light runs along the
// references from 3 to 9 (regions end where the chromaticity leaves the seed's), a
// tungsten-like patch (reference 21), a clipped patch left out of the mask (any channel above
// 64000, as the capture flow builds it) and dark rows below every threshold.
Rendition MixedScene(int mode) {
    struct Light {
        int entry;
        std::int32_t gains[2][2];
    };
    const Light lights[] = {{3, {{4425, 7037}, {7184, 6711}}},
                            {5, {{4951, 6044}, {7959, 5852}}},
                            {8, {{5926, 4317}, {9455, 4339}}},
                            {9, {{6104, 3963}, {9765, 4025}}},
                            {21, {{3218, 12133}, {5320, 11075}}}};
    auto gains = [&](int entry, int k) {
        for (const Light& l : lights)
            if (l.entry == entry)
                return l.gains[mode][k];
        return 4096;
    };
    auto lit = [](std::int32_t red, std::int32_t blue, std::int32_t green) {
        return std::array<std::int32_t, 3>{4096 * green / red, green, 4096 * green / blue};
    };
    Rendition r(48, 36, 0, 0, 0, 0x00);
    std::uint64_t state = 12345;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            std::array<std::int32_t, 3> base;
            if (x >= 2 && x < 22 && y >= 2 && y < 20) {
                base = lit(gains(8, 0), gains(8, 1), 24000);
            } else if (x >= 22 && x < 40 && y >= 2 && y < 10) {
                const std::int32_t f = (x - 22) * 1000 / 17;
                const std::int32_t red = gains(3, 0) + FloorDiv((gains(9, 0) - gains(3, 0)) * f, 1000);
                const std::int32_t blue = gains(3, 1) + FloorDiv((gains(9, 1) - gains(3, 1)) * f, 1000);
                base = lit(red, blue, 22000);
            } else if (x >= 30 && x < 40 && y >= 22 && y < 30) {
                base = lit(gains(21, 0), gains(21, 1), 20000);
            } else if (x >= 40 && x < 46 && y >= 2 && y < 8) {
                base = {65000, 64500, 63000};
            } else if (y >= 32) {
                base = {900, 1000, 800};
            } else {
                base = lit(gains(5, 0), gains(5, 1), 20000);
                for (std::int32_t& v : base)
                    v = v * (1000 + 8 * x) / 1000;
            }
            std::uint16_t v[3];
            for (int k = 0; k < 3; ++k) {
                state = (state * 1103515245 + 12345) % (std::uint64_t(1) << 31);
                v[k] = std::uint16_t(
                    std::clamp<std::int32_t>(base[k] + std::int32_t((state >> 16) % 601) - 300, 0, 65535));
            }
            const std::size_t i = std::size_t(y) * r.width + x;
            r.Set(i, v[0], v[1], v[2]);
            if (std::max({v[0], v[1], v[2]}) <= 64000)
                r.mask[i >> 3] = std::uint8_t(r.mask[i >> 3] | (0x80u >> (i & 7)));
        }
    return r;
}

} // namespace

// Every slot's candidate, weight and agreement flag and the voted result, computed apart from
// the fixed-point rules (python3). The reference-5 cluster dominates; the regions disagree
// while the tungsten patch is among them; the grey world, the distinct colours, the dominant
// cluster and the brightest near-neutral pixel share the vote.
TEST(AutoWhiteBalanceTest, MixedSceneVotesAsTheFixedPointRulesGive) {
    const struct {
        std::int32_t brightness, mode, red, blue;
        std::int32_t slotRed[6], slotBlue[6], weights[6], agreement[6];
    } cases[] = {
        {0, 0, 4950, 6087, {4950, 4964, 4402, 5053, 5008, 4941}, {6045, 6322, 4903, 5563, 5721, 6025},
         {4, 1, 1, 1, 1, 1}, {1, 1, 0, 0, 0, 1}},
        {0, 1, 7970, 5764, {7960, 7910, 7235, 8103, 7951, 7898}, {5853, 6174, 4931, 5450, 5650, 5836},
         {4, 1, 1, 1, 1, 1}, {1, 0, 0, 1, 1, 1}},
        // Outdoors the tungsten patch matches no active reference: it leaves the candidate mask,
        // the remaining regions agree and their mean wins the vote.
        {44647, 0, 5093, 5681, {4950, 5136, 4402, 5053, 5008, 4941}, {6045, 5708, 4903, 5563, 5721, 6025},
         {4, 3, 1, 1, 1, 1}, {0, 1, 0, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        const Estimate e(MixedScene(c.mode), c.brightness, c.mode);
        ASSERT_EQ(e.result, 0);
        EXPECT_EQ(e.red, c.red) << c.brightness << " " << c.mode;
        EXPECT_EQ(e.blue, c.blue) << c.brightness << " " << c.mode;
        for (int k = 0; k < 6; ++k) {
            const int slot = 2 * k + 1;
            EXPECT_EQ(e.slotRed[slot], c.slotRed[k]) << "slot " << slot << " mode " << c.mode;
            EXPECT_EQ(e.slotBlue[slot], c.slotBlue[k]) << "slot " << slot << " mode " << c.mode;
            EXPECT_EQ(e.weights[slot], c.weights[k]) << "slot " << slot << " mode " << c.mode;
            EXPECT_EQ(e.agreement[slot], c.agreement[k]) << "slot " << slot << " mode " << c.mode;
            EXPECT_EQ(e.weights[slot - 1], 0);
        }
    }
}
