// The full-frame road: the per-pixel roads, the lags behind the newest line, overscan
// tracking and the columns detected in the dark lines.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "ShotCorrectionFixture.h"
#include "camera/storage/RawSensorCorrection.h"
#include "core/StreamFactory.h"

namespace full_frame_correction_test {

using shot_correction_fixture::CPreferencesScope;

constexpr int kLine = CRawShotCorrection::kFrameLineWords;
constexpr int kN = 64, kM = 40, kD0 = 6, kC0 = 8, kF = 2, kR = 4;

// A version-14 record of `height` rows of `width` pixels with the test's sensor placement, dark
// lines and unit channel factors; rows and tables are left to the caller.
std::unique_ptr<CalibrationRecord> RecordWithHeader(int width, int height) {
    auto r = std::make_unique<CalibrationRecord>();
    CalibrationHeader& h = r->header;
    h.tag = kCalibrationTag;
    h.version = 14;
    h.totalLength = 4096;
    h.badColumnOffset = 1024;
    h.width = width;
    h.height = height;
    h.sensorTop = kD0;
    h.sensorLeft = kC0;
    h.blackTopFirstRow = kF;
    h.blackTopRowCount = kR;
    h.channelGainShift = 15;
    h.channelGain = {32768, 32768, 32768};
    return r;
}

// A record of kM rows of kN pixels: black 100, gain 40000, column offset 20, channel factor
// 32768, an identity tone table, dark lines kF .. kF + kR - 1, image lines from kD0.
std::unique_ptr<CalibrationRecord> FrameRecord() {
    auto r = RecordWithHeader(kN, kM);
    r->gainRows.assign(std::size_t(kN) * kM, 40000);
    r->blackRows.assign(std::size_t(kN) * (kM + kR), 100);
    std::fill_n(r->blackRows.begin(), std::size_t(kN) * kR, 0);
    r->darkRow.assign(kN, 20);
    r->blemishRows.assign(std::size_t(4) * kM, 0);
    r->linearityPoints = {0, 0, 65535, 65535};
    return r;
}

// A frame of raw value 3000 with dark lines of 520 and overscan columns of 500.
std::vector<std::uint16_t> Frame() {
    std::vector<std::uint16_t> frame(std::size_t(kD0 + kM) * kLine, 3000);
    for (int line = 0; line < kD0 + kM; ++line)
        for (int c = 0; c < kLine; ++c) {
            std::uint16_t& v = frame[std::size_t(line) * kLine + c];
            if (c >= 4144)
                v = 500;
            else if (line < kD0)
                v = 520;
        }
    return frame;
}

TEST(FullFrameCorrectionTest, ToneAndPlainRoadsAndTheLags) {
    for (std::uint32_t mask : {0x1F6u, 0x1F2u}) {
        CPreferencesScope preferences;
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(s.UseCalibrationRecord(FrameRecord(), false));
        std::vector<std::uint16_t> frame = Frame();
        frame[std::size_t(kD0 + 10) * kLine + kC0 + 5] = 0xFFFC;
        frame[std::size_t(kD0 + 10) * kLine + kC0 + 6] = 0xFFFB;
        ASSERT_EQ(s.FullFrameWords(), frame.size());
        SShotCorrectionAccess::StartFrame(s, frame.data(), mask);
        s.SetFrameState(50000, 0.0, 4096);
        const auto out = [&](int line, int j) { return frame[std::size_t(line) * kN + j]; };
        for (int k = 0; k < kM; ++k) {
            const std::size_t from = k == 0 ? 0 : std::size_t(kD0 + k) * kLine;
            const std::size_t to = std::size_t(kD0 + k + 1) * kLine;
            s.CorrectFullFrame(frame.data() + from, frame.data(), static_cast<int>(to - from), mask);
            if (k + 1 < kM) {
                EXPECT_EQ(out(k, 20), 1452) << mask << " line " << k;
                if (k >= 14) {
                    EXPECT_EQ(out(k - 14, 20), 2904) << mask << " line " << k;
                }
                if (k == 10) {
                    EXPECT_EQ(out(10, 5), 0x7FFF);
                }
                if (k == 24) {
                    EXPECT_EQ(out(10, 5), 0xFFFE);
                }
            }
        }
        EXPECT_EQ(out(10, 5), 0xFFFF) << mask;
        EXPECT_EQ(out(10, 6), 0xFFFE) << mask;
        // The last lines are finished too.
        EXPECT_EQ(out(kM - 1, 20), 2904) << mask;
        EXPECT_EQ(s.GetProcessingFlags(), mask) << mask;
    }
}

TEST(FullFrameCorrectionTest, BlemishesAreRepairedThreeLinesBehind) {
    CPreferencesScope preferences;
    auto record = FrameRecord();
    // Line 20: one entry at column 30 repaired from its left and right same-colour pixels,
    // one at column 40 by the twelve-neighbour kernel.
    const std::uint32_t entries[2] = {30u | 0x180000u, 40u | 0x4000000u};
    std::vector<std::uint8_t>& rows = record->blemishRows;
    rows[std::size_t(20) * 4 + 2] = 2;
    for (int e = 1; e >= 0; --e)
        for (int b = 3; b >= 0; --b)
            rows.insert(rows.begin() + std::ptrdiff_t(21) * 4, static_cast<std::uint8_t>(entries[e] >> (8 * b)));
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(s.UseCalibrationRecord(std::move(record), false));
    std::vector<std::uint16_t> frame = Frame();
    frame[std::size_t(kD0 + 20) * kLine + kC0 + 30] = 9000;
    frame[std::size_t(kD0 + 20) * kLine + kC0 + 40] = 9000;
    frame[std::size_t(kD0 + 25) * kLine + kC0 + 30] = 9000;
    SShotCorrectionAccess::StartFrame(s, frame.data(), 0x5F6);
    s.SetFrameState(50000, 0.0, 4096);
    s.CorrectFullFrame(frame.data(), frame.data(), static_cast<int>(frame.size()), 0x5F6);
    EXPECT_EQ(frame[std::size_t(20) * kN + 30], 2904);
    EXPECT_EQ(frame[std::size_t(20) * kN + 40], 2904);
    // A pixel no entry names keeps its value.
    EXPECT_GT(frame[std::size_t(25) * kN + 30], 2904);
}

TEST(FullFrameCorrectionTest, OverscanStepShrinksToTwenty) {
    CPreferencesScope preferences;
    CRawShotCorrection s;
    s.Init(nullptr, false);
    std::vector<std::uint16_t> line(kLine, 60000);
    s.SetFrameState(0, 0.0, 0);
    std::int32_t level = 0;
    std::vector<int> steps;
    for (int i = 0; i < 70; ++i) {
        SShotCorrectionAccess::TrackOverscan(s, line.data());
        steps.push_back(s.GetTrackedLevel() - level);
        level = s.GetTrackedLevel();
    }
    EXPECT_EQ(steps[0], 150);
    EXPECT_EQ(steps[1], 148);
    EXPECT_EQ(steps[65], 20);
    EXPECT_EQ(steps[69], 20);
    EXPECT_EQ(s.GetTrackStep(), 20);
}

TEST(FullFrameCorrectionTest, DetectedColumnsBesideKnownOnes) {
    CPreferencesScope preferences;
    struct Case {
        int column;
        int candidates;
        bool added;
    } cases[] = {{11, 10, false}, {13, 10, true}, {30, 201, false}, {30, 200, true}};
    for (const Case& c : cases) {
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(s.UseCalibrationRecord(FrameRecord(), false));
        SShotCorrectionAccess::SetKnownColumns(s, {10});
        std::vector<std::uint16_t> detected(kN, 0);
        detected[c.column] = 7;
        SShotCorrectionAccess::ApplyDetectedColumns(s, detected, c.candidates, 1);
        EXPECT_EQ(s.GetKnownColumns().size(), c.added ? 2u : 1u) << c.column;
        EXPECT_EQ(s.GetColumnOffsets()[c.column], c.added ? 7 : 0) << c.column;
        if (c.candidates == 200) {
            EXPECT_EQ(s.GetColumnRepairThreshold(), 200);
        }
    }
}

TEST(FullFrameCorrectionTest, StandardDeviation) {
    EXPECT_FLOAT_EQ(CRawShotCorrection::StandardDeviation(4, 10, 30), std::sqrt(5.0f / 3.0f));
    EXPECT_EQ(CRawShotCorrection::StandardDeviation(4, 8, 16), 0.0f);
    EXPECT_EQ(CRawShotCorrection::StandardDeviation(1, 8, 64), 0.0f);
}

TEST(FullFrameCorrectionTest, RefusesWhatDoesNotFit) {
    CPreferencesScope preferences;
    std::vector<std::uint16_t> frame = Frame();
    const std::vector<std::uint16_t> before = frame;
    for (int variant = 0; variant < 3; ++variant) {
        auto record = FrameRecord();
        if (variant == 0)
            record->header.sensorLeft = 4144 - kN + 1;  // image running into the overscan
        if (variant == 1)
            record->header.blackTopFirstRow = kD0;  // dark lines behind the image start
        if (variant == 2)
            record->header.tag = 0;  // not a calibration record
        CRawShotCorrection s;
        s.Init(nullptr, false);
        s.UseCalibrationRecord(std::move(record), false);
        EXPECT_EQ(s.CorrectFullFrame(frame.data(), frame.data(), static_cast<int>(frame.size()), 0xFFFFFFFF), -1);
        EXPECT_EQ(frame, before) << variant;
    }
}

} // namespace full_frame_correction_test

