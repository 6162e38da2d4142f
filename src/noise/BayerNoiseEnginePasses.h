// The passes of the quad-based Bayer noise-reduction engine and their row kernels, plain and
// SSE2 (the "SSE2" forms live in sse2/). Each kernel's two forms take the same arguments, so
// that a pass picks one by the state's vector flag and a test can hold one against the other.
// Quad rows are 4 samples per quad in channel order; label rows one byte per sample.
#pragma once

#include <cstddef>
#include <cstdint>

struct BayerNoiseReductionState;

// The Gaussian smoother of quad rows: horizontally as each row is fed, vertically as each row
// is taken. With a sigma of 0 it hands the fed rows on unchanged.
struct GaussianRowSmoother {
    std::int32_t width;  // quads per line
    std::int32_t height; // lines
    bool useVector;
    bool smoothing;
    std::int32_t pushed;
    std::int32_t taken;
    // When smoothing, the 2c + 1 latest rows smoothed along their length, row y at y mod
    // (2c + 1): all the vertical kernel reads for the next row taken; else one quad row.
    std::uint16_t* frame;
    std::uint16_t* vectorScratch; // max(width, height) quads + 16 bytes, 16-byte aligned
    std::uint16_t* weights;       // `size` taps
    std::uint16_t* cumulative;    // running sums of the taps, first to last
    std::int32_t size;            // 2c + 1
    std::int32_t half;            // c
    std::int32_t total;           // 4096
    // Pairs of taps for an output whose window starts at an even input (w2i, w2i+1) and at an
    // odd one (w2i-1, w2i), each pair four times over; `vectorCount` vectors each.
    std::int16_t* evenWeights;
    std::int16_t* oddWeights;
    std::int32_t vectorCount;
};

// Gaussian taps of sigma (> 0) summing to 4096 and their running sums; returns the tap count
// 2c + 1. The buffers hold at least GaussianHalfWidth(sigma) * 2 + 1 entries.
std::int32_t GaussianHalfWidth(double sigma);
std::int32_t MakeGaussianWeights(double sigma, std::uint16_t* weights, std::uint16_t* cumulative);
// Creates the state's smoother for its image size and vector flag; 0, or 1 when a buffer
// cannot be allocated (nothing left behind).
std::int32_t CreateGaussianRowSmoother(double sigma, BayerNoiseReductionState* state);
// The next smoothed quad row into `destination` (quadWidth quads); frees the smoother after
// the last row. 0, or 1 without a smoother.
std::int32_t NextSmoothedRow(BayerNoiseReductionState* state, std::uint16_t* destination);
void FreeGaussianRowSmoother(GaussianRowSmoother* smoother);

// One line of `length` quads (length >= 2c) convolved channel by channel; the plain form
// exact, the vector one on halved inputs (at most one lower in the middle positions).
void ConvolveQuadLine(const GaussianRowSmoother& smoother, const std::uint16_t* line, std::uint16_t* out,
                      std::int32_t length);
void ConvolveQuadLineSSE2(const GaussianRowSmoother& smoother, const std::uint16_t* line, std::uint16_t* out,
                          std::int32_t length);
// The first and last c outputs of a line, from the truncated kernel (both forms).
void ConvolveQuadLineBorders(const GaussianRowSmoother& smoother, const std::uint16_t* line,
                             std::uint16_t* out, std::int32_t length);
// Row y of the frame, smoothed along its length.
std::uint16_t* FrameRow(const GaussianRowSmoother& smoother, std::int32_t y);
// Vertical convolution of the frame's rows around `row` into `out`: the plain form for every
// row (the kernel cut at the first and last c rows), the vector form for c <= row < height - c.
void ConvolveFrameRow(const GaussianRowSmoother& smoother, std::int32_t row, std::uint16_t* out);
void ConvolveFrameRowSSE2(const GaussianRowSmoother& smoother, std::int32_t row, std::uint16_t* out);

// The min-max decision of quads 1 .. quadWidth - 2 of one quad row from the unfiltered rows
// above, at and below it; writes only the samples it changes into `out`. `threshold` is T.
void ClampMinMaxRow(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                    std::uint16_t* out, std::int32_t quadWidth, std::int32_t threshold);
// The vector form: pairs of quads over the even part of the width, on halved samples.
void ClampMinMaxRowSSE2(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                        std::uint16_t* out, std::int32_t quadWidth, std::int32_t threshold);

