// The windows the preview window drives when it follows its device but does not own: the
// device list dialog, the feeder maintenance and camera-system update windows, the capture
// folder, custom frame and colour-temperature windows and the correction tool windows'
// source modes. Each operation of the base does nothing (and the dialog answers Cancel);
// the application's windows connect their own, tests record the calls.
#pragma once

#include <functional>

class CCamera;
class CDeviceManager;
class QWidget;

class IPreviewDeviceNeighbours {
public:
    virtual ~IPreviewDeviceNeighbours() = default;
    // Runs the device list dialog over the manager modally; true for OK. `shown` is told of
    // the dialog once it is made and of null once it is gone.
    virtual bool RunDeviceListDialog(CDeviceManager& manager, const std::function<void(QWidget*)>& shown) {
        return (void)manager, (void)shown, false;
    }
    // The device list dialog is shown: it takes the manager and refreshes its list.
    virtual void RefreshDeviceListDialog(CDeviceManager& manager) { (void)manager; }
    // The feeder maintenance window, modal; the camera-system update of the camera object
    // (null without one) over the parent, modal.
    virtual void RunFeederMaintenance() {}
    virtual void RunCameraSystemUpdate(CCamera* camera, QWidget* parent) { (void)camera, (void)parent; }
    // The capture-folder window.
    virtual bool IsCaptureFolderWindowShown() { return false; }
    virtual void HideCaptureFolderWindow() {}
    // The tool windows follow the source kind: with a camera the batch scan and scan-file
    // windows are hidden, with a scanner the exposure window (the histogram and texture
    // windows take the kind from the preview window's readouts).
    virtual void SetToolWindowsSourceMode(bool camera) { (void)camera; }
    // The custom frame window: hidden (and out of the window-list menu), opened for the
    // device scanner, and its selection of a frame.
    virtual void HideCustomFrameWindow() {}
    virtual void OpenCustomFrameWindow() {}
    virtual void SelectCustomFrame(int frameId) { (void)frameId; }
    // The custom frame window follows the device's frame set-up (its list and model).
    virtual void RefreshCustomFrameWindow(int frameId) { (void)frameId; }
    // The colour-temperature child window's exposure-window toggle is unchecked.
    virtual void UncheckColorTemperatureToggle() {}
    // The image browser's view, when its window is shown, is pointed at an empty folder.
    virtual void EmptyShownBrowserFolder() {}
    // When the batch scan window exists: its buttons and the application's setup menu.
    virtual void RefreshBatchScanWindow() {}
};
