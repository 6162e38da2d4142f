#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "raw/develop/RawCorrectionContext.h"
#include "raw/develop/RowBlackCorrection.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace row_black_correction_test {

// A frame with its correction context: dark columns 40..51 (used 41..50), pattern area
// columns 1..59 of rows 0..8.
struct Frame {
    int width, height;
    std::vector<std::uint16_t> pixels;
    RawCorrectionContext context;

    Frame(int w, int h, std::uint16_t value) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, value) {
        InitRawCorrection(&context);
        SetRawCorrectionGeometry(&context, h, w, 0, 0, 0, 0);
        SetCorrectionAreas(&context, 0, 1, 9, std::min(w - 1, 59), 10, 40, h, 52);
        SetCorrectionImage(&context, pixels.data());
    }
    ~Frame() { FreeRawCorrection(&context); }
    std::uint16_t& at(int row, int column) { return pixels[static_cast<std::size_t>(row) * width + column]; }
    // Dark columns of `row` with a mean level of tenths / 10: the first columns from
    // column 40 on are one above the rest, in runs the median filter keeps.
    void SetDarkLevel(int row, int tenths) {
        const int base = tenths / 10, raised = tenths % 10;
        for (int col = 40; col < 52; ++col)
            at(row, col) = static_cast<std::uint16_t>(base + (col - 40 <= raised && raised > 0 ? 1 : 0));
    }
};

struct Recorder : IRawFrameOwner {
    std::vector<std::pair<int, int>> marked;
    void MarkSaturatedPixel(int row, int column) override { marked.emplace_back(row, column); }
};

TEST(RawCorrectionContext, FixedPointScaleAndDrift) {
    const struct {
        double value;
        int mantissa, shift;
    } scales[] = {{0.5, 16384, 15}, {1.0, 1, 0}, {-1.0, 0, 0}, {0.0, 0, 0}};
    for (const auto& s : scales) {
        Frame f(64, 8, 0);
        SetDarkFrameScale(&f.context, s.value);
        EXPECT_EQ(f.context.scaleMantissa, s.mantissa) << s.value;
        EXPECT_EQ(f.context.scaleShift, s.shift) << s.value;
    }
    const struct {
        double value;
        int mantissa, preShift, shift;
    } drifts[] = {{0.0, 0, 8, 15}, {1.0, 1, 0, 0}, {-0.5, 0, 0, 0}, {0.25, 16384, 8, 8}};
    for (const auto& d : drifts) {
        Frame f(64, 8, 0);
        SetDarkDrift(&f.context, d.value);
        EXPECT_EQ(f.context.driftMantissa, d.mantissa) << d.value;
        EXPECT_EQ(f.context.driftPreShift, d.preShift) << d.value;
        EXPECT_EQ(f.context.driftShift, d.shift) << d.value;
        EXPECT_EQ(f.context.driftFactor, d.value);
    }
}

TEST(RawCorrectionContext, HeightShiftAndColumnBuffer) {
    const std::pair<int, int> shifts[] = {{4160, 12}, {5504, 12}, {2684, 11}, {100, 6}, {3, 1}};
    RawCorrectionContext context;
    InitRawCorrection(&context);
    for (const auto& [height, shift] : shifts) {
        SetRawCorrectionGeometry(&context, height, 64, 0, 0, 0, 0);
        EXPECT_EQ(context.heightShift, shift) << height;
    }
    void* buffer = GetColumnBuffer(&context);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 16, 0u);
    SetRawCorrectionGeometry(&context, 100, 64, 4, 5, 6, 7);
    EXPECT_EQ(GetColumnBuffer(&context), buffer);
    EXPECT_EQ(context.rightMargin, 7);
    SetRawCorrectionGeometry(&context, 100, 80, 4, 5, 6, 7);
    EXPECT_NE(GetColumnBuffer(&context), buffer);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(GetColumnBuffer(&context)) % 16, 0u);
    FreeRawCorrection(&context);
    EXPECT_EQ(GetColumnBuffer(&context), nullptr);
}