namespace full_frame_lag_threads {

using full_frame_correction_test::kC0;
using full_frame_correction_test::kD0;
using full_frame_correction_test::kF;
using full_frame_correction_test::kLine;
using full_frame_correction_test::kR;
using full_frame_correction_test::RecordWithHeader;
using shot_correction_fixture::CPreferencesScope;

constexpr int kN2 = 256, kM2 = 300;

// A noisy frame of kM2 lines with blemishes, crosstalk rows and known columns: fed whole, the
// lagged passes run on threads of their own; fed a line at a time, one after another. Every
// pass on (row clamp and noise filter included), the outputs agree sample for sample.
TEST(FullFrameCorrectionTest, ThreadedLagsMatchLineByLine) {
    auto base = [] {
        auto r = RecordWithHeader(kN2, kM2);
        std::uint32_t seed = 3;
        const auto next = [&seed](std::uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        r->gainRows.resize(std::size_t(kN2) * kM2);
        for (auto& g : r->gainRows)
            g = static_cast<std::uint16_t>(38000 + next(4000));
        r->blackRows.resize(std::size_t(kN2) * (kM2 + kR));
        for (auto& b : r->blackRows)
            b = static_cast<std::int16_t>(90 + next(20));
        r->darkRow.assign(kN2, 20);
        for (int y = 0; y < kM2; ++y) {
            const std::uint16_t count = y % 3 == 0 ? 2 : 0;
            const std::uint8_t head[4] = {0, 0, std::uint8_t(count), 0};
            r->blemishRows.insert(r->blemishRows.end(), head, head + 4);
            for (int e = 0; e < count; ++e) {
                const std::uint32_t entry =
                    std::uint32_t(8 + next(kN2 - 16)) | (e == 0 ? 0x180000u : e == 1 ? 0x4000000u : 0x1100u << 16);
                for (int b = 0; b < 4; ++b)
                    r->blemishRows.push_back(static_cast<std::uint8_t>(entry >> (8 * b)));
            }
        }
        r->filterRows.assign(std::size_t(kM2) * 15, 0);
        for (int y = 0; y < kM2; ++y)
            for (int k = 0; k < 8; ++k)
                r->filterRows[std::size_t(y) * 15 + k] = static_cast<std::int16_t>(int(next(600)) - 300);
        const std::uint16_t columns[] = {40, 4, 0, 0, 90, 6, 0, 0, 150, 5, 0, 1200};
        SetBadColumns(r.get(), columns, 3);
        r->linearityPoints = {0, 0, 65535, 65535};
        return r;
    };
    std::vector<std::uint16_t> frame(std::size_t(kD0 + kM2) * kLine);
    std::uint32_t seed = 11;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int line = int(i / kLine), c = int(i % kLine);
        int v = c >= 4144 ? 500 : line < kD0 ? 520 : 1500 + (c * 13 + line * 7) % 9000;
        v += int((seed >> 8) % 61) - 30;
        if ((seed >> 4) % 2003 == 0)
            v = 0xFFFD;
        frame[i] = static_cast<std::uint16_t>(v);
    }
    std::vector<std::vector<std::uint16_t>> results;
    for (const bool whole : {false, true}) {
        CPreferencesScope preferences;
        preferences->fBadColumnMethod = 1;
        preferences->fChargeTransferCorrection = true;
        preferences->fSpecialCorrectionMask = 1;
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(s.UseCalibrationRecord(base(), false));
        std::vector<std::uint16_t> work = frame;
        const std::uint32_t mask = 0x7FFE;
        if (whole) {
            s.CorrectFullFrame(work.data(), work.data(), static_cast<int>(work.size()), mask);
        } else {
            for (std::size_t at = 0; at < work.size(); at += kLine)
                s.CorrectFullFrame(work.data() + at, work.data(), kLine, mask);
        }
        EXPECT_EQ(s.GetProcessingFlags() & 0x7C08u, 0x7C08u) << "every lagged pass on";
        results.emplace_back(work.begin(), work.begin() + std::ptrdiff_t(kN2) * kM2);
    }
    const auto differ = std::mismatch(results[1].begin(), results[1].end(), results[0].begin());
    EXPECT_TRUE(differ.first == results[1].end())
        << "first difference at line " << (differ.first - results[1].begin()) / kN2 << ", column "
        << (differ.first - results[1].begin()) % kN2;
}

}  // namespace full_frame_lag_threads

