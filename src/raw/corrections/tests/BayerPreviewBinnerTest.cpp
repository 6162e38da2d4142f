#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "raw/corrections/BayerPreviewBinner.h"
#include "settings/DebugManager.h"

namespace bayer_preview_binner_test {
namespace {

class BinnerTest : public ::testing::Test {
protected:
    void SetUp() override { SetDebugManager(&m_debug); }
    void TearDown() override {
        SetDebugManager(nullptr);
        FreeBayerPreviewBinner(m_binner);
    }
    void KeepMaxima() { m_debug.SetKey(u"maxminpreviewfilter", 1, false); }
    void Feed(const std::vector<std::uint16_t>& frame, int chunk) {
        for (std::size_t at = 0; at < frame.size(); at += chunk)
            BinBayerPreviewPixels(m_binner, static_cast<int>(std::min<std::size_t>(chunk, frame.size() - at)),
                                  frame.data() + at);
    }

    CDebugManager m_debug;
    BayerPreviewBinner m_binner;
};

// 8 x 8; every 4 x 4 bin holds reds 100, 200, 300, 400, greens 1000 with one first green
// of 5000, and blues 500.
std::vector<std::uint16_t> BinFrame() {
    std::vector<std::uint16_t> frame(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint16_t& v = frame[y * 8 + x];
            const int by = y % 4, bx = x % 4;
            if (y % 2 == 0 && x % 2 == 0)
                v = static_cast<std::uint16_t>(100 * (1 + by + bx / 2));
            else if (y % 2 == 1 && x % 2 == 1)
                v = 500;
            else
                v = by == 0 && bx == 1 ? 5000 : 1000;
        }
    return frame;
}

class PixelCounter : public CPreviewPixelProcessor {
public:
    void ProcessPixels(const std::uint16_t* source, std::uint16_t* destination, int pixelCount) override {
        EXPECT_EQ(source, destination);
        calls.push_back(pixelCount);
        for (int i = 0; i < 3 * pixelCount; ++i)
            destination[i] = static_cast<std::uint16_t>(destination[i] + 1);
    }
    std::vector<int> calls;
};

} // namespace

TEST_F(BinnerTest, BinsOfFourDropTheBrightestSamplesUnlessTheDebugKeyKeepsThem) {
    struct Case {
        bool keepMaxima;
        int chunk;
        std::array<std::int32_t, 3> gains;
        std::array<std::uint16_t, 3> pixel;
    };
    for (const Case& c : {Case{false, 64, {1366, 683, 1366}, {200, 1000, 500}},
                          Case{false, 1, {1366, 683, 1366}, {200, 1000, 500}},
                          Case{false, 7, {1366, 683, 1366}, {200, 1000, 500}},
                          Case{true, 64, {1024, 512, 1024}, {250, 1500, 500}},
                          Case{true, 1, {1024, 512, 1024}, {250, 1500, 500}}}) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keepMaxima << " chunk " << c.chunk);
        if (c.keepMaxima)
            KeepMaxima();
        std::vector<std::uint16_t> out(2 * 2 * 3, 7);
        ASSERT_TRUE(InitBayerPreviewBinner(m_binner, 8, 8, 2, 2, 3, 0, 0, out.data(), 0));
        EXPECT_EQ(m_binner.binSize, 4);
        EXPECT_EQ((std::array<std::int32_t, 3>{m_binner.gainRed, m_binner.gainGreen, m_binner.gainBlue}), c.gains);
        Feed(BinFrame(), c.chunk);
        EXPECT_EQ(m_binner.position, 64);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ((std::array<std::uint16_t, 3>{out[3 * p], out[3 * p + 1], out[3 * p + 2]}), c.pixel) << p;
    }
}

