#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "raw/corrections/ColorTempConversion.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "raw/corrections/CubicSpline.h"
#include "raw/corrections/RawColorParams.h"
#include "raw/corrections/XMLLut.h"

TEST(CubicSplineTest, NaturalSplineThroughKnots) {
    const double x[3] = {0, 1, 2};
    const double y[3] = {0, 1, 0};
    CCubicSpline spline;
    ASSERT_TRUE(spline.Init(x, y, 3));
    EXPECT_DOUBLE_EQ(spline.Evaluate(0.5), 0.6875); // second derivative -3 at the middle knot
    EXPECT_DOUBLE_EQ(spline.Evaluate(1.0), 1.0);
    EXPECT_DOUBLE_EQ(spline.Evaluate(1.5), 0.6875);
    // Two knots: a straight line.
    CCubicSpline line;
    ASSERT_TRUE(line.Init(x, x, 2));
    EXPECT_DOUBLE_EQ(line.Evaluate(0.25), 0.25);
}

TEST(CubicSplineTest, KnotsThatDoNotIncreaseAreRefused) {
    const double equal[3] = {0, 0.5, 0.5};
    const double falling[3] = {0, 0.6, 0.5};
    const double y[3] = {0, 1, 2};
    CCubicSpline spline;
    EXPECT_FALSE(spline.Init(equal, y, 3));
    EXPECT_FALSE(spline.Init(falling, y, 3));
    EXPECT_FALSE(spline.Init(y, y, 1));
    EXPECT_FALSE(spline.IsValid());
    EXPECT_DOUBLE_EQ(spline.Evaluate(0.3), 0.3);
}

TEST(XMLLutTest, DefaultsAndInterpolation) {
    CXMLLut lut;
    EXPECT_EQ(lut.GetEntryCount(), 3740); // 68 x 55
    std::vector<double> grid(2 * 3740);
    lut.InterpolateTable(grid.data(), 12000, false);
    EXPECT_EQ(grid[0], -13); // the identity map: grid point (CbS, CrS)
    EXPECT_EQ(grid[1], -19);
    EXPECT_EQ(grid[2 * 68 + 1], -18);

    lut.m_mf[0] = 2.0; // flash 2 at 5000 K, tungsten 1 at 3000 K
    double m[9];
    lut.InterpolateMatrix(4000, m);
    EXPECT_DOUBLE_EQ(m[0], 1.5);
    lut.InterpolateMatrix(12000, m); // computed at 8000
    EXPECT_DOUBLE_EQ(m[0], 3.5);
    lut.InterpolateMatrix(2000, m); // extrapolated below tungsten
    EXPECT_DOUBLE_EQ(m[0], 0.5);

    lut.m_flashStd[0] = 10;
    lut.m_tungstenStd[0] = 0;
    lut.InterpolateTable(grid.data(), 5000, false);
    EXPECT_EQ(grid[0], 10);
    lut.InterpolateTable(grid.data(), 12000, false); // at 9000: 10 + 4000 x 10 / 2000
    EXPECT_EQ(grid[0], 30);
    lut.InterpolateTable(grid.data(), 2000, true); // the reproduction pair is still the identity
    EXPECT_EQ(grid[0], -13);
}

TEST(RawColorParamsTest, KeysAndMatrices) {
    EXPECT_EQ(MakeRawColorKey(6, 0), 4);
    EXPECT_EQ(MakeRawColorKey(8, 4), 0x408);
    EXPECT_EQ(MakeRawColorKey(0x107, 0), 7);
    CRawColorParams params;
    EXPECT_EQ(params.GetLut(4), nullptr);
    double m[9];
    params.GetTemperatureMatrix(4, 5000, m);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[1], 0);
    auto lut = std::make_unique<CXMLLut>();
    lut->m_mf[1] = 0.5;
    lut->m_vf[1] = 2.0;
    params.AddLut(4, std::move(lut));
    ASSERT_NE(params.GetLut(MakeRawColorKey(6, 1)), nullptr);
    params.GetCameraMatrix(4, m);
    EXPECT_DOUBLE_EQ(m[1], 1.0); // column 1 times the flash vector's 2
    EXPECT_DOUBLE_EQ(m[4], 2.0);
}

TEST(ChromaticAberrationTest, SelectCoefficients) {
    CCorrectChromaticAberration correction;
    for (int set = 0; set < 3; ++set)
        for (int i = 0; i < 5; ++i)
            correction.m_coefficients[set][i] = 100.0 * (set + 1) + i;
    correction.m_radius = 1000.0;
    correction.SelectCoefficients(1);
    EXPECT_EQ(correction.m_selectedSet, 1);
    EXPECT_DOUBLE_EQ(correction.m_working[0], 0.2);
    EXPECT_DOUBLE_EQ(correction.m_working[4], 0.204);
    correction.m_radius = 2000.0;
    correction.SelectCoefficients(2);
    EXPECT_DOUBLE_EQ(correction.m_working[3], 303.0 * 8 / 1000);
    correction.m_limits[0] = 5;
    correction.SelectCoefficients(3);
    EXPECT_EQ(correction.m_limits[0], 65535);
    EXPECT_EQ(correction.m_selectedSet, 2);
    EXPECT_DOUBLE_EQ(correction.m_working[3], 303.0 * 8 / 1000);
}

TEST(ColorTempConversionMatrixTest, SingularMatrixIsRefused) {
    const double singular[9] = {1, 1, 1, 2, 2, 2, 0, 0, 1};
    CColorTempConversion conversion(singular);
    double gains[3];
    conversion.ColorTempToGains(5000, 0.0, gains);
    for (double g : gains)
        EXPECT_TRUE(std::isfinite(g));
    CColorTempConversion identity;
    double expected[3];
    identity.ColorTempToGains(5000, 0.0, expected);
    EXPECT_DOUBLE_EQ(gains[0], expected[0]);
    EXPECT_FALSE(conversion.SetMatrix(singular));
}
