// Small decisions of a calibration run: the sensor's acceptance from a white shot and the
// blemish verdict, the exposure level of a lit shot, the text of a failed shot's status, the
// plausibility of the back's ADC codes and the bookkeeping of the light adjustment.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"

namespace {

constexpr double kAcceptGreenTolerance = 0.15;

}  // namespace

bool CCameraCalibration::GreenBalanceRatio(double x, const std::uint16_t means[4], double* ratio) {
    const double m = (means[1] + means[2]) / 2.0;
    if (m <= 0.0) {
        *ratio = 0.0;
        return false;
    }
    const double e = x * (means[3] - double(means[0])) / m;
    const double t = std::max(0.75 * std::fabs(e), kAcceptGreenTolerance);
    *ratio = (means[1] - double(means[2])) / m;
    return e - t < *ratio && *ratio < e + t;
}

bool CCameraCalibration::CheckWhiteShot(const std::uint16_t* shot) {
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    int blockTop = top + (bottom - top) / 3, blockBottom = top + 2 * (bottom - top) / 3;
    int blockLeft = left + (right - left) / 3, blockRight = left + 2 * (right - left) / 3;
    blockTop += blockTop & 1;
    blockLeft += blockLeft & 1;
    blockBottom -= (blockBottom - blockTop) & 1;
    blockRight -= (blockRight - blockLeft) & 1;
    SensorGeometry block = sensorGeometry;
    block.top = blockTop;
    block.left = blockLeft;
    block.bottom = RowCount() - blockBottom;
    block.right = RowLength() - blockRight;
    std::uint16_t means[4] = {};
    MeasureChannelMeans(block, shot, means);
    double ratio = 0.0;
    const bool accepted = GreenBalanceRatio(0.0, means, &ratio);
    char text[160];
    std::snprintf(text, sizeof text, "White Shot Center: [R=%d G(b)=%d G(r)=%d B=%d] Gb/Gr=%.1f%%%s", means[0],
                  means[1], means[2], means[3], ratio * 100.0, accepted ? "" : " - NOT Accepted");
    LogText(text, 1);
    if (!accepted && acceptanceStatus == 0) acceptanceStatus = 2;
    const bool verdict = ReportBlemishStatus();
    if (verdict && accepted) {
        LogText("The sensor is OK", 1);
        return true;
    }
    LogText("The sensor is   N O T   OK !!", 1);
    if (!verdict && acceptanceStatus == 0) acceptanceStatus = 1;
    return false;
}

bool CCameraCalibration::IsExposureLevelOk(std::uint8_t* flag) {
    if (darkFrameCount != 0) return true;
    const double lo = 0.15 / sensitivity;
    const double hi = std::min(0.9 / sensitivity, 0.96);
    // The light level validation: the exposure ratios of the last shot inside [lo, hi].
    const std::array<double, 3>& ratio = exposureRatios[0];
    bool ok = CheckExposureRatios(0, lo, lo, lo, hi, hi, hi);
    if (ok) {
        const double r = shotLevels[0], gb = shotLevels[1], gr = shotLevels[2], b = shotLevels[3];
        ok = r / 64500 >= ratio[0] && ratio[0] >= r / 75000 && gb / 63500 >= ratio[1] && ratio[1] >= gb / 77000 &&
             gr / 63500 >= ratio[1] && ratio[1] >= gr / 77000 && b / 64500 >= ratio[2] && ratio[2] >= b / 75000;
        if (ok) return true;
    }
    if (flag != nullptr) *flag = 0;
    Log("IsExposureLevelOk(failed) %.5f %.5f %.5f [%d %d %d %d]", lo, hi, 0.8, shotLevels[0], shotLevels[1],
        shotLevels[2], shotLevels[3]);
    return false;
}

void CCameraCalibration::AdjustChannelRatios(const double targets[3]) {
    // Light-box channels 1..3 light red, green and blue; 4 and 5 are the two further levels.
    std::array<double, 3>& ratio = exposureRatios[0];
    LightRecord& levels = lightRecords[kLightLevels];
    double targetSum = 0.0, ratioSum = 0.0;
    for (int c = 0; c < 3; ++c) {
        if (ratio[c] < 0.1 || ratio[c] > 0.7) lightAdjustOk = 0;
        if (ratio[c] > 1.1 * targets[c]) {
            levels[1 + c] = static_cast<float>(levels[1 + c] * 1.1 * targets[c] / ratio[c]);
            ratio[c] = 1.1 * targets[c];
        } else if (ratio[c] < 0.9 * targets[c] && ratio[c] > 0.0) {
            levels[1 + c] = static_cast<float>(levels[1 + c] * 0.9 * targets[c] / ratio[c]);
            ratio[c] = 0.9 * targets[c];
        }
        targetSum += targets[c];
        ratioSum += ratio[c];
    }
    if (ratioSum > 0.0)
        for (int c = 4; c < 6; ++c) levels[c] = static_cast<float>(levels[c] * targetSum / ratioSum);
}

bool CCameraCalibration::GetShotStatusText(std::string* text) const {
    if (shotStatus == 0) return false;
    static const char* const kTexts[] = {"Cancelled", "Sync. column error", "CCD board to link board error",
                                         "Back to bank error", "Too high variation", "Zero underflow",
                                         "Zero underflow"};
    *text = shotStatus >= 1 && shotStatus <= 7 ? kTexts[shotStatus - 1] : "Error";
    return true;
}

bool CCameraCalibration::IsAdcCodePlausible() const {
    // The two ADC values: the measured and the wanted black level of the offset adjustment.
    const int first = blackLevel, second = blackTarget;
    switch (BackType()) {
    case kBackCalvex:
        return std::abs(first - second) < 100;
    case kBackLeica:
    case kBackLater:
        return first > 1000 && first < 1500;
    default:
        break;
    }
    const int code = adcOffsetCode;
    const bool allSet = (code & 0x80) != 0 && (code & 0x37F) == 0x37F;
    const bool pattern = (code & 0x80) == 0 && (code & 0x37F) == 0x17F;
    return first > 1000 && first < 1200 && code < 1024 && !allSet && !pattern;
}

bool CCameraCalibration::IsAdcGainCodeValid() const {
    const int code = adcGainCode;
    switch (BackType()) {
    case kBackLeica:
        return code >= 76 && code < 380;
    case kBackLater:
        // Sensors of the fourth generation (CCD types 8 to 10) take a wider range.
        if (CcdType() >= 8 && CcdType() <= 10) return code > 50 && code < 500;
        return code >= 76 && code < 220;
    case 1:
        return code > 0 && code < 1023;
    default:
        return true;
    }
}

bool CCameraCalibration::GetAcceptanceStatus(std::int32_t* status) const {
    if (status != nullptr) *status = acceptanceStatus;
    return acceptanceStatus == 0;
}

bool CCameraCalibration::GetExposureRatioTables(double* a, double* b, double* c, double* d) const {
    double* out[4] = {a, b, c, d};
    for (int s = 0; s < 4; ++s)
        if (out[s] != nullptr) std::copy(exposureRatios[s].begin(), exposureRatios[s].end(), out[s]);
    return IsTwoHalf();
}
