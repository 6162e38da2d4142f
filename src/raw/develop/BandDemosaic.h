// The band engine demosaic (method bytes 32 and more with bit 3 set, the default 40): a
// white-balanced copy of the region's mosaic and the colour matrices in the fixed-point and
// floating forms that the adaptive stripe engine expects, then that engine over the even
// inner region in bands of 320 rows; the one-pixel strips around it come from the border
// rule of the demosaic job.
#pragma once

#include <cstdint>

#include "noise/AdaptiveDemosaic.h"

class CTaskQueues;
struct DemosaicJob;

struct BandDemosaicSetup {
    DemosaicState state;        // the engine's record (its table pointers set by the engine)
    std::int32_t innerTop = 0, innerLeft = 0, innerBottom = 0, innerRight = 0;
    std::int32_t columnOrigin = -1, rowOrigin = -1; // -(inner left) - 1, -(inner top) - 1
    double forward[9] = {};     // camera RGB to luminance and colour differences
    double inverse[9] = {};
    float inverseDouble[9] = {}; // 2 x inverse
};

// The camera colour matrix M and F = Y x M with the full-range BT.601 matrix Y, and F's
// inverse, row-major.
void BandDemosaicMatrices(double* forward, double* inverse);
// The forward matrix in units of 1/4096 as the engine's plain conversion uses it: each entry
// truncated toward zero, then every row's sum made that of the row rounded (the units the
// truncation lost go to the entries that lost most). A grey (equal R, G, B) then keeps its
// luminance and gets no colour difference: truncated entries alone lose up to 3/4096 of it.
void BandForwardQ12(const double* forward, std::int16_t* q12);
// Fills everything but the work buffers: the even region, the engine's record for it and the
// matrices. Allocates nothing.
void PrepareBandDemosaic(const DemosaicJob& job, std::uint8_t methodByte, BandDemosaicSetup& setup);
// The copy of the even region, row k and column n from its top-left corner at
// copy[k x stride + n]: red, green and blue sites times their gains, truncated, 65535 at most.
void CopyWhiteBalanced(const DemosaicJob& job, const BandDemosaicSetup& setup, std::uint16_t* copy);
// Samples per row of the job's source.
int DemosaicSourceStride(const DemosaicJob& job);
// The whole method; false when cancelled or when its work memory cannot be had.
bool RunBandDemosaic(DemosaicJob& job, CTaskQueues* progress, std::uint8_t methodByte);
