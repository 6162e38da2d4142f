#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotImageDevelopment.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace shot_image_development_test {

TEST(ShotImageDevelopmentTest, ClippedPixelsAreScaledToFullWhiteAboveTheFloor) {
    struct Case {
        std::uint16_t in[3];
        std::uint16_t out[3];
    };
    for (const Case& c : {Case{{60000, 30000, 2000}, {65535, 32767, 2184}}, Case{{65535, 65535, 65535}, {65535, 65535, 65535}},
                          Case{{1000, 500, 0}, {1000, 500, 0}}, Case{{1001, 0, 1001}, {65535, 0, 65535}}}) {
        std::uint16_t p[3] = {c.in[0], c.in[1], c.in[2]};
        NormalizeClippedPixel(p);
        EXPECT_EQ(std::tuple(p[0], p[1], p[2]), std::tuple(c.out[0], c.out[1], c.out[2])) << c.in[0];
    }
}

TEST(ShotImageDevelopmentTest, HaloDiskWeighsItsCentreTwiceFromDistanceTwoAndStaysInsideTheImage) {
    // A 5 x 5 image of grey 100 with a centre pixel of 1000.
    std::vector<std::uint16_t> image(5 * 5 * 3, 100);
    std::fill(&image[(2 * 5 + 2) * 3], &image[(2 * 5 + 2) * 3] + 3, 1000);
    std::uint16_t out[3];
    const std::uint16_t* centre = &image[(2 * 5 + 2) * 3];
    // Radius 1: the disk is the centre and its four edge neighbours.
    AverageHaloDisk(centre, 0, out, 15, 1, 2, 2, 2, 2);
    EXPECT_EQ(out[0], (1000 + 4 * 100) / 5);
    AverageHaloDisk(centre, 2, out, 15, 1, 2, 2, 2, 2);
    EXPECT_EQ(out[0], (2 * 1000 + 2 * 4 * 100) / 10);
    // At the corner only the pixels inside the image count: radius 3 reaches eleven of them,
    // the bright one among them.
    AverageHaloDisk(&image[0], 0, out, 15, 3, 0, 4, 0, 4);
    EXPECT_EQ(out[0], (10 * 100 + 1000) / 11);
}

TEST(ShotImageDevelopmentTest, HalfSizePreviewAveragesBlocksAndStopsOnCancel) {
    CCaptureFrame frame(4, 2);
    std::vector<std::uint16_t> developed = {1, 1, 1, 2, 2, 2, 9, 9, 9, 9, 9, 9,
                                            3, 3, 3, 4, 4, 4, 9, 9, 9, 8, 8, 8};
    std::vector<std::uint16_t> preview(2 * 3, 0);
    MakeHalfSizePreview(frame, preview.data(), developed.data(), nullptr);
    EXPECT_EQ(preview, (std::vector<std::uint16_t>{3, 3, 3, 9, 9, 9}));
    CRecordingQueues sink;
    sink.m_cancel = true;
    std::vector<std::uint16_t> untouched(2 * 3, 7);
    MakeHalfSizePreview(frame, untouched.data(), developed.data(), &sink);
    EXPECT_EQ(untouched, std::vector<std::uint16_t>(6, 7));

    // A 5 x 3 picture of a given size: two half-size pixels, the odd column and row left out;
    // four reds of 65534.75 on average round to 65535 without overflowing.
    std::vector<std::uint16_t> odd(5 * 3 * 3);
    for (std::size_t i = 0; i < odd.size(); ++i)
        odd[i] = static_cast<std::uint16_t>(i * 1000);
    odd[0] = odd[3] = odd[15] = 65535;
    odd[18] = 65534;
    std::vector<std::uint16_t> half(2 * 1 * 3, 0xEEEE);
    MakeHalfSizePreview(5, 3, half.data(), odd.data(), nullptr);
    EXPECT_EQ(half, (std::vector<std::uint16_t>{65535, 10000, 11000, 15000, 16000, 17000}));
}

} // namespace shot_image_development_test
