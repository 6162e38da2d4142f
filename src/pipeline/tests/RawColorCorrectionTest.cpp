#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "kernels/ColorCorrection.h"
#include "kernels/VectorMethods.h"
#include "kernels/XMLLut.h"
#include "pipeline/FilmCurves.h"
#include "pipeline/Gradation.h"
#include "pipeline/LinearFit.h"
#include "pipeline/RawColorCorrection.h"
#include "pipeline/RawColorParams.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"

namespace {

// Installs camera preferences, a debug manager and optionally the vector methods for one
// test and removes them afterwards.
class RawColorCorrectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCameraPreferences(&m_preferences);
        SetDebugManager(&m_debug);
        // The film curve tables are built once per process, from the default preferences.
        CRawColorCorrection first(4, 0, 5000, 50);
        first.BuildToneCurve();
    }
    void TearDown() override {
        SetCameraPreferences(nullptr);
        SetDebugManager(nullptr);
        SetVectorMethods(nullptr);
        ReleaseRawColorParams();
        debugValue[37] = 0;
    }
    void SetMethod(int method) { m_preferences.fColorMethod = method; }

    CCameraPreferences m_preferences;
    CDebugManager m_debug;
};

std::vector<std::uint16_t> Pixels(std::initializer_list<int> values) {
    return std::vector<std::uint16_t>(values.begin(), values.end());
}

} // namespace

TEST_F(RawColorCorrectionTest, ParametricCurveWithoutContrastIsAPureGamma) {
    CRawColorCorrection correction(4, 0, 5000, 50);
    correction.BuildParametricToneCurve(2.2, 1.0, 0.0);
    const std::uint16_t* tone = correction.GetToneCurve();
    for (int i = 0; i < 65536; i += 97)
        ASSERT_EQ(tone[i], std::min(65535, static_cast<int>(std::pow(i / 65536.0, 1 / 2.2) * 65536.0))) << i;
    EXPECT_EQ(tone[1], 423);
    EXPECT_EQ(tone[256], 5270);
    EXPECT_EQ(tone[32768], 47824);
    EXPECT_EQ(tone[65535], 65535);
    // Debug value 2 replaces the high gamma whatever the arguments.
    debugValue[37] = 2;
    correction.BuildParametricToneCurve(2.2, 1.0, 0.0);
    const std::uint16_t replaced = correction.GetToneCurve()[256];
    correction.BuildParametricToneCurve(0.76, 3.43, 48);
    EXPECT_EQ(correction.GetToneCurve()[256], replaced);
    EXPECT_NE(replaced, 5270);
}

TEST_F(RawColorCorrectionTest, FilmCurveTypesPickTheirTables) {
    CRawColorCorrection correction(4, 0, 5000, 50);
    auto toneFor = [&](int type) {
        correction.m_filmCurveType = type;
        correction.BuildToneCurve();
        return std::vector<std::uint16_t>(correction.GetToneCurve(), correction.GetToneCurve() + 65536);
    };
    EXPECT_FALSE(AreFilmCurveTablesStale());
    EXPECT_EQ(toneFor(4), toneFor(2));
    const std::uint16_t* plain = GetFilmCurveTable(eFilmCurvePlain);
    EXPECT_EQ(toneFor(7), std::vector<std::uint16_t>(plain, plain + 65536));
    EXPECT_NE(toneFor(1), toneFor(2));
    EXPECT_NE(toneFor(3), toneFor(2));
    for (int table = 0; table < eFilmCurveTableCount; ++table) {
        EXPECT_EQ(GetFilmCurveTable(table)[0], 0) << table;
        EXPECT_GT(GetFilmCurveTable(table)[65535], 60000) << table;
    }
}

