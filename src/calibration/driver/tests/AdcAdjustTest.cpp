#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"
#include "testing/SimulatedBackSensor.h"

namespace adc_adjust_test {

// A type-7 back whose black level and signal the test computes from the codes the calibration
// has written, at every exposure.
class AdcAdjust : public CalibrationRig {
protected:
    CCameraCalibrationPC& Ready() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->Attach(*m_back, kBackLater);
        m_sensor->SetLightSource([this] {
            const CCameraCalibration& c = *m_calibration;
            m_codes.push_back({c.adcGainCode, c.adcOffsetCode});
            if (m_blackOf) m_sensor->SetBlack(m_blackOf(c.adcOffsetCode));
            const LightRecord& l = c.lightRecords[kLightLevels];
            const double lit = l[1] + l[2] + l[3] + l[4] > 0 ? 1.0 : 0.0;
            // The signal follows the gain of the written code (the params' own conversion).
            const double signal = m_signalOf ? m_signalOf(m_params.GainFromCode(c.adcGainCode)) : 0.0;
            return std::array<double, 6>{0, lit * signal / c.integrationTime, 0, 0, 0, 0};
        });
        for (int b = 0; b < 4; ++b) m_sensor->SetResponse(b, 1, 1.0);
        cal.noBlackBox = 1;
        m_params.backType = 4;  // gain 10^(code x 0.035 / 20), offset code = mV
        std::fill(cal.gainFrame, cal.gainFrame + cal.FrameSamples(), std::uint16_t{0x8000});
        return cal;
    }
    void PrintLog() const {
        for (const std::string& line : m_calibration->LogLines()) std::printf("%s\n", line.c_str());
    }

    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    CCameraBackParams m_params;
    std::function<int(int offsetCode)> m_blackOf;
    std::function<double(double gain)> m_signalOf;
    std::vector<std::array<int, 2>> m_codes;
};