namespace full_frame_newer_road {

using shot_correction_fixture::CPreferencesScope;

constexpr int kLine = CRawShotCorrection::kNewerFrameLineWords;
constexpr int kN = 64, kM = 40, kTop = 6, kLeft = 8;

// A version-20 record of kM rows of kN pixels at readout (kTop, kLeft) with a black frame
// (offsets from 2048 around 10) and a gain frame, the black and gain corrections on.
std::unique_ptr<CalibrationRecord> NewerRecord() {
    auto r = std::make_unique<CalibrationRecord>();
    CalibrationHeader& h = r->header;
    h.tag = kCalibrationTag;
    h.version = 20;
    h.fixedShift = 14;
    h.width = kN;
    h.height = kM;
    h.sensorTop = kTop;
    h.sensorLeft = kLeft;
    h.readoutChannels = 1;
    h.channelGainShift = 14;
    h.channelGain = {16384, 16384, 16384};
    h.totalLength = 4096;
    h.badColumnOffset = 1024;
    h.blackTopRowCount = 2;
    r->blemishRows.assign(std::size_t(4) * kM, 0);
    r->blackRows.resize(std::size_t(kN) * (kM + 2));  // two black top rows, then the black frame
    r->gainRows.resize(std::size_t(kN) * kM);
    for (std::size_t k = 0; k < r->blackRows.size(); ++k)
        r->blackRows[k] = std::int16_t(10 + k % 7);
    for (std::size_t k = 0; k < r->gainRows.size(); ++k)
        r->gainRows[k] = std::uint16_t(30000 + 97 * (k % 53));
    r->correctionFlags = kCorrBlackFrame | kCorrGainFrame;
    return r;
}

std::vector<std::uint16_t> NewerFrame() {
    std::vector<std::uint16_t> frame(std::size_t(kTop + kM) * kLine);
    for (std::size_t k = 0; k < frame.size(); ++k)
        frame[k] = std::uint16_t(1000 + (k * 7919) % 20000);
    return frame;
}

TEST(FullFrameCorrectionTest, NewerRecordsGoThroughTheRawSensorCorrections) {
    CPreferencesScope preferences;
    const std::vector<std::uint16_t> input = NewerFrame();
    // The same record's raw sensor corrections applied directly.
    auto model = NewerRecord();
    std::vector<std::uint16_t> expected(input.size());
    ASSERT_EQ(ApplyRawSensorCorrections(input.data(), kLine, model.get(), input.size(),
                                        CRawShotCorrection::kNewerOverscanStart, true, expected.data(),
                                        expected.size()),
              kM);
    ASSERT_NE(expected, input);
    for (const std::size_t chunk : {std::size_t(kLine), std::size_t(4095), input.size()}) {
        SCOPED_TRACE(chunk);
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(s.UseCalibrationRecord(NewerRecord(), false));
        ASSERT_EQ(s.FullFrameWords(), input.size());
        std::vector<std::uint16_t> frame = input;  // delivered in place, as the transfer does
        int result = -1;
        for (std::size_t at = 0; at < frame.size(); at += chunk) {
            const int n = int(std::min(chunk, frame.size() - at));
            result = s.CorrectFullFrame(frame.data() + at, frame.data(), n, 0xFFFFFFFF);
        }
        EXPECT_EQ(result, kM - 1);
        EXPECT_EQ(frame, expected);
        // The record keeps its own correction choice whatever the mask was.
        EXPECT_EQ(s.GetCalibrationRecord()->correctionFlags, kCorrBlackFrame | kCorrGainFrame);
    }
}

TEST(FullFrameCorrectionTest, NewerRoadMaskedToNothingOnlyCollectsTheLines) {
    CPreferencesScope preferences;
    const std::vector<std::uint16_t> input = NewerFrame();
    CRawShotCorrection s;
    s.Init(nullptr, false);
    ASSERT_TRUE(s.UseCalibrationRecord(NewerRecord(), false));
    std::vector<std::uint16_t> source = input;
    source.resize(input.size() + 100, 7);
    std::vector<std::uint16_t> frame(input.size(), 0);
    EXPECT_EQ(s.CorrectFullFrame(source.data(), frame.data(), (kTop + 10) * kLine + 5, 0x100), 9);
    EXPECT_EQ(s.CorrectFullFrame(source.data() + (kTop + 10) * kLine + 5, frame.data(),
                                 int(source.size()) - (kTop + 10) * kLine - 5, 0x100),
              kM - 1);
    EXPECT_EQ(frame, input);  // words past the frame are ignored
}

}  // namespace full_frame_newer_road

