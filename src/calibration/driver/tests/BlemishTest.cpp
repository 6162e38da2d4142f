#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/tests/DefectFrames.h"
#include "raw/corrections/SensorGeometry.h"

namespace blemish_test {

using defect_frames::DefectRig;
using defect_frames::Frame;

constexpr BlemishBackFigures kOneMillivoltPerCount{0.001, 0, false, 2};

TEST(BlemishState, ThresholdsFollowTheBackAndTheReducedFlag) {
    DefectRig rig(64, 48, 2, 4, 2, 4);
    CBlemish blemish(rig.calibration.get());
    std::string log;
    blemish.InitStateFor(kOneMillivoltPerCount, false, &log);
    const BlemishStateRecord* s = blemish.State();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(log, "CBlemish::InitState() 1mV = 1.0");
    EXPECT_EQ(s->pointLimit, 9);
    EXPECT_EQ(s->columnLimit, 180);
    EXPECT_EQ(s->weakColumnLimit, 45);
    EXPECT_EQ(s->saturationLimit, 20000);
    EXPECT_EQ(s->hcteStatus, -1);
    EXPECT_EQ(s->columnCount, 64);
    EXPECT_EQ(s->columns[17].column, 17);

    blemish.InitStateFor(kOneMillivoltPerCount, true, nullptr);
    s = blemish.State();
    EXPECT_EQ(s->pointLimit, 6);
    EXPECT_EQ(s->columnLimit, 120);
    EXPECT_EQ(s->weakColumnLimit, 45);
    EXPECT_NEAR(s->pointOverFactor, 1.0469, 1e-12);
    EXPECT_NEAR(s->pointUnderFactor, 0.9263, 1e-12);
    EXPECT_NEAR(s->columnOverFactor, 1.01005, 1e-12);
    EXPECT_NEAR(s->columnUnderFactor, 0.98995, 1e-12);

    const struct {
        int backType;
        bool info;
        int ccd;
        int window;
        int adjacent;
    } cases[] = {{7, true, 8, 146, 10},
                 {3, true, 9, 146, 10},
                 {7, false, 8, 110, 25},
                 {5, true, 8, 110, 25},
                 {7, true, 4, 110, 25}};
    for (const auto& c : cases) {
        blemish.InitStateFor({0.001, c.backType, c.info, c.ccd}, false, nullptr);
        s = blemish.State();
        EXPECT_EQ(s->pointWindow, c.window) << c.backType << " " << c.ccd;
        EXPECT_EQ(s->pointBand, c.window);
        EXPECT_EQ(s->columnWindow, c.window == 146 ? 40 : 24);
        EXPECT_EQ(s->adjacentPointsLimit, c.adjacent);
    }
}

TEST(BlemishState, StoredFormRoundTripsAndRefusesBadData) {
    DefectRig rig(64, 48, 2, 4, 2, 4);
    CBlemish blemish(rig.calibration.get());
    blemish.InitStateFor(kOneMillivoltPerCount, false, nullptr);
    BlemishStateRecord& s = *blemish.State();
    s.columnsDead = 2;
    s.hcteStatus = 0;
    blemish.SetColumnDefect(kColumnDead, 10, 0, 0);
    blemish.SetColumnDefect(kColumnDynamic, 20, 30, -7);
    rig.SetBad(40, 5);

    std::size_t size = 0;
    const auto stored = blemish.Serialize(&size);
    ASSERT_EQ(size, 1060u);
    const std::uint8_t* b = stored.get();
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 4), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(b[72], 2);                // ColumnsDead
    EXPECT_EQ(b[92], 9);                // point limit
    EXPECT_EQ(b[84] | b[85] << 8, 180); // column limit
    double factor = 0;
    std::memcpy(&factor, b + 96, 8);
    EXPECT_EQ(factor, 1.07);
    // Column 20: number, type 4, start row 30, level -7.
    EXPECT_EQ(std::vector<std::uint8_t>(b + 164 + 8 * 20, b + 164 + 8 * 21),
              (std::vector<std::uint8_t>{20, 0, 4, 0, 30, 0, 0xF9, 0xFF}));
    // Map row 5, word 1 holds column 40 (bit 31 - 8).
    const std::size_t word = 164 + 8 * 64 + 4 * (5 * 2 + 1);
    EXPECT_EQ(b[word + 2], 0x80);
    // Column 10 is marked from row 0 to the last row.
    EXPECT_TRUE(rig.Bad(10, 0) && rig.Bad(10, 47));

