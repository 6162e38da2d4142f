#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "kernels/GenImage.h"
#include "raw/corrections/ColorRepair.h"

namespace {

// 20 x 9 pixels: columns 0-8 (2000, 1000, 500), 9-19 (4500, 3000, 1500); the red of the
// two band columns 8 and 9 cleared.
std::vector<std::uint16_t> TwoToneImage() {
    std::vector<std::uint16_t> image(20 * 9 * 3);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 20; ++x) {
            std::uint16_t* p = &image[(y * 20 + x) * 3];
            const bool right = x >= 9;
            p[0] = x == 8 || x == 9 ? 0 : right ? 4500 : 2000;
            p[1] = right ? 3000 : 1000;
            p[2] = right ? 1500 : 500;
        }
    return image;
}

} // namespace

TEST(ColorRepair, BandSegmentRebuildsRedFromTheProportionsOfItsBrightnessClass) {
    struct Case {
        const char* name;
        int rightGreen, rightBlue;
        bool clearAllRed;
        int red8, red9;
    };
    for (const Case& c : {Case{"two tones", 3000, 1500, false, 2000, 4500},
                          Case{"darker right pixel", 2000, 1000, false, 2000, 3452},
                          Case{"no red in the window", 3000, 1500, true, 0, 0}}) {
        std::vector<std::uint16_t> image = TwoToneImage();
        std::uint16_t* origin = &image[(4 * 20 + 8) * 3];
        origin[3 + 1] = std::uint16_t(c.rightGreen);
        origin[3 + 2] = std::uint16_t(c.rightBlue);
        if (c.clearAllRed)
            for (std::size_t i = 0; i < image.size(); i += 3)
                image[i] = 0;
        const std::vector<std::uint16_t> before = image;
        RepairBandSegment(origin, true, 3, 60, 2);
        EXPECT_EQ(origin[0], c.red8) << c.name;
        EXPECT_EQ(origin[3], c.red9) << c.name;
        // Only the segment's reds change; green and blue of the window stay.
        for (std::size_t i = 0; i < image.size(); ++i)
            if (i != (4 * 20 + 8) * 3 && i != (4 * 20 + 9) * 3) {
                EXPECT_EQ(image[i], before[i]) << c.name << " " << i;
            }
    }
}

TEST(ColorRepair, FlatWindowFillsTheFirstChannelAndBlocksPickTheirChannel) {
    // A grey window passes the flat test: the patch's green becomes the mean, its red follows.
    std::vector<std::uint16_t> grey(12 * 12 * 3, 8000);
    std::uint16_t* patch = &grey[(4 * 12 + 4) * 3];
    patch[1] = 7990;
    patch[0] = 0;
    RepairBlock(patch, 0, 3, 36, 2);
    EXPECT_EQ(patch[1], 7999); // the window's mean, truncated
    EXPECT_EQ(patch[3 + 1], 7999);
    EXPECT_NEAR(patch[0], 8000, 2);
    // Channel 1 rebuilds green from red and blue; a window with blue all zero rebuilds 0.
    for (const auto& [channel, rebuilt] : {std::pair{1, 1}, std::pair{2, 2}}) {
        std::vector<std::uint16_t> image(12 * 12 * 3);
        for (std::size_t i = 0; i < image.size(); i += 3) {
            image[i] = 3000;
            image[i + 1] = 6000;
            image[i + 2] = 1500 + std::uint16_t(i % 7);
        }
        std::uint16_t* p = &image[(4 * 12 + 4) * 3];
        p[rebuilt] = 0;
        RepairBlock(p, channel, 3, 36, 2);
        EXPECT_NEAR(p[rebuilt], rebuilt == 1 ? 6000 : 1503, 30) << channel;
    }
}

TEST(GenImage, ViewsAndOwnedBuffersFollowTheirTypeAndMode) {
    std::vector<std::uint16_t> samples(6 * 4, 77);
    {
        CMosaicImage mosaic(samples.data(), 6, 4, 3);
        EXPECT_EQ(mosaic.m_Width, 6);
        EXPECT_EQ(mosaic.m_Height, 4);
        EXPECT_EQ(mosaic.m_RowBytes, 12);
        EXPECT_FALSE(mosaic.m_OwnsData);
        EXPECT_EQ(mosaic.m_SampleType, 1);
        EXPECT_EQ(static_cast<std::uint8_t*>(mosaic.m_pData) + 2 * (2 * 6 + 5),
                  reinterpret_cast<std::uint8_t*>(&samples[2 * 6 + 5]));
        EXPECT_EQ(mosaic.SiteClass(0, 0), 3);
        EXPECT_EQ(mosaic.ColumnPhase(), 1);
        EXPECT_STREQ(CMosaicImage::ChannelName(2), "Green2");
        EXPECT_STREQ(mosaic.m_PlaneNames[0], "Red");
        EXPECT_STREQ(mosaic.m_PlaneNames[3], "Blue");
    }
    EXPECT_EQ(samples[0], 77); // the view never frees or clears the buffer
    CGenImage zeroed(4, CGenImage::kAllocateZeroed, nullptr, 5, 3);
    EXPECT_TRUE(zeroed.m_OwnsData);
    EXPECT_EQ(zeroed.m_RowBytes, 20);
    const auto* words = static_cast<const std::uint32_t*>(zeroed.m_pData);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(words[i], 0u);
    zeroed.Release();
    EXPECT_EQ(zeroed.m_pData, nullptr);
    EXPECT_FALSE(zeroed.m_OwnsData);
    for (const auto& [type, mode] : {std::pair{6, 0}, std::pair{1, 3}}) {
        bool threw = false;
        try {
            CGenImage bad(type, mode, samples.data(), 2, 2);
        } catch (int code) {
            threw = code == 1;
        }
        EXPECT_TRUE(threw) << type << " " << mode;
    }
}
