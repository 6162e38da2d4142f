// The preferences sheet's view of a real camera and film scanner: what the preview window
// hands the sheet for its current device.
#pragma once

#include "ui/frame/PrefsDevices.h"

class CCamera;
class CHWInterface;
class CScannerSCSI;
class IPreviewWindowLink;

class CPrefsDevicesAdapter : public IPrefsDevices {
public:
    // Any of the three may be null (no preview window, no camera, no scanner).
    CPrefsDevicesAdapter(IPreviewWindowLink* preview, CCamera* camera, CScannerSCSI* scanner)
        : m_pPreview(preview), m_pCamera(camera), m_pScanner(scanner) {}

    bool HasCurrentDevice() override;
    bool IsCameraDeviceSelected() override;
    bool HasCamera() override { return m_pCamera != nullptr; }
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
    // The device-kind text of the scanner's interface when it is the SCSI interface.
    std::string GetConnectionText() override;

private:
    IPreviewWindowLink* m_pPreview;
    CCamera* m_pCamera;
    CScannerSCSI* m_pScanner;
    CHWInterface* m_pDetachedLink = nullptr;
};
