#include "noise/NoiseReduction.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/TraceLog.h"
#include "kernels/AlignedStorage.h"
#include "settings/TaskQueues.h"

namespace {

// Base threshold: the smallest of the strength's own curve, a quarter of it (at least 30),
// the gain's curve (at least 20) and 80.
double BaseNoiseThreshold(double effectiveStrength, double finalGain) {
    const double a = effectiveStrength >= 30.0 ? 30.0 + 3.0 * std::log(effectiveStrength) : effectiveStrength;
    const double quarter = effectiveStrength / 4.0;
    const double b = quarter > 30.0 ? quarter : 30.0;
    const double gainCurve = 65536.0 / (192.0 * finalGain);
    const double c = gainCurve > 20.0 ? gainCurve : 20.0;
    double smallest = a < b ? a : b;
    smallest = c < smallest ? c : smallest;
    return smallest < 80.0 ? smallest : 80.0;
}

double ScaleNotBelow(double value, double floor) {
    return value > floor ? value : floor;
}

} // namespace

CNoiseReduction::CNoiseReduction(std::uint16_t* pixels_, std::int32_t rowLength_, std::int32_t height_,
                                 std::int32_t channels, std::int32_t strength, std::int32_t level_,
                                 CTaskQueues* progress_, bool useSimd_, std::int32_t alignUnit,
                                 std::int32_t radiusBias, std::int32_t radiusFloor, double exposure,
                                 double effectiveGain, double finalGain, double levelSlope)
    : pixels(pixels_), progress(progress_), rowLength(rowLength_), height(height_), level(level_),
      useSimd(useSimd_) {
    // An unusable gain leaves the engine without a work copy and with the smallest radius:
    // nothing below divides by it or takes its logarithm.
    if (!IsUsableGain(finalGain)) {
        radiusX = radiusY = radiusFloor;
        return;
    }
    const double strengthL = EffectiveStrength(strength, exposure);

    const std::int64_t samples = std::int64_t(rowLength) * height * channels;
    const std::int64_t bytes = samples * 2;
    if (samples > 0 && bytes <= INT32_MAX) {
        const std::int64_t shift =
            useSimd ? std::int64_t(reinterpret_cast<std::uintptr_t>(pixels) % 16 / 2) : 0;
        workBuffer = AlignedAllocWords(std::size_t(samples + shift), 64);
        if (workBuffer)
            workData = workBuffer + shift;
        byteCount = std::int32_t(bytes);
    } else if (samples > 0) {
        byteCount = -1; // too large to copy in one piece: traced when Run is asked
    }

    lowGain = effectiveGain < 2.5 || finalGain < 2.5;
    noiseThreshold = BaseNoiseThreshold(strengthL, finalGain);

    double scaleO = 0.0;
    double scaleN = 0.0;
    if (level > 0) {
        const double byGain = 50.0 / (finalGain + 4.0);
        scaleO = ScaleNotBelow(byGain, 2.0);
        scaleN = ScaleNotBelow(byGain, 1.66);
    } else {
        scaleO = 2.0 * levelSlope;
        scaleN = 18.0 * levelSlope / (finalGain + 2.0);
    }
    channelScale = ScaleNotBelow((scaleO * level + 100.0) / 100.0, 0.1);
    sumScale = ScaleNotBelow((scaleN * level + 100.0) / 100.0, 0.1);

    // The radius grows with the gain and the threshold; the level widens or narrows it.
    const double raw = 5.0 * std::log2(finalGain) + radiusBias + noiseThreshold / 5.0;
    // Gains far from 1 could put the sum outside int range; the radius ends up in 4..32
    // anyway, so the sum is limited before it is truncated.
    std::int32_t r = std::int32_t(std::trunc(raw < -1e6 ? -1e6 : raw > 1e6 ? 1e6 : raw));
    if (level > 0) {
        r += level * 25 / 10;
    } else if (level < 0) {
        const double narrow = 6.0 * std::abs(level) / finalGain;
        r -= std::int32_t(narrow > 1e6 ? 1e6 : narrow);
    }
    if (r < radiusFloor)
        r = radiusFloor;
    if (r > 32)
        r = 32;
    if (level == 10)
        r = 32;
    if (r >= 8 && useSimd && alignUnit > 0) {
        r = (r + alignUnit / 2) / alignUnit * alignUnit;
        if (r < alignUnit)
            r = alignUnit;
        if (r > 32)
            r = 32;
        if (level == -10 && r > alignUnit)
            r = alignUnit;
    }
    radiusX = radiusY = r;
}

CNoiseReduction::~CNoiseReduction() {
    if (workBuffer)
        FreeAligned(workBuffer);
    workBuffer = nullptr;
    workData = nullptr;
}

double CNoiseReduction::EffectiveStrength(std::int32_t strength, double exposure) {
    if (strength <= 20)
        return 20.0;
    if (strength < 1000)
        return strength;
    const double excess = exposure > 2000.0 ? exposure - 2000.0 : 0.0;
    const double byExposure = 20.0 + std::sqrt(2.0 * excess);
    return strength < byExposure ? double(strength) : byExposure;
}

bool CNoiseReduction::IsUsableGain(double gain) {
    return std::isfinite(gain) && gain > 0.0;
}

bool CNoiseReduction::CopyToWorkCopy(bool toWorkData) {
    if (!workBuffer) {
        if (byteCount != 0)
            TraceLog(kTraceAll, "Noise reduction skipped: no work copy of %d x %d samples", rowLength,
                     height);
        return false;
    }
    std::memcpy(toWorkData ? workData : workBuffer, pixels, std::size_t(byteCount));
    return true;
}

bool CNoiseReduction::RowDone(std::int32_t y) {
    if (!progress || y % 32 != 0)
        return false;
    if (progress->IsCancelled())
        return true;
    progress->AddProgress(static_cast<std::uint16_t>(y / 32));
    return false;
}

void CNoiseReduction::HandOverProgress() {
    if (progress)
        progress->HandOverProgress();
}
