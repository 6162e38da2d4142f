#include "calibration/records/LensSelection.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "calibration/records/LensDiffusionSelection.h"
#include "core/TraceLog.h"
#include "imagefiles/LensInfo.h"

namespace {

LensDatabase gLensDatabase;

std::string HexBytes(const std::uint8_t* bytes) {
    std::string text = "[";
    char part[4];
    for (int k = 0; k < 15; ++k) {
        std::snprintf(part, sizeof part, "%02x", bytes[k]);
        text += part;
        if (k < 14)
            text += ',';
    }
    return text + "]";
}

void LogCoefficients(const char* name, const double* c) {
    TraceLog(eTraceLensData, "SelectLens: %s: [0-4]: [%1.8e,%1.8e,%1.8e,%1.8e,%1.8e]", name, c[0], c[1], c[2], c[3],
             c[4]);
}

// A row range that lies inside its table.
bool InRange(std::uint32_t first, std::uint32_t count, std::uint32_t size) {
    return first <= size && size - first >= count;
}

const double kZeros[5] = {};

}  // namespace

void SetLensDatabase(const LensDatabase* database) { gLensDatabase = database ? *database : LensDatabase{}; }

void SelectApertureCoefficients(std::uint32_t first, int aperture, std::uint32_t count, double* out) {
    const LensDatabase& db = gLensDatabase;
    if (count == 0 || !InRange(first, count, db.apertureCount))
        return;
    const LensApertureRow* rows = db.apertures + first;
    const auto take = [&](const LensApertureRow& row, double* dst) {
        std::copy(row.red ? row.red : kZeros, (row.red ? row.red : kZeros) + 5, dst);
        std::copy(row.blue ? row.blue : kZeros, (row.blue ? row.blue : kZeros) + 5, dst + 5);
    };
    if (count == 1 || aperture <= rows[0].code) {
        take(rows[0], out);
        return;
    }
    for (std::uint32_t k = 1; k < count; ++k) {
        if (rows[k].code < aperture)
            continue;
        double low[10], high[10];
        take(rows[k - 1], low);
        take(rows[k], high);
        const double x0 = rows[k - 1].code;
        const double x1 = rows[k].code == 255 ? x0 + 18 : rows[k].code;
        InterpolateCoefficients(aperture, x0, x1, low, out, 10, high);
        return;
    }
}

bool SelectLens(const std::uint8_t* dyn, const std::uint8_t* lens, int kelvin, int length, double* out) {
    const LensDatabase& db = gLensDatabase;
    const int base = lens[3];
    const int a = FocalCodeToMm(lens[1] - base), b = FocalCodeToMm(lens[2] - base), c = FocalCodeToMm(dyn[13] - base);
    TraceLog(eTraceLensData, "SelectLens: pDynInfo[0-15]: %s", HexBytes(dyn).c_str());
    TraceLog(eTraceLensData, "SelectLens: pLensInfo[0-15]: %s", HexBytes(lens).c_str());
    TraceLog(eTraceLensData, "SelectLens: nColorTemp: %i", kelvin);
    const LensKeyRow* key = nullptr;
    for (std::uint32_t i = 0; i < db.lensCount && !key; ++i) {
        const LensTableRow& row = db.lenses[i];
        if (row.focalShortest != a || row.focalLongest != b || row.focalCurrent != c || row.variant != lens[6] ||
            !InRange(row.distanceFirst, row.distanceCount, db.distanceCount))
            continue;
        for (std::uint32_t d = row.distanceFirst; d < row.distanceFirst + row.distanceCount && !key; ++d) {
            const LensDistanceRow& distance = db.distances[d];
            if (distance.key != lens[5] || !InRange(distance.keyFirst, distance.keyCount, db.keyCount))
                continue;
            for (std::uint32_t k = distance.keyFirst; k < distance.keyFirst + distance.keyCount; ++k)
                if (db.keys[k].key4 == lens[4] && db.keys[k].key3 == lens[3]) {
                    key = &db.keys[k];
                    break;
                }
        }
    }
    if (!key || key->colourCount == 0 || !InRange(key->colourFirst, key->colourCount, db.colourCount))
        return false;

    const int aperture = dyn[7];
    const LensColourRow* colours = db.colours + key->colourFirst;
    const std::uint32_t n = key->colourCount;
    if (kelvin <= colours[0].kelvin) {
        SelectApertureCoefficients(colours[0].apertureFirst, aperture, colours[0].apertureCount, out);
    } else if (kelvin >= colours[n - 1].kelvin) {
        SelectApertureCoefficients(colours[n - 1].apertureFirst, aperture, colours[n - 1].apertureCount, out);
    } else {
        std::uint32_t k = 1;
        while (k < n && colours[k].kelvin < kelvin)
            ++k;
        double low[10], high[10];
        std::copy(out, out + 10, low);
        std::copy(out, out + 10, high);
        SelectApertureCoefficients(colours[k - 1].apertureFirst, aperture, colours[k - 1].apertureCount, low);
        SelectApertureCoefficients(colours[k].apertureFirst, aperture, colours[k].apertureCount, high);
        InterpolateCoefficients(kelvin, colours[k - 1].kelvin, colours[k].kelvin, low, out, 10, high);
    }
    std::copy(key->distortion ? key->distortion : kZeros, (key->distortion ? key->distortion : kZeros) + 5, out + 10);

    if (length >= 20 && key->illuminationCount > 0 &&
        InRange(key->illuminationFirst, key->illuminationCount, db.illuminationCount)) {
        const LensIlluminationRow* rows = db.illuminations + key->illuminationFirst;
        const std::uint32_t m = key->illuminationCount;
        const auto values = [](const LensIlluminationRow& row) { return row.coefficients ? row.coefficients : kZeros; };
        if (m == 1 || aperture <= rows[0].code) {
            std::copy(values(rows[0]), values(rows[0]) + 5, out + 15);
        } else if (aperture >= rows[m - 1].code) {
            std::copy(values(rows[m - 1]), values(rows[m - 1]) + 5, out + 15);
        } else {
            std::uint32_t k = 1;
            while (k < m && rows[k].code < aperture)
                ++k;
            if (!rows[k - 1].coefficients && !rows[k].coefficients)
                std::fill(out + 15, out + 20, 0.0);
            else
                InterpolateCoefficients(aperture, rows[k - 1].code, rows[k].code, values(rows[k - 1]), out + 15, 5,
                                        values(rows[k]));
        }
    }
    LogCoefficients("Red", out);
    LogCoefficients("Blue", out + 5);
    LogCoefficients("Dist", out + 10);
    if (length >= 20)
        LogCoefficients("Illum", out + 15);
    return true;
}

bool SelectLensWithoutIllumination(const std::uint8_t* dynInfo, const std::uint8_t* lensInfo, int kelvin,
                                   double* out) {
    return SelectLens(dynInfo, lensInfo, kelvin, 15, out);
}

void InstallLensSelection() { SetLensSelector(&SelectLens); }
