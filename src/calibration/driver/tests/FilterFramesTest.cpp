// The crosstalk filter over whole frames in memory, with the charge transfer weights, its
// inverse for one pixel, and filter rows adjusted by a lens profile.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calibration/driver/FilterFrames.h"
#include "calibration/driver/GainCalibration.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

constexpr int kStride = 104;

// A record of width x 20 calibrated pixels at (2, 1) of its readout, every row holding the
// stored filter values `d`.
CalibrationRecord FilterRecord(const std::vector<std::int16_t>& d, int width = 100, int height = 20) {
    CalibrationRecord r;
    r.header.version = 13;
    r.header.fixedShift = 14;
    r.header.width = std::uint16_t(width);
    r.header.height = std::uint16_t(height);
    r.header.sensorLeft = 2, r.header.sensorTop = 1;
    r.filterValuesPerRow = 15;
    for (int y = 0; y < height; ++y)
        r.filterRows.insert(r.filterRows.end(), d.begin(), d.end());
    return r;
}

const std::vector<std::int16_t> kSpread = {100, 200, 15784, 200, 100, 100, 200, 15784, 200, 100, 0, 0, 0, 0, 0};

struct Frame {
    std::vector<std::uint16_t> v = std::vector<std::uint16_t>(std::size_t(kStride) * 24, 1000);
    std::uint16_t& at(int x, int y) { return v[std::size_t(y + 1) * kStride + std::size_t(x + 2)]; }
};

TEST(FilterFrames, IdentityRowsLeaveTheFrameAsItIs) {
    CalibrationRecord r = FilterRecord({0, 0, 16384, 0, 0, 0, 0, 16384, 0, 0, 0, 0, 0, 0, 0});
    Frame f;
    for (std::size_t i = 0; i < f.v.size(); ++i)
        f.v[i] = std::uint16_t(i * 7919 % 65536);
    const std::vector<std::uint16_t> before = f.v;
    ASSERT_TRUE(ApplyFilterToFrame(&r, f.v.data(), kStride));
    EXPECT_EQ(f.v, before);
}

TEST(FilterFrames, AnImpulseSpreadsToItsSameRowNeighbours) {
    CalibrationRecord r = FilterRecord(kSpread);
    Frame f;
    f.at(20, 10) = 5000;
    f.at(0, 5) = 5000;  // at the left end: the missing neighbours are medians of three (1000)
    ASSERT_TRUE(ApplyFilterToFrame(&r, f.v.data(), kStride));
    struct Case {
        int x, y, value;
    } cases[] = {
        {20, 10, 4853},  // (15784 x 5000 + 600 x 1000) >> 14
        {19, 10, 1048},  // one right of it: 200 x 4000 more
        {21, 10, 1048},
        {18, 10, 1024},  // two away: 100 x 4000 more
        {22, 10, 1024},
        {20, 9, 1000},   // no row term: the rows above and below stay
        {0, 5, 4853},
        {2, 5, 1024},
        {0, 0, 1000},    // first and last rows are not filtered
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.at(c.x, c.y), c.value) << c.x << "," << c.y;
}

TEST(FilterFrames, SlopesAndTheRowTermDependOnTheColumnAndReadUnfilteredRows) {
    // Plane 0's left slope 32767: at u = +80 about 40 more of the left neighbour, at -80 40 less.
    std::vector<std::int16_t> d = kSpread;
    d[10] = 32767;
    CalibrationRecord r = FilterRecord(d, 200);
    const int stride = 204;
    std::vector<std::uint16_t> v(std::size_t(stride) * 24, 1000);
    auto at = [&](int x, int y) -> std::uint16_t& { return v[std::size_t(y + 1) * stride + std::size_t(x + 2)]; };
    at(179, 10) = 5000;
    at(19, 10) = 5000;
    ASSERT_TRUE(ApplyFilterToFrame(&r, v.data(), stride));
    EXPECT_EQ(at(180, 10), 1058);
    EXPECT_EQ(at(20, 10), 1039);

    // Row term -32768 at u = +64: -16 x (above + below - 2 pixel) in Q14. The pixel above is
    // itself filtered to 28994, but the row below it must see its unfiltered 30000.
    d = kSpread;
    d[14] = -32768;
    r = FilterRecord(d, 200);
    std::fill(v.begin(), v.end(), 1000);
    at(164, 9) = 30000;
    ASSERT_TRUE(ApplyFilterToFrame(&r, v.data(), stride));
    EXPECT_EQ(at(164, 9), 28994);
    EXPECT_EQ(at(164, 10), 971);
    EXPECT_EQ(at(164, 8), 971);
}

