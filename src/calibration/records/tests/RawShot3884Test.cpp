#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "calibration/records/RawShot3884.h"
#include "calibration/records/SensorCalibration3884.h"

namespace {

struct ShotRecordDeleter {
    void operator()(SensorCalibration3884* r) const { DeleteSensorCalibration3884(r); }
};
using ShotRecordPtr = std::unique_ptr<SensorCalibration3884, ShotRecordDeleter>;

constexpr int kShotRows = 12;
constexpr int kWidth = 3884;
constexpr int kOverscan = 3000; // black level of the readout; the row black H is half of it

// A stored record: black 0, unit gain (stored halved), identity row filters, the given blemish
// entries (row, column, flag word).
ShotRecordPtr MakeStoredRecord(const std::vector<std::array<int, 3>>& entries = {}) {
    ShotRecordPtr r(CreateSensorCalibration3884());
    r->header.height = kShotRows;
    r->header.blackTopRowCount = 16;
    r->blackStride = r->gainStride = kWidth;
    r->blackFrame.assign(std::size_t(16 + kShotRows) * kWidth, 0);
    r->gainFrame.assign(std::size_t(kShotRows) * kWidth, 16384);
    ComputeRowFilters3884(r.get());
    for (int y = 0; y < kShotRows; ++y) {
        std::vector<std::array<int, 3>> row;
        for (const auto& e : entries)
            if (e[0] == y)
                row.push_back(e);
        r->blemishRows.push_back(static_cast<std::uint8_t>(row.size()));
        r->blemishRows.push_back(0);
        for (const auto& e : row)
            for (const int v : {e[1], e[2]}) {
                r->blemishRows.push_back(static_cast<std::uint8_t>(v));
                r->blemishRows.push_back(static_cast<std::uint8_t>(v >> 8));
            }
    }
    return r;
}

// A readout whose image pixels come from `image` (calibrated column, row), kOverscan elsewhere.
std::vector<std::uint16_t> MakeReadout(const std::function<int(int, int)>& image) {
    const int rows = 48 + kShotRows;
    std::vector<std::uint16_t> readout(std::size_t(rows) * kSensor3884ReadoutWidth, kOverscan);
    for (int y = 0; y < kShotRows; ++y)
        for (int x = 0; x < kWidth; ++x)
            readout[std::size_t(48 + y) * kSensor3884ReadoutWidth + 64 + x] = static_cast<std::uint16_t>(image(x, y));
    return readout;
}

// The sample of a stage value v (black 0, unit gain, row black kOverscan / 2).
int SampleFor(int v) { return 2 * (v + kOverscan / 2); }

std::vector<std::uint16_t> Correct(SensorCalibration3884* r, const std::vector<std::uint16_t>& readout) {
    std::vector<std::uint16_t> out(std::size_t(kWidth) * kShotRows, 0x1234);
    EXPECT_TRUE(CorrectRawShot3884(r, readout.data(), 48 + kShotRows, out.data(), 1.0));
    return out;
}

TEST(RawShot3884, FlatImageKeepsItsLevelThroughEveryStage) {
    ShotRecordPtr r = MakeStoredRecord();
    const auto out = Correct(r.get(), MakeReadout([](int, int) { return SampleFor(4000); }));
    // The blend weight peaks at 32767 / 32768: a filtered flat pixel loses one count.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int y = static_cast<int>(i / kWidth), x = static_cast<int>(i % kWidth);
        const bool filtered = y >= 2 && y < kShotRows - 2 && x >= 2 && x < kWidth - 2;
        ASSERT_EQ(out[i], filtered ? 7998 : 8000) << "row " << y << " column " << x;
    }
}

TEST(RawShot3884, EdgeRowsCarryOnlyBlackGainAndScaling) {
    std::mt19937 random(7);
    std::vector<int> values(std::size_t(kWidth) * kShotRows);
    for (auto& v : values)
        v = 500 + static_cast<int>(random() % 20000);
    ShotRecordPtr r = MakeStoredRecord();
    r->header.fixedShift = 14;
    r->filterModel.spread = 0.05; // a filter that would change a noisy row
    ComputeRowFilters3884(r.get());
    const auto out = Correct(r.get(), MakeReadout([&](int x, int y) { return SampleFor(values[y * kWidth + x]); }));
    int changed = 0;
    for (const int y : {0, 1, kShotRows - 2, kShotRows - 1, 5})
        for (int x = 0; x < kWidth; ++x) {
            const int expected = 2 * values[y * kWidth + x];
            if (y == 5) {
                changed += out[y * kWidth + x] != expected;
                continue;
            }
            ASSERT_EQ(out[y * kWidth + x], expected) << "row " << y << " column " << x;
        }
    EXPECT_GT(changed, kWidth / 2); // interior rows are filtered
}

