// The light records of calibration shots: presets scaled to the light box in use, the check of
// measured exposure ratios and the ADC offset scan; and the noise of a sensor area.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"

namespace {

struct LightPresetRow {
    std::array<float, 4> channels;  // channels 1..4
    int integration;                // ms, 0: unchanged
};

}  // namespace

void CCameraCalibration::ScaleLightRecord(float* record, double factor) const {
    if (factor <= 0.0) factor = exposureScale;
    if (variantFlag != 0 && record[1] + record[2] + record[3] >= 1.0f && record[4] >= 0.5f) {
        const float c4 = record[4];
        record[1] += 0.232f * c4;
        record[2] += 0.219f * c4;
        record[3] -= 0.083f * c4;
        record[4] = 0.0f;
    }
    for (int c = 1; c <= 4; ++c) {
        const double divisor = lightParameters[static_cast<std::size_t>(8 + c)];
        double v = divisor != 0.0 ? record[c] * lightRatioSquared / (factor * divisor) : 0.0;
        if (v < 0.5) v = 0.0;
        if (v >= 65534.0) v = 65534.0;
        record[c] = static_cast<float>(v);
    }
}

void CCameraCalibration::SetLightPreset(int preset, std::uint32_t* integrationOut) {
    LightRecord& levels = lightRecords[kLightLevels];
    levels.fill(0.0f);
    const int type = BackType();
    const bool later = type == kBackLater;
    const bool variant = variantFlag != 0;
    LightPresetRow row{{0, 0, 0, 0}, 0};
    switch (preset) {
    case 1:
        row = type == kBackCalvex  ? LightPresetRow{{30, 380, 80, 220}, 430}
              : type == kBackLeica ? LightPresetRow{{111, 109, 233, 71}, 430}
                                   : LightPresetRow{{28, 260, 140, 260}, 300};
        break;
    case 2: row = type == kBackCalvex ? LightPresetRow{{0, 5, 0, 0}, 33} : LightPresetRow{{0, 8, 0, 0}, 50}; break;
    case 3: row = {{28, 260, 140, 260}, 300}; break;
    case 4: row = {{50, 0, 0, 0}, 250}; break;
    case 5: row = {{0, 0, 50, 0}, 250}; break;
    case 6: row = {{type == kBackCalvex ? 10.0f : 7.0f, 0, 0, 0}, 250}; break;
    case 7: row = {{0, 0, 10, 0}, 250}; break;
    case 8: row = {{0, later ? 1600.0f : 1200.0f, 0, 0}, 0}; break;
    case 9: row = {{5000, 5000, 5000, 5000}, 0}; break;
    case 10:
        row = type == kBackLeica ? LightPresetRow{{80, 240, 160, 240}, 0}
              : later            ? (variant ? LightPresetRow{{306, 739, 320, 0}, 0} : LightPresetRow{{195, 586, 390, 586}, 0})
                                 : LightPresetRow{{14, 45, 25, 25}, 0};
        break;
    case 11: row = {{0, 900, 0, 0}, 0}; break;
    case 12: row = later ? LightPresetRow{{18, 30, 25, 130}, 0} : LightPresetRow{{16, 48, 32, 48}, 0}; break;
    case 13:
        row = !later ? LightPresetRow{{160, 480, 320, 480}, 0}
              : variant ? LightPresetRow{{0, 0, 0, 3000}, 0} : LightPresetRow{{180, 300, 250, 1300}, 0};
        break;
    case 14: row = {{84, 376, 74, 416}, 0}; break;
    case 16: row = {{14, 45, 25, 25}, 0}; break;
    case 17: row = {{later ? 257.0f : 180.0f, 0, 0, 0}, 0}; break;
    case 18: row = {{0, later ? 1100.0f : 550.0f, 0, 0}, 0}; break;
    case 19: row = {{0, 0, later ? 650.0f : 330.0f, 0}, 0}; break;
    case 20: row = {{0, 0, 0, variant ? (later ? 1800.0f : 900.0f) : (later ? 2500.0f : 1600.0f)}, 0}; break;
    case 21: row = {{120, 350, 240, 300}, 0}; break;
    default: break;
    }
    for (int c = 0; c < 4; ++c) levels[static_cast<std::size_t>(c + 1)] = row.channels[static_cast<std::size_t>(c)];
    if (preset == 15) levels[5] = 150.0f;
    if (row.integration > 0) integrationTime = static_cast<std::uint32_t>(row.integration);
    ScaleLightRecord(levels.data(), preset == 9 ? 1.0 : exposureScale);
    if (integrationOut != nullptr) {
        const float largest = *std::max_element(levels.begin() + 1, levels.begin() + 5);
        *integrationOut = static_cast<std::uint32_t>(largest * (later ? 0.12 : 1.0) + 100.0);
    }
}

