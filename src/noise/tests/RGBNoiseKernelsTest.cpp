#include "noise/RGBNoiseKernelsSSE2.h"
#include "noise/RGBNoiseReduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <tuple>
#include <vector>

#include "kernels/AlignedStorage.h"
#include "settings/TaskQueues.h"

namespace {

struct Rgb {
    int r, g, b;
};

// One prepared line of `pixels` pixels on aligned storage.
struct Line {
    explicit Line(int pixels) : words(std::size_t(3) * ((pixels + 7) / 8) * 8) {
        data = AlignedAllocWords(words, 64);
        std::fill(data, data + words, 0xBEEF);
    }
    ~Line() { FreeAligned(data); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    std::size_t words;
    std::uint16_t* data;
};

TEST(RGBNoiseKernelsTest, PreparedLumaAndDifferences) {
    alignas(16) std::uint16_t row[60] = {};
    const Rgb pixels[2] = {{1000, 2005, 3010}, {33481, 46993, 3801}};
    for (int p = 0; p < 20; ++p) {
        row[3 * p] = std::uint16_t(pixels[p % 2].r);
        row[3 * p + 1] = std::uint16_t(pixels[p % 2].g);
        row[3 * p + 2] = std::uint16_t(pixels[p % 2].b);
    }
    Line line(20);
    PrepareNoiseLine(row, line.data, 20 - 8);
    EXPECT_EQ(line.data[0], 1003);
    EXPECT_EQ(line.data[8], 16634);
    EXPECT_EQ(line.data[16], 16132);
    EXPECT_EQ(line.data[24 + 1], 16408);
    EXPECT_EQ(line.data[24 + 8 + 1], 19761);
    EXPECT_EQ(line.data[24 + 16 + 1], 27181);
    EXPECT_EQ(line.data[48], 0xBEEF); // only blocks 0 and 1 of a 20-pixel row
    Line unaligned(20);
    std::vector<std::uint16_t> shifted(61);
    std::copy(row, row + 60, shifted.begin() + 1);
    PrepareNoiseLineUnaligned(shifted.data() + 1, unaligned.data, 12);
    EXPECT_TRUE(std::equal(line.data, line.data + 48, unaligned.data));
}

// A ring of 2R lines prepared from rows of `width` pixels made by `pixel(x, row)`.
template <typename PixelOf>
struct Ring {
    Ring(int radius, int width, PixelOf pixel) {
        for (int row = 0; row < 2 * radius; ++row) {
            std::vector<std::uint16_t> samples(std::size_t(width) * 3);
            for (int x = 0; x < width; ++x) {
                const Rgb p = pixel(x, row);
                samples[3 * x] = std::uint16_t(p.r);
                samples[3 * x + 1] = std::uint16_t(p.g);
                samples[3 * x + 2] = std::uint16_t(p.b);
            }
            lines.push_back(std::make_unique<Line>(width));
            PrepareNoiseLineUnaligned(samples.data(), lines.back()->data, width - 8);
            slots.push_back(lines.back()->data);
        }
    }
    std::vector<std::unique_ptr<Line>> lines;
    std::vector<std::uint16_t*> slots;
};

RgbKernelThresholds KernelThresholds(int luma, int difference) {
    RgbKernelThresholds t;
    for (int k = 0; k < 8; ++k) {
        t.luma[k] = std::int16_t(luma);
        t.difference[k] = std::int16_t(difference);
    }
    return t;
}

TEST(RGBNoiseKernelsTest, FlatAreasAndLonePixelsComeBackFromTheirPreparedValues) {
    struct Case {
        Rgb input;
        Rgb around;
        Rgb expected;
    };
    const Case cases[] = {
        {{65535, 0, 65535}, {65535, 0, 65535}, {65534, 4, 65534}},
        {{63677, 7920, 60303}, {63677, 7920, 60303}, {63680, 7924, 60304}},
        {{1000, 2005, 3010}, {20000, 20000, 20000}, {1004, 2008, 3012}}, // every neighbour fails
        {{0, 0, 0}, {9000, 100, 9000}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const int width = 32;
        Ring ring(8, width, [&](int x, int row) { return x == 12 && row == 8 ? c.input : c.around; });
        alignas(16) std::uint16_t out[3 * 32] = {};
        const int next =
            FilterNoiseBlocks8(ring.slots.data(), out, KernelThresholds(10, 40), 8, 9, ring.slots[8], 0);
        EXPECT_EQ(next, 16);
        EXPECT_EQ(out[36], c.expected.r);
        EXPECT_EQ(out[37], c.expected.g);
        EXPECT_EQ(out[38], c.expected.b);
        // A call at or past its stop writes nothing.
        EXPECT_EQ(
            FilterNoiseBlocks8(ring.slots.data(), out, KernelThresholds(10, 40), 16, 16, ring.slots[8], 0),
            16);
    }
}

// Two accepted pixels (the centre and one neighbour) of prepared luma 2 and 3, then 3 and 4:
// the sums 5 and 7 over a count of 2 round to even, to 2 and 4 (grey outputs twice that).
TEST(RGBNoiseKernelsTest, MeansOfTwoRoundHalvesToEven) {
    for (const auto& [centre, neighbour, expected] :
         {std::tuple{Rgb{4, 4, 4}, Rgb{6, 6, 6}, 4}, std::tuple{Rgb{6, 6, 6}, Rgb{8, 8, 8}, 8}}) {
        Ring ring(8, 32, [&centre = centre, &neighbour = neighbour](int x, int row) {
            return row != 8 ? Rgb{20000, 20000, 20000} : x == 12 ? centre : x == 13 ? neighbour : Rgb{20000, 20000, 20000};
        });
        alignas(16) std::uint16_t out[3 * 32] = {};
        FilterNoiseBlocks8(ring.slots.data(), out, KernelThresholds(10, 40), 8, 9, ring.slots[8], 0);
        EXPECT_EQ(out[36], expected);
        EXPECT_EQ(out[37], expected);
        EXPECT_EQ(out[38], expected);
    }
}

int RgbKernelAvg(int a, int b) {
    return (a + b + 1) >> 1;
}

// The kernel's steps written out plainly over prepared values of the ring's pixels.
Rgb PlainBlockPixel(const std::vector<std::vector<Rgb>>& rows, int radius, int x, int centreRow, int tl,
                    int td) {
    auto prepared = [](const Rgb& p) {
        const int r1 = p.r >> 1, g1 = p.g >> 1, b1 = p.b >> 1;
        return Rgb{RgbKernelAvg(RgbKernelAvg(r1, b1), g1), (g1 >> 1) - (r1 >> 1) + 16383, (g1 >> 1) - (b1 >> 1) + 16383};
    };
    const Rgb c = prepared(rows[centreRow][x]);
    const int step = radius / 8;
    long sum[3] = {0, 0, 0};
    int count = 0;
    for (int j = 0; j < 16; ++j)
        for (int dx = -radius; dx <= radius; ++dx) {
            const Rgb n = prepared(rows[centreRow - radius + j * step][x + dx]);
            if (std::abs(n.r - c.r) < tl && std::abs(n.g - c.g) < td && std::abs(n.b - c.b) < td) {
                sum[0] += n.r;
                sum[1] += n.g;
                sum[2] += n.b;
                ++count;
            }
        }
    int mean[3];
    for (int k = 0; k < 3; ++k)
        mean[k] = int(std::nearbyint(float(sum[k]) / float(count)));
    const int d1 = mean[1] - 16383, d2 = mean[2] - 16383, h1 = d1 >> 1, h2 = d2 >> 1;
    const int red = mean[0] - 3 * h1 + h2, blue = mean[0] - 3 * h2 + h1, green = red + 2 * d1;
    auto limit = [](int v) { return 2 * std::clamp(v, 0, 32767); };
    return {limit(red), limit(green), limit(blue)};
}

TEST(RGBNoiseKernelsTest, EveryRadiusEqualsThePlainStepsOnRandomLines) {
    std::mt19937 random(58);
    std::uniform_int_distribution<int> noise(-300, 300), rare(0, 49), any(0, 65535);
    for (int radius : {8, 16, 24, 32}) {
        SCOPED_TRACE(radius);
        const int width = 2 * radius + 24;
        std::vector<std::vector<Rgb>> rows(4 * radius, std::vector<Rgb>(width));
        for (auto& row : rows)
            for (Rgb& p : row)
                p = rare(random) == 0
                        ? Rgb{any(random), any(random), any(random)}
                        : Rgb{20000 + noise(random), 30000 + noise(random), 12000 + noise(random)};
        // Slot s holds row s (rows 0 .. 2R - 1); the centre row R uses the ring from slot 0.
        Ring ring(radius, width, [&](int x, int row) { return rows[row][x]; });
        const int tl = 1 + int(random() % 150), td = 1 + int(random() % 150);
        alignas(16) std::uint16_t aligned[3 * 128] = {};
        std::vector<std::uint16_t> unaligned(3 * 128 + 1);
        using Kernel = int (*)(std::uint16_t* const*, std::uint16_t*, const RgbKernelThresholds&, int, int,
                               const std::uint16_t*, int);
        const Kernel kernels[4][2] = {{FilterNoiseBlocks8, FilterNoiseBlocks8Unaligned},
                                      {FilterNoiseBlocks16, FilterNoiseBlocks16Unaligned},
                                      {FilterNoiseBlocks24, FilterNoiseBlocks24Unaligned},
                                      {FilterNoiseBlocks32, FilterNoiseBlocks32Unaligned}};
        const Kernel* pair = kernels[radius / 8 - 1];
        const int stop = width - radius - 7;
        const int next = pair[0](ring.slots.data(), aligned, KernelThresholds(tl, td), radius, stop,
                                 ring.slots[radius], 0);
        EXPECT_EQ(next, radius + (stop - radius + 7) / 8 * 8);
        pair[1](ring.slots.data(), unaligned.data() + 1, KernelThresholds(tl, td), radius, stop,
                ring.slots[radius], 0);
        for (int x = radius; x < radius + 16; ++x) {
            const Rgb expected = PlainBlockPixel(rows, radius, x, radius, tl, td);
            ASSERT_EQ(aligned[3 * x], expected.r) << x;
            ASSERT_EQ(aligned[3 * x + 1], expected.g) << x;
            ASSERT_EQ(aligned[3 * x + 2], expected.b) << x;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(unaligned[1 + 3 * x + k], aligned[3 * x + k]);
        }
    }
}

// An RGB image at a chosen distance past a 16-byte boundary.
struct PlacedRgb {
    PlacedRgb(int w, int h, int byteOffset) : width(w), height(h), storage(std::size_t(w) * h * 3 + 16) {
        const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
        first = storage.data() + ((16 - base % 16) % 16 + byteOffset) / 2;
    }
    std::uint16_t* At(int x, int y) { return first + (std::size_t(y) * width + x) * 3; }
    int width;
    int height;
    std::vector<std::uint16_t> storage;
    std::uint16_t* first;
};

TEST(RGBNoiseKernelsTest, VectorPassKernelAreaBandsAndBorder) {
    PlacedRgb image(256, 64, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            std::uint16_t* p = image.At(x, y);
            p[0] = 1001, p[1] = 2001, p[2] = 3001;
        }
    // Strength 20, gain 1, level 5: radius 16 with the vector kernels.
    CRGBNoiseReduction engine(nullptr, true, image.first, 256, 64, 20, 5, 500, 1);
    ASSERT_EQ(engine.radiusX, 16);
    ASSERT_TRUE(engine.Run());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool kernel = y >= 16 && y < 48 && x >= 16 && x < 240;
            ASSERT_EQ(image.At(x, y)[0], kernel ? 1000 : 1001) << x << ',' << y;
            ASSERT_EQ(image.At(x, y)[2], kernel ? 3000 : 3001) << x << ',' << y;
        }
}

TEST(RGBNoiseKernelsTest, AlignedAndMisalignedImagesGiveTheSameValues) {
    std::mt19937 random(58);
    std::uniform_int_distribution<int> noise(-200, 200);
    PlacedRgb aligned(96, 48, 0);
    PlacedRgb shifted(96, 48, 2);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 96; ++x)
            for (int k = 0; k < 3; ++k)
                aligned.At(x, y)[k] = shifted.At(x, y)[k] = std::uint16_t(10000 * (k + 1) + noise(random));
    for (PlacedRgb* image : {&aligned, &shifted}) {
        CRGBNoiseReduction engine(nullptr, true, image->first, 96, 48, 40, 3, 3000, 3);
        ASSERT_EQ(engine.radiusX, 24);
        ASSERT_TRUE(engine.Run());
    }
    for (int y = 0; y < 48; ++y)
        ASSERT_TRUE(std::equal(aligned.At(0, y), aligned.At(0, y) + 96 * 3, shifted.At(0, y))) << y;
}

class CCancelFirst : public CTaskQueues {
public:
    bool IsCancelled() override { return true; }
};

TEST(RGBNoiseKernelsTest, CancelAtRowThirtyTwoSkipsTheRest) {
    PlacedRgb image(64, 80, 0);
    for (std::uint16_t& v : image.storage)
        v = 1001;
    CCancelFirst queues;
    CRGBNoiseReduction engine(&queues, true, image.first, 64, 80, 20, 5, 500, 1);
    ASSERT_EQ(engine.radiusX, 16);
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(image.At(20, 32)[0], 1000);
    EXPECT_EQ(image.At(20, 33)[0], 1001);
    EXPECT_EQ(image.At(20, 70)[0], 1001); // no bottom band either
}

// Widths of every class at both addresses: ASan watches the ring, the bands and the partial
// block.
TEST(RGBNoiseKernelsTest, VectorPassStaysInsideItsBuffers) {
    for (int width : {33, 40, 63, 97, 100, 101})
        for (int offset : {0, 2})
            for (int level : {0, 5, 10}) {
                PlacedRgb image(width, 70, offset);
                for (std::size_t i = 0; i < image.storage.size(); ++i)
                    image.storage[i] = std::uint16_t(5000 + (i * 37) % 300);
                CRGBNoiseReduction engine(nullptr, true, image.first, width, 70, 20, std::int16_t(level), 500,
                                          1);
                EXPECT_TRUE(engine.Run());
            }
}

} // namespace
