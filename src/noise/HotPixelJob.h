// The hot-pixel job: one record that holds every factor and threshold the hot-pixel filter
// compares against, derived once from the strength, level, gain and exposure of a shot, with
// a mosaic view over the shot's samples. RunHotPixelFilter corrects hot, dark and zero
// samples of that mosaic in place.
#pragma once

#include <cstdint>

class CMosaicImage;
class CXRect;

struct HotPixelJob {
    std::int32_t strength;
    std::int32_t rowLength;
    std::int32_t rowCount;
    double gain;
    double exposure;
    double exposureLimit;
    double weight;
    double lowSignal;
    double zeroUpperSigma;
    double zeroLowerSigma;
    double zScale;
    std::int32_t baseThreshold;
    double upperSigma;
    double lowerSigma;
    double maxFactor;
    double maxFactorWithZeros;
    std::int32_t rowStride; // bytes per row
    bool strong;
    double weightComplement;
    double inverseWeight;
    double spreadFactor;
    double meanFactor;
    double lowMeanFactor;
    double meanFloorFactor;
    std::int32_t brightLimit;
    double signalRatio;
    std::int32_t level;
    std::int32_t minSpread;
    std::int32_t threshold; // written by RunHotPixelFilter
    double zLimit;
    CMosaicImage* mosaic; // owned view over the caller's samples, phase 0
};

// Fills `job` (gain positive and finite) and creates its mosaic view; returns `job`.
HotPixelJob* InitHotPixelJob(const CXRect& bounds, HotPixelJob* job, std::uint16_t* pixels,
                             std::int32_t rowLength, std::int32_t strength, std::int32_t level,
                             double exposure, double thresholdOffset, double gain);
bool IsStrongHotPixelJob(const HotPixelJob& job, double gain, double strength, double exposure);
double HotPixelJobInverseWeight(const HotPixelJob& job, double gain, double strength, double exposure);
// Deletes the job's mosaic view and empties the pointer; the record itself stays the caller's.
void ReleaseHotPixelJobView(HotPixelJob& job);

// Corrects the job's mosaic in place and writes `threshold` into the job.
void RunHotPixelFilter(HotPixelJob* job);
