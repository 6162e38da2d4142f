#include <gtest/gtest.h>

#include <algorithm>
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

// The stored black top rows are signed offsets from the block's mean: -6 and +6 by column
// parity against a readout at 1448 -12 / +12 give the noise ratio 3 / 1.5; read as unsigned,
// -6 would be 65530 and the ratio would collapse.
TEST(RawShot3884, BlackTopNoiseRatioReadsSignedOffsets) {
    ShotRecordPtr r = MakeStoredRecord();
    const int topRows = r->header.blackTopRowCount;
    for (int y = 0; y < topRows; ++y) {
        auto* black = const_cast<std::uint16_t*>(BlackTopRow3884(r.get(), y));
        ASSERT_NE(black, nullptr);
        for (int x = 1024; x < 2048; ++x)
            black[x] = static_cast<std::uint16_t>(static_cast<std::int16_t>(x % 2 ? 6 : -6));
    }
    std::vector<std::uint16_t> readout(std::size_t(r->header.blackTopFirstRow + topRows) * kSensor3884ReadoutWidth);
    for (std::size_t k = 0; k < readout.size(); ++k)
        readout[k] = static_cast<std::uint16_t>(k % 2 ? 1460 : 1436);
    double variance = 0;
    EXPECT_DOUBLE_EQ(BlackTopNoiseRatio(r.get(), readout.data(), &variance), 2.0);
    EXPECT_DOUBLE_EQ(variance, 9.0);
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

// The value form of the older neighbour flags: a neighbour is a defect when the defect map
// has it or its value reaches the limit, 2047, or 1000 for a column run.
TEST(RawShot3884, NeighbourFlagsByValueTakeOutliersAsDefects) {
    ShotRecordPtr r(CreateSensorCalibration3884());
    r->header.width = 16;
    r->header.height = 12;
    std::vector<std::int16_t> values(16 * 12, 0);
    auto at = [&](int x, int y) -> std::int16_t& { return values[std::size_t(y) * 16 + x]; };
    // Nothing near the pixel: the lone mark.
    EXPECT_EQ(BlemishNeighbourFlagsByValue(r.get(), 6, 5, false, values.data(), 16), 0x100u);
    // A right neighbour at 1500 is no defect for a single pixel (still lone), a defect beside
    // a column run.
    at(8, 5) = 1500;
    EXPECT_EQ(BlemishNeighbourFlagsByValue(r.get(), 6, 5, false, values.data(), 16), 0x100u);
    EXPECT_EQ(BlemishNeighbourFlagsByValue(r.get(), 6, 5, true, values.data(), 16), 0x800u | (0xFFu & ~0x10u));
    // -2047 reaches the single pixel's limit too.
    at(8, 5) = -2047;
    EXPECT_EQ(BlemishNeighbourFlagsByValue(r.get(), 6, 5, false, values.data(), 16), 0xFFu & ~0x10u);
    at(8, 5) = 0;
    // The defect map marks the up-left neighbour; a quiet 5 x 5 window gives 0x400 otherwise.
    at(6, 6) = 5000; // within three rows of the column: not lone
    std::vector<std::uint32_t> bitmap(12, 0);
    bitmap[3] = 0x80000000u >> 4;
    SetDefectBitmap3884(r.get(), bitmap.data(), 1, 12, 0, 0);
    EXPECT_EQ(BlemishNeighbourFlagsByValue(r.get(), 6, 5, false, values.data(), 16), 0xFFu & ~0x01u);
    bitmap[3] = 0;
    SetDefectBitmap3884(r.get(), bitmap.data(), 1, 12, 0, 0);
    at(6, 6) = 0;
    at(5, 5) = 3000; // the left-hand pixel: no lone mark, all neighbours sound, not alone
    EXPECT_EQ(BlemishNeighbourFlagsByValue(r.get(), 6, 5, false, values.data(), 16), 0xFFu);
    at(5, 5) = 0;
    at(7, 6) = 3000; // a diagonal neighbour does not count against the isolated mark
    at(9, 5) = 3000; // three columns right: no lone mark, outside the window
    EXPECT_EQ(BlemishNeighbourFlagsByValue(r.get(), 6, 5, false, values.data(), 16), 0x4FFu);
}

} // namespace

