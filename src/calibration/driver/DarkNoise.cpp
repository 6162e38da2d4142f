// The short dark-noise acceptance test of a type-7 back: one long dark shot with the histogram
// and noise checks, optionally two short dark shots through the station detector.
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"

bool CCameraCalibration::TestDarkNoise(bool withDetector) {
    integrationTime = 12000;
    LightRecord& levels = lightRecords[kLightLevels];
    levels.fill(0.0f);
    ScaleLightRecord(levels.data(), 0.0);
    shotFlags = 1;
    shotErrorStatus = 0;
    if (BackType() != kBackLater)
        return true;
    InitBlemishState(&blemishState, CcdType(), this);
    ClearDefects();
    bool shot = Shoot(-7, 0, withDetector ? 300 : 700, false, false, nullptr);
    if (shot) {
        SaveCalibrationFrame("Test12s.raw", workFrame, nullptr, 0);
        if (!DarkCalibrationHistogramCheck(workFrame, true)) {
            Log("Failed on DarkCalibrationHistogramCheck()");
            shotErrorStatus = 3;
        } else if (!CheckNoise(workFrame, true)) {
            Log("Too Noisy()");
            shotErrorStatus = 3;
        }
    } else {
        shotErrorStatus = 3;
    }
    if (withDetector) {
        InitBlemishState(&blemishState, CcdType(), this);
        integrationTime = 250;
        shot = Shoot(-7, 300, 300, false, false, nullptr);
        if (shot) {
            DetectStationBlemishes(workFrame);
            shot = Shoot(-7, 600, 300, false, false, nullptr);
            if (shot)
                DetectStationBlemishes(workFrame);
        }
        int single = 0, columns = 0, clusters = 0, spots = 0;
        SumStationBlemishCounts(&single, &columns, &clusters, &spots);
    }
    return shot && shotErrorStatus == 0;
}
