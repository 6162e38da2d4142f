// CTaskServerReadCalibrations: prepares a camera back's calibrations (its calibration files
// and the correction tables built from them) in the background, one client task per request.
#pragma once

#include <cstdint>

#include "tasks/TaskServer.h"

class CProgress;
class CProgressBackground;

// The camera's share: reads the back's calibration files and prepares its correction tables,
// observing cancellation through the reporter. False when the preparation failed.
class CCalibrationCamera {
public:
    virtual ~CCalibrationCamera() = default;
    virtual bool PrepareCalibrations(std::int32_t serial, CProgress* progress) = 0;
};

class CTaskContextCalibrations : public CTaskContext {
public:
    // serial: the back's serial number; a negative value makes the preparation ask the back.
    CTaskContextCalibrations(CCalibrationCamera* camera, std::int32_t serial)
        : CTaskContext(kTaskContextCalibrations), fSerial(serial), fCamera(camera) {}

    std::int32_t fSerial;
    CCalibrationCamera* fCamera;
};

// Result of a preparation that failed (returned false or threw).
constexpr std::uint16_t kCalibrationFailed = 1;

class CTaskServerReadCalibrations : public CTaskServer {
public:
    CTaskServerReadCalibrations();
    ~CTaskServerReadCalibrations() override;

    // A cancelled preparation ends done with the status "Cancelled"; a failed one ends with
    // kCalibrationFailed and the status "Calibration failed", so that its owner learns of it.
    void RunTask() override;
    void FinishTask(CTask* client) override;

private:
    CProgressBackground* fProgress;
};
