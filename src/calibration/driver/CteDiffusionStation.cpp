// The station branch of the charge transfer, cross talk and diffusion calibration: five lit
// shots into the CTE calculator, the transfer model and tile grid of the calibration record,
// and the calculator's block as "CteDiffusionData".
#include <cstdint>
#include <cstdio>
#include <vector>

#include "calibration/driver/CalibrationShotTask.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/StationCalculators.h"
#include "calibration/records/DarkData.h"
#include "calibration/records/FilterFit.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

constexpr int kCteStationShots = 5;
constexpr int kCteStationCodes[kCteStationShots] = {0, 4, 3, 2, 1};

// The tiles logged: rows and columns 1, n / 2 and n - 2.
bool CteStationLogged(int i, int n) { return i == 1 || i == n / 2 || i == n - 2; }

} // namespace

std::array<float, 4> CCameraCalibration::CteStationLevels(int step, const LightRecord& base) {
    switch (step) {
    case 0: return {2500.0f, 2000.0f, 0.0f, 1000.0f};
    case 1: return {0.0f, 0.0f, 2.5f * base[3], 0.0f};
    case 2: return {0.0f, 2.5f * base[2], 0.0f, 0.0f};
    case 3: return {2.5f * base[1], 0.0f, 0.0f, 0.0f};
    default: return {2.0f * base[1], 2.0f * base[2], 2.0f * base[3], 0.0f};
    }
}

bool CCameraCalibration::CalibrateCteStation(const char* title, int progressStart, int progressSpan) {
    CteCalculator calculator;
    CreateCteCalculator(*this, &calculator);
    integrationTime = 400;
    const int span = progressSpan / kCteStationShots;
    bool ok = true;
    std::array<float, 4> prepared{};
    char text[160];
    for (int e = 0; e < kCteStationShots && ok; ++e) {
        std::snprintf(text, sizeof text, "%s %d/%d", title, e + 1, kCteStationShots);
        if (progressCallback) progressCallback(progressContext, -2, text);
        lightRecords[kLightLevels] = baseLightRecord;
        if (e > 0)
            for (std::size_t k = 0; k < 4; ++k) lightRecords[kLightLevels][k + 1] = prepared[k];
        prepared = CteStationLevels(e, baseLightRecord);
        LightRecord next = baseLightRecord;
        for (std::size_t k = 0; k < 4; ++k) next[k + 1] = prepared[k];
        const ShotParameters request = MakeShotParameters(next.data(), 400, noBlackBox == 0);
        if (!Shoot(-7, progressStart, span, false, false, e < kCteStationShots - 1 ? &request : nullptr)) {
            ok = false;
            break;
        }
        progressStart += span;
        AddCteShot(&calculator, workFrame, RowLength(), kCteStationCodes[e]);
    }
    if (ok) {
        const double h = EstimateCrossTalk(&calculator);
        calculator.crossLeft = -h / 2.0;
        calculator.crossRight = h / 2.0;
        ok = ComputeCte(&calculator);
        Log(" Charge Transfer Ineffeciency HLeft=%gppm Hright=%gppm V=%gppm", calculator.horizontalLeft * 1000000.0,
            calculator.horizontalRight * 1000000.0, calculator.vertical * 1000000.0);
        Log(" Cross talk Left=%g%% Right=%g%%", calculator.crossLeft * 100.0, calculator.crossRight * 100.0);
    }
    if (ok && calibrationRecord != nullptr) {
        const double m = sensorGeometry.columnMarkB;
        const double fits[2] = {m * calculator.horizontalLeft + calculator.crossLeft,
                                m * calculator.horizontalRight + calculator.crossRight};
        const double slopes[2] = {calculator.horizontalLeft, calculator.horizontalRight};
        SetTransferModel(calculator.vertical, fits, slopes, calibrationRecord);
    }
    if (ok) {
        // Every tile is fetched; the rows and columns 1, n / 2 and n - 2 are logged per colour:
        // the horizontal neighbours' mean, the one above and the one below, halved.
        const int columns = calculator.measure.GetTilesAcross(), rows = calculator.measure.GetTilesDown();
        // The record's fit grid becomes one of the calculator's tiles (its header values are
        // ours to leave at zero), each cell the tile's values halved, pairs averaged.
        CalibrationRecord* fitRecord = calibrationRecord;
        if (fitRecord != nullptr &&
            !CreateFilterFit(fitRecord, columns, rows, CCteDiffusionCalibration::kTileSize, nullptr))
            fitRecord = nullptr;
        for (int i = 0; i < rows && ok; ++i) {
            bool first = true;
            for (int j = 0; j < columns; ++j) {
                if (!GetCteTile(j, i, &calculator)) {
                    ok = false;
                    break;
                }
                if (fitRecord != nullptr) {
                    double cell[8];
                    for (int k = 0; k < 8; ++k)
                        cell[k] = (calculator.tile[std::size_t(2 * k)] + calculator.tile[std::size_t(2 * k + 1)]) / 4.0;
                    AddFilterFitSample(fitRecord, j, i, cell, 8);
                }
                if (!CteStationLogged(i, rows) || !CteStationLogged(j, columns)) continue;
                const double* t = calculator.tile.data();
                double hv[3], up[3], down[3];
                const int phase[3][2] = {{0, 0}, {1, 2}, {3, 3}};
                for (int c = 0; c < 3; ++c) {
                    const int a = phase[c][0], b = phase[c][1];
                    hv[c] = (t[4 + a] + t[8 + a] + t[4 + b] + t[8 + b]) / 8.0;
                    up[c] = (t[a] + t[b]) / 4.0;
                    down[c] = (t[12 + a] + t[12 + b]) / 4.0;
                }
                if (!first) LogText("\t\t", 0);
                first = false;
                std::snprintf(text, sizeof text,
                              "H=%.2f%%/%.2f%%/%.2f%% U=%.2f%%/%.2f%%/%.2f%% D=%.2f%%/%.2f%%/%.2f%%", hv[0] * 100.0,
                              hv[1] * 100.0, hv[2] * 100.0, up[0] * 100.0, up[1] * 100.0, up[2] * 100.0,
                              down[0] * 100.0, down[1] * 100.0, down[2] * 100.0);
                LogText(text, j == columns - 2 ? 1 : 0);
            }
        }
    }
    cteDiffusionOk = ok ? 1 : 0;
    if (ok) {
        std::size_t size = 0;
        const std::vector<std::uint8_t> block = SerialiseCteCalculator(&size, &calculator);
        if (OpenSection("CteDiffusionData", 1, 0)) {
            WriteSection(block.data(), static_cast<std::uint32_t>(size), 0);
            CloseSection(0);
        }
    }
    DestroyCteCalculator(&calculator);
    return ok;
}
