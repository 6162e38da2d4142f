#include "imagefiles/LensInfo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/LcacLensData.h"
#include "settings/CameraPreferences.h"

namespace {

constexpr std::uint8_t kDefaultLensVariant = 0;
constexpr std::uint32_t kDefaultLensType = 59;

bool SelectNoLens(const std::uint8_t*, const std::uint8_t*, int, int, double*) {
    return false;
}

std::atomic<LensSelector> gLensSelector{&SelectNoLens};

std::mutex gLensTableLock;
std::vector<SLensTableRow> gLensTable;

// One selection of the lens coefficients, with its working record alive around it.
bool RunLensSelection(const std::uint8_t* dynInfo, const std::uint8_t* lensInfo, int kelvin, double* coefficients) {
    const auto record = std::make_unique<CLcacLensData>();
    return gLensSelector.load()(dynInfo, lensInfo, kelvin, 20, coefficients);
}

bool LensSelectionOff() {
    const CCameraPreferences* preferences = GetCameraPreferences();
    return preferences && preferences->fLensFlag != 0;
}

} // namespace

void SetLensSelector(LensSelector selector) {
    gLensSelector.store(selector ? selector : &SelectNoLens);
}

CLensInfo::CLensInfo() {
    Reset();
}

CLensInfo::CLensInfo(const CSourceInfo* source, int kelvin) {
    Reset();
    if (source)
        FillFromSourceInfo(source, kelvin);
}

CLensInfo::CLensInfo(CRawImageFile* file, int kelvin) {
    Reset();
    if (file)
        file->GetLensInfo(this, kelvin);
}

void CLensInfo::Reset() {
    std::memset(dynInfo, 0, sizeof dynInfo);
    std::memset(lensInfo, 0, sizeof lensInfo);
    const CCameraPreferences* preferences = GetCameraPreferences();
    lensInfo[5] = preferences ? static_cast<std::uint8_t>(preferences->fLensValues[0]) : kDefaultLensVariant;
    lensType = preferences ? static_cast<std::uint32_t>(preferences->fLensValues[1]) : kDefaultLensType;
    selected = false;
}

void CLensInfo::FillFromSourceInfo(const CSourceInfo* source, int kelvin) {
    Reset();
    if (!source || LensSelectionOff())
        return;
    const CRawCaptureInfo* capture = source->GetCaptureInfo();
    std::uint8_t records[32];
    if (!capture || !capture->GetLensRecords(records))
        return;
    FillFromLensRecords(records, kelvin);
}

void CLensInfo::FillFromLensRecords(const std::uint8_t records[32], int kelvin) {
    std::memcpy(dynInfo, records, 16);
    std::memcpy(lensInfo, records + 16, 16);
    lensType = lensInfo[2];
    selected = RunLensSelection(dynInfo, lensInfo, kelvin, coefficients);
}

bool CLensInfo::SelectForColourTemperature(int kelvin) {
    return RunLensSelection(dynInfo, lensInfo, kelvin, coefficients);
}

void CLensInfo::GetShiftedCoefficients(double out[20], int width, int height, double pitch) const {
    const double shift = ComputeMagnificationShift(coefficients, width, height, pitch);
    std::copy(coefficients, coefficients + 20, out);
    out[0] += shift;
    out[5] += shift;
    out[10] += shift;
}

double CLensInfo::GetShiftedCoefficient(int index, int width, int height, double pitch) const {
    if (index < 0 || index > 19)
        return 0.0;
    double shifted[20];
    GetShiftedCoefficients(shifted, width, height, pitch);
    return shifted[index];
}

double ComputeMagnificationShift(const double* c, int width, int height, double pitch) {
    const double* red = c;
    const double* blue = c + 5;
    const double* dist = c + 10;
    double sR = 0.0, sB = 0.0;
    for (int n = 0; n < 5; ++n) {
        sR += red[n];
        sB += blue[n];
    }
    const double* added = nullptr;
    if (sB > sR)
        added = sR < 0.0 ? red : nullptr;
    else
        added = sB < 0.0 ? blue : nullptr;
    double p[5];
    for (int n = 0; n < 5; ++n)
        p[n] = dist[n] + (added ? added[n] : 0.0);
    return SearchMinimumRelativeDisplacement(width, height, pitch, p);
}

double SearchMinimumRelativeDisplacement(int width, int height, double pitch, const double* p) {
    const double a = (width / 2) * pitch * 1000.0;
    const double b = (height / 2) * pitch * 1000.0;
    const double rMin = std::min(a, b);
    const double step = (std::sqrt(a * a + b * b) - rMin) / 9.0;
    if (!(rMin > 0.0))
        return 0.0;
    const auto f = [p](double q, double r) { return r * (q + r * (p[1] + r * (p[2] + r * (p[3] + r * p[4])))); };
    double q = p[0];
    double best = 99999999999.0;
    int k = 0;
    for (int i = 0; i <= 9; ++i) {
        const double r = rMin + i * step;
        const double value = f(q, r);
        if (value < best) {
            q -= value / r;
            best = f(q, r);
            k = i;
        }
    }
    if (k >= 1 && k <= 8) {
        const double ra = rMin + (k - 1) * step;
        const double rb = rMin + (k + 1) * step;
        const double da = q - (p[0] - f(p[0], ra) / ra);
        const double db = q - (p[0] - f(p[0], rb) / rb);
        return q - p[0] + std::min(da, db) / 2.0;
    }
    return q - p[0];
}

void SetLensTable(const SLensTableRow* rows, int count) {
    std::lock_guard<std::mutex> guard(gLensTableLock);
    gLensTable.assign(rows, rows + std::max(count, 0));
}

int GetLensTableSize() {
    std::lock_guard<std::mutex> guard(gLensTableLock);
    return static_cast<int>(gLensTable.size());
}

const SLensTableRow* GetLensTableRow(int index) {
    std::lock_guard<std::mutex> guard(gLensTableLock);
    if (index < 0 || index >= static_cast<int>(gLensTable.size()))
        return nullptr;
    return &gLensTable[static_cast<std::size_t>(index)];
}

int FindLensTableEntry(std::int16_t focalMin, std::int16_t focalMax, std::int16_t focal, std::int16_t extension) {
    std::lock_guard<std::mutex> guard(gLensTableLock);
    int best = -1;
    int bestDistance = 0;
    for (int i = static_cast<int>(gLensTable.size()) - 1; i >= 0; --i) {
        const std::int16_t* k = gLensTable[static_cast<std::size_t>(i)].keys;
        const bool extensionMatches = k[3] == extension || (k[3] < 0 && extension < 0);
        if (k[0] == focalMin && k[1] == focalMax && k[2] == focal && extensionMatches)
            return i;
        int distance = std::abs(focalMin - k[0]) + std::abs(focalMax - k[1]) + std::abs(focal - k[2]);
        if (extension >= 0)
            distance += std::abs(extension - k[3]);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}
