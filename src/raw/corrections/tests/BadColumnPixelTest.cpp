#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "raw/corrections/BadColumnPixel.h"

namespace bad_column_pixel_test {
namespace {

constexpr int kRows = 40;

struct Mosaic {
    int width;
    std::vector<std::uint16_t> data;
    Mosaic(int w, const std::function<int(int, int)>& value) : width(w), data(std::size_t(kRows) * w) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < w; ++c)
                data[std::size_t(r) * w + c] = std::uint16_t(value(r, c));
    }
    std::uint16_t& at(int r, int c) { return data[std::size_t(r) * width + c]; }
    std::uint16_t* row(int r) { return data.data() + std::size_t(r) * width; }
};

// Clears the column's pixel pair of row pair `row` and rebuilds it; the truth is kept aside.
void Rebuild(Mosaic& m, int column, int row, int marker = 0, int offset = 0) {
    const int upper = row + (column & 1);
    m.at(upper, column) = 0;
    m.at(upper + 1, column) = 0;
    CorrectBadColumnPixel(column, 0, row, m.row(row), m.width, marker, offset);
}

TEST(BadColumnPixel, OddRowsChangeNothing) {
    Mosaic m(64, [](int r, int c) { return 1000 + 7 * r + 3 * c; });
    const auto before = m.data;
    CorrectBadColumnPixel(30, 0, 15, m.row(15), 64, 0, 0);
    EXPECT_EQ(m.data, before);
}

TEST(BadColumnPixel, FlatAreaEndsAtItsLevelOrOneBelow) {
    for (int column : {30, 31, 6, 57}) {  // both parities, and both row ends
        Mosaic m(64, [](int, int) { return 1000; });
        Rebuild(m, column, 16);
        const int upper = 16 + (column & 1);
        for (int r : {upper, upper + 1}) {
            EXPECT_GE(m.at(r, column), 999) << column << " row " << r;
            EXPECT_LE(m.at(r, column), 1000) << column << " row " << r;
        }
    }
}

TEST(BadColumnPixel, FineStripesAreTexturedAboveOneThirtySecondOfTheLevel) {
    const struct {
        int level;
        int amplitude;
        bool textured;
    } cases[] = {{1000, 32, true}, {1000, 31, false}, {1000, 0, false}, {32000, 1001, true}, {32000, 999, false}};
    for (const auto& c : cases) {
        Mosaic m(16, [&](int, int col) { return c.level + ((col & 1) ? c.amplitude : -c.amplitude); });
        EXPECT_EQ(DetectFineTexture(&m.at(10, 8), 16), c.textured) << c.level << " " << c.amplitude;
    }
    Mosaic ramp(16, [](int r, int c) { return 1000 + 50 * r + 30 * c; });
    EXPECT_FALSE(DetectFineTexture(&ramp.at(10, 8), 16));
}

TEST(BadColumnPixel, FineStripesAreRebuiltByTheFixedKernels) {
    for (int column : {30, 31}) {
        auto value = [](int, int col) { return 1000 + ((col & 1) ? 100 : -100); };
        Mosaic m(64, value);
        const int upper = 16 + (column & 1);
        m.at(upper, column) = 0;  // the lower pixel of the pair is part of the texture lattice
        CorrectBadColumnPixel(column, 0, 16, m.row(16), 64, 0, 0);
        EXPECT_EQ(m.at(upper, column), value(0, column)) << column;
        EXPECT_EQ(m.at(upper + 1, column), value(0, column)) << column;
    }
}

TEST(BadColumnPixel, SmoothMosaicColumnIsRebuiltWithinOnePercent) {
    // Per-colour gains over a smooth two-dimensional gradient.
    auto value = [](int r, int c) {
        const double gain[4] = {1.0, 1.6, 1.6, 0.8};
        const double base = 2000 + 400 * std::sin(r / 9.0) + 15.0 * c;
        return int(base * gain[(c & 1) + 2 * (r & 1)]);
    };
    for (int column : {20, 21, 40, 43}) {
        Mosaic m(64, value);
        for (int row = 8; row < kRows - 10; row += 2)
            Rebuild(m, column, row);
        for (int r = 9; r < kRows - 10; ++r)
            EXPECT_NEAR(m.at(r, column), value(r, column), value(r, column) / 100.0) << column << " row " << r;
    }
}

