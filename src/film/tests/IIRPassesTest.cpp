#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "film/IIRPasses.h"

TEST(IIRPassesTest, ThreeByThreeSumsAndPseudoMedians) {
    // A 3 x 5 window, centre at row 1, column 2.
    const std::vector<std::uint16_t> u = {9, 1, 5, 7, 8, 2, 8, 6, 4, 7, 7, 3, 100, 1, 9};
    const std::uint16_t* centre = u.data() + 5 + 2;
    const std::int32_t binomial[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    EXPECT_EQ(Convolve3x3_UShort(binomial, centre, 5, 4), (1 + 10 + 7 + 16 + 24 + 8 + 3 + 200 + 1) >> 4);
    // Row medians 5, 6, 3 (spacing 1) and 8, 6, 9 (spacing 2): their medians 5 and 8.
    EXPECT_EQ(PseudoMedian3x3_UShort(5, centre, 1), 5);
    EXPECT_EQ(PseudoMedian3x3_UShort(5, centre, 2), 8);

    // Signed samples: a negative sum shifts toward minus infinity.
    const std::vector<std::int16_t> s = {-5, 0, -5, 0, 1, 0, -5, 0, -5};
    const std::int32_t diagonal[9] = {-1, 0, -1, 0, 4, 0, -1, 0, -1};
    EXPECT_EQ(Convolve3x3_Short(diagonal, s.data() + 4, 3, 3), (20 + 4) >> 3);
    const std::vector<std::int16_t> n = {0, 0, 0, 0, -1, 0, 0, 0, 0};
    EXPECT_EQ(Convolve3x3_Short(diagonal, n.data() + 4, 3, 3), -1);
    EXPECT_EQ(PseudoMedian3x3_Short(s.data() + 4, 3), -5);

    const struct {
        int a, b, c, median;
    } medians[] = {{1, 2, 3, 2}, {3, 2, 1, 2}, {2, 3, 1, 2}, {5, 5, 1, 5}, {-4, 7, 0, 0}};
    for (const auto& m : medians)
        EXPECT_EQ(Median3(m.a, m.b, m.c), m.median);
}

TEST(IIRPassesTest, FixedPointPassesAndState) {
    // b0 = 0.5, a1 = -0.5: y = x / 2 + y1 / 2 in Q12.
    const std::int32_t b[3] = {2048, 0, 0};
    const std::int32_t a[3] = {4096, -2048, 0};
    const std::uint16_t in[4] = {65535, 65535, 65535, 65535};
    std::uint16_t out[4];
    IIRForwardRow_UShort(4, in, out, b, a, 12);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[3], 61439);
    // Backward from the right end, in place.
    std::uint16_t row[4] = {0, 0, 0, 40000};
    IIRBackwardRow_UShort(4, row, row, b, a, 12);
    EXPECT_EQ(row[3], 20000);
    EXPECT_EQ(row[0], 2500);

    // The 16-bit form stores and keeps its results wrapped to 16 bits.
    const std::int32_t gain2[3] = {8192, 0, 0};
    const std::int32_t none[3] = {4096, 0, 0};
    const std::int16_t big[2] = {20000, -20000};
    std::int16_t wrapped[2];
    IIRForwardRow_Short(2, big, wrapped, gain2, none, 12);
    EXPECT_EQ(wrapped[0], std::int16_t(40000));

    // Column steps carry each column's history from row to row.
    auto* state = static_cast<IIRColumnState<float>*>(AllocIIRState16(3));
    ASSERT_NE(state, nullptr);
    const float fb[3] = {0.5f, 0, 0}, fa[3] = {1, -0.5f, 0};
    float line[3] = {2, 4, 8};
    IIRColumnStep_Float(fb, fa, line, line, state, 3);
    float next[3] = {2, 4, 8};
    IIRColumnStep_Float(fb, fa, next, next, state, 3);
    EXPECT_FLOAT_EQ(next[2], 4.0f + 2.0f);
    EXPECT_EQ(state[1].x1, 4.0f);
    FreeIIRState(state);
    EXPECT_EQ(AllocIIRState8(0), nullptr);
}
