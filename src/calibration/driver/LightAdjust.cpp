// The light adjustment shot at the start of a calibration and the search for the edge of the
// light box's gradient.
#include <algorithm>
#include <array>
#include <cstdint>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "raw/corrections/BayerChannelMeans.h"
#include "settings/CameraPreferences.h"

namespace {

// Turns the level-dependent gain correction off for one shot and restores it.
class LaLevelGainOff {
public:
    LaLevelGainOff() : m_prefs(GetCameraPreferences()) {
        if (m_prefs != nullptr) {
            m_saved = m_prefs->fLevelGainCorrection;
            m_prefs->fLevelGainCorrection = false;
        }
    }
    ~LaLevelGainOff() {
        if (m_prefs != nullptr) m_prefs->fLevelGainCorrection = m_saved;
    }
    LaLevelGainOff(const LaLevelGainOff&) = delete;
    LaLevelGainOff& operator=(const LaLevelGainOff&) = delete;

private:
    CCameraPreferences* m_prefs;
    bool m_saved = true;
};

}  // namespace

bool CCameraCalibration::AdjustLight(bool darkFirst, int base, int span) {
    if (progressCallback != nullptr && progressCallback(progressContext, -2, "Adjust light")) return false;
    LightRecord& levels = lightRecords[kLightLevels];
    if (darkFirst) {
        shotFlags = 1;
        levels.fill(0.0f);
        if (!Shoot(-7, base, span / 2, false, false, nullptr)) return false;
    }
    levels = lightRecords[kLightWhite];
    const int type = BackType();
    shotFlags = SampleOrderFlag() | 1u;
    shotFlags |= type == kBackCalvex ? 0x100u : type == kBackLeica ? 0x800u : type == kBackLater ? 0xA00u : 0x8u;
    bool ok = false;
    {
        const LaLevelGainOff gainOff;
        ok = Shoot(-7, base + span / 2, span / 2, false, false, nullptr);
    }
    if (!ok) return false;
    std::uint16_t m[4] = {};
    MarkDirtyBlocks(m);
    exposureRatios[0] = {m[0] / 65535.0, (m[1] + m[2]) / 131070.0, m[3] / 65535.0};
    Log("Adjust Light Level   = %.1f/%.1f/%.1f W", exposureRatios[0][0] * 100.0, exposureRatios[0][1] * 100.0,
        exposureRatios[0][2] * 100.0);
    return true;
}

bool CCameraCalibration::FindGradientEdge(int base, int span, bool raw, int* edgeRow) {
    LightRecord& levels = lightRecords[kLightLevels];
    levels.fill(0.0f);
    ScaleLightRecord(levels.data(), 0.0);
    levels[0] = 200.0f;
    levels[2] = 65535.0f;
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    const int height = bottom - top;
    bool accepted = false;
    bool adjusted = true;
    for (int attempt = 0; attempt < 3 && adjusted; ++attempt) {
        adjusted = false;
        accepted = false;
        shotFlags = 1;
        if (!Shoot(raw ? -6 : -4, base, span / 6, false, false, nullptr)) return false;

        // Bands of 20 rows from the top: the rise of their level against the band above.
        std::array<double, 10> ring{};
        int diffs = 0;
        double previous = 0.0;
        int runLength = 0, runStart = -1, runFirstDiff = 0;
        double runRise = 0.0;
        int edge = -1, edgeFirstDiff = 0;
        double bestRise = 0.0;
        int band = 0;
        bool risingFromTop = true;
        for (int y = top; y + 20 < bottom; y += 20, ++band) {
            if (progressCallback != nullptr && progressCallback(progressContext, -2, "Find gradient edge")) return false;
            std::uint16_t m[4] = {};
            MeasureBayerChannelMeans(m, y, left, y + 20, right, nullptr, workFrame, RowLength());
            const double sum = static_cast<double>(m[0]) + m[1] + m[2] + m[3];
            if (band > 0) {
                const double d = sum - previous;
                ring[static_cast<std::size_t>(diffs % 10)] = d;
                ++diffs;
                if (diffs < 10 && d <= 0.0) risingFromTop = false;
                if (diffs >= 10) {
                    double reference = 0.0;
                    for (const double r : ring) reference += r;
                    reference /= 10.0;
                    if (d >= reference) {
                        if (runLength == 0) runFirstDiff = diffs;
                        ++runLength;
                        runRise += d;
                        if (runLength == 4) runStart = y - 80;
                        if (runLength >= 4 && runRise > bestRise) {
                            bestRise = runRise;
                            edge = runStart;
                            edgeFirstDiff = runFirstDiff;
                        }
                    } else {
                        runLength = 0;
                        runRise = 0.0;
                    }
                }
            }
            previous = sum;
        }
        if (edge < 0) {
            Log("FindGradientEdge: no edge");
            return false;
        }
        if (edgeFirstDiff == 10 && risingFromTop) {
            // The light was rising from the top of the area on: the gradient starts above it.
            levels[0] += 200.0f;
            adjusted = true;
        } else if (edge - top < 200) {
            levels[0] += 100.0f;
            adjusted = true;
        } else if (edge - top > height / 8) {
            levels[0] -= static_cast<float>((edge - height / 16 - top) / 4);
            adjusted = true;
        } else {
            accepted = true;
            if (edgeRow != nullptr) *edgeRow = edge;
        }
        Log("Gradient edge at row %d light %.0f%s", edge, levels[0], accepted ? " OK" : "");
    }
    return accepted;
}
