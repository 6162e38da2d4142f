// The adaptive demosaic (method bytes of 32 and more with bit 3 clear): per pixel either a
// flat-area estimate from the ratios of the colour means of a 10 x 10 window, or a detailed
// edge-aware interpolation; or, selected by the method byte, a 4-tap cubic interpolation of
// every pixel. Dark detail sharpening may follow. Gains are applied in 12-bit fixed point.
#pragma once

#include <cstdint>

class CTaskQueues;
struct DemosaicJob;

// The parameter record of one run.
struct AdaptiveDemosaicRecord {
    const std::uint16_t* source = nullptr; // sample at the even region's top-left corner
    std::int32_t sourceStride = 0;
    std::uint16_t* output = nullptr;       // output pixel of that corner
    std::int32_t borderLeft = 0, borderRight = 0, borderTop = 0, borderBottom = 0;
    std::int32_t columns = 0, rows = 0;
    std::int32_t redGainQ12 = 0, greenGainQ12 = 0, blueGainQ12 = 0;
    std::int32_t outputPixelStep = 3, outputRowStep = 0;
    std::int32_t radius = 5;
    std::int32_t workColumns = 0;
    std::int32_t ringRows = 2;
    std::int32_t forwardQ12[9] = {}, inverseQ12[9] = {};
    std::uint8_t aliasingCheck = 0;
    std::uint8_t methodByte = 0;
    double forward[9] = {}, inverse[9] = {};
    // Source limits around the corner: the kernels never read outside them.
    std::int32_t readTop = 0, readLeft = 0, readBottom = 0, readRight = 0;
};

// The 4-tap cubic (9a + 9b - c - d) / 16, truncated toward zero and clamped to 0..65535.
std::int32_t CubicTap(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
// The value at the centre of the lattice cell at p with steps s and t (in samples).
std::int32_t CubicHalfSample(const std::uint16_t* p, std::ptrdiff_t s, std::ptrdiff_t t);

// Fills the record for the job's even region (inner bounds of the job's region, rounded to
// even). The border limits come from the job's region, never from a record it may lack.
void PrepareAdaptiveDemosaic(const DemosaicJob& job, std::uint8_t methodByte, AdaptiveDemosaicRecord& record);

bool RunAdaptiveDemosaic(DemosaicJob& job, CTaskQueues* sink, std::uint8_t methodByte);
// The window-statistics kernel; false when cancelled.
bool AdaptiveKernelStatistics(const AdaptiveDemosaicRecord& record, const DemosaicJob& job, CTaskQueues* sink);
void AdaptiveKernelCubic(const AdaptiveDemosaicRecord& record);
