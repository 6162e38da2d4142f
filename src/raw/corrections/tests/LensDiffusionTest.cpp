#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raw/corrections/LensDiffusion.h"

namespace lens_diffusion_test {
namespace {

constexpr int kS = 12;
using Row = std::vector<std::uint16_t>;

DiffusionWeights Identity() {
    DiffusionWeights w;
    w.centreEven = w.centreOdd = 1 << kS;
    return w;
}

TEST(LensDiffusion, WeightedSumsAtTheRowEndsAndLimits) {
    const Row above = {100, 200, 300, 400}, centre = {1000, 2000, 3000, 4000}, below = {10, 20, 30, 40};
    struct Case {
        const char* name;
        DiffusionWeights w;
        bool withAbove, withBelow;
        Row expected;
    };
    DiffusionWeights side = Identity();
    side.sideEven = side.sideOdd = 1 << (kS - 1);  // half of each horizontal neighbour
    DiffusionWeights vertical = Identity();
    vertical.aboveEven = vertical.aboveOdd = 1 << kS;  // plus the sample above
    vertical.belowEven = -(1 << kS);                   // minus the one below, even pixels
    DiffusionWeights negative = Identity();
    negative.centreEven = negative.centreOdd = -1;
    const Case cases[] = {
        {"zero weights reproduce the row", Identity(), true, true, centre},
        {"ends have one side neighbour", side, false, false, {2000, 4000, 6000, 5500}},
        {"missing rows drop their terms", vertical, true, false, {1100, 2200, 3300, 4400}},
        {"both vertical rows", vertical, true, true, {1090, 2200, 3270, 4400}},
        {"negative sums give 0", negative, true, true, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Row out(4, 7);
        CorrectLensDiffusionRow(c.w, centre.data(), out.data(), c.withAbove ? above.data() : nullptr,
                                c.withBelow ? below.data() : nullptr, 4, kS, nullptr);
        EXPECT_EQ(out, c.expected) << c.name;
    }
    // 65535 * 2^s and above give 65535.
    DiffusionWeights bright;
    bright.centreEven = bright.centreOdd = 30000;
    const Row high = {8947, 8948, 8000};
    Row out(3);
    CorrectLensDiffusionRow(bright, high.data(), out.data(), nullptr, nullptr, 3, kS, nullptr);
    EXPECT_EQ(out, (Row{65529, 65535, 58593}));
    // In place.
    Row row = centre;
    CorrectLensDiffusionRow(side, row.data(), row.data(), nullptr, nullptr, 4, kS, nullptr);
    EXPECT_EQ(row, (Row{2000, 4000, 6000, 5500}));
}

TEST(LensDiffusion, StepsAndCentreTable) {
    // A side step of 1/4 unit per pixel of a parity: the integer weight moves every fourth.
    DiffusionWeights w;
    w.sideStepEven = 16384;
    const Row centre(16, 1);
    Row out(16);
    CorrectLensDiffusionRow(w, centre.data(), out.data(), nullptr, nullptr, 16, 0, nullptr);
    // Even pixel k has side weight k / 4 and two neighbours of 1.
    EXPECT_EQ(out, (Row{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 2, 0, 2, 0}));
    // Centre knots: even weight 0 at 0 rising to 80 at 8; odd weight 10 throughout.
    const std::uint32_t table[] = {0u, 10u << 16, (80u << 16) | 8, (10u << 16) | 8, (80u << 16) | 100,
                                   (10u << 16) | 100};
    const Row ones(8, 1);
    CorrectLensDiffusionRow(DiffusionWeights{}, ones.data(), out.data(), nullptr, nullptr, 8, 0, table);
    EXPECT_EQ(Row(out.begin(), out.begin() + 8), (Row{0, 10, 20, 10, 40, 10, 60, 10}));
}

// Damaged calibration data can give weights whose accumulators leave their 32-bit range along
// the row (an above weight of -32768 falling by 32128/65536 per even pixel overflows at once):
// every kernel refuses such a row and passes it on unchanged. The last weights that fit still
// correct.
TEST(LensDiffusion, RowsWhoseWeightsLeaveTheirRangeAreRefused) {
    const Row centre = {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000};
    const Row above(8, 100);
    struct Case {
        const char* name;
        std::int16_t DiffusionWeights::*field;
        std::int16_t DiffusionWeights::*step;
        std::int16_t start, perPixel;
        bool fits;
    };
    const Case cases[] = {
        {"above falls below the range", &DiffusionWeights::aboveEven, &DiffusionWeights::verticalStepEven, -32768,
         -32128, false},
        {"below rises above it", &DiffusionWeights::belowOdd, &DiffusionWeights::verticalStepOdd, 32767, 16384,
         false},
        {"side rises above it", &DiffusionWeights::sideOdd, &DiffusionWeights::sideStepOdd, 32767, 16384, false},
        {"four even steps to the very top", &DiffusionWeights::sideEven, &DiffusionWeights::sideStepEven, 32767,
         16383, true},
        {"no steps at the bottom", &DiffusionWeights::aboveEven, &DiffusionWeights::verticalStepEven, -32768, 0,
         true},
    };
    for (const Case& c : cases) {
        DiffusionWeights w = Identity();
        w.*c.field = c.start;
        w.*c.step = c.perPixel;
        EXPECT_EQ(DiffusionWeightsFitRow(w, 8), c.fits) << c.name;
        for (int kernel = 0; kernel < 4; ++kernel) {
            Row out(8, 7);
            const bool corrected =
                kernel == 0   ? CorrectLensDiffusionRow(w, centre.data(), out.data(), above.data(), above.data(), 8, kS, nullptr)
                : kernel == 1 ? CorrectLensDiffusionRowBoosted(w, centre.data(), out.data(), above.data(), above.data(),
                                                               8, kS, nullptr)
                              : CorrectLensDiffusionRowReference(kernel == 3, w, centre.data(), out.data(), above.data(),
                                                                 above.data(), 8, kS, nullptr);
            EXPECT_EQ(corrected, c.fits) << c.name << " kernel " << kernel;
            if (!c.fits) {
                EXPECT_EQ(out, centre) << c.name << " kernel " << kernel;
            }
        }
    }
}

TEST(LensDiffusion, BoostRaisesOnlyBrighterNeighbours) {
    DiffusionWeights w = Identity();
    w.aboveEven = w.aboveOdd = 1 << (kS - 2);  // 1/4
    w.boostEven = w.boostOdd = 32767;          // ~ +0.5 per unit of excess / 65536
    const Row centre = {4000, 4000}, darker = {1000, 1000}, brighter = {8000, 8000};
    Row plain(2), boosted(2);
    CorrectLensDiffusionRow(w, centre.data(), plain.data(), darker.data(), nullptr, 2, kS, nullptr);
    CorrectLensDiffusionRowBoosted(w, centre.data(), boosted.data(), darker.data(), nullptr, 2, kS, nullptr);
    EXPECT_EQ(boosted, plain);
    EXPECT_EQ(plain[0], 4250);
    CorrectLensDiffusionRowBoosted(w, centre.data(), boosted.data(), brighter.data(), nullptr, 2, kS, nullptr);
    // weight = (1024 * (4096 + (32767 * 4000 >> 16))) >> 12 = 1024 + 499 = 1523 (/4096).
    EXPECT_EQ(boosted[0], (4000 * 4096 + 1523 * 8000) >> kS);
}

TEST(LensDiffusion, LevelParabolasLowerTheBelowWeights) {
    const struct {
        int row;
        std::int16_t levels[9];
        int evenDrop, oddDrop;
    } cases[] = {
        {50, {0, 0, 0, 100, 50, 100, 0, 0, 0}, 50, 0},
        {0, {0, 0, 0, 100, 50, 100, 0, 0, 0}, 100, 0},
        {51, {0, 0, 0, 100, 50, 100, 0, 0, 0}, 0, 50},
        {37, {7, 7, 7, 0, 0, 0, 0, 0, 0}, 7, 0},
        {100, {0, 0, 0, 100, 50, 30, 0, 0, 0}, 30, 0},
    };
    for (const auto& c : cases) {
        DiffusionWeights w;
        w.belowEven = 1000;
        w.belowOdd = 2000;
        ApplyDiffusionLevels(c.row, 100, w, c.levels);
        EXPECT_EQ(w.belowEven, 1000 - c.evenDrop) << c.row;
        EXPECT_EQ(w.belowOdd, 2000 - c.oddDrop) << c.row;
    }
}

// Random rows, weights, steps and knot tables (rising and falling weights, odd knots apart from
// the even ones, uneven spacing): the pixel-pair form against the plain one, in place and not.
TEST(LensDiffusion, FastFormMatchesThePlainOne) {
    std::uint32_t seed = 5;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const auto weight = [&](int range) { return std::int16_t(int(next(std::uint32_t(2 * range + 1))) - range); };
    for (int round = 0; round < 90; ++round) {
        const int width = round < 8 ? round + 1 : round < 24 ? round - 8 + 9 : 3 + int(next(900));
        const int shift = 10 + int(next(5));
        // Later rounds: vertical weights large enough that a pixel's sum can pass 32 bits,
        // and steps that carry the weights round their 32-bit range.
        const int vertical = round >= 60 && round % 2 ? 16000 : 2000;
        DiffusionWeights w;
        w.aboveEven = weight(vertical), w.belowEven = weight(vertical), w.aboveOdd = weight(vertical),
        w.belowOdd = weight(vertical);
        w.verticalStepEven = weight(round >= 75 ? 32767 : 3000), w.verticalStepOdd = weight(3000);
        w.sideEven = weight(1500), w.sideOdd = weight(1500), w.sideStepEven = weight(3000), w.sideStepOdd = weight(3000);
        w.centreEven = std::int16_t(1 << shift), w.centreOdd = std::int16_t((1 << shift) + weight(500));
        w.boostOdd = round % 3 == 0 ? 0 : weight(20000);
        w.boostEven = weight(20000);
        std::vector<std::uint32_t> table;
        int position = 0;
        while (true) {
            const std::uint32_t odd = std::uint32_t(position + int(next(3)));
            table.push_back(std::uint32_t(position) | (next(65536) << 16));
            table.push_back(odd | (next(65536) << 16));
            if (position > width)
                break;
            position += 1 + int(next(round % 2 ? 40 : 300));
        }
        const std::size_t n = std::size_t(width);
        Row centre(n), above(n), below(n);
        for (std::size_t k = 0; k < centre.size(); ++k) {
            centre[k] = std::uint16_t(next(65536));
            above[k] = std::uint16_t(next(65536));
            below[k] = std::uint16_t(next(4) == 0 ? 65535 : next(30000));
        }
        const bool boosted = w.boostOdd != 0;
        for (const std::uint32_t* t : {static_cast<const std::uint32_t*>(nullptr), static_cast<const std::uint32_t*>(table.data())}) {
            Row fast(centre.size()), plain(centre.size());
            (boosted ? CorrectLensDiffusionRowBoosted : CorrectLensDiffusionRow)(w, centre.data(), fast.data(),
                                                                                 above.data(), below.data(), width,
                                                                                 shift, t);
            CorrectLensDiffusionRowReference(boosted, w, centre.data(), plain.data(), above.data(), below.data(),
                                             width, shift, t);
            ASSERT_EQ(fast, plain) << "round " << round << (t ? " with table" : "");
            Row inPlace = centre;
            (boosted ? CorrectLensDiffusionRowBoosted : CorrectLensDiffusionRow)(
                w, inPlace.data(), inPlace.data(), round % 4 == 1 ? nullptr : above.data(), below.data(), width, shift, t);
            CorrectLensDiffusionRowReference(boosted, w, centre.data(), plain.data(),
                                             round % 4 == 1 ? nullptr : above.data(), below.data(), width, shift, t);
            ASSERT_EQ(inPlace, plain) << "in place, round " << round;
        }
    }
}

}  // namespace
}  // namespace lens_diffusion_test