    // A second analysis of the same sensor loads it back.
    DefectRig other(64, 48, 2, 4, 2, 4);
    CBlemish loaded(other.calibration.get());
    std::size_t asked = 164;
    ASSERT_TRUE(loaded.GetSerializedSize(&asked, b));
    EXPECT_EQ(asked, 1060u);
    std::vector<std::uint32_t> map(48 * 2, 0);
    std::vector<std::uint8_t> defects(64, 9);
    std::vector<std::int16_t> dynamic(64, 9);
    ASSERT_TRUE(loaded.LoadSerialized(map.data(), 2, defects.data(), dynamic.data(), b, size));
    EXPECT_EQ(map[5 * 2 + 1], 0x00800000u);
    EXPECT_EQ(defects[10], 1);
    EXPECT_EQ(defects[20], 0);
    EXPECT_EQ(defects[21], 0);
    EXPECT_EQ(dynamic[20], -7);
    EXPECT_EQ(dynamic[10], 0);
    EXPECT_EQ(loaded.State()->hcteStatus, -1); // not part of the stored form
    std::memcpy(other.calibration->badPixelMap.get(), map.data(), map.size() * 4);
    std::size_t again = 0;
    const auto restored = loaded.Serialize(&again);
    ASSERT_EQ(again, size);
    EXPECT_EQ(std::memcmp(restored.get(), b, size), 0);

    // Refused before anything is copied: another version, too short for the header or for the
    // sensor.
    std::vector<std::uint8_t> bad(b, b + size);
    bad[0] = 2;
    std::size_t queried = size;
    EXPECT_FALSE(loaded.GetSerializedSize(&queried, bad.data()));
    std::fill(map.begin(), map.end(), 0u);
    EXPECT_FALSE(loaded.LoadSerialized(map.data(), 2, nullptr, nullptr, bad.data(), size));
    queried = 163;
    EXPECT_FALSE(loaded.GetSerializedSize(&queried, b));
    EXPECT_FALSE(loaded.LoadSerialized(map.data(), 2, nullptr, nullptr, b, 163));
    EXPECT_FALSE(loaded.LoadSerialized(map.data(), 2, nullptr, nullptr, b, size - 1));
    EXPECT_EQ(map[5 * 2 + 1], 0u);
}

TEST(BlemishState, RestoredStatesWithAnyHeaderValuesAreJudgedSafely) {
    DefectRig rig(64, 48, 2, 4, 2, 4);
    CBlemish made(rig.calibration.get());
    made.InitStateFor(kOneMillivoltPerCount, false, nullptr);
    made.SetColumnDefect(kColumnDead, 10, 0, 0);
    for (int y = 20; y < 30; ++y)
        rig.SetBad(30, y);
    std::size_t size = 0;
    const auto stored = made.Serialize(&size);
    for (std::size_t offset = 8; offset < 164; offset += 4)
        for (std::uint32_t value : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0u}) {
            std::vector<std::uint8_t> bytes(stored.get(), stored.get() + size);
            for (int i = 0; i < 4; ++i)
                bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
            DefectRig target(64, 48, 2, 4, 2, 4);
            CBlemish loaded(target.calibration.get());
            ASSERT_TRUE(loaded.LoadSerialized(target.calibration->badPixelMap.get(), 2, nullptr, nullptr,
                                              bytes.data(), size));
            std::string report;
            loaded.EvaluateBlemishes(&report);
            EXPECT_NE(report.find("Columns Total:"), std::string::npos) << offset;
        }
}

