// The calibration shooter: a pool of two shot buffers filled ahead of time (pre-shots) by the
// shooter task on its own thread while the calibration computes on earlier shots. The driver
// requests a shot by number, looks it up, waits while it is pending, copies it and releases
// its slot; every access to the slots is made under the pool's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Mutex.h"
#include "tasks/CameraWorkerTasks.h"

class CCamera;
class CCameraCalibration;
class CTaskManager;

// The 32 parameter bytes of a shot: shot delay (ms, offset 0), the five black-box times
// (offset 4, channels 1 to 5 of the light record), whether the shot is lit (offset 24, for
// the driver's match) and whether the times are to be sent (offset 28).
struct ShotParameters {
    std::uint32_t shotDelay = 0;
    std::array<float, 5> blackBoxTimes{};
    std::uint8_t lit = 0;
    std::array<std::uint8_t, 3> carried{};
    std::uint8_t sendBlackBoxTimes = 0;
    std::array<std::uint8_t, 3> more{};
};
static_assert(sizeof(ShotParameters) == 32);

// The parameters of a shot with the light record (null: no light) and integration time; the
// times are sent unless the station has no black box.
ShotParameters MakeShotParameters(const float* light, std::uint32_t integration, bool sendTimes);

struct ShotSlot {
    std::int32_t shotNumber = -1;  // -1 free (or released)
    ShotParameters parameters;
    std::uint16_t* buffer = nullptr;  // owned by the pool
    std::int32_t result = 0;          // 1 pending, 0 success, else the shot's error
    std::uint8_t inUse = 0;           // set from the request until the shot is taken
};

// Pacing of successive exposures (camera clock).
inline constexpr std::uint32_t kShooterShotSpacingMs = 1800;

class CCalibrationShooter : public CCalibrationShotDriver {
public:
    CCalibrationShooter() = default;
    CCalibrationShooter(const CCalibrationShooter&) = delete;
    CCalibrationShooter& operator=(const CCalibrationShooter&) = delete;
    // Stops the task (when it runs) and frees the lock, the task and the buffers.
    ~CCalibrationShooter() override;

    // Takes a free slot (one that holds no shot, taken or not, that was not released) for the
    // shot; false when none is free (nothing is posted then).
    bool RequestShot(std::int32_t shotNumber, const ShotParameters& parameters);
    // A copy of the slot holding the shot; its result reads 1 while the shot is being taken.
    bool GetShot(std::int32_t shotNumber, ShotSlot* copy);
    bool ReleaseShot(std::int32_t shotNumber);
    // Collects the task's reply without waiting; true while a request is unanswered.
    bool PollReply();

    // Task thread: takes the requested shot with the smallest number.
    int TakeCalibrationShot() override { return TakeNextShot(); }
    int TakeNextShot();
    // The in-use slot with the smallest shot number, made the current shot; -1 when none.
    int SelectNextSlot();
    // Exposes and reads one shot into the slot's buffer: 0 or the capture error.
    int CaptureShot(int slot);

    CCamera* camera = nullptr;
    CTaskManager* taskManager = nullptr;
    CCameraCalibration* calibration = nullptr;  // logs each shot when set
    std::unique_ptr<CXMutex> lock;
    std::unique_ptr<CTaskCalibrationShooter> task;
    std::uint32_t nextShotTime = 0;
    std::int32_t slotCount = 2;
    std::array<ShotSlot, 2> slots{};
    std::int32_t currentShot = -1;
    bool busy = false;
    std::size_t samplesPerShot = 0;
    bool launched = false;
};

// Fills the pool for `camera` (its task manager must be set), allocates two buffers of
// `samplesPerShot` samples, and launches the shooter task; false when any of it fails.
bool CreateCalibrationShooter(CCalibrationShooter* pool, CCamera* camera, CTaskManager* manager,
                              std::size_t samplesPerShot);
