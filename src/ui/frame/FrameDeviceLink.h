// What the main frame's device-change handling asks of the application, the device manager
// and the volume table, in one interface: the application implements it over its objects,
// tests record the calls.
#pragma once

#include <string>

class IFrameDeviceLink {
public:
    virtual ~IFrameDeviceLink() = default;
    // A camera back is the current device.
    virtual bool IsCameraActive() = 0;
    // The device search, a camera operation or an imaging runs.
    virtual bool IsDeviceSearchRunning() = 0;
    virtual bool IsCameraOperationBusy() = 0;
    virtual int GetImagingCount() = 0;
    // Inserted media: recorded (true when new and removable), forgotten, shown.
    virtual bool RememberInsertedMedia(const std::string& root) = 0;
    virtual void ForgetRemovedMedia(const std::string& root) = 0;
    virtual void ShowInsertedMedia(const std::string& root) = 0;
    // Both browser windows re-check their folders.
    virtual void RefreshBrowserWindows() = 0;
    // The drive type (0 unknown, 1 gone, 2 removable, 3 fixed) and text of volume slot 0-25.
    virtual int GetDriveType(int slot) = 0;
    virtual std::string GetDriveText(int slot) = 0;
    // The device list changed since the last check (the still-image manager's list, rebuilt);
    // whether the current device is still listed.
    virtual bool RefreshDeviceList(bool& currentFound) = 0;
    // The current device: virtual, a camera selected, reached over a real interface and its
    // address; not connected (a reconnect wait is due).
    virtual bool IsCurrentDeviceVirtual() = 0;
    virtual bool IsVirtualCameraSelected() = 0;
    virtual bool HasCurrentInterface() = 0;
    virtual int GetCurrentInterfaceAddress() = 0;
    virtual bool IsCurrentInterfaceConnected() = 0;
    // The device manager's operations.
    virtual void CloseDeviceAt(int address) = 0;
    virtual void FreeIOCTLDeviceLists() = 0;
    virtual void SelectVirtualScanner() = 0;
    virtual void SelectVirtualCamera() = 0;
    // The monitor-profile poll.
    virtual bool SuspendICMPoll() = 0;
    virtual void ResumeICMPoll() = 0;

    // The monitor profile cache of the current image data's colour manager, reset with its
    // mode flag on around a check and off afterwards.
    virtual void ResetProfileCache(bool mode) { (void)mode; }
    // Marks the still-image list for a rebuild at the next check.
    virtual void MarkStillImageRefresh() {}
    // Rebuilds the still-image list (when the manager exists and is enabled); true when it
    // changed.
    virtual bool HasStillImageListChanged() { return false; }
    // After a check: the batch scan window's buttons and the setup menu.
    virtual void RefreshAfterDeviceCheck() {}
};

// The link over the running application that the frame uses unless one is set.
IFrameDeviceLink& GetAppDeviceLink();
