// The green shot of the blemish detection: lit by the green light alone, with both green
// channels of the frame centre just below clipping.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "raw/corrections/BayerChannelMeans.h"

bool CCameraCalibration::GreenShotLevelCheck(int base, int span) {
    const std::uint32_t savedIntegration = integrationTime;
    const std::uint32_t savedFlags = shotFlags;
    const bool later = BackType() == kBackLater;
    double k = 0.9;
    int shots = 0;
    bool ok = false;
    for (;;) {
        LightRecord& levels = lightRecords[kLightLevels];
        levels.fill(0.0f);
        levels[2] = later ? 1600.0f : 1200.0f;
        ScaleLightRecord(levels.data(), exposureScale);
        const float largest = *std::max_element(levels.begin() + 1, levels.begin() + 5);
        integrationTime = static_cast<std::uint32_t>(largest * (later ? 0.12 : 1.0) + 100.0);
        shotFlags |= 0x8000;
        levels[2] = static_cast<float>(levels[2] * k);
        if (!Shoot(-7, base, span, false, false, nullptr)) break;
        ++shots;
        // The 200 x 200 window at the centre, its corners on even rows and columns.
        const int rowFirst = (RowCount() / 2 - 100) & ~1, columnFirst = (RowLength() / 2 - 100) & ~1;
        const int rowEnd = (RowCount() / 2 + 100) & ~1, columnEnd = (RowLength() / 2 + 100) & ~1;
        std::uint16_t m[4] = {};
        MeasureBayerChannelMeans(m, rowFirst, columnFirst, rowEnd, columnEnd, nullptr, workFrame, RowLength());
        char text[160];
        std::snprintf(text, sizeof text, "Green shot level %d / %d / %d / %d", m[0], m[1], m[2], m[3]);
        std::string line = text;
        const int greens = m[1] + m[2];
        bool again = false;
        if (m[1] < 57000 || m[2] < 57000) {
            if (greens >= 1000 && shots <= 3) {
                k *= 122000.0 / greens;
                again = true;
            }
            std::snprintf(text, sizeof text, " - too low scale=%.3f", k);
            line += text;
        } else if (m[1] > 63000 || m[2] > 63000) {
            k *= m[1] <= 64000 && m[2] <= 64000 ? 122000.0 / greens : 0.75;
            std::snprintf(text, sizeof text, " - too high scale=%.3f", k);
            line += text;
            again = shots <= 4;
        } else if (greens > 2.0 * (m[0] + m[3])) {
            ok = true;
        } else {
            line += " - Failed (R+B)/(G1+G2) <= 2.0";
        }
        LogText(line.c_str(), 1);
        if (!again) break;
    }
    shotFlags = savedFlags;
    integrationTime = savedIntegration;
    return ok;
}
