#include "noise/HotPixelJob.h"

#include <cmath>

#include "core/XRect.h"
#include "kernels/GenImage.h"

namespace {

// The raw weight of a shot: strength x gain / 400, scaled up for long exposures.
double RawJobWeight(const HotPixelJob& job, double gain, double strength, double exposure) {
    double e = strength * gain / 400.0;
    if (exposure > job.exposureLimit)
        e *= 2.0 * exposure / job.exposureLimit;
    return e;
}

// Truncation toward zero of a quotient that a tiny gain could push past the int range.
std::int32_t TruncatedLimit(double value) {
    if (!(value < 2147483647.0))
        return 2147483647;
    return std::int32_t(value);
}

} // namespace

bool IsStrongHotPixelJob(const HotPixelJob& job, double gain, double strength, double exposure) {
    const double product = strength * gain;
    return strength >= 40.0 && (product > 400.0 || (exposure > job.exposureLimit && product > 80.0));
}

double HotPixelJobInverseWeight(const HotPixelJob& job, double gain, double strength, double exposure) {
    const double e = RawJobWeight(job, gain, strength, exposure);
    if (e > 1.0)
        return 1.0;
    if (e < 0.1)
        return 10.0;
    return 1.0 / e;
}

HotPixelJob* InitHotPixelJob(const CXRect& bounds, HotPixelJob* job, std::uint16_t* pixels,
                             std::int32_t rowLength, std::int32_t strength, std::int32_t level,
                             double exposure, double thresholdOffset, double gain) {
    HotPixelJob& j = *job;
    j.strength = strength;
    j.rowLength = rowLength;
    j.rowCount = bounds.m_bottom - bounds.m_top;
    j.gain = gain;
    j.exposure = exposure;
    j.exposureLimit = 4000.0;

    const double s = strength;
    const double e = RawJobWeight(j, gain, s, exposure);
    j.weight = e < 1.0 ? e : 1.0;
    j.lowSignal = 18.0 * s;
    j.zeroUpperSigma = 3.0;
    j.zeroLowerSigma = 2.0;
    j.zScale = 50.0;
    j.baseThreshold = TruncatedLimit(65535.0 / (8.0 * gain));

    j.upperSigma = 4.0 - j.weight;
    j.lowerSigma = 3.0 - j.weight;
    const bool longExposure = exposure > j.exposureLimit;
    j.maxFactor = longExposure ? 0.9 : 1.7;
    j.maxFactorWithZeros = longExposure ? 0.9 : 1.5;
    j.rowStride = 2 * rowLength;

    j.strong = IsStrongHotPixelJob(j, gain, s, exposure);
    j.weightComplement = 1.0 - j.weight;
    j.inverseWeight = HotPixelJobInverseWeight(j, gain, s, exposure);
    const double spread = 10.0 - s * s / 400.0;
    j.spreadFactor = spread < 1.0 ? 1.0 : spread;
    const double k = longExposure && strength > 40 ? 3.0 : 4.0;
    j.meanFactor = k - j.weight - thresholdOffset;
    j.lowMeanFactor = IsStrongHotPixelJob(j, gain, s, exposure) ? 1.3 : 2.0;
    j.meanFloorFactor = 1.0 / (4.5 - j.weight - thresholdOffset);
    j.brightLimit = TruncatedLimit(65535.0 / (2.8 * gain));
    j.signalRatio = 65535.0 / (s * gain);
    j.level = level;
    j.minSpread = j.baseThreshold / 3;
    j.threshold = 0;
    j.mosaic = nullptr;
    j.mosaic = new CMosaicImage(pixels, rowLength, j.rowCount, 0);

    double c = j.signalRatio / 20.0;
    c = c < 1.0 ? 1.0 : c > 20.0 ? 20.0 : c;
    j.zLimit = 1.0 - c / 80.0;
    return job;
}

void ReleaseHotPixelJobView(HotPixelJob& job) {
    delete job.mosaic;
    job.mosaic = nullptr;
}
