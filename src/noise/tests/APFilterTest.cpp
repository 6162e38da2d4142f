#include <gtest/gtest.h>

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
