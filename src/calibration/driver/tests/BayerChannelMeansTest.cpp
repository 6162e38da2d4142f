#include <gtest/gtest.h>

#include <algorithm>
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

TEST(BayerChannelMeans, WideRectanglesMatchTheMediansTakenOneByOne) {
    // Rectangles with odd and even first columns and widths over frames of scattered levels,
    // against each sample's median of three summed one by one: the means and the validity.
    // The sparse frames hold one median that reaches 0xFFFC (three bright samples of a colour
    // in a row, under 1 % of a channel) or none.
    const int w = 203, h = 12;
    struct Rect {
        int firstRow, firstColumn, endRow, endColumn;
    };
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<std::uint16_t> f(std::size_t(w) * h);
        std::uint32_t seed = 177 + kind;
        for (auto& v : f) {
            seed = seed * 1664525u + 1013904223u;
            const bool bright = kind == 0 ? (seed >> 16) < 0x2000 : false;
            v = static_cast<std::uint16_t>(bright ? 0xFFF0 + (seed >> 12) % 16 : 40000 + (seed >> 8) % 25000);
        }
        if (kind == 1)
            f[std::size_t(5) * w + 101] = f[std::size_t(5) * w + 103] = f[std::size_t(5) * w + 105] = 0xFFFD;
        for (const Rect& rect : {Rect{0, 0, h, w}, Rect{1, 3, 11, 200}, Rect{2, 6, 9, 29}, Rect{0, 1, 5, 14},
                                 Rect{3, 8, 12, 190}}) {
            std::int64_t sums[4] = {}, counts[4] = {}, saturated = 0;
            bool reached = false;
            for (int r = rect.firstRow; r < rect.endRow; ++r)
                for (int c = rect.firstColumn + 2; c < rect.endColumn - 2; ++c) {
                    const std::uint16_t* s = f.data() + std::size_t(r) * w + c;
                    std::array<std::uint16_t, 3> three{s[-2], s[0], s[2]};
                    std::sort(three.begin(), three.end());
                    sums[2 * (r & 1) + (c & 1)] += three[1];
                    ++counts[2 * (r & 1) + (c & 1)];
                    reached = reached || three[1] >= 0xFFFC;
                    saturated += s[0] >= 0xFFFC;
                }
            Means expected{};
            int brightest = 0;
            for (int k = 0; k < 4; ++k) {
                expected[k] = static_cast<std::uint16_t>(double(sums[k]) / double(counts[k]) + 0.5);
                brightest = expected[k] > expected[brightest] ? k : brightest;
            }
            const int valid = !reached && saturated < counts[brightest] / 100 ? 1 : 0;
            Means out{};
            EXPECT_EQ(MeasureBayerChannelMeans(out.data(), rect.firstRow, rect.firstColumn, rect.endRow,
                                               rect.endColumn, nullptr, f.data(), w),
                      valid)
                << kind << ": " << rect.firstColumn << ".." << rect.endColumn;
            EXPECT_EQ(out, expected) << kind << ": " << rect.firstColumn << ".." << rect.endColumn;
            if (kind == 1 && rect.firstRow <= 5 && rect.endRow > 5 && rect.endColumn > 108) {
                EXPECT_EQ(valid, 0) << "the planted median is inside";
            }
        }
    }
}

}  // namespace
}  // namespace bayer_channel_means_test
