// The calibration shooter on its task thread, over the simulated back on the manual clock:
// order of the requested shots, exposure pacing and the slot life cycle.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "calibration/driver/CalibrationShotTask.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "tasks/TaskManagerPC.h"
#include "testing/SimulatedBackSensor.h"

namespace calibration_shot_task_test {

// The transport with the clock time of every command.
class CTimedTransport : public CRecordingTransport {
public:
    CTimedTransport(std::shared_ptr<CSimulatedBus> bus, CManualClock& clock) : CRecordingTransport(std::move(bus)), m_clock(clock) {}
    std::int16_t SendCommand(const std::uint8_t cdb[], std::uint32_t dataLength, void* data, bool async) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_times.emplace_back(m_clock.Now(), cdb[0]);
        }
        return CRecordingTransport::SendCommand(cdb, dataLength, data, async);
    }
    std::vector<std::pair<std::uint32_t, std::uint8_t>> Times() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }

private:
    CManualClock& m_clock;
    std::mutex m_mutex;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> m_times;
};

class CalibrationShotTask : public CalibrationRig {
protected:
    void SetUp() override {
        CalibrationRig::SetUp();
        auto timed = std::make_unique<CTimedTransport>(m_bus, m_clock);
        m_timed = timed.get();
        m_transport = std::move(timed);
        m_transport->SetDeviceID(CDeviceID(0, 1));
    }
    // A type-7 back with its sensor, and a shooter over its camera.
    CCameraCalibrationPC& Ready() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        CSimulatedBackSensor::SLayout layout;
        layout.width = cal.RowLength();
        layout.height = cal.RowCount();
        int top = 0, left = 0, bottom = 0, right = 0;
        cal.GetActiveArea(&top, &left, &bottom, &right);
        layout.top = top, layout.left = left, layout.bottom = bottom, layout.right = right;
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->SetAdcCodes(0, 50);
        m_sensor->Attach(*m_back, kBackLater);
        return cal;
    }
    // Waits (real time) until the shot is no longer pending.
    int WaitForShot(CCalibrationShooter& pool, int number) {
        ShotSlot slot;
        for (int turn = 0; turn < 20000; ++turn) {
            if (pool.GetShot(number, &slot) && slot.result != 1) return slot.result;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 1;
    }
    std::vector<std::uint32_t> TimesOf(std::uint8_t opcode) {
        std::vector<std::uint32_t> times;
        for (const auto& [time, op] : m_timed->Times())
            if (op == opcode) times.push_back(time);
        return times;
    }

    CTimedTransport* m_timed = nullptr;
    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    CTaskManagerPC m_manager;
};

TEST_F(CalibrationShotTask, SmallestNumberFirstAndExposuresPaced) {
    CCameraCalibrationPC& cal = Ready();
    CCalibrationShooter pool;
    ASSERT_TRUE(CreateCalibrationShooter(&pool, m_camera.get(), &m_manager, cal.FrameSamples()));
    ShotParameters parameters;
    parameters.shotDelay = 250;
    ASSERT_TRUE(pool.RequestShot(7, parameters));
    ASSERT_TRUE(pool.RequestShot(6, parameters));
    EXPECT_TRUE(pool.PollReply());
    EXPECT_EQ(WaitForShot(pool, 6), 0);
    EXPECT_EQ(WaitForShot(pool, 7), 0);
    const std::vector<std::uint32_t> exposures = TimesOf(0xE1);
    ASSERT_EQ(exposures.size(), 2u);
    EXPECT_EQ(m_sensor->ShotsTaken(), 2u);
    // The first read follows the end of the first capture; the next exposure waits 1800 ms.
    std::uint32_t firstRead = 0;
    for (const auto& [time, op] : m_timed->Times())
        if (op == 0x28 && time >= exposures[0]) {
            firstRead = time;
            break;
        }
    ASSERT_NE(firstRead, 0u);
    EXPECT_GE(exposures[1], firstRead + kShooterShotSpacingMs);
    // Shot 6 was taken first: its buffer holds the first picture the sensor made.
    ShotSlot six, seven;
    ASSERT_TRUE(pool.GetShot(6, &six));
    ASSERT_TRUE(pool.GetShot(7, &seven));
    EXPECT_NE(six.buffer, seven.buffer);
    for (int turn = 0; turn < 5000 && pool.PollReply(); ++turn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(pool.PollReply());
}

TEST_F(CalibrationShotTask, ATakenShotKeepsItsSlotUntilReleased) {
    CCalibrationShooter pool;
    pool.lock = std::make_unique<CMutexPC>();
    ShotParameters parameters;
    EXPECT_TRUE(pool.RequestShot(1, parameters));
    EXPECT_TRUE(pool.RequestShot(2, parameters));
    EXPECT_FALSE(pool.RequestShot(3, parameters));
    // Shot 1 taken (result stored, in-use cleared) but not yet copied: still refused.
    pool.slots[0].inUse = 0;
    pool.slots[0].result = 0;
    EXPECT_FALSE(pool.RequestShot(3, parameters));
    EXPECT_TRUE(pool.ReleaseShot(1));
    EXPECT_FALSE(pool.ReleaseShot(1));
    EXPECT_TRUE(pool.RequestShot(3, parameters));
    // A lookup while the task has stored a result but not yet cleared the in-use flag reads 1.
    pool.slots[1].result = 0;
    ShotSlot copy;
    ASSERT_TRUE(pool.GetShot(2, &copy));
    EXPECT_EQ(copy.result, 1);
    EXPECT_FALSE(pool.GetShot(9, &copy));
    // A shot released while pending is taken next (its number -1 is the smallest).
    EXPECT_TRUE(pool.ReleaseShot(3));
    EXPECT_EQ(pool.SelectNextSlot(), 0);
    EXPECT_EQ(pool.currentShot, -1);
    pool.slots[0].inUse = 0;
    pool.slots[1].inUse = 0;
    EXPECT_EQ(pool.TakeNextShot(), -2);  // nothing requested
}

}  // namespace calibration_shot_task_test

