#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calibration/driver/DarkSpotDetector.h"
#include "raw/corrections/ImageStatistics.h"

namespace image_statistics_test {

TEST(ImageStatistics, OrderStatistics) {
    EXPECT_EQ(TrimmedSum5(1, 2, 3, 4, 5), 9);
    EXPECT_EQ(TrimmedSum5(5, 1, 4, 2, 3), 9);
    EXPECT_EQ(TrimmedSum5(30000, 30000, 30000, 30000, 30000), 65535);
    EXPECT_EQ(TrimmedSum5(21844, 21845, 21845, 0, 65535), 65534);
    // n = 6 takes a seventh value; n = 40 takes 31.
    const std::int32_t seven[] = {10, 10, 10, 1, 1, 1, 0};
    EXPECT_EQ(MedianOfValues(seven, 6), 1);
    std::vector<std::int32_t> forty(40);
    for (int i = 0; i < 40; ++i)
        forty[i] = i;
    EXPECT_EQ(MedianOfValues(forty.data(), 40), 15);
    const std::uint16_t values[] = {9, 1, 8, 2, 7, 3, 6};
    EXPECT_EQ(MedianOf7(values), 6);
    EXPECT_EQ(MedianOf3(3, 1, 2), 2);
    std::uint16_t swapped[] = {0x1234, 0xFF00};
    SwapBytes16(swapped, 2);
    EXPECT_EQ(swapped[0], 0x3412);
    EXPECT_EQ(swapped[1], 0x00FF);
}

TEST(ImageStatistics, RowReferenceLevelAgreesWithPlainMedians) {
    std::mt19937 random(11);
    for (int length : {3, 4, 9, 10, 17, 1000}) {
        std::vector<std::uint16_t> row(static_cast<std::size_t>(length) + 3);
        for (auto& v : row) v = static_cast<std::uint16_t>(random() % 65536);
        for (int stride : {1, 2}) {
            const int first = 1, end = 1 + length;
            std::vector<std::uint16_t> taken;
            for (int c = first; c < end; c += stride) taken.push_back(row[static_cast<std::size_t>(c)]);
            if (taken.size() < 3) {
                EXPECT_EQ(RowReferenceLevel(end, first, row.data(), stride, true), 0.0);
                continue;
            }
            double sum = 0;
            for (std::size_t i = 1; i + 1 < taken.size(); ++i) sum += MedianOf3(taken[i - 1], taken[i], taken[i + 1]);
            EXPECT_DOUBLE_EQ(RowReferenceLevel(end, first, row.data(), stride, true), sum / (taken.size() - 2))
                << length << " " << stride;
            EXPECT_EQ(RowReferenceLevel(end, first, row.data(), stride, false), MedianOf3(taken[0], taken[1], taken[2]));
        }
    }
}

TEST(ImageStatistics, SolveTwoByTwo) {
    double x1 = 7, x2 = 8;
    EXPECT_FALSE(Solve2x2(1e-15, 0, 1, 0, 1, 1, &x1, &x2));
    EXPECT_FALSE(Solve2x2(-1e-15, 0, 1, 0, 1, 1, &x1, &x2));
    EXPECT_EQ(x1, 7);
    EXPECT_EQ(x2, 8);
    EXPECT_TRUE(Solve2x2(2e-15, 0, 4e-15, 0, 1, 3, &x1, &x2));
    EXPECT_DOUBLE_EQ(x1, 2.0);
    EXPECT_DOUBLE_EQ(x2, 3.0);
    EXPECT_TRUE(Solve2x2(2, 1, 5, 1, 3, 10, &x1, &x2));
    EXPECT_DOUBLE_EQ(x1, 1.0);
    EXPECT_DOUBLE_EQ(x2, 3.0);
}

TEST(ImageStatistics, BlockGridKeepsGainsBetweenHalfAndTwo) {
    const int width = 300, height = 250;
    const std::vector<std::uint16_t> grid(3 * 2 * 4, 32768);
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint16_t>((i * 7919) % 65536);
    const std::vector<std::uint16_t> before = frame;
    InterpolateBlockGrid(grid.data(), frame.data(), width, width, height, 3, 2);
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(frame[i], before[i] < 16384 ? 16384 : before[i]) << i;

    // A grid rising from 32768 to 49152 between two cell columns: halfway gives 40960.
    const std::uint16_t ramp[] = {32768, 32768, 32768, 32768, 49152, 49152, 49152, 49152};
    std::vector<std::uint16_t> gains(static_cast<std::size_t>(width) * height, 32768);
    InterpolateBlockGrid(ramp, gains.data(), width, width, height, 2, 1);
    // Origin column 300 / 2 - 100 = 50; the cells stand at columns 50 and 150.
    EXPECT_EQ(gains[10 * width + 40], 32768);
    EXPECT_EQ(gains[10 * width + 100], 40960);
    EXPECT_EQ(gains[10 * width + 101], 32768 + 16384 * 51 / 100);
    EXPECT_EQ(gains[10 * width + 200], 49152);
}

TEST(ImageStatistics, BlockChannelStatsOfConstantAndPhasedBlocks) {
    const int stride = 20;
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(stride) * 8, 1234);
    for (int mode = 0; mode < 4; ++mode) {
        std::uint16_t out[8] = {};
        EXPECT_EQ(ComputeBlockChannelStats(out, 0, 1, stride, 2, 8, frame.data() + 2, mode), 8);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(out[k], mode <= 1 ? 1234 : 0) << mode << " " << k;
    }
    // Channel values 10, 20, 30, 40 by position; phase 3 swaps both parities.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < stride; ++c)
            frame[static_cast<std::size_t>(r) * stride + c] = static_cast<std::uint16_t>(10 * ((r & 1) * 2 + (c & 1) + 1));
    std::uint16_t out[4];
    ComputeBlockChannelStats(out, 3, 1, stride, 1, 4, frame.data(), 1);
    EXPECT_EQ(out[0], 40);
    EXPECT_EQ(out[3], 10);
    ComputeBlockChannelStats(out, 1, 1, stride, 1, 4, frame.data(), 1);
    EXPECT_EQ(out[0], 20);
    // Standard deviation of 0 and 100 in one channel: 70 (mode 2), 707 (mode 3).
    frame[0] = 0;
    frame[2] = 100;
    frame[2 * stride] = 0;
    frame[2 * stride + 2] = 100;
    ComputeBlockChannelStats(out, 0, 1, stride, 1, 4, frame.data(), 2);
    EXPECT_EQ(out[0], 57);
    ComputeBlockChannelStats(out, 0, 1, stride, 1, 4, frame.data(), 3);
    EXPECT_EQ(out[0], 577);
}

