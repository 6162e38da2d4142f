#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "color/ColorManager.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/PointCurve.h"
#include "settings/ToneCurves.h"

namespace {

// A colour manager whose output transform pushes red up by a fixed amount.
class CRedCastManager : public CColorManager {
public:
    void ConvertLine(int, std::uint16_t* pixels, int count, int) override {
        for (int i = 0; i < count; ++i)
            pixels[3 * i] = static_cast<std::uint16_t>(pixels[3 * i] + 640);
    }
};

} // namespace

TEST(CorrectionRenderTest, DefaultRecordGivesTheGammaTableInEveryChannel) {
    CImageCorrection record;
    record.BuildTables();
    for (int c = 0; c < 3; ++c) {
        const std::uint16_t* table = record.GetChannelTable(c);
        ASSERT_NE(table, nullptr);
        // Gamma 2.2 is held in single precision, so the exponent is 1 / (2.2f - 1).
        const double exponent = 1.0 / (double(2.2f) - 1.0);
        for (int v = 0; v <= 16383; ++v)
            ASSERT_EQ(table[v], static_cast<int>(16383.0 * std::pow(v / 16383.0, exponent))) << c << " " << v;
        EXPECT_EQ(table[100], 233);
        EXPECT_EQ(table[8192], 9195);
    }
    // Building again after a release gives the same tables.
    record.ReleaseRenderCurves();
    EXPECT_EQ(record.GetChannelTable(0), nullptr);
    record.BuildTables();
    EXPECT_EQ(record.GetChannelTable(2)[100], 233);
}

TEST(CorrectionRenderTest, RisesAreLimitedTo64AStepAndFallsAreKept) {
    CImageCorrection record;
    record.m_endPoints[0] = record.m_endPoints[1] = 0;
    // Red: a steep rise between input 8000 and 8100; green: the same range inverted.
    record.m_shadow[1] = record.m_shadow[2] = 8000;
    record.m_highlight[1] = record.m_highlight[2] = 8100;
    record.m_dotColor[1] = 255;
    record.m_dotColor[8] = 0;
    record.BuildTables();
    const std::uint16_t* red = record.GetChannelTable(0);
    const std::uint16_t* green = record.GetChannelTable(1);
    int largestRise = 0, largestFall = 0;
    for (int v = 1; v <= 16383; ++v) {
        largestRise = std::max(largestRise, red[v] - red[v - 1]);
        largestFall = std::max(largestFall, green[v - 1] - green[v]);
    }
    EXPECT_EQ(largestRise, 64);
    EXPECT_EQ(red[7999], 0);
    EXPECT_EQ(red[8000 + 100], 64 * 100); // still climbing where the curve is already at the top
    EXPECT_EQ(red[16383], 16383);
    EXPECT_GT(largestFall, 64);
    EXPECT_EQ(green[7999], 16383);
    EXPECT_EQ(green[8100], 0);
}

TEST(CorrectionRenderTest, EightBitTablesFollowTheChains) {
    CImageCorrection record;
    std::uint8_t tables[3 * 256];
    record.Build8BitTables(tables);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(tables[c * 256], 0);
        EXPECT_EQ(tables[c * 256 + 255], 255);
        EXPECT_EQ(tables[c * 256 + 100], static_cast<int>(255.0 * std::pow(100 / 255.0, 1.0 / 1.2)));
    }
    // A negative inverts: the brightest input becomes black.
    record.m_filmType = 2;
    record.Build8BitTables(tables);
    EXPECT_EQ(tables[255], 0);
    EXPECT_GT(tables[0], 200);
}