TEST(BlemishLight, ClassesFromTheChannelMeans) {
    const std::uint16_t dark[4] = {0, 0, 0, 0};
    const struct {
        std::uint16_t centre[4];
        int light;
    } cases[] = {
        {{1000, 300, 300, 100}, 1}, {{100, 1000, 1000, 100}, 6}, {{1000, 1000, 1000, 1000}, 15},
        {{200, 0, 0, 0}, 0},        {{201, 0, 0, 0}, 1},         {{1000, 600, 300, 100}, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyBlemishLight(c.centre, dark), c.light) << c.centre[0] << " " << c.centre[1];
    const std::uint16_t lifted[4] = {900, 0, 0, 0};
    const std::uint16_t centre[4] = {1000, 0, 0, 0};
    EXPECT_EQ(ClassifyBlemishLight(centre, lifted), 0);

    // Measured on a frame: the dark columns against the centre.
    DefectRig rig(160, 140, 4, 8, 4, 4);
    CBlemish blemish(rig.calibration.get());
    Frame frame(160, 140, 8);
    frame.Bayer(100, 1000, 1000, 100, 50);
    std::string log;
    EXPECT_EQ(blemish.Illuminated(frame.samples.data(), 160, &log), 6);
    EXPECT_EQ(log, "Illuminated() center=[100 1000 1000 100] dark=[50 50 50 50]\n");
}

// The column pass over a 320 x 260 sensor, after a flat dark frame, on a flat white frame.
class BlemishColumns : public ::testing::Test {
protected:
    static constexpr int kWidth = 320, kHeight = 260, kDark = 8;
    DefectRig rig{kWidth, kHeight, 4, kDark, 4, 4};
    CBlemish blemish{rig.calibration.get()};
    std::string log;

    static void Prepare(CBlemish& target) {
        target.InitStateFor(kOneMillivoltPerCount, false, nullptr);
        Frame dark(kWidth, kHeight, kDark);
        dark.Flat(1000);
        ASSERT_TRUE(target.DetectBlemishes(nullptr, dark.samples.data(), kWidth, false, nullptr));
        ASSERT_NE(target.DynamicColumnLevel(), nullptr);
    }
    void Prepare() { Prepare(blemish); }
    Frame White() {
        Frame white(kWidth, kHeight, kDark);
        white.Lit(10000, 1000);
        return white;
    }
    int Counters() const {
        const BlemishStateRecord& s = *blemish.State();
        return s.ColumnTotal() + s.columnsWeak + s.PointTotal();
    }
};

TEST_F(BlemishColumns, ALitFrameBeforeAnyDarkFrameFails) {
    blemish.InitStateFor(kOneMillivoltPerCount, false, nullptr);
    Frame white = White();
    EXPECT_FALSE(blemish.DetectBlemishes(&log, white.samples.data(), kWidth, false, nullptr));
    EXPECT_NE(log.find("Illuminated image but no fDynamicColumnLevel\n"), std::string::npos);
    EXPECT_EQ(blemish.DynamicColumnLevel(), nullptr);
}

TEST_F(BlemishColumns, AVeryBrightColumnIsAFullDefectCountedOnce) {
    Prepare();
    Frame white = White();
    white.Column(150, 25000);
    int newPoints = -1;
    ASSERT_TRUE(blemish.DetectBlemishes(&log, white.samples.data(), kWidth, false, &newPoints));
    BlemishColumnRecord record;
    ASSERT_TRUE(blemish.GetColumnRecord(150, &record));
    EXPECT_EQ(record.type, kColumnBright);
    EXPECT_EQ(record.level, 0);
    EXPECT_EQ(blemish.State()->columnsRelativeOver, 1);
    EXPECT_EQ(Counters(), 1);
    EXPECT_EQ(newPoints, 0);
    EXPECT_EQ(blemish.CountDefectColumns(true), 1);
    EXPECT_TRUE(rig.Bad(150, 0) && rig.Bad(150, kHeight - 1));
    EXPECT_NE(log.find("Bad column 150, 250.0% y=104\n"), std::string::npos) << log;
}

TEST_F(BlemishColumns, ACorrectableColumnNextToADeadOneIsDropped) {
    Prepare();
    Frame white = White();
    white.Column(100, 3000).Column(104, 12000);
    ASSERT_TRUE(blemish.DetectBlemishes(&log, white.samples.data(), kWidth, false, nullptr));
    BlemishColumnRecord record;
    ASSERT_TRUE(blemish.GetColumnRecord(100, &record));
    EXPECT_EQ(record.type, kColumnDead);
    EXPECT_EQ(blemish.State()->columnsDead, 1);
    EXPECT_FALSE(blemish.GetColumnRecord(104, &record));
    EXPECT_NE(log.find("Bad column 104, 120.0% removed by column 100\n"), std::string::npos) << log;
    EXPECT_EQ(blemish.State()->columnsRelativeOver, 0);

    // Alone, the same column is settled as a full defect.
    DefectRig otherRig{kWidth, kHeight, 4, kDark, 4, 4};
    CBlemish alone(otherRig.calibration.get());
    std::string aloneLog;
    Prepare(alone);
    Frame single = White();
    single.Column(104, 12000);
    ASSERT_TRUE(alone.DetectBlemishes(&aloneLog, single.samples.data(), kWidth, false, nullptr));
    ASSERT_TRUE(alone.GetColumnRecord(104, &record));
    EXPECT_EQ(record.type, kColumnBright);
    EXPECT_EQ(record.level, 0);
    EXPECT_EQ(alone.State()->columnsRelativeOver, 1);
    EXPECT_NE(aloneLog.find("Bad column 104, 120.0%\n"), std::string::npos) << aloneLog;
}

TEST_F(BlemishColumns, TheBorderZoneChangesNoCounter) {
    rig.SetArea(13, {30, 120, kHeight - 30, kWidth - 30});
    Prepare();
    Frame white = White();
    white.Column(100, 3000).Column(104, 12000);
    for (int y = 40; y < 60; ++y)
        white.at(20, y) = 30000; // bright points in the border zone
    ASSERT_TRUE(blemish.DetectBlemishes(&log, white.samples.data(), kWidth, false, nullptr));
    BlemishColumnRecord record;
    ASSERT_TRUE(blemish.GetColumnRecord(100, &record));
    EXPECT_EQ(record.type, kColumnDead);
    EXPECT_TRUE(rig.Bad(20, 50));
    EXPECT_EQ(Counters(), 0);
}

TEST_F(BlemishColumns, RedFramesCheckChargeTransferGreenFramesSkipThePointPass) {
    Prepare();
    // Red light: only the charge-transfer status changes.
    Frame red(kWidth, kHeight, kDark);
    red.Bayer(10000, 2000, 2000, 500, 1000).Column(150, 30000);
    blemish.DetectBlemishes(&log, red.samples.data(), kWidth, false, nullptr);
    EXPECT_NE(blemish.State()->hcteStatus, -1);
    EXPECT_EQ(blemish.CountDefectColumns(false), 0);
    EXPECT_NE(log.find("DetectBadHCTE() max step("), std::string::npos);

    // Green light: the column pass runs, bright points stay uncounted.
    const int points[3][2] = {{201, 100}, {221, 120}, {240, 141}};
    Frame green(kWidth, kHeight, kDark);
    green.Bayer(1000, 10000, 10000, 1000, 1000).Column(150, 30000);
    for (const auto& p : points)
        green.at(p[0], p[1]) = 30000;
    ASSERT_TRUE(blemish.DetectBlemishes(&log, green.samples.data(), kWidth, false, nullptr));
    BlemishColumnRecord record;
    EXPECT_TRUE(blemish.GetColumnRecord(150, &record));
    EXPECT_EQ(blemish.State()->PointTotal(), 0);
    EXPECT_FALSE(rig.Bad(201, 100));

    // White light counts them.
    Frame white = White();
    for (const auto& p : points)
        white.at(p[0], p[1]) = 30000;
    int newPoints = 0;
    ASSERT_TRUE(blemish.DetectBlemishes(&log, white.samples.data(), kWidth, false, &newPoints));
    EXPECT_EQ(blemish.State()->pointsRelativeOver, 3);
    EXPECT_EQ(newPoints, 3);
    for (const auto& p : points)
        EXPECT_TRUE(rig.Bad(p[0], p[1]));
}

TEST_F(BlemishColumns, DarkFrameColumnsByTheirExcessPerBand) {
    Prepare();
    // Per 200-row band: +0.5 per row is a dynamic column (over 45, at most 180), +2 a bright one,
    // +150 saturated, -2 a dark one.
    Frame dark(kWidth, kHeight, kDark);
    dark.Flat(1000);
    for (int y = 0; y < kHeight; ++y)
        dark.at(60, y) = static_cast<std::uint16_t>(1000 + (y & 1));
    dark.Column(100, 1002).Column(140, 1150).Column(180, 998);
    ASSERT_TRUE(blemish.DetectDefects(CBlemish::kPassNormal, dark.samples.data(), kWidth, false, true, false,
                                      false, &log));
    BlemishColumnRecord record;
    ASSERT_TRUE(blemish.GetColumnRecord(60, &record));
    EXPECT_EQ(record.type, kColumnDynamic);
    EXPECT_EQ(record.startRow, 104); // the first band, rows 4 .. 203, centred on row 104
    ASSERT_TRUE(blemish.GetColumnRecord(100, &record));
    EXPECT_EQ(record.type, kColumnBright);
    ASSERT_TRUE(blemish.GetColumnRecord(180, &record));
    EXPECT_EQ(record.type, kColumnDark);
    const BlemishStateRecord& s = *blemish.State();
    EXPECT_EQ(s.columnsWeak, 1);
    EXPECT_EQ(s.columnsAbsoluteOver, 1);
    EXPECT_EQ(s.columnsSaturated, 1);
    EXPECT_EQ(s.columnsAbsoluteUnder, 1);
    EXPECT_NE(log.find("Bad column 140, Saturated +150 y=104\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Bad column 100, +2 y=104\n"), std::string::npos);
    EXPECT_NE(log.find("Dynamic column 60,  0 y=104\n"), std::string::npos);

    // A later lit pass where it is not brighter than its neighbours cancels the dynamic column.
    Frame white = White();
    ASSERT_TRUE(blemish.DetectDefects(CBlemish::kPassNormal, white.samples.data(), kWidth, true, true, false,
                                      false, &log));
    EXPECT_FALSE(blemish.GetColumnRecord(60, &record));
    EXPECT_NE(log.find("Dynamic column cancelled 60, ("), std::string::npos);
}

TEST_F(BlemishColumns, GreenFramesFindChargeTransferColumns) {
    Prepare();
    // From row 100 column 150's red rows are brighter and its green rows darker than their
    // same-colour neighbours.
    Frame green(kWidth, kHeight, kDark);
    green.Bayer(1000, 10000, 10000, 1000, 1000);
    for (int y = 100; y < kHeight; ++y)
        green.at(150, y) = static_cast<std::uint16_t>(y % 2 == 0 ? 1200 : 8000);
    ASSERT_TRUE(blemish.DetectBlemishes(&log, green.samples.data(), kWidth, false, nullptr));
    BlemishColumnRecord record;
    ASSERT_TRUE(blemish.GetColumnRecord(150, &record));
    EXPECT_EQ(record.type, kColumnCte);
    EXPECT_EQ(record.startRow, 99);
    EXPECT_EQ(record.level, 6400);
    EXPECT_EQ(blemish.State()->columnsRelativeUnder, 1);
    EXPECT_NE(log.find("Bad column 150, CTE=6400 pos=99\n"), std::string::npos) << log;
    EXPECT_TRUE(rig.Bad(150, 99));
    EXPECT_FALSE(rig.Bad(150, 98));
}

TEST_F(BlemishColumns, CollectedPointsCountOnlyWhenConfirmed) {
    Prepare();
    int newPoints = -1;
    EXPECT_FALSE(blemish.ConfirmCollectedPoints(White().samples.data(), kWidth, &log, &newPoints));
    Frame first = White();
    first.at(100, 50) = 30000;
    first.at(200, 150) = 30000;
    ASSERT_TRUE(blemish.DetectDefects(CBlemish::kPassCollect, first.samples.data(), kWidth, true, false,
                                      false, false, &log));
    EXPECT_EQ(blemish.State()->PointTotal(), 0);
    EXPECT_FALSE(rig.Bad(100, 50));
    Frame second = White();
    second.at(100, 50) = 30000;
    second.at(60, 60) = 30000; // not collected
    ASSERT_TRUE(blemish.ConfirmCollectedPoints(second.samples.data(), kWidth, &log, &newPoints));
    EXPECT_EQ(newPoints, 1);
    EXPECT_TRUE(rig.Bad(100, 50));
    EXPECT_FALSE(rig.Bad(200, 150));
    EXPECT_FALSE(rig.Bad(60, 60));
}

// A column's dark level is the mean of 33 medians of five medians of three rows, over the 501
// rows from row 10: the last two groups of three rows (495 to 500 below row 10) count for
// nothing, however bright they are, and neither do the rows after them.
TEST(BlemishDarkProfile, TheColumnLevelTakesThirtyThreeRunsOfFiveGroups) {
    DefectRig rig(64, 540, 4, 8, 4, 4);
    CBlemish blemish(rig.calibration.get());
    blemish.InitStateFor(kOneMillivoltPerCount, false, nullptr);
    Frame dark(64, 540, 8);
    dark.Flat(1000);
    for (int y = 10 + 495; y < 540; ++y)
        dark.at(30, y) = 5000;
    // A column 60 counts brighter over the counted rows shows all of it.
    for (int y = 10; y < 10 + 495; ++y)
        dark.at(40, y) = 1060;
    ASSERT_TRUE(blemish.DetectBlemishes(nullptr, dark.samples.data(), 64, false, nullptr));
    const std::int16_t* levels = blemish.DynamicColumnLevel();
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels[30], 0);
    EXPECT_EQ(levels[40], 60);
    EXPECT_EQ(levels[20], 0);
}

