// Procedures of the calibration sequence that this build does not have: each logs that it is
// not available and fails, so that a sequence calling it stops instead of going on with state
// that was never measured.
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"

namespace {

bool PpUnavailable(CCameraCalibration& calibration, const char* name) {
    calibration.Log("%s: not available", name);
    return false;
}

} // namespace

bool CCameraCalibration::CalibrateLightBox(double /*horizontalScale*/, double /*verticalScale*/) {
    return PpUnavailable(*this, "CalibrateLightBox");
}
