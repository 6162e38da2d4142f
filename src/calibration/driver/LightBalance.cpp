// The light balance and diffusion calibration of the station sensors.
#include "calibration/driver/CameraCalibration.h"

bool CCameraCalibration::BalanceLight(int kind, int /*progressStart*/, int /*progressSpan*/) {
    Log("DiffusionCalibration");
    const bool ok = !(progressCallback && progressCallback(progressContext, -2, "DiffusionCalibration"));
    if (kind != 8 && kind != 9) return ok;
    // The station sensors balance the light box through the tile diffusion calculator, which
    // this build does not have: nothing is shot or stored.
    if (ok) Log("Diffusion calculator not available");
    return false;
}