TEST(BlemishSmallFrames, FramesSmallerThanBandsAndWindowsAreMeasuredOverWhatTheyHave) {
    for (int width : {12, 20, 33}) {
        DefectRig rig(width, 12, 1, 8, 1, 1);
        CBlemish blemish(rig.calibration.get());
        blemish.InitStateFor(kOneMillivoltPerCount, false, nullptr);
        Frame dark(width, 12, 8);
        dark.Flat(1000);
        dark.at(width - 2, 6) = 3000;
        std::string log;
        EXPECT_TRUE(blemish.DetectBlemishes(&log, dark.samples.data(), width, false, nullptr)) << width;
        ASSERT_NE(blemish.DynamicColumnLevel(), nullptr);
        Frame white(width, 12, 8);
        white.Lit(10000, 1000).Column(width - 2, 30000);
        blemish.DetectBlemishes(&log, white.samples.data(), width, false, nullptr);
        Frame red(width, 12, 8);
        red.Bayer(10000, 2000, 2000, 500, 1000);
        blemish.DetectBlemishes(&log, red.samples.data(), width, false, nullptr);
        std::string report;
        blemish.EvaluateBlemishes(&report);
        EXPECT_NE(report.find("HCTE status:"), std::string::npos);
    }
}

// On the fourth sensor's later layout the inner zone starts 9 rows below the active area's
// top: the column pass must not judge its first band there, where every column lies in the
// border zone and a bright one would be marked uncounted. A column at 2.5 x its neighbours
// and one at 1.25 x are both counted and logged.
TEST(BlemishLaterLayout, BrightColumnsAreCountedAndLogged) {
    DefectRig rig(64, 48, 2, 4, 2, 4);
    SensorGeometry& g = rig.calibration->sensorGeometry;
    BuildSensorGeometryForType(&g, 4, true, 4192, {});
    ASSERT_EQ(g.width, 4192);
    rig.calibration->bitmapWords = (g.width + 31) / 32;
    rig.calibration->badPixelMap =
        std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(g.height) * rig.calibration->bitmapWords);
    CBlemish blemish(rig.calibration.get());
    blemish.InitStateFor({0.001, 7, true, 4}, false, nullptr);
    Frame white(g.width, g.height);
    white.Lit(10000).Column(1000, 25000).Column(2001, 12500);
    std::string log;
    ASSERT_TRUE(blemish.DetectDefects(CBlemish::kPassNormal, white.samples.data(), g.width, true, true, false,
                                      false, &log));
    const BlemishStateRecord& s = *blemish.State();
    EXPECT_EQ(s.columnsRelativeOver, 2) << log;
    EXPECT_NE(log.find("Bad column 1000, 250.0% y=121\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Bad column 2001, 125.0%\n"), std::string::npos) << log;
    for (int x : {1000, 2001}) {
        BlemishColumnRecord record;
        ASSERT_TRUE(blemish.GetColumnRecord(x, &record)) << x;
        EXPECT_EQ(record.type, kColumnBright);
        EXPECT_EQ(record.level, 0);
        EXPECT_TRUE(rig.Bad(x, 0) && rig.Bad(x, g.height - 1)) << x;
    }
}

