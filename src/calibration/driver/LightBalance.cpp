// The light balance and diffusion calibration of the station sensors: the light box's
// sources set in turn and rebalanced from the measured response, the shots into the diffusion
// calculator, the tiles into the calibration record and "Diffusion.bin".
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "calibration/driver/CalibrationShotTask.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/StationCalculators.h"
#include "calibration/records/FilterFit.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "raw/corrections/BayerChannelMeans.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

enum { kLbR = 0, kLbGb = 1, kLbGr = 2, kLbB = 3 };
// The response level the balanced sources aim at.
constexpr double kLbTarget = 32767.5;

bool LbLogged(int i, int n) { return i == 1 || i == n / 2 || i == n - 2; }

} // namespace

bool CCameraCalibration::BalanceLight(int kind, int progressStart, int progressSpan) {
    const char* title = "DiffusionCalibration";
    Log("%s", title);
    bool ok = !(progressCallback && progressCallback(progressContext, -2, title));
    if (kind != 8 && kind != 9) return ok;
    if (!ok) return false;

    DiffusionCalculator calculator;
    CreateDiffusionCalculator(&calculator, calibrationRecord, kind == 8);
    const int steps = kind == 8 ? 7 : 6;
    shotFlags |= 0x20200;
    const int type = BackType();
    if (type == kBackCalvex || type == kBackCalvexOld || type == 6) shotFlags |= 1024;
    integrationTime = 400;
    const int span = progressSpan / steps;
    const LightRecord& base = baseLightRecord;
    std::vector<std::array<double, 4>> means(static_cast<std::size_t>(steps));
    std::array<float, 4> prepared{};
    bool levelCheck = false;
    char text[160];
    for (int u = 0; u < steps && ok; ++u) {
        std::snprintf(text, sizeof text, "%s %d/%d", title, u + 1, steps);
        if (progressCallback) progressCallback(progressContext, -2, text);
        for (std::size_t k = 0; k < 4; ++k) lightRecords[kLightLevels][k + 1] = prepared[k];
        prepared.fill(0.0f);
        levelCheck = true;
        // The response of a step over the reference step.
        auto rise = [&](int step, int channel) {
            return means[static_cast<std::size_t>(step)][static_cast<std::size_t>(channel)] - means[0][static_cast<std::size_t>(channel)];
        };
        if (kind == 8) {
            double x1 = 0.0, x2 = 0.0;
            switch (u) {
            case 0: prepared[0] = 3.5f * base[1]; break;
            case 1: prepared[1] = 2.0f * base[2]; break;
            case 2: prepared[2] = 2.0f * base[3]; break;
            case 3:
                if (!Solve2x2(rise(2, kLbR), rise(1, kLbR), kLbTarget, rise(2, kLbGr), rise(1, kLbGr), kLbTarget, &x1, &x2)) {
                    Log("BalanceLight() failed!");
                    ok = false;
                    break;
                }
                prepared[0] = static_cast<float>(base[1] * 3.5 * x2);
                prepared[1] = static_cast<float>(base[2] * 2.0 * x1);
                break;
            case 4:
                if (!Solve2x2(rise(2, kLbB), rise(3, kLbB), kLbTarget, rise(2, kLbGb), rise(3, kLbGb), kLbTarget, &x1, &x2)) {
                    Log("BalanceLight() failed!");
                    ok = false;
                    break;
                }
                prepared[2] = static_cast<float>(base[3] * 2.0 * x2);
                prepared[1] = static_cast<float>(base[2] * 2.0 * x1);
                break;
            case 5: prepared[2] = static_cast<float>(base[3] * 163837.5 / rise(3, kLbB)); break;
            default: levelCheck = false; break;
            }
        } else {
            switch (u) {
            case 0: prepared[0] = 2.5f * base[1]; break;
            case 1: prepared[1] = 2.5f * base[2]; break;
            case 2:
                prepared[0] = 2.0f * base[1];
                prepared[2] = 2.0f * base[3];
                break;
            case 3: prepared[2] = 2.5f * base[3]; break;
            case 4:
                for (std::size_t k = 0; k < 4; ++k) prepared[k] = lightRecords[kLightArea][k + 1];
                break;
            default: prepared[2] = static_cast<float>(base[3] * 204796.875 / rise(4, kLbB)); break;
            }
        }
        if (!ok) break;
        LightRecord next{};
        for (std::size_t k = 0; k < 4; ++k) next[k + 1] = prepared[k];
        const ShotParameters request = MakeShotParameters(next.data(), 400, noBlackBox == 0);
        if (!Shoot(-7, progressStart, span, false, false, u < steps - 1 ? &request : nullptr)) {
            ok = false;
            break;
        }
        std::uint16_t m[4] = {};
        MeasureBayerChannelMeans(m, 200, 200, 300, 300, nullptr, workFrame, RowLength());
        for (std::size_t k = 0; k < 4; ++k) means[static_cast<std::size_t>(u)][k] = m[k];
        progressStart += span;
        if (levelCheck && (m[0] >= 62001 || m[1] >= 62001 || m[2] >= 62001 || m[3] >= 62001)) {
            Log("Level too high %d/%d/%d/%d !", m[kLbR], m[kLbGb], m[kLbGr], m[kLbB]);
            ok = false;
            break;
        }
        AddDiffusionShot(u, &calculator, workFrame, gainFrame, RowLength());
    }

    if (ok && !ComputeDiffusion(&calculator)) {
        Log("%s", calculator.message.c_str());
        Log("Diffusion calculation failed!");
        ok = false;
    }
    if (ok) ok = StoreDiffusionTiles(&calculator, kind == 8 ? calculator.measure.GetDisplacement() : 0.0);
    DestroyDiffusionCalculator(&calculator);
    return ok;
}

