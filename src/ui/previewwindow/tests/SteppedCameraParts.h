// The preview window rig's parts with the desktop camera interface over a camera whose waits move
// the test's clock on instead of sleeping.
#pragma once

#include <functional>
#include <memory>

#include "camera/capture/CameraPC.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "testing/ManualClock.h"
#include "ui/previewwindow/PreviewCameraInterface.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

class CSteppedCamera : public CCameraPC {
public:
    explicit CSteppedCamera(CManualClock& clock, const std::function<void()>* onCardDirectory = nullptr)
        : CCameraPC(nullptr, nullptr, &clock), m_manual(clock), m_onCardDirectory(onCardDirectory) {}
    void OnIdle() override { m_manual.Advance(10); }
    // The test hears of the card directory's announcement before the desktop camera's own.
    void OnCardDirectoryChanged() override {
        if (m_onCardDirectory != nullptr && *m_onCardDirectory)
            (*m_onCardDirectory)();
        CCameraPC::OnCardDirectoryChanged();
    }
    // A fetcher of the test's (owned by the camera from then on).
    using CCamera::SetCaptureFetcher;

private:
    CManualClock& m_manual;
    const std::function<void()>* m_onCardDirectory;
};

class CSteppedCameraParts : public CTestParts {
public:
    std::unique_ptr<IPreviewCameraInterface> CreateCameraInterface() override {
        auto camera = std::make_unique<CSteppedCamera>(m_clock, &m_onCardDirectory);
        m_desktopCamera = camera.get();
        camera->GetHW()->SetClock(&m_clock);
        camera->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        return std::make_unique<CPreviewCameraInterface>(std::move(camera));
    }
    CManualClock m_clock;
    CSteppedCamera* m_desktopCamera = nullptr;
    // Called when the camera announces its card directory.
    std::function<void()> m_onCardDirectory;
};
