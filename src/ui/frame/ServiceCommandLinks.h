// What the service and calibration commands need besides the application object: the
// preview window's share (its device-busy and command flags, the scanner's state and the
// calibrations the window performs) and the service windows, each a small interface that the
// windows implement and tests replace with recording stand-ins.
#pragma once

#include <memory>

class CImageData;
class CScannerSCSI;

class IServiceCommandLinks {
public:
    virtual ~IServiceCommandLinks() = default;
    // The flag a service command sets while its dialog or test runs.
    virtual bool IsDeviceBusy() = 0;
    virtual void SetDeviceBusy(bool busy) = 0;
    // The flag of a running preview command.
    virtual void SetCommandFlag(bool running) = 0;
    // The scanner object's state value (0 or 2 allow calibrations) and its calibration
    // check (firmware revision 30 or higher, a non-zero state value, or service kind 2).
    virtual int GetScannerStateValue() = 0;
    virtual bool PassesCalibrationCheck() = 0;
    // The calibrations of the window: the CCD imprint calibration, and the focus and white
    // calibration commands, which take their variants from the keys held.
    virtual void RunCCDImprintCalibration() = 0;
    virtual void OnCalibrate() = 0;
    virtual void OnWhiteCalibration() = 0;
    // The feeder check: the scanner's confirmation-guarded service motor sequence.
    virtual void OnCheckFeeder() = 0;
    // The feeder maintenance command's update rule and the command itself: the maintenance
    // window for the current scanner, then the window follows the device and the feeder.
    virtual bool IsFeederMaintenanceEnabled() = 0;
    virtual void OnFeederMaintenance() = 0;
};

// The service windows, each run modally (or shown) for the scanner object.
class IServiceWindows {
public:
    virtual ~IServiceWindows() = default;
    virtual void RunMonitorWindow(CImageData* imageData) = 0;
    virtual void RunMotorPositionsDialog(CScannerSCSI* scanner) = 0;
    // The newer dialog for service kind 2, else the older one.
    virtual void RunServicePositionDialog(CScannerSCSI* scanner, bool newer) = 0;
    virtual void RunScannerInfoDialog(CScannerSCSI* scanner) = 0;
    virtual void ShowPreventiveMaintenanceWindow(CScannerSCSI* scanner) = 0;
    virtual void RunFeederMaintenanceWindow(CScannerSCSI* scanner) = 0;
};

// The service windows of the frame (the position and information dialogs); the other entries
// do nothing until a folder that owns those windows installs its own.
std::unique_ptr<IServiceWindows> MakeFrameServiceWindows();
