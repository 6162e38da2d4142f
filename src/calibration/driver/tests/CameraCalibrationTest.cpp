#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"

namespace camera_calibration_test {

class CameraCalibrationObject : public CalibrationRig {};

TEST_F(CameraCalibrationObject, HoldsGeometryFramesAndDefaultsForATypeSevenBack) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    ASSERT_EQ(cal.backHW->GetCCDType(), 4);
    EXPECT_EQ(cal.RowLength(), cal.sensorGeometry.width);
    EXPECT_GT(cal.FrameSamples(), 1000000u);
    ASSERT_NE(cal.workFrame, nullptr);
    ASSERT_NE(cal.gainFrame, nullptr);
    ASSERT_NE(cal.darkFrame, nullptr);
    EXPECT_EQ(cal.ownsFrames, 1);
    EXPECT_NE(cal.calibrationRecord, nullptr);
    EXPECT_EQ(cal.backRecord528, nullptr);
    EXPECT_EQ(cal.bitmapWords, (cal.RowLength() + 31) / 32);
    const LightRecord white{0, 74, 282, 208, 350, 0};
    const LightRecord strong{0, 296, 338.4f, 249.6f, 525, 0};
    for (int c = 0; c < 6; ++c) {
        EXPECT_FLOAT_EQ(cal.lightRecords[kLightWhite][c], white[c]) << c;
        EXPECT_FLOAT_EQ(cal.lightRecords[kLightWhiteStrong][c], strong[c]) << c;
        EXPECT_FLOAT_EQ(cal.lightRecords[kLightWhiteVariant][c], white[c]) << c;
    }
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightGreen][2], 525);
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightBlue][3], 400);
    // 0.12 x (0 + 350) = 42 is below the floor.
    EXPECT_EQ(cal.integrationTime, 125u);
    EXPECT_EQ(cal.tilesAcross, (cal.RowLength() - cal.sensorGeometry.left - cal.sensorGeometry.right + 63) / 64);
}

TEST_F(CameraCalibrationObject, TheCameraKnowsItsCalibrationWhileItLives) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    CCamera* camera = cal.camera;
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetCalibration(), &cal);
    m_calibration.reset();
    EXPECT_EQ(camera->GetCalibration(), nullptr);
}

TEST_F(CameraCalibrationObject, LightParametersScaleTheRecordsAndTheBodyRaisesTheRatio) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    float parameters[24] = {};
    parameters[7] = 125.0f;
    for (int i = 8; i <= 12; ++i) parameters[i] = 2.0f;
    cal.backHW->SetBodyCode(18);
    cal.SetLightParameters(3, parameters, false);
    EXPECT_FLOAT_EQ(cal.lightRatioSquared, 1.236544f);
    EXPECT_EQ(cal.lightParameterId, 3);
    const float scale = cal.exposureScale;
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightWhite][2], 282 / (scale * 2.0f));
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightWhiteVariant][2], 0.0f);
    cal.backHW->SetBodyCode(17);
    cal.SetLightParameters(3, parameters, false);
    EXPECT_FLOAT_EQ(cal.lightRatioSquared, 1.0f);
    // The variant light box keeps the fifth channel in the variant record only.
    cal.SetLightParameters(4, parameters, true);
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightWhite][4], 0.0f);
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightWhiteVariant][4], 1800 / (2.0f * scale));
}

TEST_F(CameraCalibrationObject, WizardNumberTakesTheDigitsOfTheFirstLine) {
    const struct {
        const char* value;
        int number;
    } cases[] = {{"12ab3", 123}, {"\n45", 0}, {"7\r8", 7}, {"99999999999", 0x7FFF}, {"", 0}};
    for (const auto& c : cases) {
        WriteKeyFile(std::string("WIZARD ") + c.value + "\n");
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        EXPECT_EQ(cal.wizardNumber, c.number) << c.value;
        m_calibration.reset();
    }
}

TEST_F(CameraCalibrationObject, ExpectedNoiseRefusesImplausibleGains) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.adcGainValue = 100;
    cal.adcGainCode = 100;
    EXPECT_EQ(cal.ExpectedNoise(1000), -1.0);
    cal.adcGainValue = 200;
    EXPECT_GT(cal.ExpectedNoise(1000), 0.0);
    // Noise grows with the level, and with CCD type 4 the read noise is 23 electrons.
    CCameraBackParams params;
    params.backType = cal.backHW->GetCalibrationGeneration();
    const double g = params.GainFromCode(cal.adcGainCode);
    const double e = 94000.0 * (65535.0 / 200) / g;
    EXPECT_NEAR(cal.ExpectedNoise(0), 23 * 65535.0 / e, 1e-9);
    EXPECT_GT(cal.ExpectedNoise(30000), cal.ExpectedNoise(1000));
}

