// What the preview window makes through a factory: the preview view, the colour readout
// view, its combo boxes, the camera interface and the device manager's transports. The
// defaults are plain stand-ins for the views and combos (a label, QComboBox) and the desktop
// camera interface; tests give their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CDeviceManagerPC;
class CImageData;
class CProgress;
class CPreview;
class IDeviceCamera;
class IPreviewWindowLink;
class QComboBox;
class QWidget;

// The camera interface as the preview window uses it: the camera layer that the device
// manager is built over, and the body settings of the start-up.
class IPreviewCameraInterface {
public:
    virtual ~IPreviewCameraInterface() = default;
    virtual IDeviceCamera* GetDeviceCamera() = 0;
    // Its shutdown before it is deleted.
    virtual void Shutdown() {}
    virtual void SetImageData(CImageData* imageData) { (void)imageData; }
    // Brings a newly found back into use (its firmware and calibration phases, each once per
    // connection, then the capture preferences); `progress` may be null.
    virtual void UpdateBackAfterConnect(CProgress* progress) { (void)progress; }
    // The back takes body settings itself; otherwise the camera object keeps them.
    virtual bool SupportsBodySettings() { return false; }
    // The exposure time sent to the back, or kept by the camera object.
    virtual void SendExposureTime(std::int32_t time) { (void)time; }
    virtual void StoreExposureTime(std::int32_t time) { (void)time; }
    virtual void SetGains(float red, float green, float blue) { (void)red, (void)green, (void)blue; }
    virtual void SetAperture(int aperture) { (void)aperture; }
    virtual void SetFlashDelay(std::int32_t delay) { (void)delay; }
    // The camera body code (sent to a back that takes it, else kept by the camera object)
    // and the camera delay of the body, in milliseconds.
    virtual void SetCameraBody(std::int32_t code) { (void)code; }
    virtual void SetCameraDelay(std::int16_t delay) { (void)delay; }
    // The exposure mode of the current camera: 1 allows only exposures released remotely.
    virtual int GetExposureMode() { return 0; }
    // Whether a shot of the capture type may be triggered now.
    virtual bool CanCapture(int captureType, bool check) { return (void)captureType, (void)check, true; }
    // The back's two identification records (the back's and its controller's); both empty
    // while the back does not report itself connected.
    virtual void GetIdentityRecords(std::string& back, std::string& controller) { back.clear(), controller.clear(); }
    // The model name of the connected back.
    virtual std::string GetBackModelName() { return {}; }
    // The back's hardware state (2, 4 and 8: it seems to be in boot mode; 3 and 5: a back
    // in use; -1 unknown) and whether it is a back this program does not serve.
    virtual int GetBackHardwareState() { return -1; }
    virtual bool IsUnsupportedBack() { return false; }
    // The back's serial text; the controller's serial and revision texts; the camera's serial
    // number (-1 unknown). False when the text cannot be built.
    virtual bool GetBackSerial(std::string& serial) { return (void)serial, false; }
    virtual bool GetControllerTexts(std::string& serial, std::string& revision) {
        return (void)serial, (void)revision, false;
    }
    virtual long GetCameraSerialNumber() { return -1; }
    // The back's identification as its command layer formats it by back type (what the remote
    // camera setup reports as the camera's serial). False when the back gives no text.
    virtual bool GetSerialText(std::string& text) { return text.clear(), false; }
};

class IPreviewWindowParts {
public:
    virtual ~IPreviewWindowParts() = default;
    // The preview view of the window; null when it cannot be made.
    virtual CPreview* CreatePreview(IPreviewWindowLink* window, QWidget* parent);
    // The colour readout view (control 1277); null when it cannot be made.
    virtual QWidget* CreateColorInfoView(QWidget* parent);
    // The setup (1014), colour-mode (1006), frame-format (1004) and resolution (1009) combos.
    virtual QComboBox* CreateComboBox(int id, QWidget* parent);
    // The camera interface (the desktop camera by default); null: none, as in scanner-only
    // operation.
    virtual std::unique_ptr<IPreviewCameraInterface> CreateCameraInterface();
    // Gives a new device manager its transports (the SCSI generic transports by default).
    virtual void ConfigureDeviceManager(CDeviceManagerPC& manager);
    // The devices folder of the device manager; empty: the per-user default.
    virtual std::string GetDevicesFolder() { return {}; }
};

// The process-wide parts factory (the stand-ins when none was installed); not owned.
IPreviewWindowParts& GetPreviewWindowParts();
void SetPreviewWindowParts(IPreviewWindowParts* parts);