TEST_F(AdcAdjust, TheOffsetIsMovedUntilTheBlackLevelMeetsItsTargetOrTheReasonIsKept) {
    struct Case {
        const char* name;
        std::function<int(int)> blackOf;  // black level of an offset code (mV)
        bool ok;
        int error;
        std::size_t shots;
    };
    const std::vector<Case> cases = {
        // From the class default of 100 mV, the measured slope takes it to 80 mV.
        {"linear", [](int code) { return 600 + 10 * code; }, true, 0, 3},
        {"too high", [](int) { return 6100; }, false, 1, 1},
        // Raised by 1100 x 0.0625 mV a shot and clamped at 255 mV, where nothing is left to raise.
        {"too low", [](int) { return 300; }, false, 2, 4},
        {"below", [](int) { return 1000; }, false, 3, 7},
        {"above", [](int) { return 2000; }, false, 5, 7},
        {"straddling", [](int code) { return code < 60 ? 1000 : 1800; }, false, 9, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCameraCalibrationPC& cal = Ready();
        m_blackOf = c.blackOf;
        cal.integrationTime = 77;
        EXPECT_EQ(cal.AdjustAdcOffset(m_params, 1000, true), c.ok);
        EXPECT_EQ(cal.adcErrorCode, c.error);
        EXPECT_EQ(m_codes.size(), c.shots);
        EXPECT_EQ(cal.integrationTime, 77u);
        EXPECT_EQ(LogLinesWith("Adjust ADC Offset   = "), 1);
        int highest = 0;
        for (const auto& codes : m_codes) highest = std::max(highest, codes[1]);
        EXPECT_LE(highest, 255);
        if (c.ok) {
            EXPECT_NEAR(cal.blackLevel, 1400, 69);
        }
        if (c.error == 2) {
            EXPECT_EQ(highest, 255);
        }
        m_codes.clear();
        m_calibration.reset();
    }
}

TEST_F(AdcAdjust, TheGainIsFittedToTheFullWellAndTheWhiteTarget) {
    struct Case {
        const char* name;
        int version, paramsType;
        double burnOut, white;  // counts at gain 1 of the unit-gain shot and of the white shots
        bool headroom;
        int ok;  // -1: either
        std::size_t shots;
        const char* line;
    };
    // (The shots measure 0.9922 of the sensor's counts.)
    const std::vector<Case> cases = {
        // The unit-gain shot must reach 10001.
        {"dim", 14, 4, 8000, 10770, false, 0, 1, "AdcGainAdjustShot() failed!"},
        // Saturation 30000 at gain 1.0: 72088.5 / 30000.
        {"fitted", 14, 4, 30236, 0, false, -1, 0, "ADC gain set to 2.40 ("},
        // The white shots bring the greens onto 31232 within 1.5 %.
        {"converging", 14, 3, 30000, 10770, false, 1, 0, "Sensitivity 31232 / "},
        // Headroom: the target x 1.33 (1.47 old style) and no shot after the first white one, whose
        // level still corrects the gain.
        {"headroom", 14, 3, 30000, 10770, true, -1, 2, "(41539)"},
        {"headroom old", 13, 3, 30000, 10770, true, -1, 2, "(34273)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCameraCalibrationPC& cal = Ready();
        m_params.backType = c.paramsType;
        m_blackOf = [](int) { return 1000; };
        m_signalOf = [&c, this](double gain) {
            const bool burnOut = m_calibration->lightRecords[kLightLevels][1] == 5000.0f;
            return (burnOut ? c.burnOut : c.white) * gain;
        };
        cal.calibrationRecord->header.tag = kCalibrationTag;
        cal.calibrationRecord->header.version = static_cast<std::uint16_t>(c.version);
        std::uint16_t startGain = 0, startOffset = 0;
        m_params.GetCodes(&startGain, &startOffset);
        const bool ok = cal.AdcGainAdjustShot(m_params, 0, 1000, c.headroom);
        if (c.ok >= 0) {
            EXPECT_EQ(ok, c.ok == 1);
        }
        if (c.shots != 0) {
            EXPECT_EQ(m_codes.size(), c.shots);
        }
        EXPECT_EQ(LogLinesWith(c.line), 1);
        if (std::string(c.name) == "fitted") {
            EXPECT_NEAR(cal.adcGainValue, 30000, 3);
        }
        if (c.headroom) {
            // Its one white shot, below the raised target, still raises the gain it was taken at.
            ASSERT_FALSE(m_codes.empty());
            EXPECT_GT(m_params.GainFromCode(cal.adcGainCode) / m_params.GainFromCode(m_codes.back()[0]), 1.05);
            // Without the new style's fitted gain, the unit-gain shot hands back the parameters' gain.
            if (c.version < 14) {
                EXPECT_EQ(m_codes.back()[0], startGain);
            }
        }
        if (c.ok == 1) {
            EXPECT_TRUE(cal.IsAdcGainCodeValid());
            EXPECT_NEAR(m_params.GainFromCode(cal.adcGainCode), 2.9, 0.05);
        }
        if (HasFailure()) PrintLog();
        m_codes.clear();
        m_calibration.reset();
    }
}

// A type-3 back: the tolerance is trunc(0.002 / pixel value scale) levels around `blackTarget`.
TEST_F(AdcAdjust, TypeThreeBlackLevelsMustLieStrictlyInsideTheTolerance) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
    layout.syncColumn = true;
    m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
    m_sensor->Attach(*m_back, kBackCalvex);
    m_back->SetStatusTimeline({{0, 1, 3, 0}});  // ready for a picture
    std::vector<int> blacks;
    m_sensor->SetLightSource([&] {
        m_codes.push_back({cal.adcGainCode, cal.adcOffsetCode});
        m_sensor->SetBlack(blacks.empty() ? 1100 : blacks[std::min(m_codes.size(), blacks.size()) - 1]);
        return std::array<double, 6>{};
    });
    cal.noBlackBox = 1;
    const int tolerance = static_cast<int>(0.002 / cal.backHW->GetPixelValueScale());
    ASSERT_EQ(tolerance, 102);
    // The offset code: a magnitude of 255 for 300 mV, 0x100 for a negative sign.
    struct Case {
        std::vector<int> blacks;  // of the shots in turn
        int startOffsetCode;
        bool ok;
        int error;
        std::size_t shots;
        int lastOffsetCode;
    } cases[] = {
        {{1202, 1201}, 17, true, 0, 2, 16},
        {{998, 999}, 17, true, 0, 2, 18},
        {{6100}, 17, false, 1, 1, 17},
        // Raised 100 mV a shot up to +300 mV (code 255), where it stays: no further reason.
        {{300}, 17, false, 10, 5, 255},
        // -20 mV reading dark is raised to +80 mV; -70.6 mV (code 316) gives up at once.
        {{300, 1150}, 0x100 | 17, true, 0, 2, 68},
        {{300}, 0x100 | 60, false, 2, 1, 0x100 | 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blacks.front() << " from code " << c.startOffsetCode);
        blacks = c.blacks;
        m_codes.clear();
        CCameraBackParams params;
        params.backType = 2;
        params.SetCodes(40, static_cast<std::uint16_t>(c.startOffsetCode));
        EXPECT_EQ(cal.AdjustAdcOffset(params, 1000, false), c.ok);
        EXPECT_EQ(cal.adcErrorCode, c.error);
        ASSERT_EQ(m_codes.size(), c.shots);
        EXPECT_EQ(m_codes.back()[1], c.lastOffsetCode);
        EXPECT_EQ(cal.blackLevel, c.blacks.back());
    }

    // A hot column already marked bad stays out of the black level.
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    for (int y = top; y < bottom; ++y) m_sensor->AddHotPixel(left + 50, y);
    cal.SetBadColumn(left + 50, 1, 0);
    ASSERT_TRUE(cal.IsBadPixel(left + 50, top + 10));
    blacks = {1201};
    m_codes.clear();
    CCameraBackParams params;
    params.backType = 2;
    params.SetCodes(40, 17);
    EXPECT_TRUE(cal.AdjustAdcOffset(params, 1000, false));
    EXPECT_EQ(cal.blackLevel, 1201);
}

TEST_F(AdcAdjust, TheOffsetScanShootsEveryOffsetAroundTheCurrentOneAndPutsTheCodesBack) {
    struct Case {
        int offset;
        int first, last;
    };
    for (const Case& c : {Case{250, 235, 255}, Case{10, 0, 25}}) {
        SCOPED_TRACE(c.offset);
        CCameraCalibrationPC& cal = Ready();
        cal.integrationTime = 77;
        std::vector<std::array<int, 3>> written;  // gain, offset and integration time of every exposure
        m_sensor->SetLightSource([&] {
            const CCameraHW::SBackInfo* info = m_calibration->backHW->GetBackInfo();
            written.push_back({info->sensorValue4, info->sensorValue3,
                               static_cast<int>(m_calibration->integrationTime)});
            return std::array<double, 6>{};
        });
        m_params.SetCodes(40, static_cast<std::uint16_t>(c.offset));
        const std::size_t linesBefore = cal.LogLines().size();
        cal.ScanAdcOffset(m_params);
        ASSERT_EQ(written.size(), static_cast<std::size_t>(c.last - c.first + 1));
        for (std::size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(written[i][0], 190) << i;  // the scan gain of a type-7 back
            EXPECT_EQ(written[i][1], c.first + static_cast<int>(i)) << i;
            EXPECT_EQ(written[i][2], 12000) << i;
        }
        const CCameraHW::SBackInfo* info = cal.backHW->GetBackInfo();
        EXPECT_EQ(info->sensorValue4, 40);
        EXPECT_EQ(info->sensorValue3, c.offset);
        EXPECT_EQ(cal.integrationTime, 77u);
        int scanned = 0;
        for (std::size_t i = linesBefore; i < cal.LogLines().size(); ++i) {
            char expected[32];
            std::snprintf(expected, sizeof expected, " offset     = %d  level = ", c.first + scanned);
            if (cal.LogLines()[i].rfind(expected, 0) == 0) ++scanned;
        }
        EXPECT_EQ(scanned, c.last - c.first + 1);
        m_calibration.reset();
    }
}

TEST_F(AdcAdjust, ResettingTheCorrectionDataAppliesTheStoredLinearityAgain) {
    CCameraCalibrationPC& cal = Ready();
    cal.darkFrame[10] = 123;
    cal.gainFrame[10] = 7;
    cal.calibrationRecord->header.tag = kCalibrationTag;
    cal.calibrationRecord->header.version = 14;
    cal.calibrationRecord->header.blackTolerance = 5;
    cal.calibrationRecord->header.channelGain = {1, 2, 3};
    const int width = cal.sensorGeometry.width;
    cal.sensorGeometry.width = 100;
    std::uint16_t table[3 * 2] = {0, 0, 30000, 33000, 0xFFFF, 0xFFFF};
    cal.WriteLinearitySection(table, 3, 1);
    cal.ResetCorrectionData();
    EXPECT_EQ(cal.darkFrame[10], 0);
    EXPECT_EQ(cal.gainFrame[10], 0x8000);
    EXPECT_EQ(cal.calibrationRecord->header.blackTolerance, 0);
    EXPECT_EQ(cal.calibrationRecord->header.channelGain, (std::array<std::uint16_t, 3>{0, 0, 3}));
    EXPECT_EQ(cal.sensorGeometry.width, width);
    ASSERT_NE(cal.linearityLut, nullptr);
    EXPECT_NEAR(cal.linearityLut[30000], 33000, 2);
}

// A re-adjustment needs a version-20 record not re-adjusted before and the back's stored file:
// without them it ends with false before the back is rebooted or written.
TEST_F(AdcAdjust, ReadjustingTheGainRefusesRecordsItCannotRewriteBeforeAnyReboot) {
    const struct {
        const char* name;
        int version, statusFlags;
        const char* line;  // logged once, or null
    } cases[] = {
        {"older record", 14, 0, nullptr},
        {"re-adjusted before", 20, 1, nullptr},
        {"measured before", 20, 2, nullptr},
        {"no stored file", 20, 0, "ReadBack.ccd not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCameraCalibrationPC& cal = Ready();
        m_params.backType = 3;
        m_blackOf = [](int) { return 1000; };
        // The unit-gain and white shots of the gain fit, then linearity shots in steps of 8000.
        m_signalOf = [this](double gain) {
            const float l1 = m_calibration->lightRecords[kLightLevels][1];
            if (l1 == 5000.0f) return 30000.0 * gain;
            if (l1 == 195.0f) return 10770.0 * gain;
            return std::round(l1 / 380.0f) * 8000.0;
        };
        CalibrationHeader& h = cal.calibrationRecord->header;
        h.tag = kCalibrationTag;
        h.version = static_cast<std::uint16_t>(c.version);
        h.statusFlags = static_cast<std::uint16_t>(c.statusFlags);
        EXPECT_FALSE(cal.ReadjustAdcGain(m_params, 3, nullptr));
        EXPECT_EQ(LogLinesWith("Re-adjust ADC gain of camera back"), 1);
        EXPECT_EQ(LogLinesWith("ADC Counts Gain="), 1);
        if (c.line) {
            EXPECT_EQ(LogLinesWith(c.line), 1);
            EXPECT_EQ(h.statusFlags & 1, 1);
            EXPECT_FALSE(cal.calibrationRecord->linearityPoints.empty());  // re-measured
        } else {
            EXPECT_EQ(h.statusFlags, c.statusFlags);
        }
        EXPECT_TRUE(m_back->CommandsWithOpcode(0xD0).empty());
        if (HasFailure()) PrintLog();
        m_codes.clear();
        m_calibration.reset();
    }
}

// With the back's stored file the re-adjusted record, with its re-measured linearity points,
// is written into the back after its reboot; the back's answer is the result, so a refused
// write is no re-adjustment.
TEST_F(AdcAdjust, ReadjustingTheGainFailsWhenTheBackRefusesTheWrite) {
    {
        CCameraCalibrationPC& cal = Ready();
        m_params.backType = 3;
        m_blackOf = [](int) { return 1000; };
        m_signalOf = [this](double gain) {
            const float l1 = m_calibration->lightRecords[kLightLevels][1];
            if (l1 == 5000.0f) return 30000.0 * gain;
            if (l1 == 195.0f) return 10770.0 * gain;
            return std::round(l1 / 380.0f) * 8000.0;
        };
        // A small version-20 record stands for the one the back holds.
        CalibrationRecord& record = *cal.calibrationRecord;
        record = CalibrationRecord{};
        InitCalibrationRecord(&record, 3);
        record.header.version = 20;
        record.header.width = 64;
        record.header.height = 16;
        record.header.blackTopRowCount = 0;
        record.header.readoutChannels = 2;
        record.header.packedGainBase = 0;
        record.blackRows.assign(64 * 16, 3);
        record.gainRows.assign(64 * 16, 31000);
        record.darkRow.assign(64, 5);
        // Room for the ten points the re-measurement gives.
        std::vector<std::uint16_t> before;
        for (int i = 0; i < 10; ++i) before.insert(before.end(), {std::uint16_t(i * 7000), std::uint16_t(i * 7000)});
        record.linearityPoints = before;
        record.luts[0].assign(65536, 11);
        record.luts[1].assign(65536, 12);
        std::vector<std::uint8_t> stored(1 << 20);
        stored.resize(WriteCalibrationRecord(&record, stored.data(), stored.size(), nullptr));
        ASSERT_GT(stored.size(), 512u);
        WriteItem("ReadBack.ccd", std::string(stored.begin(), stored.end()));
        m_back->FailNext(0x2A);
        EXPECT_FALSE(cal.ReadjustAdcGain(m_params, 3, nullptr));
        EXPECT_EQ(m_back->CommandsWithOpcode(0xD0).size(), 1u);  // rebooted, then refused
        EXPECT_EQ(LogLinesWith("ReadjustAdcGain: writing to the back failed (254)"), 1);
        // The merged record was kept in the store before the back was asked.
        EXPECT_EQ(ReadItem("ReadBack.ccd").size(), stored.size());
        // The re-measured linearity points are in it, in the room of the points it held.
        const std::string file = ReadItem("ReadBack.ccd");
        const std::vector<std::uint8_t> bytes(file.begin(), file.end());
        const CalibrationHeader& h = record.header;
        ASSERT_EQ(h.linearityPointCount, 10u);
        ASSERT_GE(bytes.size(), std::size_t(h.linearityOffset) + 40);
        std::vector<std::uint16_t> inFile(20);
        for (std::size_t i = 0; i < inFile.size(); ++i)
            inFile[i] = std::uint16_t(bytes[h.linearityOffset + 2 * i] | bytes[h.linearityOffset + 2 * i + 1] << 8);
        EXPECT_EQ(inFile, record.linearityPoints);
        EXPECT_NE(inFile, before);
        EXPECT_EQ(h.storedChecksum, CalibrationChecksum(bytes.data(), bytes.size()));
        if (HasFailure()) PrintLog();
    }
}

}  // namespace adc_adjust_test