namespace full_frame_dumps {

TEST(FullFrameCorrectionTest, DumpsWithoutAFirmwareFolderAreSkipped) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vantrel-dumps-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    {
        shot_correction_fixture::CPreferencesScope preferences;
        preferences->fDumpCalibrationRows = 1;
        CStreamFactory* saved = gStreamFactory;
        gStreamFactory = nullptr;
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(s.UseCalibrationRecord(full_frame_correction_test::FrameRecord(), false));
        std::vector<std::uint16_t> frame = full_frame_correction_test::Frame();
        s.CorrectFullFrame(frame.data(), frame.data(), static_cast<int>(frame.size()), 0xFFFFFFFF);
        s.Free();
        gStreamFactory = saved;
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(folder));  // no DbgBlack.raw, DbgGain.raw or Bayer%d.raw here
    fs::remove_all(folder);
}

}  // namespace full_frame_dumps

namespace full_frame_shortcuts {

using shot_correction_fixture::CPreferencesScope;

constexpr int kLine = CRawShotCorrection::kFrameLineWords;
constexpr int kM = 120, kD0 = 6, kC0 = 8, kF = 2, kR = 4;

// Random values over the whole range: gains, black offsets large enough to take pixels below
// zero, a bent tone table, channel factors that saturate, saturated and nearly saturated
// samples, and the lines of blemishes, crosstalk rows and known columns.
std::unique_ptr<CalibrationRecord> RandomRecord(int kN, std::uint32_t seed) {
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto r = std::make_unique<CalibrationRecord>();
    CalibrationHeader& h = r->header;
    h.tag = kCalibrationTag;
    h.version = 14;
    h.totalLength = 4096;
    h.badColumnOffset = 1024;
    h.width = kN;
    h.height = kM;
    h.sensorTop = kD0;
    h.sensorLeft = kC0;
    h.blackTopFirstRow = kF;
    h.blackTopRowCount = kR;
    h.channelGainShift = 15;
    h.channelGain = {50000, 32768, 65535};
    r->gainRows.resize(std::size_t(kN) * kM);
    for (auto& g : r->gainRows)
        g = static_cast<std::uint16_t>(next(4) == 0 ? next(65536) : 30000 + next(12000));
    r->blackRows.resize(std::size_t(kN) * (kM + kR));
    for (auto& b : r->blackRows)
        b = static_cast<std::int16_t>(next(8) == 0 ? int(next(8001)) - 4000 : int(next(200)) - 100);
    r->darkRow.resize(kN);
    for (auto& d : r->darkRow)
        d = static_cast<std::int16_t>(int(next(601)) - 300);
    r->linearityPoints = {0, 0, 20000, 26000, 50000, 52000, 65535, 65535};
    for (int y = 0; y < kM; ++y) {
        const std::uint16_t count = y % 4 == 0 ? 3 : 0;
        const std::uint8_t head[4] = {0, 0, std::uint8_t(count), 0};
        r->blemishRows.insert(r->blemishRows.end(), head, head + 4);
        for (int e = 0; e < count; ++e) {
            const std::uint32_t entry =
                std::uint32_t(8 + next(kN - 16)) | (e == 0 ? 0x180000u : e == 1 ? 0x4000000u : 0x1100u << 16);
            for (int b = 0; b < 4; ++b)
                r->blemishRows.push_back(static_cast<std::uint8_t>(entry >> (8 * b)));
        }
    }
    // Crosstalk weights growing along the row; every fifth row's too large for 16-bit sums.
    r->filterRows.assign(std::size_t(kM) * 15, 0);
    for (int y = 0; y < kM; ++y) {
        std::int16_t* f = r->filterRows.data() + std::size_t(y) * 15;
        for (int k = 0; k < 8; ++k)
            f[k] = static_cast<std::int16_t>(int(next(600)) - 300);
        for (int k = 8; k < 15; ++k)
            f[k] = static_cast<std::int16_t>(int(next(5)) - 2);
        if (y % 5 == 0)
            f[0] = f[1] = f[2] = f[3] = 30000;
    }
    const std::uint16_t columns[] = {40, 4, 0, 0, 90, 6, 0, 0, 150, 5, 0, 1200};
    SetBadColumns(r.get(), columns, 3);
    return r;
}

std::vector<std::uint16_t> RandomFrame(std::uint32_t seed) {
    std::vector<std::uint16_t> frame(std::size_t(kD0 + kM) * kLine);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int line = int(i / kLine), c = int(i % kLine);
        const std::uint32_t pick = (seed >> 8) % 1000;
        int v = c >= 4144 ? 500 + int(pick % 9) : line < kD0 ? 520 + int(pick % 21) : int((seed >> 4) % 65536);
        if (line >= kD0 && c < 4144 && pick < 8)
            v = 0xFFF9 + int(pick % 7);  // 0xFFF9 .. 0xFFFF: marked from 0xFFFC
        frame[i] = static_cast<std::uint16_t>(v);
    }
    return frame;
}