// Mode 1 against numpy's integer block means of a random frame.
TEST(ImageStatistics, BlockMeansAgreeWithNumpy) {
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "numpy not available";
    const int width = 64, height = 48, block = 16;
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(width) * height);
    std::mt19937 random(5);
    for (auto& v : frame)
        v = static_cast<std::uint16_t>(random() % 65536);
    const std::string base = ::testing::TempDir() + "block_means";
    {
        std::ofstream out(base + ".raw", std::ios::binary);
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size() * 2));
    }
    const std::string script =
        "import numpy as n\n"
        "f = n.fromfile('" + base + ".raw', dtype='<u2').reshape(48, 64).astype(n.int64)\n"
        "out = []\n"
        "for by in range(3):\n"
        "  for bx in range(4):\n"
        "    b = f[by*16:(by+1)*16, bx*16:(bx+1)*16]\n"
        "    for r, c in ((0, 0), (0, 1), (1, 0), (1, 1)):\n"
        "      s = b[r::2, c::2]\n"
        "      out.append(int(s.sum()) // s.size)\n"
        "n.array(out, dtype='<u2').tofile('" + base + ".out')\n";
    {
        std::ofstream out(base + ".py");
        out << script;
    }
    ASSERT_EQ(std::system(("/usr/bin/python3 " + base + ".py").c_str()), 0);
    std::vector<std::uint16_t> expected(3 * 4 * 4);
    std::ifstream in(base + ".out", std::ios::binary);
    in.read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(expected.size() * 2));
    std::vector<std::uint16_t> out(expected.size());
    ComputeBlockChannelStats(out.data(), 0, 3, width, 4, block, frame.data(), 1);
    EXPECT_EQ(out, expected);
}

