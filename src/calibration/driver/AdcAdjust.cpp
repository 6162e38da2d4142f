// The analogue front end of the back: the ADC offset that puts the black level of a dark frame
// on its target, the ADC gain that fits the full well into the converter's range, and the reset
// of the correction data for a resumed calibration.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "raw/corrections/SensorGeometry.h"

namespace {

// The offset code from which a type-3 back that still reads dark gives up.
constexpr std::uint16_t kTypeThreeDarkOffsetCode = 300;

// The black level of a dark frame (the good-pixel mean of `MeasureChannelMeans`) and the lowest
// and highest row mean of its active area.
void AaBlackStatistics(CCameraCalibration& cal, const std::uint16_t* frame, int* level, int* low, int* high) {
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    const int W = cal.RowLength();
    double lo = 65535.0, hi = 0.0;
    int rows = 0;
    for (int y = top; y < bottom && right > left; ++y) {
        const std::uint16_t* row = frame + static_cast<std::size_t>(y) * W;
        std::uint64_t s = 0;
        for (int x = left; x < right; ++x) s += row[x];
        const double mean = static_cast<double>(s) / (right - left);
        lo = std::min(lo, mean), hi = std::max(hi, mean), ++rows;
    }
    // Pixels already marked bad (a hot column) stay out of the level.
    *level = rows > 0 ? cal.MeasureChannelMeans(cal.sensorGeometry, frame, nullptr) : 0;
    *low = rows > 0 ? static_cast<int>(lo) : 0;
    *high = rows > 0 ? static_cast<int>(hi) : 0;
}

}  // namespace

void CCameraCalibration::WriteAdcCodes(CCameraBackParams& params, double gain, double offsetMv) {
    params.SetGainOffset(gain, offsetMv);
    params.GetCodes(&adcGainCode, &adcOffsetCode);
    if (backHW != nullptr) backHW->WriteADCSettings(adcGainCode, adcOffsetCode);
}

bool CCameraCalibration::SendAdcCodes() {
    // The write's result is not used: a back that refused the codes shows it in the next shot.
    if (backHW != nullptr)
        backHW->WriteADCSettings(adcGainCode, adcOffsetCode);
    return true;
}

