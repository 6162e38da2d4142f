#include <gtest/gtest.h>

#include <vector>

#include "settings/ImageCorrection.h"
#include "settings/PointCurve.h"
#include "settings/ToneCurves.h"

namespace {

std::vector<std::uint16_t> ToneCurvesTable14(CBufferedCurve& curve) {
    curve.Build14();
    return std::vector<std::uint16_t>(curve.GetTable14(), curve.GetTable14() + CCurve::kSize14);
}

std::vector<std::uint8_t> Table8(CBufferedCurve& curve) {
    curve.Build8();
    return std::vector<std::uint8_t>(curve.GetTable8(), curve.GetTable8() + CCurve::kSize8);
}

} // namespace

TEST(ContrastCurveTest, SlidersBendAndShift) {
    CImageCorrection record;
    CContrastCurve curve(&record);
    struct Case {
        int contrast;
        int brightness;
        int v;
        int expected14;
    };
    const Case cases[] = {
        {0, 0, 5000, 5000},     {0, 50, 0, 0},       // brightening lifts the lower half in proportion to v
        {0, 50, 4096, 8192},                         // 4096 + 8192 x 4096 / 8192
        {0, 50, 8192, 16383},                        // 16384, held at the top
        {0, -50, 0, 0},                              // -8192, held at 0
        {0, -50, 8192, 1},                           // 8192 - 8192 x (16383 - 8192) / 8192
        {0, -50, 16383, 16383}, {50, 0, 4096, 2048}, // 4096 + 2 x 4096 x (4096 - 8192) / 16384
        {50, 0, 12288, 14336},                       // 12288 + 2 x 4096 x 4096 / 16384
        {-50, 0, 4096, 6144},
    };
    for (const Case& c : cases) {
        record.m_contrast = static_cast<std::int8_t>(c.contrast);
        record.m_brightness = static_cast<std::int8_t>(c.brightness);
        EXPECT_EQ(ToneCurvesTable14(curve)[c.v], c.expected14) << c.contrast << " " << c.brightness << " " << c.v;
    }
    // The 8-bit form: 128 for the middle, 256 in the upper brightness term.
    record.m_contrast = 0;
    record.m_brightness = -50;
    EXPECT_EQ(Table8(curve)[128], 0); // 128 - 128 x (256 - 128) / 128
    record.m_brightness = 50;
    EXPECT_EQ(Table8(curve)[64], 128);
    EXPECT_EQ(Table8(curve)[128], 255);
}

TEST(KneeCurveTest, NegativeAndSinglePointKnees) {
    // Knee at (64, 128): below it y = -v^2 / 64 + 3v (8-bit units), slope 1 at the knee,
    // and the top stays at the top.
    CSinglePointCurve knee(64.0f, 128.0f);
    auto t8 = Table8(knee);
    EXPECT_EQ(t8[0], 0);
    EXPECT_EQ(t8[32], 80);
    EXPECT_EQ(t8[64], 128);
    EXPECT_EQ(t8[255], 255);
    auto t14 = ToneCurvesTable14(knee);
    EXPECT_EQ(t14[2048], 5120); // -2048^2 / 4096 + 3 x 2048
    EXPECT_EQ(t14[4096], 8192);
    EXPECT_EQ(t14[16383], 16383);

    // Its own switch: Map14 answers the input, Map8 and Map14To8 still read the tables,
    // which stay valid.
    knee.SetEnabled(false);
    EXPECT_EQ(knee.Map14(2048), 2048);
    EXPECT_EQ(knee.Map8(32), 80);
    EXPECT_EQ(knee.Map14To8(4096), 8192 >> 6);
    EXPECT_TRUE(knee.IsValid14());

    CSinglePointCurve diagonal; // (128, 128): the identity
    auto d = ToneCurvesTable14(diagonal);
    for (int v : {0, 1, 8191, 8192, 16383})
        EXPECT_EQ(d[v], v);

    // The negative knee acts on colour negative film only, whatever its switch.
    CImageCorrection record;
    CNegativeCurve negative(&record, 64.0f, 128.0f);
    negative.SetEnabled(false);
    for (int filmType : {0, 2}) {
        record.m_filmType = filmType;
        EXPECT_EQ(ToneCurvesTable14(negative)[2048], 2048) << filmType;
    }
    record.m_filmType = 1;
    EXPECT_EQ(ToneCurvesTable14(negative)[2048], 5120);
    EXPECT_EQ(Table8(negative)[32], 80);
}

TEST(AggregateCurveTest, ChainsComposeAddAndSubtract) {
    CPointCurve identity;
    CPointCurve line; // 0..255 -> 0..200: 14-bit v -> v x 12800 / 16383
    line.SetPoint(1, 255, 200);
    auto l = [](int v) { return v * 12800 / 16383; };

    CAggregateCurve neutral;
    neutral.Add(&identity, CAggregateCurve::eCompose);
    neutral.Add(&identity, CAggregateCurve::eAdd);
    neutral.Add(&identity, CAggregateCurve::eSubtract);
    neutral.Build14();
    for (int v : {0, 77, 16383})
        EXPECT_EQ(neutral.Map14(static_cast<std::uint16_t>(v)), v);

    // Additions and subtractions take the result of the last composition as their input.
    CAggregateCurve chain;
    chain.Add(&line, CAggregateCurve::eCompose);
    chain.Add(&line, CAggregateCurve::eAdd);
    chain.Add(&identity, CAggregateCurve::eSubtract);
    chain.Build14();
    EXPECT_EQ(chain.Map14(10000), l(l(10000)));

    // A subtraction below 0 is held at 0.
    CPointCurve inverted;
    inverted.SetPoint(0, 0, 255);
    inverted.SetPoint(1, 255, 0);
    CAggregateCurve below;
    below.Add(&inverted, CAggregateCurve::eSubtract);
    below.Build14();
    below.Build8();
    EXPECT_EQ(below.Map14(100), 0);
    EXPECT_EQ(below.Map8(10), 0);

    // At most 30 curves.
    CAggregateCurve full;
    for (int i = 0; i < CAggregateCurve::kMaxCurves; ++i)
        EXPECT_TRUE(full.Add(&identity, CAggregateCurve::eCompose));
    EXPECT_FALSE(full.Add(&line, CAggregateCurve::eCompose));
    EXPECT_EQ(full.GetCount(), CAggregateCurve::kMaxCurves);
}
