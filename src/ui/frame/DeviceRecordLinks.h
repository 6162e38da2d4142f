// What the device record and the service menu need of the preview window besides its link:
// the device manager's current device, the identification of the scanner and the camera
// back, and the windows the record refreshes. The preview window implements it; tests give a
// recording stand-in.
#pragma once

#include <string>

class CDevice;

class IDeviceRecordLinks {
public:
    virtual ~IDeviceRecordLinks() = default;
    // The device manager's current device; null without a device manager or device.
    virtual CDevice* GetCurrentDevice() = 0;
    // The current device's camera object is the virtual camera.
    virtual bool IsCameraVirtual() = 0;
    // The scanner object's identification text and number (255 for none).
    virtual int GetScannerIdentification(std::string& text) = 0;
    // The camera back: the back's serial when its information is available, the
    // controller's serial and revision texts when they can be built, the camera's serial
    // number (-1 unknown).
    virtual bool GetBackSerial(std::string& serial) = 0;
    virtual bool GetControllerTexts(std::string& serial, std::string& revision) = 0;
    virtual long GetCameraSerialNumber() = 0;
    // The off-screen parameter window (made for the preview view when missing): shown or
    // hidden, its visibility, and its end with the application; the remote-control server
    // dialog (made when missing): its visibility, shown or hidden, and shown as its saved
    // settings say.
    virtual void ShowOffscreenParameterWindow(bool show) = 0;
    virtual bool IsOffscreenParameterWindowVisible() = 0;
    virtual void DestroyOffscreenParameterWindow() = 0;
    virtual bool EnsureRemoteControlDialog() = 0;
    virtual bool IsRemoteControlDialogVisible() = 0;
    virtual void ShowRemoteControlDialog(bool show) = 0;
    virtual void RestoreRemoteControlDialog() = 0;
    // The service menu's share of the preview: the detail window's menu button and the
    // camera-system update command.
    virtual void ShowDetailMenuButton() = 0;
    virtual void UpdateSystemUpdateMenu() = 0;
};