TEST(ImageStatistics, SmallModels) {
    // Equalising with factor 0 gives 1.0 everywhere, with factor 1 the frame's balance.
    std::uint16_t values[] = {100, 200, 200, 100, 300, 300, 300, 300};
    std::uint16_t copy[8];
    std::copy(values, values + 8, copy);
    EqualiseBlockChannels(copy, 2, 2, 0.0);
    for (std::uint16_t v : copy)
        EXPECT_EQ(v, 32768);
    EqualiseBlockChannels(values, 2, 2, 1.0);
    // Channel means 200, 250, 250, 200 over A = 225; block 0 shares 2/3, 4/3.
    EXPECT_EQ(values[0], static_cast<std::uint16_t>(32768.0 * (200.0 / 225.0) / (2.0 / 3.0)));
    EXPECT_EQ(values[4], static_cast<std::uint16_t>(32768.0 * (200.0 / 225.0)));

    std::uint16_t quad[4] = {1000, 2000, 3000, 4000};
    LinearModelToCodes(quad, 0, 0, 0.001, 0.0, 0.001, 0.0, 0.0);
    EXPECT_EQ(quad[0], 1000);
    EXPECT_EQ(quad[3], 4000);
    // Cross talk 0.1: each value gives a tenth to its row neighbour, keeping the sum.
    LinearModelToCodes(quad, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.1);
    EXPECT_EQ(quad[0], 900);   // 1.1 x 1000 - 0.1 x 2000
    EXPECT_EQ(quad[1], 2100);  // 1.1 x 2000 - 0.1 x 1000

    std::vector<std::uint16_t> table(17 * 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x)
            table[y * 17 + x] = static_cast<std::uint16_t>(100 * x + 1000 * y);
    EXPECT_DOUBLE_EQ(TableLookup17(table.data(), 2.5, 1.25), 250 + 1250);
    EXPECT_DOUBLE_EQ(TableLookup17(table.data(), 16.5, 16.5), 1650 + 16500);

    const double coefficients[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_DOUBLE_EQ(PolynomialLevel(coefficients, 1234), 1234);

    std::vector<std::uint32_t> histogram(65536, 0);
    histogram[10] = 1;
    histogram[30] = 3;
    EXPECT_DOUBLE_EQ(HistogramMean(histogram.data()), 25.0);
    EXPECT_EQ(HistogramSum(histogram.data()), 4u);
    EXPECT_EQ(HistogramSumFrom(histogram.data(), 11), 3u);
    EXPECT_NEAR(HistogramVariance(histogram.data()), 100.0, 1e-6);
}

TEST(ImageStatistics, ClusterCollectionStopsAtTheLimit) {
    std::vector<std::uint8_t> bitmap(10 * 10, 0);
    for (int i = 0; i < 5; ++i)
        bitmap[static_cast<std::size_t>(i) * 10 + i] = 1;  // a diagonal: 8-connected
    bitmap[99] = 1;
    std::int32_t xs[10], ys[10];
    EXPECT_EQ(CollectClusterInBitmap(bitmap.data(), 10, 10, 0, 0, xs, ys, 3), 3);
    EXPECT_EQ(CollectClusterInBitmap(bitmap.data(), 10, 10, 3, 3, xs, ys, 10), 2);
    EXPECT_EQ(bitmap[99], 1);
}

TEST(ImageStatistics, ProfilesTakeSevenSampleMedians) {
    // A row 0..9 gives the medians 3, 4, 5, 6; a spike in the second row is ignored.
    const std::uint16_t rows[2][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 0, 0, 9000, 0, 0, 0, 0, 7, 7}};
    std::uint32_t sum = 5, count = 1;
    ProfileSum7(&rows[0][0], &sum, &count, 0, 2, 10, 10);
    EXPECT_EQ(sum, 5u + 18u + 0u);
    EXPECT_EQ(count, 1u + 4u + 4u);

    // a - b = 10 and c - d = 30 over 10 samples (4 medians): (30 + 10 x 0.5) / 10.
    std::vector<std::uint16_t> a(10, 110), b(10, 100), c(10, 130), d(10, 100);
    a[5] = 60000;
    EXPECT_DOUBLE_EQ(ProfileRatio(a.data(), b.data(), c.data(), d.data(), 0.5, 1, 10), 3.5);
    EXPECT_DOUBLE_EQ(ProfileRatio(a.data(), b.data(), c.data(), d.data(), 0.5, 1, 6), 0.0);
    EXPECT_DOUBLE_EQ(ProfileRatio(b.data(), b.data(), c.data(), d.data(), 0.5, 1, 10), 0.0);
    // Every second sample of a - b against every sample of c - d.
    std::vector<std::uint16_t> strided(20, 100);
    for (int i = 0; i < 20; i += 2)
        strided[static_cast<std::size_t>(i)] = 160;
    const std::vector<std::uint16_t> stridedBase(20, 100);
    EXPECT_DOUBLE_EQ(ProfileRatio2(strided.data(), stridedBase.data(), 2, c.data(), d.data(), 1, 10), 2.0);
    EXPECT_DOUBLE_EQ(ProfileSumRatio(c.data(), d.data(), a.data(), b.data(), 1, 10), 3.0);

    // t = median(100, 200, 300) = 200, d = 300: (300 - 0.5 x 200) / 200 = 1 from the third sample
    // on; a wild difference at one sample is outvoted.
    std::uint16_t lines[3][5];
    for (int i = 0; i < 5; ++i) {
        lines[0][i] = 300;
        lines[1][i] = 100;
        lines[2][i] = 200;
    }
    std::uint16_t q[5] = {400, 400, 60000, 400, 400}, r[5] = {100, 100, 100, 100, 100};
    EXPECT_DOUBLE_EQ(RobustNormalisedDifference(&lines[0][0], 5, q, r, 0.5, 5), 3.0 / 5.0);
}

