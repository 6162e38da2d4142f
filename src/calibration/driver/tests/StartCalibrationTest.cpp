// The calibration start sequence: its progress weights, the stored items it reuses, the
// shortcut to the calibration shots and the unity gain frame without a light box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "calibration/driver/CalibrationLog.h"
#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CalibrationStoreItems.h"
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/CalibrationRecord.h"
#include "testing/SimulatedBackSensor.h"

namespace start_calibration_test {

TEST(StartCalibrationWeights, ShareOfEachStep) {
    const auto all = CCameraCalibration::ComputeStartWeights(true, true, true, 3, 2, true, true);
    EXPECT_EQ(all.w, 37);
    EXPECT_EQ(all.F, 81);
    EXPECT_EQ((5 * 2000 + 1000) / all.F, 135);
    EXPECT_EQ((5 * 2000 + 2000) / all.F, 148);
    const auto none = CCameraCalibration::ComputeStartWeights(false, false, false, 3, 2, false, false);
    EXPECT_EQ(none.w, 1);
    EXPECT_EQ(none.F, 9);
    // Without the black-shot preference the black shots do not count.
    EXPECT_EQ(CCameraCalibration::ComputeStartWeights(false, false, false, 10, 2, true, false).w, 5);
}

TEST(StartCalibrationWeights, BrightPointTestAboveTheKindsLimit) {
    const struct {
        int backType, kind, count;
        bool runs;
    } cases[] = {{kBackLeica, 6, 2700, false}, {kBackLeica, 6, 2701, true}, {kBackCalvex, 4, 2000, false},
                 {kBackCalvex, 4, 2001, true}, {kBackLater, 6, 2701, false}, {kBackLeica, 5, 9999, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CCameraCalibration::NeedsBrightPointTest(c.backType, c.kind, c.count), c.runs)
            << c.backType << " " << c.kind << " " << c.count;
}

class StartCalibration : public CalibrationRig {};

TEST_F(StartCalibration, SensitivityOfVersionOneOnly) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    storeitems::Sensitivity stored{182, 117, 1.5};
    const auto bytes = storeitems::EncodeSensitivityItem(stored);
    const struct {
        std::string item;
        bool read;
    } cases[] = {
        {std::string(bytes.begin(), bytes.end()), true},
        {[&] { std::string s(bytes.begin(), bytes.end()); s[0] = 2; return s; }(), false},
        {std::string(bytes.begin(), bytes.end()) + '\0', false},
    };
    for (const auto& c : cases) {
        cal.adcGainCode = 1, cal.adcOffsetCode = 2, cal.sensitivity = 1.0;
        WriteItem("Sensitivity.bin", c.item);
        EXPECT_EQ(cal.ReadSensitivityItem(), c.read);
        EXPECT_EQ(cal.adcGainCode, c.read ? 182 : 1);
        EXPECT_EQ(cal.adcOffsetCode, c.read ? 117 : 2);
        EXPECT_DOUBLE_EQ(cal.sensitivity, c.read ? 1.5 : 1.0);
    }
}

TEST_F(StartCalibration, DarkDataIsReadOnlyAtItsExactSize) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    UseSmallGeometry(cal, 64, 8, 1, 2, 1, 2);
    ASSERT_NE(cal.calibrationRecord, nullptr);
    cal.calibrationRecord->header.version = 6;  // the record's profile comes first
    const int profile = cal.calibrationRecord->header.width;
    for (std::size_t i = 0; i < cal.FrameSamples(); ++i)
        cal.darkFrame[i] = static_cast<std::uint16_t>(i);
    cal.calibrationRecord->darkRow.assign(std::size_t(profile), 5);
    cal.WriteDarkDataItem();
    const std::string stored = ReadItem("DarkData");
    ASSERT_EQ(stored.size(), storeitems::DarkDataSize(64, 8, 2, profile));
    std::fill(cal.darkFrame, cal.darkFrame + cal.FrameSamples(), std::uint16_t{0});
    WriteItem("DarkData", stored.substr(0, stored.size() - 1));
    EXPECT_FALSE(cal.ReadDarkDataItem());
    EXPECT_EQ(cal.darkFrame[7], 0);
    WriteItem("DarkData", stored);
    ASSERT_TRUE(cal.ReadDarkDataItem());
    EXPECT_EQ(cal.darkFrame[7], 7);
    EXPECT_EQ(cal.darkFrame[511], 511);
}