// The fast forms (AVX2 lines, lines read from the caller's words and not copied where the
// corrected lines overwrite them, doubling passes done with the correction) against the
// line-by-line forms, for every road and feeding, with narrow lines and with lines nearly as
// long as the raw ones (whose corrected lines overwrite most of the words of a chunk).
TEST(FullFrameCorrectionTest, ShortcutsMatchTheLineByLineForms) {
  for (const int kN : {250, 4096}) {
    const std::vector<std::uint16_t> frame = RandomFrame(29);
    const auto run = [&](std::uint32_t mask, bool shortcuts, int feeding) {
        CPreferencesScope preferences;
        preferences->fBadColumnMethod = 1;
        preferences->fChargeTransferCorrection = true;
        preferences->fSpecialCorrectionMask = 1;
        CRawShotCorrection::AllowFullFrameShortcuts(shortcuts);
        CRawShotCorrection s;
        s.Init(nullptr, false);
        EXPECT_TRUE(s.UseCalibrationRecord(RandomRecord(kN, 7), false));
        std::vector<std::uint16_t> work = frame, output(frame.size(), 0x5555);
        if (feeding == 0) {  // in place, a line at a time
            for (std::size_t at = 0; at < work.size(); at += kLine)
                s.CorrectFullFrame(work.data() + at, work.data(), kLine, mask);
            output = work;
        } else if (feeding == 1) {  // apart, whole
            s.CorrectFullFrame(work.data(), output.data(), static_cast<int>(work.size()), mask);
        } else {
            // Apart, in chunks ending inside lines: shorter than a line; of 16 lines and a half;
            // of 70 and a half (whole passes in every call); and a mix of short and long calls
            // (the passes handed over from steps to whole passes and back).
            const std::vector<std::size_t> chunks =
                feeding == 2   ? std::vector<std::size_t>{4095}
                : feeding == 3 ? std::vector<std::size_t>{16 * kLine + kLine / 2}
                : feeding == 4 ? std::vector<std::size_t>{70 * kLine + kLine / 2}
                               : std::vector<std::size_t>{30 * kLine + kLine / 2, 70 * kLine, 16 * kLine, 5 * kLine};
            std::size_t at = 0;
            for (std::size_t c = 0; at < work.size(); ++c) {
                const std::size_t chunk = std::min(chunks[std::min(c, chunks.size() - 1)], work.size() - at);
                s.CorrectFullFrame(work.data() + at, output.data(), static_cast<int>(chunk), mask);
                at += chunk;
            }
        }
        CRawShotCorrection::AllowFullFrameShortcuts(true);
        return output;
    };
    for (const std::uint32_t mask : {0x1F6u, 0x1F2u, 0x65FEu, 0x7FFEu}) {
        const std::vector<std::uint16_t> reference = run(mask, false, 0);
        for (const int feeding : {0, 1, 2, 3, 4, 5}) {
            const std::vector<std::uint16_t> fast = run(mask, true, feeding);
            // The corrected lines, and the raw words the output keeps behind them.
            const auto differ = std::mismatch(fast.begin(), fast.end(), reference.begin());
            EXPECT_TRUE(differ.first == fast.end())
                << std::hex << "mask 0x" << mask << std::dec << ", width " << kN << ", feeding " << feeding << ": first difference at word "
                << (differ.first - fast.begin()) << " (line " << (differ.first - fast.begin()) / kN << ")";
        }
    }
  }
}

}  // namespace full_frame_shortcuts

