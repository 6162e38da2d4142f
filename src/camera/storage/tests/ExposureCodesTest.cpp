#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageCaptureData.h"

namespace {

constexpr std::uint32_t R(std::uint32_t n, std::uint32_t d) {
    return (n << 16) | d;
}

TEST(ExposureCodes, RealsToCodesTruncateWithTheOneUnitLift) {
    struct Case {
        double fNumber;
        int code;
    };
    for (const Case& c : {Case{1.0, 0}, {0.5, 0}, {2, 21}, {2.8, 30}, {5.6, 50}, {11, 70}, {16, 81}, {90, 130},
                          {200, 130}, {std::nan(""), 0}})
        EXPECT_EQ(FNumberToApertureCode(c.fNumber), c.code) << c.fNumber;
    struct Time {
        double seconds;
        int code;
    };
    for (const Time& t : {Time{1.0 / 8000, 0}, {1.0 / 125, 60}, {1.0 / 60, 71}, {1, 130}, {30, 180}, {-1, 0},
                          {std::nan(""), 0}})
        EXPECT_EQ(SecondsToShutterCode(t.seconds), t.code) << t.seconds;
    EXPECT_EQ(ApertureRationalToCode(R(56, 10)), 50);
    EXPECT_EQ(ApertureRationalToCode(R(5, 0)), 130);
    EXPECT_EQ(ApertureRationalToCode(0), 255);
    EXPECT_EQ(ShutterRationalToCode(R(1, 60)), 71);
    EXPECT_EQ(ShutterRationalToCode(R(1, 0)), 180);
    EXPECT_NEAR(ApertureCodeToFNumber(37), 3.605, 0.001);
    EXPECT_DOUBLE_EQ(ApertureCodeToFNumber(200), ApertureCodeToFNumber(130));
}

TEST(ExposureCodes, ShutterCodeWalkAndItsSaturation) {
    struct Case {
        int code;
        std::uint32_t microseconds;
    };
    for (const Case& c : {Case{-5, 125}, {0, 125}, {60, 8000}, {70, 16667}, {75, 23570}, {100, 125000},
                          {170, 15000000}, {175, 21213203}, {180, 30000000}, {251, 4115610096u},
                          {252, 4294967295u}, {255, 4294967295u}})
        EXPECT_EQ(ShutterCodeToMicroseconds(c.code), c.microseconds) << c.code;
}

TEST(ExposureCodes, IndexesRoundTripOnTheThirdStopCodes) {
    EXPECT_EQ(ApertureIndexToCode(5), 37);
    EXPECT_EQ(ApertureCodeToIndex(37), 5);
    EXPECT_EQ(ShutterIndexToCode(5), 47);
    for (int i = 0; i <= 33; ++i)
        EXPECT_EQ(ApertureCodeToIndex(ApertureIndexToCode(i)), i) << i;
    for (int i = 0; i <= 45; ++i)
        EXPECT_EQ(ShutterCodeToIndex(ShutterIndexToCode(i)), i) << i;
    EXPECT_EQ(ApertureCodeToIndex(10), 0);
    EXPECT_EQ(ApertureCodeToIndex(140), 33);
}

TEST(ExposureCodes, RationalsTakeOutOneCommonFactorOnly) {
    struct Case {
        double x;
        std::uint32_t rational;
    };
    for (const Case& c : {Case{0.3, R(4915, 16384)}, {1.5, R(32768, 21845)}, {2.0, R(2, 1)}, {1.0, R(1, 1)},
                          {0.125, R(1, 8)}, {1.0 / 60, R(1, 60)}, {0, R(0, 32768)}, {-3, R(0, 32768)},
                          {std::nan(""), R(0, 32768)}, {1e9, R(32768, 1)}})
        EXPECT_EQ(DoubleToRational(c.x), c.rational) << c.x;
    EXPECT_EQ(ShutterCodeToRational(70), R(273, 16384));
    EXPECT_EQ(ShutterCodeToRational(255), 0u);
    EXPECT_EQ(ApertureCodeToRational(255), 0u);
    EXPECT_EQ(ApertureCodeToRational(40), R(4, 1));
}

TEST(ExposureCodes, BodyReadingsLandOnTheNominalValues) {
    CK40BodyExposureRecord record;
    record.m_kind = 1;
    struct Aperture {
        std::uint8_t byte;
        std::uint32_t rational;
    };
    for (const Aperture& a : {Aperture{48, R(40, 10)}, {0, R(10, 10)}, {200, R(900, 10)}, {251, R(900, 10)},
                              {252, 0}, {255, 0}}) {
        record.m_aperture = a.byte;
        EXPECT_EQ(BodyApertureToRational(record), a.rational) << int(a.byte);
    }
    struct Shutter {
        std::uint16_t word;
        std::uint32_t rational;
    };
    for (const Shutter& s : {Shutter{84, R(1, 125)}, {0x3FDC, R(80, 10)}, {0xFFDC, R(80, 10)}, {0, R(10, 10)},
                             {253, R(1, 0)}, {254, R(3, 0)}, {255, 0}, {0x2000, R(320, 10)}, {168, R(1, 8000)}}) {
        record.m_shutter = s.word;
        EXPECT_EQ(BodyShutterToRational(record), s.rational) << s.word;
    }
    record.m_kind = 0;
    record.m_aperture = 48;
    record.m_shutter = 84;
    EXPECT_EQ(BodyApertureToRational(record), 0u);
    EXPECT_EQ(BodyShutterToRational(record), 0u);
}

TEST(ExposureCodes, PreviewSamplesExpandWithoutGaps) {
    struct Case {
        int b;
        int value;
    };
    for (const Case& c : {Case{0, 0}, {15, 240}, {16, 256}, {28, 768}, {48, 2048}, {96, 8192}, {192, 32768},
                          {255, 65024}})
        EXPECT_EQ(ExpandPreviewSample(static_cast<std::uint8_t>(c.b)), c.value) << c.b;
    for (int b = 1; b < 256; ++b)
        EXPECT_GT(ExpandPreviewSample(static_cast<std::uint8_t>(b)), ExpandPreviewSample(static_cast<std::uint8_t>(b - 1)));
}

} // namespace