// The tone builders write "Gamma Low", "Gamma High" and "Gammagamma (contrast)" before each
// gradation and read them back through it, so what the debug sheet left there never
// steers a curve, and the last written values stay in the preferences.
TEST_F(RawColorCorrectionTest, ToneBuildersWriteTheirFilmValuesIntoThePreferences) {
    struct Case {
        int variant, type;
        float low, high, contrast;
    };
    const Case cases[] = {{0, 1, 0, 0, 75},  {0, 3, 0, 0, 75},  {5, 0, 0, 0, 75},  {20, 1, 0, 0, 50},
                          {20, 2, 0, 0, 85}, {20, 3, 0, 0, 120}, {20, 5, 0, 0, 0},  {20, 6, 0, 0, 75},
                          {15, 2, 0, 0, 0},  {30, 1, 0, 0, 0},  {40, 2, 0, 0, 25}, {45, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        debugValue[37] = c.variant;
        auto developed = [&](float low, float high, float contrast) {
            m_preferences.fGammaLow = low;
            m_preferences.fGammaHigh = high;
            m_preferences.fGammaGamma = contrast;
            CRawColorCorrection correction(4, 0, 5000, 50);
            correction.m_filmCurveType = c.type;
            correction.BuildToneCurve();
            EXPECT_FLOAT_EQ(m_preferences.fGammaLow, c.low) << c.variant << " " << c.type;
            EXPECT_FLOAT_EQ(m_preferences.fGammaHigh, c.high) << c.variant << " " << c.type;
            EXPECT_FLOAT_EQ(m_preferences.fGammaGamma, c.contrast) << c.variant << " " << c.type;
            std::vector<std::uint16_t> tables(correction.GetToneCurve(), correction.GetToneCurve() + 65536);
            tables.insert(tables.end(), correction.GetSecondToneTable(), correction.GetSecondToneTable() + 65536);
            return tables;
        };
        EXPECT_EQ(developed(0.76f, 4.1f, 48.0f), developed(2.02f, 13.1f, 1.0f)) << c.variant << " " << c.type;
    }
}

TEST_F(RawColorCorrectionTest, SplitSplineVariantsStartTheirPreferenceCurveAtZero) {
    m_preferences.fCurveB.x[0] = 0.01;
    m_preferences.fCurveB.y[0] = 0.02;
    m_preferences.fCurveC.x[0] = 0.01;
    debugValue[37] = 42;
    CRawColorCorrection correction(4, 0, 5000, 50);
    correction.m_filmCurveType = 4;
    correction.BuildToneCurve();
    EXPECT_EQ(m_preferences.fCurveB.x[0], 0.0);
    EXPECT_EQ(m_preferences.fCurveB.y[0], 0.0);
    EXPECT_EQ(m_preferences.fCurveC.x[0], 0.01); // another type's curve stays
}

TEST_F(RawColorCorrectionTest, EffectiveMethod) {
    struct Case {
        int type, override, preference, expected;
    };
    const Case cases[] = {{8, 1, 0, 6}, {4, 1, 2, 6}, {6, 1, 2, 6}, {9, 1, 2, 6},
                          {7, 1, 2, 2}, {7, 2, 1, 4}, {8, 0, 3, 3}, {8, 0, 5, 5}};
    for (const Case& c : cases) {
        SetMethod(c.preference);
        CRawColorCorrection correction(c.type, 0, 5000, 50);
        correction.m_override = c.override;
        EXPECT_EQ(correction.GetEffectiveMethod(), c.expected) << c.type << " " << c.override;
    }
}

TEST_F(RawColorCorrectionTest, SingleMatrixMethodUsesFixedPointAndCurveB) {
    SetMethod(1);
    CRawColorCorrection correction(8, 0, 5000, 50);
    ASSERT_EQ(correction.GetShift(), 14);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(correction.GetIntegerMatrix()[i],
                  static_cast<std::int32_t>(16384.0 * correction.GetColorMatrix()[i] + 0.5))
            << i;
    // Without a camera table the camera matrix is the identity: the working RGB matrix.
    EXPECT_DOUBLE_EQ(correction.GetColorMatrix()[1], -0.490119);
    EXPECT_EQ(correction.GetIntegerMatrix()[1], -8029); // trunc(-8030.1 + 0.5), toward zero

    const std::uint16_t* curveB = GetFilmCurveTable(eFilmCurveB);
    const std::int32_t* m = correction.GetIntegerMatrix();
    const auto pixels = Pixels({0, 60000, 0, 20000, 10000, 5000, 65535, 65535, 65535});
    std::vector<std::uint16_t> out(9);
    correction.CorrectLine(out.data(), pixels.data(), 3);
    EXPECT_EQ(out[0], curveB[0]); // red: -0.49 x 60000 is negative
    EXPECT_EQ(out[1], curveB[std::min(65535, (60000 * m[4]) >> 14)]);
    EXPECT_EQ(out[3], curveB[(20000 * m[0] + 10000 * m[1] + 5000 * m[2]) >> 14]);
    EXPECT_EQ(out[6], curveB[65535]); // white saturates before the lookup
}

TEST_F(RawColorCorrectionTest, MatrixToneCurveReplacesTheLineMatrix) {
    SetMethod(1);
    CRawColorCorrection correction(8, 0, 5000, 50);
    const double swap[9] = {0, 1, 0, 0.5, 0, 0, 0, 0, 1};
    correction.BuildToneCurve(swap);
    EXPECT_EQ(correction.GetIntegerMatrix()[1], 16384);
    EXPECT_EQ(correction.GetIntegerMatrix()[3], 8192);
    const std::uint16_t* curveB = GetFilmCurveTable(eFilmCurveB);
    const auto pixels = Pixels({1000, 40000, 300});
    std::vector<std::uint16_t> out(3);
    correction.CorrectLine(out.data(), pixels.data(), 1);
    EXPECT_EQ(out[0], curveB[40000]);
    EXPECT_EQ(out[1], curveB[500]);
    EXPECT_EQ(out[2], curveB[300]);
}

TEST_F(RawColorCorrectionTest, MethodsWithoutLineConversionPassPixelsThrough) {
    const auto pixels = Pixels({100, 2000, 30000, 65535, 0, 7});
    // Method 3, preferences outside 0..6, method 0 without the vector methods, method 4.
    for (int method : {3, 7, -1, 0, 4}) {
        SetMethod(method);
        CRawColorCorrection correction(4, 0, 5000, 50);
        std::vector<std::uint16_t> out(6, 12345);
        correction.CorrectLine(out.data(), pixels.data(), 2);
        EXPECT_EQ(out, pixels) << method;
    }
}

TEST_F(RawColorCorrectionTest, DesaturationFollowsMethodAndDebugKeys) {
    SetMethod(0);
    CRawColorCorrection plain(4, 0, 5000, 50);
    EXPECT_DOUBLE_EQ(plain.GetColorCorrectionRecord().m_highlightStart, 650);
    EXPECT_DOUBLE_EQ(plain.GetColorCorrectionRecord().m_highlightEnd, 15500);
    const double k = (0.887 - 1) / ((650.0 - 15500) * (650.0 - 15500));
    EXPECT_DOUBLE_EQ(plain.GetColorCorrectionRecord().m_highlightQuadratic[0], k);
    EXPECT_DOUBLE_EQ(plain.GetColorCorrectionRecord().m_shadowSlope, 0.887 / 650);

    EXPECT_FALSE(IsUptimizeCCSet());
    m_debug.SetKey(u"UptimizeCC", 0, false);
    EXPECT_TRUE(IsUptimizeCCSet());
    m_debug.SetKey(u"CCDesat400", 1200, false); // the slope alone changes nothing
    CRawColorCorrection slope(4, 0, 5000, 50);
    EXPECT_DOUBLE_EQ(slope.GetColorCorrectionRecord().m_highlightStart, 650);
    m_debug.SetKey(u"CCDesat50", 800, false);
    CRawColorCorrection start(4, 0, 5000, 50);
    EXPECT_DOUBLE_EQ(start.GetColorCorrectionRecord().m_highlightStart, 800);
    EXPECT_DOUBLE_EQ(start.GetColorCorrectionRecord().m_highlightEnd, 15500);

    start.m_override = CRawColorCorrection::eOverrideReproduction;
    start.Update();
    EXPECT_DOUBLE_EQ(start.GetColorCorrectionRecord().m_highlightEnd, 1800);
    start.m_override = CRawColorCorrection::eOverrideNoCorrection;
    start.Update();
    EXPECT_DOUBLE_EQ(start.GetColorCorrectionRecord().m_highlightStart, 1);
    EXPECT_DOUBLE_EQ(start.GetColorCorrectionRecord().m_highlightEnd, 2);
}

TEST_F(RawColorCorrectionTest, LookUpTableMethodRunsThroughTheVectorMethods) {
    GetRawColorParams()->AddLut(MakeRawColorKey(4, 0), std::make_unique<CXMLLut>());
    CVectorMethods methods;
    SetVectorMethods(&methods);
    SetMethod(0);
    CRawColorCorrection correction(4, 0, 5000, 50);
    const CColorCorrection& record = correction.GetColorCorrectionRecord();
    ASSERT_TRUE(record.HasGrid());
    EXPECT_EQ(record.m_gridScale, 20);
    EXPECT_EQ(record.m_vectorAllowed, 1);
    // Camera type 4 takes the variant inverse.
    EXPECT_DOUBLE_EQ(record.m_fromYcc[1], 0.07056);

    // A grey pixel loses all chroma: every channel is the tone table at its luminance.
    const auto grey = Pixels({20000, 20000, 20000});
    std::vector<std::uint16_t> out(3);
    correction.CorrectLine(out.data(), grey.data(), 1);
    const double* s = correction.GetColorMatrix();
    const int y0 = static_cast<int>((s[0] + s[1] + s[2]) * 20000);
    EXPECT_EQ(out[0], record.m_toneTable[y0]);
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(out[2], out[0]);
    EXPECT_EQ(out[0], correction.GetToneCurve()[y0]);

    // Reproduction: saturation 1.7, the pure 1/2.2 gamma and the standard inverse.
    correction.m_override = CRawColorCorrection::eOverrideReproduction;
    correction.Update();
    EXPECT_DOUBLE_EQ(correction.GetSaturationScale(), 1.7);
    EXPECT_EQ(correction.GetToneCurve()[256], 5270);
    EXPECT_DOUBLE_EQ(record.m_fromYcc[1], -0.00012);
}

TEST_F(RawColorCorrectionTest, TwelveMatrixMethodPicksAMatrixPerHue) {
    SetMethod(2);
    CRawColorCorrection correction(4, 0, 5000, 50);
    // R > G > B with 2B < R + G and 2G < R + B: code 32 + 16 = 48, matrix 3.
    const auto red = Pixels({30000, 10000, 5000});
    std::vector<std::uint16_t> out(3);
    correction.CorrectLine(out.data(), red.data(), 1);
    const double* m = correction.GetHueMatrix(3);
    EXPECT_EQ(out[0], correction.GetToneCurve()[static_cast<int>(m[0] * 30000 + m[1] * 10000 + m[2] * 5000)]);
    // The hue matrices carry the output matrix (identity by default).
    EXPECT_DOUBLE_EQ(correction.GetHueMatrix(4)[4], 0.9132);
}

TEST_F(RawColorCorrectionTest, OldMethodKeepsWhiteAndFlattensGreys) {
    SetMethod(5);
    CRawColorCorrection correction(4, 0, 5000, 50);
    EXPECT_DOUBLE_EQ(correction.GetOldMethodParameters()[1], 4.1);
    const auto pixels = Pixels({65535, 65535, 65535, 12000, 12000, 12000});
    std::vector<std::uint16_t> out(6);
    correction.CorrectLine(out.data(), pixels.data(), 2);
    EXPECT_EQ(out[0], 65535);
    EXPECT_EQ(out[2], 65535);
    EXPECT_EQ(out[3], correction.GetToneCurve()[12000]);
    EXPECT_EQ(out[5], out[3]);
    EXPECT_GT(out[3], 0); // the tone curve is built, not left empty
}

TEST_F(RawColorCorrectionTest, ToneCurveHelpers) {
    CRawColorCorrection correction(4, 0, 5000, 50);
    correction.BuildParametricToneCurve(2.2, 1.0, 0.0);
    const std::uint16_t* tone = correction.GetToneCurve();
    EXPECT_DOUBLE_EQ(correction.ApplyToneCurve(0.5), tone[32767] / 65535.0);
    EXPECT_DOUBLE_EQ(correction.ApplyToneCurve(-1), 0.0);
    EXPECT_DOUBLE_EQ(correction.ApplyToneCurve(2), 1.0);
    EXPECT_DOUBLE_EQ(correction.InvertToneCurve(65535), 1.0);
    EXPECT_DOUBLE_EQ(correction.InvertToneCurve(0), 0.0);
    // Halfway between two entries.
    const int v = (tone[1000] + tone[1001]) / 2;
    const double expected = (double(v - tone[1000]) / (tone[1001] - tone[1000]) + 1000) / 65535.0;
    EXPECT_DOUBLE_EQ(correction.InvertToneCurve(static_cast<std::uint16_t>(v)), expected);
}

TEST_F(RawColorCorrectionTest, ColorTemperatureChangeUpdates) {
    auto lut = std::make_unique<CXMLLut>();
    lut->m_mt[0] = 2.0; // tungsten red twice as strong
    GetRawColorParams()->AddLut(MakeRawColorKey(8, 0), std::move(lut));
    SetMethod(1);
    CRawColorCorrection correction(8, 0, 5000, 50);
    const double at5000 = correction.GetColorMatrix()[0];
    correction.SetColorTemperature(4000); // halfway to tungsten: red 1.5
    EXPECT_DOUBLE_EQ(correction.GetColorTemperature(), 4000);
    EXPECT_NEAR(correction.GetColorMatrix()[0], at5000 * 1.5, 1e-12);
}

TEST(GradationTest, StraightLineAndSplines) {
    SetGradationPreferences(0.0f, 25.0f, 25.0f);
    const CGradation none(1, true, true, nullptr, nullptr, true, true, 0.0);
    EXPECT_EQ(none.GetPointCount(), 2);
    EXPECT_EQ(none.GetTable()[0], 0);

    // Curve A (y = x) remaps onto itself: the spline is the identity.
    const double x[6] = {0, 0.125, 0.25, 0.5, 0.75, 1};
    const CGradation identity(6, true, true, x, x, true, true, 0.0);
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(identity.GetPointX()[i], identity.GetPointY()[i]);
    EXPECT_EQ(std::vector<std::uint16_t>(identity.GetTable(), identity.GetTable() + 65536),
              std::vector<std::uint16_t>(none.GetTable(), none.GetTable() + 65536));

    // Mid grey 0.5 moves to t; a point at t takes the upper formula.
    const double t = std::pow(0.18, 1 / 2.2);
    const double px[3] = {0, t, 1};
    const double py[3] = {0, 0.5, 1};
    const CGradation moved(3, true, true, px, py, true, true, 0.0);
    EXPECT_DOUBLE_EQ(moved.GetPointX()[1], 1 - 2 * (1 - t) * (1 - t));
    EXPECT_DOUBLE_EQ(moved.GetPointX()[0], 0.0);

    // Knots that do not increase fall back to the straight line instead of ending the process.
    const double bad[3] = {0, 0.5, 0.5};
    const CGradation refused(3, true, true, bad, bad, true, true, 0.0);
    EXPECT_EQ(std::vector<std::uint16_t>(refused.GetTable(), refused.GetTable() + 65536),
              std::vector<std::uint16_t>(none.GetTable(), none.GetTable() + 65536));
}

TEST(GradationTest, FactorsAndTables) {
    EXPECT_DOUBLE_EQ(CGradation::ExposureFactor(0.1, 1.0), 2.0);
    EXPECT_NEAR(CGradation::ExposureFactor(0.25, 1.0) * 0.25, 0.5, 1e-12);
    EXPECT_NEAR(CGradation::ExposureFactor(1.0, 1.0), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(CGradation::ExposureFactor(0.7, 0.0), 1.0);
    const auto& film = CGradation::FilmResponseTable();
    ASSERT_EQ(film.size(), 257u);
    EXPECT_DOUBLE_EQ(film[5], 6916.61);
    EXPECT_DOUBLE_EQ(film[128], 57862.06);
    const auto& fine = CGradation::FineFilmResponseTable();
    ASSERT_EQ(fine.size(), 1025u);
    EXPECT_DOUBLE_EQ(fine[512], 0.80486);
    for (std::size_t i = 1; i < film.size(); ++i)
        ASSERT_GT(film[i], film[i - 1]) << i;
    for (std::size_t i = 1; i < fine.size(); ++i)
        ASSERT_GT(fine[i], fine[i - 1]) << i;
    // Every gradation builds a rising table from 0.
    SetGradationPreferences(0.76f, 4.1f, 48.0f);
    for (bool direct : {true, false})
        for (bool single : {true, false}) {
            const double x[4] = {0, 0.3, 0.6, 1};
            const double y[4] = {0, 0.2, 0.7, 1};
            const CGradation g(4, true, false, x, y, direct, single, 0.5);
            EXPECT_EQ(g.GetTable()[0], 0);
            EXPECT_GT(g.GetTable()[65535], g.GetTable()[32768]);
        }
}

TEST(LinearFitTest, SlopeAndMinimum) {
    SLinearFit fit;
    EXPECT_EQ(LeastSquaresSlope(fit), 0.0);
    fit.Add(2, 5);
    EXPECT_EQ(LeastSquaresSlope(fit), 0.0); // one point
    fit.Add(2, 7);
    EXPECT_EQ(LeastSquaresSlope(fit), 0.0); // all x equal
    SLinearFit line;
    for (int x = 0; x < 5; ++x)
        line.Add(x, 3 * x + 1);
    EXPECT_DOUBLE_EQ(LeastSquaresSlope(line), 3.0);
    const double a = 1.0, b = 1.0, c = 2.0;
    EXPECT_EQ(&MinOfTwo(a, b), &b);
    EXPECT_EQ(&MinOfTwo(a, c), &a);
    EXPECT_EQ(&MinOfTwo(c, a), &a);
}

TEST(FilmCurveTablesTest, FirstBuildFromSeveralThreadsGivesOneSetOfTables) {
    // In a fresh process (the tables are built once per process): four threads update
    // corrections at the same time; every one must see the finished tables.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CCameraPreferences preferences;
            preferences.fColorMethod = 1;
            SetCameraPreferences(&preferences);
            const bool freshProcess = AreFilmCurveTablesStale();
            std::vector<std::vector<std::uint16_t>> seen(4);
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([t, &seen] {
                    auto correction = CRawColorCorrection::Create(8, 0, 5000, 50);
                    const std::uint16_t* curveB = GetFilmCurveTable(eFilmCurveB);
                    seen[t].assign(curveB, curveB + 65536);
                });
            for (std::thread& thread : threads)
                thread.join();
            bool same = freshProcess && !AreFilmCurveTablesStale() && seen[0][65535] > 60000;
            for (int t = 1; t < 4; ++t)
                same = same && seen[t] == seen[0];
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
