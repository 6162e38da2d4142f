#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "raw/develop/DevelopRawImage.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace column_rebuild_test {
namespace {

using ColumnRebuildTest = RawDevelopTest;

int SmoothSample(int y, int x) {
    const double gain[4] = {1.0, 1.7, 1.7, 0.7};
    const double base = 3000 + 600 * std::sin(y / 15.0) + 900 * std::cos(x / 40.0);
    return int(base * gain[(x & 1) + 2 * (y & 1)]);
}

TEST_F(ColumnRebuildTest, EveryHundredFirstColumnIsRebuiltWithinOnePercent) {
    const int width = 260, height = 80;
    std::vector<std::uint16_t> samples(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples[std::size_t(y) * width + x] = std::uint16_t(SmoothSample(y, x));
    // The test columns start as garbage: the rebuild alone must restore them.
    for (int x : {50, 151, 252})
        for (int y = 10; y < height - 10; ++y)
            samples[std::size_t(y) * width + x] = std::uint16_t(y * 977 % 60000);
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, width, height), CXRect(0, 0, width, height));
    m_preferences.fColumnCorrectionTest = 1;
    std::vector<std::uint16_t> output(std::size_t(width) * height * 3);
    ASSERT_TRUE(DevelopRawImage(output.data(), record, nullptr, 0, 0, 0, nullptr, 0, width + 100, height + 100,
                                nullptr, 100));
    for (int x : {50, 151, 252})  // 252 lies 8 columns from the row's end
        for (int y = 11; y < height - 11; ++y) {
            const int truth = SmoothSample(y, x);
            EXPECT_NEAR(samples[std::size_t(y) * width + x], truth, truth / 100.0) << x << " " << y;
        }
}

}  // namespace
}  // namespace column_rebuild_test