namespace full_frame_signed_filters {

// The full-frame road's row clamp and noise filter take their lines as signed samples. On the
// road's values (0 to 0x7FFF) they answer as the streaming road's filters do; below 0 the
// clamp keeps its shape, shifted with the samples, where an unsigned reading would see
// values near 65535.
TEST(FullFrameCorrectionTest, SignedRowFiltersReadNegativeSamplesAsSuch) {
    constexpr int kStride = 40, kRows = 9;
    std::vector<std::uint16_t> plain(std::size_t(kStride) * kRows);
    std::uint32_t seed = 5;
    for (std::uint16_t& v : plain) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>(600 + (seed >> 8) % 400);
    }
    plain[std::size_t(4) * kStride + 17] = 9000;  // a spike the clamp and the filter cut back
    const std::uint16_t* row = plain.data() + std::size_t(4) * kStride;
    std::vector<std::int16_t> asSigned(plain.begin(), plain.end());
    const std::int16_t* signedRow = asSigned.data() + std::size_t(4) * kStride;

    CRawShotCorrection s;
    s.Init(nullptr, false);
    SShotCorrectionAccess::SetNoiseLevel(s, 300);
    std::vector<std::uint16_t> unsignedOut(kStride), unsignedNoise(kStride);
    std::vector<std::int16_t> signedOut(kStride), signedNoise(kStride);
    CRawShotCorrection::ClampRowToNeighbours(row, kStride, unsignedOut.data(), kStride);
    CRawShotCorrection::ClampRowToNeighboursSigned(signedRow, kStride, signedOut.data(), kStride);
    s.FilterRowNoise(row, kStride, unsignedNoise.data(), kStride);
    s.FilterRowNoiseSigned(signedRow, kStride, signedNoise.data(), kStride);
    ASSERT_LT(unsignedOut[17], 9000);
    EXPECT_EQ(std::vector<std::int16_t>(unsignedOut.begin(), unsignedOut.end()), signedOut);
    EXPECT_NE(unsignedNoise, std::vector<std::uint16_t>(row, row + kStride)) << "the filter changed nothing";
    EXPECT_EQ(std::vector<std::int16_t>(unsignedNoise.begin(), unsignedNoise.end()), signedNoise);

    // The same lines 1000 lower: the clamp's result moves down with them.
    std::vector<std::int16_t> lowered(asSigned);
    for (std::int16_t& v : lowered)
        v = static_cast<std::int16_t>(v - 1000);
    std::vector<std::int16_t> loweredOut(kStride);
    CRawShotCorrection::ClampRowToNeighboursSigned(lowered.data() + std::size_t(4) * kStride, kStride,
                                                   loweredOut.data(), kStride);
    for (int i = 0; i < kStride; ++i)
        EXPECT_EQ(loweredOut[std::size_t(i)], signedOut[std::size_t(i)] - 1000) << i;
}

}  // namespace full_frame_signed_filters
