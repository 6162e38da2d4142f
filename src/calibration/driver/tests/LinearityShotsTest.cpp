#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/CalibrationRecord.h"
#include "testing/SimulatedBackSensor.h"

namespace linearity_shots_test {

// A type-7 back whose red pixels gain `m_stepLevel` counts per light step (the light box follows
// the calibration's light levels); `m_bump` adds counts to the shot of a given step.
class LinearityShots : public CalibrationRig {
protected:
    CCameraCalibrationPC& Ready() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->SetAdcCodes(0, 50);
        m_sensor->SetResponse(0, 1, 1.0);
        m_sensor->Attach(*m_back, kBackLater);
        m_sensor->SetLightSource([this] {
            const CCameraCalibration& c = *m_calibration;
            const float l1 = c.lightRecords[kLightLevels][1];
            if (m_firstStep == 0.0f && l1 > 0.0f) m_firstStep = l1;
            const int steps = m_firstStep > 0.0f ? static_cast<int>(std::lround(l1 / m_firstStep)) : 0;
            const double counts = steps * m_stepLevel + (m_bump.count(steps) != 0 ? m_bump[steps] : 0.0);
            return std::array<double, 6>{0, counts / c.integrationTime, 0, 0, 0, 0};
        });
        cal.noBlackBox = 1;
        cal.progressCallback = &LinearityShots::Progress;
        cal.progressContext = this;
        return cal;
    }
    static bool Progress(void* context, int, const char* text) {
        auto* self = static_cast<LinearityShots*>(context);
        if (text == nullptr) return false;
        self->m_messages.push_back(text);
        if (self->m_onCancelCheck) return self->m_onCancelCheck();
        return self->m_cancelAt != nullptr && std::string(text) == self->m_cancelAt;
    }
    // The stored "Linearity" pairs (input, output) of the one window.
    std::vector<std::array<int, 2>> StoredPairs() const {
        const std::string s = ReadItem("Linearity");
        std::vector<std::array<int, 2>> pairs;
        if (s.size() < 4) return pairs;
        std::uint16_t header[2];
        std::memcpy(header, s.data(), 4);
        for (int i = 0; i < header[0] && 4 + 4 * i + 4 <= static_cast<int>(s.size()); ++i) {
            std::uint16_t p[2];
            std::memcpy(p, s.data() + 4 + 4 * i, 4);
            pairs.push_back({p[0], p[1]});
        }
        return pairs;
    }

    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    float m_firstStep = 0.0f;
    double m_stepLevel = 20000.0;
    std::map<int, double> m_bump;
    const char* m_cancelAt = nullptr;
    std::function<bool()> m_onCancelCheck;
    std::vector<std::string> m_messages;
};

TEST_F(LinearityShots, ASeriesSaturatingAtTheThirdShotIsExtendedToFullScaleAndStored) {
    CCameraCalibrationPC& cal = Ready();
    cal.adcGainCode = 0x0123;
    cal.integrationTime = 555;
    ASSERT_TRUE(cal.LinearityShots(0, 1000, false));
    // Shots 1..3 rise by 20000; the fourth clips below 64000 + half a step and ends the series.
    EXPECT_EQ(m_sensor->ShotsTaken(), 4u);
    EXPECT_EQ(LogLinesWith("Linearity shot 3: "), 1);
    EXPECT_EQ(LogLinesWith("Linearity shot 5:"), 0);
    EXPECT_EQ(cal.integrationTime, 555u);
    EXPECT_EQ(m_messages.front(), "Measure linearity");

    const std::string stored = ReadItem("Linearity");
    ASSERT_GE(stored.size(), 4u);
    std::uint16_t header[2];
    std::memcpy(header, stored.data(), 4);
    EXPECT_EQ(header[1], 0x0123);
    // Three measured rows, then the row extrapolated to 80000 ends at the input that gives 65536.
    const std::vector<std::array<int, 2>> pairs = StoredPairs();
    ASSERT_EQ(pairs.size(), 5u);
    const int expected[5][2] = {{0, 0}, {20000, 20000}, {40000, 40000}, {60000, 60000}, {65535, 65535}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pairs[static_cast<std::size_t>(i)][0], expected[i][0], 40);
        EXPECT_NEAR(pairs[static_cast<std::size_t>(i)][1], expected[i][1], 40);
    }
    EXPECT_EQ(pairs[1][1], pairs[1][0]);  // the output of curve c is c x the first level
    EXPECT_EQ(pairs[2][1], 2 * pairs[1][0]);
}

