// The black-box light calibration: its acceptance rules shot by shot, and a whole run on the
// simulated back with the trace file it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/driver/BlackBoxSequence.h"
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/CalibrationRecord.h"
#include "testing/SimulatedBackSensor.h"

namespace black_box_test {

TEST(BlackBoxSequence, DarkLevelsUpTo3000Pass) {
    for (std::uint16_t level : {std::uint16_t{3000}, std::uint16_t{3001}}) {
        BlackBoxSequence run;
        const std::uint16_t means[4] = {100, 100, level, 100};
        EXPECT_EQ(run.Judge(means, 0, true, nullptr, nullptr), BlackBoxSequence::kShootAgain);
        EXPECT_EQ(run.Judge(means, 0, true, nullptr, nullptr),
                  level == 3000 ? BlackBoxSequence::kNextState : BlackBoxSequence::kFailed);
    }
}

TEST(BlackBoxSequence, ARatioOfExactly1002NeedsASecondStableShot) {
    // Box variant 2: red target 6500 over a dark level of 0.
    const std::uint16_t dark[4] = {0, 0, 0, 0};
    const struct {
        std::uint16_t first, second;
        BlackBoxSequence::Outcome outcome;
    } cases[] = {
        {6513, 6525, BlackBoxSequence::kNextState},   // 1.002, then 1.0038
        {6513, 6527, BlackBoxSequence::kShootAgain},  // 1.002, then 1.0042
        {6512, 0, BlackBoxSequence::kNextState},      // 1.0018 at once
        {6487, 0, BlackBoxSequence::kShootAgain},     // 0.998 is not inside
    };
    for (const auto& c : cases) {
        BlackBoxSequence run;
        run.Judge(dark, 2, false, nullptr, nullptr);
        run.Judge(dark, 2, false, nullptr, nullptr);
        ASSERT_EQ(run.state, 1);
        float factor = 1.0f;
        const std::uint16_t first[4] = {c.first, 0, 0, 0};
        auto outcome = run.Judge(first, 2, false, &factor, nullptr);
        if (c.second != 0) {
            ASSERT_EQ(outcome, BlackBoxSequence::kShootAgain) << c.first;
            EXPECT_FLOAT_EQ(factor, float(c.first / 6500.0));
            const std::uint16_t second[4] = {c.second, 0, 0, 0};
            outcome = run.Judge(second, 2, false, &factor, nullptr);
        }
        EXPECT_EQ(outcome, c.outcome) << c.first << " " << c.second;
    }
}

TEST(BlackBoxSequence, MoreThanFourRetriesFail) {
    BlackBoxSequence run;
    const std::uint16_t dark[4] = {0, 0, 0, 0};
    run.Judge(dark, 0, true, nullptr, nullptr);
    run.Judge(dark, 0, true, nullptr, nullptr);
    const std::uint16_t low[4] = {20000, 0, 0, 0};
    float factor = 1.0f;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(run.Judge(low, 0, true, &factor, nullptr), BlackBoxSequence::kShootAgain);
    EXPECT_EQ(run.Judge(low, 0, true, &factor, nullptr), BlackBoxSequence::kFailed);
    EXPECT_EQ(run.plannedSteps, 13);  // grown at retries 3, 4 and 5
}

TEST(LinearityRamp, StepsGrowByAQuarterAndAtMost35PairsAreTaken) {
    std::vector<int> steps;
    for (int g = 0, i = 0; i < 11; ++i)
        steps.push_back(g = CCameraCalibration::NextRampStep(g));
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15}));
    EXPECT_EQ(CCameraCalibration::RampPairLimit(), 35);
}

