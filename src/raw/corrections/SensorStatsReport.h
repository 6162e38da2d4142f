// Text reports of a calibration test shot: the noise report (overall noise, bright and dark
// pixel counts, noisiest columns and rows) and the column deviation report (per Bayer colour,
// the columns deviating most from their neighbouring columns), over one sensor region.
#pragma once

#include <cstddef>
#include <cstdint>

struct SensorGeometry;

// The buffer size the callers provide for a report.
inline constexpr std::size_t kSensorReportBufferSize = 65536;

struct SensorStatsRegion {
    // Row length (also the frame's stride) and number of rows.
    int rowLength = 0;
    int rowCount = 0;
    // Bottom and right exclusive.
    int top = 0, left = 0, bottom = 0, right = 0;
    // Subtracted from reported columns and rows.
    int originX = 0, originY = 0;
    // Per-column sums of 16 consecutive columns (first column -1 = empty), by row parity,
    // summed from the region's top row.
    int cacheFirst = -1;
    double cacheSum[2][16] = {};
    double cacheSquares[2][16] = {};
};

// The region of sensor area 13 of the geometry; origin 0, cache empty.
void InitStatsRegion(const SensorGeometry& geometry, SensorStatsRegion* region);
// Sum, sum of squares and count of the samples at rows r0, r0 + step, ... < r1 and columns
// c0, c0 + step, ... < c1 (step 1 or 2).
void SumRegion(SensorStatsRegion* region, const std::uint16_t* frame, int c0, int r0, int r1, int c1, int step,
               double* sum, double* squares, double* count);
// Append the reports to `text` (kSensorReportBufferSize bytes, zero-terminated).
void WriteNoiseReport(SensorStatsRegion* region, const std::uint16_t* frame, char* text);
void WriteColumnDeviationReport(SensorStatsRegion* region, const std::uint16_t* frame, char* text);
