// The stitch correction: record validation and stream form, the correction kernels, the
// detection statistics, the model fits and a measured correction of a generated shot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "core/StreamDirectMemory.h"
#include "imagefiles/StitchParams.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/corrections/StitchAnalysis.h"
#include "raw/corrections/StitchCorrection.h"
#include "settings/DebugManager.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A capture record's stitch slot that the tests control in place of a raw file's.
StitchParams gStoredRecord;
int gStoredVersion = 15;
bool gHasCapture = true;
int gStoreCalls = 0;

StitchCaptureSlot TestSlot(CRawImageFile*, CSourceInfo*, CRawCaptureInfo*) {
    ++gStoreCalls;
    if (!gHasCapture)
        return {};
    return {&gStoredRecord, gStoredVersion};
}

CRawImageFile* FakeFile() {
    static int anchor;
    return reinterpret_cast<CRawImageFile*>(&anchor);
}

class StitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugManager(&m_debug);
        SetStitchCaptureLookup(&TestSlot);
        gStoredRecord = StitchParams();
        gStoredVersion = 15;
        gHasCapture = true;
    }
    void TearDown() override {
        SetDebugManager(nullptr);
        SetStitchCaptureLookup(nullptr);
        FreeStitchParams(m_state.params);
    }
    void SetKey(const char16_t* key) { m_debug.SetKey(key, 1, false); }

    CDebugManager m_debug;
    StitchState m_state;
};

StitchParams Record(int kind, int count, std::initializer_list<double> values) {
    StitchParams p;
    p.kind = static_cast<std::uint8_t>(kind);
    p.count = static_cast<std::uint8_t>(count);
    int i = 0;
    for (double v : values)
        p.values[i++] = v;
    return p;
}

// A generated two-half shot: level `level` with fixed-seed noise of -2 .. 2; from column
// `seam` on, the red and blue sites are `redBlueStep` higher and the greens `greenStep`.
std::vector<std::uint16_t> TwoHalfMosaic(int width, int height, int seam, int level, int redBlueStep, int greenStep) {
    std::vector<std::uint16_t> m(std::size_t(width) * height);
    std::uint32_t seed = 12345;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int((seed >> 16) % 5) - 2;
            const bool redOrBlue = ((r ^ c) & 1) == 0;
            const int step = c >= seam ? (redOrBlue ? redBlueStep : greenStep) : 0;
            m[std::size_t(r) * width + c] = static_cast<std::uint16_t>(level + noise + step);
        }
    return m;
}

// Mean of the right-minus-left difference of the sites of one colour next to the seam.
double MeanSeamStep(const std::vector<std::uint16_t>& m, int width, int height, int seam, int rowParity) {
    double sum = 0.0;
    int n = 0;
    for (int r = rowParity; r < height; r += 2) {
        // The site of the colour just left of the seam and its partner two columns on.
        const int left = ((seam - 1) & 1) == (rowParity & 1) ? seam - 1 : seam - 2;
        sum += double(m[std::size_t(r) * width + left + 2]) - m[std::size_t(r) * width + left];
        ++n;
    }
    return sum / n;
}

}  // namespace

// --- the parameter record ---

TEST_F(StitchTest, LoadingStartsByBackTypeAndValidatesTheStoredRecord) {
    EXPECT_FALSE(LoadStitchParams(8, nullptr, m_state));
    EXPECT_EQ(m_state.params->kind, 25);
    EXPECT_FALSE(LoadStitchParams(4, nullptr, m_state));
    EXPECT_EQ(m_state.params->kind, 0);

    struct Case {
        StitchParams stored;
        int version;
        bool used;
        int kind;
    } cases[] = {
        {Record(1, 0, {128.0, -128.0, 0, 1}), 14, true, 1},
        {Record(1, 0, {128.5, 0, 0, 0}), 15, false, 25},
        {Record(1, 0, {std::nan(""), 0, 0, 0}), 15, false, 25},
        {Record(2, 3, {0, 0, 0}), 15, false, 25},
        {Record(2, 1, {0, 0.1}), 15, true, 2},
        {Record(2, 1, {0, 0.2}), 15, false, 25},
        {Record(3, 1, {-130, 0.2}), 15, false, 25},
        {Record(3, 2, {0, 0, std::numeric_limits<double>::infinity()}), 15, false, 25},
        {Record(0, 0, {}), 15, true, 0},
        {Record(7, 0, {}), 15, false, 7},
        {Record(1, 0, {10, 10, 10, 10}), 13, false, 25}, // too old a capture record
    };
    for (const Case& c : cases) {
        gStoredRecord = c.stored;
        gStoredVersion = c.version;
        EXPECT_EQ(LoadStitchParams(9, FakeFile(), m_state), c.used) << int(c.stored.kind) << " " << c.stored.values[0];
        EXPECT_EQ(m_state.params->kind, c.kind);
    }
    gStoredRecord = Record(1, 0, {128.0, 1, 2, 3});
    gStoredVersion = 14;
    ASSERT_TRUE(LoadStitchParams(9, FakeFile(), m_state));
    EXPECT_EQ(m_state.params->values[3], 3.0);
}

