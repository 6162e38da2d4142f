// Temperature and tint conversions against known colorimetry (linear sRGB as the camera).
#include <gtest/gtest.h>

#include <cmath>

#include "pipeline/ColorTempConversion.h"
#include "settings/Neutralization.h"

namespace {

// Linear sRGB to XYZ: equal responses are the D65 white, about 6504 K on the locus.
constexpr double kSrgbToXyz[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};

} // namespace

TEST(ColorTempConversion, TintAndSliderGrids) {
    struct {
        double duv;
        int tint;
    } tints[] = {{0.06, -150}, {-0.06, 150}, {-0.001, 3}, {0.0005, -2}, {0.0, 0}};
    for (const auto& c : tints)
        EXPECT_EQ(ConvertDuvToTint(c.duv), c.tint) << c.duv;
    EXPECT_DOUBLE_EQ(ConvertTintToDuv(30), -0.01);

    struct {
        int kelvin, position;
    } slider[] = {{1500, 0},    {2000, 0},    {5500, 70},   {8000, 120}, {8050, 121},
                  {10000, 140}, {20000, 150}, {50000, 156}, {90000, 156}};
    for (const auto& c : slider)
        EXPECT_EQ(TemperatureToSliderPosition(c.kelvin), c.position) << c.kelvin;
    struct {
        int position, kelvin;
    } back[] = {{-3, 2000},   {0, 2000},    {70, 5500},   {120, 8000}, {121, 8100},
                {140, 10000}, {150, 20000}, {156, 50000}, {400, 50000}};
    for (const auto& c : back)
        EXPECT_EQ(SliderPositionToTemperature(c.position), c.kelvin) << c.position;
}

TEST(ColorTempConversion, EqualResponsesAreTheMatrixWhite) {
    CColorTempConversion conversion(kSrgbToXyz);
    for (double scale : {1.0, 2.0}) {
        const double gains[3] = {scale, scale, scale};
        std::int32_t kelvin = 0;
        double duv = 1;
        conversion.GainsToColorTemp(gains, false, &kelvin, &duv);
        EXPECT_NEAR(kelvin, 6504, 10);
        // D65 lies slightly above the locus, which is a negative duv (a positive tint).
        EXPECT_NEAR(duv, -0.0032, 0.0005);
    }
}

TEST(ColorTempConversion, DaylightRoundTripLandsOnTheGrid) {
    CColorTempConversion conversion(kSrgbToXyz);
    for (int tint : {0, 10, -25}) {
        double gains[3];
        conversion.ColorTempToGains(5500, ConvertTintToDuv(tint), gains);
        EXPECT_DOUBLE_EQ(std::min({gains[0], gains[1], gains[2]}), 1.0);
        EXPECT_GT(gains[2], 1.0); // daylight below D65 is warmer: blue needs more gain

        std::int32_t kelvin = 0;
        double duv = 0;
        conversion.GainsToColorTemp(gains, false, &kelvin, &duv);
        EXPECT_NEAR(kelvin, 5500, 3);
        conversion.GainsToColorTemp(gains, true, &kelvin, &duv);
        EXPECT_EQ(kelvin, 5500);
        EXPECT_EQ(ConvertDuvToTint(duv), tint);
    }
}

TEST(ColorTempConversion, ExtremeChromaticitiesStayFinite) {
    CColorTempConversion conversion(kSrgbToXyz);
    std::int32_t kelvin = 0;
    double duv = 0;
    const double blueish[3] = {8.0, 2.0, 1.0}; // far beyond the 10-mired line
    conversion.GainsToColorTemp(blueish, false, &kelvin, &duv);
    EXPECT_EQ(kelvin, 50000);
    EXPECT_TRUE(std::isfinite(duv));
    const double reddish[3] = {1.0, 1000.0, 1000.0}; // the red primary, beyond 600 mired
    conversion.GainsToColorTemp(reddish, false, &kelvin, &duv);
    EXPECT_EQ(kelvin, 1666);
}

TEST(ColorTempConversion, PresetsOfTheWindowAndNeutralizations) {
    std::int32_t kelvin = -1, tint = -1;
    EXPECT_TRUE(GetWhiteBalancePreset(4, &kelvin, &tint));
    EXPECT_EQ(kelvin, 3800);
    EXPECT_EQ(tint, 21);
    kelvin = tint = -7;
    EXPECT_FALSE(GetWhiteBalancePreset(6, &kelvin, &tint));
    EXPECT_EQ(kelvin, -7);
    EXPECT_EQ(tint, -7);

    EXPECT_EQ(CountNeutralizationPresets(), 6);
    EXPECT_STREQ(kNeutralizationPresets[4].name, "Fluorescent");
    EXPECT_DOUBLE_EQ(kNeutralizationPresets[4].green, 1.005);

    CNeutralization byTemperature(5200, -3, nullptr);
    EXPECT_EQ(byTemperature.GetGains()[1], 1.0);
    EXPECT_TRUE(byTemperature.IsNormalized());
    EXPECT_EQ(byTemperature.GetName(), "");
    CNeutralization byGains(1.5, 1.0, 2.0, "Mine", false);
    EXPECT_EQ(byGains.GetTemperature(), 0);
    EXPECT_FALSE(byGains.IsNormalized());
}

// The colour value of a development's gains is the camera's temperature for them; gains
// that are not three positive numbers have none.
TEST(ColorTempConversion, ColourValueOfGains) {
    for (int type : {4, 6}) {
        for (std::int32_t kelvin : {3200, 5000, 6500}) {
            double gains[3];
            ColorTempToGainsForCamera(type, 0, kelvin, 0.0, gains);
            EXPECT_NEAR(ColourValueFromGains(type, gains), kelvin, 0.5) << type << " " << kelvin;
        }
    }
    const double bad[][3] = {{0, 1, 1}, {1, -2, 1}, {1, 1, NAN}, {1, INFINITY, 1}};
    for (const auto& gains : bad)
        EXPECT_EQ(ColourValueFromGains(4, gains), 0.0);
}