TEST(CorrectionRenderTest, SelectiveColour) {
    struct Case {
        const char* what;
        int index; // ColorCorr entries set to `value` (up to three)
        int indices[3];
        int value;
        int saturation;
        std::uint8_t applyCC;
        std::uint16_t in[3];
        std::uint16_t out[3];
    };
    const Case cases[] = {
        {"red sector, component 0", 1, {0}, 50, 0, 1, {10000, 2000, 2000}, {10000, 0, 0}},
        {"nothing set is inactive", 0, {}, 0, 0, 1, {10000, 2000, 2000}, {10000, 2000, 2000}},
        {"saturation alone", 0, {}, 0, 10, 1, {10000, 2000, 2000}, {10000, 1200, 1200}},
        {"switched off", 1, {0}, 50, 0, 0, {10000, 2000, 2000}, {10000, 2000, 2000}},
        // Red rises by three times the red excess: far above the range, never wrapped to 0.
        {"a large rise saturates", 1, {3}, -300, 0, 1, {16383, 0, 0}, {16383, 0, 0}},
        {"a rise past 32767 saturates", 1, {3}, -300, 0, 1, {9000, 1000, 1000}, {16383, 1000, 1000}},
    };
    for (const Case& test : cases) {
        CImageCorrection record;
        record.m_applyCC = test.applyCC;
        record.m_saturation = static_cast<std::int16_t>(test.saturation);
        for (int i = 0; i < test.index; ++i)
            record.m_colorCorr[test.indices[i]] = static_cast<std::int16_t>(test.value);
        record.PrepareColorCorrection();
        std::uint16_t line[3] = {test.in[0], test.in[1], test.in[2]};
        record.ApplyColorCorrection(line, 3, line);
        EXPECT_EQ(line[0], test.out[0]) << test.what;
        EXPECT_EQ(line[1], test.out[1]) << test.what;
        EXPECT_EQ(line[2], test.out[2]) << test.what;
    }
}

TEST(CorrectionRenderTest, ColourCorrectionIsActiveWhenAnyValueDiffersFromMinusSaturation) {
    CImageCorrection record;
    EXPECT_FALSE(record.IsColorCorrectionActive());
    record.m_saturation = 10;
    EXPECT_TRUE(record.IsColorCorrectionActive());
    std::fill(std::begin(record.m_colorCorr), std::end(record.m_colorCorr), -10);
    EXPECT_FALSE(record.IsColorCorrectionActive());
}

TEST(CorrectionRenderTest, LuminanceCurveLiftsShadowsByLightness) {
    CImageCorrection record;
    record.m_lightness = 40;
    record.BuildTables();
    const CPointCurve* curve = record.GetLuminanceCurve();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetPoint(1).m_x, 2);
    EXPECT_EQ(curve->GetPoint(1).m_y, 102);
    EXPECT_EQ(curve->GetPoint(2).m_x, 50);
    // A gentle lift shaped by its points, which it does not pass through: at input 2 it
    // stays far below point 1.
    EXPECT_LT(const_cast<CPointCurve*>(curve)->Map14(2 * 64), 102 * 64 / 2);

    // Every channel moves by the curve's change of the pixel's luminance.
    CColorManager manager;
    std::uint16_t pixel[3] = {600, 300, 900};
    record.ApplyLuminanceCurve(pixel, &manager, 1);
    const int y = 333 * (600 + 300 + 900) / 1000;
    const int d = const_cast<CPointCurve*>(curve)->Map14(static_cast<std::uint16_t>(y)) - y;
    EXPECT_GT(d, 0);
    EXPECT_EQ(pixel[0], 600 + d);
    EXPECT_EQ(pixel[1], 300 + d);
    EXPECT_EQ(pixel[2], 900 + d);

    // A line longer than the scratch gives the same result per pixel.
    std::vector<std::uint16_t> line(3 * 9000);
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<std::uint16_t>((i * 37) % 16384);
    std::vector<std::uint16_t> expected = line;
    for (int i = 0; i < 9000; ++i)
        record.ApplyLuminanceCurve(&expected[3 * i], &manager, 1);
    record.ApplyLuminanceCurve(line.data(), &manager, 9000);
    EXPECT_EQ(line, expected);

    for (int lightness : {0, -20}) {
        record.m_lightness = static_cast<std::int16_t>(lightness);
        std::uint16_t unchanged[3] = {600, 300, 900};
        record.ApplyLuminanceCurve(unchanged, &manager, 1);
        EXPECT_EQ(unchanged[0], 600);
        EXPECT_EQ(unchanged[2], 900);
    }
}

