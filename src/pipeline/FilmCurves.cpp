#include "pipeline/FilmCurves.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "pipeline/Gradation.h"
#include "pipeline/RawColorCorrection.h"
#include "settings/CameraPreferences.h"

namespace {

std::atomic<bool> gFilmCurvesStale{true};
std::uint16_t gFilmCurves[eFilmCurveTableCount][CGradation::kTableSize];

void CopyGradation(const CCameraPreferences::SControlCurve* curve, std::uint16_t* table) {
    const CGradation gradation(curve ? curve->count : 0, true, true, curve ? curve->x : nullptr,
                               curve ? curve->y : nullptr, true, true, 0.0);
    std::copy(gradation.GetTable(), gradation.GetTable() + CGradation::kTableSize, table);
}

} // namespace

void BuildFilmCurveTables(CRawColorCorrection* correction) {
    if (!gFilmCurvesStale.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::recursive_mutex> guard(GradationBuildLock());
    if (!gFilmCurvesStale.load(std::memory_order_relaxed))
        return;

    correction->BuildParametricToneCurve(0.76, 4.1, 48);
    std::copy(correction->GetToneCurve(), correction->GetToneCurve() + CGradation::kTableSize,
              gFilmCurves[eFilmCurveStandard]);

    const CCameraPreferences& preferences = GradationPreferences();
    SetGradationPreferences(0.0f, 25.0f, 25.0f);
    CopyGradation(&preferences.fCurveA, gFilmCurves[eFilmCurveA]);
    GradationPreferences().fGammaGamma = 25.0f;
    CopyGradation(&preferences.fCurveB, gFilmCurves[eFilmCurveB]);
    GradationPreferences().fGammaGamma = 25.0f;
    CopyGradation(&preferences.fCurveC, gFilmCurves[eFilmCurveC]);
    GradationPreferences().fGammaGamma = 0.0f;
    CopyGradation(nullptr, gFilmCurves[eFilmCurvePlain]);
    gFilmCurvesStale.store(false, std::memory_order_release);
}

bool AreFilmCurveTablesStale() {
    return gFilmCurvesStale.load(std::memory_order_acquire);
}

const std::uint16_t* GetFilmCurveTable(int table) {
    return gFilmCurves[std::clamp(table, 0, eFilmCurveTableCount - 1)];
}
