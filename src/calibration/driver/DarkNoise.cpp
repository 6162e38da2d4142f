// The short dark-noise acceptance test of a type-7 back (one long dark shot with the histogram
// and noise checks, optionally two short dark shots through the station detector), and the
// noise of short dark shots logged while the back warms up.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calibration/driver/CameraBackParams.h"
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
            // The light box gets the (cleared) levels of the next shot.
            SetLightSource(levels.data());
            shot = Shoot(-7, 600, 300, false, false, nullptr);
            if (shot)
                DetectStationBlemishes(workFrame);
        }
        int single = 0, columns = 0, clusters = 0, spots = 0;
        SumStationBlemishCounts(&single, &columns, &clusters, &spots);
    }
    return shot && shotErrorStatus == 0;
}

bool CCameraCalibration::MonitorNoiseWarmUp(CCameraBackParams& backParams) {
    shotFlags = 1;
    integrationTime = 250;
    lightRecords[kLightLevels].fill(0.0f);
    backParams.GetCodes(&adcGainCode, &adcOffsetCode);
    const std::uint32_t start = Now();
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    const int cy = (top + bottom) / 2, cx = (left + right) / 2;
    const int y0 = std::max(0, cy - 250), x0 = std::max(0, cx - 250);
    const int y1 = std::min(RowCount(), y0 + 500), x1 = std::min(RowLength(), x0 + 500);
    auto temperature = [&] {
        int degrees = 0;
        return backHW != nullptr && backHW->GetTemperature(degrees) == kCamOK ? double(degrees) : 28.0;
    };
    auto cancelled = [&](int progress, const char* text) {
        return progressCallback != nullptr && progressCallback(progressContext, progress, text);
    };
    bool shot = true;
    for (;;) {
        const bool type7 = BackType() == kBackLater;
        const std::uint16_t offset = adcOffsetCode;
        if (type7) {
            adcOffsetCode = 250;
            SendAdcCodes();
        }
        shot = Shoot(-7, 0, 500, false, false, nullptr);
        if (type7) {
            adcOffsetCode = offset;
            SendAdcCodes();
        }
        if (!shot)
            return false;
        const double t = temperature();
        const int code = static_cast<int>(t * 5.0);
        const double variance = ComputeAreaVariance(y0, x0, RowCount() - y1, RowLength() - x1, workFrame);
        const double noise = variance > 0 ? std::sqrt(variance) : 0.0;
        Log("%ld\t%.1f\t%.1f", static_cast<long>((Now() - start) / 1000), t, noise);
        char text[64];
        std::snprintf(text, sizeof text, "T=%.1f N=%.1f", t, noise);
        if (t > 65.0 || cancelled(500, text))
            return shot;
        const std::uint32_t waitStart = Now();
        for (;;) {
            const std::uint32_t elapsed = Now() - waitStart;
            if (elapsed >= 30000)
                break;
            if (elapsed >= 5000 && static_cast<int>(temperature() * 5.0) != code)
                break;
            if (cancelled(std::min<int>(1000, 500 + static_cast<int>(elapsed / 20)), text))
                return shot;
            WaitMs(100);
        }
    }
}