// Edge flags (1 or 0) of quads 1 .. quadWidth - 2 of a smoothed row C between A (above) and
// B (below); `contrastSquared` is a^2.
void MarkEdgeRow(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                 std::uint8_t* labels, std::int32_t quadWidth, float contrastSquared);
void MarkEdgeRowSSE2(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                     std::uint8_t* labels, std::int32_t quadWidth, float contrastSquared);
// Clears the non-zero labels of quads 1 .. quadWidth - 2 of `labels` whose eight same-channel
// neighbours (rows `pitch` bytes apart) are all 0.
void IsolateLabelRow(std::uint8_t* labels, std::ptrdiff_t pitch, std::int32_t quadWidth);
void IsolateLabelRowSSE2(std::uint8_t* labels, std::ptrdiff_t pitch, std::int32_t quadWidth);
// Growth level k: a 0 label next to (up, down, left, right) a label k becomes k + 1.
void GrowLabelRow(std::uint8_t* labels, std::ptrdiff_t pitch, std::int32_t quadWidth, std::uint8_t level);
void GrowLabelRowSSE2(std::uint8_t* labels, std::ptrdiff_t pitch, std::int32_t quadWidth, std::uint8_t level);
// The label map of the state's quad image; 0, or 1 without its aligned buffers.
std::int32_t BuildEdgeLabelMap(BayerNoiseReductionState* state, float edgeContrastPercent, std::int32_t labelLevels,
                               double edgeSigma);

// The mirror-padded half-resolution image; 0, or 1 without the smoother's buffers.
std::int32_t BuildQuarterImage(double quarterSigma, BayerNoiseReductionState* state);
// Curve tables and the segment formula.
double EvaluateCurveSegment(double t, double q0, double q1, double q2, double q3);
void BuildRetentionTable(BayerNoiseReductionState* state);
void BuildNoiseFactorTable(BayerNoiseReductionState* state);
// Scales the thresholds, builds the tables and the radius and threshold per label, fills the
// vector constants. The record's threshold bases stay as the preset left them.
void PrepareBlockFilter(BayerNoiseReductionState* state);
// Filters the whole quad image in place; needs the label map and the quarter image.
std::int32_t RunBlockFilter(BayerNoiseReductionState* state);

// The statistics of the quarter pixel at `pixel` (padded image, `pitch` samples a row) into
// the state's class means, from its box sums and the labels of the block's top-left quad;
// returns the contrast channel F and the radius channel E.
void MeasureQuarterPixel(BayerNoiseReductionState* state, const std::uint16_t* pixel, std::ptrdiff_t pitch,
                         const std::int32_t* boxSums, const std::uint8_t* labels, std::int32_t& contrast,
                         std::int32_t& radius);
void MeasureQuarterPixelSSE2(BayerNoiseReductionState* state, const std::uint16_t* pixel, std::ptrdiff_t pitch,
                             const std::int32_t* boxSums, const std::uint8_t* labels, std::int32_t& contrast,
                             std::int32_t& radius);
// Filters one quad in place from its labels, the box means and the state's class means.
void FilterQuad(BayerNoiseReductionState* state, std::uint16_t* quad, const std::uint8_t* labels,
                const std::int32_t* boxMeans, std::int32_t contrast, std::int32_t radius);
// The same for two quads of a row and the two below them; the SSE2 form with the vector
// flag, else FilterQuad on each.
void FilterQuadBlock(BayerNoiseReductionState* state, std::uint16_t* top, std::uint16_t* bottom,
                     const std::uint8_t* topLabels, const std::uint8_t* bottomLabels, const std::int32_t* boxMeans,
                     std::int32_t contrast, std::int32_t radius);
// The SSE2 form: one quad per register, a lane per channel; rounds halves to even and stores
// the low 16 bits of each result.
void FilterQuadBlockSSE2(BayerNoiseReductionState* state, std::uint16_t* top, std::uint16_t* bottom,
                         const std::uint8_t* topLabels, const std::uint8_t* bottomLabels,
                         const std::int32_t* boxMeans, std::int32_t contrast, std::int32_t radius);
