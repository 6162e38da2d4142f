#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/commands/CameraHW.h"
#include "testing/SimulatedDevice.h"

namespace back_watchdog_test {

class BackWatchdog : public CalibrationRig {};

TEST_F(BackWatchdog, HaltedWatchdogAnswersReadyAndDoesNothing) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.watchdogState = 100;
    cal.SetWatchdogHalt(true);
    const std::size_t sent = m_back->Received().size();
    EXPECT_TRUE(cal.StepBackWatchdog());
    EXPECT_EQ(cal.watchdogState, 100);
    EXPECT_EQ(m_back->Received().size(), sent);
}

TEST_F(BackWatchdog, WaitsASecondAfterReconnecting) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.watchdogState = 200;
    cal.shotNumber = 4;
    cal.StepBackWatchdog();
    EXPECT_EQ(cal.shotNumber, -1);
    ASSERT_EQ(cal.watchdogState, 201);
    m_clock.Advance(400);
    cal.StepBackWatchdog();
    m_clock.Advance(400);
    cal.StepBackWatchdog();
    EXPECT_EQ(cal.watchdogState, 201);
    m_clock.Advance(200);
    cal.StepBackWatchdog();
    EXPECT_EQ(cal.watchdogState, 202);
}

TEST_F(BackWatchdog, AStatusReadBringsAQuietBackToReadyAndWatchesTheValues) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    m_back->SetStatusTimeline({{0, 1, 2, 0x0000}});
    EXPECT_FALSE(cal.StepBackWatchdog());  // 0 -> 100
    EXPECT_EQ(cal.watchdogState, 100);
    EXPECT_FALSE(cal.StepBackWatchdog());  // 100 -> 400
    EXPECT_EQ(cal.watchdogState, 400);
    EXPECT_EQ(cal.statusWatchValid, 1);
    EXPECT_TRUE(cal.StepBackWatchdog());  // ready: back body 250 and the light off
    EXPECT_EQ(cal.watchdogState, 100);
    EXPECT_EQ(cal.backHW->GetBodyCode(), 250);
    // The lowest and highest records follow the values seen.
    m_back->SetStatusTimeline({{0, 3, 2, 0x0000}});
    cal.StepBackWatchdog();
    EXPECT_EQ(cal.statusWatch[0][2], 1);
    EXPECT_EQ(cal.statusWatch[2][2], 3);
    // A back that reports its restart goes through the reconnection.
    m_back->SetStatusTimeline({{0, 1, 2, 0x0001}});
    cal.watchdogState = 100;
    EXPECT_FALSE(cal.StepBackWatchdog());
    EXPECT_EQ(cal.watchdogState, 200);
}

TEST_F(BackWatchdog, BlackBoxIdentityFromTheKeyFileAndTheBack) {
    WriteKeyFile("BLACKBOXID 0x12\n");
    {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        EXPECT_EQ(cal.GetBlackBoxId(true), 12);
        EXPECT_EQ(cal.GetBlackBoxId(false), 0xFFFF);
        cal.SetBlackBoxId(12, true);
        cal.SetBlackBoxId(13, true);
        std::string keys;
        EXPECT_TRUE(LookupCalibrationKey("BLACKBOXID", &keys));
        m_calibration.reset();
    }
    std::ifstream in(CalibrationFilePath());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The black box line is replaced, not added to.
    EXPECT_EQ(text, "BLACKBOXID 13\n");
    // Type 3 always offers the black box feature, but the back keeps no identifier to read;
    // a type-5 back without an active black box lacks the feature.
    for (const auto& [family, id] : {std::pair{kBackCalvex, 0xFFFF}, std::pair{kBackLeica, 0xFFFF}}) {
        CCameraCalibrationPC& cal = MakeCalibration(family);
        EXPECT_EQ(cal.GetBlackBoxId(false), id) << family;
        m_calibration.reset();
    }
}

// A restart seen in the status clears the command layer's restart mark; the step that makes
// the back ready forgets the body and, on a type-7 back from firmware 133 with a body attached,
// reads the body through the back again.
TEST_F(BackWatchdog, ReadyStepReadsTheBodyOfALaterBackAgain) {
    auto bodyReads = [this] {
        int n = 0;
        for (const SSimCommand& c : m_back->Received()) n += c.cdb[0] == 0x5A && (c.cdb[2] & 0x3F) == 0x25;
        return n;
    };
    {
        // (A type-7 back's debug log read takes the mark from its status again.)
        CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
        m_back->SetStatusTimeline({{0, 1, 2, 0x0001}});
        cal.watchdogState = 100;
        cal.backHW->State().statusBit0 = true;
        cal.StepBackWatchdog();
        EXPECT_EQ(cal.watchdogState, 200);
        EXPECT_FALSE(cal.backHW->State().statusBit0);
        m_calibration.reset();
    }
    {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        cal.watchdogState = 400;
        cal.blackBoxReady = 0;
        const int before = bodyReads();
        EXPECT_TRUE(cal.StepBackWatchdog());
        // One read belongs to setting the black box body, one to reading the body's status.
        EXPECT_EQ(bodyReads() - before, 2);
        // Once ready, the step reads nothing more.
        cal.watchdogState = 400;
        const int after = bodyReads();
        cal.StepBackWatchdog();
        EXPECT_EQ(bodyReads(), after);
    }
}

// The identity in the back: read through the black box body (a failed read is 0xFFFF), stored
// as id - 3 (0 below 3) in a type-5 or type-7 back's black box record.
TEST_F(BackWatchdog, BlackBoxIdentityInTheBack) {
    {
        CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
        cal.backHW->State().bodyCode = 99;
        EXPECT_EQ(cal.GetBlackBoxId(false), 0xFFFF);
        cal.backHW->State().bodyCode = 250;
        EXPECT_EQ(cal.GetBlackBoxId(false), 0);
        m_calibration.reset();
    }
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    for (const auto& [id, stored] : {std::pair{17, 14}, std::pair{3, 0}, std::pair{2, 0}, std::pair{300, 297 & 0xFF}}) {
        cal.SetBlackBoxId(static_cast<std::uint16_t>(id), false);
        EXPECT_EQ(cal.backHW->BlackBoxRecord().version, stored) << id;
    }
}

// The back's debug log goes to "DebugLog.txt": replaced or appended by the watchdog's flag, always
// appended after a shooter's shot, and the engine's text log is left alone.
TEST_F(BackWatchdog, BackDebugLogIsSavedBesideTheTextLog) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    m_back->SetPageField(0x21, 39, 4100, 4);  // 4096 bytes of text
    m_back->Buffer(90).assign(8192, 'q');
    auto saved = [] {
        std::ifstream in(CalibrationFirmwarePath("DebugLog.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::size_t lines = cal.LogLines().size();
    cal.blackBoxReady = 0;
    cal.WriteBackDebugLog();
    cal.WriteBackDebugLog();
    EXPECT_EQ(saved(), std::string(4096, 'q'));
    cal.WriteShotLog();
    EXPECT_EQ(saved(), std::string(8192, 'q'));
    cal.blackBoxReady = 1;
    cal.WriteBackDebugLog();
    EXPECT_EQ(saved().size(), 12288u);
    EXPECT_EQ(cal.LogLines().size(), lines);
}

}  // namespace back_watchdog_test