bool CCameraCalibration::AdjustAdcOffset(CCameraBackParams& params, int span, bool useDefaults) {
    const std::uint32_t savedIntegration = integrationTime;
    shotFlags = 1;
    lightRecords[kLightLevels].fill(0.0f);
    double gain = 1.0, offset = 0.0;
    params.GainOffsetFromCodes(&gain, &offset);
    params.GetCodes(&adcGainCode, &adcOffsetCode);
    const int type = BackType();
    bool ok = false;
    int shots = 0;
    int level = 0;
    adcErrorCode = 0;
    if (type != kBackLeica && type != kBackLater) {
        integrationTime = 180;
        const double scale = backHW != nullptr ? backHW->GetPixelValueScale() : 3.0 / 65536.0;
        const int tolerance = static_cast<int>(0.002 / scale);
        const double step = 0.0012 / scale;
        const int target = blackTarget;
        for (; shots < 5; ++shots) {
            if (!Shoot(-7, shots * span / 5, span / 5, false, false, nullptr)) break;
            int low = 0, high = 0;
            AaBlackStatistics(*this, workFrame, &level, &low, &high);
            blackLevel = static_cast<std::uint16_t>(std::clamp(level, 0, 65535));
            Log("level = %d", level);
            if (level > 6000) {
                adcErrorCode = 1;
                break;
            }
            // The offset code is a magnitude of up to 255 with 0x100 for a negative sign: a dark
            // frame ends the adjustment only from code 300 on; below it, the positive end 255
            // included, the offset is raised again.
            if (level < 400 && adcOffsetCode >= kTypeThreeDarkOffsetCode) {
                adcErrorCode = 2;
                break;
            }
            if (level > target - tolerance && level < target + tolerance) {
                ok = true;
                break;
            }
            offset += level < 400 ? 100.0 : (target - level) / step;
            offset = std::clamp(offset, -300.0, 300.0);
            WriteAdcCodes(params, gain, offset);
        }
    } else {
        if (useDefaults) params.GetAdjustLimits(false, &offset, &gain);
        WriteAdcCodes(params, gain, offset);
        const int target = useDefaults ? 1400 : 1300;
        integrationTime = 200;
        const bool fourth = backHW != nullptr && backHW->GetCalibrationGeneration() == 4;
        double k = fourth ? 0.05 : 0.0625;
        const int maxShots = fourth ? 10 : 7;
        std::vector<std::array<int, 2>> seen;
        double previousOffset = offset;
        int previousLevel = 0;
        for (; shots < maxShots; ++shots) {
            if (!Shoot(-15, shots * span / maxShots, span / maxShots, false, false, nullptr)) break;
            int low = 0, high = 0;
            AaBlackStatistics(*this, workFrame, &level, &low, &high);
            if (low < 50) level = 0;
            if (high > 6000) level = 65535;
            blackLevel = static_cast<std::uint16_t>(level);
            if (seen.size() < 20) seen.push_back({level, low});
            if (shots > 0 && !fourth && level != previousLevel) {
                const double measured = (offset - previousOffset) / (level - previousLevel);
                if (measured > 0.01) k = measured;
            }
            Log("OffsetValue = %d (gn %d) level = %d (%d)", adcOffsetCode, adcGainCode, level, target);
            if (level > 6000) {
                adcErrorCode = 1;
                break;
            }
            if (level < 400 && adcOffsetCode >= 255) {
                adcErrorCode = 2;
                break;
            }
            if ((level > target - 70 && level < target + 70) || (offset == 0.0 && level < target + 200)) {
                ok = true;
                break;
            }
            previousOffset = offset;
            previousLevel = level;
            offset = std::clamp(offset + (target - level) * k, 0.0, 255.0);
            std::uint16_t gainCode = 0, offsetCode = 0;
            params.CodesFromGainOffset(gain, offset, &gainCode, &offsetCode);
            if (offsetCode == adcOffsetCode && level > 900 && level < target) {
                ok = true;  // no finer step
                break;
            }
            WriteAdcCodes(params, gain, offset);
        }
        if (shots < maxShots) ++shots;
        if (!ok && adcErrorCode == 0 && !seen.empty()) {
            int minLevel = 65535, maxLevel = 0, minLow = 65535, maxLow = 0;
            for (const auto& [l, lo] : seen) {
                minLevel = std::min(minLevel, l), maxLevel = std::max(maxLevel, l);
                minLow = std::min(minLow, lo), maxLow = std::max(maxLow, lo);
            }
            const bool narrow = maxLevel - minLevel < 100, lowNarrow = maxLow - minLow < 100;
            if (maxLevel < target)
                adcErrorCode = !narrow ? 7 : lowNarrow ? 3 : 4;
            else if (minLevel > target)
                adcErrorCode = !narrow ? 8 : lowNarrow ? 5 : 6;
            else
                adcErrorCode = 9;
        }
    }
    if (type != kBackLeica && type != kBackLater && shots < 5) ++shots;
    Log("Adjust ADC Offset   = %.1f mV (%d) (gain %.2f (%d)) %d level %d times", offset, adcOffsetCode, gain,
        adcGainCode, level, shots);
    integrationTime = savedIntegration;
    if (adcErrorCode == 0 && !ok) adcErrorCode = 10;
    return ok;
}

