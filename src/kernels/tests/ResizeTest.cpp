#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "kernels/Resize.h"
#include "kernels/ResizeIntegralDown.h"
#include "kernels/ResizeSpline.h"
#include "settings/DebugManager.h"

namespace {

using Image = std::vector<std::vector<std::uint16_t>>;

Image MakeImage(std::uint32_t width, std::uint32_t height,
                const std::function<std::uint16_t(std::uint32_t, std::uint32_t, int)>& value) {
    Image image(height, std::vector<std::uint16_t>(3 * std::size_t(width)));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image[y][3 * x + c] = value(x, y, c);
    return image;
}

// Feeds source lines as the flags ask and collects every output line; `linesGiven` counts
// the distinct source lines handed over.
Image RunResize(CResizeAC& resize, const Image& source, std::uint32_t targetWidth,
                int* linesGiven = nullptr) {
    Image out;
    std::vector<std::uint16_t> target(3 * std::size_t(targetWidth));
    std::size_t line = 0;
    int calls = 0;
    while (line < source.size() && calls++ < 100000) {
        bool needInput = false, produced = false;
        resize.ResizeLine(source[line].data(), target.data(), needInput, produced);
        if (produced)
            out.push_back(target);
        if (needInput)
            ++line;
        else if (!produced)
            break;
    }
    if (linesGiven)
        *linesGiven = static_cast<int>(std::min(line + 1, source.size()));
    return out;
}

class ResizeTest : public ::testing::Test {
protected:
    void TearDown() override { debugValue[10] = 0; }
};

} // namespace

TEST_F(ResizeTest, PlansBoxAndCubicStages) {
    struct Case {
        std::uint32_t sw, sh, tw, th;
        bool box, cubic;
        std::uint32_t iw, ih;
    };
    const Case cases[] = {
        {6000, 6000, 3000, 3000, true, false, 3000, 3000}, {1001, 10, 100, 10, true, false, 100, 10},
        {1001, 10, 300, 10, true, true, 334, 10},          {1000, 10, 300, 10, true, true, 500, 10},
        {10, 2999, 10, 1499, true, false, 10, 1499},       {100, 100, 300, 300, false, true, 100, 100},
        {640, 480, 640, 480, false, false, 640, 480},      {6000, 4000, 1500, 1000, true, false, 1500, 1000},
    };
    for (const Case& c : cases) {
        CResize resize(c.sw, c.sh, c.tw, c.th, false);
        EXPECT_EQ(resize.UsesBoxAverage(), c.box) << c.sw << "x" << c.sh;
        EXPECT_EQ(resize.UsesCubic(), c.cubic) << c.sw << "x" << c.sh;
        EXPECT_EQ(resize.GetIntermediateWidth(), c.iw) << c.sw << "x" << c.sh;
        EXPECT_EQ(resize.GetIntermediateHeight(), c.ih) << c.sw << "x" << c.sh;
    }
    EXPECT_EQ(CResize::FindBoxSize(300, 1001), 334u);
    EXPECT_EQ(CResize::FindBoxSize(300, 1000), 500u);
    EXPECT_EQ(CResize::FindBoxSize(300, 599), 599u);
}

TEST_F(ResizeTest, BoxAverageWeightsThePartialLastGroup) {
    CResizeIntegralDown box;
    ASSERT_TRUE(box.Init(1001, 1, 334, 1, false));
    EXPECT_EQ(box.GetHorizontalFactor(), 3);
    EXPECT_FLOAT_EQ(box.GetPartialWeight(), 1.5f);
    const Image source = MakeImage(1001, 1, [](std::uint32_t x, std::uint32_t, int c) {
        return static_cast<std::uint16_t>(x == 999 ? 100 : x == 1000 ? 201 + c : 3 * (x / 3) + c);
    });
    const Image out = RunResize(box, source, 334);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][1], 1);      // group 0: pixels 0..2 hold 0 + channel
    EXPECT_EQ(out[0][3 * 5], 15); // group 5: pixels 15..17 hold 15
    // Last group: pixels 999 and 1000 summed (301 + c), times 1.5 rounded, over 3.
    EXPECT_EQ(out[0][3 * 333], static_cast<int>((301 * 1.5 + 0.5)) / 3);
    EXPECT_EQ(out[0][3 * 333 + 2], static_cast<int>((303 * 1.5 + 0.5)) / 3);
}

TEST_F(ResizeTest, ExactFactorIgnoresTheLastPixel) {
    const Image source = MakeImage(1001, 4, [](std::uint32_t x, std::uint32_t, int) {
        return static_cast<std::uint16_t>(x == 1000 ? 60000 : x);
    });
    CResize resize(1001, 4, 100, 4, false);
    const Image out = RunResize(resize, source, 100);
    ASSERT_EQ(out.size(), 4u);
    for (int j = 0; j < 100; ++j)
        EXPECT_EQ(out[0][3 * j], 10 * j + 4) << j; // mean of 10j .. 10j + 9, truncated
}

TEST_F(ResizeTest, OddLineCountGivesHalfTheLines) {
    const Image source =
        MakeImage(4, 2999, [](std::uint32_t, std::uint32_t y, int) { return std::uint16_t(y % 2); });
    CResize resize(4, 2999, 4, 1499, false);
    int given = 0;
    const Image out = RunResize(resize, source, 4, &given);
    EXPECT_EQ(out.size(), 1499u);
    EXPECT_EQ(given, 2999);
    EXPECT_EQ(out.back()[0], 0); // (0 + 1) / 2
}