TEST_F(BinnerTest, RotationPlacesEachBinAndTheProcessorSeesLinesOrTheWholePreview) {
    KeepMaxima();
    // 8 x 4 samples, bins of 2: 4 x 2 bins, bin (x, y) red 100 (1 + x + 4 y).
    std::vector<std::uint16_t> frame(32, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            frame[(2 * y) * 8 + 2 * x] = static_cast<std::uint16_t>(100 * (1 + x + 4 * y));
    struct Case {
        int rotation, ow, oh;
        std::vector<int> reds; // row-major output
        std::vector<int> processorCalls;
    };
    for (const Case& c : {Case{0, 4, 2, {101, 201, 301, 401, 501, 601, 701, 801}, {4, 4}},
                          Case{90, 2, 4, {501, 101, 601, 201, 701, 301, 801, 401}, {8}},
                          Case{180, 4, 2, {801, 701, 601, 501, 401, 301, 201, 101}, {8}},
                          Case{270, 2, 4, {401, 801, 301, 701, 201, 601, 101, 501}, {8}}}) {
        SCOPED_TRACE(c.rotation);
        std::vector<std::uint16_t> out(8 * 3, 0);
        PixelCounter counter;
        ASSERT_TRUE(InitBayerPreviewBinner(m_binner, 8, 4, c.ow, c.oh, 2, 0, 0, out.data(), c.rotation));
        SetPreviewPixelProcessor(m_binner, &counter);
        Feed(frame, 5);
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(out[3 * p], c.reds[p]) << p;
            EXPECT_EQ(out[3 * p + 1], 1) << p;
        }
        EXPECT_EQ(counter.calls, c.processorCalls);
    }
}

TEST_F(BinnerTest, SamplesAboveAndLeftOfTheOriginNeverReachABin) {
    KeepMaxima();
    // 10 x 10 of 1000 with a bright border of 60000 above row 4 and left of column 4.
    std::vector<std::uint16_t> frame(100, 1000);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (y < 4 || x < 4)
                frame[y * 10 + x] = 60000;
    for (int chunk : {1, 3, 25, 100}) {
        SCOPED_TRACE(chunk);
        std::vector<std::uint16_t> out(3 * 3 * 3, 0);
        ASSERT_TRUE(InitBayerPreviewBinnerForMode(m_binner, 0, 10, 10, 3, 3, 2, out.data(), 0));
        Feed(frame, chunk);
        for (int p = 0; p < 9; ++p)
            EXPECT_EQ(out[3 * p + 1], 1000) << p;
    }
}

TEST_F(BinnerTest, ProductsOfTwoToThe28WriteWhite) {
    KeepMaxima();
    struct Case {
        std::uint16_t red;
        std::uint16_t expected;
    };
    for (const Case& c : {Case{32767, 65534}, Case{32768, 65535}, Case{65535, 65535}, Case{1000, 2000}}) {
        std::vector<std::uint16_t> out(3, 0);
        ASSERT_TRUE(InitBayerPreviewBinner(m_binner, 2, 2, 1, 1, 2, 0, 0, out.data(), 0));
        ScalePreviewGains(m_binner, 2.0);
        const std::vector<std::uint16_t> frame{c.red, 0, 0, 0};
        Feed(frame, 4);
        EXPECT_EQ(out[0], c.expected) << c.red;
    }
}

TEST_F(BinnerTest, ExposureScalingPicksAPowerOfTwo) {
    std::vector<std::uint16_t> out(3);
    const std::vector<std::pair<double, int>> cases{{1.49, 1}, {1.5, 2}, {2.49, 2}, {2.5, 4}, {5.9, 4},
                                                    {6, 8},    {19, 16}, {35, 32},  {79.9, 64}, {80, 128}};
    for (const auto& [factor, k] : cases) {
        ASSERT_TRUE(InitBayerPreviewBinner(m_binner, 8, 8, 2, 2, 4, 0, 0, out.data(), 0));
        ScalePreviewGains(m_binner, factor);
        EXPECT_EQ(m_binner.gainRed, 1366 * k) << factor;
        EXPECT_EQ(m_binner.gainGreen, 683 * k) << factor;
    }
}

TEST_F(BinnerTest, RefusesMoreOutputThanBinsAndOddRotations) {
    std::vector<std::uint16_t> out(3 * 16);
    EXPECT_FALSE(InitBayerPreviewBinner(m_binner, 8, 8, 4, 2, 4, 0, 0, out.data(), 0)); // 4 > 8 / 4 + 1
    EXPECT_FALSE(InitBayerPreviewBinner(m_binner, 8, 8, 2, 4, 4, 0, 0, out.data(), 90));
    EXPECT_FALSE(InitBayerPreviewBinner(m_binner, 8, 8, 2, 2, 4, 0, 0, out.data(), 45));
    EXPECT_TRUE(InitBayerPreviewBinner(m_binner, 8, 8, 3, 2, 4, 0, 0, out.data(), 0));
}

} // namespace bayer_preview_binner_test