TEST(CorrectionRenderTest, LuminanceCurveUpperPointFollowsDebugValue12) {
    CImageCorrection record;
    debugValue[12] = 80;
    record.UpdateLuminanceCurve();
    EXPECT_EQ(record.GetLuminanceCurve()->GetPoint(2).m_x, 80);
    debugValue[12] = 0;
    record.UpdateLuminanceCurve();
    EXPECT_EQ(record.GetLuminanceCurve()->GetPoint(2).m_y, 50);
}

TEST(CorrectionRenderTest, GrayBalanceMovesAgainstTheManagersCast) {
    CImageCorrection record;
    record.m_gray[1] = 120;
    record.m_gray[2] = 128;
    record.m_gray[3] = 136;
    record.UpdateGrayBalance(nullptr);
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(record.GetGrayPointCurve(c)->GetKneeX(), record.m_gray[c]);
        EXPECT_EQ(record.GetGrayPointCurve(c)->GetKneeY(), 128.0f);
    }
    // Red comes out 640 too high: shifts (640, 0, 0) around their mean 213.
    CRedCastManager manager;
    record.m_convert = 1;
    record.UpdateGrayBalance(&manager);
    EXPECT_EQ(record.GetGrayPointCurve(1)->GetKneeY(), 122.0f); // 128 - 427 / 64
    EXPECT_EQ(record.GetGrayPointCurve(2)->GetKneeY(), 131.0f); // 128 + 213 / 64
    EXPECT_EQ(record.GetGrayPointCurve(3)->GetKneeY(), 131.0f);
    // Negatives keep the plain mean.
    record.m_filmType = 1;
    record.UpdateGrayBalance(&manager);
    EXPECT_EQ(record.GetGrayPointCurve(1)->GetKneeY(), 128.0f);
}

TEST(CorrectionRenderTest, GrayPointsFollowHistogramSwitchAndSuspension) {
    CImageCorrection record;
    record.UpdateCurveSwitches();
    EXPECT_TRUE(record.GetGrayPointCurve(1)->IsOwnSwitchOn());
    record.m_grayBalanceSuspended = 1;
    record.UpdateCurveSwitches();
    EXPECT_FALSE(record.GetGrayPointCurve(2)->IsOwnSwitchOn());
    // The gradation curves are on again after a build, whatever ApplyCurves says.
    record.m_applyCurves = 0;
    record.BuildTables();
    EXPECT_TRUE(record.GetGradation(0)->IsEnabled());
}

TEST(CorrectionRenderTest, EnhancedShadow) {
    struct Case {
        const char* what;
        float speed;
        std::uint16_t in[3];
        std::uint16_t out[3];
    };
    // Shadow points 4000, 4096, 4200 are linear 976, 1024, 1076 (mean 1025).
    const Case cases[] = {
        // x 4: low 1041, high 1089. D 1030: all channels at F = 4 above their shadow points.
        {"below low", 4.0f, {1000, 1030, 1060}, {980, 1028, 1080}},
        {"at or above high", 4.0f, {1089, 1089, 1089}, {1089, 1089, 1089}},
        // x 10: low 1044, high 1102; D 1070, t = 26 / 58, F = 44.
        {"fading", 10.0f, {1070, 1070, 1070}, {1042, 1068, 1097}},
        {"speed above 10 acts as 10", 25.0f, {1070, 1070, 1070}, {1042, 1068, 1097}},
    };
    for (const Case& test : cases) {
        CImageCorrection record;
        record.m_enhancedShadow = 1;
        record.m_shadow[1] = 4000;
        record.m_shadow[2] = 4096;
        record.m_shadow[3] = 4200;
        std::uint16_t line[3] = {test.in[0], test.in[1], test.in[2]};
        record.ApplyEnhancedShadow(line, 3, test.speed);
        EXPECT_EQ(line[0], test.out[0]) << test.what;
        EXPECT_EQ(line[1], test.out[1]) << test.what;
        EXPECT_EQ(line[2], test.out[2]) << test.what;
    }
    // Off for negatives; a count that is not whole pixels touches whole pixels only.
    CImageCorrection record;
    record.m_enhancedShadow = 1;
    record.m_shadow[1] = record.m_shadow[2] = record.m_shadow[3] = 4096;
    std::uint16_t line[5] = {1000, 1030, 1060, 1000, 1000};
    record.m_filmType = 1;
    record.ApplyEnhancedShadow(line, 5, 4.0f);
    EXPECT_EQ(line[0], 1000);
    record.m_filmType = 0;
    record.ApplyEnhancedShadow(line, 5, 4.0f);
    EXPECT_NE(line[0], 1000);
    EXPECT_EQ(line[3], 1000);
    EXPECT_EQ(line[4], 1000);
}

