// The preview window rig's parts with the desktop camera interface over a camera whose waits move
// the test's clock on instead of sleeping.
#pragma once

#include <memory>

#include "camera/capture/CameraPC.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "testing/ManualClock.h"
#include "ui/previewwindow/PreviewCameraInterface.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

class CSteppedCamera : public CCameraPC {
public:
    explicit CSteppedCamera(CManualClock& clock) : CCameraPC(nullptr, nullptr, &clock), m_manual(clock) {}
    void OnIdle() override { m_manual.Advance(10); }
    // A fetcher of the test's (owned by the camera from then on).
    using CCamera::SetCaptureFetcher;

private:
    CManualClock& m_manual;
};

class CSteppedCameraParts : public CTestParts {
public:
    std::unique_ptr<IPreviewCameraInterface> CreateCameraInterface() override {
        auto camera = std::make_unique<CSteppedCamera>(m_clock);
        m_desktopCamera = camera.get();
        camera->GetHW()->SetClock(&m_clock);
        camera->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        return std::make_unique<CPreviewCameraInterface>(std::move(camera));
    }
    CManualClock m_clock;
    CSteppedCamera* m_desktopCamera = nullptr;
};
