#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "noise/APFilter.h"

namespace {

// A grey image (all three channels equal) from a function of (row, column).
template <class F>
std::vector<std::uint16_t> GreyImage(int w, int h, F value) {
    std::vector<std::uint16_t> image(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                image[3 * (std::size_t(y) * w + x) + c] = std::uint16_t(value(y, x));
    return image;
}

std::vector<std::uint16_t> Filtered(std::vector<std::uint16_t> image, int w, int h) {
    APFilterImage record;
    EXPECT_EQ(InitAPFilterImage(w, h, &record, image.data()), &record);
    EXPECT_EQ(record.copyBytes, w * h * 6);
    std::memcpy(record.copy, image.data(), std::size_t(record.copyBytes));
    ApplyAPFilter(record);
    std::free(record.copy);
    return image;
}

std::uint16_t At(const std::vector<std::uint16_t>& image, int w, int y, int x) {
    return image[3 * (std::size_t(y) * w + x)];
}

} // namespace

TEST(APFilterTest, HorizontalEdgeFiltersAlongTheEdge) {
    const auto input = GreyImage(7, 7, [](int y, int) { return y < 3 ? 1000 : 3000; });
    const auto out = Filtered(input, 7, 7);
    const int expected[7] = {1000, 1000, 700, 4495, 3000, 3000, 3000};
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool inner = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(out[3 * (y * 7 + x) + c], inner ? expected[y] : input[3 * (y * 7 + x) + c])
                    << x << "," << y;
        }
}

TEST(APFilterTest, ConstantAndSmallImagesStay) {
    const auto flat = GreyImage(9, 8, [](int, int) { return 12345; });
    EXPECT_EQ(Filtered(flat, 9, 8), flat);
    const auto narrow = GreyImage(4, 9, [](int y, int x) { return 1000 * (x + y); });
    EXPECT_EQ(Filtered(narrow, 4, 9), narrow);
}

// Columns 2 and row 2 are flat (measures 0 for directions 2, 4, 6, 3 and 5); the vertical
// direction, first of them in the comparison order, is used: its kernel gives 7000 where the
// anti-diagonal one would give 5000.
TEST(APFilterTest, TiedDirectionsTakeTheFirstInOrder) {
    const auto input = GreyImage(5, 5, [](int y, int x) { return y < 2 && x < 2 ? 1000 : 3000; });
    const auto out = Filtered(input, 5, 5);
    EXPECT_EQ(At(out, 5, 2, 2), 3598);
}

TEST(APFilterTest, FailedCopyIsReportedAndNothingIsFiltered) {
    std::uint16_t pixel[3] = {1, 2, 3};
    APFilterImage record;
    EXPECT_EQ(InitAPFilterImage(1 << 20, 1 << 20, &record, pixel), nullptr);
    EXPECT_EQ(record.copy, nullptr);
    ApplyAPFilter(record);  // must not touch the image through a null copy
    EXPECT_EQ(pixel[0], 1);
}

// Noisy colour ramps whose copy is the image less 37 in every sample, with a bright outlier:
// every inner pixel, computed apart (python3) from the luminance and difference transforms, the
// eight measures, the directional kernels and the blend with the image's own values. In the
// first, the outlier sits inside, the kernels throw its neighbours' rebuilt channels below 0
// and the spread of the measures reaches the weight's cap of 0.3; in the second, noise of
// +-400 and the outlier in the corner, no channel is limited.
TEST(APFilterTest, ColourImageIsFilteredAlongItsCalmestDirection) {
    constexpr int kW = 9, kH = 8;
    const struct {
        int noise, outlierX, outlierY;
        int expected[4][5][3];
    } cases[] = {
        {2001, 5, 4,
          {
           {{9607, 13859, 7445}, {10448, 12474, 7127}, {12715, 13875, 9850}, {11711, 12642, 7625}, {9391, 10768, 7560}},
           {{9503, 15137, 7915}, {9889, 14005, 7506}, {7750, 10803, 6472}, {8465, 10410, 6984}, {9621, 10198, 7499}},
           {{10823, 15283, 8205}, {8206, 11621, 7103}, {7756, 11039, 7271}, {60774, 61640, 59908}, {9265, 10345, 7570}},
           {{11298, 15672, 8474}, {7763, 12089, 6675}, {7771, 11478, 7504}, {8262, 11253, 6871}, {8926, 11447, 6854}},
          }},
        {801, 0, 0,
          {
           {{9118, 12603, 6969}, {10915, 13106, 7902}, {11035, 13096, 8137}, {11887, 13059, 8831}, {12286, 13751, 8602}},
           {{9488, 13930, 7892}, {10219, 14098, 7846}, {11466, 14228, 8446}, {12053, 13642, 8757}, {12946, 14161, 9119}},
           {{9588, 14062, 8167}, {10290, 14091, 8800}, {11064, 14554, 8775}, {11693, 14446, 9524}, {12463, 14802, 9628}},
           {{9688, 15233, 8429}, {10533, 14811, 8656}, {11076, 14773, 9098}, {11794, 14853, 9408}, {12319, 14721, 9374}},
          }},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> copy(std::size_t(kW) * kH * 3);
        std::uint32_t state = 99;
        auto noise = [&] {
            state = (state * 1103515245u + 12345u) % (1u << 31);
            return int((state >> 16) % std::uint32_t(c.noise));
        };
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::uint16_t* p = &copy[3 * (std::size_t(y) * kW + x)];
                p[0] = std::uint16_t(8000 + 700 * x + noise());
                p[1] = std::uint16_t(12000 + 500 * y + noise());
                p[2] = std::uint16_t(6000 + 300 * (x + y) + noise());
            }
        const std::uint16_t outlier[3] = {60000, 61000, 59000};
        std::memcpy(&copy[3 * (std::size_t(c.outlierY) * kW + c.outlierX)], outlier, sizeof outlier);
        std::vector<std::uint16_t> image = copy;
        for (std::uint16_t& v : image)
            v = std::uint16_t(v + 37);
        const std::vector<std::uint16_t> input = image;

        APFilterImage record;
        ASSERT_EQ(InitAPFilterImage(kW, kH, &record, image.data()), &record);
        std::memcpy(record.copy, copy.data(), std::size_t(record.copyBytes));
        ApplyAPFilter(record);
        std::free(record.copy);

        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int k = 0; k < 3; ++k) {
                    const std::size_t i = 3 * (std::size_t(y) * kW + x) + k;
                    const bool inner = y >= 2 && y < kH - 2 && x >= 2 && x < kW - 2;
                    EXPECT_EQ(image[i], inner ? c.expected[y - 2][x - 2][k] : input[i])
                        << "noise " << c.noise << " at " << x << "," << y << " channel " << k;
                }
    }
}