TEST_F(StartCalibration, TheShortcutGoesFromTheSetupToTheCalibrationShots) {
    WriteKeyFile("SKIP2SHOT\n");
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    // A stored linearity of one channel: two pairs.
    const std::uint16_t linearity[] = {2, 0, 0, 0, 65535, 65535};
    WriteItem("Linearity", std::string(reinterpret_cast<const char*>(linearity), sizeof linearity));
    CCameraBackParams params;
    EXPECT_FALSE(cal.StartCalibration("Unit7", params, false));
    EXPECT_EQ(LogLinesWith("Setup:"), 1);
    EXPECT_EQ(LogLinesWith(" Integration time     ="), 0);
    EXPECT_EQ(LogLinesWith("DarkCalibration("), 0);
    EXPECT_EQ(LogLinesWith("Calibration # 1"), 1);  // went straight on to the calibration shots
    EXPECT_EQ(LogLinesWith("Blemish shots"), 0);
    EXPECT_EQ(std::string(cal.backName.data()), "Unit7");
    EXPECT_NE(cal.linearityLut, nullptr);  // reloaded from the stored item
}

TEST_F(StartCalibration, WithoutALightBoxTheGainIsUnity) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLeica);
    cal.adjustAdc = 0;
    cal.useLightBox = 0;
    cal.calculateCurves = 0;
    cal.blackShotPreference = 0;
    std::fill(cal.gainFrame, cal.gainFrame + cal.FrameSamples(), std::uint16_t{7});
    CCameraBackParams params;
    EXPECT_FALSE(cal.StartCalibration("Unit5", params, false));  // the calibration shots are not available
    EXPECT_EQ(LogLinesWith(" No Light Box Calibration"), 1);
    EXPECT_EQ(LogLinesWith(" Firmware[11: OSCode]"), 1);
    EXPECT_EQ(LogLinesWith("  CalculateCurves  = False"), 1);
    EXPECT_TRUE(std::all_of(cal.gainFrame, cal.gainFrame + cal.FrameSamples(),
                            [](std::uint16_t g) { return g == 0x8000; }));
}

// The light adjustment starts from the base record: white takes it, the lit channel of each
// colour record the base level scaled to that light; unlit channels stay dark.
TEST_F(StartCalibration, TheLightAdjustmentStartsTheLightTableFromTheBaseRecord) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLeica);
    cal.adjustAdc = 0, cal.useLightBox = 0, cal.calculateCurves = 0, cal.blackShotPreference = 0;
    cal.adjustLight = 1;
    cal.baseLightRecord = {1, 50, 150, 140, 120, 2};
    cal.lightRecords[kLightRed] = {0, 120, 0, 0, 0, 0};
    cal.lightRecords[kLightGreen] = {0, 0, 200, 0, 0, 0};
    cal.lightRecords[kLightBlue] = {0, 0, 0, 135, 7, 0};
    CCameraBackParams params;
    cal.StartCalibration("Unit5", params, false);
    // The adjustment shot lights the white record.
    EXPECT_EQ(LogLinesWith("Shoot light 0x801 [50 150 140 120 2] "), 1);
    EXPECT_EQ(cal.lightRecords[kLightWhite], (LightRecord{1, 50, 150, 140, 120, 2}));
    EXPECT_EQ(cal.lightRecords[kLightRed], (LightRecord{0, 50 * 2.83f, 0, 0, 0, 0}));
    EXPECT_EQ(cal.lightRecords[kLightGreen], (LightRecord{0, 0, 150 * 1.57f, 0, 0, 0}));
    EXPECT_EQ(cal.lightRecords[kLightBlue], (LightRecord{0, 0, 0, 140 * 1.63f, 120 * 1.63f, 0}));
}

TEST_F(StartCalibration, TheLightBalanceResetsTheRunAndAlwaysFails) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLeica);
    std::fill(cal.gainFrame, cal.gainFrame + cal.FrameSamples(), std::uint16_t{7});
    cal.shotErrorStatus = 5;
    EXPECT_FALSE(cal.RunLightBalance("Unit5"));
    EXPECT_TRUE(std::all_of(cal.gainFrame, cal.gainFrame + cal.FrameSamples(),
                            [](std::uint16_t g) { return g == 0x8000; }));
    EXPECT_EQ(cal.shotErrorStatus, 0);
    EXPECT_EQ(std::string(cal.backName.data()), "Unit5");
    EXPECT_EQ(LogLinesWith("DiffusionCalibration"), 1);
    EXPECT_EQ(LogLinesWith("Active time ="), 1);
}

