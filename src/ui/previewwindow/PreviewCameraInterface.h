// CPreviewCameraInterface: the preview window's camera interface over the desktop camera
// object: the device manager reaches backs through it, the hardware start hands it the image
// data and the body settings, and the window asks it about the connected back. The camera may
// come with the application's window side, which the interface keeps as long as the camera.
#pragma once

#include <memory>
#include <string>

#include "ui/previewwindow/PreviewWindowParts.h"

class CCamera;
class ICaptureWindowSide;

class CPreviewCameraInterface : public IPreviewCameraInterface {
public:
    // Takes the camera over, and the window side it was made with (may be null).
    explicit CPreviewCameraInterface(std::unique_ptr<CCamera> camera);
    CPreviewCameraInterface(std::unique_ptr<CCamera> camera, std::unique_ptr<ICaptureWindowSide> windows);
    ~CPreviewCameraInterface() override;

    IDeviceCamera* GetDeviceCamera() override;
    CCamera* GetCamera() const { return m_camera.get(); }
    // The back lets go of its interface.
    void Shutdown() override;
    void SetImageData(CImageData* imageData) override;
    void UpdateBackAfterConnect(CProgress* progress) override;
    void SendExposureTime(std::int32_t time) override;
    void StoreExposureTime(std::int32_t time) override;
    void SetAperture(int aperture) override;
    void SetGains(float red, float green, float blue) override;
    // The flash delay in seconds, which the back takes in milliseconds.
    void SetFlashDelay(std::int32_t delay) override;
    void SetCameraBody(std::int32_t code) override;
    void SetCameraDelay(std::int16_t delay) override;
    // The back state of the connected back's status, read afresh; -1 without a connected back.
    int GetBackHardwareState() override;
    bool CanCapture(int captureType, bool check) override;
    bool IsUnsupportedBack() override;
    // The connected back's identification: its serial text (the back's information), the
    // serial and revision texts of its device id, and the serial number the back reports.
    bool GetBackSerial(std::string& serial) override;
    bool GetControllerTexts(std::string& serial, std::string& revision) override;
    long GetCameraSerialNumber() override;
    bool GetSerialText(std::string& text) override;
    // While the back reports itself connected: its identification record (the back's serial
    // and sensor) when it holds one, and its controller's (the device id's serial).
    void GetIdentityRecords(std::string& back, std::string& controller) override;
    // The model name of the connected back's model code; empty without a connected back.
    std::string GetBackModelName() override;

private:
    // Declared first: the camera is destroyed before the windows it reaches.
    std::unique_ptr<ICaptureWindowSide> m_windows;
    std::unique_ptr<CCamera> m_camera;
};

// The desktop camera interface the program makes outside scanner-only operation: its camera
// reaches the application's windows (version text, driver device name, open dialog, card
// browser) when an application is installed.
std::unique_ptr<IPreviewCameraInterface> MakeDesktopCameraInterface();
