// The camera back's command layer connected over the simulated bus to a simulated back, as the
// fuzz targets of the back's replies drive it; the caller connects it.
#pragma once

#include <memory>

#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"

namespace fuzz {

class CBackLink {
public:
    CBackLink(const std::shared_ptr<CSimulatedCameraBack>& back, CManualClock& clock)
        : m_bus(std::make_shared<CSimulatedBus>()), m_transport(m_bus), hw(nullptr) {
        m_bus->Attach(CDeviceID(0, 1), back);
        m_transport.SetDeviceID(CDeviceID(0, 1));
        hw.SetClock(&clock);
        hw.SetCommandLock(std::make_unique<CMutexPC>());
        hw.SetInterface(&m_transport);
    }

private:
    std::shared_ptr<CSimulatedBus> m_bus;
    CRecordingTransport m_transport;

public:
    CCameraHW hw;
};

} // namespace fuzz