namespace raw_shot_3884_pipeline {

// A record of `rows` rows with noisy black and gain, row filters, repaired pixels and columns
// (some of them into values beyond 16 bits), and a readout with a gradient, dark and
// saturated patches, spikes and deep negative stage values: the pipeline on worker threads,
// into another buffer and in place, gives the plain one-row-at-a-time result sample for sample.
TEST(RawShot3884, PipelineMatchesThePlainRowLoop) {
    for (const int rows : {kShotRows, 300}) {
        ShotRecordPtr r(CreateSensorCalibration3884());
        r->header.height = static_cast<std::uint16_t>(rows);
        r->header.blackTopRowCount = 16;
        r->blackStride = r->gainStride = kWidth;
        std::mt19937 random(9);
        r->blackFrame.resize(std::size_t(16 + rows) * kWidth);
        for (auto& b : r->blackFrame)
            b = static_cast<std::uint16_t>(static_cast<std::int16_t>(random() % 41) - 20);
        r->gainFrame.resize(std::size_t(rows) * kWidth);
        for (std::size_t k = 0; k < r->gainFrame.size(); ++k)
            r->gainFrame[k] = static_cast<std::uint16_t>(k % 5003 == 0 ? 65535 : 15800 + random() % 1200);
        r->filterModel.spread = 0.01;
        r->filterModel.baseDisplacement[0][0] = 0.002;
        r->filterModel.baseDisplacement[1][1] = 0.003;
        ComputeRowFilters3884(r.get());
        for (int y = 0; y < rows; ++y) {
            const int count = y % 5 == 0 ? 3 : 0;
            r->blemishRows.push_back(static_cast<std::uint8_t>(count));
            r->blemishRows.push_back(0);
            for (int k = 0; k < count; ++k) {
                const int column = 100 + (37 * y + 301 * k) % 3700;
                const int flags = k == 0 ? 0x100 : k == 1 ? 0x5A : 0x18;
                for (const int v : {column, flags}) {
                    r->blemishRows.push_back(static_cast<std::uint8_t>(v));
                    r->blemishRows.push_back(static_cast<std::uint8_t>(v >> 8));
                }
            }
        }
        std::vector<std::uint16_t> readout(std::size_t(48 + rows) * kSensor3884ReadoutWidth);
        for (std::size_t i = 0; i < readout.size(); ++i) {
            const int x = int(i % kSensor3884ReadoutWidth), y = int(i / kSensor3884ReadoutWidth);
            int v = x >= 64 && x < 64 + kWidth && y >= 48 ? 9000 + (x * 7 + y * 3) % 20000 : 3000;
            if (y > 100 && y < 140 && x > 500 && x < 900)
                v = 3010; // dark: the noise blend works
            v += int(random() % 41) - 20;
            // Spikes only in the image: the black top rows set the blend's noise limit.
            const std::uint32_t pick = y >= 48 ? random() % 4000 : 4000;
            if (pick == 0)
                v = 0xFFFD; // saturated
            else if (pick == 1)
                v = 60000; // spike
            else if (pick == 2)
                v = 0; // below black
            // Every other large-gain pixel (below) reads 0.
            if (x >= 64 && x < 64 + kWidth && y >= 48 &&
                (std::size_t(y - 48) * kWidth + std::size_t(x - 64)) % 1994 == 0)
                v = 0;
            readout[i] = static_cast<std::uint16_t>(v);
        }
        // Large gains: with the factor 8, samples below black give stage values far below
        // -32768 (rows beyond 16 bits).
        for (std::size_t k = 0; k < std::size_t(rows) * kWidth; k += 997)
            r->gainFrame[k] = 65535;
        for (const double factor : {1.0, 8.0}) {
            const auto run = [&](bool pipeline, bool inPlace) {
                ShotRecordPtr copy(CreateSensorCalibration3884());
                *copy = *r;
                std::vector<std::uint16_t> in = readout;
                std::vector<std::uint16_t> out(std::size_t(kWidth) * rows, 0x1234);
                std::uint16_t* target = inPlace ? in.data() : out.data();
                const bool ok =
                    pipeline ? CorrectRawShot3884(copy.get(), in.data(), 48 + rows, target, factor)
                             : CorrectRawShot3884Plain(copy.get(), in.data(), 48 + rows, target, factor);
                EXPECT_TRUE(ok);
                std::vector<std::uint16_t> result(target, target + std::size_t(kWidth) * rows);
                // The running row black level the record keeps after the shot.
                result.push_back(static_cast<std::uint16_t>(copy->rowBlackLevel * 16));
                return result;
            };
            const std::vector<std::uint16_t> plain = run(false, false);
            for (const bool inPlace : {false, true}) {
                const std::vector<std::uint16_t> piped = run(true, inPlace);
                ASSERT_EQ(piped.size(), plain.size());
                const auto differ = std::mismatch(piped.begin(), piped.end(), plain.begin());
                EXPECT_TRUE(differ.first == piped.end())
                    << rows << " rows, factor " << factor << (inPlace ? ", in place" : "")
                    << ": first difference at row " << (differ.first - piped.begin()) / kWidth << ", column "
                    << (differ.first - piped.begin()) % kWidth << ": " << *differ.first << " against "
                    << *differ.second;
            }
        }
    }
}

} // namespace raw_shot_3884_pipeline

