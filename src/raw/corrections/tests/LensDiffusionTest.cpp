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

}  // namespace
}  // namespace lens_diffusion_test
