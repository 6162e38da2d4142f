// The service windows the application runs by default: the dialogs of the frame where they
// exist. The monitor window, the motor positions dialog, the maintenance windows and the
// service motor sequence belong to the service windows folder, which installs its own.
#include "scanner/ScannerSCSI.h"
#include "ui/frame/ScannerInfoDialog.h"
#include "ui/frame/ServiceCommandLinks.h"
#include "ui/frame/ServicePositionDialog.h"
#include "ui/kit/ModalDialog.h"

namespace {

class CFrameServiceWindows : public IServiceWindows {
public:
    void RunMonitorWindow(CImageData*) override {}
    void RunMotorPositionsDialog(CScannerSCSI*) override {}
    void RunServicePositionDialog(CScannerSCSI* scanner, bool newer) override {
        if (newer) {
            CServicePositionDialog dialog(scanner);
            RunModalDialog(&dialog);
        } else {
            CServicePosition510Dialog dialog(scanner);
            RunModalDialog(&dialog);
        }
    }
    void RunScannerInfoDialog(CScannerSCSI* scanner) override {
        CScannerInfoDialog dialog(scanner);
        RunModalDialog(&dialog);
    }
    void ShowPreventiveMaintenanceWindow(CScannerSCSI*) override {}
    void RunFeederMaintenanceWindow(CScannerSCSI*) override {}
};

} // namespace

std::unique_ptr<IServiceWindows> MakeFrameServiceWindows() { return std::make_unique<CFrameServiceWindows>(); }
