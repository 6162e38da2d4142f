// Defect classification and repair, the hot-pixel threshold, crosstalk and the known-column
// repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "ShotCorrectionFixture.h"

namespace shot_defect_repair_test {

using shot_correction_fixture::CPreferencesScope;
using shot_correction_fixture::SSmallShot;

// Classifies the shot's gain map and repairs all active rows with the given method.
void Repair(CRawShotCorrection& s, SSmallShot& shot, int method) {
    s.ClassifyDefects();
    SShotCorrectionAccess::SetRowsCorrected(s, shot.h);
    SShotCorrectionAccess::RepairRows(s, 0, shot.h, method);
}

TEST(ShotDefectRepairTest, CodesAndNeighbourRepair) {
    CPreferencesScope preferences;
    struct Case {
        std::vector<std::pair<int, int>> defects;
        std::uint16_t code;
        std::uint16_t value;
    } cases[] = {
        // Four good direct neighbours: up + left + right + down, their mean.
        {{{20, 20}}, 90, 250},
        // Only the up-left neighbour good: code 1, its value.
        {{{20, 20}, {18, 20}, {22, 20}, {20, 18}, {20, 22}, {18, 22}, {22, 18}, {22, 22}}, 1, 500},
    };
    for (const Case& c : cases) {
        SSmallShot shot(40, 40);
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(shot.Attach(s));
        for (auto [r, col] : c.defects)
            shot.gain[std::size_t(r) * 40 + col] = 0;
        shot.At(18, 20) = 100;
        shot.At(22, 20) = 200;
        shot.At(20, 18) = 300;
        shot.At(20, 22) = 400;
        shot.At(18, 18) = 500;
        shot.At(20, 20) = 9999;
        s.ClassifyDefects();
        EXPECT_EQ(shot.gain[std::size_t(20) * 40 + 20], c.code);
        Repair(s, shot, 1);
        EXPECT_EQ(shot.At(20, 20), c.value);
    }
    // A defect outside the active rectangle gets code 0 and stays.
    SSmallShot shot(40, 40);
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(shot.Attach(s));
    shot.gain[std::size_t(2) * 40 + 20] = 0;
    shot.At(2, 20) = 7777;
    Repair(s, shot, 1);
    EXPECT_EQ(shot.gain[std::size_t(2) * 40 + 20], 0);
    EXPECT_EQ(shot.At(2, 20), 7777);
}

TEST(ShotDefectRepairTest, MarkBadColumnsRepairsColumnFifty) {
    CPreferencesScope preferences;
    preferences->fMarkBadColumns = 1;
    SSmallShot shot(64, 40);
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(shot.Attach(s));
    for (int r = 0; r < 40; ++r) {
        shot.At(r, 50) = 5000;
        shot.At(r, 49) = 3000;
    }
    Repair(s, shot, 1);
    for (int r = 10; r < 30; ++r) {
        EXPECT_EQ(shot.At(r, 50), 1000) << r;
        EXPECT_EQ(shot.At(r, 49), 3000) << r;
    }
}

// "Better" repairs a defective column segment along the one direction whose pixels agree
// (here up-right: its same-colour pixel two steps away, 1700), but only when the pixels
// around it are good; one defective pixel three rows below leaves the plain left-right
// estimate (1000).
TEST(ShotDefectRepairTest, BetterFollowsAnEvenDirectionOnlyAmongGoodPixels) {
    CPreferencesScope preferences;
    for (const bool spoiled : {false, true}) {
        SSmallShot shot(40, 40);
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(shot.Attach(s));
        // The column segment: the pixel and the pixels above and below it in its column.
        for (int r : {18, 20, 22})
            shot.gain[std::size_t(r) * 40 + 20] = 0;
        if (spoiled)
            shot.gain[std::size_t(23) * 40 + 23] = 0;
        // The other colour steps from 1000 to 3000 across the pixel's row.
        shot.At(20, 21) = 3000;
        shot.At(20, 23) = 3000;
        shot.At(18, 22) = 1700;
        shot.At(20, 20) = 9999;
        s.ClassifyDefects();
        ASSERT_EQ(shot.gain[std::size_t(20) * 40 + 20], 24);
        Repair(s, shot, 2);
        EXPECT_EQ(shot.At(20, 20), spoiled ? 1000 : 1700) << spoiled;
    }
}

// Without an even direction "Better" refines along the diagonal pair of the smallest spread;
// when the pixels along it lie within 128 of each other there is nothing to refine and the
// pixel keeps its left-right mean (1200), not the diagonal pair's (1000).
TEST(ShotDefectRepairTest, BetterWithoutARefinementKeepsTheLeftRightMean) {
    CPreferencesScope preferences;
    SSmallShot shot(40, 40);
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(shot.Attach(s));
    for (int r : {18, 20, 22})
        shot.gain[std::size_t(r) * 40 + 20] = 0;
    // The other colour of the row steps by 3; no direction of the six agrees within 1.3.
    shot.At(20, 21) = 3000;
    shot.At(20, 23) = 3000;
    shot.At(21, 19) = 100;
    shot.At(19, 21) = 300;
    // Along the down-right diagonal the other colour stays within 120.
    shot.At(17, 17) = 100;
    shot.At(19, 19) = 220;
    shot.At(21, 21) = 100;
    shot.At(23, 23) = 220;
    shot.At(20, 22) = 1400;
    shot.At(20, 20) = 9999;
    s.ClassifyDefects();
    ASSERT_EQ(shot.gain[std::size_t(20) * 40 + 20], 24);
    Repair(s, shot, 2);
    EXPECT_EQ(shot.At(20, 20), 1200);
}

// The "New" repair of a defective column takes each pixel along the direction its window's
// lines agree on: diagonal stripes (constant along up-right lines) give the stripe's own value;
// a vertical edge beside the column takes the right neighbour in the pixel's own channel; a
// window too dark for its channel means falls back to the row's interpolation.
TEST(ShotDefectRepairTest, TheNewColumnRepairFollowsTheWindowsLines) {
    CPreferencesScope preferences;
    preferences->fBadColumnMethod = 3;
    const auto stripes = [](int base, int step) {
        return [base, step](int r, int c) { return std::uint16_t(base + step * ((r + c) % 4)); };
    };
    const auto edge = [](int, int c) { return std::uint16_t(c <= 20 ? 1000 : 5000); };
    struct Case {
        const char* what;
        std::function<std::uint16_t(int, int)> image;
        std::function<std::uint16_t(int)> expected;
    } cases[] = {
        {"stripes", stripes(1000, 300), [](int r) { return std::uint16_t(1000 + 300 * ((r + 20) % 4)); }},
        {"vertical edge", edge, [](int) { return std::uint16_t(5000); }},
        // Below 100 in every channel: the row's interpolation, the stripe two columns away.
        {"dark", stripes(20, 10), [](int r) { return std::uint16_t(20 + 10 * ((r + 22) % 4)); }},
    };
    for (const Case& c : cases) {
        SSmallShot shot(40, 40);
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(shot.Attach(s));
        for (int r = 0; r < 40; ++r)
            for (int col = 0; col < 40; ++col)
                shot.At(r, col) = c.image(r, col);
        for (int r = 8; r <= 32; ++r) {
            shot.gain[std::size_t(r) * 40 + 20] = 0;
            shot.At(r, 20) = 60000;
        }
        s.ClassifyDefects();
        SShotCorrectionAccess::SetRowsCorrected(s, 40);
        SShotCorrectionSwitches on;
        on.repair = true;
        SShotCorrectionAccess::RunLaterPasses(s, on, true);
        // The rows whose 13 x 13 window holds no good pixel of the column itself (nearer the
        // column's ends those weigh into the channel means).
        for (int r = 14; r <= 26; ++r)
            EXPECT_EQ(shot.At(r, 20), c.expected(r)) << c.what << " row " << r;
    }
}

// Method 5 rebuilds a defective column pair by pair with the directional column rebuild after
// the row repair: on a flat field of 1000 every direction qualifies and the ratio estimates
// divide by the level plus one, so the rebuilt pixels of the column's middle rows end at 999
// (the row repair alone leaves 1000).
TEST(ShotDefectRepairTest, MethodFiveRebuildsTheColumnDirectionally) {
    CPreferencesScope preferences;
    preferences->fBadColumnMethod = 5;
    SSmallShot shot(40, 40);
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(shot.Attach(s));
    for (int r = 0; r < 40; ++r)
        for (int col = 0; col < 40; ++col)
            shot.At(r, col) = 1000;
    for (int r = 6; r <= 35; ++r) {  // from the fixture's first active row
        shot.gain[std::size_t(r) * 40 + 20] = 0;
        shot.At(r, 20) = 60000;
    }
    s.ClassifyDefects();
    SShotCorrectionAccess::SetRowsCorrected(s, 40);
    SShotCorrectionSwitches on;
    on.repair = true;
    SShotCorrectionAccess::RunLaterPasses(s, on, true);
    for (int r = 10; r < 32; ++r)
        EXPECT_EQ(shot.At(r, 20), 999) << "row " << r;
}

TEST(ShotDefectRepairTest, HotPixelThreshold) {
    for (auto [time, threshold] : {std::pair{500, 2500}, {2000, 1500}, {2449, 1201}, {2452, 1200}, {9000, 1200},
                                   {15000, 1200}, {15001, 500}})
        EXPECT_EQ(CRawShotCorrection::HotPixelThreshold(time), threshold) << time;
}

TEST(ShotDefectRepairTest, HotPixelTakesTheMiddleOfItsQuietNeighbours) {
    CPreferencesScope preferences;
    SSmallShot shot(40, 40);
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(shot.Attach(s));
    s.SetDarkIntegrationTime(500);
    shot.black[std::size_t(20) * 40 + 20] = 3000;
    shot.At(20, 20) = 9000;
    shot.At(18, 20) = 100;
    shot.At(22, 20) = 200;
    shot.At(20, 18) = 300;
    shot.At(20, 22) = 400;
    SShotCorrectionAccess::SetRowsCorrected(s, 40);
    SShotCorrectionAccess::HotPixelPass(s, 0, 40);
    EXPECT_EQ(shot.At(20, 20), (200 + 300 + 1) / 2);
}

TEST(ShotDefectRepairTest, CrosstalkWithTheNinthCoefficient) {
    CPreferencesScope preferences;
    SSmallShot shot(40, 40);
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(shot.Attach(s));
    std::array<double, 9> d{};
    d[8] = 0.05;
    SShotCorrectionAccess::SetCrosstalk(s, d);
    ASSERT_TRUE(s.HasCrosstalk());
    EXPECT_EQ(s.CrosstalkCoefficients(0)[1], 819);
    EXPECT_EQ(s.CrosstalkCoefficients(3)[2], 16384);
    shot.At(20, 19) = 2000;
    shot.At(24, 20) = 0xFFFF;
    SShotCorrectionAccess::CrosstalkPass(s, 0, 40);
    EXPECT_EQ(shot.At(20, 20), 1099);
    EXPECT_EQ(shot.At(24, 20), 0xFFFF);
    // A flat area gains its left weight: 1000 + 1000 x 819 / 16384.
    EXPECT_EQ(shot.At(12, 12), 1049);
}

TEST(ShotDefectRepairTest, KnownColumnOffByTheThresholdIsKept) {
    CPreferencesScope preferences;
    for (auto [offset, repaired] : {std::pair{100, false}, {99, true}, {-100, false}}) {
        CRawShotCorrection s;
        s.Init(nullptr, false);
        const int n = 16;
        std::vector<std::uint16_t> output(std::size_t(n) * 5, 1000);
        output[std::size_t(2) * n + 8] = static_cast<std::uint16_t>(1000 + offset);
        // The line repair needs the row length of a record.
        auto record = std::make_unique<CalibrationRecord>();
        record->header.tag = kCalibrationTag;
        record->header.version = 14;
        record->header.totalLength = 4096;
        record->header.badColumnOffset = 1024;
        record->header.width = n;
        record->header.height = 5;
        record->header.blackTopRowCount = 2;
        record->gainRows.assign(std::size_t(n) * 5, 32768);
        record->blackRows.assign(std::size_t(n) * 7, 0);
        record->blemishRows.assign(20, 0);
        ASSERT_TRUE(s.UseCalibrationRecord(std::move(record), false));
        SShotCorrectionAccess::SetKnownColumns(s, {8});
        SShotCorrectionAccess::SetColumnRepairThreshold(s, 100);
        SShotCorrectionAccess::RepairKnownColumns(s, output.data(), 2);
        EXPECT_EQ(output[std::size_t(2) * n + 8], repaired ? 1000 : 1000 + offset) << offset;
    }
}

// The noise filter estimates a dark pixel among bright same-colour neighbours whose sum of
// nine (161000) lies below the bound of noise level 1000 (2^32 / 10667 = 402640), though
// above 2^32 / 32n: the estimate G x (E / 3) / M = 161000 x 5333 / 200000.
TEST(ShotDefectRepairTest, TheNoiseFilterEstimatesAPixelWithinItsNeighbourSumBound) {
    constexpr int kStride = 40, kRows = 9, kRow = 4, kColumn = 17;
    std::vector<std::uint16_t> plain(std::size_t(kStride) * kRows, 1000);
    const auto at = [&](int r, int c) -> std::uint16_t& { return plain[std::size_t(r) * kStride + c]; };
    for (int dr : {-2, 0, 2})
        for (int dc : {-2, 0, 2})
            if (dr != 0 || dc != 0)
                at(kRow + dr, kColumn + dc) = 20000;
    at(kRow - 2, kColumn - 2) = 10000;
    at(kRow + 2, kColumn + 2) = 30000;
    CRawShotCorrection s;
    s.Init(nullptr, false);
    SShotCorrectionAccess::SetNoiseLevel(s, 1000);
    std::vector<std::uint16_t> out(kStride);
    s.FilterRowNoise(&at(kRow, 0), kStride, out.data(), kStride);
    EXPECT_EQ(out[kColumn], 4293);
    const std::vector<std::int16_t> asSigned(plain.begin(), plain.end());
    std::vector<std::int16_t> signedOut(kStride);
    s.FilterRowNoiseSigned(asSigned.data() + std::size_t(kRow) * kStride, kStride, signedOut.data(), kStride);
    EXPECT_EQ(signedOut[kColumn], 4293);
}

// The repair and the hot-pixel pass run behind the row correction as the shot streams in:
// a defective pixel takes the mean of its corrected neighbours, and a pixel whose black
// residual is above the threshold takes the middle of its quiet neighbours only for a
// multi-shot or a dark time of 500 or more, and never for a shot with the special flag.
TEST(ShotDefectRepairTest, RepairAndHotPixelsRunBehindTheStreamedRows) {
    struct Case {
        bool multiShot;
        std::int32_t darkTime;
        bool special;
        bool hotRepaired;
    } cases[] = {
        {false, 100, false, false},
        {true, 100, false, true},
        {false, 500, false, true},
        {true, 500, true, false},
    };
    for (const Case& c : cases) {
        CPreferencesScope preferences;
        preferences->fIntegratedExposureScaling = 1;
        preferences->fSubtractBlack = 1;
        preferences->fUseGainMap = 0;
        preferences->fChargeTransferCorrection = 0;
        preferences->fSpecialCorrectionMask = 0;
        preferences->fBadColumnMethod = 1;
        SSmallShot shot(40, 60);
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(shot.Attach(s));
        s.SetMultiShot(c.multiShot);
        s.SetDarkIntegrationTime(c.darkTime);
        SShotCorrectionAccess::SetBlackTime(s, c.darkTime);
        std::vector<std::uint16_t> image(shot.pixels.size(), 1000);
        const auto put = [&](int r, int col, std::uint16_t v) { image[std::size_t(r) * 40 + col] = v; };
        // A defective pixel with four good direct neighbours.
        shot.gain[std::size_t(20) * 40 + 20] = 0;
        put(20, 20, 60000);
        put(18, 20, 2100);
        put(22, 20, 2500);
        put(20, 18, 2900);
        put(20, 22, 3300);
        // A hot pixel: its black residual is far above the threshold, its neighbours' are 0.
        shot.black[std::size_t(40) * 40 + 20] = 4000;
        put(40, 20, 50000);
        put(38, 20, 2100);
        put(42, 20, 2200);
        put(40, 18, 2300);
        put(40, 22, 2600);
        const std::vector<std::uint16_t> stream = shot.Stream(image);
        int last = 0;
        for (std::size_t at = 0; at < stream.size(); at += 301)
            last = s.ReceiveShotData(stream.data() + at,
                                     static_cast<int>(std::min<std::size_t>(301, stream.size() - at)), c.special);
        ASSERT_EQ(last, shot.h);
        EXPECT_TRUE(s.IsDefectMapClassified());
        EXPECT_EQ(shot.At(20, 20), (shot.At(18, 20) + shot.At(22, 20) + shot.At(20, 18) + shot.At(20, 22)) / 4)
            << c.darkTime;
        std::array<int, 4> quiet{shot.At(38, 20), shot.At(42, 20), shot.At(40, 18), shot.At(40, 22)};
        std::sort(quiet.begin(), quiet.end());
        const int middle = (quiet[1] + quiet[2] + 1) / 2;
        if (c.hotRepaired)
            EXPECT_EQ(shot.At(40, 20), middle) << c.multiShot << " " << c.darkTime;
        else
            EXPECT_GT(shot.At(40, 20), 40000) << c.multiShot << " " << c.darkTime << " " << c.special;
    }
}

} // namespace shot_defect_repair_test