TEST_F(BlemishColumns, RelativelyDarkColumnsAreFullDefects) {
    Prepare();
    Frame white = White();
    white.Column(150, 9000);
    ASSERT_TRUE(blemish.DetectBlemishes(&log, white.samples.data(), kWidth, false, nullptr));
    BlemishColumnRecord record;
    ASSERT_TRUE(blemish.GetColumnRecord(150, &record));
    EXPECT_EQ(record.type, kColumnDark);
    EXPECT_EQ(record.level, 0);
    EXPECT_EQ(blemish.State()->columnsRelativeUnder, 1);
    EXPECT_TRUE(rig.Bad(150, 0));
    EXPECT_NE(log.find("Bad column 150, 90.0% y=104\n"), std::string::npos) << log;
}

TEST_F(BlemishColumns, EdgeToleranceRisesTowardsTheActiveAreasEdges) {
    rig.SetArea(13, {30, 120, 230, 290});         // zone rows 30..229, columns 120..289; a tenth is 20 rows
    const double left = 4.0 - 3.0 * 92.0 / 112.0; // column 100
    const struct {
        int x, y;
        bool narrow;
        bool border;
        double factor;
    } cases[] = {
        {200, 100, false, false, 1.0},
        {100, 100, false, true, left},
        {4, 100, false, true, 4.0},
        {100, 40, false, true, left + 2.0},  // 10 rows into the top tenth
        {100, 219, false, true, left + 2.0}, // 10 rows into the bottom tenth
        {100, 10, false, true, left + 4.0},
        {200, 20, false, true, 4.0 - 3.0 * 16.0 / 26.0},
        {200, 240, false, true, 4.0 - 3.0 * 15.0 / 26.0},
        {300, 100, false, true, 4.0 - 3.0 * 15.0 / 26.0},
        {125, 100, true, true, 4.0 - 3.0 * 117.0 / 127.0},
        {125, 100, false, false, 1.0},
    };
    for (const auto& c : cases) {
        double factor = 0.0;
        EXPECT_EQ(blemish.GetEdgeTolerance(c.x, c.y, c.narrow, &factor), c.border) << c.x << " " << c.y;
        EXPECT_NEAR(factor, c.factor, 1e-12) << c.x << " " << c.y;
    }
}

