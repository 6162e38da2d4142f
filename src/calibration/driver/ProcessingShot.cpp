// The processing shot: one shot run through the back's calibration, its channel levels
// measured, repeated light shots averaged, and a line of "TestShot.txt".
#include <algorithm>
#include <cstdio>
#include <memory>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/GainCalibration.h"
#include "camera/commands/CameraHW.h"

bool CCameraCalibration::ProcessingShot(bool applyLinearity, bool fastReadout, CCameraBackParams& backParams,
                                        bool keepAdc, bool rawShot, bool light, bool rowCorrection,
                                        bool dutReport) {
    (void)dutReport;
    if (rawShot)
        applyLinearity = fastReadout = light = rowCorrection = false;
    const int kind = rawShot ? -15 : light ? -16 : -7;
    if (!light)
        processingShotCount = 0;
    const int type = BackType();
    shotFlags = type == kBackCalvex ? 0x101u : (type == kBackLater && fastReadout) ? 0x1001u : 1u;
    // The linearity table of this shot; the previous one comes back at the end.
    std::unique_ptr<std::uint16_t[]> savedLut;
    if (applyLinearity) {
        if (!linearityLut)
            ReadLinearitySection(nullptr, 0, IsTwoHalf() ? 2 : 1, nullptr);
    } else {
        savedLut = std::move(linearityLut);
    }
    const int span = (rawShot || rowCorrection) && calibrationRecord ? 500 : 1000;
    const std::uint16_t savedGain = adcGainCode, savedOffset = adcOffsetCode;
    const bool variantAdc = (type == kBackLeica || type == kBackLater) && !keepAdc;
    if (variantAdc) {
        double gain = 1.0, offset = 0.0;
        switch (backParams.modeValues[0]) {
        case 2: gain = 1.56, offset = 30; break;
        case 3: gain = 2.8, offset = 30; break;
        case 4: gain = 2.25, offset = 240; break;
        default: break;
        }
        CCameraBackParams shotParams = backParams;
        shotParams.SetGainOffset(gain, offset);
        shotParams.GetCodes(&adcGainCode, &adcOffsetCode);
        SendAdcCodes();
    }
    const bool ok = Shoot(kind, 0, span, false, false, nullptr);
    if (variantAdc) {
        adcGainCode = savedGain;
        adcOffsetCode = savedOffset;
        SendAdcCodes();
    }
    if (!applyLinearity)
        linearityLut = std::move(savedLut);
    if (!ok)
        return false;
    if (!rawShot && calibrationRecord) {
        if (progressCallback)
            progressCallback(progressContext, span, "Processing Shot");
        ApplyCalibrationToFrame(calibrationRecord, workFrame, RowLength(), nullptr, nullptr);
    }
    std::uint16_t means[4] = {};
    auto measure = [&] {
        MeasureChannelMeans(sensorGeometry, workFrame, means);
        exposureRatios[0][0] = means[0] / 65535.0;
        exposureRatios[0][1] = (means[1] + means[2]) / 131070.0;
        exposureRatios[0][2] = means[3] / 65535.0;
    };
    measure();
    if (light) {
        const std::size_t n = FrameSamples();
        if (processingShotCount == 0 || processingSum.size() != n)
            processingSum.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            processingSum[i] += workFrame[i];
        ++processingShotCount;
        for (std::size_t i = 0; i < n; ++i)
            workFrame[i] = static_cast<std::uint16_t>(processingSum[i] / processingShotCount);
        measure();
    }
    if (std::FILE* file = OpenCalibrationTextFile(appendTestShot != 0 ? 'a' : 'w', "TestShot.txt")) {
        const LightRecord& levels = lightRecords[kLightLevels];
        std::fprintf(file, "%.0f\t%.0f\t%.0f\t%.0f\t\t%d\t%d\t%d\t%d\n", levels[1], levels[2], levels[3], levels[4],
                     means[0], means[1], means[2], means[3]);
        std::fclose(file);
    }
    return true;
}
