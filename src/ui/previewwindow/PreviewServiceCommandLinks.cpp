// What the application's service and calibration commands ask of the window: its device-busy
// and command flags, the scanner's state value and calibration check, and the window's own
// calibrations.
#include "pipeline/ImageData.h"
#include "scanner/ScannerSCSI.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kNewerServiceKind = 2;

CScannerSCSI* FilmScannerOf(CImageData* data) {
    return data ? dynamic_cast<CScannerSCSI*>(data->GetDeviceScanner()) : nullptr;
}

} // namespace

// The scanner object keeps no state value of its own: nothing in the scanner sets one, so it
// reads as 0, which allows the calibrations.
int CPreviewWindow::GetScannerStateValue() { return 0; }

// A non-zero state value or service kind 2. The firmware revision term (a revision of 30 or
// higher) is not applied: the scanner holds no revision on that scale.
bool CPreviewWindow::PassesCalibrationCheck() {
    CScannerSCSI* scanner = FilmScannerOf(GetImageData());
    return scanner && (GetScannerStateValue() != 0 || scanner->GetGeneration() == kNewerServiceKind);
}

void CPreviewWindow::RunCCDImprintCalibration() {
    RunCalibrationStep([this] { RunImprintCalibration(); });
}

void CPreviewWindow::RunFocusCalibration(bool variant) {
    RunCalibrationStep([this, variant] {
        if (variant)
            ShowMotorPositions();
        else
            RunFocusCalibration();
    });
}

// The window follows the feeder's position after the maintenance window, as its own feeder
// command does.
void CPreviewWindow::RefreshBatchCount() { UpdateFeederPosition(); }