TEST_F(CameraCalibrationObject, RestartClearsTheRunButKeepsTheDefects) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.shotNumber = 5;
    cal.procedureTimers[2] = {7, 8, 9};
    cal.levelBitsHigh = 0x1234;
    cal.SetBad(10, 10, false);
    m_clock.Advance(4321);
    const std::uint32_t now = m_clock.Now();
    EXPECT_EQ(cal.Restart(), now);
    EXPECT_EQ(cal.shotNumber, -1);
    EXPECT_EQ(cal.procedureTimers[0].start, now);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(cal.procedureTimers[i].start, 0u);
        EXPECT_EQ(cal.procedureTimers[i].totalMs, 0u);
        EXPECT_EQ(cal.procedureTimers[i].count, 0u);
    }
    EXPECT_EQ(cal.levelBitsHigh, 0);
    EXPECT_TRUE(cal.IsBadPixel(10, 10));
    EXPECT_EQ(cal.blemishState.sensorKind, 4);
    EXPECT_EQ(cal.blemishState.detector, nullptr);
}

TEST_F(CameraCalibrationObject, StoredCalibrationIsJudgedByTheCodesInTheBacksEeprom) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    std::uint16_t gain = 0, offset = 0;
    ASSERT_TRUE(cal.backHW->ReadADCSettings(gain, offset));
    CalibrationHeader& h = cal.calibrationRecord->header;
    h.tag = kCalibrationTag;
    h.adcGainCode = gain;
    h.adcOffsetCode = offset;
    h.reserved184 = 0;
    struct Case {
        int version;
        int gainDelta, offsetDelta;
        bool current;
    };
    // Headers up to version 12 carry no codes; from 13 either code differing makes it stale.
    const Case cases[] = {{13, 0, 0, true}, {13, 0, 1, false}, {13, 1, 0, false}, {12, 1, 1, true}};
    for (const Case& c : cases) {
        h.version = static_cast<std::uint16_t>(c.version);
        h.adcGainCode = static_cast<std::uint16_t>(gain + c.gainDelta);
        h.adcOffsetCode = static_cast<std::uint16_t>(offset + c.offsetDelta);
        EXPECT_EQ(cal.IsStoredCalibrationCurrent(false), c.current) << c.version << " " << c.gainDelta << c.offsetDelta;
    }
    EXPECT_FALSE(cal.IsStoredCalibrationFlagged(false));
    h.reserved184 = 1;
    EXPECT_TRUE(cal.IsStoredCalibrationFlagged(false));
    h.reserved184 = 0;
    h.version = 5;  // no GAIN header: nothing to judge
    EXPECT_TRUE(cal.IsStoredCalibrationFlagged(false));
    EXPECT_TRUE(cal.IsStoredCalibrationCurrent(false));
}

TEST_F(CameraCalibrationObject, StoredHeaderFromFileIsTheOneReadBackFromTheBack) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    std::uint16_t gain = 0, offset = 0;
    ASSERT_TRUE(cal.backHW->ReadADCSettings(gain, offset));
    CalibrationRecord record;
    record.header.tag = kCalibrationTag;
    record.header.version = 13;
    record.header.adcGainCode = static_cast<std::uint16_t>(gain + 1);
    record.header.adcOffsetCode = offset;
    record.header.reserved184 = 0;
    std::uint8_t bytes[512];
    ASSERT_EQ(WriteCalibrationHeader(record, bytes, true), 512u);
    // The calibration file just written is not the read-back one.
    std::snprintf(cal.calibrationFileName.data(), cal.calibrationFileName.size(), "Back_%s.ccd", cal.backName.data());
    WriteItem(cal.calibrationFileName.data(), std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    CalibrationHeader out;
    EXPECT_EQ(cal.GetStoredHeader(&out, true), nullptr);
    EXPECT_TRUE(cal.IsStoredCalibrationFlagged(true));
    // A read-back file shorter than a header counts as none.
    WriteItem("ReadBack.ccd", std::string(reinterpret_cast<const char*>(bytes), 511));
    EXPECT_EQ(cal.GetStoredHeader(&out, true), nullptr);
    WriteItem("ReadBack.ccd", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    ASSERT_EQ(cal.GetStoredHeader(&out, true), &out);
    EXPECT_EQ(out.version, 13);
    EXPECT_FALSE(cal.IsStoredCalibrationCurrent(true));
    EXPECT_FALSE(cal.IsStoredCalibrationFlagged(true));
}

TEST_F(CameraCalibrationObject, SensitivityIsWrittenAsFourLittleEndianWords) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.adcGainCode = 0x0123;
    cal.adcOffsetCode = 0x0456;
    cal.SetSensitivity(0.5);
    const std::string expected("\x01\x00\x00\x00\x23\x01\x00\x00\x56\x04\x00\x00\x20\xA1\x07\x00", 16);
    EXPECT_EQ(ReadItem("Sensitivity.bin"), expected);
}