bool CCameraCalibration::CheckExposureRatios(int level, double minRed, double minGreen, double minBlue, double maxRed,
                                             double maxGreen, double maxBlue) {
    if (level < 0 || level >= static_cast<int>(exposureRatios.size())) return false;
    const std::array<double, 3>& r = exposureRatios[static_cast<std::size_t>(level)];
    if (r[0] >= minRed && r[0] <= maxRed && r[1] >= minGreen && r[1] <= maxGreen && r[2] >= minBlue && r[2] <= maxBlue)
        return true;
    Log("Invalid exposure level %d %.5f/%.5f/%.5f  min=%.5f/%.5f/%.5f  max=%.5f/%.5f/%.5f", level, r[0], r[1], r[2],
        minRed, minGreen, minBlue, maxRed, maxGreen, maxBlue);
    return false;
}

void CCameraCalibration::AdcOffsetScanRange(int offset, int* first, int* last) {
    *first = std::max(0, offset - 15);
    *last = offset > 240 ? 255 : offset + 15;
}

void CCameraCalibration::ScanAdcOffset(CCameraBackParams& backParams) {
    const std::uint32_t savedIntegration = integrationTime;
    lightRecords[kLightLevels].fill(0.0f);
    shotFlags = 1;
    double gain = 0.0, offsetMv = 0.0;
    backParams.GainOffsetFromCodes(&gain, &offsetMv);
    backParams.GetCodes(&adcGainCode, &adcOffsetCode);
    const std::uint16_t savedGain = adcGainCode, savedOffset = adcOffsetCode;
    const std::uint16_t scanGain = BackType() == kBackLater ? 190 : adcGainCode;
    int first = 0, last = 0;
    AdcOffsetScanRange(adcOffsetCode, &first, &last);
    const int n = last - first + 1;
    for (int c = first; c <= last; ++c) {
        if (backHW != nullptr) backHW->WriteADCSettings(scanGain, static_cast<std::uint16_t>(c));
        integrationTime = 12000;
        const int progress = (c - first) * 1000 / n;
        const int next = (c + 1 - first) * 1000 / n;
        if (!Shoot(-15, progress, next - progress, false, false, nullptr)) break;
        const int level = MeasureChannelMeans(sensorGeometry, workFrame, nullptr);
        Log(" offset     = %d  level = %d  Noise = %g", c, level, MeasureAreaNoise(-1, workFrame, nullptr));
    }
    if (backHW != nullptr) backHW->WriteADCSettings(savedGain, savedOffset);
    integrationTime = savedIntegration;
}

double CCameraCalibration::MeasureAreaNoise(int area, const std::uint16_t* frame, int* count) const {
    // Area -1 is the active area of the margins, also where the geometry keeps an inner area.
    int top = 0, left = 0, bottom = 0, right = 0;
    GetSensorAreaRect(sensorGeometry, area, &top, &left, &bottom, &right, true);
    const int W = RowLength();
    std::int32_t pattern[20] = {};
    if (right > left && bottom > top)
        ColumnPatternProfile(pattern, frame + static_cast<std::size_t>(top) * W + left, right - left, bottom - top, W);
    double sum = 0.0, squares = 0.0;
    std::int64_t n = 0;
    for (int y = top; y < bottom; ++y)
        for (int c = left; c < right; ++c) {
            if (IsBadPixel(c, y)) continue;
            const double d = frame[static_cast<std::size_t>(y) * W + c] - pattern[(c - left) % 20];
            sum += d, squares += d * d, ++n;
        }
    if (count != nullptr) *count = static_cast<int>(std::min<std::int64_t>(n, INT32_MAX));
    if (n < 2) return 0.0;
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, (squares - n * mean * mean) / (n - 1)));
}