// A whole start on a type-7 back with planted defects, its light box driven by the calibration's
// black-box commands; a second start on the same store reuses every stored result.
class StartCalibrationRun : public CalibrationRig {
protected:
    CCameraCalibrationPC& Ready(int family = kBackLater) {
        CCameraCalibrationPC& cal = MakeCalibration(family, family == kBackLater ? 4 : 0);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        const int left = layout.left, top = layout.top;
        layout.syncColumn = family == kBackCalvex;
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_layout = layout;
        m_sensor->Attach(*m_back, family);
        // A type-3 back is ready for a picture in bank state 1 and back state 3.
        if (family == kBackCalvex) m_back->SetStatusTimeline({{0, 1, 3, 0}});
        // The back follows the codes and lights the calibration last set.
        m_sensor->SetLightSource([this] {
            const CCameraCalibration& c = *m_calibration;
            m_sensor->SetAdcCodes(c.adcGainCode, c.adcOffsetCode);
            // The white calibration shots (their processing flags 0xB00) take the white record,
            // which the light box gives at a fifteenth of the other shots' sensitivity.
            const bool white = (c.shotFlags & 0xB00u) == 0xB00u;
            const LightRecord& record = c.lightRecords[white ? kLightWhite : kLightLevels];
            std::array<double, 6> lights{};
            for (int i = 1; i < 6; ++i) lights[std::size_t(i)] = record[std::size_t(i)] * (white ? 15.0 : 1.0);
            return lights;
        });
        const double levels[4] = {20, 30, 30, 25};
        for (int b = 0; b < 4; ++b)
            for (int light = 1; light <= 5; ++light) m_sensor->SetResponse(b, light, levels[b] / 4000.0);
        cal.noBlackBox = 1;
        // Room for the dark calibration's two further frames: the six-shot form.
        cal.minMaxFrames.reset(new std::uint16_t[cal.FrameSamples() * 2]());
        std::fill(cal.gainFrame, cal.gainFrame + cal.FrameSamples(), std::uint16_t{0x8000});
        m_sensor->AddHotPixel(left + 40, top + 30);
        m_sensor->AddBrightColumn(left + 100);
        m_sensor->AddCluster(left + 200, top + 60);
        cal.adjustAdc = 1;
        cal.adjustLight = 0;
        cal.useLightBox = 1;
        cal.calculateCurves = 0;
        cal.blackShotPreference = 1;
        cal.blackShotCount = 1;
        cal.extraBlackShotCount = 0;
        return cal;
    }
    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    CSimulatedBackSensor::SLayout m_layout;
};

std::string WholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The position of a readout row or column in the compact layout's three bands (-1: dropped).
int CompactIndex(const std::array<std::int32_t, 6>& bands, int value) {
    int at = 0;
    for (int b = 0; b < 3; ++b) {
        if (value >= bands[2 * b] && value < bands[2 * b + 1])
            return at + value - bands[2 * b];
        at += bands[2 * b + 1] - bands[2 * b];
    }
    return -1;
}

TEST_F(StartCalibrationRun, RunsThroughAndASecondStartReusesTheStoredResults) {
    CCameraCalibrationPC& cal = Ready();
    CCameraBackParams params;
    params.backType = 4;
    const bool started = cal.StartCalibration("Unit7", params, false);
    std::string log;
    for (const std::string& line : m_calibration->LogLines()) log += line + "\n";
    ASSERT_TRUE(started) << log;
    for (const char* step : {"Setup:", "DarkCalibration(ToFile)", "DarkCalibration(FromFile)", "Blemish shots",
                             "blemishes found in dark", "blemishes found in high light", " Light Box Calibration"})
        EXPECT_GE(LogLinesWith(step), 1) << step;
    for (const char* item : {"Linearity", "DarkData", "Blemish", "Black.raw"})
        EXPECT_FALSE(ReadItem(item).empty()) << item;
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(std::filesystem::exists(Folder() + "/DarkCalib" + std::to_string(i) + ".raw")) << i;
    // The bad pixel map and the column arrays were compacted together: the planted hot pixel
    // is bad at its compact place, with its column's count.
    const SensorGeometry& g = cal.sensorGeometry;
    const int hotColumn = CompactIndex(g.columnBands, m_layout.left + 40);
    const int hotRow = CompactIndex(g.rowBands, m_layout.top + 30);
    ASSERT_GE(hotColumn, 0);
    ASSERT_GE(hotRow, 0);
    EXPECT_TRUE(cal.IsBadPixel(hotColumn, hotRow));
    EXPECT_GE(cal.columnBadCounts[hotColumn], 1);
    const std::uint32_t firstRun = m_sensor->ShotsTaken();
    const std::size_t firstLines = m_calibration->LogLines().size();

    ASSERT_TRUE(cal.StartCalibration("Unit7", params, false));
    const auto& lines = m_calibration->LogLines();
    for (const char* step :
         {"Blemish shots", "Adjust ADC Offset", "LinearityShots()", "Linearity shot ", "DarkCalibration("}) {
        int again = 0;
        for (std::size_t i = firstLines; i < lines.size(); ++i) again += lines[i].find(step) != std::string::npos;
        EXPECT_EQ(again, 0) << step;
    }
    // The first run's calibration shots left the compact layout; the second starts from the
    // readout again, so the set-up reports the same area and the stored dark data fits.
    std::vector<std::string> areas;
    for (const std::string& line : lines)
        if (line.find(" Area              = ") != std::string::npos) areas.push_back(line);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], areas[1]);
    EXPECT_LT(m_sensor->ShotsTaken() - firstRun, 6u);
    EXPECT_GT(firstRun, 20u);

    // A further series of calibration shots continues the numbering.
    const int shotNumber = cal.shotNumber;
    ASSERT_TRUE(cal.ContinueCalibration());
    EXPECT_EQ(LogLinesWith("Continue calibration, temperature"), 1);
    EXPECT_EQ(cal.shotNumber, shotNumber + 1);
}

