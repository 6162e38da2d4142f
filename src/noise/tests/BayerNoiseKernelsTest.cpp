#include "noise/BayerNoiseKernelsSSE2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "kernels/AlignedStorage.h"
#include "noise/BayerNoiseReduction.h"
#include "noise/RawShotImage.h"
#include "noise/tests/BayerKernelSteps.h"

namespace {

using bayersteps::PlainSite;

using RowKernel = void (*)(const CBayerNoiseReduction&, const std::uint16_t*, std::ptrdiff_t, std::uint16_t*,
                           const BayerKernelThresholds&);
using PairKernel = void (*)(const CBayerNoiseReduction&, const std::uint16_t*, std::ptrdiff_t, std::uint16_t*,
                            std::ptrdiff_t, const BayerKernelThresholds&);

struct Variant {
    const char* name;
    bool full;
    bool igp;
    RowKernel even;
    RowKernel odd;
    PairKernel pair;
};

const Variant kVariants[] = {
    {"plain", false, false, ReduceBayerNoiseEvenRowSSE2, ReduceBayerNoiseOddRowSSE2,
     ReduceBayerNoiseRowPairSSE2},
    {"diagonal green", false, true, ReduceBayerNoiseEvenRowDiagGreenSSE2, ReduceBayerNoiseOddRowDiagGreenSSE2,
     ReduceBayerNoiseRowPairDiagGreenSSE2},
    {"full", true, false, ReduceBayerNoiseEvenRowFullSSE2, ReduceBayerNoiseOddRowFullSSE2,
     ReduceBayerNoiseRowPairFullSSE2},
    {"full diagonal green", true, true, ReduceBayerNoiseEvenRowFullDiagGreenSSE2,
     ReduceBayerNoiseOddRowFullDiagGreenSSE2, ReduceBayerNoiseRowPairFullDiagGreenSSE2},
};

// A natural-order mosaic and its block-interleaved copy on 64-byte aligned storage.
struct KernelMosaic {
    KernelMosaic(int w, int h) : width(w), height(h), natural(std::size_t(w) * h) {
        interleaved = AlignedAllocWords(natural.size(), 64);
    }
    ~KernelMosaic() { FreeAligned(interleaved); }
    KernelMosaic(const KernelMosaic&) = delete;
    KernelMosaic& operator=(const KernelMosaic&) = delete;
    int S(int r, int c) const { return natural[std::size_t(r) * width + c]; }
    void Interleave() {
        for (int r = 0; r < height; ++r)
            for (int b = 0; b < width; b += 16)
                for (int k = 0; k < 8; ++k) {
                    interleaved[std::size_t(r) * width + b + k] = natural[std::size_t(r) * width + b + 2 * k];
                    interleaved[std::size_t(r) * width + b + 8 + k] =
                        natural[std::size_t(r) * width + b + 2 * k + 1];
                }
    }
    const std::uint16_t* Block(int r, int x0) const { return interleaved + std::size_t(r) * width + x0; }
    int width;
    int height;
    std::vector<std::uint16_t> natural;
    std::uint16_t* interleaved;
};

BayerKernelThresholds Thresholds(const int t[4]) {
    BayerKernelThresholds v;
    for (int k = 0; k < 8; ++k) {
        v.signature[k] = std::int16_t(t[0]);
        v.value[k] = std::int16_t(t[1]);
        v.redBlue[k] = std::int16_t(t[2]);
        v.green[k] = std::int16_t(t[3]);
    }
    return v;
}

// An engine whose window fields the kernels read.
struct KernelEngine {
    explicit KernelEngine(int radius) {
        image.pixels = &sample;
        image.rowLength = 1;
        image.bounds = CXRect(0, 0, 1, 1);
        engine = std::make_unique<CBayerNoiseReduction>(image, 20, 1, nullptr, false, 1.0, 1.0);
        engine->m_halfWidth = engine->m_halfHeight = radius;
        engine->m_halfWidthBlocks = radius / 8;
    }
    std::uint16_t sample = 0;
    RawShotImage image;
    std::unique_ptr<CBayerNoiseReduction> engine;
};

TEST(BayerNoiseKernelsTest, EveryKernelEqualsThePlainStepsOnRandomMosaics) {
    std::mt19937 random(58);
    for (int radius : {16, 32}) {
        KernelEngine e(radius);
        for (const Variant& variant : kVariants) {
            SCOPED_TRACE(testing::Message() << variant.name << " R " << radius);
            KernelMosaic m(128, 80);
            const int top = variant.full ? 65535 : 32767;
            std::uniform_int_distribution<int> level(0, top), noise(-120, 120), rare(0, 99), any(0, top),
                threshold(1, 200);
            const int base = level(random);
            for (std::uint16_t& v : m.natural)
                v = std::uint16_t(rare(random) < 3 ? any(random) : std::clamp(base + noise(random), 0, top));
            m.Interleave();
            for (int round = 0; round < 2; ++round) {
                const int t[4] = {threshold(random), threshold(random), threshold(random), threshold(random)};
                const BayerKernelThresholds vt = Thresholds(t);
                const int y = 34 + 2 * round * (radius == 16 ? 6 : 1);
                for (int x0 = radius + 16; x0 + radius + 16 < m.width; x0 += 16) {
                    alignas(16) std::uint16_t even[16], odd[16], pair[32];
                    variant.even(*e.engine, m.Block(y, x0), m.width, even, vt);
                    variant.odd(*e.engine, m.Block(y + 1, x0), m.width, odd, vt);
                    variant.pair(*e.engine, m.Block(y, x0), m.width, pair, 16, vt);
                    for (int k = 0; k < 16; ++k) {
                        const bool oddColumn = k & 1;
                        ASSERT_EQ(even[k], PlainSite(m, y, x0 + k, !oddColumn, variant.full, variant.igp,
                                                     radius, radius, t))
                            << "even row, column " << x0 + k;
                        ASSERT_EQ(odd[k], PlainSite(m, y + 1, x0 + k, oddColumn, variant.full, variant.igp,
                                                    radius, radius, t))
                            << "odd row, column " << x0 + k;
                        ASSERT_EQ(pair[k], even[k]);
                        ASSERT_EQ(pair[16 + k], odd[k]);
                    }
                }
            }
        }
    }
}

// The window of one site, with chosen candidate samples: the mean's rounding and the
// value test of the full-range variant.
TEST(BayerNoiseKernelsTest, RoundingOfTheMeanAndTheHalvedValueTest) {
    KernelEngine e(16);
    struct Case {
        bool full;
        int tv;
        std::vector<int> others; // same-site samples placed at dx = -2, -4, ... of the centre row
        int centre;
        int expected;
    };
    const Case cases[] = {
        {false, 2, {1001}, 1000, 1000}, {false, 2, {1002}, 1001, 1002}, {false, 2, {1000, 1001}, 1000, 1000},
        {true, 10, {1019}, 1000, 1010}, {true, 10, {1020}, 1000, 1000},
    };
    for (const Case& c : cases) {
        // Red/blue sites far from the centre's value everywhere except the chosen candidates;
        // all other sites zero, so every estimate of a candidate equals the centre's.
        KernelMosaic m(96, 60);
        std::fill(m.natural.begin(), m.natural.end(), 0);
        const int y = 30;
        const int x = 48;
        for (int r = 0; r < m.height; r += 2)
            for (int col = 0; col < m.width; col += 2)
                m.natural[std::size_t(r) * m.width + col] = 30000;
        m.natural[std::size_t(y) * m.width + x] = std::uint16_t(c.centre);
        for (std::size_t i = 0; i < c.others.size(); ++i)
            m.natural[std::size_t(y) * m.width + x - 2 * int(i + 1)] = std::uint16_t(c.others[i]);
        m.Interleave();
        const int t[4] = {32767, c.tv, 32767, 32767};
        alignas(16) std::uint16_t out[16];
        (c.full ? ReduceBayerNoiseEvenRowFullSSE2 : ReduceBayerNoiseEvenRowSSE2)(*e.engine, m.Block(y, x),
                                                                                 m.width, out, Thresholds(t));
        EXPECT_EQ(out[0], c.expected) << c.centre << " with " << c.others[0];
    }
}

// Every candidate of a 32 x 32 window accepted: 1056 samples whose sum lies above 2^24, so
// the single-precision sum is already rounded. 529 of them one above the base: the exact mean
// base + 0.50095 would round up, the steps' single-precision mean is base + 0.5 and rounds to
// the even base. A window reaching row dy = +32 (33 more samples, all one above) rounds up too.
TEST(BayerNoiseKernelsTest, AFullWindowsMeanIsFormedInSinglePrecision) {
    KernelEngine e(32);
    const int y = 34, x0 = 48, radius = 32;
    const int t[4] = {32767, 32767, 32767, 32767};
    const struct {
        int raised;
        int expected; // as a share above the base
    } counts[] = {{528, 0}, {529, 0}, {600, 1}};
    for (const Variant& variant : kVariants)
        for (const auto& c : counts) {
            const int base = variant.full ? 60000 : 32000;
            KernelMosaic m(128, 72);
            std::fill(m.natural.begin(), m.natural.end(), std::uint16_t(base));
            int raised = 0;
            for (int dy = -radius; dy < radius; dy += 2)
                for (int dx = -radius; dx <= radius; dx += 2)
                    if (raised < c.raised) {
                        m.natural[std::size_t(y + dy) * m.width + x0 + dx] = std::uint16_t(base + 1);
                        ++raised;
                    }
            for (int dx = -radius; dx <= radius; dx += 2) // row y + 32 lies outside the window
                m.natural[std::size_t(y + radius) * m.width + x0 + dx] = std::uint16_t(base + 1);
            m.Interleave();
            alignas(16) std::uint16_t even[16], pair[32];
            variant.even(*e.engine, m.Block(y, x0), m.width, even, Thresholds(t));
            variant.pair(*e.engine, m.Block(y, x0), m.width, pair, 16, Thresholds(t));
            EXPECT_EQ(even[0], base + c.expected) << variant.name << " with " << c.raised << " raised";
            EXPECT_EQ(pair[0], base + c.expected) << variant.name << " with " << c.raised << " raised";
        }
}

} // namespace