TEST(RawShot3884, SaturatedSamplesEndAsFullScale) {
    struct Case {
        int x, y, sample;
        bool saturated;
    };
    const Case cases[] = {{100, 5, 0xFFFC, true}, {101, 6, 0xFFFF, true}, {0, 5, 0xFFFD, true},
                          {200, 0, 0xFFFC, true}, {300, 6, 0xFFFB, false}};
    ShotRecordPtr r = MakeStoredRecord();
    auto readout = MakeReadout([](int, int) { return SampleFor(4000); });
    for (const Case& c : cases)
        readout[std::size_t(48 + c.y) * kSensor3884ReadoutWidth + 64 + c.x] = static_cast<std::uint16_t>(c.sample);
    const auto out = Correct(r.get(), readout);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        if (c.saturated)
            EXPECT_EQ(out[c.y * kWidth + c.x], 0xFFFF);
        else
            EXPECT_LT(out[c.y * kWidth + c.x], 0xFFFE);
    }
}

TEST(RawShot3884, DefectRepair) {
    // Row 1 is neither clipped nor filtered, so its output is twice the repaired value.
    const int x = 100;
    const auto image = [&](int vm3, int vm1, int vp1, int vp3) {
        return [=](int cx, int cy) {
            if (cy == 1 && cx >= x - 3 && cx <= x + 3) {
                const int v[7] = {vm3, 1000, vm1, 333, vp1, 1100, vp3};
                return SampleFor(v[cx - x + 3]);
            }
            if (cy == 3 && cx == x)
                return SampleFor(700);
            return SampleFor(900);
        };
    };
    struct Case {
        const char* name;
        int flags;
        int vm3, vm1, vp1, vp3;
        int expected;
    };
    const Case cases[] = {
        // 0.5 x (1000 / 1300 + 1100 / 4100) x 2800 = 1452.5
        {"column by ratio", 0x100, 500, 800, 2000, 2100, 2 * 1452},
        {"column by mean", 0x100, 50, 60, 2000, 2100, 2 * 1050},
        {"sound neighbour below", 0x40, 900, 900, 900, 900, 2 * 700},
        {"never repaired", 0x240, 900, 900, 900, 900, 2 * 333},
        {"isolated left to clipping", 0x4FF, 900, 900, 900, 900, 2 * 333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotRecordPtr r = MakeStoredRecord({{1, x, c.flags}});
        const auto out = Correct(r.get(), MakeReadout(image(c.vm3, c.vm1, c.vp1, c.vp3)));
        EXPECT_EQ(out[kWidth + x], c.expected);
    }
}

TEST(RawShot3884, CorrectsInPlace) {
    std::mt19937 random(11);
    std::vector<int> values(std::size_t(kWidth) * kShotRows);
    for (auto& v : values)
        v = static_cast<int>(random() % 30000);
    ShotRecordPtr a = MakeStoredRecord({{4, 50, 0x100}, {6, 70, 0x5A}});
    ShotRecordPtr b = MakeStoredRecord({{4, 50, 0x100}, {6, 70, 0x5A}});
    auto readout = MakeReadout([&](int x, int y) { return SampleFor(values[y * kWidth + x]); });
    const auto separate = Correct(a.get(), readout);
    ASSERT_TRUE(CorrectRawShot3884(b.get(), readout.data(), 48 + kShotRows, readout.data(), 1.0));
    EXPECT_TRUE(std::equal(separate.begin(), separate.end(), readout.begin()));
}

TEST(RawShot3884, RefusesRecordsAndReadoutsThatDoNotFit) {
    ShotRecordPtr r = MakeStoredRecord();
    auto readout = MakeReadout([](int, int) { return 0; });
    std::vector<std::uint16_t> out(std::size_t(kWidth) * kShotRows);
    EXPECT_FALSE(CorrectRawShot3884(r.get(), readout.data(), 48 + kShotRows - 1, out.data(), 1.0));
    r->gainFrame.resize(10);
    EXPECT_FALSE(CorrectRawShot3884(r.get(), readout.data(), 48 + kShotRows, out.data(), 1.0));
    ShotRecordPtr damaged = MakeStoredRecord({{2, 10, 0x40}});
    damaged->blemishRows[4] = 9; // row 2 claims more entries than the lists hold
    EXPECT_FALSE(CorrectRawShot3884(damaged.get(), readout.data(), 48 + kShotRows, out.data(), 1.0));
}

TEST(RawShot3884, SignificantBits) {
    const std::pair<int, int> cases[] = {{5, 3}, {0, 0}, {-1, 1}, {-2, 2}, {1, 1}, {-3, 3}, {0x7FFFFFFF, 31}, {-1000, 11}};
    for (const auto& [value, bits] : cases)
        EXPECT_EQ(SignificantBits(value), bits) << value;
}

} // namespace