// The shortcut still compacts the stored bad pixel map with the column arrays, so the
// calibration shots find a stored defect at its compact place.
TEST_F(StartCalibration, TheShortcutCompactsTheStoredDefects) {
    WriteKeyFile("SKIP2SHOT\n");
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    const SensorGeometry& g = cal.sensorGeometry;
    const int x = g.columnBands[2] + 3, y = g.rowBands[2] + 5;
    cal.SetBad(x, y, false);
    cal.WriteBlemishItem();
    cal.ClearDefects();
    CCameraBackParams params;
    cal.StartCalibration("Unit7", params, false);
    const int cx = CompactIndex(g.columnBands, x), cy = CompactIndex(g.rowBands, y);
    ASSERT_GE(cx, 0);
    ASSERT_GE(cy, 0);
    ASSERT_NE(cx, x);
    EXPECT_TRUE(cal.IsBadPixel(cx, cy));
    EXPECT_FALSE(cal.IsBadPixel(x, y));
    EXPECT_EQ(cal.columnBadCounts[std::size_t(cx)], 1);
}

TEST_F(StartCalibrationRun, AFailedOffsetAdjustmentEndsTheStartWithItsReasonInTheLog) {
    CCameraCalibrationPC& cal = Ready();
    const std::string before = WholeFile(CalibrationFirmwarePath(kCalibrationLogName));
    m_sensor->SetBlack(6100);
    CCameraBackParams params;
    params.backType = 4;
    EXPECT_FALSE(cal.StartCalibration("Unit7", params, false));
    EXPECT_EQ(cal.adcErrorCode, 1);
    const std::string reason = "Error(1): adc offset level was higher than 6000 counts in dark";
    EXPECT_EQ(LogLinesWith(reason), 2);  // the reason, then the calibration log's echo
    EXPECT_EQ(LogLinesWith("CalibrationLog: "), 1);
    EXPECT_EQ(LogLinesWith("Blemish shots"), 0);
    // The station's log file got the line, with the back's serial numbers in front.
    const std::string after = WholeFile(CalibrationFirmwarePath(kCalibrationLogName));
    ASSERT_GT(after.size(), before.size());
    const std::string line = after.substr(before.size());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_NE(line.find("\t" + reason), std::string::npos) << line;
}

TEST_F(StartCalibrationRun, BlemishShotsMarkThePlantedDefectsAndACancelStopsThem) {
    CCameraCalibrationPC& cal = Ready();
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    ASSERT_TRUE(cal.BlemishDetection(1000));
    // The bright column is a dynamic candidate of the dark shot, confirmed by the dynamic shot.
    const std::string candidate = "col=" + std::to_string(left + 100) + " level=500";
    EXPECT_GE(LogLinesWith(candidate), 1);
    EXPECT_GE(LogLinesWith("1 dynamic column candidates"), 1);
    EXPECT_GE(LogLinesWith("0 dynamic column candidates not dynamic"), 1);
    EXPECT_GE(LogLinesWith("blemishes found in high light"), 1);
    EXPECT_GE(LogLinesWith("blemishes found in low light"), 1);
    EXPECT_TRUE(cal.IsBadPixel(left + 40, top + 30));
    EXPECT_TRUE(cal.IsBadPixel(left + 201, top + 61));
    EXPECT_FALSE(cal.IsBadPixel(left + 60, top + 30));

    // The dark-field bright points: one dark shot, every bad pixel of the active area counted.
    std::uint32_t shots = m_sensor->ShotsTaken();
    ASSERT_TRUE(cal.DarkBrightPointDetection(0, 100));
    EXPECT_EQ(m_sensor->ShotsTaken(), shots + 1);
    EXPECT_GE(cal.blemishState.counters[2], (bottom - top) + 1 + 4);
    EXPECT_EQ(LogLinesWith("Testing Dark Field Bright Point"), 1);

    // A cancel after the bright shot: dark, dynamic and bright shots only.
    cal.progressCallback = [](void*, int, const char* text) {
        return text != nullptr && std::string(text) == "Blemish Detection - bright";
    };
    shots = m_sensor->ShotsTaken();
    EXPECT_FALSE(cal.BlemishDetection(1000));
    EXPECT_EQ(m_sensor->ShotsTaken(), shots + 3);
}

