#include <gtest/gtest.h>

#include "color/ColorManager.h"

TEST(ColorManagerTest, BuiltInConversions) {
    CColorManager manager;
    const std::uint16_t white[3] = {16383, 16383, 16383};
    std::uint16_t grey = 0;
    manager.RGBToGray(white, &grey, 1);
    EXPECT_EQ(grey, 16383);
    std::uint16_t luminance = 0;
    manager.LineToLuminance(nullptr, white, &luminance, 1);
    EXPECT_EQ(luminance, 16366); // (298 + 587 + 114) x 16383 / 1000
    const float third[3] = {0.333f, 0.333f, 0.333f};
    manager.LineToLuminance(third, white, &luminance, 1);
    EXPECT_EQ(luminance, 999 * 16383 / 1000);

    std::uint8_t cmyk[8];
    const std::uint16_t pixels[6] = {0, 0, 0, 16383, 16383, 16383};
    manager.RGB16ToCMYK8(0, pixels, cmyk, 2);
    EXPECT_EQ(cmyk[0], 243);
    EXPECT_EQ(cmyk[3], 255);
    EXPECT_EQ(cmyk[4], 0);
    EXPECT_EQ(cmyk[7], 0);

    std::uint16_t line[6] = {7, 9, 0, 0, 0, 0};
    manager.GrayToRGB16(0, line, line, 2);
    EXPECT_EQ(line[2], 7);
    EXPECT_EQ(line[3], 9);
    EXPECT_EQ(line[5], 9);

    std::uint16_t converted[3] = {1, 2, 3};
    manager.ConvertLine(2, converted, 1, 2); // the base has no transform
    EXPECT_EQ(converted[2], 3);
}

TEST(ColorManagerTest, SettersReportChanges) {
    CColorManager manager;
    CFileSpec spec;
    spec.SetName("Some Profile.icc");
    EXPECT_TRUE(manager.SetRGBProfile(spec));
    EXPECT_FALSE(manager.SetRGBProfile(spec));
    EXPECT_EQ(manager.GetRawProfileSpec(CColorManager::eKindRGB).GetName(), "Some Profile.icc");
    EXPECT_TRUE(manager.SetInputProfile(spec));
    EXPECT_EQ(manager.GetRawProfileSpec(7).GetName(), "");
}