TEST(RawCorrectionContext, BlackRowFromDarkRows) {
    // Wider than 4000: the estimate starts at column 400 whatever the pattern area says.
    {
        Frame f(4100, 6, 200);
        SetCorrectionAreas(&f.context, 0, 1, 9, 4099, 10, 40, 6, 52);
        for (int r = 3; r <= 4; ++r)
            for (int col = 0; col < 400; ++col)
                f.at(r, col) = 1000;
        EstimateColumnBlackRow(&f.context);
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(f.context.BlackRow()[k], 200) << k;
        EXPECT_EQ(f.context.BlackRow()[4100 + 4 + 7], 200);
        EXPECT_EQ(MeanColumnBlack(&f.context), 200);
    }
    // A bright row-2 neighbourhood drops the column; a class with no column left is 0.
    {
        Frame f(60, 6, 200);
        f.at(3, 27) = f.at(4, 27) = 5000;
        f.at(2, 27) = 30000;
        for (int col = 13; col < 60; col += 20)
            f.at(2, col) = 30000;
        EstimateColumnBlackRow(&f.context);
        const std::uint16_t* black = f.context.BlackRow();
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(black[k], (k >= 12 && k <= 14) ? 0 : 200) << k;
        EXPECT_EQ(black[53], 0);
    }
}

// The black calibration step estimates the 20-column pattern from the first 32 rows whatever
// the pattern area's own end row, then measures the noise left in the pattern area (type 1)
// or makes the estimate the subtracted pattern (type 2); other types change nothing.
TEST(RawCorrectionContext, DarkReferenceMeasurementByType) {
    auto build = [](Frame& f) {
        for (int r = 0; r < f.height; ++r)
            for (int c = 0; c < f.width; ++c) {
                const bool high = c % 20 >= 10;
                std::uint16_t v = 1000;
                if (r < 9)
                    v = static_cast<std::uint16_t>(1000 + (r % 2 ? 20 : 0));  // flat rows, one row in two raised
                else if (r < 32)
                    v = static_cast<std::uint16_t>(high ? 1008 : 1000);  // the pattern
                else
                    v = static_cast<std::uint16_t>(high ? 1000 : 1008);  // rows past 32 hold the opposite
                f.at(r, c) = v;
            }
    };
    // 23 rows of +-4 over 32 rows: (-92 + 16) / 32 = -2 and (92 + 16) / 32 = 3, less the smallest.
    std::uint16_t expected[20];
    for (int i = 0; i < 20; ++i)
        expected[i] = i < 10 ? 0 : 5;
    {
        Frame f(64, 40, 0);
        build(f);
        MeasureDarkReference(&f.context, 1);
        EXPECT_EQ(f.context.patternRowEnd, 9);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(f.context.storedPattern[i], expected[i]) << i;
        // Sample deviation of the 504 differences of rows 0..8, columns 3..58: 10.257...
        EXPECT_EQ(f.context.measuredNoise, 10);
        EXPECT_EQ(f.context.workingPattern, nullptr);
    }
    {
        Frame f(64, 40, 0);
        build(f);
        MeasureDarkReference(&f.context, 2);
        EXPECT_EQ(f.context.patternRowEnd, 9);
        ASSERT_EQ(f.context.patternLength, 20u);
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(f.context.workingPattern[i], expected[i]) << i;
            EXPECT_EQ(f.context.storedPattern[i], 0) << i;
        }
        EXPECT_EQ(f.context.measuredNoise, 0);
    }
    for (int type : {0, 3, 4}) {
        Frame f(64, 40, 0);
        build(f);
        MeasureDarkReference(&f.context, type);
        EXPECT_EQ(f.context.workingPattern, nullptr) << type;
        EXPECT_EQ(f.context.measuredNoise, 0) << type;
        EXPECT_EQ(f.context.storedPattern[15], 0) << type;
    }
}