TEST(ImageStatistics, ChannelMeansUseHorizontalMedians) {
    // Channel ch holds 100 x (ch + 1); a spike is removed by the same-colour medians.
    std::vector<std::uint16_t> frame(2 * 8), zeros(2 * 8, 0), doubled(2 * 8);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 8; ++c)
            frame[static_cast<std::size_t>(r) * 8 + c] = static_cast<std::uint16_t>(100 * ((r & 1) * 2 + (c & 1) + 1));
    for (std::size_t i = 0; i < frame.size(); ++i)
        doubled[i] = static_cast<std::uint16_t>(2 * frame[i]);
    frame[4] = 60000;
    EXPECT_DOUBLE_EQ(ChannelMean4(2, frame.data(), 8, 8), 250.0);
    EXPECT_DOUBLE_EQ(ChannelMeanRatio(2, doubled.data(), frame.data(), 8, 8), 2.0);
    EXPECT_DOUBLE_EQ(ChannelMeanRatio(2, frame.data(), zeros.data(), 8, 8), 1.0);
}

TEST(ImageStatistics, RingClusterCollection) {
    constexpr int kBytes = 4, kRing = 22;
    std::vector<std::uint8_t> ring(kBytes * kRing, 0);
    auto set = [&](int c, int r) { ring[static_cast<std::size_t>(r % kRing) * kBytes + c / 8] |= 0x80 >> (c & 7); };
    // A diagonal through the ring's wrap (rows 20 .. 23) and a pixel apart from it.
    set(5, 20);
    set(6, 21);
    set(6, 22);
    set(7, 23);
    set(12, 20);
    const std::vector<std::uint8_t> before = ring;
    std::int32_t items[2 * 31];
    int count = -1;
    EXPECT_EQ(CollectCluster(ring.data(), 5, 20, kBytes, kRing, &count, 31, items), 4);
    EXPECT_EQ(count, 4);
    std::vector<std::pair<int, int>> found;
    for (int i = 0; i < count; ++i)
        found.emplace_back(items[2 * i], items[2 * i + 1]);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{5, 20}, {6, 21}, {6, 22}, {7, 23}}));
    EXPECT_EQ(ring, before);
    EXPECT_EQ(CollectCluster(ring.data(), 5, 20, kBytes, kRing, &count, 2, items), 2);
    EXPECT_EQ(CollectCluster(ring.data(), 4, 20, kBytes, kRing, &count, 31, items), 0);

    // A column set over the whole ring is taken once per ring row.
    std::fill(ring.begin(), ring.end(), 0);
    for (int r = 0; r < kRing; ++r)
        set(31, r);
    EXPECT_EQ(CollectCluster(ring.data(), 31, 40, kBytes, kRing, &count, 31, items), kRing);
}

TEST(DarkSpotDetector, FindsAndTilesASpot) {
    const int width = 200, height = 200;
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(width) * height, 1000);
    for (int r = 100; r < 106; ++r)
        for (int c = 100; c < 106; ++c)
            frame[static_cast<std::size_t>(r) * width + c] = 500;
    DarkSpotDetector detector(frame.data(), width, height, width, 8);
    EXPECT_TRUE(detector.IsSpotMarked(103, 101));
    EXPECT_FALSE(detector.IsSpotMarked(98, 100));
    EXPECT_FALSE(detector.IsSpotMarked(2, 2));

    int column = 0, row = 0;
    ASSERT_TRUE(detector.FindNextSpot(&column, &row));
    EXPECT_EQ(column, 100);
    EXPECT_EQ(row, 100);
    EXPECT_FALSE(detector.FindNextSpot(&column, &row));  // the rest of the spot is connected

    column = row = 0;
    std::uint32_t tile[32];
    ASSERT_TRUE(detector.ExtractSpotTile(&column, &row, tile));
    EXPECT_EQ(column, 84);
    EXPECT_EQ(row, 100);
    for (int y = 0; y < 32; ++y)
        EXPECT_EQ(tile[y], y < 6 ? 0xFC00u : 0u) << y;
    column += 18;
    EXPECT_FALSE(detector.ExtractSpotTile(&column, &row, tile));
}

}  // namespace image_statistics_test