bool CCameraCalibration::StoreDiffusionTiles(DiffusionCalculator* calculator, double d) {
    char text[160];
    const int columns = calculator->measure.GetTilesAcross(), rows = calculator->measure.GetTilesDown();
    Log("hTiles=%d vTiles=%d", columns, rows);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            double above[4], left[4], right[4], below[4];
            GetDiffusionTile(calculator, i, above, left, right, below, j);
            if (calibrationRecord != nullptr && calibrationRecord->filterFit) {
                double cell[16];
                for (int k = 0; k < 4; ++k)
                    cell[k] = above[k], cell[4 + k] = left[k], cell[8 + k] = right[k], cell[12 + k] = below[k];
                AddFilterFitSample(calibrationRecord, j, i, cell, 16);
            }
            if (!LbLogged(i, rows) || !LbLogged(j, columns)) continue;
            std::snprintf(text, sizeof text, "%.1f%%/%.1f%%/%.1f%%/%.1f%%     ", above[0] * 100.0,
                          above[1] * 100.0, above[2] * 100.0, above[3] * 100.0);
            LogText(text, j == columns - 2 ? 1 : 0);
        }
    }
    if (calibrationRecord != nullptr) {
        const int s = calibrationRecord->header.fixedShift & 0x1F;
        const auto v = static_cast<std::int16_t>(std::trunc(d * std::ldexp(1.0, s + 1)));
        calibrationRecord->header.diffusionDefaults = {v, 0, 0, 0};
        calibrationRecord->diffusionValues = {v, 0, 0, 0};
    }
    const bool valid = d <= 0.25;
    Log("Displacement %.3f%s", d, valid ? "" : " Invalid !");
    if (valid) {
        const std::size_t tiles = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
        std::vector<std::uint8_t> buffer(tiles * 128 + 1000);
        const std::size_t size = SerialiseDiffusion(buffer.data(), buffer.size(), calculator);
        if (OpenSection("Diffusion.bin", 1, 0)) {
            WriteSection(buffer.data(), static_cast<std::uint32_t>(size), 0);
            CloseSection(0);
        }
    }
    return valid;
}