TEST_F(StitchTest, StoringAndResettingWriteTheCaptureRecord) {
    const StitchParams p = Record(1, 0, {1, 2, 3, 4});
    EXPECT_TRUE(StoreStitchParams(nullptr, &p, FakeFile(), nullptr));
    EXPECT_EQ(gStoredRecord.values[3], 4.0);
    EXPECT_FALSE(StoreStitchParams(nullptr, nullptr, FakeFile(), nullptr));
    EXPECT_EQ(gStoredRecord.kind, 25);
    gHasCapture = false;
    EXPECT_FALSE(SetupStitchForFile(nullptr, &p, FakeFile(), nullptr));
    gHasCapture = true;

    EXPECT_FALSE(ResetStitchParams(m_state, 9, nullptr)); // no file in the state
    EXPECT_EQ(m_state.params->kind, 25);
    m_state.file = FakeFile();
    gStoredRecord = p;
    EXPECT_TRUE(SetupStitchForSensor(m_state, 4, nullptr));
    EXPECT_EQ(gStoredRecord.kind, 0);
}

TEST_F(StitchTest, WorkingCopyOnlyForTwoHalfSensors) {
    for (int type : {8, 9, 4}) {
        m_state.notCarriedOut = type == 4 ? 0 : 1;
        std::uint16_t* copy = AllocStitchBuffer(type, m_state, 1000);
        EXPECT_EQ(copy != nullptr, type != 4);
        EXPECT_EQ(m_state.notCarriedOut, type == 4 ? 1 : 0);
        EXPECT_EQ(IsStitchCorrectionSkipped(m_state), type == 4);
        std::free(copy);
    }
}

TEST_F(StitchTest, StreamFormIsExactAndReadsBack) {
    CStreamDirectMemory out(nullptr, 64);
    out.SetBigEndian(true);
    ASSERT_TRUE(WriteStitchParams(&out, Record(2, 1, {1.5, 0.25})));
    const Bytes expected = {0x02, 0x01, 0, 0, 0, 0, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0x3F, 0xD0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(out.GetPosition(), 26);
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + 26), expected);
    out.Seek(0);
    StitchParams back;
    EXPECT_TRUE(ReadStitchParams(back, &out, 15));
    EXPECT_EQ(back.kind, 2);
    EXPECT_EQ(back.count, 1);
    EXPECT_EQ(back.values[0], 1.5);
    EXPECT_EQ(back.values[1], 0.25);
    EXPECT_EQ(out.GetPosition(), 26);

    struct Case {
        StitchParams record;
        bool ok;
        int bytes;
    } cases[] = {{Record(1, 0, {1, 2, 3, 4}), true, 33}, {Record(0, 0, {}), true, 1}, {Record(25, 0, {}), true, 1},
                 {Record(7, 0, {}), false, 1}, {Record(3, 2, {1, 2, 3}), true, 26}};
    for (const Case& c : cases) {
        CStreamDirectMemory s(nullptr, 64);
        EXPECT_EQ(WriteStitchParams(&s, c.record), c.ok);
        EXPECT_EQ(s.GetPosition(), c.bytes) << int(c.record.kind);
    }
}