TEST(CorrectionRenderTest, ShadowLimitOutputReadsTheTablesAboveTheShadowPoint) {
    CImageCorrection record;
    std::uint16_t out[3] = {1, 1, 1};
    record.GetShadowLimitOutput(nullptr, 4.0f, out);
    EXPECT_EQ(out[0], 0);
    record.m_shadow[1] = 4096; // linear 1024.06
    record.BuildTables();
    record.GetShadowLimitOutput(nullptr, 4.0f, out); // k = 4 x 16 = 64
    EXPECT_EQ(out[0], record.GetChannelTable(0)[1088]);
    EXPECT_EQ(out[1], record.GetChannelTable(1)[64]);
    record.m_filmType = 1;
    record.GetShadowLimitOutput(nullptr, 4.0f, out);
    EXPECT_EQ(out[0], 0);
}

TEST(CorrectionRenderTest, DominantSector) {
    struct Case {
        int blue, green, red, sector;
    };
    const Case cases[] = {{0, 0, 0, 1},      {0, 0, 100, 1},   {0, 100, 0, 2},   {100, 0, 0, 3},
                          {100, 100, 0, 4},  {100, 0, 100, 5}, {0, 100, 100, 6}, {50, 50, 50, 1},
                          {10, 200, 190, 6}, {10, 100, 200, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CImageCorrection::GetDominantSector(c.blue, c.green, c.red), c.sector)
            << c.blue << " " << c.green << " " << c.red;
}

TEST(CorrectionRenderTest, LevelsFromSamples) {
    const std::uint16_t bright[3] = {8192, 8192, 4096};
    const std::uint16_t dark[3] = {0, 64, 0};
    CImageCorrection record;
    record.SetLevelsFromSamples(bright, dark);
    // 16383 x sqrt(v / 16383): 8192 -> 11584, 4096 -> 8191, 64 -> 1023.
    EXPECT_EQ(record.m_highlight[0], 11584);
    EXPECT_EQ(record.m_highlight[3], 11584); // casts removed: all at the largest
    EXPECT_EQ(record.m_shadow[2], 0);

    record.m_removeCastHighlight = record.m_removeCastShadow = 1;
    record.SetLevelsFromSamples(bright, dark);
    EXPECT_EQ(record.m_highlight[3], 8191);
    EXPECT_EQ(record.m_shadow[2], 1023);
    EXPECT_EQ(record.m_shadow[0], 0);

    record.m_autoHighlight = 10; // bright loses a tenth of the range
    record.SetLevelsFromSamples(bright, dark);
    EXPECT_EQ(record.m_highlight[1], 11584 - 11584 / 10);

    // Negatives swap the samples and use the fifth power.
    CImageCorrection negative;
    negative.m_filmType = 1;
    const std::uint16_t grey[3] = {8192, 8192, 8192};
    const std::uint16_t black[3] = {0, 0, 0};
    negative.SetLevelsFromSamples(grey, black);
    EXPECT_EQ(negative.m_highlight[0], 16383);
    EXPECT_EQ(negative.m_shadow[0], 511);
}

TEST(CorrectionRenderTest, CopiesStartWithoutRenderCurves) {
    CImageCorrection record;
    record.BuildTables();
    CImageCorrection copy(record);
    EXPECT_FALSE(copy.HasRenderCurves());
    copy.m_gamma = 2.0f; // the identity
    copy.BuildTables();
    EXPECT_EQ(copy.GetChannelTable(0)[100], 100);
    EXPECT_EQ(record.GetChannelTable(0)[100], 233);
    record = copy;
    EXPECT_FALSE(record.HasRenderCurves());
}
