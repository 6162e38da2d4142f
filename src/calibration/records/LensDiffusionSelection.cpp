#include "calibration/records/LensDiffusionSelection.h"

#include <algorithm>
#include <cmath>

#include "camera/storage/CalibrationRecord.h"
#include "imagefiles/LensInfo.h"

int FocalCodeToMm(int code) {
    const double x = std::pow(2.0, (code - 1) / 24.0) * 9.375;
    const double step = x < 44 ? 1 : x < 200 ? 5 : x < 500 ? 10 : 50;
    return int(std::floor(x / step + 0.5) * step);
}

void InterpolateCoefficients(double x, double x0, double x1, const double* low, double* out, int count,
                             const double* high) {
    for (int k = 0; k < count; ++k) {
        if (x <= x0)
            out[k] = low[k];
        else if (x >= x1)
            out[k] = high[k];
        else
            out[k] = low[k] + (x - x0) / (x1 - x0) * (high[k] - low[k]);
    }
}

double GetLensDiffusionLevel(int focalA, int focalB, int focalC, bool useExtra, int extra, int index) {
    const auto key = [](int v) { return std::int16_t(std::clamp(v, -32768, 32767)); };
    const int entry = FindLensTableEntry(key(focalA), key(focalB), key(focalC), useExtra ? key(extra) : -1);
    const SLensTableRow* row = entry >= 0 ? GetLensTableRow(entry) : nullptr;
    if (!row)
        return -1;
    const double level = row->values[std::clamp(index, 0, 14)];
    return useExtra ? level : level + extra;
}

void DiffusionCoefficientsForLevel(double f, double out[3]) {
    const double c1 = -0.00119;
    out[0] = std::min(0.00012 * f - 0.01769, c1);
    out[1] = c1;
    out[2] = std::max(0.03743 - 0.0003 * f, c1);
}

bool GetDiffusionCoefficients(int focalA, int focalB, int focalC, int index, bool useExtra, int extra,
                              double out[3]) {
    const double f = GetLensDiffusionLevel(focalA, focalB, focalC, useExtra, extra, index);
    DiffusionCoefficientsForLevel(f, out);
    return f >= 0;
}

bool GetLensDiffusionCoefficients(const std::uint8_t* lensData, double out[3]) {
    const std::uint8_t* dyn = lensData;
    const std::uint8_t* lens = lensData + 16;
    const int base = lens[3];
    return GetDiffusionCoefficients(FocalCodeToMm(lens[1] - base), FocalCodeToMm(lens[2] - base),
                                    FocalCodeToMm(dyn[13] - base), lens[5], lens[3] != 0, lens[4], out);
}

bool GetDefaultDiffusionCoefficients(double out[3]) { return GetDiffusionCoefficients(80, 80, 80, 14, false, 0, out); }

void SetLensDiffusionLevels(const std::uint8_t* lensData, CalibrationRecord* record) {
    const bool known = lensData && lensData[0] == 1 && lensData[16] == 1;
    if (!known) {
        SetLensDiffusionLevelsFromLens(nullptr, record);
        return;
    }
    double coefficients[3] = {};
    if (!GetLensDiffusionCoefficients(lensData, coefficients))
        GetDefaultDiffusionCoefficients(coefficients);
    SetLensDiffusionLevelsFromLens(coefficients, record);
}