TEST_F(StitchTest, DamagedStreamsReadSafely) {
    // Count 4: five coefficients stored, three kept, the stream left after all five.
    Bytes big = {0x03, 0x04};
    for (int i = 0; i < 5; ++i) {
        const Bytes one = {0, 0, 0, 0, 0x3F, 0xF0, 0, 0}; // 1.0, low half first
        big.insert(big.end(), one.begin(), one.end());
    }
    big.push_back(0xEE);
    CStreamDirectMemory s(big.data(), int(big.size()));
    s.SetBigEndian(true);
    StitchParams r;
    EXPECT_TRUE(ReadStitchParams(r, &s, 14));
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.values[2], 1.0);
    EXPECT_EQ(r.values[3], 0.0);
    EXPECT_EQ(s.GetPosition(), 42);
    EXPECT_FALSE(ValidateStitchParams(r));
    EXPECT_EQ(r.kind, 25);

    Bytes unknown = {0x09, 0xAA};
    CStreamDirectMemory u(unknown.data(), 2);
    EXPECT_TRUE(ReadStitchParams(r, &u, 15));
    EXPECT_EQ(u.GetPosition(), 1);

    Bytes shortOne = {0x01, 0x00, 0x00};
    CStreamDirectMemory t(shortOne.data(), 3);
    EXPECT_TRUE(ReadStitchParams(r, &t, 15));
    EXPECT_EQ(r.values[3], 0.0);

    EXPECT_TRUE(ReadStitchParams(r, nullptr, 13));
    EXPECT_EQ(r.kind, 25);
    EXPECT_FALSE(ReadStitchParams(r, nullptr, 14));
}

// --- the correction ---

TEST_F(StitchTest, OffsetCorrectionFadesAndLeavesAnOddLastRow) {
    // 8 x 3: seam at 4, every sample of row 0 and 1 chosen per case.
    const int width = 8, height = 3;
    std::vector<std::uint16_t> m = {0, 128, 300, 0, 0, 100, 0, 100,  // even row
                                    0, 128, 300, 0, 0, 100, 0, 100,  // odd row
                                    0, 0, 0, 0, 0, 0, 0, 0};         // odd last row
    CStitchAnalysis a;
    a.InitForBuffer(0, m.data(), width, height, 4, 1.0, false);
    a.ImportParams(Record(1, 0, {10, 10, 10, 10}));
    EXPECT_TRUE(a.Correct());
    const std::vector<std::uint16_t> row = {5, 132, 300, 5, 0, 95, 0, 95};
    EXPECT_EQ(std::vector<std::uint16_t>(m.begin(), m.begin() + 8), row);
    EXPECT_EQ(std::vector<std::uint16_t>(m.begin() + 8, m.begin() + 16), row);
    EXPECT_EQ(std::vector<std::uint16_t>(m.begin() + 16, m.end()), std::vector<std::uint16_t>(8, 0));
}

TEST_F(StitchTest, LevelAndRowPolynomialCorrections) {
    std::vector<std::uint16_t> m = {1024, 2048, 1024, 2048, 0, 0};
    CStitchAnalysis a;
    a.InitForBuffer(0, m.data(), 4, 1, 2, 1.0, false);
    a.ImportParams(Record(2, 0, {8}));
    EXPECT_TRUE(a.Correct());
    EXPECT_EQ(m[0], 1021);
    EXPECT_EQ(m[1], 2048);
    EXPECT_EQ(m[2], 1027);
    EXPECT_EQ(m[3], 2048);

    // Row polynomial: P(row) = 2 row, full below the fade (sample 0).
    std::vector<std::uint16_t> rows(4 * 3, 100);
    CStitchAnalysis b;
    b.InitForBuffer(0, rows.data(), 4, 3, 2, 1.0, false);
    b.ImportParams(Record(3, 1, {0, 20}));
    EXPECT_TRUE(b.Correct());
    const double fade = 1.0 - 100.0 * 100.0 / (512.0 * 512.0);
    EXPECT_EQ(rows[0], 100);
    EXPECT_EQ(rows[4 * 2], std::uint16_t(std::trunc(100 - 20 * fade + 0.5)));
    EXPECT_EQ(rows[4 * 2 + 3], std::uint16_t(std::trunc(100 + 20 * fade)));
}

