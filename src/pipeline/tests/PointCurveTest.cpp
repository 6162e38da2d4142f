#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FakeKeyCoder.h"
#include "core/StreamDirectMemory.h"
#include "settings/ImageCorrection.h"
#include "settings/PointCurve.h"
#include "settings/ToneCurves.h"

namespace {

std::vector<std::uint16_t> Table14(CBufferedCurve& curve) {
    curve.Build14();
    return std::vector<std::uint16_t>(curve.GetTable14(), curve.GetTable14() + CCurve::kSize14);
}

} // namespace

TEST(PointCurveTest, ResetCurveIsIdentity) {
    CPointCurve curve;
    EXPECT_EQ(curve.GetPointCount(), 2);
    EXPECT_EQ(curve.GetSelectedIndex(), -1);
    EXPECT_TRUE(curve.IsValid8());
    const auto table = Table14(curve);
    for (int v = 0; v < CCurve::kSize14; ++v)
        ASSERT_EQ(table[v], v);
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(curve.Map8(static_cast<std::uint8_t>(v)), v);
}

TEST(PointCurveTest, TwoPointsAreAStraightLine) {
    CPointCurve curve;
    curve.SetPoint(1, 255, 200);
    const auto table = Table14(curve);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[8191], 8191 * 12800 / 16383);
    EXPECT_EQ(table[16383], 12800);
    EXPECT_EQ(curve.Map8(255), 200);
    EXPECT_EQ(curve.Map8(128), 128 * 200 / 255);

    // Only a segment's far end at 255 stands for 16383: an inverted line starts at
    // 255 x 64 and runs down to 0.
    CPointCurve inverted;
    inverted.SetPoint(0, 0, 255);
    inverted.SetPoint(1, 255, 0);
    const auto down = Table14(inverted);
    EXPECT_EQ(down[0], 16320);
    EXPECT_EQ(down[8192], 16320 - 8192 * 16320 / 16383);
    EXPECT_EQ(down[16383], 0);
    EXPECT_EQ(inverted.Map8(0), 255);
    EXPECT_EQ(inverted.Map8(255), 0);
}

// More than two points are the control points of one Bezier: the tables start and end at
// the end points and bend toward the others without passing through them (a point sits
// beside the curve). Values of the Bernstein form rasterised step by step, sums truncated
// term by term, each step joined to the last by a straight line.
TEST(PointCurveTest, PointsAreTheControlPointsOfOneBezier) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> points;
        int map8[5];   // at 0, 64, 128, 192, 255
        int map14[7];  // at 0, 4096, 8176, 8192, 12288, 16318, 16383
    };
    const Case cases[] = {
        {"one point above the diagonal", {{0, 0}, {128, 200}, {255, 255}},
         {0, 91, 164, 218, 255}, {0, 5825, 10480, 10496, 14005, 16319, 16383}},
        {"a low end point: the curve ends near 16320 and rises straight to the top", {{0, 0}, {128, 100}, {255, 200}},
         {0, 49, 100, 149, 255}, {0, 3202, 6400, 6412, 9627, 12798, 16383}},
        {"an S of four points", {{0, 0}, {64, 40}, {192, 230}, {255, 255}},
         {0, 60, 134, 204, 255}, {0, 3825, 8510, 8530, 13093, 16319, 16383}},
    };
    const int at8[5] = {0, 64, 128, 192, 255};
    const int at14[7] = {0, 4096, 8176, 8192, 12288, 16318, 16383};
    for (const Case& c : cases) {
        CPointCurve curve;
        curve.RemovePoint(1);
        curve.RemovePoint(0);
        for (auto [x, y] : c.points)
            curve.AddPoint(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
        curve.Rebuild8();
        const auto table14 = Table14(curve);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(curve.Map8(static_cast<std::uint8_t>(at8[i])), c.map8[i]) << c.what << " at " << at8[i];
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(table14[at14[i]], c.map14[i]) << c.what << " at " << at14[i];
    }
    // The middle control point lies beside the curve, not on it.
    CPointCurve above;
    above.AddPoint(128, 200);
    above.Rebuild8();
    EXPECT_LT(above.Map8(128), 180);
}

