// The pattern demosaic chain of the method bytes below 32: native colours and greens (with
// the green crosstalk correction folded in), ratio-spike suppression along rows and then
// columns, colours from colour-to-green ratios, zipper and diagonal-edge smoothing, and a
// final pass in an opponent colour space that bounds and sharpens the luminance. Every pass
// writes through the job's output addressing; every pass after the first rewrites it.
#pragma once

#include <cstdint>

class CTaskQueues;
struct DemosaicJob;

bool RunPatternDemosaic(DemosaicJob& job, CTaskQueues* progress, int mode, bool estimateCrosstalk);

void DemosaicNativeAndGreen(const DemosaicJob& job, double fraction);
void SuppressRatioSpikesInJob(const DemosaicJob& job, bool alongRows);
void InterpolateColoursInJob(const DemosaicJob& job);
// Needs scratchBytes >= 135 x sourceWidth.
void SmoothZipperAndEdges(const DemosaicJob& job);
// Needs scratchBytes >= 60 x sourceWidth. False when cancelled.
bool FinishPatternDemosaic(const DemosaicJob& job, int level, CTaskQueues* sink, int start, int span, double factor,
                           double weight);

// The 5 x 5 luminance weights of the final pass (row-major, centre at [2][2]) and their sum.
extern const int kPatternLumaWeights[5][5];
constexpr int kPatternLumaWeightSum = 808;
// A positive value above the smallest of its neighbours becomes that smallest (never below 0);
// a negative one below the largest becomes that largest (never above 0).
float LimitToNeighbourRange(float value, const float* neighbours, int count);