TEST_F(StitchTest, RowPolynomialMatchesTheRoundingRuleForEverySampleBelowTheFade) {
    // Every value 0 .. 520 on both sides, in rows whose polynomial value runs from -61 to 59.
    const int width = 1042, height = 8;
    std::vector<std::uint16_t> m(std::size_t(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            m[std::size_t(r) * width + c] = static_cast<std::uint16_t>(c % 521);
    const std::vector<std::uint16_t> before = m;
    CStitchAnalysis a;
    a.InitForBuffer(0, m.data(), width, height, 521, 1.0, false);
    a.ImportParams(Record(3, 2, {-61.3, 14.1, 0.7}));
    EXPECT_TRUE(a.Correct());
    for (int r = 0; r < height; ++r) {
        const double p = -61.3 + 14.1 * r + 0.7 * r * r;
        for (int c = 0; c < width; ++c) {
            const double x = before[std::size_t(r) * width + c];
            int expected = int(x);
            if (x < 512) {
                const double fade = 1.0 - x * x / (512.0 * 512.0);
                if (c < 521) {
                    const double v = x - p / 2.0 * fade;
                    expected = int(std::clamp(std::trunc(v >= 0 ? v + 4194303.0 / 8388608.0 : v - 4194303.0 / 8388608.0), 0.0, 65535.0));
                } else {
                    expected = int(std::trunc(std::clamp(x + p / 2.0 * fade, 0.0, 65535.0)));
                }
            }
            ASSERT_EQ(m[std::size_t(r) * width + c], expected) << r << "," << c;
        }
    }
}

TEST_F(StitchTest, MarkModeDrawsADottedLineOnly) {
    struct Case {
        bool alsoSkip;
        int seam;
    } cases[] = {{false, 40}, {true, 40}, {false, 64}, {false, 90}};
    for (const Case& c : cases) {
        m_debug.RemoveKey(u"NostitchCorrection", false);
        SetKey(u"MarkStitch");
        if (c.alsoSkip)
            SetKey(u"NostitchCorrection");
        const int width = 64, height = 30;
        std::vector<std::uint16_t> m(std::size_t(width) * height, 50);
        EXPECT_FALSE(ApplyStitchCorrection(0, m.data(), &m_state, width, height, c.seam, 1.0, 9));
        for (int r = 0; r < height; ++r)
            for (int col = 0; col < width; ++col) {
                const bool marked = col == c.seam && r % 7 == 0 && r < height - 7;
                EXPECT_EQ(m[std::size_t(r) * width + col], marked ? 65535 : 50) << r << "," << col;
            }
    }
}

// --- detection ---

TEST_F(StitchTest, DetectionFailsWithoutAUsableBand) {
    std::vector<std::uint16_t> m(64 * 40, 100);
    for (int seam : {-1, 15, 50}) {
        CStitchAnalysis a;
        a.InitForBuffer(0, m.data(), 64, 40, seam, 1.0, false);
        EXPECT_FALSE(a.Detect()) << seam;
        EXPECT_EQ(a.m_kind, 0);
    }
    // A seam of -1 reads nothing: a buffer of one sample is enough.
    std::uint16_t one = 7;
    CStitchAnalysis b;
    b.InitForBuffer(0, &one, 1, 1, -1, 1.0, false);
    EXPECT_FALSE(b.Detect());
}

TEST_F(StitchTest, RowStatisticsTrimAndExcludeBrightRows) {
    const int width = 64, height = 4;
    std::vector<std::uint16_t> m(std::size_t(width) * height, 100);
    // Row 0: the left window of slot 0 (columns 16, 18, ..., 30) holds one outlier of 900.
    m[20] = 900;
    // Row 2: both halves at 300; row 3 above 2048.
    for (int c = 0; c < width; ++c) {
        m[2 * width + c] = 300;
        m[3 * width + c] = 2100;
    }
    struct Case {
        int mode;
        bool row2Valid;
    } cases[] = {{1, false}, {3, true}, {2, true}};
    for (const Case& c : cases) {
        CStitchAnalysis a;
        a.InitForBuffer(0, m.data(), width, height, 32, 1.0, false);
        a.Detect(); // too few rows to succeed; the statistics stay
        ASSERT_NE(a.m_rowStats[c.mode], nullptr);
        a.CollectRowStatistics(c.mode);
        const StitchRowStats& s0 = a.m_rowStats[c.mode][0];
        EXPECT_EQ(s0.leftMean[0], 100.0);
        EXPECT_EQ(s0.leftDeviation[0], 0.0);
        EXPECT_EQ(s0.step[0], 0.0);
        EXPECT_EQ(a.m_rowStats[c.mode][2].valid[0], c.row2Valid) << c.mode;
        EXPECT_EQ(a.m_rowStats[c.mode][2].valid[1], c.row2Valid) << c.mode;
        EXPECT_EQ(a.m_rowStats[c.mode][3].valid[0], 0);
    }
}

// --- profiles and fits ---

TEST_F(StitchTest, OffsetFitPlausibilityAndExport) {
    CStitchAnalysis a;
    std::vector<std::uint16_t> m(64 * 4, 0);
    a.InitForBuffer(20, m.data(), 64, 4, 32, 1.0, false);
    StitchClassStats block;
    ResetClassStats(block);
    const double good[4] = {-5, -2, -3, -4};
    for (int k = 0; k < 4; ++k) {
        block.meanStep[k] = good[k];
        block.meanLevel[k] = 100;
    }
    block.greenAgreement = true;
    EXPECT_TRUE(IsOffsetStepPlausible(a, good));
    EXPECT_TRUE(FitStitchOffsets(a, block));
    a.m_kind = 1;
    StitchParams out;
    a.ExportParams(out);
    EXPECT_EQ(out.kind, 1);
    EXPECT_DOUBLE_EQ(out.values[0], 5.0);
    EXPECT_DOUBLE_EQ(out.values[1], 2.5);
    EXPECT_DOUBLE_EQ(out.values[2], 2.5);
    EXPECT_DOUBLE_EQ(out.values[3], 4.0);

    const double flat[4] = {-4, -4, -4, -4};
    EXPECT_FALSE(IsOffsetStepPlausible(a, flat));
    for (int k = 0; k < 4; ++k)
        block.meanStep[k] = flat[k];
    EXPECT_FALSE(FitStitchOffsets(a, block));
}

TEST_F(StitchTest, PolynomialRulesAndAnchors) {
    EXPECT_EQ(LevelAnchorCount(250), 2);
    EXPECT_EQ(LevelAnchorCount(99), 0);

    std::vector<std::uint16_t> m(64 * 400, 0);
    CStitchAnalysis a;
    a.InitForBuffer(20, m.data(), 64, 400, 32, 1.0, false);
    StitchClassStats& block = a.m_secondPass[3];
    for (int k = 0; k < 4; ++k)
        block.meanLeft[k] = 200;
    block.significance = 1.0;
    struct Case {
        double c0, c1;
        bool accepted;
    } cases[] = {{5, 0.01, false}, {-5, -0.01, false}, {5, -0.025, true}};
    for (const Case& c : cases) {
        auto* coefficients = static_cast<double*>(std::malloc(2 * sizeof(double)));
        coefficients[0] = c.c0;
        coefficients[1] = c.c1;
        const bool accepted = AcceptRowPolynomial(a, coefficients, 1, 1.0, 20.0);
        EXPECT_EQ(accepted, c.accepted) << c.c0 << " " << c.c1;
        if (!accepted)
            std::free(coefficients);
        else
            EXPECT_EQ(a.m_rowPolynomial.count, 1);
    }

    // A level polynomial that stays below 2 at the noise floor is refused however well it fits.
    StitchClassStats& levels = a.m_secondPass[2];
    for (int k = 0; k < 4; ++k) {
        levels.meanLeft[k] = 500;
        levels.meanStep[k] = 5;
    }
    levels.significance = 1.0;
    auto* small = static_cast<double*>(std::malloc(sizeof(double)));
    small[0] = 1.5;
    EXPECT_FALSE(AcceptLevelPolynomial(a, small, 0, 0.0, 86.0));
    small[0] = 5.0;
    EXPECT_TRUE(AcceptLevelPolynomial(a, small, 0, 0.0, 86.0));
}

TEST_F(StitchTest, UnsteadyRunKeepsTheMiddlePairsAtTheMedianSteps) {
    // Rows 0 .. 15 form a run of 8 pairs; the green step of slot 1 in even rows spans 0 .. 16.
    std::vector<StitchRowProfile> p(20);
    for (int r = 0; r < 20; ++r) {
        p[r] = StitchRowProfile{};
        const bool inRun = r < 16;
        p[r].count[0] = p[r].count[1] = inRun ? 5 : 0;
        p[r].smoothedStep[0] = 3.0;
        p[r].smoothedStep[1] = (r % 2 == 0) ? (r / 2) * 16.0 / 7.0 : -1.0;
    }
    TrimUnsteadyRuns(p.data(), 20);
    // One pair dropped at each end, six kept with the median steps.
    for (int pair = 0; pair < 8; ++pair) {
        const bool kept = pair >= 1 && pair <= 6;
        EXPECT_EQ(p[2 * pair].count[0] > 0, kept) << pair;
        EXPECT_EQ(p[2 * pair + 1].count[1] > 0, kept) << pair;
        if (kept) {
            EXPECT_DOUBLE_EQ(p[2 * pair].smoothedStep[1], 3 * 16.0 / 7.0);
            EXPECT_DOUBLE_EQ(p[2 * pair + 1].smoothedStep[1], -1.0);
        }
    }
}

TEST_F(StitchTest, ShortRunsAreDroppedByTheirLengthOrTheirScatter) {
    std::vector<std::uint16_t> m(64 * 64, 0);
    CStitchAnalysis a;
    a.InitForBuffer(20, m.data(), 64, 64, 32, 1.0, false); // K = 20: scatter limit 10
    struct Case {
        int first, end; // rows first .. end - 1 valid, row `end` not
        double scatter;   // added to every second row of a parity
        bool kept;
    } cases[] = {{35, 40, 0.0, false}, {1, 6, 0.0, true}, {1, 6, 30.0, false}, {20, 40, 0.0, true},
                 {20, 40, 30.0, false}};
    for (const Case& c : cases) {
        std::vector<StitchRowProfile> p(64);
        for (int r = 0; r < 64; ++r) {
            p[r] = StitchRowProfile{};
            const bool in = r >= c.first && r < c.end;
            p[r].count[0] = p[r].count[1] = in ? 3 : 0;
            p[r].smoothedStep[0] = p[r].smoothedStep[1] = 2.0 + (((r / 2) & 1) ? c.scatter : 0.0);
        }
        DropShortRuns(p.data(), a, 64);
        for (int r = c.first; r < c.end; ++r)
            ASSERT_EQ(p[r].count[0] > 0 && p[r].count[1] > 0, c.kept) << c.first << " " << c.end << " " << r;
    }
}

TEST_F(StitchTest, ClassSummariesAndGreenAgreement) {
    // Rows of a dark shot: left means per class, steps per class; every row valid.
    const int rows = 40;
    std::vector<StitchRowStats> stats(rows);
    std::vector<std::uint16_t> m(64 * rows, 0);
    CStitchAnalysis a;
    a.InitForBuffer(20, m.data(), 64, rows, 32, 1.0, false);
    a.Detect(); // sets the slots; the statistics below replace what it found
    struct Case {
        double steps[4];
        bool agree;
    } cases[] = {{{-4, 1, 1, -4}, true},    // greens within 2
                 {{-4, 5, -5, -4}, false},  // opposite signs, 10 apart
                 {{-20, 9, 0, -20}, false}, // more than 8 apart
                 {{-2, -6, -10, -2}, false}}; // relative green step too large against red and blue
    for (const Case& c : cases) {
        for (int r = 0; r < rows; ++r)
            for (int j = 0; j < 2; ++j) {
                const int k = a.ClassOf(r, j);
                stats[r].leftMean[j] = 50.0 + (r % 4); // some spread
                stats[r].step[j] = c.steps[k] + ((r / 2) % 2 ? 0.5 : -0.5);
                stats[r].valid[j] = 1;
            }
        StitchClassStats block;
        ResetClassStats(block);
        ASSERT_TRUE(SummariseClassStats(stats.data(), nullptr, a, block));
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(block.meanStep[k], c.steps[k], 1e-9);
            EXPECT_NEAR(block.stepDeviation[k], 0.5, 1e-9);
            EXPECT_NEAR(block.meanLeft[k], k < 2 ? 51.0 : 52.0, 1e-9); // red rows 0, 2; blue rows 1, 3
        }
        EXPECT_EQ(block.greenAgreement, c.agree) << c.steps[1] << " " << c.steps[2];
    }
    // A class with rows whose sums are degenerate fails the summary.
    for (auto& s : stats)
        s.leftMean[0] = s.leftMean[1] = 0.0;
    StitchClassStats block;
    EXPECT_FALSE(SummariseClassStats(stats.data(), nullptr, a, block));
}

// --- measured correction ---

TEST_F(StitchTest, MeasuresAndCorrectsAGeneratedTwoHalfShot) {
    const int width = 2046, height = 1200, seam = 1023;
    std::vector<std::uint16_t> m = TwoHalfMosaic(width, height, seam, 40, 4, -1);
    EXPECT_TRUE(ApplyStitchCorrection(20, m.data(), &m_state, width, height, seam, 1.0, 9));
    ASSERT_NE(m_state.params, nullptr);
    EXPECT_EQ(m_state.file, nullptr);
    const StitchParams& p = *m_state.params;
    ASSERT_EQ(p.kind, 1);
    const double expected[4] = {4, -1, -1, 4};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(p.values[k], expected[k], 0.3) << k;
    EXPECT_NEAR(MeanSeamStep(m, width, height, seam, 0), 0.0, 0.5);
    EXPECT_NEAR(MeanSeamStep(m, width, height, seam, 1), 0.0, 0.5);
}

TEST_F(StitchTest, DetectionChoosesTheOffsetsOverThePolynomials) {
    const int width = 2046, height = 1200, seam = 1023;
    std::vector<std::uint16_t> m = TwoHalfMosaic(width, height, seam, 40, 4, -1);
    CStitchAnalysis a;
    a.InitForBuffer(20, m.data(), width, height, seam, 1.0, false);
    ASSERT_TRUE(a.Detect());
    EXPECT_EQ(a.m_kind, 1);
    // Neither polynomial is kept: the mixed signs of the steps leave them below 2.
    EXPECT_LT(a.m_rowPolynomial.count, 1);
    EXPECT_EQ(a.m_levelPolynomial.coefficients, nullptr);
    EXPECT_TRUE(a.m_secondPass[1].greenAgreement);
    EXPECT_NEAR(a.m_secondPass[1].meanStep[0], -4.0, 0.3);
    EXPECT_NEAR(a.m_secondPass[1].meanStep[1], 1.0, 0.3);
}

TEST_F(StitchTest, AStepThatDriftsDownTheFrameIsCorrectedByRow) {
    // Level 200 with fixed-seed noise of -2 .. 2; the left half lies 8 above the right at the
    // top and 0 at the bottom.
    const int width = 2046, height = 1200, seam = 1023;
    std::vector<std::uint16_t> m(std::size_t(width) * height);
    std::uint32_t seed = 12345;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int((seed >> 16) % 5) - 2;
            const int step = static_cast<int>(std::lround(8.0 - 8.0 * r / height));
            m[std::size_t(r) * width + c] = static_cast<std::uint16_t>(200 + noise - (c >= seam ? step : 0));
        }
    const double topBefore = MeanSeamStep(m, width, 200, seam, 0);
    EXPECT_TRUE(ApplyStitchCorrection(20, m.data(), &m_state, width, height, seam, 1.0, 8));
    ASSERT_EQ(m_state.params->kind, 3);
    EXPECT_EQ(m_state.params->count, 1);
    EXPECT_NEAR(m_state.params->values[0], 8.0, 0.5);
    EXPECT_NEAR(m_state.params->values[1], -8.0 / height, 0.001);
    // At level 200 the correction applies 1 - (200 / 512)^2 of the step.
    EXPECT_NEAR(topBefore, -7.3, 0.5);
    EXPECT_GT(MeanSeamStep(m, width, 200, seam, 0), -2.0);
}