TEST(BlemishGradient, LocalNeighbourRatioByColumnParity) {
    // Columns 0..40 without the tested column 20: 100, and 200 within 7 of it. Even columns:
    // 6 of 20 near, odd columns: 8 of 20.
    std::vector<std::uint32_t> even(41, 100), odd(41, 100);
    for (int x = 13; x <= 27; ++x)
        even[x] = odd[x] = 200;
    even[20] = odd[20] = 5000; // left out
    EXPECT_NEAR(LocalNeighbourRatio(0, even.data(), odd.data(), 20, 40), (200.0 / 130.0 + 200.0 / 140.0) / 2,
                1e-12);
    std::vector<std::uint32_t> flat(41, 100);
    EXPECT_DOUBLE_EQ(LocalNeighbourRatio(0, flat.data(), flat.data(), 20, 40), 1.0);
}

// Classification and verdict of states made in memory and loaded from their stored form.
class BlemishVerdict : public ::testing::Test {
protected:
    static constexpr int kWidth = 640, kHeight = 480;
    DefectRig rig{kWidth, kHeight, 4, 8, 4, 4};
    CBlemish blemish{rig.calibration.get()};

    // Stores the state of `made` and loads it into `blemish`.
    void Load(CBlemish& made) {
        std::size_t size = 0;
        const auto stored = made.Serialize(&size);
        ASSERT_TRUE(blemish.LoadSerialized(rig.calibration->badPixelMap.get(), rig.calibration->bitmapWords,
                                           nullptr, nullptr, stored.get(), size));
    }
    bool Verdict(const std::vector<int>& deadColumns, int meeting, std::string* report) {
        DefectRig source{kWidth, kHeight, 4, 8, 4, 4};
        CBlemish made(source.calibration.get());
        made.InitStateFor(kOneMillivoltPerCount, false, nullptr);
        for (int x : deadColumns)
            made.SetColumnDefect(kColumnDead, x, 0, 0);
        made.State()->columnsDead = static_cast<int>(deadColumns.size());
        Load(made);
        rig.calibration->sensorGeometry.columnMarkA = meeting;
        return blemish.EvaluateBlemishes(report);
    }
};