TEST_F(StartCalibrationRun, ATypeThreeBackRunsItsBlemishPassesInSeventeenthsOfTheSpan) {
    CCameraCalibrationPC& cal = Ready(kBackCalvex);
    static std::vector<std::pair<int, std::string>> titled;
    titled.clear();
    cal.progressCallback = [](void*, int progress, const char* text) {
        if (text != nullptr) titled.emplace_back(progress, text);
        return false;
    };
    const std::uint32_t shots = m_sensor->ShotsTaken();
    ASSERT_TRUE(cal.BlemishDetection(1000));
    // No dynamic column candidate in the dark shot: its confirmation pass is left out.
    EXPECT_EQ(LogLinesWith("0 dynamic column candidates"), 1);
    EXPECT_EQ(LogLinesWith("Dynamic column candidates:"), 0);
    const char* passes[] = {"zero",      "dark",       "long dark",     "bright",        "low lite",
                            "red light", "blue light", "low red light", "low blue light"};
    EXPECT_EQ(m_sensor->ShotsTaken(), shots + std::size(passes));
    ASSERT_EQ(titled.size(), std::size(passes));  // no closing call without a progress context
    for (std::size_t i = 0; i < std::size(passes); ++i) {
        EXPECT_EQ(titled[i].second, std::string("Blemish Detection - ") + passes[i]) << i;
        EXPECT_EQ(titled[i].first, static_cast<int>(i + 1) * (1000 / 17)) << i;
    }
    EXPECT_EQ(LogLinesWith("blemishes found in low blue"), 1);
    EXPECT_EQ(LogLinesWith("RETRY"), 0);
}

// With a station detector in the blemish status record (that of sensor kind 8, put on this
// back's record) the passes take a green shot, levelled by the green check, between the dark
// shots and the bright one. (The simulated back does not mirror the halves of a kind-8 sensor,
// whose lit shots must be even across the middle, so the back keeps its own sensor kind.)
TEST_F(StartCalibrationRun, TheStationDetectorsGreenShotIsLevelledBeforeItIsExamined) {
    CCameraCalibrationPC& cal = Ready();
    InitBlemishState(&cal.blemishState, 8, &cal);
    ASSERT_TRUE(cal.blemishState.detector);
    // Only the greens answer the green light (the other lights keep their response).
    m_sensor->SetResponse(0, 2, 0.0005);
    m_sensor->SetResponse(3, 2, 0.0005);
    static std::vector<std::string> titled;
    titled.clear();
    cal.progressCallback = [](void*, int, const char* text) {
        if (text != nullptr) titled.emplace_back(text);
        return false;
    };
    ASSERT_TRUE(cal.BlemishDetection(1000)) << [&] {
        std::string log;
        for (const std::string& line : cal.LogLines()) log += line + "\n";
        return log;
    }();
    // The last level line is the accepted one: both greens within 57000 .. 63000.
    std::string last;
    for (const std::string& line : cal.LogLines())
        if (line.rfind("Green shot level ", 0) == 0) last = line;
    int r = 0, g1 = 0, g2 = 0, b = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "Green shot level %d / %d / %d / %d", &r, &g1, &g2, &b), 4) << last;
    EXPECT_EQ(last.find(" - "), std::string::npos) << last;
    EXPECT_GE(std::min(g1, g2), 57000);
    EXPECT_LE(std::max(g1, g2), 63000);
    EXPECT_EQ(LogLinesWith("blemishes found in green light"), 1);
    const auto at = [&](const char* pass) {
        return std::find(titled.begin(), titled.end(), std::string("Blemish Detection - ") + pass) - titled.begin();
    };
    EXPECT_LT(at("dark"), at("green"));
    EXPECT_LT(at("green"), at("bright"));
    EXPECT_LT(at("bright"), static_cast<std::ptrdiff_t>(titled.size()));
}

} // namespace start_calibration_test
