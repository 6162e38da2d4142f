#include "pipeline/FilmCurves.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "pipeline/Gradation.h"
#include "pipeline/RawColorCorrection.h"
#include "settings/CameraPreferences.h"

namespace {

std::mutex gFilmCurveLock;
std::atomic<bool> gFilmCurvesStale{true};
std::uint16_t gFilmCurves[eFilmCurveTableCount][CGradation::kTableSize];

void CopyGradation(const SGradationParameters& parameters, const CCameraPreferences::SControlCurve* curve,
                   std::uint16_t* table) {
    const CGradation gradation(parameters, curve ? curve->count : 0, true, true, curve ? curve->x : nullptr,
                               curve ? curve->y : nullptr, true, true, 0.0);
    std::copy(gradation.GetTable(), gradation.GetTable() + CGradation::kTableSize, table);
}

} // namespace

void BuildFilmCurveTables(CRawColorCorrection* correction) {
    if (!gFilmCurvesStale.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(gFilmCurveLock);
    if (!gFilmCurvesStale.load(std::memory_order_relaxed))
        return;

    correction->BuildParametricToneCurve(0.76, 4.1, 48);
    std::copy(correction->GetToneCurve(), correction->GetToneCurve() + CGradation::kTableSize,
              gFilmCurves[eFilmCurveStandard]);

    const CCameraPreferences defaults;
    const CCameraPreferences* preferences = GetCameraPreferences() ? GetCameraPreferences() : &defaults;
    const SGradationParameters shaped{0.0, 25.0, 25.0};
    CopyGradation(shaped, &preferences->fCurveA, gFilmCurves[eFilmCurveA]);
    CopyGradation(shaped, &preferences->fCurveB, gFilmCurves[eFilmCurveB]);
    CopyGradation(shaped, &preferences->fCurveC, gFilmCurves[eFilmCurveC]);
    CopyGradation(SGradationParameters{0.0, 25.0, 0.0}, nullptr, gFilmCurves[eFilmCurvePlain]);
    gFilmCurvesStale.store(false, std::memory_order_release);
}

bool AreFilmCurveTablesStale() {
    return gFilmCurvesStale.load(std::memory_order_acquire);
}

const std::uint16_t* GetFilmCurveTable(int table) {
    return gFilmCurves[std::clamp(table, 0, eFilmCurveTableCount - 1)];
}