namespace raw_shot_3884_blend_rows {

// The noise blend of row r reads rows r - 2 .. r + 2 only: a bright row six rows further down
// (the row read in the same step) leaves a dark flat row as it is, in both forms.
TEST(RawShot3884, NoiseBlendReadsItsOwnNeighbourRows) {
    for (const auto correct : {&CorrectRawShot3884, &CorrectRawShot3884Plain}) {
        std::vector<std::uint16_t> rows[2];
        for (const int bright : {0, 1}) {
            ShotRecordPtr r = MakeStoredRecord();
            std::vector<std::uint16_t> readout =
                MakeReadout([&](int, int y) { return SampleFor(bright && y == 10 ? 8000 : 5); });
            // Noisy black top rows: the blend pulls dark pixels strongly to their neighbours.
            for (int y = 0; y < 48; ++y)
                for (int x = 1024; x < 2048; ++x)
                    readout[std::size_t(y) * kSensor3884ReadoutWidth + x] =
                        static_cast<std::uint16_t>(kOverscan + ((x + y) % 2 ? 200 : -200));
            std::vector<std::uint16_t> out(std::size_t(kWidth) * kShotRows, 0);
            ASSERT_TRUE(correct(r.get(), readout.data(), 48 + kShotRows, out.data(), 1.0));
            rows[bright].assign(out.begin() + 4 * kWidth, out.begin() + 5 * kWidth);
        }
        EXPECT_EQ(rows[1], rows[0]);
    }
}

} // namespace raw_shot_3884_blend_rows