TEST_F(BlemishVerdict, ColumnSpacingAndTheMeetingColumn) {
    const struct {
        std::vector<int> columns;
        int meeting;
        bool passed;
        const char* message;
    } cases[] = {
        {{100, 104}, -1, false, "Column 100 and 104 are too close\n"},  {{100, 105}, -1, true, nullptr},
        {{496}, 500, false, "Column 496 is too close to the center\n"}, {{495}, 500, true, nullptr},
        {{504}, 500, false, "Column 504 is too close to the center\n"},
    };
    for (const auto& c : cases) {
        std::string report;
        EXPECT_EQ(Verdict(c.columns, c.meeting, &report), c.passed) << c.columns[0] << report;
        if (c.message != nullptr)
            EXPECT_NE(report.find(c.message), std::string::npos) << report;
        else
            EXPECT_EQ(report.find("too close"), std::string::npos) << report;
    }
}

TEST_F(BlemishVerdict, ReportListsColumnsAndCounters) {
    std::string report;
    ASSERT_TRUE(Verdict({100, 200}, -1, &report));
    EXPECT_EQ(report, "Bad columns:  100(0, 1, 0)  200(0, 1, 0)\n"
                      "PointsAbsoluteOver:         0 (Max: 4000)\n"
                      "PointsRelativeOver:         0 (Max: 4000)\n"
                      "PointsRelativeUnder:        0 (Max: 4000)\n"
                      "SmallClusters:              0 (Max: 4000)\n"
                      "LargeClusters:              0 (Max: 50)\n"
                      "ColumnsFromAdjacentPoints:  0 (Max: 20)\n"
                      "ColumnsAbsoluteOver:        0 (Max: 20)\n"
                      "ColumnsAbsoluteUnder:       0 (Max: 20)\n"
                      "ColumnsRelativeOver:        0 (Max: 20)\n"
                      "ColumnsRelativeUnder:       0 (Max: 20)\n"
                      "ColumnsDead:                2 (Max: 20)\n"
                      "ColumnsSaturated:           0 (Max: 20)\n"
                      "Points Total:               0 (Max: 4000)\n"
                      "ColumnsWeak(over or under): 0 (Max: 20)\n"
                      "Columns Total:              2 (Max: 20)\n"
                      "HCTE status:                -1\n");
    // The column total meets the maximum columns the report prints.
    blemish.State()->columnsDead = 21;
    EXPECT_FALSE(blemish.EvaluateBlemishes(nullptr));
    blemish.State()->columnsDead = 20;
    EXPECT_TRUE(blemish.EvaluateBlemishes(nullptr));
    blemish.State()->hcteStatus = 0;
    EXPECT_FALSE(blemish.EvaluateBlemishes(nullptr));
    int points = -1, columns = -1, clusters = -1;
    EXPECT_FALSE(blemish.GetBlemishCounts(&points, &columns, &clusters));
    EXPECT_EQ(columns, 20);
}

