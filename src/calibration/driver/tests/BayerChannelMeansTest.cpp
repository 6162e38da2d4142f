#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "raw/corrections/BayerChannelMeans.h"

namespace bayer_channel_means_test {
namespace {

// A frame of `rows` x `columns` with the four channel levels.
std::vector<std::uint16_t> Frame(int rows, int columns, std::array<std::uint16_t, 4> levels) {
    std::vector<std::uint16_t> f(std::size_t(rows) * columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            f[std::size_t(r) * columns + c] = levels[std::size_t(2 * (r & 1) + (c & 1))];
    return f;
}

using Means = std::array<std::uint16_t, 4>;

TEST(BayerChannelMeans, MeansValidityAndSaturation) {
    const int w = 44, h = 40;  // 40 columns measured: 20 per colour per row, 400 per channel over 40 rows
    struct Case {
        const char* name;
        int endRow;
        int spikes;  // single saturated samples spread over the frame
        bool spoilMedian;
        int valid;
    };
    const Case cases[] = {
        {"plain", h, 0, false, 1},
        {"three saturated of 400 in the brightest channel", h, 3, false, 1},
        {"four saturated", h, 4, false, 0},
        {"a saturated median", h, 0, true, 0},
        {"under 100 samples in the brightest channel", 8, 0, false, 0},  // 4 rows x 20 = 80
    };
    for (const auto& c : cases) {
        auto f = Frame(h, w, {1000, 2000, 3000, 500});
        for (int i = 0; i < c.spikes; ++i)
            f[std::size_t(2 + 8 * i) * w + 10] = 0xFFFF;
        if (c.spoilMedian) {
            f[std::size_t(4) * w + 10] = 0xFFFD;
            f[std::size_t(4) * w + 12] = 0xFFFC;
        }
        Means out{};
        EXPECT_EQ(MeasureBayerChannelMeans(out.data(), 0, 0, c.endRow, w, nullptr, f.data(), w), c.valid) << c.name;
        // Medians hide single spikes; a spoilt measurement still writes its means.
        EXPECT_EQ(out[0] > 1000, c.spoilMedian) << c.name;
        EXPECT_EQ((Means{0, out[1], out[2], out[3]}), (Means{0, 2000, 3000, 500})) << c.name;
    }
}

TEST(BayerChannelMeans, DifferencesToASecondFrameAndTies) {
    const int w = 44, h = 40;
    const auto first = Frame(h, w, {1000, 2000, 3000, 3000});
    const auto second = Frame(h, w, {100, 100, 200, 100});
    Means out{};
    EXPECT_EQ(MeasureBayerChannelMeans(out.data(), 0, 0, h, w, second.data(), first.data(), w), 1);
    EXPECT_EQ(out, (Means{900, 1900, 2800, 2900}));
    // Ties pick the first channel: over rows 0..8, channel 1 has 100 samples and channel 2 80,
    // so only channel 1 as the brightest makes the measurement valid.
    const auto tie = Frame(h, w, {500, 3000, 3000, 500});
    EXPECT_EQ(MeasureBayerChannelMeans(out.data(), 0, 0, 9, w, nullptr, tie.data(), w), 1);
    EXPECT_EQ(MeasureBayerChannelMeans(out.data(), 1, 0, 9, w, nullptr, tie.data(), w), 0);  // 80 and 80
    // Rounded means: channel 0 alternating 1000 / 1001 by row pair.
    auto mixed = Frame(h, w, {1000, 0, 0, 0});
    for (int r = 0; r < h; r += 4)
        for (int c = 0; c < w; c += 2)
            mixed[std::size_t(r) * w + c] = 1001;
    MeasureBayerChannelMeans(out.data(), 0, 0, h, w, nullptr, mixed.data(), w);
    EXPECT_EQ(out[0], 1001);  // 1000.5 rounds up
}

}  // namespace
}  // namespace bayer_channel_means_test
