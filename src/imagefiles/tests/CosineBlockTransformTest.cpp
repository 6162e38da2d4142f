#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "imagefiles/CosineBlockTransform.h"

TEST(CosineBlockTransform, ConstantBlockHasOnlyTheDcCoefficient) {
    const CCosineBlockTransform dct;
    for (const int a : {0, 1, 1000, 32767}) {
        CCosineBlockTransform::Samples block;
        for (auto& row : block)
            for (auto& s : row)
                s = static_cast<std::uint16_t>(a);
        CCosineBlockTransform::Coefficients f;
        dct.Forward(f, block);
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v)
                EXPECT_NEAR(f[u][v], u == 0 && v == 0 ? 8.0 * a : 0.0, 1e-9 * (a + 1)) << u << "," << v;
        CCosineBlockTransform::Result back;
        dct.Inverse(back, f);
        for (const auto& row : back)
            for (const auto s : row)
                EXPECT_EQ(s, a);
    }
}

TEST(CosineBlockTransform, FirstIndexIsTheHorizontalFrequency) {
    const CCosineBlockTransform dct;
    CCosineBlockTransform::Coefficients f{};
    f[1][0] = 400.0;
    CCosineBlockTransform::Result s;
    dct.Inverse(s, f);
    for (int r = 1; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(s[r][c], s[0][c]);  // equal down each column
    EXPECT_GT(s[0][0], s[0][7]);  // varies along the row
    // 1/4 x C0 x 400 x cos(pi/16) + 0.5 = 69.85 → 69
    EXPECT_EQ(s[0][0], 69);
}

TEST(CosineBlockTransform, RoundTripAndRoundingTowardZero) {
    const CCosineBlockTransform dct;
    CCosineBlockTransform::Samples block;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            block[r][c] = static_cast<std::uint16_t>((r * 37 + c * 101 + r * c * 13) % 20000);
    CCosineBlockTransform::Coefficients f;
    dct.Forward(f, block);
    CCosineBlockTransform::Result back;
    dct.Inverse(back, f);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(back[r][c], block[r][c]);
    // A DC coefficient that gives -1.7 in every sample: -1.7 + 0.5 = -1.2, stored as -1.
    CCosineBlockTransform::Coefficients dc{};
    dc[0][0] = 8.0 * -1.7;
    dct.Inverse(back, dc);
    EXPECT_EQ(back[3][5], -1);
}