TEST_F(BlemishVerdict, IsolatedPointsBeyondTheMaximumAreForgiven) {
    for (bool paired : {false, true}) {
        blemish.InitStateFor(kOneMillivoltPerCount, false, nullptr);
        std::fill(rig.calibration->badPixelMap.get(),
                  rig.calibration->badPixelMap.get() + kHeight * rig.calibration->bitmapWords, 0u);
        int placed = 0;
        for (int y = 10; y < kHeight - 10 && placed < 4001; y += 7)
            for (int x = 12; x < kWidth - 12 && placed < 4001; x += 7) {
                rig.SetBad(x, y);
                if (paired)
                    rig.SetBad(x, y + 3); // another bad point within 5
                ++placed;
            }
        ASSERT_EQ(placed, 4001);
        blemish.State()->pointsAbsoluteOver = 4001;
        std::int64_t total = -1;
        std::string log;
        EXPECT_EQ(CheckMaximum(*blemish.State(), kHeight, &total, &log), !paired);
        EXPECT_EQ(total, paired ? 4001 : 0);
        EXPECT_NE(log.find("CheckMaximum() pixTot=4001(4000) 0x"), std::string::npos);
    }
}

TEST_F(BlemishVerdict, AdjacentPointsMakeAColumn) {
    for (int points : {25, 24}) {
        blemish.InitStateFor(kOneMillivoltPerCount, false, nullptr);
        std::fill(rig.calibration->badPixelMap.get(),
                  rig.calibration->badPixelMap.get() + kHeight * rig.calibration->bitmapWords, 0u);
        for (int i = 0; i < points; ++i)
            rig.SetBad(300, 100 + 2 * i); // within 49 rows
        std::string log;
        blemish.ClassifyPoints(&log);
        BlemishColumnRecord record;
        if (points == 25) {
            ASSERT_TRUE(blemish.GetColumnRecord(300, &record)) << log;
            EXPECT_EQ(record.type, kColumnAdjacentPoints);
            EXPECT_EQ(blemish.State()->columnsFromAdjacentPoints, 1);
            EXPECT_NE(log.find("Bad column 300, 25 adjacent points at y=100\n"), std::string::npos) << log;
            EXPECT_TRUE(rig.Bad(300, 0));
        } else {
            EXPECT_FALSE(blemish.GetColumnRecord(300, &record));
            EXPECT_EQ(blemish.State()->columnsFromAdjacentPoints, 0);
        }
    }
}

TEST_F(BlemishVerdict, IncorrectablePointsAndClusters) {
    blemish.InitStateFor(kOneMillivoltPerCount, false, nullptr);
    // (200, 200) with its upper-left, upper and upper-right same-colour neighbours bad.
    for (int dx : {-2, 0, 2})
        rig.SetBad(200 + dx, 198);
    rig.SetBad(200, 200);
    // (400, 200) with only the upper and lower ones bad.
    rig.SetBad(400, 198);
    rig.SetBad(400, 200);
    rig.SetBad(400, 202);
    std::string log;
    EXPECT_TRUE(blemish.ClassifyPoints(&log));
    EXPECT_NE(
        log.find("Incorrectable point 200, 200 - y-2(x x x) y-1(     ) y+0(  x  ) y+1(     ) y+2(     )\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("Incorrectable point 400"), std::string::npos) << log;

    // A cluster of 25 (a 5 x 5 block) is large, and its points are bad spots.
    for (int y = 300; y < 305; ++y)
        for (int x = 100; x < 105; ++x)
            rig.SetBad(x, y);
    // A cluster of 2 is small.
    rig.SetBad(500, 300);
    rig.SetBad(501, 300);
    log.clear();
    EXPECT_FALSE(blemish.ClassifyPoints(&log));
    EXPECT_EQ(blemish.State()->largeClusters, 1);
    EXPECT_EQ(blemish.State()->smallClusters, 1);
    EXPECT_NE(log.find("Large cluster 100, 300 size = 25\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Small cluster 500, 300 size = 2\n"), std::string::npos);
    EXPECT_NE(log.find("Incorrectable point (bad spot) 100, 300 -"), std::string::npos);
}

} // namespace blemish_test