TEST(RawCorrectionContext, RampsKeepTheirItemsForTheSameCount) {
    Frame f(64, 300, 0);
    const std::uint16_t columns[] = {5, 9};
    InitColumnRamps(&f.context, 2, columns);
    int count = 0;
    RampItem* items = GetRampItems(&f.context, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(items[1].column, 9);
    EXPECT_EQ(items[1].startRow, 300);
    EXPECT_EQ(items[1].endRow, 300);
    items[0].startValue = 7;
    InitColumnRamps(&f.context, 2, nullptr);
    EXPECT_EQ(GetRampItems(&f.context, &count)[0].startValue, 7);
}

// Saturated pixels (65280 and up) from a column up to the next 16-byte boundary of the row
// are reported to the owner; the boundary pixel itself and those after it are not.
TEST(RowBlackCorrection, SaturationBeforeTheAlignedColumn) {
    alignas(16) std::uint16_t row[24];
    for (int i = 0; i < 24; ++i)
        row[i] = static_cast<std::uint16_t>(i % 2 ? 65280 : 65279);
    row[3] = 65535;
    Recorder owner;
    CheckSaturationToAlignment(&owner, row, 7, 2);  // columns 2..7; column 8 is aligned
    EXPECT_EQ(owner.marked, (std::vector<std::pair<int, int>>{{7, 3}, {7, 5}, {7, 7}}));
    owner.marked.clear();
    CheckSaturationToAlignment(&owner, row, 7, 8);  // already aligned: nothing to check
    EXPECT_TRUE(owner.marked.empty());
    CheckSaturationToAlignment(nullptr, row, 7, 1);
}

TEST(RowBlackCorrection, TypeOneWaitsForEnoughRowsWithADarkFrame) {
    Frame f(64, 200, 300);
    std::vector<std::uint16_t> dark(f.pixels.size(), 10);
    SetCorrectionDarkFrame(&f.context, dark.data(), 10, 2, 1);
    EXPECT_FALSE(PrepareRowCorrection(1, &f.context, 164));
    EXPECT_EQ(f.context.correctionType, 0);
    EXPECT_EQ(f.context.lastAppliedRow, kNothingApplied);
    EXPECT_EQ(f.context.patternLength, 0u);
    EXPECT_TRUE(PrepareRowCorrection(1, &f.context, 165));
    EXPECT_EQ(f.context.correctionType, 1);
    EXPECT_EQ(f.context.lastAppliedRow, 0);
    EXPECT_EQ(f.context.lastPreparedRow, 165);
    EXPECT_EQ(f.context.patternLength, 20u);
    EXPECT_FALSE(PrepareRowCorrection(5, &f.context, 165));
    EXPECT_FALSE(PrepareRowCorrection(103, &f.context, 165));
}

TEST(RowBlackCorrection, ZeroDivisorsKeepThePreviousFactors) {
    // Type 1 without black-shot mean and noise: the fixed-point factors stay as they were.
    {
        Frame f(64, 200, 300);
        for (int r = 0; r < 200; ++r)
            f.SetDarkLevel(r, 5000 + 3 * r);
        std::vector<std::uint16_t> dark(f.pixels.size(), 10);
        SetCorrectionDarkFrame(&f.context, dark.data(), 0, 0, 1);
        SetDarkFrameScale(&f.context, 0.5);
        SetDarkDrift(&f.context, 0.25);
        ASSERT_TRUE(PrepareRowCorrection(1, &f.context, 200));
        EXPECT_EQ(f.context.scaleMantissa, 16384);
        EXPECT_EQ(f.context.scaleShift, 15);
        EXPECT_EQ(f.context.driftFactor, 0.25);
        // A later band whose drift fit is 0 keeps the factor and the dark sums.
        for (int r = 0; r < 200; ++r)
            f.SetDarkLevel(r, 5000);
        f.context.DarkSums()[5] = 1234;
        f.context.blackShotMean = 100;
        UpdateRowDrift(&f.context, 200 + 1);
        EXPECT_EQ(f.context.driftFactor, 0.25);
        EXPECT_EQ(f.context.DarkSums()[5], 1234);
    }
    // Type 4 with a black shot without spread: the dark scale stays.
    {
        Frame f(64, 20, 1000);
        std::vector<std::uint16_t> dark(f.pixels.size(), 7);
        SetCorrectionDarkFrame(&f.context, dark.data(), 0, 0, 0);
        SetCorrectionMargins(&f.context, 6, 0, 0, 0);
        ASSERT_TRUE(PrepareRowCorrection(4, &f.context, 20));
        f.context.darkScale4096 = 777;
        for (int r = 1; r <= 5; ++r)
            ApplyRowCorrection(&f.context, r);
        EXPECT_EQ(f.context.darkScale4096, 777);
    }
    // An empty pattern area and a single sample give 0, not a division by zero.
    {
        Frame f(64, 8, 100);
        SetCorrectionAreas(&f.context, 2, 10, 2, 12, 0, 40, 8, 52);
        std::int16_t pattern[20];
        EstimateColumnPattern(&f.context, pattern);
        for (std::int16_t v : pattern)
            EXPECT_EQ(v, 0);
        SetCorrectionAreas(&f.context, 2, 10, 3, 13, 0, 40, 8, 52);
        double sigma = -1.0;
        EXPECT_EQ(MeasurePatternOffset(&f.context, &sigma), 100);
        EXPECT_EQ(sigma, 0.0);
    }
}

TEST(RowBlackCorrection, DriftFitIsClampedExceptForTypeTwo) {
    const struct {
        int type;
        int tenthsPerRow;
        double expected;
    } cases[] = {
        {2, -2, -0.2}, {3, -2, 0.0}, {4, -2, 0.0}, {104, -2, 0.0},
        {2, 15, 1.5},  {3, 15, 0.7}, {4, 15, 0.7}, {104, 15, 0.7},
    };
    for (const auto& c : cases) {
        Frame f(64, 20, 500);
        for (int r = 10; r < 15; ++r)
            f.SetDarkLevel(r, 5000 + c.tenthsPerRow * (r - 10));
        ASSERT_TRUE(PrepareRowCorrection(c.type, &f.context, 15));
        EXPECT_NEAR(f.context.driftPerRow, c.expected, 1e-9) << c.type << " " << c.tenthsPerRow;
        UpdateRowDrift(&f.context, 15);
        EXPECT_NEAR(f.context.driftPerRow, c.tenthsPerRow < 0 ? 0.0 : 0.7, 1e-9) << "update " << c.type;
    }
}

TEST(RowBlackCorrection, PixelsBelowTheirBlack) {
    const struct {
        int type;
        std::int16_t expected;
    } cases[] = {{2, 0}, {3, 0}, {4, -50}, {104, -50}};
    for (const auto& c : cases) {
        Frame f(64, 20, 200);
        for (int col = 0; col < 64; ++col)
            f.at(12, col) = 150;
        ASSERT_TRUE(PrepareRowCorrection(c.type, &f.context, 20));
        const std::uint16_t zeros[20] = {};
        SetWorkingPattern(&f.context, zeros);
        ApplyRowCorrection(&f.context, 12);
        EXPECT_EQ(static_cast<std::int16_t>(f.at(12, 30)), c.expected) << c.type;
        // Applying the same row again leaves it alone.
        ApplyRowCorrection(&f.context, 12);
        EXPECT_EQ(static_cast<std::int16_t>(f.at(12, 30)), c.expected) << c.type;
        // An earlier row is no longer corrected.
        ApplyRowCorrection(&f.context, 11);
        EXPECT_EQ(f.at(11, 30), 200) << c.type;
    }
    // Type 1: a black of pattern 100 with no dark scale and no drift.
    Frame f(64, 200, 300);
    std::vector<std::uint16_t> dark(f.pixels.size(), 0);
    SetCorrectionDarkFrame(&f.context, dark.data(), 10, 2, 1);
    ASSERT_TRUE(PrepareRowCorrection(1, &f.context, 200));
    std::uint16_t pattern[20];
    std::fill(std::begin(pattern), std::end(pattern), std::uint16_t{100});
    SetWorkingPattern(&f.context, pattern);
    f.at(20, 30) = 60;
    f.at(20, 31) = 160;
    ApplyRowCorrection(&f.context, 20);
    EXPECT_EQ(f.at(20, 30), 0);
    EXPECT_EQ(f.at(20, 31), 60);
}

TEST(RowBlackCorrection, TypeOneScalesDarkAndGain) {
    Frame f(64, 200, 1000);
    std::vector<std::uint16_t> dark(f.pixels.size(), 40);
    std::vector<std::uint16_t> gain(f.pixels.size(), 0x10000 / 2 + 0x4000);  // 1.5
    SetCorrectionDarkFrame(&f.context, dark.data(), 10, 2, 1);
    SetCorrectionGainFrame(&f.context, gain.data());
    ASSERT_TRUE(PrepareRowCorrection(1, &f.context, 200));
    const std::uint16_t zeros[20] = {};
    SetWorkingPattern(&f.context, zeros);
    SetDarkFrameScale(&f.context, 0.5);
    SetDarkDrift(&f.context, -1.0);  // no drift term
    ApplyRowCorrection(&f.context, 30);
    // 1000 - 40 / 2 = 980, times 1.5.
    EXPECT_EQ(f.at(30, 10), 1470);
    EXPECT_EQ(f.context.DarkSums()[10], 40);
    EXPECT_EQ(f.at(31, 10), 1000);
}

TEST(RowBlackCorrection, DriftRaisesTheBlackRowEverySecondOrThirdRow) {
    Frame f(64, 40, 300);
    for (int r = 5; r < 40; ++r)
        f.at(r, 30) = 1000;
    ASSERT_TRUE(PrepareRowCorrection(3, &f.context, 40));
    f.context.driftPerRow = 0.4;
    std::vector<int> raised;
    std::uint16_t before = f.context.BlackRow()[30];
    for (int r = 5; r <= 24; ++r) {
        ApplyRowCorrection(&f.context, r);
        // The row uses the black before its own increment.
        EXPECT_EQ(f.at(r, 30), 1000 - before) << r;
        const std::uint16_t after = f.context.BlackRow()[30];
        EXPECT_LE(after - before, 1);
        if (after != before)
            raised.push_back(r);
        before = after;
    }
    ASSERT_GE(raised.size(), 7u);
    for (std::size_t k = 1; k < raised.size(); ++k) {
        const int gap = raised[k] - raised[k - 1];
        EXPECT_TRUE(gap == 2 || gap == 3) << raised[k];
    }
}

TEST(RowBlackCorrection, RampLowersItsColumnEveryTenRows) {
    Frame f(64, 240, 300);
    const std::uint16_t columns[] = {30};
    InitColumnRamps(&f.context, 1, columns);
    RampItem& item = GetRampItems(&f.context, nullptr)[0];
    item.startRow = 100;
    item.endRow = 200;
    item.startValue = 0;
    item.endValue = 10;
    ASSERT_TRUE(PrepareRowCorrection(4, &f.context, 240));
    std::vector<int> lowered;
    std::uint16_t before = f.context.BlackRow()[30];
    for (int r = 1; r < 225; ++r) {
        ApplyRowCorrection(&f.context, r);
        if (f.context.BlackRow()[30] != before)
            lowered.push_back(r);
        before = f.context.BlackRow()[30];
    }
    const std::vector<int> expected = {109, 119, 129, 139, 149, 159, 169, 179, 189, 199, 209, 219};
    EXPECT_EQ(lowered, expected);
    EXPECT_EQ(f.context.BlackRow()[31], 300);
}

TEST(RowBlackCorrection, BlackGainRowLimitsAndSums) {
    Frame f(64, 20, 1000);
    std::vector<std::uint16_t> gain(f.pixels.size(), 0x8000);
    SetCorrectionGainFrame(&f.context, gain.data());
    SetCorrectionMargins(&f.context, 0, 2, 0, 2);
    ASSERT_TRUE(PrepareRowCorrection(4, &f.context, 20));
    for (int col = 0; col < 64; ++col)
        f.at(10, col) = 41000;
    f.at(10, 33) = 65300;
    const std::uint16_t channelGains[2] = {14336, 8192};
    std::uint32_t sums[2] = {1, 1};
    Recorder owner;
    ApplyBlackGainRow(channelGains, &f.context, 10, sums, &owner);
    EXPECT_EQ(f.at(10, 2), 65534);   // 40000 x 1.75 = 70000
    EXPECT_EQ(f.at(10, 3), 40000);
    EXPECT_EQ(f.at(10, 33), 64300);
    EXPECT_EQ(f.at(10, 0), 41000);   // outside the image area
    EXPECT_EQ(f.at(10, 63), 41000);
    EXPECT_EQ(sums[0], 30u * 65534u);
    EXPECT_EQ(sums[1], 29u * 40000u + 64300u);
    ASSERT_EQ(owner.marked.size(), 1u);
    EXPECT_EQ(owner.marked[0], std::make_pair(10, 33));
    // A row at or below the last one applied gives zero sums and changes nothing.
    ApplyBlackGainRow(channelGains, &f.context, 10, sums, &owner);
    EXPECT_EQ(sums[0], 0u);
    EXPECT_EQ(f.at(10, 3), 40000);
}

TEST(RowBlackCorrection, BlackGainRowOfRandomValuesMatchesItsFormula) {
    // Large gains make the 32-bit products wrap; every column is checked against the formula.
    // Dark values below 65536 scale to black levels past 16 bits, which leave 0.
    for (const auto& [left, darkRange] : {std::pair{3, 4000u}, std::pair{8, 4000u}, std::pair{8, 65536u}}) {
        Frame f(77, 12, 0);
        std::vector<std::uint16_t> dark(f.pixels.size()), gain(f.pixels.size());
        std::uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<std::uint16_t>(seed >> 16);
        };
        for (auto& v : f.pixels)
            v = next();
        for (auto& v : dark)
            v = static_cast<std::uint16_t>(next() % darkRange);
        for (auto& v : gain)
            v = next();
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 77; ++col)
                f.at(r, col) = 900;
        SetCorrectionDarkFrame(&f.context, dark.data(), 0, 0, 0);
        SetCorrectionGainFrame(&f.context, gain.data());
        SetCorrectionMargins(&f.context, 0, left, 0, 1);
        ASSERT_TRUE(PrepareRowCorrection(4, &f.context, 6));
        f.context.darkScale4096 = 40000;
        f.context.driftPerRow = 0.0;
        const std::uint16_t channelGains[2] = {65535, 12345};
        std::vector<std::uint16_t> expected(77);
        for (int col = 0; col < 77; ++col) {
            const std::uint32_t v = f.at(9, col);
            if (col < left || col >= 76) {
                expected[col] = static_cast<std::uint16_t>(v);
                continue;
            }
            const std::int32_t o = static_cast<std::int32_t>(v) -
                                   (f.context.BlackRow()[col] + static_cast<std::int32_t>((dark[9 * 77 + col] * 40000u) >> 12));
            std::uint32_t result = 0;
            if (o > 0)
                result = ((((gain[9 * 77 + col] * static_cast<std::uint32_t>(o)) >> 15) * channelGains[col & 1]) >> 13);
            expected[col] = static_cast<std::uint16_t>(result >= 65535 ? 65534 : result);
        }
        std::uint32_t sums[2];
        ApplyBlackGainRow(channelGains, &f.context, 9, sums, nullptr);
        std::uint32_t even = 0, odd = 0;
        for (int col = 0; col < 77; ++col) {
            EXPECT_EQ(f.at(9, col), expected[col]) << "left " << left << " column " << col;
            if (col >= left && col < 76)
                (col & 1 ? odd : even) += expected[col];
        }
        EXPECT_EQ(sums[0], even);
        EXPECT_EQ(sums[1], odd);
    }
}