TEST(BadColumnPixel, MarkerClearsEightSamplesOnlyOnTheMarkerRows) {
    const struct {
        int row;
        int marker;
        int offset;
        bool cleared;
    } cases[] = {{16, 16, 10, true}, {16, 15, -10, true}, {16, 16, 0, false}, {16, 18, 10, false}};
    for (const auto& c : cases) {
        Mosaic m(64, [](int, int) { return 1000; });
        Rebuild(m, 30, c.row, c.marker, c.offset);
        int zeros = 0;
        for (std::uint16_t v : m.data)
            zeros += v == 0;
        EXPECT_EQ(zeros, c.cleared ? 8 : 0) << c.marker << " " << c.offset;
        if (c.cleared) {
            for (int col = 30 + c.offset - 1; col <= 30 + c.offset + 2; ++col)
                EXPECT_EQ(m.at(c.row, col) + m.at(c.row + 1, col), 0);
        }
    }
}

// Exact values from a separate transcription of the rebuild, on integer scenes that take each
// path once: the adaptive estimates alone, the fixed kernels alone, the kernels with the row
// texture restored, and the adaptive estimates with the filtered restoration. Nothing but the
// two pixels changes.
TEST(BadColumnPixel, EachPathRebuildsTheValuesOfAnIndependentTranscription) {
    const struct {
        int level, ramp, bars, hash, slope, column;
        std::uint16_t upper, lower;
    } cases[] = {{800, 0, 0, 5, 1, 23, 1606, 2413},
                 {800, 0, 0, 251, 1, 23, 2567, 3028},
                 {800, 0, 3000, 251, 1, 23, 4572, 4542},
                 {800, 400, 3000, 997, 5, 24, 6834, 7673}};
    for (const auto& c : cases) {
        Mosaic m(48, [&c](int y, int x) {
            static constexpr int kGain[4] = {4, 3, 3, 2};
            const int v = c.level * kGain[(y & 1) * 2 + (x & 1)] + c.ramp * ((x * c.slope + 2 * y) % 9) +
                          ((x / 3) & 1 ? c.bars : 0) + ((x * 37 + y * 91) % c.hash) * 7;
            return std::min(v, 65535);
        });
        const auto before = m.data;
        CorrectBadColumnPixel(c.column, 0, 14, m.row(14), 48, 0, 0);
        const int upper = 14 + (c.column & 1);
        EXPECT_EQ(m.at(upper, c.column), c.upper) << c.hash << " " << c.column;
        EXPECT_EQ(m.at(upper + 1, c.column), c.lower) << c.hash << " " << c.column;
        m.at(upper, c.column) = before[std::size_t(upper) * 48 + c.column];
        m.at(upper + 1, c.column) = before[std::size_t(upper + 1) * 48 + c.column];
        EXPECT_EQ(m.data, before);
    }
}

TEST(BadColumnPixel, ColumnsAtTheRowEndsStayInsideTheBuffer) {
    // The buffer holds exactly the rows the rebuild reads; columns 0 and 6 from either end.
    for (int column : {0, 1, 6, 7, 56, 57, 62, 63}) {
        std::vector<std::uint16_t> rows(std::size_t(18) * 64, 1500);
        std::uint16_t* start = rows.data() + std::size_t(7) * 64;
        CorrectBadColumnPixel(column, 0, 0, start, 64, 0, 0);
        EXPECT_GE(start[(column & 1) * 64 + column], 1499) << column;
    }
}

}  // namespace
}  // namespace bad_column_pixel_test
