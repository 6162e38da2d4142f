#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "pipeline/LabConverter.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/MultiShotDevelopment.h"
#include "raw/develop/MultiShotFinishing.h"
#include "settings/CameraPreferences.h"

namespace multi_shot_development_test {

class MultiShotDevelopmentTest : public ::testing::Test {
protected:
    void SetUp() override { SetCameraPreferences(&m_preferences); }
    void TearDown() override { SetCameraPreferences(nullptr); }
    CCameraPreferences m_preferences;
};

TEST_F(MultiShotDevelopmentTest, GainRoadMapsMissingSamplesAndSaturates) {
    m_preferences.fMultiShotSharpening = false;
    m_preferences.fMultiShotLab = false;
    const int w = 4, h = 2;
    std::vector<std::uint16_t> samples = {0xFFFF, 10, 10, 1000, 1000, 1000, 50000, 50000, 50000, 0, 1, 2,
                                          7,      8,  9,  11,   0xFFFF, 12, 3,   3,     3,     4,  4, 4};
    CMultiShotComposite c(1, true, false);
    c.AttachImage(samples.data(), w, 3 * w, h);
    const double gains[3] = {1.5, 1.5, 1.5};
    ASSERT_TRUE(c.PrepareDevelopment(gains, nullptr, nullptr));
    EXPECT_EQ(c.m_conversion, nullptr);
    std::vector<std::uint16_t> output(samples.size());
    ASSERT_TRUE(DevelopMultiShot(c, output.data(), nullptr, false));
    const std::vector<std::uint16_t> expected = {0xFFFF, 0xFFFF, 0xFFFF, 1500, 1500,   1500,   65535, 65535,
                                                 65535,  0,      2,      3,    11,     12,     14,    0xFFFF,
                                                 0xFFFF, 0xFFFF, 5,      5,    5,      6,      6,     6};
    EXPECT_EQ(output, expected);
    CMultiShotComposite odd(3, true, false);
    odd.AttachImage(samples.data(), w, 3 * w, h);
    odd.PrepareDevelopment(gains, nullptr, nullptr);
    EXPECT_FALSE(DevelopMultiShot(odd, output.data(), nullptr, false));
}

TEST_F(MultiShotDevelopmentTest, GaussianWeightsAndStepPositions) {
    double weights[6];
    MakeGaussianWeights(1.0, weights);
    const double expected[6] = {0.3183328, 0.1171081, 0.0430817, 0.0058305, 0.0021449, 0.0001068};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(weights[i], expected[i], 5e-7) << i;
    double t = 0;
    ASSERT_TRUE(SolveStepPosition(15, 0, 10, 20, t));
    EXPECT_DOUBLE_EQ(t, 0.5);
    ASSERT_TRUE(SolveStepPosition(4, 0, 0, 4, t)); // the parabola t (t + 1) / 2 x 4
    EXPECT_DOUBLE_EQ(t, 1.0);
    EXPECT_FALSE(SolveStepPosition(5, 10, 10, 10, t));
    EXPECT_FALSE(SolveStepPosition(-10, 0, 0, 4, t)); // never reaches it
}

TEST_F(MultiShotDevelopmentTest, SharpeningSparesNarrowRowsAndBlursWithoutAmount) {
    double weights[6];
    MakeGaussianWeights(1.0, weights);
    const int n = 8;
    std::vector<std::vector<float>> rows(5, std::vector<float>(3 * n));
    for (int r = 0; r < 5; ++r)
        for (int x = 0; x < n; ++x) {
            rows[r][3 * x] = static_cast<float>(1000 + 100 * r + (x == 4 && r == 2 ? 800 : 0));
            rows[r][3 * x + 1] = 7.0f;
            rows[r][3 * x + 2] = -3.0f;
        }
    const float* window[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
    std::vector<float> out(3 * n);
    SharpenLumaRow(window, out.data(), weights, 4, 4.0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[i], rows[2][i]);
    SharpenLumaRow(window, out.data(), weights, n, 0.0);
    // Amount 0: the four-neighbour blur t.
    EXPECT_FLOAT_EQ(out[3 * 4], (4 * 2000.0f + 1100 + 1300 + 1200 + 1200) / 8);
    EXPECT_FLOAT_EQ(out[3 * 1], rows[2][3]);
    EXPECT_FLOAT_EQ(out[3 * 4 + 1], 7.0f);
    SharpenLumaRow(window, out.data(), weights, n, 4.0);
    EXPECT_GT(out[3 * 4], (4 * 2000.0f + 1100 + 1300 + 1200 + 1200) / 8);
}

TEST_F(MultiShotDevelopmentTest, ColourRoadKeepsAFlatImageAndLeavesEdgeRowsUnsharpened) {
    for (int kind : {1, 2}) {
        const int w = 24, h = 20;
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint16_t* p = &samples[(static_cast<std::size_t>(y) * w + x) * 3];
                p[0] = 10000;
                p[1] = static_cast<std::uint16_t>(x == 12 ? 30000 : 20000);
                p[2] = 5000;
            }
        CMultiShotComposite c(kind, true, false);
        c.AttachImage(samples.data(), w, 3 * w, h);
        c.m_rect = CXRect(0, 0, w, h);
        const double gains[3] = {1.0, 1.0, 1.0};
        ASSERT_TRUE(c.PrepareDevelopment(gains, nullptr, nullptr));
        std::vector<std::uint16_t> output(samples.size());
        ASSERT_TRUE(DevelopMultiShot(c, output.data(), nullptr, true));
        // Away from the bright column, a flat image comes back as it was.
        EXPECT_NEAR(output[(5 * w + 3) * 3 + 0], 10000, 2) << kind;
        EXPECT_NEAR(output[(5 * w + 3) * 3 + 2], 5000, 2) << kind;
        // The first and the last row are converted only: the bright column keeps its value there.
        EXPECT_NEAR(output[(0 * w + 12) * 3 + 1], 30000, 2) << kind;
        if (kind == 1) { // four-shot rows are converted without the phase filter: rows 1, 2 and h - 2 too
            for (int row : {1, 2, h - 2})
                EXPECT_NEAR(output[(static_cast<std::size_t>(row) * w + 10) * 3 + 1], 20000, 2) << row;
        }
        EXPECT_LT(output[(3 * w + 10) * 3 + 1], 20000) << "row 3 is the first sharpened row";
        EXPECT_NEAR(output[((h - 1) * w + 12) * 3 + 1], 30000, 2) << kind;
        // Interior rows are sharpened: the column's neighbours dip below the flat level.
        EXPECT_LT(output[(10 * w + 10) * 3 + 1], 20000) << kind;
    }
}

TEST_F(MultiShotDevelopmentTest, FeaturelessSixteenShotKeepsTheBaseKernels) {
    const int w = 300, h = 300;
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * h * 3, 9000);
    CMultiShotComposite c(2, true, false);
    c.AttachImage(samples.data(), w, 3 * w, h);
    c.m_rect = CXRect(0, 0, w, h);
    PhaseAccumulator accumulators[16];
    ClearPhaseAccumulators(accumulators);
    for (int a = 8; a < h - 8; ++a)
        AccumulateEdgeOffsets(c, accumulators, a);
    PhaseKernel kernels[16];
    EXPECT_TRUE(BuildPhaseKernels(c, kernels, accumulators));
    for (const PhaseKernel& k : kernels) {
        const float base[5] = {0.125f, 0.125f, 0.5f, 0.125f, 0.125f};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(k.tap[i], base[i]);
    }
}