TEST_F(StitchTest, AShotWithoutAStepExportsNothingToCorrect) {
    const int width = 2046, height = 1200, seam = 1023;
    std::vector<std::uint16_t> m = TwoHalfMosaic(width, height, seam, 40, 0, 0);
    const std::vector<std::uint16_t> before = m;
    EXPECT_TRUE(ApplyStitchCorrection(20, m.data(), &m_state, width, height, seam, 1.0, 9));
    ASSERT_NE(m_state.params, nullptr);
    EXPECT_EQ(m_state.params->kind, 0);
    EXPECT_EQ(m, before);
}

TEST_F(StitchTest, StoredRecordIsUsedUnlessDetectionIsForced) {
    const int width = 2046, height = 1200, seam = 1023;
    const std::vector<std::uint16_t> shot = TwoHalfMosaic(width, height, seam, 40, 4, -1);
    gStoredRecord = Record(1, 0, {20, 20, 20, 20});
    std::vector<std::uint16_t> m = shot;
    m_state.file = FakeFile();
    EXPECT_TRUE(ApplyStitchCorrection(20, m.data(), &m_state, width, height, seam, 1.0, 9));
    const double x = shot[0];
    EXPECT_EQ(m[0], std::uint16_t(std::trunc(x + 10.0 * (1.0 - x * x / 65536.0) + 0.49999988))); // stored offsets
    EXPECT_EQ(gStoredRecord.values[0], 20.0);

    SetKey(u"ForceStitchDetection");
    m = shot;
    m_state.file = FakeFile();
    EXPECT_TRUE(ApplyStitchCorrection(20, m.data(), &m_state, width, height, seam, 1.0, 9));
    EXPECT_EQ(gStoredRecord.kind, 1);
    EXPECT_NEAR(gStoredRecord.values[0], 4.0, 0.3);
}

