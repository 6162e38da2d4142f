#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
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
    // Filters clear their state at the start of a run.
    std::memset(state, 0, 3 * sizeof(IIRColumnState<float>));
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

TEST(IIRPassesTest, ForwardPassesGiveTheKnownImpulseResponses) {
    // y = x + 0.5 y1: the impulse halves at each step.
    const float fb[3] = {1.0f, 0.0f, 0.0f};
    const float fa[4] = {1.0f, -0.5f, 0.0f, 0.0f};
    const float impulse[4] = {1, 0, 0, 0};
    float out[4];
    IIRForwardRow_Float(fb, fa, impulse, out, 4, 100.0f, -100.0f);
    EXPECT_THAT(out, testing::ElementsAre(1.0f, 0.5f, 0.25f, 0.125f));
    // Not a number enters as the lower bound; lower above upper makes every input upper.
    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    IIRForwardRow_Float(fb, fa, nan, out, 2, 100.0f, -3.0f);
    EXPECT_EQ(out[0], -3.0f);
    EXPECT_EQ(out[1], 3.0f - 3.0f - 1.5f);
    IIRForwardRow_Float(fb, fa, impulse, out, 1, 1.0f, 5.0f);
    EXPECT_EQ(out[0], 1.0f);

    // Fixed point: b0 1, a1 -0.5 in Q12; the shift rounds toward minus infinity, so the
    // decay ends at -1 for ever.
    const std::int32_t b[3] = {4096, 0, 0};
    const std::int32_t a[4] = {4096, -2048, 0, 0};
    std::vector<std::int16_t> row(16, 0);
    row[0] = -1000;
    std::vector<std::int16_t> shortOut(16);
    IIRForwardRow_Short(16, row.data(), shortOut.data(), b, a, 12);
    EXPECT_THAT(std::vector<std::int16_t>(shortOut.begin(), shortOut.begin() + 8),
                testing::ElementsAre(-1000, -500, -250, -125, -63, -32, -16, -8));
    EXPECT_EQ(shortOut[12], -1);
    EXPECT_EQ(shortOut[15], -1);
    // In place gives the same row.
    IIRForwardRow_Short(16, row.data(), row.data(), b, a, 12);
    EXPECT_EQ(row, shortOut);
    // A gain of 2 on 20000 wraps to 16 bits.
    const std::int32_t two[3] = {8192, 0, 0};
    const std::int16_t big[1] = {20000};
    std::int16_t wrapped[1];
    IIRForwardRow_Short(1, big, wrapped, two, a, 12);
    EXPECT_EQ(wrapped[0], -25536);

    // Unsigned: the overshoot is written as 65535 but the recursion goes on unclamped.
    const std::int32_t twoHalf[4] = {4096, -2048, 0, 0};
    const std::uint16_t bright[2] = {40000, 0};
    std::uint16_t clamped[2];
    IIRForwardRow_UShort(2, bright, clamped, two, twoHalf, 12);
    EXPECT_EQ(clamped[0], 65535);
    EXPECT_EQ(clamped[1], 40000);

    // Counts of 0 or less change nothing.
    std::uint16_t untouched[2] = {7, 7};
    IIRForwardRow_UShort(0, bright, untouched, two, twoHalf, 12);
    IIRBackwardRow_UShort(-1, bright, untouched, two, twoHalf, 12);
    EXPECT_THAT(untouched, testing::ElementsAre(7, 7));
}

TEST(IIRPassesTest, StateBuffersAreAlignedAndPadded) {
    auto* three = static_cast<std::uint8_t*>(AllocIIRState8(3));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(three) % 16, 0u);
    for (int i = 24; i < 32; ++i)
        EXPECT_EQ(three[i], 0) << i;
    FreeIIRState(three);
    void* sixteen = AllocIIRState16(5);
    ASSERT_NE(sixteen, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sixteen) % 16, 0u);
    FreeIIRState(sixteen);
    EXPECT_EQ(AllocIIRState16(0), nullptr);
}

TEST(IIRPassesTest, MediansOfEveryType) {
    // The pseudo-median of these rows is 2 where the median of the nine is 3.
    const std::uint16_t u[9] = {1, 2, 3, 1, 2, 3, 7, 8, 9};
    const std::int16_t s[9] = {1, 2, 3, 1, 2, 3, 7, 8, 9};
    const float f[9] = {1, 2, 3, 1, 2, 3, 7, 8, 9};
    EXPECT_EQ(PseudoMedian3x3_UShort(3, u + 4, 1), 2);
    EXPECT_EQ(PseudoMedian3x3_Short(s + 4, 3), 2);
    EXPECT_EQ(PseudoMedian3x3_Float(f + 4, 3), 2.0f);
    // 65535 is -1 to the signed form and the largest value to the unsigned one.
    const std::uint16_t ru[9] = {65535, 65535, 65535, 0, 0, 0, 1, 1, 1};
    EXPECT_EQ(PseudoMedian3x3_Short(reinterpret_cast<const std::int16_t*>(ru) + 4, 3), 0);
    EXPECT_EQ(PseudoMedian3x3_UShort(3, ru + 4, 1), 1);
    // The binomial kernel keeps a flat area.
    const std::uint16_t flat[9] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    const std::int32_t binomial[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    EXPECT_EQ(Convolve3x3_UShort(binomial, flat + 4, 3, 4), 1000);
    const float second[9] = {-1, 2, -1, -2, 4, -2, -1, 2, -1};
    EXPECT_EQ(Convolve3x3_Float(second, 3, f + 4, 4.0f), (-1 + 4 - 3 - 2 + 8 - 6 - 7 + 16 - 9) / 4.0f);

    const struct {
        float a, b, c, median;
    } cases[] = {{1, 2, 3, 2}, {3, 2, 1, 2}, {2, 3, 1, 2}, {5, 5, 1, 5}, {-4, 7, 0, 0}, {9, 1, 4, 4}};
    for (const auto& m : cases) {
        EXPECT_EQ(Median3_Float(m.a, m.b, m.c), m.median);
        EXPECT_EQ(Median3_Short(std::int16_t(m.a), std::int16_t(m.b), std::int16_t(m.c)), std::int16_t(m.median));
    }
    EXPECT_EQ(Median3_UShort(65535, 0, 1), 1);
    EXPECT_EQ(Median3_Short(-1, 0, 1), 0);
}