TEST(PointCurveTest, PointEditing) {
    CPointCurve curve;
    EXPECT_EQ(curve.AddPoint(255, 10), -1); // same x
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(curve.AddPoint(static_cast<std::uint8_t>(i * 25), 50), i);
    EXPECT_EQ(curve.GetPointCount(), 10);
    EXPECT_EQ(curve.AddPoint(240, 10), -1); // eleventh
    EXPECT_EQ(curve.GetPointCount(), 10);
    EXPECT_EQ(curve.FindPointByX(100), 4);
    curve.RemovePoint(4);
    EXPECT_EQ(curve.FindPointByX(100), -1);
    EXPECT_EQ(curve.AddPoint(99, 1), 4); // inserted in x order
    EXPECT_EQ(CCurvePoint(curve, 4).m_x, 99);
    EXPECT_EQ(CCurvePoint(curve, 10).m_x, 0);
    EXPECT_EQ(CCurvePoint(curve, -1).m_dy, 1.0);

    // A switched-off curve fills the identity.
    CPointCurve off;
    off.SetPoint(1, 255, 0);
    off.SetEnabled(false);
    EXPECT_FALSE(off.IsValid14());
    EXPECT_EQ(Table14(off)[16383], 16383);
}

TEST(PointCurveTest, BinaryFormAndRefusedCounts) {
    CPointCurve curve;
    curve.AddPoint(100, 150, 2.5);
    curve.SetSelectedIndex(1);
    CStreamDirectMemory stream(nullptr, 64);
    stream.SetBigEndian(true);
    curve.WriteToStream(&stream);
    const std::vector<std::uint8_t> expected = {0x01, 0x00, 0x03,                   // version, count
                                                0x00, 0x00, 0x3F, 0x80, 0x00, 0x00, // (0, 0, 1.0)
                                                0x64, 0x96, 0x40, 0x20, 0x00, 0x00, // (100, 150, 2.5)
                                                0xFF, 0xFF, 0x3F, 0x80, 0x00, 0x00, // (255, 255, 1.0)
                                                0x00, 0x01};                        // selected
    EXPECT_EQ(std::vector<std::uint8_t>(stream.GetData(), stream.GetData() + stream.GetPosition()), expected);

    stream.Seek(0);
    CPointCurve back;
    EXPECT_TRUE(back.ReadFromStream(&stream));
    EXPECT_TRUE(back == curve);
    EXPECT_EQ(back.GetSelectedIndex(), 1);
    EXPECT_EQ(back.GetPoint(1).m_dy, 2.5);
    EXPECT_TRUE(back.IsValid8());
    curve.Rebuild8();
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(back.Map8(static_cast<std::uint8_t>(v)), curve.Map8(static_cast<std::uint8_t>(v)));

    // Eleven declared points do not fit a curve: refused, curve unchanged.
    for (std::int16_t count : {std::int16_t(11), std::int16_t(-1)}) {
        std::vector<std::uint8_t> bad = expected;
        bad[1] = static_cast<std::uint8_t>(count >> 8);
        bad[2] = static_cast<std::uint8_t>(count);
        bad.resize(3 + 11 * 6 + 2, 0x10);
        CStreamDirectMemory badStream(bad.data(), static_cast<int>(bad.size()));
        badStream.SetBigEndian(true);
        CPointCurve target;
        EXPECT_FALSE(target.ReadFromStream(&badStream)) << count;
        EXPECT_EQ(target.GetPointCount(), 2);
    }
}

