#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/XRect.h"
#include "kernels/BitMap32Buffer.h"
#include "pipeline/LabConverter.h"
#include "raw/develop/RawCorrectionContext.h"

#include "raw/develop/CaptureFrame.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace raw_shot_image_test {

TEST(RawShotImage, SensorSetupsWriteMarginsMaskAndCorrectionAreas) {
    constexpr int kWidth = 4100, kHeight = 60;
    struct Case {
        int type;
        bool wide, later;
        int left, right, top, bottom;
        // kind and the seven bounds, in the correction record's order
        std::array<int, 8> areas;
        int fixedColumns, mode;
    };
    const Case cases[] = {
        {1, true, false, 26, 22, 6, 6, {4, 26, 5, kWidth - 22, 6, kWidth - 13, kHeight - 6, kWidth}, 8, 1},
        {2, false, false, 24, 24, 6, 6, {3, 24, 5, kWidth - 24, 6, kWidth - 19, kHeight - 6, kWidth}, 8, 1},
        {3, false, false, 3, 7, 6, 4, {1, 3, 6, kWidth - 7, 6, kWidth - 7, kHeight - 4, kWidth}, 0, 2},
        {8, false, true, 24, 22, 20, 24, {1, 24, 20, kWidth - 22, 20, kWidth - 22, kHeight - 24, kWidth}, 0, 2},
        {6, false, true, 8, 8, 8, 8, {1, 8, 8, kWidth - 8, 8, kWidth - 8, kHeight - 8, kWidth}, 0, 2},
        {7, false, false, 4, 4, 4, 4, {1, 4, 4, kWidth - 4, 4, kWidth - 4, kHeight - 4, kWidth}, 0, 2},
    };
    for (const Case& c : cases) {
        CRawShotImage image(kWidth, kHeight);
        // A fixed column list of an earlier set-up is emptied by the later types.
        ASSERT_TRUE(image.SetupSensor(1, 0, true, false));
        ASSERT_TRUE(image.SetupSensor(c.type, 2, c.wide, c.later)) << c.type;
        EXPECT_EQ(image.GetLeftMargin(), c.left) << c.type;
        EXPECT_EQ(image.GetRightMargin(), c.right) << c.type;
        EXPECT_EQ(image.GetTopMargin(), c.top) << c.type;
        EXPECT_EQ(image.GetBottomMargin(), c.bottom) << c.type;
        const RawCorrectionContext& sc = image.GetSensorCorrection();
        const std::array<int, 8> areas{sc.patternRowStart, sc.patternColStart, sc.patternRowEnd, sc.patternColEnd,
                                       sc.driftRowStart,   sc.darkColStart,    sc.imageRowEnd,   sc.darkColEnd};
        EXPECT_EQ(areas, c.areas) << c.type;
        const std::array<int, 6> geometry{sc.height, sc.width, sc.topMargin, sc.leftMargin, sc.bottomMargin,
                                          sc.rightMargin};
        const std::array<int, 6> expectedGeometry{kHeight, kWidth, c.top, c.left, c.bottom, c.right};
        EXPECT_EQ(geometry, expectedGeometry) << c.type;
        ASSERT_EQ(sc.rampItemCount, c.fixedColumns) << c.type;
        if (c.fixedColumns == 8) {
            const int expected[8] = {23, 24, 1047, 1048, 2071, 2072, 3095, 3096};
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(sc.rampItems[i].column, expected[i]);
                EXPECT_EQ(sc.rampItems[i].startRow, kHeight);
                EXPECT_EQ(sc.rampItems[i].endRow, kHeight);
            }
        }
        EXPECT_EQ(image.GetSensorCorrectionMode(), c.mode);
        ASSERT_NE(image.GetClippingMask(), nullptr);
        EXPECT_EQ(image.GetClippingMask()->GetWidth(), 2 * image.GetActiveWidth());
        EXPECT_EQ(image.GetClippingMask()->GetHeight(), 2 * image.GetActiveHeight());
        EXPECT_NE(image.GetColorMatrixRecord(), nullptr);
        const CXRect active = image.GetActiveRect();
        EXPECT_EQ(active.m_left, c.left);
        EXPECT_EQ(active.m_bottom, kHeight - c.bottom);
    }
    CRawShotImage image(kWidth, kHeight);
    EXPECT_FALSE(image.SetupSensor(5, 0, false, false));
    EXPECT_EQ(image.GetLeftMargin(), 0);
    EXPECT_EQ(image.GetClippingMask(), nullptr);
}

TEST(RawShotImage, BuffersAreAlignedAndFilledOnlyWhenAllThreeAreGiven) {
    constexpr int kWidth = 20, kHeight = 6;
    std::vector<std::uint8_t> raw(kWidth * kHeight * 2 + 16), dark(raw.size(), 0xAA), gain(raw.size());
    CRawShotImage image(kWidth, kHeight, {raw.data() + 1, dark.data() + 3, gain.data()});
    for (int kind : {CRawShotImage::eRawFrame, CRawShotImage::eDarkFrame, CRawShotImage::eGainMap}) {
        std::int32_t length = 0;
        std::uint16_t* first = image.GetBufferInfo(kind, length);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);
        EXPECT_EQ(length, kWidth);
        const std::uint16_t expected = kind == 0 ? 10 : kind == 4 ? 0 : 0x8000;
        std::uint16_t* last = image.GetBuffer(kind, kHeight - 1);
        EXPECT_EQ(last - first, (kHeight - 1) * kWidth);
        EXPECT_EQ(first[0], expected);
        EXPECT_EQ(last[kWidth - 1], expected);
    }
    std::int32_t words = 0;
    ASSERT_NE(image.GetBufferInfo(CRawShotImage::eDefectMap, words), nullptr);
    EXPECT_EQ(words, 2);
    EXPECT_EQ(image.GetBuffer(CRawShotImage::eDeveloped, 0), nullptr);
    EXPECT_EQ(image.GetBuffer(1, 0), nullptr);

    std::vector<std::uint8_t> lone(raw.size(), 0x55);
    CRawShotImage partial(kWidth, kHeight, {lone.data(), nullptr, nullptr});
    EXPECT_EQ(lone[40], 0x55);
    EXPECT_EQ(partial.GetBuffer(CRawShotImage::eDarkFrame, 0), nullptr);
}

