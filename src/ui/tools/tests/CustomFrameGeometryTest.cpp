// The numbers of the custom frame window: length texts, resolutions, splits and the
// picture's scale.
#include <clocale>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "ui/tools/CustomFrameGeometry.h"

namespace custom_frame_geometry_test {

TEST(CustomFrameGeometryTest, LengthsAreWrittenInMillimetresWithADecimalComma) {
    const std::pair<int, const char*> cases[] = {{24000, "24"}, {24500, "24,5"}, {24050, "24,05"},
                                                 {24005, "24,005"}, {500, "0,5"}, {0, "0"},
                                                 {-300, "0"}, {1001, "1,001"}, {120000, "120"}};
    // The comma stays whatever the locale says.
    std::setlocale(LC_NUMERIC, "C");
    for (const auto& [micrometres, text] : cases)
        EXPECT_EQ(FormatLength(micrometres), text) << micrometres;
}

TEST(CustomFrameGeometryTest, LengthTextsAreReadDigitByDigit) {
    const std::pair<const char*, int> cases[] = {
        {"24", 24000},  {"24,5", 24500}, {"24.5", 24500}, {"24,0000", 24000}, {"1,2345", 1234},
        {"", 0},        {"0,9", 900},    {"1,001", 1001}, {"2x4 mm", 24000},  {"1,2.3", 1230},
        {",5", 500},    {"abc", 0}};
    for (const auto& [text, micrometres] : cases)
        EXPECT_EQ(ParseLength(text), micrometres) << text;
    EXPECT_EQ(FormatLength(ParseLength("24,0000")), "24");
    EXPECT_EQ(ParseLength(std::string(40, '9')), 2000000000); // no overflow
}

TEST(CustomFrameGeometryTest, ResolutionAndWidthOfA4000PixelSensor) {
    EXPECT_EQ(WidthForResolution(4000, 3000), 33866); // 4000 x 2.54 / 3000 cm, truncated
    EXPECT_EQ(ResolutionForWidth(4000, 33866), 3000);
    EXPECT_EQ(ResolutionForWidth(4000, 24000), 4233); // 4233.33 rounded
    EXPECT_EQ(WidthForResolution(4000, 0), 0);
    EXPECT_EQ(ResolutionForWidth(4000, 0), 0);
    EXPECT_EQ(CentimetresToMicrometres(2.45), 24500);
    EXPECT_EQ(LimitToMicrometres(3.4), 34005);
}

TEST(CustomFrameGeometryTest, SplittingATwelveCentimetreFrameIntoThree) {
    const auto parts = PlanSplit(0, 120000, 3);
    ASSERT_EQ(parts.size(), 3u);
    const int offsets[] = {0, 37666, 75332};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i].offsetUm, offsets[i]);
        EXPECT_EQ(parts[i].heightUm, 44666);
    }
    EXPECT_EQ(parts[2].offsetUm + parts[2].heightUm, 119998);
    const auto shifted = PlanSplit(5000, 120000, 3);
    EXPECT_EQ(shifted[1].offsetUm, 42666); // past the frame's offset
    EXPECT_EQ(SplitCount(120000), 9);
    EXPECT_EQ(SplitCount(30000), 1); // 3.0 cm: no split offered
    EXPECT_EQ(SplitCount(31000), 2);
}

TEST(CustomFrameGeometryTest, HolderLengthLimitsFollowTheHolderId) {
    const std::pair<int, double> cases[] = {{2048, 30.0}, {4095, 30.0}, {4096, 12.5}, {8191, 12.5},
                                            {8192, 18.5}, {12287, 18.5}, {16383, 24.5}, {16384, 28.0},
                                            {20479, 28.0}, {20480, 30.0}};
    for (const auto& [holder, limit] : cases)
        EXPECT_DOUBLE_EQ(HolderFrameLengthLimit(30.0, holder, false), limit) << holder;
    EXPECT_DOUBLE_EQ(HolderFrameLengthLimit(30.0, 5000, true), 30.0);
}

TEST(CustomFrameGeometryTest, TheHolderIsDrawnAtTheNextStandardLength) {
    EXPECT_DOUBLE_EQ(ShownHolderLength(2.8, 1.0, 20.0), 25.0); // total 23.8
    EXPECT_DOUBLE_EQ(ShownHolderLength(2.8, 1.0, 15.0), 19.0); // total 18.8
    EXPECT_DOUBLE_EQ(ShownHolderLength(2.8, 1.0, -4.0), 18.0);
    EXPECT_DOUBLE_EQ(ShownHolderLength(2.8, 1.0, 40.0), 33.0);
    EXPECT_DOUBLE_EQ(PictureSizeForType(4).width, 25.0);
    EXPECT_DOUBLE_EQ(PictureSizeForType(9).length, 50.0);
    const QRect bounds(0, 0, 100, 200);
    EXPECT_EQ(MoveInside(QRect(10, -5, 20, 30), bounds), QRect(10, 0, 20, 30));
    EXPECT_EQ(MoveInside(QRect(90, 190, 20, 30), bounds), QRect(80, 170, 20, 30));
}

} // namespace custom_frame_geometry_test
