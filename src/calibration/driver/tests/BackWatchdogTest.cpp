#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "calibration/driver/tests/CalibrationRig.h"
#include "calibration/records/CalibrationStation.h"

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
