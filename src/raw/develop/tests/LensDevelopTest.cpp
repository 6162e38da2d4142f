#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imagefiles/LensInfo.h"
#include "raw/develop/DevelopRawImage.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace {

class LensDevelopTest : public RawDevelopTest {};

// A soft vertical edge (dark to bright over six pixels) whose middle lies at `edge`.
double EdgeLevel(double x, double edge) {
    return 4000.0 + 30000.0 * std::clamp((x - edge) / 6.0 + 0.5, 0.0, 1.0);
}

// The column, between samples, where a row of one channel crosses the middle level.
double Crossing(const std::vector<std::uint16_t>& rgb, int width, int row, int channel) {
    const double middle = 19000.0;
    for (int x = 1; x < width; ++x) {
        const double a = rgb[static_cast<std::size_t>((row * width + x - 1) * 3 + channel)];
        const double b = rgb[static_cast<std::size_t>((row * width + x) * 3 + channel)];
        if (a < middle && b >= middle)
            return x - 1 + (middle - a) / (b - a);
    }
    return -1.0;
}

TEST_F(LensDevelopTest, LateralAberrationOnTheMosaicBringsRedOntoGreen) {
    // A type-4 shot (optical centre 2040, 2040; 9 um pixels) around the column 1000 pixels
    // right of the centre. The lens puts red 2/1000 closer to the centre than green, as
    // its Red polynomial (c0 = 2) says: the red edge lies at 3038, the green one at 3040.
    const CXRect data(2960, 1980, 3120, 2100);
    const CXRect image(2968, 1988, 3112, 2092);
    const int width = data.m_right - data.m_left, height = data.m_bottom - data.m_top;
    const double redEdge = 2040 + 1000 * (1 - 0.002);
    for (const bool corrected : {false, true}) {
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int column = data.m_left + x, row = data.m_top + y;
                const bool red = row % 2 == 0 && column % 2 == 0;
                const bool blue = row % 2 == 1 && column % 2 == 1;
                const double level = EdgeLevel(column, red ? redEdge : 3040.0);
                samples[static_cast<std::size_t>(y * width + x)] =
                    static_cast<std::uint16_t>(std::lround(blue ? EdgeLevel(column, 3040.0) : level));
            }
        CRawDevelopRecord record = MosaicRecord(samples, data, image);
        record.m_cameraType = 4;
        CLensInfo lens;
        lens.selected = true;
        lens.coefficients[0] = 2.0;
        const int outWidth = image.m_right - image.m_left, outHeight = image.m_bottom - image.m_top;
        std::vector<std::uint16_t> output(static_cast<std::size_t>(outWidth) * outHeight * 3);
        ASSERT_TRUE(DevelopRawImage(output.data(), record, &lens, 0, 0, 4, nullptr, corrected ? 1u : 0u, outWidth,
                                    outHeight, nullptr, 100));
        // The centre row of the lens, and rows above and below it.
        for (const int sensorRow : {2040, 2020, 2060}) {
            const int row = sensorRow - image.m_top;
            const double red = Crossing(output, outWidth, row, 0) + image.m_left;
            const double green = Crossing(output, outWidth, row, 1) + image.m_left;
            EXPECT_NEAR(green, 3040.0, 1.0) << sensorRow;
            if (corrected)
                EXPECT_NEAR(red, green, 0.5) << sensorRow;
            else
                EXPECT_GT(green - red, 1.5) << sensorRow;
        }
    }
}

} // namespace
