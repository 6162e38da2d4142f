// What the application's service and calibration commands ask of the window: its device-busy
// and command flags, the scanner's state value and calibration check, the window's own
// calibrations and the camera diagnostics file.
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerSCSI.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/ProgressPC.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kNewerServiceKind = 2;

// The progress window of the camera diagnosis: an exit asked for while it runs cancels it
// like its Cancel button.
class CCameraDiagnosticsProgress : public CProgressPC {
public:
    using CProgressPC::CProgressPC;
    bool IsCancelled() override {
        const bool cancelled = CProgressPC::IsCancelled();
        IAppLink* app = GetAppLink();
        return cancelled || (app != nullptr && app->IsQuitRequested());
    }
};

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


// The camera service commands are offered by the back type (the diagnostics file and the
// column calibration for type-3 backs).
int CPreviewWindow::GetCurrentCameraBackType() {
    CCamera* camera = GetCurrentCameraObject();
    return camera != nullptr && camera->GetHW() != nullptr ? camera->GetHW()->GetBackType() : -1;
}

// The camera writes the file and refuses backs other than type 3. The diagnosis takes
// about a minute: it runs under the progress window, which keeps the windows painted and
// offers its Cancel. An exit asked for meanwhile waits for it (the application defers it)
// and cancels it.
void CPreviewWindow::WriteCameraDiagnostics() {
    CCamera* camera = GetCurrentCameraObject();
    if (camera == nullptr)
        return;
    CCameraDiagnosticsProgress progress(0, nullptr, nullptr, true);
    camera->WriteDiagnosticsReport(&progress);
}