TEST(RowBlackCorrection, TypeFourMeasuresTheDarkScaleOnTheLastTopRow) {
    // Dark rows 3 and 4 carry an irregular column pattern that the 20-column black row
    // cannot remove; the black shot has twice its spread.
    Frame f(64, 20, 2000);
    std::vector<std::uint16_t> dark(f.pixels.size(), 0);
    for (int r = 3; r <= 4; ++r)
        for (int col = 0; col < 64; ++col) {
            const int wiggle = (col * 7919 + r * 13) % 21 - 10;
            f.at(r, col) = static_cast<std::uint16_t>(1000 + wiggle);
            dark[static_cast<std::size_t>(r) * 64 + col] = static_cast<std::uint16_t>(2 * wiggle + 5 * (col % 3));
        }
    SetCorrectionDarkFrame(&f.context, dark.data(), 0, 0, 3);
    SetCorrectionMargins(&f.context, 6, 0, 0, 0);
    SetCorrectionAreas(&f.context, 0, 0, 9, 63, 10, 40, 20, 52);
    ASSERT_TRUE(PrepareRowCorrection(4, &f.context, 20));
    for (int r = 1; r <= 5; ++r)
        ApplyRowCorrection(&f.context, r);
    // The same statistics over the corrected dark rows, computed here.
    double sr = 0, srr = 0, ss = 0, sss = 0;
    int n = 0;
    for (int r = 3; r <= 4; ++r)
        for (int col = 0; col < 64; ++col) {
            const double corrected = static_cast<std::int16_t>(f.at(r, col));
            const double shot = static_cast<std::int16_t>(dark[static_cast<std::size_t>(r) * 64 + col]);
            sr += corrected;
            srr += corrected * corrected;
            ss += shot;
            sss += shot * shot;
            ++n;
        }
    const double varR = (srr - sr * sr / n) / (n - 1), varS = (sss - ss * ss / n) / (n - 1);
    const double residual = std::sqrt(varR - 9.0);
    const int expectedScale = static_cast<int>(static_cast<int>(residual) * 4096.0 / std::sqrt(varS - 9.0) + 0.5);
    ASSERT_GT(static_cast<int>(residual), 0);
    EXPECT_EQ(GetResidualNoise(&f.context), static_cast<int>(residual));
    EXPECT_EQ(f.context.darkScale4096, expectedScale);
    // Image rows then subtract the scaled black shot.
    const std::uint16_t black = f.context.BlackRow()[8];
    dark[10 * 64 + 8] = 100;
    ApplyRowCorrection(&f.context, 10);
    EXPECT_EQ(f.at(10, 8), 2000 - ((100 * expectedScale) >> 12) - black);
}