namespace raw_shot_3884_random_records {

// Random records and readouts in both forms, bright: black values over the whole 16-bit range
// in some rows (black and gain differences beyond 16 bits), row filters near identity in most
// rows and with taps whose sums leave 32 bits in others, several fixed shifts, some samples
// anywhere in 0 .. 65535.
TEST(RawShot3884, PipelineMatchesThePlainRowLoopOnRandomRecords) {
    const int rows = 64;
    std::mt19937 random(21);
    for (const int fixedShift : {0, 1, 14, 16}) {
        ShotRecordPtr r(CreateSensorCalibration3884());
        r->header.height = static_cast<std::uint16_t>(rows);
        r->header.blackTopRowCount = 16;
        r->header.fixedShift = static_cast<std::uint8_t>(fixedShift);
        r->blackStride = r->gainStride = kWidth;
        r->blackFrame.resize(std::size_t(16 + rows) * kWidth);
        for (std::size_t k = 0; k < r->blackFrame.size(); ++k) {
            // Row 62 is an edge row, which no clipping brings back into its neighbours' range.
            const std::size_t row = k / kWidth;
            const bool wild = row >= 16 && ((row - 16) % 8 == 7 || row - 16 == 62) && k % 7 == 0;
            // The black top rows (the first 16) set the black's scale against the readout's.
            r->blackFrame[k] = static_cast<std::uint16_t>(wild ? random() : random() % 61 - (row < 16 ? 0 : 30));
        }
        r->gainFrame.resize(std::size_t(rows) * kWidth);
        for (auto& g : r->gainFrame)
            g = static_cast<std::uint16_t>(random() % 3 == 0 ? random() : 14000 + random() % 4000);
        r->rowFilters.assign(std::size_t(rows) * 20, 0);
        const int unit = fixedShift > 0 ? 1 << (fixedShift - 1) : 1;
        for (int y = 0; y < rows; ++y)
            for (int i = 0; i < 10; ++i) {
                int v = int(random() % 801) - 400;
                if (y % 8 == 2)
                    v = 32000;
                else if (y % 8 == 3)
                    v = int(random() % 65536) - 32768;
                else if (i == 2 || i == 5)
                    v = std::min(unit + v, 32767);
                r->rowFilters[std::size_t(y) * 20 + 2 * i] = static_cast<std::uint8_t>(v);
                r->rowFilters[std::size_t(y) * 20 + 2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        for (int y = 0; y < rows; ++y) {
            r->blemishRows.push_back(0);
            r->blemishRows.push_back(0);
        }
        std::vector<std::uint16_t> readout(std::size_t(48 + rows) * kSensor3884ReadoutWidth);
        for (std::size_t i = 0; i < readout.size(); ++i) {
            const int x = int(i % kSensor3884ReadoutWidth), y = int(i / kSensor3884ReadoutWidth);
            const bool image = x >= 64 && x < 64 + kWidth && y >= 48;
            readout[i] = static_cast<std::uint16_t>(image ? (random() % 5 == 0 ? random() : 20000 + random() % 20000)
                                                          : 3000 + random() % 400);
        }
        const auto run = [&](bool pipeline) {
            ShotRecordPtr copy(CreateSensorCalibration3884());
            *copy = *r;
            std::vector<std::uint16_t> out(std::size_t(kWidth) * rows, 0x1234);
            const bool ok = pipeline ? CorrectRawShot3884(copy.get(), readout.data(), 48 + rows, out.data(), 1.0)
                                     : CorrectRawShot3884Plain(copy.get(), readout.data(), 48 + rows, out.data(), 1.0);
            EXPECT_TRUE(ok);
            return out;
        };
        const std::vector<std::uint16_t> plain = run(false);
        // With the AVX2 forms where the processor has them, and with SSE2 only.
        for (const bool avx2 : {true, false}) {
            AllowRawShot3884AVX2(avx2);
            const std::vector<std::uint16_t> piped = run(true);
            AllowRawShot3884AVX2(true);
            const auto differ = std::mismatch(piped.begin(), piped.end(), plain.begin());
            EXPECT_TRUE(differ.first == piped.end())
                << "fixed shift " << fixedShift << (avx2 ? "" : ", SSE2") << ": first difference at row "
                << (differ.first - piped.begin()) / kWidth << ", column " << (differ.first - piped.begin()) % kWidth
                << ": " << *differ.first << " against " << *differ.second;
        }
    }
}

} // namespace raw_shot_3884_random_records