TEST(RawShotImage, RotationDevelopedSizeAndBayerCounts) {
    CRawShotImage image(108, 88);
    ASSERT_TRUE(image.SetupSensor(7, 0, false, false));  // active 100 x 80
    for (const auto& [angle, expected] :
         std::vector<std::pair<double, int>>{{-50, 270}, {44.9, 0}, {315, 0}, {45, 90}, {224.9, 180}, {-405, 0}}) {
        image.SetRotation(angle);
        EXPECT_EQ(image.GetRotation(), expected) << angle;
    }
    image.SetShotMode(16);
    image.SetRotation(90);
    EXPECT_EQ(image.GetDevelopedWidth(), 200);
    EXPECT_EQ(image.GetDevelopedHeight(), 160);
    EXPECT_EQ(image.GetDevelopedWidth(0, true), 160);
    EXPECT_EQ(image.GetDevelopedHeight(0, true), 200);
    EXPECT_EQ(image.GetDevelopedWidth(1, true), 80);

    std::int32_t greens = 0;
    EXPECT_EQ(CRawShotImage::CountBayerPhases(1, 0, 5, 3, greens), (std::array<std::int32_t, 4>{4, 6, 2, 3}));
    EXPECT_EQ(greens, 8);
    EXPECT_EQ(CRawShotImage::CountBayerPhases(0, 1, 4, 4), (std::array<std::int32_t, 4>{4, 4, 4, 4}));
}

TEST(RawShotImage, ShotOffsetsLightAndMovement) {
    CRawShotImage image(108, 88);
    ASSERT_TRUE(image.SetupSensor(7, 0, false, false));
    image.SetShotMode(16);
    std::int32_t column = 0, row = 0;
    image.GetShotOffset(15, column, row);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(3, -2));
    EXPECT_EQ(image.GetShotOrigin(15), -2 * 200 + 3);
    image.SetShotMode(4);
    const std::int8_t columns[4] = {1, 2, 3, 4}, rows[4] = {-1, -2, -3, -4};
    image.GetShotOffset(3, column, row);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(1, -1));
    image.SetShotOffsetTable(1, columns, rows);
    image.GetShotOffset(3, column, row);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(4, -4));

    image.BeginShot(0, 1);
    image.GetShotSums(0)[0] = 1000;
    image.GetShotSums(0)[1] = 1000;
    image.GetShotSums(0)[2] = 1000;
    image.BeginShot(1, 1);
    EXPECT_EQ(image.GetShotSums(16), nullptr);
    image.GetShotSums(1)[0] = 1150;
    image.GetShotSums(1)[1] = 1000;
    image.GetShotSums(1)[2] = 850;
    EXPECT_TRUE(image.IsLightConstant(1));
    EXPECT_TRUE(image.IsLightConstant(0));
    image.GetShotSums(1)[2] = 849;
    EXPECT_FALSE(image.IsLightConstant(1));

    // Four shots of 108 x 88: at most 4 x 380 moved samples.
    image.SetMovementCount(4 * 380);
    EXPECT_TRUE(image.IsMovementAcceptable());
    image.SetMovementCount(4 * 380 + 1);
    EXPECT_FALSE(image.IsMovementAcceptable());
    image.SetMovementThreshold(99);
    EXPECT_TRUE(image.IsMovementAcceptable());
    image.BeginShot(0, 1);
    EXPECT_EQ(image.GetMovementCount(), 0);
}

using RawShotImageColour = RawDevelopTest;

TEST_F(RawShotImageColour, ColourSetupMultipliesTheCameraMatrices) {
    CRawShotImage image(40, 30);
    image.SetColorTemperature(6500);
    const float output[9] = {1, 0, 0, 0, 2, 0, 0, 0, 4};
    const float camera[9] = {1, 1, 0, 0, 1, 0, 0, 0, 1};
    std::copy(output, output + 9, m_preferences.fOutputMatrix);
    std::copy(camera, camera + 9, m_preferences.fCameraMatrices[0]);
    image.SetupColorCorrection(4, 1, 50);
    ASSERT_NE(image.GetRawColorCorrection(), nullptr);
    EXPECT_EQ(image.GetRawColorCorrection()->GetColorTemperature(), 6500.0);
    ASSERT_NE(image.GetColorMatrixRecord(), nullptr);
    // output x camera, row-major
    const double expected[9] = {1, 1, 0, 0, 2, 0, 0, 0, 4};
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(image.GetColorMatrixRecord()->GetRGBToXYZ()[i], expected[i]) << i;

    // Without preferences: the default camera matrix alone.
    SetCameraPreferences(nullptr);
    image.SetupColorCorrection(4, 1, 50);
    EXPECT_DOUBLE_EQ(image.GetColorMatrixRecord()->GetRGBToXYZ()[7], -0.222);
    EXPECT_DOUBLE_EQ(image.GetColorMatrixRecord()->GetRGBToXYZ()[0], 0.6552);
}

} // namespace raw_shot_image_test