bool CCameraCalibration::AdcGainAdjustShot(CCameraBackParams& params, int start, int span, bool headroom) {
    const std::uint32_t savedIntegration = integrationTime;
    const int shotSpan = span / 4;
    double tolerance = 0.03;
    double target = 23315.0;
    shotFlags = 1;
    CalibrationHeader header;
    const CalibrationHeader* h = GetStoredHeader(&header, false);
    const bool newStyle = h != nullptr && h->version >= 14;
    if (newStyle) {
        shotFlags = 0x8001;
        target = 31232.0;
        if (!headroom) tolerance = 0.015;
    }
    const int type = BackType();
    double gain = 1.0, offset = 0.0;
    params.GainOffsetFromCodes(&gain, &offset);
    LightRecord& levels = lightRecords[kLightLevels];
    auto fail = [&] {
        integrationTime = savedIntegration;
        return false;
    };

    if (type == kBackLater) {
        // Burn-out: the saturation level at unit gain.
        std::uint16_t unitCode = 0, offsetCode = 0;
        params.CodesFromGainOffset(1.0, offset, &unitCode, &offsetCode);
        const double actualGain = params.GainFromCode(unitCode);
        adcGainCode = unitCode, adcOffsetCode = offsetCode;
        if (backHW != nullptr) backHW->WriteADCSettings(adcGainCode, adcOffsetCode);
        levels.fill(0.0f);
        for (int c = 1; c <= 4; ++c) levels[static_cast<std::size_t>(c)] = 5000.0f;
        ScaleLightRecord(levels.data(), 1.0);
        integrationTime = 1000;
        Log("ADC gain burn out %.2f (%d)", actualGain, adcGainCode);
        const bool shot = Shoot(-7, start, shotSpan, false, false, nullptr);
        // The previous gain is the one of the back parameters, which the later shots log.
        params.GetCodes(&adcGainCode, &adcOffsetCode);
        if (backHW != nullptr) backHW->WriteADCSettings(adcGainCode, adcOffsetCode);
        if (!shot) return fail();
        std::uint16_t m[4] = {};
        MeasureActiveAreaMeans(nullptr, m, false);
        Log("gain1Level %d / %d / %d / %d (actualGain=%.3f, adcGainCount=%d)", m[0], m[1], m[2], m[3], actualGain,
            unitCode);
        const int largest = *std::max_element(m, m + 4);
        if (largest < 10001 || largest > 59999 || actualGain <= 0.0) {
            LogText("AdcGainAdjustShot() failed!", 1);
            return fail();
        }
        const double saturation = std::min(65535.0, largest / actualGain);
        SetAdcGainValue(static_cast<std::uint16_t>(saturation));
        const double fitted = 72088.5 / saturation;  // the full well at 110 % of full scale
        if (newStyle && fitted >= 1.0) {
            gain = fitted;
            WriteAdcCodes(params, gain, offset);
            Log("ADC gain set to %.2f (%d)", gain, adcGainCode);
        }
    }

    SetLightPreset(10, &integrationTime);
    bool shotOk = Shoot(-7, start + shotSpan, shotSpan, false, false, nullptr);
    if (!shotOk) return fail();
    const int blackReference = type == kBackCalvex ? blackTarget : 1100;
    bool ok = true;
    if (headroom) target *= newStyle ? 1.33 : 1.47;
    if (newStyle) {
        std::uint16_t m[4] = {};
        MeasureActiveAreaMeans(nullptr, m, false);
        const double green = (m[1] + m[2]) / 2.0;
        if (green > 0.0) SetSensitivity(target / green);
        const bool invalid = !headroom && target <= green;
        Log("Sensitivity %.0f / %.0f%s", target, green, invalid ? "  Invalid !" : "");
        if (invalid) ok = false;
    }
    if (!newStyle && type != kBackLeica && type != kBackLater) {
        std::uint16_t m[4] = {};
        MeasureActiveAreaMeans(nullptr, m, false);
        double c[4];
        for (int i = 0; i < 4; ++i) c[i] = std::max(0, m[i] - blackReference);
        const double luminance = 0.5 * 0.59 * (c[1] + c[2]) + 0.29 * c[0] + 0.12 * c[3];
        const double factor = luminance > 0.0 ? std::clamp(6530.0 / luminance, 0.8, 1.2) : 1.2;
        gain *= factor;
    }
    if (type == kBackLeica || type == kBackLater) {
        const double minGain = 1.0;
        const double maxGain = type == kBackLeica ? 3.11 : 1e9;
        const bool thirdGeneration = backHW != nullptr && backHW->GetCalibrationGeneration() == 3;
        bool sweep = false;
        int limit = 7;
        double lastGain = gain, lastLevel = -1.0, lastGoodGain = gain;
        double bestGain = gain, bestDistance = 1e9;
        for (int shot = 0; shot < limit; ++shot) {
            if (shot > 0) {
                shotOk = Shoot(-7, start + 2 * shotSpan + shotSpan * shot / limit, shotSpan / limit, false, false,
                               nullptr);
                if (!shotOk) break;
            }
            std::uint16_t m[4] = {};
            double level = 0.0;
            if (newStyle) {
                MeasureActiveAreaMeans(nullptr, m, true);
                level = (m[1] + m[2]) / 2.0;
            } else {
                MeasureActiveAreaMeans(nullptr, m, false);
                for (int i = 0; i < 4; ++i) level += (m[i] - 1400.0) / 4.0;
            }
            Log("gain %.2f (ofs %.1f): level   = %.0f (%.0f)", gain, offset, level, target);
            if (level < 100.0) {
                adcGainCode = 1000;
                gain = params.GainFromCode(1000);
                break;
            }
            const double ratio = target / level;
            if (std::fabs(ratio - 1.0) < bestDistance) bestDistance = std::fabs(ratio - 1.0), bestGain = gain;
            if (ratio > 1.0 - tolerance && ratio < 1.0 + tolerance) break;
            if (!sweep && lastLevel >= 0.0 && (gain - lastGain) * (level - lastLevel) < 0.0) {
                LogText("Change to sweepMode", 1);
                sweep = true;
                limit = 26;
                gain = 0.75 * lastGoodGain;
            } else if (sweep) {
                gain *= 1.02;
            } else {
                lastGoodGain = gain;
                gain *= std::clamp(ratio, 0.8, 1.2);
            }
            lastGain = gain, lastLevel = level;
            gain = std::min(gain, maxGain);
            if (gain < minGain) {
                if (gain > 0.75 * minGain) {
                    Log("gain %.2f < minGain Should be fixed in back neutralization", gain);
                    gain = minGain;
                } else {
                    Log("gain %.2f < minGain", gain);
                    adcGainCode = 1000;
                    gain = params.GainFromCode(1000);
                    break;
                }
            }
            std::uint16_t gainCode = 0, offsetCode = 0;
            params.CodesFromGainOffset(gain, offset, &gainCode, &offsetCode);
            if (type == kBackLater && thirdGeneration && level < target && gainCode >= 220) {
                gain = 3.11;
                LogText("Gain set to maximum", 1);
            }
            if (gainCode > 0) WriteAdcCodes(params, gain, offset);
            // Headroom mode corrects the gain from its one shot and takes no further shot.
            if (headroom) break;
            if (sweep && shot + 1 == limit) gain = bestGain;
        }
    }
    params.SetGainOffset(gain, offset);
    std::uint16_t gainCode = 0, offsetCode = 0;
    params.GetCodes(&gainCode, &offsetCode);
    if (adcGainCode != 1000) adcGainCode = gainCode;
    adcOffsetCode = offsetCode;
    Log("Adjust ADC Gain   = %.2f (%d) (ofs %.1f (%d))", gain, adcGainCode, offset, adcOffsetCode);
    integrationTime = savedIntegration;
    return ok && shotOk && IsAdcGainCodeValid();
}

void CCameraCalibration::ResetCorrectionData() {
    if (darkFrame != nullptr) std::fill(darkFrame, darkFrame + FrameSamples(), std::uint16_t{0});
    if (gainFrame != nullptr) std::fill(gainFrame, gainFrame + FrameSamples(), std::uint16_t{0x8000});
    if (calibrationRecord != nullptr && GetCalibrationGainSection(*calibrationRecord) != nullptr) {
        // The four correction values at bytes 78 to 85 of the header.
        CalibrationHeader& h = calibrationRecord->header;
        h.blackTolerance = h.channelGainShift = 0;
        h.channelGain[0] = h.channelGain[1] = 0;
    }
    UseReadoutLayout(&sensorGeometry);
    linearityLut.reset();
    // At most 150 pairs; the gain code of the stored table is not checked.
    int count = 150;
    ReadLinearitySection(nullptr, 0, sensorGeometry.columnMarkA < 0 ? 1 : 2, &count);
}
