#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "raw/corrections/RowDefectKernels.h"

namespace row_defect_kernels_test {
namespace {

constexpr int kW = 16;

// A block of `rows` rows of 16 samples, all `level`.
struct Block {
    std::vector<std::uint16_t> data;
    explicit Block(int rows, std::uint16_t level) : data(std::size_t(rows) * kW, level) {}
    std::uint16_t& at(int r, int c) { return data[std::size_t(r) * kW + c]; }
    std::uint16_t* row(int r) { return data.data() + std::size_t(r) * kW; }
};

TEST(RowDefectKernels, ApplyDefectMarks) {
    std::vector<std::uint16_t> row = {0xFFFF, 5, 0xFFFF, 7};
    const std::uint32_t bits[1] = {0x40000000u};
    ApplyDefectMarks(row.data(), bits, 4);
    EXPECT_EQ(row, (std::vector<std::uint16_t>{0xFFFE, 0xFFFF, 0xFFFE, 7}));
    MarkDefectPixels(row.data(), bits, 4);  // the streaming correction's name, one implementation
    EXPECT_EQ(row[0], 0xFFFE);
}

TEST(RowDefectKernels, ClampToNeighbourRangeTable) {
    const struct {
        std::uint16_t pixel;
        std::uint16_t expected;
        bool bitKept;
    } cases[] = {{5000, 1600, false}, {500, 800, true}, {1500, 1500, true}};
    for (const auto& c : cases) {
        Block b(5, 1000);
        const std::uint16_t n[8] = {1000, 1100, 1200, 1300, 1400, 1000, 1000, 1000};
        b.at(0, 4) = n[0], b.at(0, 6) = n[1], b.at(0, 8) = n[2], b.at(2, 4) = n[3];
        b.at(2, 8) = n[4], b.at(4, 4) = n[5], b.at(4, 6) = n[6], b.at(4, 8) = n[7];
        b.at(2, 6) = c.pixel;
        std::uint32_t bits = 0xFFFFFFFFu;
        ClampToNeighbourRange(kW, b.row(2), b.row(2), &bits, kW);
        EXPECT_EQ(b.at(2, 6), c.expected) << c.pixel;
        EXPECT_EQ(((bits >> (31 - 6)) & 1) != 0, c.bitKept) << c.pixel;
        EXPECT_EQ(bits | (1u << (31 - 6)), 0xFFFFFFFFu);  // no other bit touched
    }
}

TEST(RowDefectKernels, SmoothDarkAreaLeavesBrightAndFlatAreas) {
    // Bright areas (C >= 128 S) pass untouched, texture included; a flat dark area keeps its level.
    const struct {
        std::uint16_t level;
        int strength;
        bool textured;
    } cases[] = {{2000, 10, true}, {500, 1, true}, {100, 10, false}};
    for (const auto& c : cases) {
        Block b(9, c.level);
        if (c.textured)
            for (int col = 0; col < kW; col += 3)
                for (int r = 0; r < 9; ++r)
                    b.at(r, col) = std::uint16_t(c.level + 3 * (r % 2));
        std::vector<std::uint16_t> out(kW, 0);
        SmoothDarkArea(out.data(), b.row(4), kW, kW, c.strength);
        EXPECT_EQ(out, std::vector<std::uint16_t>(b.row(4), b.row(4) + kW)) << c.level;
    }
    // A dark noisy pixel is pulled towards its neighbourhood.
    Block b(9, 100);
    b.at(4, 8) = 110;
    std::vector<std::uint16_t> out(kW, 0);
    SmoothDarkArea(out.data(), b.row(4), kW, kW, 10);
    EXPECT_LT(out[8], 110);
    EXPECT_GE(out[8], 100);
}

TEST(RowDefectKernels, RepairListedPixelsModes) {
    Block b(7, 1000);
    for (int c = 0; c < kW; ++c)
        b.at(1, c) = 2000;  // row -2 of the listed row 3
    b.at(3, 4) = 9;
    b.at(3, 8) = 9;
    b.at(3, 12) = 9;
    // Column 4: mode 0 (left alone); 8: the neighbours of row -2 (bits 0..2); 12: bits 3, 4;
    // 40: outside the row.
    const std::uint32_t list[] = {4, 4u, 8u | (0x07u << 16), 12u | (0x18u << 16), 40u | (0x07u << 16)};
    std::uint32_t bits = 0xFFFFFFFFu;
    RepairListedPixels(list, b.row(3), kW, &bits, nullptr, kW);
    EXPECT_EQ(b.at(3, 4), 9);
    EXPECT_EQ(b.at(3, 8), 2000);
    EXPECT_EQ(b.at(3, 12), 1000);
    EXPECT_EQ(bits, ~((1u << (31 - 4)) | (1u << (31 - 8)) | (1u << (31 - 12))));
    // The fixed 5 x 5 kernel on a flat area gives the level.
    Block f(7, 1000);
    f.at(3, 8) = 0;
    const std::uint32_t fixed[] = {1, 8u | (std::uint32_t(kRepairFixedKernel) << 16)};
    RepairListedPixels(fixed, f.row(3), kW, &bits, nullptr, kW);
    EXPECT_EQ(f.at(3, 8), 1000);
}

TEST(RowDefectKernels, AdaptiveRepairKeepsBrightValuesAndSkipsDarkColumns) {
    Block b(7, 60000);
    b.at(3, 8) = 0;
    RepairListedPixelAdaptive(b.row(3), kW, 8, kRepairAdaptive, 0);
    EXPECT_EQ(b.at(3, 8), 60000);  // not limited at 32767
    Block d(7, 100);
    d.at(3, 8) = 0;
    RepairListedPixelAdaptive(d.row(3), kW, 8, kRepairAdaptive | kRepairSkipDark, 200);
    EXPECT_EQ(d.at(3, 8), 0);
    RepairListedPixelAdaptive(d.row(3), kW, 8, kRepairAdaptive | kRepairSkipDark, 0);
    EXPECT_EQ(d.at(3, 8), 100);
    // A vertical edge through the row: the diagonal direction is not taken on a tie.
    Block e(7, 1000);
    for (int r = 0; r < 7; ++r)
        for (int c = 9; c < kW; ++c)
            e.at(r, c) = 3000;
    RepairListedPixelAdaptive(e.row(3), kW, 8, kRepairAdaptive | kRepairDiagonals, 0);
    EXPECT_GE(e.at(3, 8), 1000);
    EXPECT_LE(e.at(3, 8), 3000);
}

TEST(RowDefectKernels, SmoothWeakColumnsTable) {
    const struct {
        std::uint16_t pixel;
        std::uint16_t type;
        std::uint16_t expected;
    } cases[] = {{260, 4, 250}, {300, 6, 300}, {260, 9, 260}};
    for (const auto& c : cases) {
        Block b(5, 0);
        b.at(4, 8) = 100, b.at(4, 4) = 200, b.at(0, 4) = 300, b.at(0, 8) = 400;
        b.at(2, 6) = c.pixel;
        const std::uint16_t columns[] = {6, c.type, 0, 0, 1, 4, 0, 0, 15, 4, 0, 0};
        SmoothWeakColumns(columns, b.row(2), b.row(0), b.row(4), 3, 20, kW);
        EXPECT_EQ(b.at(2, 6), c.expected) << c.pixel << " type " << c.type;
        EXPECT_EQ(b.at(2, 1), 0);
    }
    Block b(5, 0);
    b.at(2, 6) = 260;
    b.at(4, 8) = 100, b.at(4, 4) = 200, b.at(0, 4) = 300, b.at(0, 8) = 400;
    const std::uint16_t columns[] = {6, 4, 0, 0};
    RepairShadowColumns(columns, b.row(2), b.row(0), b.row(4), 1, 20, kW);
    EXPECT_EQ(b.at(2, 6), 250);
}

TEST(RowDefectKernels, ColumnParityOffsetMovesAtMost250) {
    const struct {
        int offset;
        int expected;
    } cases[] = {{100, 1000}, {400, 1150}, {0, 1000}};
    for (const auto& c : cases) {
        // Even rows: the column o above its neighbours; odd rows: o below neighbours 3 o brighter.
        Block b(12, 1000);
        for (int r = 0; r < 12; ++r) {
            const int side = (r & 1) ? 1000 + 3 * c.offset : 1000;
            b.at(r, 4) = b.at(r, 8) = std::uint16_t(side);
            b.at(r, 6) = std::uint16_t((r & 1) ? side - c.offset : side + c.offset);
        }
        CorrectColumnParityOffset(kW, 6, b.row(0));
        EXPECT_EQ(b.at(0, 6), c.expected) << c.offset;
    }
    // Offsets of one sign in both parities are no parity pattern.
    Block b(12, 1000);
    for (int r = 0; r < 12; ++r)
        b.at(r, 6) = 1100;
    RepairColumnRow(kW, 6, b.row(0));
    EXPECT_EQ(b.at(0, 6), 1100);
}

TEST(RowDefectKernels, DefectColumnPixelPulledToItsColourMean) {
    const int w = 32;
    std::vector<std::uint16_t> img(std::size_t(21) * w, 1000);
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < w; ++c)
            img[std::size_t(r) * w + c] = std::uint16_t(1000 + ((r + c) % 3) * 10);
    std::uint16_t* pixel = img.data() + std::size_t(10) * w + 16;
    // The rebuilt column slightly above the local mean: pulled to it; far above: left.
    for (int r = 0; r <= 10; r += 2)
        img[std::size_t(r) * w + 16] = 1015;
    SmoothDefectColumnPixel(pixel, w);
    EXPECT_NE(*pixel, 1015);
    EXPECT_NEAR(*pixel, 1010, 2);
    for (int r = 0; r <= 10; r += 2)
        img[std::size_t(r) * w + 16] = 5000;
    SmoothDefectColumnPixel(pixel, w);
    EXPECT_EQ(*pixel, 5000);
}

// Random 9-row blocks of a given texture: the vector forms against the one-pixel rule, in place
// and into another row, including rows whose width leaves a partial block.
TEST(RowDefectKernels, VectorFormsMatchThePixelRule) {
    const struct {
        int width;
        int base, spread;  // level and noise
        int spikes;        // one pixel in `spikes` far off (0: none)
        int strength;
    } cases[] = {{7680, 20000, 40, 0, 30},  {7680, 200, 60, 0, 30},   {1037, 2000, 400, 7, 10},
                 {333, 0, 65535, 1, 1},     {64, 100, 20, 3, 200},    {200, 60000, 5000, 5, 600},
                 {13, 500, 100, 2, 50},     {4096, 1500, 3000, 50, 12},
                 // Dark rows whose 48-sample sums fall at or below 1000, and rows whose 3 x 3
                 // sums fall between t3 and 2 * t3 (the blended pixels); strength 511 is the
                 // last the eight-pixel form takes, 512 the first it leaves to the pixel rule.
                 {997, 20, 30, 0, 30},      {997, 700, 500, 0, 30},    {2048, 6000, 9000, 40, 400},
                 {515, 30000, 65535, 4, 511}, {515, 30000, 65535, 4, 512}, {1031, 3, 6, 9, 1}};
    std::uint32_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const auto& c : cases) {
        const int w = c.width;
        std::vector<std::uint16_t> block(std::size_t(9) * w);
        for (std::size_t k = 0; k < block.size(); ++k) {
            int v = c.base + int(next() % std::uint32_t(c.spread + 1)) - c.spread / 2;
            if (c.spikes && next() % std::uint32_t(c.spikes) == 0)
                v = next() % 2 ? 65535 : 0;
            block[k] = std::uint16_t(std::clamp(v, 0, 65535));
        }
        const std::uint16_t* mid = block.data() + std::size_t(4) * w;
        std::vector<std::uint16_t> fast(std::size_t(w), 1), slow(std::size_t(w), 2);
        SmoothDarkArea(fast.data(), mid, w, w, c.strength);
        SmoothDarkAreaScalar(slow.data(), mid, w, w, c.strength);
        EXPECT_EQ(fast, slow) << "smooth, width " << w;

        std::vector<std::uint32_t> fastBits(std::size_t(w + 31) / 32), slowBits(fastBits.size());
        for (std::size_t k = 0; k < fastBits.size(); ++k)
            fastBits[k] = slowBits[k] = next() * 2654435761u;
        ClampToNeighbourRange(w, fast.data(), mid, fastBits.data(), w);
        ClampToNeighbourRangeScalar(w, slow.data(), mid, slowBits.data(), w);
        EXPECT_EQ(fast, slow) << "clamp, width " << w;
        EXPECT_EQ(fastBits, slowBits) << "clamp, width " << w;

        // In place: each pixel sees its left neighbour as already limited.
        std::vector<std::uint16_t> a = block, b = block;
        ClampToNeighbourRange(w, a.data() + std::size_t(4) * w, a.data() + std::size_t(4) * w, fastBits.data(), w);
        ClampToNeighbourRangeScalar(w, b.data() + std::size_t(4) * w, b.data() + std::size_t(4) * w,
                                    slowBits.data(), w);
        EXPECT_EQ(a, b) << "clamp in place, width " << w;
        EXPECT_EQ(fastBits, slowBits) << "clamp in place, width " << w;

        std::vector<std::uint16_t> marked = a, plain = a;
        for (std::size_t k = 0; k < marked.size(); k += 3)
            marked[k] = plain[k] = 0xFFFF;
        ApplyDefectMarks(marked.data(), fastBits.data(), w);
        ApplyDefectMarksScalar(plain.data(), fastBits.data(), w);
        EXPECT_EQ(marked, plain) << "marks, width " << w;
    }
}

}  // namespace
}  // namespace row_defect_kernels_test