class BlackBoxRun : public CalibrationRig {
protected:
    void SetUp() override {
        CalibrationRig::SetUp();
        const char* old = std::getenv("XDG_DATA_HOME");
        m_hadData = old != nullptr;
        m_savedData = old != nullptr ? old : "";
        setenv("XDG_DATA_HOME", (m_prefs.Path() / "data").c_str(), 1);
    }
    void TearDown() override {
        if (m_hadData)
            setenv("XDG_DATA_HOME", m_savedData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        CalibrationRig::TearDown();
    }
    // A back whose channels answer their own light: 1 % too bright at the first try.
    CCameraCalibrationPC& Ready() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->SetAdcCodes(0, 50);
        const auto targets = BlackBoxSequence::Targets(0, true);
        const double red = 1.01 * targets[1] / (257.0 * 350.0), green = 1.01 * targets[2] / (1100.0 * 350.0);
        const double blue = 1.01 * targets[3] / (650.0 * 350.0), white = 1.01 * targets[4] / (1800.0 * 350.0);
        m_sensor->SetResponse(0, 1, red);
        m_sensor->SetResponse(1, 2, green);
        m_sensor->SetResponse(2, 2, green);
        m_sensor->SetResponse(3, 3, blue);
        for (int b = 0; b < 4; ++b)
            m_sensor->SetResponse(b, 4, white);
        m_sensor->Attach(*m_back, kBackLater);
        m_sensor->SetLightSource([this] {
            const auto& l = m_calibration->lightRecords[kLightLevels];
            return std::array<double, 6>{0, l[1], l[2], l[3], l[4], 0};
        });
        cal.noBlackBox = 1;
        cal.highIntensityLed = 1;
        for (int c = 9; c <= 13; ++c)
            cal.lightParameters[std::size_t(c)] = 1.0f;
        return cal;
    }
    std::string CalText() const {
        std::ifstream in(m_prefs.Path() / "data/Vantrel/Firmware/Cal.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    bool m_hadData = false;
    std::string m_savedData;
};

TEST_F(BlackBoxRun, EveryColourIsBroughtToItsTargetAndTheTraceEndsWithDone) {
    CCameraCalibrationPC& cal = Ready();
    CCameraBackParams params;
    ASSERT_TRUE(cal.BlackBoxCalibrationShots(params));
    // Two dark shots, then two shots a colour: too bright by 1 %, then on target.
    EXPECT_EQ(m_sensor->ShotsTaken(), 10u);
    for (int c = 9; c <= 12; ++c)
        EXPECT_NEAR(cal.lightParameters[std::size_t(c)], 1.01, 0.002) << c;
    const std::string text = CalText();
    EXPECT_EQ(text.rfind("BlackBoxCalibrationShots() serNo=0(0) Intensity=[1.0000 1.0000 1.0000 1.0000]", 0), 0u);
    ASSERT_GE(text.size(), 32u);
    EXPECT_EQ(text.substr(text.size() - 32), "BlackBoxCalibrationShots() Done\n");

    // A run cancelled at the green light still ends its trace with "Done".
    cal.progressContext = nullptr;
    cal.progressCallback = [](void*, int, const char* text) { return text && std::string(text) == "Green Light"; };
    EXPECT_FALSE(cal.BlackBoxCalibrationShots(params));
    const std::string second = CalText();
    const std::string tail = "BlackBoxCalibrationShots() Cancelled\nBlackBoxCalibrationShots() Done\n";
    ASSERT_GT(second.size(), text.size() + tail.size());
    EXPECT_EQ(second.substr(second.size() - tail.size()), tail);
}

TEST_F(BlackBoxRun, ProcessingShotsOfASeriesAreAveragedAndLogged) {
    CCameraCalibrationPC& cal = Ready();
    CCameraBackParams params;
    auto lines = [&] {
        std::ifstream in(m_prefs.Path() / "data/Vantrel/Firmware/TestShot.txt");
        std::string line;
        std::vector<std::string> all;
        while (std::getline(in, line))
            all.push_back(line);
        return all;
    };
    cal.integrationTime = 350;
    // Light processing shots read the compact layout: here the whole readout.
    cal.sensorGeometry.compactWidth = cal.RowLength();
    cal.sensorGeometry.compactHeight = cal.RowCount();
    for (int i = 0; i < 2; ++i) {
        cal.lightRecords[kLightLevels] = {0, 200, 0, 0, 0, 0};
        ASSERT_TRUE(cal.ProcessingShot(false, false, params, true, false, true, false, false));
    }
    EXPECT_EQ(cal.processingShotCount, 2u);
    auto written = lines();
    ASSERT_EQ(written.size(), 1u);  // rewritten by every shot
    EXPECT_EQ(written[0].rfind("200\t0\t0\t0\t\t", 0), 0u) << written[0];
    EXPECT_GT(cal.exposureRatios[0][0], 0.1);
    cal.appendTestShot = 1;
    cal.lightRecords[kLightLevels] = {0, 200, 0, 0, 0, 0};
    ASSERT_TRUE(cal.ProcessingShot(false, false, params, true, false, false, false, false));
    EXPECT_EQ(cal.processingShotCount, 0u);  // a dark or single shot starts a new series
    EXPECT_EQ(lines().size(), 2u);
}

// A processing shot with row correction takes the lens diffusion of the calibration record's
// filter rows over its frame: side weights of -1500 / 2^14 on either side take 2 x 9.16 % of
// the neighbours' level off every pixel, so the area's mean level falls to 81.7 % of the same
// shot's without row correction.
TEST_F(BlackBoxRun, AProcessingShotWithRowCorrectionRemovesTheRecordsLensDiffusion) {
    CCameraCalibrationPC& cal = Ready();
    CCameraBackParams params;
    cal.integrationTime = 350;
    cal.sensorGeometry.compactWidth = cal.RowLength();
    cal.sensorGeometry.compactHeight = cal.RowCount();
    const int width = cal.RowLength() - 8, height = cal.RowCount() - 8;
    CalibrationRecord record;
    record.header.tag = kCalibrationTag;
    record.header.version = 20;
    record.header.fixedShift = 14;
    record.header.width = static_cast<std::uint16_t>(width);
    record.header.height = static_cast<std::uint16_t>(height);
    record.header.frameTop = 10, record.header.sensorTop = 14;
    record.header.frameLeft = 20, record.header.sensorLeft = 24;
    record.correctionFlags = 0;
    record.filterValuesPerRow = 10;
    record.filterRows.assign(std::size_t(10) * height, 0);
    for (int y = 0; y < height; ++y)
        record.filterRows[std::size_t(y) * 10 + 6] = record.filterRows[std::size_t(y) * 10 + 7] = -1500;
    cal.calibrationRecord = &record;
    auto areaMean = [&] {
        double sum = 0;
        std::size_t n = 0;
        for (int y = 100; y < height - 100; y += 7)
            for (int x = 100; x < width - 100; ++x, ++n)
                sum += cal.workFrame[std::size_t(y + 4) * cal.RowLength() + std::size_t(x + 4)];
        return sum / double(n);
    };
    double means[2] = {0, 0};
    for (const bool rowCorrection : {false, true}) {
        cal.processingShotCount = 0;  // each shot on its own, not averaged into a series
        cal.lightRecords[kLightLevels] = {0, 200, 2000, 300, 0, 0};
        ASSERT_TRUE(cal.ProcessingShot(false, false, params, true, false, true, rowCorrection, false));
        means[rowCorrection] = areaMean();
    }
    cal.calibrationRecord = nullptr;
    ASSERT_GT(means[0], 1000.0);
    EXPECT_NEAR(means[1] / means[0], 1.0 - 2.0 * 1500.0 / 16384.0, 0.01);
}

// A light shot with its report writes "Dut.txt" and puts the means of the four quarter windows
// after the frame's means; a green time beyond 16 bits is given over a longer exposure.
TEST_F(BlackBoxRun, ALightProcessingShotReportsItsAreasAndTakesLongGreenTimesOverALongerExposure) {
    CCameraCalibrationPC& cal = Ready();
    CCameraBackParams params;
    cal.integrationTime = 350;
    cal.sensorGeometry.compactWidth = cal.RowLength();
    cal.sensorGeometry.compactHeight = cal.RowCount();
    std::vector<std::pair<std::uint32_t, float>> seen;
    m_sensor->SetLightSource([&] {
        const auto& l = cal.lightRecords[kLightLevels];
        seen.emplace_back(cal.integrationTime, l[2]);
        return std::array<double, 6>{0, l[1], l[2], l[3], l[4], 0};
    });
    const std::filesystem::path folder = m_prefs.Path() / "data/Vantrel/Firmware";
    const struct {
        float green;
        std::uint32_t integration;
        float shotGreen;
    } cases[] = {{60000.0f, 350, 60000.0f}, {65534.0f, 350, 65534.0f}, {150000.0f, 1050, 50000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.green);
        std::filesystem::remove(folder / "Dut.txt");
        seen.clear();
        cal.lightRecords[kLightLevels] = {0, 0, c.green, 0, 0, 0};
        ASSERT_TRUE(cal.ProcessingShot(false, false, params, true, false, true, false, true));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().first, c.integration);
        EXPECT_FLOAT_EQ(seen.back().second, c.shotGreen);
        EXPECT_EQ(cal.integrationTime, 350u);
        EXPECT_EQ(cal.lightRecords[kLightLevels][2], c.green);

        std::ifstream dut(folder / "Dut.txt");
        std::string first;
        ASSERT_TRUE(std::getline(dut, first));
        EXPECT_EQ(first.rfind("Noise = ", 0), 0u) << first;
        // The column deviation report follows the noise report, one block per Bayer colour.
        const std::string rest((std::istreambuf_iterator<char>(dut)), std::istreambuf_iterator<char>());
        EXPECT_NE(rest.find("Noisy Rows:"), std::string::npos);
        const std::size_t origin = rest.find("\nOrigin = ");
        ASSERT_NE(origin, std::string::npos) << rest;
        for (int k = 0; k < 4; ++k)
            EXPECT_NE(rest.find("Column Deviations (clr=" + std::to_string(k) + " level=", origin), std::string::npos)
                << k;
    }
    // The line: four light times, the frame's means, then four windows of four means.
    std::ifstream in(folder / "TestShot.txt");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    std::vector<std::string> groups;
    for (std::size_t at = 0;;) {
        const std::size_t next = line.find("\t\t", at);
        groups.push_back(line.substr(at, next - at));
        if (next == std::string::npos)
            break;
        at = next + 2;
    }
    ASSERT_EQ(groups.size(), 6u) << line;
    EXPECT_EQ(groups[0], "0\t150000\t0\t0");
    for (std::size_t k = 1; k < groups.size(); ++k)
        EXPECT_EQ(std::count(groups[k].begin(), groups[k].end(), '\t'), 3) << groups[k];
    // Without the report flag no report is written.
    std::filesystem::remove(folder / "Dut.txt");
    cal.lightRecords[kLightLevels] = {0, 0, 200, 0, 0, 0};
    ASSERT_TRUE(cal.ProcessingShot(false, false, params, true, false, true, false, false));
    EXPECT_FALSE(std::filesystem::exists(folder / "Dut.txt"));
}

TEST_F(BlackBoxRun, TheChargeTransferShotTakesTheCteLightsOverItsBaseTime) {
    CCameraCalibrationPC& cal = Ready();
    std::uint32_t shotTime = 0;
    std::array<double, 6> shotLights{};
    m_sensor->SetLightSource([&] {
        const auto& l = cal.lightRecords[kLightLevels];
        shotTime = cal.integrationTime;
        shotLights = {0, l[1], l[2], l[3], l[4], l[5]};
        return shotLights;
    });
    cal.cteBaseIntegration = 100.0f;
    cal.cteLightTable = {60.4f, 30.0f, 20.0f, 10.0f, 0.0f};
    cal.cteLightTableKind3 = {999.0f, 999.0f, 999.0f, 999.0f, 999.0f};  // sensor kind 3 only
    cal.integrationTime = 4321;
    const double cte = cal.MeasureChargeTransferEfficiency(2.0);
    // Each channel's time is added in whole units: 120 + 60 + 40 + 20 over the base of 100.
    EXPECT_EQ(shotTime, 340u);
    EXPECT_NEAR(shotLights[1], 120.8, 1e-3);
    EXPECT_NEAR(shotLights[4], 20.0, 1e-3);
    EXPECT_EQ(cal.integrationTime, 4321u);
    EXPECT_EQ(LogLinesWith("Measure ChargeTransferEfficiency:"), 1);
    // The simulated sensor loses no charge.
    EXPECT_NEAR(cte, 1.0, 1e-6);
}

// The ramp runs dark and light pairs on the simulated back until a channel's level reaches 1000
// or a channel saturates; with all channels the green and white factor of 3 ends it at step 366,
// with red alone only the saturation of every Bayer channel at step 571 ends it.
TEST_F(BlackBoxRun, TheLinearityRampStopsAtTheFirstFullLevelOrSaturatedChannel) {
    const struct {
        int channelSelect;
        double counts;  // per light unit and millisecond, every Bayer channel, every light
        std::size_t pairs;
        int lastStep;
    } cases[] = {{-1, 1e-4, 26, 366}, {0, 0.1, 28, 571}};
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    m_sensor = std::make_unique<CSimulatedBackSensor>(ActiveAreaLayout(cal));
    m_sensor->Attach(*m_back, kBackLater);
    m_sensor->SetLightSource([this] {
        const auto& l = m_calibration->lightRecords[kLightLevels];
        return std::array<double, 6>{0, l[1], l[2], l[3], l[4], 0};
    });
    cal.noBlackBox = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channelSelect);
        for (int b = 0; b < 4; ++b)
            for (int l = 1; l <= 4; ++l)
                m_sensor->SetResponse(b, l, c.counts);
        const std::uint32_t before = m_sensor->ShotsTaken();
        CCameraBackParams params;
        ASSERT_TRUE(cal.LinearityRampShots(c.channelSelect, params));
        EXPECT_EQ(m_sensor->ShotsTaken() - before, 2 * c.pairs);
        ASSERT_EQ(cal.rampSteps.size(), c.pairs);
        EXPECT_EQ(cal.rampSteps.back(), c.lastStep);
        EXPECT_EQ(cal.integrationTime, 1100u);
    }
}

} // namespace black_box_test