TEST_F(CameraCalibrationObject, BlemishStateMakesADefectAnalysisForKindsEightAndNine) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    for (int kind : {1, 3, 8, 9}) {
        cal.blemishState.counters[5] = 3;
        cal.blemishState.verdict = 0;
        InitBlemishState(&cal.blemishState, kind, &cal);
        EXPECT_EQ(cal.blemishState.sensorKind, kind == 1 ? 2 : kind);
        EXPECT_EQ(cal.blemishState.counters[5], 0);
        EXPECT_EQ(cal.blemishState.verdict, 1);
        EXPECT_EQ(cal.blemishState.detector != nullptr, kind >= 8) << kind;
        if (kind >= 8) {
            EXPECT_EQ(cal.blemishState.detector->Calibration(), &cal);
            EXPECT_EQ(cal.blemishState.detector->Verdict(), 255);
        }
    }
}

TEST_F(CameraCalibrationObject, BlemishThresholdsComeFromTheConnectedBack) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 8);
    CBlemish blemish(&cal);
    blemish.InitState(false, nullptr);
    const BlemishStateRecord* s = blemish.State();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pointWindow, 146);
    EXPECT_EQ(s->columnWindow, 40);
    EXPECT_EQ(s->adjacentPointsLimit, 10);
    const double countsPerMillivolt = 0.001 / cal.backHW->GetPixelValueScale();
    EXPECT_EQ(s->pointLimit, static_cast<int>(countsPerMillivolt * 9.0));
    EXPECT_EQ(s->columnCount, cal.sensorGeometry.width);
    EXPECT_EQ(s->badPixelMap, cal.badPixelMap.get());
}

TEST_F(CameraCalibrationObject, OtherFamiliesGetTheirOwnRecords) {
    {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLeica);
        EXPECT_EQ(cal.backHW->GetCCDType(), 7);
        EXPECT_NE(cal.backRecord528, nullptr);
        EXPECT_EQ(cal.calibrationRecord, nullptr);
        EXPECT_FLOAT_EQ(cal.lightRecords[kLightWhite][1], 52);
        EXPECT_FLOAT_EQ(cal.lightRecords[kLightRed][1], 80);
        EXPECT_EQ(cal.lightRecords[kLightWhiteStrong], cal.lightRecords[kLightWhite]);
        m_calibration.reset();
    }
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    ASSERT_NE(cal.colourRecord, nullptr);
    EXPECT_EQ(cal.calibrationRecord, nullptr);
    EXPECT_NE(cal.workFrame, nullptr);
    // A new run starts the colour record from its default entries.
    CK40ColorCalibrationRecord& stored = cal.colourRecord->stored;
    stored.entries.assign(6, {4100, {3.0f, 1.0f, 0.5f}, {}});
    stored.coefficients.fill(7.0f);
    cal.colourRecord->smearPerRow = 7.0f;
    cal.colourRecord->crosstalk.fill(7.0f);
    cal.ResetCalibrationRun("back", nullptr);
    // Nor does the shot correction of the new run keep the last run's smear and crosstalk.
    EXPECT_EQ(cal.colourRecord->smearPerRow, 0.0f);
    EXPECT_EQ(cal.colourRecord->crosstalk, (std::array<float, 9>{}));
    ASSERT_EQ(stored.entries.size(), 6u);
    EXPECT_EQ(stored.entries[0].temperature, 5400u);
    EXPECT_FLOAT_EQ(stored.entries[1].gains[2], 2.0761f);
    EXPECT_FLOAT_EQ(stored.entries[5].matrix[0], 1.6829f);
    EXPECT_EQ(stored.coefficients[12], 0.0f);
}

}  // namespace camera_calibration_test
