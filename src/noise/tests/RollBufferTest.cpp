#include "noise/RollBuffer2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

TEST(RollBufferTest, LineCountAndCentreFollowTheSpan) {
    std::vector<std::uint16_t> image(4 * 6, 1);
    struct Case {
        int span;
        int lines;
        int center;
    };
    for (const Case& c : {Case{36, 38, 18}, Case{39, 38, 18}, Case{3, 2, 0}, Case{8, 10, 4}}) {
        CRollBufferBeyer bayer(image.data(), 4, 6, c.span);
        EXPECT_EQ(bayer.lineCount, c.lines) << c.span;
        EXPECT_EQ(bayer.center, c.center) << c.span;
        CRollBufferRGB rgb(image.data(), 2, 4, 1, c.span);
        EXPECT_EQ(rgb.lineCount, c.lines) << c.span;
    }
}

TEST(RollBufferTest, BayerRowsAndColumnsBeyondTheImageKeepTheirParity) {
    // 5 rows of 6 samples, sample (x, y) = 10 y + x.
    std::vector<std::uint16_t> image(30);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            image[std::size_t(y) * 6 + x] = std::uint16_t(10 * y + x);
    CRollBufferBeyer window(image.data(), 6, 5, 16); // center 8: rows -8 .. 9
    auto row = [&](int k) { return window.window[k][2] / 10; };
    for (int k = -8; k < 0; ++k)
        EXPECT_EQ(row(k), (k & 1) ? 1 : 0) << k;
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(row(k), k);
    EXPECT_EQ(row(5), 3);
    EXPECT_EQ(row(6), 4);
    // Columns: -1 repeats 1, -2 repeats 0, 6 repeats 4, 7 repeats 5, period 2 to the pad.
    const std::uint16_t* r0 = window.window[0];
    EXPECT_EQ(r0[-1], 1);
    EXPECT_EQ(r0[-2], 0);
    EXPECT_EQ(r0[-8], 0);
    EXPECT_EQ(r0[-7], 1);
    EXPECT_EQ(r0[6], 4);
    EXPECT_EQ(r0[7], 5);
    EXPECT_EQ(r0[13], 5);
    for (int i = 0; i < 4; ++i)
        window.Advance();
    ASSERT_EQ(window.position, 4);
    EXPECT_EQ(row(0), 4);
    EXPECT_EQ(row(5), 3);
    EXPECT_EQ(row(7), 3);
    EXPECT_EQ(row(6), 4);
    EXPECT_EQ(row(8), 4);
    EXPECT_EQ(row(-4), 0);
    EXPECT_EQ(row(-3), 1);
}

TEST(RollBufferTest, RgbRowsAndPixelsBeyondTheImageRepeatTheEdges) {
    // 3 rows of 4 pixels, samples (100 y + 10 x + channel).
    std::vector<std::uint16_t> image(36);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                image[(std::size_t(y) * 4 + x) * 3 + c] = std::uint16_t(100 * y + 10 * x + c);
    CRollBufferRGB window(image.data(), 4, 3, 10, 8); // center 4: rows -4 .. 5
    for (int k = -4; k <= 5; ++k) {
        const int expectedRow = k < 0 ? 0 : k > 2 ? 2 : k;
        const std::uint16_t* r = window.window[k];
        for (int p = -10; p < 14; ++p)
            for (int c = 0; c < 3; ++c) {
                const int x = p < 0 ? 0 : p > 3 ? 3 : p;
                ASSERT_EQ(r[3 * p + c], 100 * expectedRow + 10 * x + c) << k << ' ' << p;
            }
    }
    window.Advance();
    EXPECT_EQ(window.window[-1][0], 0);
    EXPECT_EQ(window.window[0][0], 100);
    EXPECT_EQ(window.window[5][0], 200);
    for (int i = 0; i < 6; ++i)
        window.Advance(); // past the image: lines are no longer refreshed
    EXPECT_EQ(window.position, 7);
}

TEST(RollBufferTest, SourcesSmallerThanTheWindowReadsAreRefused) {
    std::vector<std::uint16_t> image(8, 1);
    EXPECT_THROW(CRollBufferBeyer(image.data(), 1, 4, 8), std::invalid_argument);
    EXPECT_THROW(CRollBufferBeyer(image.data(), 4, 1, 8), std::invalid_argument);
    EXPECT_NO_THROW(CRollBufferBeyer(image.data(), 2, 2, 8));
    EXPECT_THROW(CRollBufferRGB(image.data(), 0, 2, 4, 8), std::invalid_argument);
    EXPECT_NO_THROW(CRollBufferRGB(image.data(), 1, 1, 4, 8));
}

} // namespace
