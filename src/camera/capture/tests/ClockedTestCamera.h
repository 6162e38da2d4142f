// A camera on the test's manual clock, with the host answers every camera test gives the
// same way; the tests derive their cameras from it.
#pragma once

#include <cstdint>
#include <string>

#include "camera/capture/Camera.h"
#include "core/Stream.h"
#include "testing/ManualClock.h"

class CClockedTestCamera : public CCamera {
public:
    explicit CClockedTestCamera(CManualClock& clock, ICameraHostContext* context = nullptr)
        : CCamera(context), m_clock(clock) {}
    std::uint32_t GetTickCount() override { return m_clock.Now(); }
    std::string GetSoftwareName() override { return "Vantrel test"; }
    bool QueryOption4(CStream*&) override { return false; }
    bool QueryOption5(CStream*&) override { return false; }
    // Slot 14 closes the stream as the desktop camera does.
    void ReleaseStream(CStream* stream) override { delete stream; }

protected:
    CManualClock& m_clock;
};
