// The preferences sheet's view of a real camera and film scanner: what the preview window
// hands the sheet for its current device.
#pragma once

#include "ui/frame/PrefsDevices.h"

#include <functional>
#include <memory>
#include <utility>

class CCamera;
class CHWInterface;
class CScannerSCSI;
class IGammaRampDevice;
class IPreviewWindowLink;

class CPrefsDevicesAdapter : public IPrefsDevices {
public:
    // Any of the three may be null (no preview window, no camera, no scanner).
    CPrefsDevicesAdapter(IPreviewWindowLink* preview, CCamera* camera, CScannerSCSI* scanner)
        : m_pPreview(preview), m_pCamera(camera), m_pScanner(scanner) {}

    bool HasCurrentDevice() override;
    bool IsCameraDeviceSelected() override;
    bool HasCamera() override { return m_pCamera != nullptr; }
    // The preview window's camera-system test, with its three outputs in order (the camera's
    // capture state, the back type and the model code). Without one, nothing is reported.
    using CameraSystemTest = std::function<bool(int* state, int* backType, int* modelCode)>;
    void SetCameraSystemTest(CameraSystemTest test) { m_cameraSystemTest = std::move(test); }
    bool CanUpdateCameraSystem(int& family, int& kind, int& body) override;
    int GetCameraBodyCode() override;
    bool IsBodySelectable(bool restrictToAdapter, int bodyCode) override;
    int GetDefaultCameraDelay(int bodyCode) override;
    int GetCameraAdapter() override;
    int GetCameraBackType() override;
    void SetCameraBody(int bodyCode) override;
    bool DetachSimulatedCameraLink() override;
    void ReattachCameraLink() override;
    bool HasTimingPage() override;
    void ReadIdleTimers(std::uint16_t& lightOffMinutes, std::uint16_t& powerOff) override;
    void ApplyDefaultOutputProfiles() override;
    void ApplyPreferences() override;
    // The device-kind text of the scanner's interface when it is the SCSI interface.
    std::string GetConnectionText() override;

    // The preview window's monitor feedback facility: whether it exists, with whether its
    // gamma ramp can be set. Without one there is no facility.
    using MonitorFeedbackQuery = std::function<bool(bool* usable)>;
    void SetMonitorFeedbackQuery(MonitorFeedbackQuery query) { m_monitorFeedback = std::move(query); }
    bool HasMonitorFeedback() override;
    bool IsMonitorFeedbackUsable() override;
    // Where the gamma ramp test gets the screen's display from (none: the test fails).
    using ScreenRampSource = std::function<std::unique_ptr<IGammaRampDevice>()>;
    void SetScreenRampSource(ScreenRampSource source) { m_screenRamp = std::move(source); }
    // Reads the screen's ramp, writes a copy of it and then the ramp read; false when there is
    // no screen or any step fails.
    bool TestGammaRamp() override;

private:
    IPreviewWindowLink* m_pPreview;
    CCamera* m_pCamera;
    CScannerSCSI* m_pScanner;
    CHWInterface* m_pDetachedLink = nullptr;
    CameraSystemTest m_cameraSystemTest;
    MonitorFeedbackQuery m_monitorFeedback;
    ScreenRampSource m_screenRamp;
};