namespace calibration_shot_task_test {

TEST_F(CalibrationShotTask, TheCalibrationMakesItsShooterWhenTheKeyAsksForIt) {
    CCameraCalibrationPC& cal = Ready();
    EXPECT_FALSE(cal.HasCalibrationShooter());
    m_camera->SetTaskManager(&m_manager);
    {
        CCameraCalibrationPC without(m_camera.get(), Folder(), "");
        EXPECT_FALSE(without.HasCalibrationShooter());
    }
    WriteKeyFile("USECALIBRATIONSHOOTER\n");
    if (m_manager.GetWorkerCount() < 2) GTEST_SKIP() << "one processor";
    CCameraCalibrationPC with(m_camera.get(), Folder(), "");
    ASSERT_TRUE(with.HasCalibrationShooter());
    ShotParameters parameters;
    ASSERT_TRUE(with.calibrationShooter->RequestShot(0, parameters));
    EXPECT_EQ(WaitForShot(*with.calibrationShooter, 0), 0);
}

}  // namespace calibration_shot_task_test

namespace calibration_shot_task_test {

TEST_F(CalibrationShotTask, TheNextShotIsTakenAheadAndUsedByTheDriver) {
    Ready();
    m_camera->SetTaskManager(&m_manager);
    WriteKeyFile("USECALIBRATIONSHOOTER\n");
    if (m_manager.GetWorkerCount() < 2) GTEST_SKIP() << "one processor";
    CCameraCalibrationPC cal(m_camera.get(), Folder(), "");
    ASSERT_TRUE(cal.HasCalibrationShooter());
    cal.noBlackBox = 1;
    cal.integrationTime = 250;
    const float lightsOff[6] = {};
    const ShotParameters next = MakeShotParameters(lightsOff, 250, false);
    EXPECT_TRUE(cal.Shoot(-1, 0, 1000, false, false, &next));
    EXPECT_EQ(cal.shooterShotCount, 1);
    EXPECT_TRUE(cal.Shoot(-1, 0, 1000, false, false, nullptr));
    ASSERT_FALSE(cal.LogLines().empty());
    EXPECT_NE(cal.LogLines().back().find(" PreShShotId(1)"), std::string::npos) << cal.LogLines().back();
    EXPECT_EQ(TimesOf(0xE1).size(), 2u);  // the second shot was the shooter's
    // A pre-shot of another integration time is dropped, and the shot taken anew.
    EXPECT_TRUE(cal.Shoot(-1, 0, 1000, false, false, &next));
    cal.integrationTime = 300;
    EXPECT_TRUE(cal.Shoot(-1, 0, 1000, false, false, nullptr));
    EXPECT_EQ(TimesOf(0xE1).size(), 5u);  // shot, pre-shot 2 (dropped), shot
    bool removed = false;
    for (const std::string& line : cal.LogLines()) removed = removed || line.rfind("Removed PreShot 2: 250 (0, 0, 0, 0, 0)", 0) == 0;
    EXPECT_TRUE(removed);
}

}  // namespace calibration_shot_task_test