// Types 2, 3 and 4 against an independent model of the corrections (tests/row_corrections_model.py).
TEST(RowBlackCorrection, AgreesWithTheModelBitForBit) {
    if (std::system("python3 --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not available";
    const int width = 90, height = 40;
    const int types[] = {2, 3, 4};
    std::vector<std::unique_ptr<Frame>> frames;
    std::vector<std::vector<std::uint16_t>> darks;
    std::string command =
        std::string("python3 '") + TestPath("VANTREL_TEST_FOLDER") + "/row_corrections_model.py'";
    for (const int type : types) {
        frames.push_back(std::make_unique<Frame>(width, height, 0));
        Frame& f = *frames.back();
        darks.emplace_back(f.pixels.size());
        std::vector<std::uint16_t>& dark = darks.back();
        std::uint32_t seed = 77u + static_cast<std::uint32_t>(type);
        auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
        };
        for (int r = 0; r < height; ++r)
            for (int col = 0; col < width; ++col) {
                const int level = r < 8 ? 1000 + r / 3 : 1000 + 60 * col + 40 * r;
                f.at(r, col) = static_cast<std::uint16_t>(level + next(40) + (col % 20) * 3);
                dark[static_cast<std::size_t>(r) * width + col] = static_cast<std::uint16_t>(next(101) - 50);
            }
        // Dark columns rising by 0.7 a row.
        for (int r = 0; r < height; ++r)
            for (int col = 72; col < 88; ++col)
                f.at(r, col) = static_cast<std::uint16_t>(1000 + r * 7 / 10 + next(9));
        f.at(12, 30) = 900;  // below its black
        SetCorrectionMargins(&f.context, 6, 4, 0, 20);
        SetCorrectionAreas(&f.context, 0, 4, 8, 70, 8, 72, height, 88);
        SetCorrectionDarkFrame(&f.context, dark.data(), 0, 0, 9);
        const std::uint16_t rampColumns[] = {31, 44};
        InitColumnRamps(&f.context, 2, rampColumns);
        RampItem* items = GetRampItems(&f.context, nullptr);
        items[0] = {31, 0, 0, 5, 0};
        items[1] = {44, 10, 30, 0, 7};

        const std::string base = ::testing::TempDir() + "row_model_" + std::to_string(type);
        std::ofstream out(base + ".case", std::ios::binary);
        const std::int32_t header[16] = {type, width, height, 6, 4, 20, 0, 4, 8, 70, 8, 72, 88, 9, 2, 0};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(f.pixels.data()), static_cast<std::streamsize>(f.pixels.size() * 2));
        out.write(reinterpret_cast<const char*>(dark.data()), static_cast<std::streamsize>(dark.size() * 2));
        for (int i = 0; i < 2; ++i) {
            const std::uint16_t item[5] = {items[i].column, items[i].startRow, items[i].endRow, items[i].startValue,
                                           items[i].endValue};
            out.write(reinterpret_cast<const char*>(item), sizeof item);
        }
        command += " '" + base + ".case' '" + base + ".out'";
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (std::size_t t = 0; t < frames.size(); ++t) {
        Frame& f = *frames[t];
        std::vector<std::uint16_t> expected(f.pixels.size());
        std::ifstream in(::testing::TempDir() + "row_model_" + std::to_string(types[t]) + ".out", std::ios::binary);
        in.read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(expected.size() * 2));
        ASSERT_TRUE(in) << types[t];
        ASSERT_TRUE(PrepareRowCorrection(types[t], &f.context, height));
        for (int r = 1; r < height; ++r)
            ApplyRowCorrection(&f.context, r);
        int mismatches = 0;
        for (std::size_t i = 0; i < expected.size() && mismatches < 5; ++i)
            if (f.pixels[i] != expected[i]) {
                ++mismatches;
                ADD_FAILURE() << "type " << types[t] << " row " << i / width << " column " << i % width << ": "
                              << f.pixels[i] << " model " << expected[i];
            }
        EXPECT_NE(f.pixels, std::vector<std::uint16_t>(f.pixels.size(), 0));
    }
    EXPECT_GT(frames[2]->context.darkScale4096, 0);
}

}  // namespace row_black_correction_test