// A composite left with the default processing rectangle (as the shot image's composite road
// leaves it) is measured only inside its width: the strong edge in the samples past the
// width, within the wider row stride, counts nothing.
TEST_F(MultiShotDevelopmentTest, EdgeOffsetsStayInsideTheCompositeWidth) {
    const int w = 40, h = 40, strideWidth = 32800;
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(strideWidth) * h * 3, 1000);
    for (int r = 20; r < h; ++r)
        for (int x = w; x < strideWidth; ++x)
            samples[(static_cast<std::size_t>(r) * strideWidth + x) * 3 + 2] = 5000;
    CMultiShotComposite c(2, true, false);
    c.AttachImage(samples.data(), w, 3 * strideWidth, h);
    ASSERT_EQ(c.m_rect.m_right, 32767);
    PhaseAccumulator accumulators[16];
    ClearPhaseAccumulators(accumulators);
    for (int a = 8; a < h - 8; ++a)
        AccumulateEdgeOffsets(c, accumulators, a);
    for (const PhaseAccumulator& e : accumulators) {
        EXPECT_EQ(e.horizontalCount, 0);
        EXPECT_EQ(e.verticalCount, 0);
    }
}

TEST_F(MultiShotDevelopmentTest, FinishingLeavesAnImageWithoutWorkAndSmoothsValleys) {
    const int w = 16, h = 16;
    std::vector<std::uint16_t> image(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint16_t>(1000 + (i * 37) % 500);
    const std::vector<std::uint16_t> before = image;
    CMultiShotComposite c(1, true, false);
    c.AttachImage(image.data(), w, 3 * w, h);
    c.m_rect = CXRect(0, 0, w, h);
    m_preferences.fMultiShotSharpening = false;
    m_preferences.fMultiShotLab = false;
    ASSERT_TRUE(c.PrepareDevelopment(nullptr, nullptr, nullptr));
    EXPECT_TRUE(FinishMultiShot(c, image.data(), nullptr));
    EXPECT_EQ(image, before);

    // A horizontal valley L2 < L1 > c < R1 > R2 in a flat field becomes (L1 + 2c + R1) / 4
    // before the sharpening; the sharpening then works on that value.
    std::vector<std::uint16_t> scratch(16 * 10);
    std::vector<std::uint16_t> flat(static_cast<std::size_t>(w) * h * 3, 4000);
    auto luma = [&](int x, int y) -> std::uint16_t& { return flat[(static_cast<std::size_t>(y) * w + x) * 3]; };
    luma(6, 8) = 4100;
    luma(7, 8) = 3000;
    luma(8, 8) = 4100;
    MultiShotFinishSetup s;
    s.image = flat.data();
    s.width = w;
    s.height = h;
    s.sharpen = true;
    s.scratch = scratch.data();
    ASSERT_TRUE(RunFinishMultiShot(s));
    const int filtered = (4100 + 2 * 3000 + 4100) / 4;
    // The ring around (7, 8): axial 4100 + 4100 + 4000 + 4000 (the neighbours are valleys' peaks,
    // not filtered), diagonals 4 x 4000.
    EXPECT_EQ(luma(7, 8), (1024 * filtered - 32 * (4100 + 4100 + 4000 + 4000) + 4 * 4000) / 900);
    EXPECT_EQ(flat[(static_cast<std::size_t>(8) * w + 7) * 3 + 1], 4000);
}

TEST_F(MultiShotDevelopmentTest, ChromaOfTheEdgeRowsIsNeverSmoothed) {
    const int w = 12, h = 10;
    std::vector<std::uint16_t> image(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = &image[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = 20000;
            p[1] = static_cast<std::uint16_t>(100 * ((x + y) % 3));
            p[2] = static_cast<std::uint16_t>(50 * ((x * y) % 5));
        }
    const std::vector<std::uint16_t> before = image;
    std::vector<std::uint16_t> scratch(w * 10);
    MultiShotFinishSetup s;
    s.image = image.data();
    s.width = w;
    s.height = h;
    s.sharpen = false;
    s.smoothChroma = true;
    s.scratch = scratch.data();
    ASSERT_TRUE(RunFinishMultiShot(s));
    for (int row : {0, h - 2, h - 1})
        for (int x = 0; x < w; ++x)
            for (int k = 1; k < 3; ++k)
                EXPECT_EQ(image[(static_cast<std::size_t>(row) * w + x) * 3 + k],
                          before[(static_cast<std::size_t>(row) * w + x) * 3 + k])
                    << row << " " << x;
    // Row 1 is smoothed: its chroma is the 3 x 3 mean.
    int sum = 0;
    for (int y = 0; y <= 2; ++y)
        for (int x = 4; x <= 6; ++x)
            sum += before[(static_cast<std::size_t>(y) * w + x) * 3 + 1];
    EXPECT_EQ(image[(static_cast<std::size_t>(1) * w + 5) * 3 + 1], sum / 9);
}

} // namespace multi_shot_development_test