TEST_F(StitchTest, SkipModeStoresTheRecordAndChangesNothing) {
    SetKey(u"NostitchCorrection");
    std::vector<std::uint16_t> m = TwoHalfMosaic(256, 64, 128, 40, 4, -1);
    const std::vector<std::uint16_t> before = m;
    m_state.file = FakeFile();
    gStoredRecord = Record(1, 0, {1, 1, 1, 1});
    EXPECT_FALSE(ApplyStitchCorrection(20, m.data(), &m_state, 256, 64, 128, 1.0, 9));
    EXPECT_EQ(m, before);
    EXPECT_EQ(m_state.file, nullptr);
    EXPECT_TRUE(IsStitchCorrectionSkipped(m_state));
    // Without samples nothing is done, but the state is still left without a file.
    m_state.file = FakeFile();
    EXPECT_FALSE(ApplyStitchCorrection(20, nullptr, &m_state, 256, 64, 128, 1.0, 9));
    EXPECT_EQ(m_state.file, nullptr);
    // Without a state the skip leaves the image as it was (and frees its own record).
    EXPECT_FALSE(ApplyStitchCorrection(20, m.data(), nullptr, 256, 64, 128, 1.0, 9));
    EXPECT_EQ(m, before);
}

TEST_F(StitchTest, RawImageEntryCorrectsTheDataRectangleAtItsSensorSeam) {
    // Sensor seam 1027 in a data rectangle starting at column 4, row 8.
    const int width = 2046, height = 1200;
    std::vector<std::uint16_t> m = TwoHalfMosaic(width, height, 1023, 40, 4, -1);
    CRawDevelopRecord record;
    record.m_samples = m.data();
    record.m_bufferWidth = width;
    record.m_dataRect = CXRect(4, 8, 4 + width, 8 + height);
    EXPECT_TRUE(ApplyStitchCorrectionToRawImage(nullptr, &m_state, record, 1027, 20, false));
    EXPECT_NEAR(MeanSeamStep(m, width, height, 1023, 0), 0.0, 0.5);
    EXPECT_NEAR(MeanSeamStep(m, width, height, 1023, 1), 0.0, 0.5);
    // Nothing stored without the store flag; -1 finds no seam and changes nothing.
    EXPECT_EQ(gStoredRecord.kind, 25);
    const std::vector<std::uint16_t> before = m;
    EXPECT_TRUE(ApplyStitchCorrectionToRawImage(nullptr, &m_state, record, -1, 20, false));
    EXPECT_EQ(m, before);
}

TEST_F(StitchTest, BandsOfOneFileShareTheStateSafely) {
    const int width = 2046, height = 300;
    gStoredRecord = Record(1, 0, {4, -1, -1, 4});
    std::vector<std::vector<std::uint16_t>> bands(3, TwoHalfMosaic(width, height, 1023, 40, 4, -1));
    std::vector<std::thread> threads;
    m_state.file = FakeFile();
    for (auto& band : bands)
        threads.emplace_back([&, b = &band] {
            CRawDevelopRecord record;
            record.m_samples = b->data();
            record.m_bufferWidth = width;
            record.m_dataRect = CXRect(0, 0, width, height);
            ApplyStitchCorrectionToRawImage(FakeFile(), &m_state, record, 1023, 20, false);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bands[0], bands[1]);
    EXPECT_EQ(bands[1], bands[2]);
    EXPECT_NEAR(MeanSeamStep(bands[0], width, height, 1023, 0), 0.0, 0.5);
}