TEST(PointCurveTest, KeyedForm) {
    CPointCurve curve;
    curve.AddPoint(64, 32, 3.75);
    CFakeKeyCoder coder;
    curve.Encode(&coder);
    ASSERT_EQ(coder.KeyOrder(), std::vector<std::string>{"Points"});
    CFakeKeyCoder* point = coder.Child("Points", 1);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->KeyOrder(), (std::vector<std::string>{"X", "Y", "DY"}));
    EXPECT_EQ(point->Find("DY")->longValue, 3);

    CPointCurve back;
    back.Decode(&coder);
    EXPECT_EQ(back.GetPointCount(), 3);
    EXPECT_EQ(back.GetPoint(1).m_y, 32);
    EXPECT_EQ(back.GetPoint(1).m_dy, 3.0);
    EXPECT_FALSE(back.IsValid8());

    // Twelve stored points read back as ten.
    CFakeKeyCoder many;
    auto& list = many.m_entries.emplace_back();
    list.key = "Points";
    list.kind = CFakeKeyCoder::eObjectList;
    for (int i = 0; i < 12; ++i) {
        CCurvePoint p(static_cast<std::uint8_t>(i * 20), static_cast<std::uint8_t>(i));
        list.objects.push_back(std::make_unique<CFakeKeyCoder>());
        p.Encode(list.objects.back().get());
    }
    back.Decode(&many);
    EXPECT_EQ(back.GetPointCount(), 10);
    EXPECT_EQ(back.GetPoint(9).m_x, 180);
}

TEST(PointCurveTest, StoredPointsOutOfOrderAreMadeStrictlyIncreasing) {
    // Binary form: X 0, 100, 100, 50, 255 with the last point selected.
    const std::vector<std::uint8_t> stored = {0x01, 0x00, 0x05,                   // version, count
                                              0x00, 0x00, 0x3F, 0x80, 0x00, 0x00, // (0, 0)
                                              0x64, 0x50, 0x3F, 0x80, 0x00, 0x00, // (100, 80)
                                              0x64, 0x96, 0x3F, 0x80, 0x00, 0x00, // (100, 150)
                                              0x32, 0x20, 0x3F, 0x80, 0x00, 0x00, // (50, 32)
                                              0xFF, 0xFF, 0x3F, 0x80, 0x00, 0x00, // (255, 255)
                                              0x00, 0x04};                        // selected
    CStreamDirectMemory stream(const_cast<std::uint8_t*>(stored.data()), static_cast<int>(stored.size()));
    stream.SetBigEndian(true);
    CPointCurve curve;
    ASSERT_TRUE(curve.ReadFromStream(&stream));
    ASSERT_EQ(curve.GetPointCount(), 4);
    const int xs[4] = {0, 50, 100, 255};
    const int ys[4] = {0, 32, 80, 255};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(curve.GetPoint(i).m_x, xs[i]);
        EXPECT_EQ(curve.GetPoint(i).m_y, ys[i]);
    }
    EXPECT_EQ(curve.GetSelectedIndex(), -1);
    EXPECT_TRUE(curve.IsValid8());
    EXPECT_EQ(curve.Map8(255), 255);

    // Keyed form: a duplicate and a decreasing X.
    CFakeKeyCoder coder;
    auto& list = coder.m_entries.emplace_back();
    list.key = "Points";
    list.kind = CFakeKeyCoder::eObjectList;
    for (auto [x, y] : {std::pair{0, 0}, {200, 100}, {120, 60}, {200, 90}, {255, 255}}) {
        CCurvePoint p(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
        list.objects.push_back(std::make_unique<CFakeKeyCoder>());
        p.Encode(list.objects.back().get());
    }
    CPointCurve keyed;
    keyed.Decode(&coder);
    ASSERT_EQ(keyed.GetPointCount(), 4);
    EXPECT_EQ(keyed.GetPoint(1).m_x, 120);
    EXPECT_EQ(keyed.GetPoint(2).m_x, 200);
    EXPECT_EQ(keyed.GetPoint(2).m_y, 100);
    keyed.Rebuild8();
    EXPECT_EQ(keyed.Map8(255), 255);
}

