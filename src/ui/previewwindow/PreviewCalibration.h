// What the scanner calibration commands of the preview window need of the film scanner and
// of the service dialogs (IPreviewCalibrationDialogs, ui/frame/PreviewServiceLinks.h), as two
// small interfaces: the window orchestrates (guards, step codes, order, results and
// messages), the scanner and the dialogs do the work.
#pragma once

#include <array>
#include <cstdint>

#include "ui/frame/PreviewServiceLinks.h"

// What the CCD imprint command needs of the scanner.
class IImprintCalibrationScanner {
public:
    virtual ~IImprintCalibrationScanner() = default;
    // The CCD imprint correction: the fault-pixel table's state, its reload, the
    // calibration itself and the correction switch. The reload reads the stored table back
    // from the scanner.
    virtual int QueryFaultPixelState() = 0;
    virtual void ReloadFaultPixelTable() = 0;
    virtual int RunImprintCalibration() = 0;
    virtual void SetImprintCorrection(bool on) = 0;
    // Writes the configuration mode pages.
    virtual int SyncModePages(bool final) = 0;
};

class IPreviewCalibrationScanner : public IImprintCalibrationScanner {
public:
    // The scanner's type (2 selects the dialogs of one scanner line) and the focus kind of
    // its model (the model family 0, 1 or 2).
    virtual int GetScannerType() = 0;
    virtual int GetFocusKind() = 0;
    // The focus calibration: preparation, one step of a code at a level, the focus values
    // of a level taken over, the end, and a measurement at a position.
    virtual void PrepareFocusing() = 0;
    virtual int RunFocusStep(int code, int level) = 0;
    virtual void TakeFocusValues(int level) = 0;
    virtual void EndFocusing() = 0;
    virtual int MeasureFocus(int position, int& value, std::array<std::uint8_t, 20>& record) = 0;
    // The white calibrations and the feeder check.
    virtual int RunWhiteCalibration(int mode, std::uint16_t value) = 0;
    virtual int RunExternalWhiteCalibration() = 0;
    virtual int CheckFeeder() = 0;
};

// The white calibration mode of an entry of the internal selection.
int WhiteCalibrationModeOf(int entry);
