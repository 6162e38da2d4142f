// The host's shot records and the preview helpers of the image data record.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imagefiles/K40ImageData.h"

TEST(ImageDataPreviewTest, HostShotsAndCaptureDescriptions) {
    const CK40_ImageData shot(1, 2024, 5, 6, 7, 8, 9, 42);
    EXPECT_EQ(shot.GetImageName(), "Picture_42");
    EXPECT_EQ(shot.GetImageID(), 42u);
    EXPECT_EQ(shot.GetSequence(), 1);
    EXPECT_EQ(shot.m_date.m_year, 2024);

    CK40_ImageData record;
    SK40CaptureDescription description;
    description.bodyType = 138;
    description.fNumber10 = 56;
    description.exposureNumerator = 1;
    description.exposureDenominator = 125;
    description.width = 6000;
    description.height = 4000;
    description.previewWidth = 1500;
    description.previewHeight = 1000;
    description.iso = 200;
    EXPECT_EQ(record.InitFromCaptureDescription(description, 450.0f), 4u);
    EXPECT_EQ(record.m_ccd, 7);
    EXPECT_EQ(record.m_sourceKind, 3);
    EXPECT_EQ(record.m_exposureTime, 8);
    EXPECT_EQ(record.m_integrationTime, 108);
    EXPECT_EQ(record.m_shutterRational, (8u << 16) | 1000);
    EXPECT_EQ(record.m_apertureRational, (56u << 16) | 10);
    EXPECT_FLOAT_EQ(record.m_orientation, 90.0f);
    EXPECT_EQ(record.m_cropRight, 6000);
    EXPECT_EQ(record.GetRotatedPreviewWidth(), 1000);
    description.previewWidth = 0;
    description.exposureDenominator = 0;
    EXPECT_EQ(record.InitFromCaptureDescription(description, 0.0f), 0xFFFF0000u);
    EXPECT_EQ(record.m_exposureTime, 16);
}

TEST(ImageDataPreviewTest, RotatedCopiesTurnThePreview) {
    CK40_ImageData record;
    record.m_previewWidth = 3;
    record.m_previewHeight = 2;
    // Pixel (x, y) carries 10 y + x in all three bytes.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                record.m_preview.push_back(static_cast<std::uint8_t>(10 * y + x));
    struct Case {
        float angle;
        std::vector<std::uint8_t> pixels; // first byte of each target pixel, row by row
    };
    const Case cases[] = {
        {0.0f, {0, 1, 2, 10, 11, 12}},
        {180.0f, {12, 11, 10, 2, 1, 0}},
        {90.0f, {10, 0, 11, 1, 12, 2}},  // 2 wide, 3 high
        {270.0f, {2, 12, 1, 11, 0, 10}},
    };
    for (const Case& c : cases) {
        record.SetOrientation(c.angle);
        std::vector<std::uint8_t> out(18, 0xEE);
        ASSERT_TRUE(record.CopyRotatedPreview(out.data(), out.size()));
        std::vector<std::uint8_t> firsts;
        for (std::size_t i = 0; i < 6; ++i)
            firsts.push_back(out[3 * i]);
        EXPECT_EQ(firsts, c.pixels) << c.angle;
    }
    std::vector<std::uint8_t> small(17);
    EXPECT_FALSE(record.CopyRotatedPreview(small.data(), small.size()));
}

TEST(ImageDataPreviewTest, PreviewFromMosaicSamples) {
    CK40_ImageData record;
    record.m_width = 4;
    record.m_height = 4;
    record.m_cropRight = 4;
    record.m_cropBottom = 4;
    record.m_previewWidth = 2;
    record.m_previewHeight = 2;
    record.m_previewScale = 2;
    record.m_gains = {1.0f, 1.0f, 1.0f};
    record.m_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Red 65535, greens 16384, blue 0 in every 2 x 2 block.
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            samples.push_back(y % 2 == 0 && x % 2 == 0 ? 65535 : (y % 2 == 1 && x % 2 == 1 ? 0 : 16384));
    ASSERT_TRUE(record.BuildPreviewFromSamples(samples.data(), samples.size()));
    ASSERT_EQ(record.m_preview.size(), 12u);
    EXPECT_EQ(record.m_preview[0], 255);
    EXPECT_EQ(record.m_preview[1], 127); // 255 x sqrt(1/4)
    EXPECT_EQ(record.m_preview[2], 0);
    // A crop that starts at an odd row and column still takes red at the sensor's even ones.
    record.m_cropLeft = 1;
    record.m_cropTop = 1;
    record.m_previewWidth = 1;
    record.m_previewHeight = 1;
    ASSERT_TRUE(record.BuildPreviewFromSamples(samples.data(), samples.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(record.m_preview.begin(), record.m_preview.begin() + 3),
              (std::vector<std::uint8_t>{255, 127, 0}));
    EXPECT_FALSE(record.BuildPreviewFromSamples(samples.data(), samples.size() - 1));
    record.m_cropLeft = 0;
    record.m_cropTop = 0;
    record.m_previewHeight = 2;
    record.m_previewWidth = 3; // 3 blocks of 2 do not fit a crop 4 wide
    EXPECT_FALSE(record.BuildPreviewFromSamples(samples.data(), samples.size()));
}
