// The process-wide film curve tables of the raw tone curves: five 65536-entry tables,
// built once from the camera preferences' control-point curves and then only read.
#pragma once

#include <cstdint>

class CRawColorCorrection;

enum EFilmCurveTable : int {
    eFilmCurveStandard = 0, // the parametric standard curve
    eFilmCurveA = 1,
    eFilmCurveC = 2,
    eFilmCurveB = 3, // also the output table of the single-matrix method
    eFilmCurvePlain = 4,
    eFilmCurveTableCount = 5,
};

// Builds the five tables once, under a lock; later calls return at once. The standard
// table is built on `correction`'s tone curve and copied.
void BuildFilmCurveTables(CRawColorCorrection* correction);
bool AreFilmCurveTablesStale();
// 65536 entries; all zero before the first build.
const std::uint16_t* GetFilmCurveTable(int table);