TEST_F(LinearityShots, ARowOffItsNeighboursByMoreThanAQuarterStepFailsAndStoresNothing) {
    struct Case {
        double bump;  // counts added to the second shot
        bool ok;
    } cases[] = {{0, true}, {2000, true}, {8000, false}, {-8000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bump);
        Ready();
        m_firstStep = 0.0f;
        m_bump = {{2, c.bump}};
        EXPECT_EQ(m_calibration->LinearityShots(0, 1000, false), c.ok);
        EXPECT_EQ(!ReadItem("Linearity").empty(), c.ok);
        std::filesystem::remove(Folder() + "/Linearity");
        m_calibration.reset();
    }
}

TEST_F(LinearityShots, ACancelEndsTheSeriesWithoutATable) {
    CCameraCalibrationPC& cal = Ready();
    cal.integrationTime = 321;
    m_cancelAt = "Measure linearity 60%";  // after the second shot (40000 / 656)
    EXPECT_FALSE(cal.LinearityShots(0, 1000, false));
    EXPECT_EQ(m_sensor->ShotsTaken(), 2u);
    EXPECT_TRUE(ReadItem("Linearity").empty());
    EXPECT_EQ(cal.integrationTime, 321u);
}


TEST_F(LinearityShots, TheGradientMeasurementWritesItsProfileWithDecimalCommas) {
    CCameraCalibrationPC& cal = Ready();
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    // A light box whose light rises evenly down the sensor to 50000 counts.
    m_sensor->SetLightSource([this] {
        const bool lit = m_calibration->lightRecords[kLightLevels][1] > 0.0f;
        return std::array<double, 6>{0, lit ? 1.0 : 0.0, 0, 0, 0, 0};
    });
    for (int b = 0; b < 4; ++b) m_sensor->SetResponse(b, 1, 50000.0 / 250.0);
    m_sensor->SetRowProfile([top, bottom](int row) { return std::clamp((row - top) / double(bottom - top), 0.0, 1.0); });
    cal.lightRecords[kLightWhite] = {0, 100, 0, 0, 0, 0};
    std::filesystem::remove(CalibrationFirmwarePath("linearity2.txt"));
    ASSERT_TRUE(cal.MeasureGradientLinearity(0, 1000));
    std::ifstream in(CalibrationFirmwarePath("linearity2.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines[0].rfind("Gain\t", 0), 0u);
    // A data line: row, two levels and two linearised values with decimal commas.
    EXPECT_NE(lines[1].find(','), std::string::npos);
    EXPECT_EQ(lines[1].find('.'), std::string::npos);
    std::size_t ref = 0;
    while (ref < lines.size() && lines[ref].rfind("Ref level\t", 0) != 0) ++ref;
    ASSERT_LT(ref + 66, lines.size() + 1);
    EXPECT_EQ(lines[ref].find(','), std::string::npos);
    EXPECT_EQ(lines[ref + 1], "0\t0\t0");
    EXPECT_EQ(lines[ref + 2].rfind("1024\t", 0), 0u);
    EXPECT_EQ(lines.size(), ref + 2 + 64);
    // The even light needs no correction: the table keeps the levels.
    EXPECT_FALSE(ReadItem("Linearity").empty());
    ASSERT_NE(cal.linearityLut, nullptr);
    EXPECT_NEAR(cal.linearityLut[20000], 20000, 300);
    std::filesystem::remove(CalibrationFirmwarePath("linearity2.txt"));
}

// A sensor whose response bends away from a straight line inside the range the slope rule
// keeps: the level at the range's end is not within 5 of the fitted line, nothing is written.
TEST_F(LinearityShots, TheGradientMeasurementRefusesAProfileOffItsLine) {
    CCameraCalibrationPC& cal = Ready();
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    m_sensor->SetLightSource([this] {
        const bool lit = m_calibration->lightRecords[kLightLevels][1] > 0.0f;
        return std::array<double, 6>{0, lit ? 1.0 : 0.0, 0, 0, 0, 0};
    });
    for (int b = 0; b < 4; ++b) m_sensor->SetResponse(b, 1, 50000.0 / 250.0);
    // Rising evenly to 20000 over the upper half, then bending over gently (each ten bands'
    // rise at least 0.95 of the one before).
    m_sensor->SetRowProfile([top, bottom](int row) {
        const double x = std::clamp((row - top) / double(bottom - top), 0.0, 1.0);
        return x < 0.5 ? 0.8 * x : 0.4 + 0.8 * (x - 0.5) - 0.3 * (x - 0.5) * (x - 0.5);
    });
    cal.lightRecords[kLightWhite] = {0, 100, 0, 0, 0, 0};
    std::filesystem::remove(CalibrationFirmwarePath("linearity2.txt"));
    EXPECT_FALSE(cal.MeasureGradientLinearity(0, 1000));
    EXPECT_EQ(LogLinesWith("is not within 5 of the line's"), 1);
    EXPECT_FALSE(std::filesystem::exists(CalibrationFirmwarePath("linearity2.txt")));
    EXPECT_TRUE(ReadItem("Linearity").empty());
    EXPECT_EQ(cal.linearityLut, nullptr);
}

// A type-7 back told that its readout is split in two halves at column 2000, with a version-20
// record: the series of the two halves. Every channel of both halves answers the sum of lights
// 1..3 times `m_gain` counts.
class TwoHalfLinearity : public LinearityShots {
protected:
    CCameraCalibrationPC& ReadyTwoHalf() {
        CCameraCalibrationPC& cal = Ready();
        cal.sensorGeometry.columnMarkA = 2000;
        cal.calibrationRecord->header.tag = kCalibrationTag;
        cal.calibrationRecord->header.version = 20;
        cal.adcGainCode = 0x0042;
        m_sensor->SetLightSource([this] {
            const CCameraCalibration& c = *m_calibration;
            const LightRecord& l = c.lightRecords[kLightLevels];
            m_lights.push_back({l[1], l[2], l[3]});
            const double counts = m_gain * (l[1] + l[2] + l[3]);
            return std::array<double, 6>{0, c.integrationTime > 0 ? counts / c.integrationTime : 0.0, 0, 0, 0, 0};
        });
        for (int b = 0; b < 4; ++b) m_sensor->SetResponse(b, 1, 1.0);
        return cal;
    }
    double StepSum() const {
        const double iso = m_calibration->backHW->GetBaseISO() > 0 ? m_calibration->backHW->GetBaseISO() : 50;
        return std::floor(22 * 50 / iso + 0.5) + std::floor(21 * 50 / iso + 0.5) + std::floor(10 * 50 / iso + 0.5);
    }
    double m_gain = 1.0;
    std::vector<std::array<float, 3>> m_lights;
};

// The low-light series: its first shot balances and levels the lights onto 256 a step, then
// five steps whose levels put four curves below output 1024 in front of the
// stored ones; this sensor is linear, so each input lies at its output.
TEST_F(TwoHalfLinearity, TheLowLightSeriesExtendsTheStoredTableBelow1024) {
    CCameraCalibrationPC& cal = ReadyTwoHalf();
    m_gain = 10.0;
    const std::uint16_t stored[] = {0, 0, 0, 0, 2048, 2048, 2048, 2048, 65535, 65535, 65535, 65535};
    cal.WriteLinearitySection(stored, 3, 2);
    cal.integrationTime = 444;
    ASSERT_TRUE(cal.MeasureLowLinearity(0, 800));
    EXPECT_EQ(cal.integrationTime, 444u);
    // Balanced (this sensor's red reads high against its blue), levelled, offsets set, then the
    // five steps with rising lights.
    ASSERT_EQ(m_lights.size(), 8u);
    for (std::size_t i = 4; i < 8; ++i) EXPECT_GT(m_lights[i][2], m_lights[i - 1][2]);
    const std::string item = ReadItem("Linearity");
    ASSERT_GE(item.size(), 4u);
    const auto word = [&item](std::size_t i) {
        return static_cast<int>(std::uint8_t(item[2 * i]) | std::uint8_t(item[2 * i + 1]) << 8);
    };
    ASSERT_EQ(word(0), 14);  // pairs: seven curves of two channels
    ASSERT_EQ(item.size(), 4u + 14 * 4);
    const int outputs[7] = {0, 255, 511, 767, 1023, 2048, 65535};
    for (int c = 0; c < 7; ++c)
        for (int h = 0; h < 2; ++h) {
            SCOPED_TRACE(testing::Message() << "curve " << c << " half " << h);
            const int input = word(2 + 2 * (c * 2 + h)), output = word(3 + 2 * (c * 2 + h));
            EXPECT_EQ(output, outputs[c]);
            EXPECT_NEAR(input, outputs[c], 8);
        }
    ASSERT_NE(cal.linearityLut, nullptr);
}

TEST_F(TwoHalfLinearity, AStepFarFrom550IsRescaledOnceAndTheSeriesRunsUntilItBurnsOut) {
    CCameraCalibrationPC& cal = ReadyTwoHalf();
    // Shot 2 rises by about 600 (the shots measure 0.992 of the counts).
    m_gain = 605.0 / StepSum();
    cal.integrationTime = 444;
    ASSERT_TRUE(cal.LinearityShots(0, 1000, false));
    EXPECT_EQ(LogLinesWith("Linearity shot 2:"), 2);  // taken again with the lights x 550 / d
    EXPECT_EQ(LogLinesWith("Burned out"), 1);
    EXPECT_EQ(cal.integrationTime, 444u);
    // Shots: adjustment, two dark ones, shot 2 twice, then doubling up to the burned-out one.
    ASSERT_GE(m_lights.size(), 8u);
    EXPECT_EQ(m_lights[1][0], 0.0f);
    EXPECT_EQ(m_lights[2][0], 0.0f);
    EXPECT_LT(m_lights[4][0] + m_lights[4][1] + m_lights[4][2], m_lights[3][0] + m_lights[3][1] + m_lights[3][2]);
    EXPECT_EQ(m_lights[6][0], 4 * m_lights[4][0]);
    // "Linearity": 65 curves of two channels with the ADC gain code.
    const std::string stored = ReadItem("Linearity");
    ASSERT_GE(stored.size(), 4u + 130u * 4u);
    std::uint16_t header[2];
    std::memcpy(header, stored.data(), 4);
    EXPECT_EQ(header[0], 130);
    EXPECT_EQ(header[1], 0x0042);
    ASSERT_NE(cal.linearityLut, nullptr);
}

TEST_F(TwoHalfLinearity, OnlyAStepOutside545To555RetakesShotTwoAndACancelStoresNothing) {
    struct Case {
        double step;  // the rise of shot 2 over the dark shot
        bool retake;
    } cases[] = {{545, false}, {555, false}, {544, true}, {556, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        CCameraCalibrationPC& cal = ReadyTwoHalf();
        m_lights.clear();
        m_gain = c.step / StepSum();
        const std::size_t beforeShot3 = c.retake ? 5 : 4;
        m_onCancelCheck = [this, beforeShot3] { return m_lights.size() == beforeShot3; };
        EXPECT_FALSE(cal.LinearityShots(0, 1000, false));
        EXPECT_EQ(LogLinesWith("Linearity shot 2:"), c.retake ? 2 : 1);
        ASSERT_EQ(m_lights.size(), beforeShot3);
        if (c.retake) {
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ(m_lights[4][k], std::floor(m_lights[3][k] * 550.0 / c.step + 0.5)) << k;
        }
        EXPECT_TRUE(ReadItem("Linearity").empty());
        EXPECT_EQ(cal.linearityLut, nullptr);
        m_calibration.reset();
    }
}

// A red channel reading 30 % above blue in shot 2: light 3 is scaled by 0.95 x red / blue and
// shot 2 taken once more; its step, far from 550, is then left alone, as the level check is
// made only while no ratio adjustment was.
TEST_F(TwoHalfLinearity, ARatioAdjustmentOfLightThreeRetakesShotTwoOnceWithoutTheLevelCheck) {
    CCameraCalibrationPC& cal = ReadyTwoHalf();
    m_sensor->SetResponse(0, 1, 1.3);
    m_gain = 605.0 / StepSum();
    m_onCancelCheck = [this] { return m_lights.size() == 6; };
    EXPECT_FALSE(cal.LinearityShots(0, 1000, false));
    EXPECT_EQ(LogLinesWith("Linearity shot 2:"), 2);
    EXPECT_EQ(LogLinesWith("Linearity shot 3:"), 1);
    ASSERT_EQ(m_lights.size(), 6u);
    EXPECT_EQ(m_lights[4][0], std::floor(m_lights[3][0] + 0.5f));
    EXPECT_EQ(m_lights[4][1], std::floor(m_lights[3][1] + 0.5f));
    EXPECT_NEAR(m_lights[4][2], m_lights[3][2] * 0.95 * 1.3, 1.0);
    // Shot 3 doubles the lights of the retaken shot 2.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(m_lights[5][k], 2 * m_lights[4][k]) << k;
}

// A sensor too weak to burn out: the series ends after the shot whose lights were clamped
// to 65534, and the table built from it is stored.
TEST_F(TwoHalfLinearity, TheSeriesEndsAfterTheShotWhoseLightsReachTheirLimit) {
    CCameraCalibrationPC& cal = ReadyTwoHalf();
    m_gain = 0.25;
    ASSERT_TRUE(cal.LinearityShots(0, 1000, false));
    EXPECT_EQ(LogLinesWith("Burned out"), 0);
    ASSERT_FALSE(m_lights.empty());
    const std::array<float, 3> last = m_lights.back();
    EXPECT_EQ(last[0], 65534.0f);
    // The shot before it had every light below the limit.
    const std::array<float, 3> before = m_lights[m_lights.size() - 2];
    for (float l : before) EXPECT_LT(l, 65534.0f);
    for (int s = 0; s < 24; ++s) {
        const std::string shot = "Linearity shot " + std::to_string(s) + ":";
        EXPECT_EQ(LogLinesWith(shot), s <= 9 ? (s == 2 ? 2 : 1) : 0) << s;
    }
    EXPECT_EQ(ReadItem("Linearity").size(), 4u + 130u * 4u);
}

}  // namespace linearity_shots_test