TEST(FilterFrames, TransferWeightsPullFromTheOuterNeighbour) {
    CalibrationRecord r = FilterRecord({0, 0, 16384, 0, 0, 0, 0, 16384, 0, 0, 0, 0, 0, 0, 0});
    r.header.transferFit = {1638, 1638, 0, 0};  // 0.1 on each side
    Frame f;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            f.at(x, y) = std::uint16_t(x < 10 ? 1000 : x <= 60 ? 2000 : 3000);
    f.at(29, 5) = f.at(30, 5) = 65535;
    ASSERT_TRUE(ApplyTransferAndFilter(&r, f.v.data(), kStride));
    EXPECT_EQ(f.at(10, 5), 1900);   // left half: 10 % of (left - pixel)
    EXPECT_EQ(f.at(9, 5), 1000);
    EXPECT_EQ(f.at(60, 5), 2099);   // right half: 10 % of (right - pixel)
    EXPECT_EQ(f.at(61, 5), 3000);
    EXPECT_EQ(f.at(30, 5), 65534);  // 65535 is kept below the saturation mark
    EXPECT_EQ(f.at(29, 5), 59183);  // 65535 - 1638 / 16384 x 63535
    EXPECT_EQ(f.at(31, 5), 8351);   // 2000 + 1638 / 16384 x 63535
    // Without transfer weights the filter alone: 65535 stays.
    r.header.transferFit = {};
    f.at(30, 5) = 65535;
    ASSERT_TRUE(ApplyFilterToFrame(&r, f.v.data(), kStride));
    EXPECT_EQ(f.at(30, 5), 65535);
}

TEST(FilterFrames, RefusalsLeaveTheFrameUntouched) {
    CalibrationRecord failing = FilterRecord({0, 0, 16384, 0, 0, 0, 0, 16384, 0, 0, 0, 0, 0, 0, 0});
    failing.filterRows.clear();
    failing.filterValuesPerRow = 0;
    failing.filterModel[0] = 0.5;  // the model's centre weight falls below 14000
    Frame f;
    f.at(20, 10) = 5000;
    const std::vector<std::uint16_t> before = f.v;
    EXPECT_FALSE(ApplyFilterToFrame(&failing, f.v.data(), kStride));
    CalibrationRecord wide = FilterRecord(kSpread, 103);
    EXPECT_FALSE(ApplyFilterToFrame(&wide, f.v.data(), kStride));  // 2 + 103 > stride
    EXPECT_EQ(f.v, before);
}

TEST(FilterFrames, UndoRecoversAPixelFromItsFilteredValue) {
    CalibrationRecord r = FilterRecord(kSpread);
    Frame f;
    f.at(20, 10) = 4853;  // 5000 filtered among neighbours of 1000
    EXPECT_NEAR(UndoFilterPixel(&r, f.v.data(), kStride, 20, 10), 5000, 1);
    EXPECT_EQ(UndoFilterPixel(&r, f.v.data(), kStride, 20, 5), 1000);  // a flat field is its own original
    f.at(1, 10) = 4853;
    EXPECT_EQ(UndoFilterPixel(&r, f.v.data(), kStride, 1, 10), 4853);  // border pixels unchanged
    f.at(20, 0) = 4853;
    EXPECT_EQ(UndoFilterPixel(&r, f.v.data(), kStride, 20, 0), 4853);
}

TEST(FilterFrames, LensProfileScalesEachPlanesSideWeights) {
    CalibrationRecord r = FilterRecord(kSpread, 100, 400);
    r.header.ccdType = 7;  // 147 pixels a millimetre
    LensProfile lens;
    lens.points = {{16384, 16384, 16384}, {32768, 24576, 16384}};
    std::int16_t d[15];
    ASSERT_TRUE(ComputeFilterRowWithLens(&lens, d, &r, 52));  // 148 pixels out: the last point
    EXPECT_EQ(std::vector<std::int16_t>(d, d + 10),
              (std::vector<std::int16_t>{200, 400, 15184, 400, 200, 150, 300, 15484, 300, 150}));
    ASSERT_TRUE(ComputeFilterRowWithLens(&lens, d, &r, 273));  // odd row 73 pixels out: green x 1.2483, blue x 1
    EXPECT_EQ(std::vector<std::int16_t>(d, d + 10),
              (std::vector<std::int16_t>{125, 250, 15634, 250, 125, 100, 200, 15784, 200, 100}));
    ASSERT_TRUE(ComputeFilterRowWithLens(&lens, d, &r, 200));
    EXPECT_EQ(d[2], 15784);
    ASSERT_TRUE(ComputeFilterRowWithLens(nullptr, d, &r, 52));
    EXPECT_EQ(d[0], 100);
}

}  // namespace
