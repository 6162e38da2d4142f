#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raw/corrections/SplitHalfResponse.h"

namespace split_half_response_test {
namespace {

constexpr int kW = 40, kRows = 60, kSplit = 20;

std::vector<std::uint16_t> Halves(int left, int right) {
    std::vector<std::uint16_t> f(std::size_t(kW) * kRows);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kW; ++c)
            f[std::size_t(r) * kW + c] = std::uint16_t(c < kSplit ? left : right);
    return f;
}

TEST(SplitHalfResponse, RightHalfMovesTowardsTheLeftHalf) {
    const struct {
        const char* name;
        int left, right, endStatsRow;
        int minShift, maxShift;  // change of the right half's samples
    } cases[] = {
        {"brighter right half", 1000, 1030, kRows, -30, -20},
        {"darker right half", 2000, 1970, kRows, 20, 30},
        {"44 measurements below 4000 are too few", 1000, 1030, 15, 0, 0},
        {"levels from 4000 up do not count", 5000, 5030, kRows, 0, 0},
    };
    for (const auto& c : cases) {
        auto f = Halves(c.left, c.right);
        MatchSplitHalfResponse(2, f.data(), kW, kW, kRows, kSplit, c.endStatsRow);
        for (int r = 0; r < kRows; r += 7) {
            EXPECT_EQ(f[std::size_t(r) * kW + kSplit - 1], c.left) << c.name;
            const int shift = f[std::size_t(r) * kW + kSplit + 3] - c.right;
            EXPECT_GE(shift, c.minShift) << c.name;
            EXPECT_LE(shift, c.maxShift) << c.name;
            EXPECT_EQ(f[std::size_t(r) * kW + kW - 1], f[std::size_t(r) * kW + kSplit]) << c.name;
        }
    }
}

TEST(SplitHalfResponse, CorrectedSamplesNeverReach65535) {
    auto f = Halves(3030, 3000);
    f[std::size_t(40) * kW + 30] = 65535;
    f[std::size_t(41) * kW + 31] = 65520;
    MatchSplitHalfResponse(2, f.data(), kW, kW, kRows, kSplit, kRows);
    EXPECT_GT(f[std::size_t(10) * kW + 30], 3000);  // a correction was applied
    EXPECT_EQ(f[std::size_t(40) * kW + 30], 65534);
    EXPECT_LE(f[std::size_t(41) * kW + 31], 65534);
}

}  // namespace
}  // namespace split_half_response_test