TEST_F(ResizeTest, ConstantImageStaysConstantInBothKernels) {
    struct Case {
        std::uint32_t sw, sh, tw, th;
    };
    const Case cases[] = {{1001, 777, 300, 200}, {100, 60, 300, 170}, {333, 333, 250, 251}, {7, 5, 3, 2}};
    for (int bSpline : {0, 1}) {
        debugValue[10] = static_cast<std::int16_t>(bSpline);
        for (const Case& c : cases) {
            const Image source = MakeImage(c.sw, c.sh, [](std::uint32_t, std::uint32_t, int ch) {
                return static_cast<std::uint16_t>(1000 + 4000 * ch);
            });
            CResize resize(c.sw, c.sh, c.tw, c.th, false);
            const Image out = RunResize(resize, source, c.tw);
            ASSERT_EQ(out.size(), c.th) << c.sw << " kernel " << bSpline;
            for (const auto& line : out)
                for (std::uint32_t x = 0; x < c.tw; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_EQ(line[3 * x + ch], 1000 + 4000 * ch) << c.sw << " kernel " << bSpline;
        }
    }
}

TEST_F(ResizeTest, CubicInterpolatesAndBSplineSmooths) {
    // Outputs at whole source positions reproduce the source; between them a ramp stays
    // within the small bend of the kernel.
    const Image ramp =
        MakeImage(100, 1, [](std::uint32_t x, std::uint32_t, int) { return std::uint16_t(100 * x); });
    CResize up(100, 1, 300, 1, false);
    const Image out = RunResize(up, ramp, 300);
    ASSERT_EQ(out.size(), 1u);
    for (int i = 6; i < 290; ++i) {
        const double position = (i + 0.5) / 3.0 - 0.5; // output i in source pixels
        EXPECT_NEAR(out[0][3 * i], 100.0 * position, 3.0) << i;
    }
    EXPECT_EQ(out[0][3 * 4], 100); // position 1.0
    EXPECT_EQ(out[0][3 * 7], 200); // position 2.0

    // An impulse: the cubic kernel keeps its peak, the B-spline spreads it.
    const Image impulse =
        MakeImage(9, 1, [](std::uint32_t x, std::uint32_t, int) { return std::uint16_t(x == 4 ? 6000 : 0); });
    CResize same(9, 1, 27, 1, false);
    const std::uint16_t cubicPeak = RunResize(same, impulse, 27)[0][3 * 13];
    debugValue[10] = 1;
    same.Init(9, 1, 27, 1, false);
    const std::uint16_t smoothPeak = RunResize(same, impulse, 27)[0][3 * 13];
    EXPECT_EQ(cubicPeak, 6000);
    EXPECT_EQ(smoothPeak, 4000); // 2/3 of the peak at a knot
}

TEST_F(ResizeTest, OvershootIsClampedToTheRange) {
    for (bool fullRange : {false, true}) {
        const std::uint16_t top = fullRange ? 65535 : 16383;
        const Image edge = MakeImage(
            20, 1, [top](std::uint32_t x, std::uint32_t, int) { return std::uint16_t(x < 10 ? 0 : top); });
        CResize up(20, 1, 70, 1, fullRange);
        const Image out = RunResize(up, edge, 70);
        ASSERT_EQ(out.size(), 1u);
        const auto [lo, hi] = std::minmax_element(out[0].begin(), out[0].end());
        EXPECT_EQ(*lo, 0);
        EXPECT_EQ(*hi, top);
        EXPECT_EQ(std::count(out[0].begin(), out[0].end(), top) > 3 * 32, true);
    }
}

TEST_F(ResizeTest, FirstEnlargedLineNeedsTwoSourceLines) {
    const Image source =
        MakeImage(10, 100, [](std::uint32_t, std::uint32_t y, int) { return std::uint16_t(y); });
    CResize up(10, 100, 10, 300, false);
    std::vector<std::uint16_t> target(30);
    bool needInput = false, produced = false;
    up.ResizeLine(source[0].data(), target.data(), needInput, produced);
    EXPECT_TRUE(needInput);
    EXPECT_FALSE(produced);
    up.ResizeLine(source[1].data(), target.data(), needInput, produced);
    EXPECT_TRUE(produced);
    EXPECT_EQ(target[0], 0); // position -1/3: taps replicate line 0
    up.Init(10, 100, 10, 300, false);
    const Image out = RunResize(up, source, 10);
    ASSERT_EQ(out.size(), 300u);
    EXPECT_EQ(out.back()[0], 99); // the bottom edge replicates the last line
}

TEST_F(ResizeTest, EqualSizesCopyEveryLine) {
    const Image source =
        MakeImage(5, 3, [](std::uint32_t x, std::uint32_t y, int c) { return std::uint16_t(x + 7 * y + c); });
    CResize same(5, 3, 5, 3, false);
    EXPECT_EQ(RunResize(same, source, 5), source);
}

TEST_F(ResizeTest, ZeroSizesAreRefused) {
    CResize resize(100, 100, 0, 10, false);
    EXPECT_FALSE(resize.Init(100, 100, 0, 10, false));
    EXPECT_FALSE(resize.Init(0, 100, 10, 10, false));
    std::vector<std::uint16_t> source(300), target(300);
    bool needInput = true, produced = true;
    resize.ResizeLine(source.data(), target.data(), needInput, produced);
    EXPECT_FALSE(needInput);
    EXPECT_FALSE(produced);
    EXPECT_TRUE(resize.Init(100, 100, 10, 10, false));
}