TEST(ToneCurvesTest, GammaAndNegativeInversion) {
    CImageCorrection record;
    CGammaCurve gamma(&record);
    record.m_gamma = 2.0f;
    auto identity = Table14(gamma);
    EXPECT_EQ(identity[1234], 1234);
    record.m_gamma = 1.5f; // g = 1 - 0.5 x 0.8 = 0.6, p = 1 / 0.6
    auto dark = Table14(gamma);
    EXPECT_EQ(dark[8192], static_cast<int>(16383.0 * std::pow(8192.0 / 16383.0, 1.0 / 0.6)));
    record.m_gamma = 2.2f;
    gamma.Build8();
    EXPECT_EQ(gamma.Map8(128), static_cast<int>(255.0 * std::pow(128.0 / 255.0, 1.0 / 1.2)));
    // A gamma of 0 (a missing key) gives a negative exponent and infinite values at 0;
    // entries are held at the top of the range instead of overflowing.
    record.m_gamma = 0.0f;
    auto odd = Table14(gamma);
    EXPECT_EQ(odd[0], 16383);
    EXPECT_EQ(odd[100], 16383);
    EXPECT_EQ(odd[16383], 16383);

    CGammaNegCurve negative(&record, 1);
    record.m_filmType = 0;
    EXPECT_EQ(Table14(negative)[100], 100);
    record.m_filmType = 1;
    auto inverted = Table14(negative);
    EXPECT_EQ(inverted[0], 16383);
    EXPECT_EQ(inverted[16383], 0);
    EXPECT_EQ(inverted[8192],
              static_cast<int>(16383.0 * std::pow(1.0 - (8192.0 / 16383.0) * (8192.0 / 16383.0), 5.0)));
    record.m_enhancedShadow = 1; // stretched over 17700
    EXPECT_EQ(Table14(negative)[8192],
              static_cast<int>(16383.0 * std::pow(1.0 - (8192.0 / 17700.0) * (8192.0 / 17700.0), 5.0)));
}

TEST(ToneCurvesTest, LevelCurve) {
    CImageCorrection record;
    CPointCurve inner;
    CHighShadowCurve levels(&record, 1, &inner);
    record.m_shadow[1] = 1024;
    record.m_highlight[1] = 15360;
    record.m_dotColor[0] = 0;
    record.m_dotColor[7] = 255;
    record.m_endPoints[0] = 1;
    record.m_endPoints[1] = 1;
    levels.Build14();
    EXPECT_EQ(levels.Map14(512), 0);
    EXPECT_EQ(levels.Map14(15360), 16383);
    EXPECT_NEAR(levels.Map14(8192), (8192 - 1024) * 16383 / (15360 - 1024), 2);

    // Output levels and the other end-point modes.
    record.m_dotColor[0] = 51;  // outMin 3276
    record.m_dotColor[7] = 204; // outMax 13106
    record.m_endPoints[0] = 0;
    record.m_endPoints[1] = 2;
    levels.Build14();
    EXPECT_EQ(levels.Map14(100), 51 * 16383 / 255);
    EXPECT_EQ(levels.Map14(16000), 16383);
    EXPECT_EQ(levels.Map14(1024), 51 * 16383 / 255);

    // Without ApplyHistogram the levels are the identity around the inner curve.
    record.m_applyHistogram = 0;
    levels.Build14();
    EXPECT_EQ(levels.Map14(700), 700);
    levels.Build8();
    EXPECT_EQ(levels.Map8(77), 77);
}

TEST(ToneCurvesTest, LevelCurveEndsInEveryModeAndBothScales) {
    CImageCorrection record;
    CPointCurve inner;
    CHighShadowCurve levels(&record, 1, &inner);
    record.m_shadow[1] = 1024;
    record.m_highlight[1] = 15360;
    record.m_dotColor[0] = 51;  // output 3276 (51 in 8 bits)
    record.m_dotColor[7] = 204; // output 13106 (204 in 8 bits)
    struct {
        int mode;
        int low14, high14, low8, high8;
    } cases[] = {
        {0, 3276, 13106, 51, 204}, // hold the end values
        {1, 1638, 15154, 25, 235}, // stretch to the ends of the scale
        {2, 0, 16383, 0, 255},     // black and white
        {3, 512, 16000, 8, 250},   // pass through
    };
    for (const auto& c : cases) {
        record.m_endPoints[0] = c.mode;
        record.m_endPoints[1] = c.mode;
        levels.Build14();
        EXPECT_EQ(levels.Map14(512), c.low14) << c.mode;
        EXPECT_EQ(levels.Map14(16000), c.high14) << c.mode;
        EXPECT_EQ(levels.Map8(8), c.low8) << c.mode;
        EXPECT_EQ(levels.Map8(250), c.high8) << c.mode;
    }
}
