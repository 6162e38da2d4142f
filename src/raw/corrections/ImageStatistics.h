// Numeric routines the calibration procedures share to judge 16-bit Bayer frames: order
// statistics, line profiles, histograms, per-block channel statistics, gain grids and a
// small linear solver. Pixel buffers are row-major with a stride in pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// Order statistics.
std::uint16_t TrimmedSum5(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint16_t e);
std::uint16_t MedianOf7(const std::uint16_t values[7]);
// n is made odd (an even n takes one value more) and at most 31.
std::int32_t MedianOfValues(const std::int32_t* values, int n);
std::uint16_t MedianOf3(std::uint16_t a, std::uint16_t b, std::uint16_t c);
void SwapBytes16(std::uint16_t* values, std::size_t n);
// For every second row, counts every second value of the row (`stride` values a row).
void ChannelHistogram(const std::uint16_t* values, int rows, int stride, std::uint32_t* histogram);

// Column levels of a rectangle: for each column [left, right) the mean of the medians of seven
// successive rows down the column (sum / (rows - 6)); 0 with fewer than seven rows.
void ColumnMedian7Levels(const std::uint16_t* frame, int stride, int top, int left, int bottom, int right,
                         std::int32_t* levels);

// Line profiles; p is the first sample, step the distance between samples.
double ColumnMean(int stride, const std::uint16_t* p, int n, bool useMedian);
double BlockMedianMean(int count, int length, const std::uint16_t* p, int stride, int step);
double TrimmedLineMean(int end, int start, const std::uint16_t* values, int step, bool smooth);
// The reference level of a row's samples [startColumn, endColumn) taken `stride` apart: the mean
// of the medians of three successive samples (meanOfMedians), or the first such median. 0 when
// fewer than three samples.
double RowReferenceLevel(int endColumn, int startColumn, const std::uint16_t* row, int stride, bool meanOfMedians);
void ValueMeanSd(const std::uint16_t* p, int step, double* meanOut, double* sdOut, int n);
double AlternateSd(const std::uint16_t* values, int n);
// Least-squares line through the seven-sample medians of first - second (x = index - 3):
// -slope / intercept.
double ProfileRelativeSlope(const std::uint16_t* first, const std::uint16_t* second, int step, int count);
// The ratio of the sums of the seven-sample medians of p - q and r - s.
double ProfileSumRatio(const std::uint16_t* p, const std::uint16_t* q, const std::uint16_t* r,
                       const std::uint16_t* s, int step, int count);
// The same ratio for two profiles that run with their own steps (a row against a column).
double ProfileRatio2(const std::uint16_t* p, const std::uint16_t* q, int pqStep, const std::uint16_t* r,
                     const std::uint16_t* s, int rsStep, int count);
// With S1 and S2 the median sums of a - b and c - d over n = count - 6 medians:
// (S2 / n + S1 / n * factor) / (S1 / n); 0 without medians or when S1 is 0.
double ProfileRatio(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c,
                    const std::uint16_t* d, double factor, int step, int count);
// Adds the seven-sample medians of the rows [firstLine, endLine), each read from column 0 up
// to endColumn, to *sum and counts them in *count.
void ProfileSum7(const std::uint16_t* frame, std::uint32_t* sum, std::uint32_t* count, int firstLine, int endLine,
                 int endColumn, int stride);
// For each of n samples: t the median of three neighbouring lines (p, p + stride, p + 2 stride)
// and d = q - r; sums the middle of the last three values of (d - factor * t) / t and divides by n.
double RobustNormalisedDifference(const std::uint16_t* p, int stride, const std::uint16_t* q,
                                  const std::uint16_t* r, double factor, int n);
// The mean over the four Bayer channels of the mean of their same-colour horizontal three-sample
// medians (columns 2 .. columns - 3).
double ChannelMean4(int rows, const std::uint16_t* values, int columns, int stride);
// ChannelMean4 of numerator / ChannelMean4 of divisor, 1 when the divisor's mean is 0.
double ChannelMeanRatio(int rows, const std::uint16_t* numerator, const std::uint16_t* divisor, int columns,
                        int stride);

// Histograms of 65536 bins.
double HistogramMean(const std::uint32_t* histogram);
double HistogramVariance(const std::uint32_t* histogram);
std::uint64_t HistogramSum(const std::uint32_t* histogram);
std::uint64_t HistogramSumFrom(const std::uint32_t* histogram, int start);

// Block statistics: four values per block (channel order), blocks row by row. Mode 0 the mean
// of the same-colour three-tap medians, 1 the mean, 2 the standard deviation, 3 ten times it.
// Returns the number of rows covered.
int ComputeBlockChannelStats(std::uint16_t* out, int phase, int blockRows, int stride, int blocksPerRow,
                             int blockSize, const std::uint16_t* frame, int mode);
void EqualiseBlockChannels(std::uint16_t* values, int blocks, int blocksPerRow, double factor);
void InterpolateBlockGrid(const std::uint16_t* grid, std::uint16_t* frame, int rowStride, int width, int height,
                          int cellsX, int cellsY);
bool Solve2x2(double a, double b, double c, double d, double e, double f, double* x1Out, double* x2Out);
double PolynomialLevel(const double coefficients[8], double x);
// Bilinear lookup in a 17 x 17 table (row y, column x).
double TableLookup17(const std::uint16_t* table, double x, double y);
void LinearModelToCodes(std::uint16_t quad[4], int column, int row, double verticalCte, double verticalLoss,
                        double horizontalCte, double horizontalLoss, double crossTalk);

// 8-connected flood fill over a ring bitmap of one bit per column (most significant bit first,
// bytesPerRow bytes a row, row r stored at r mod ringRows) from (column, row): collects up to
// `limit` pixels as column/row pairs into items, leaving the bitmap as it is. The count goes to
// *count and is returned.
int CollectCluster(const std::uint8_t* bitmap, int column, int row, int bytesPerRow, int ringRows, int* count,
                   int limit, std::int32_t* items);

// 8-connected flood fill over a bitmap of one byte per pixel (non-zero = set) from (x, y):
// collects up to `limit` coordinates and clears what it collects. Returns the count.
int CollectClusterInBitmap(std::uint8_t* bitmap, int width, int height, int x, int y, std::int32_t* xs,
                           std::int32_t* ys, int limit);
