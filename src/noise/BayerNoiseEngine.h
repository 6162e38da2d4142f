// The quad-based Bayer noise-reduction engine: plain operations over a caller-owned state
// record that filter a 16-bit mosaic in place. The mosaic is rearranged into quads (each
// 2 x 2 cell one pixel of four samples), then the min-max pass clamps isolated outliers,
// the edge-label pass marks every sample by its distance to an edge of its own channel, the
// quarter image gathers local statistics at half resolution, and the block filter moves
// each sample towards a local class mean within noise thresholds. The sensor layout is
// restored on every exit. Two runs may proceed at once on separate records and buffers.
#pragma once

#include <cstdint>

struct GaussianRowSmoother;

// The highest label the edge-label map can hold (labels are bytes).
constexpr int kMaxBayerLabels = 256;

struct alignas(16) BayerNoiseReductionState {
    std::uint16_t* image;
    std::int32_t quadWidth;
    std::int32_t quadHeight;

    // Settings, written by a preset; strength, useVector and minMaxThreshold by the entry.
    float strength;
    double quarterSigma;
    float mixPercent;
    std::int32_t maxRadius;
    float farThreshold;
    float flatClassFactor;
    std::int32_t minRadius;
    float edgeThreshold;
    float edgeClassFactor;
    double edgeSigma;
    float edgeContrastPercent;
    std::int32_t labelLevels;
    double retentionCurve[7];
    float edgeRetentionPercent;
    bool retentionEnabled;
    double noiseCurve[7];
    bool noiseCurveEnabled;
    float softBandPercent;
    double minMaxThreshold;
    bool useVector;

    // Work buffers, owned, null when not allocated.
    std::uint16_t* quadRowScratch;        // plain
    std::uint16_t* minMaxRows[3];         // 16-byte aligned
    std::uint8_t* labelMap;               // plain, one byte per sample, 8 spare bytes
    std::uint16_t* edgeRows[3];           // 16-byte aligned
    std::uint16_t* quarterRowPair;        // plain
    GaussianRowSmoother* smoother;
    std::int32_t rowsFed;
    std::int32_t rowsTaken;
    std::uint16_t* quarterImage;          // plain
    std::int32_t quarterPadding;          // m
    std::int32_t quarterWindow;           // 2m + 1
    std::int32_t quarterWidth;            // padded
    std::int32_t quarterHeight;           // padded
    float* retentionTable;                // 65536 entries, plain
    float* noiseFactorTable;              // 65536 entries, plain

    // Block-filter working values.
    float mixFactor;
    std::int32_t radiusTable[kMaxBayerLabels];
    float thresholdTable[kMaxBayerLabels];
    float lowMeans[4];
    float means[4];
    float highMeans[4];
    float jointLowMeans[4];
    float jointMeans[4];
    float jointHighMeans[4];

    // Vector constants, each value in all four lanes.
    alignas(16) float vZero[4];
    alignas(16) float vOne[4];
    alignas(16) std::uint32_t vAbsMask[4];
    alignas(16) float vEdgeClassFactor[4];
    alignas(16) float vFlatClassFactor[4];
    alignas(16) float vSoftBand[4];
    alignas(16) float vMixFactor[4];
    alignas(16) float vEdgeRetention[4];
};

// Filters the mosaic (even sizes, rows contiguous) in place with preset `mode` (0 to 2).
// 0 on success, 1 when an aligned work buffer cannot be allocated, 2 when an argument is
// refused (the image untouched). Frees every work buffer before it returns.
std::int32_t RunBayerNoiseReduction(std::uint32_t height, std::uint32_t width, BayerNoiseReductionState* state,
                                    std::uint16_t* image, std::int32_t mode, std::uint8_t useVector,
                                    double strength, double sensitivity);
// The same checks and results; preset 2 and the min-max pass alone.
std::int32_t RunBayerMinMaxFilter(std::uint32_t height, std::uint32_t width, BayerNoiseReductionState* state,
                                  std::uint16_t* image, std::uint8_t useVector, double strength, double sensitivity);
// Applies preset `mode` and returns the sensor rows by which a strip must extend beyond the
// rows it delivers.
std::int32_t GetBayerNoiseReductionMargin(std::int32_t mode, BayerNoiseReductionState* state);
BayerNoiseReductionState* ClearBayerNoiseReduction(BayerNoiseReductionState* state);
// Frees every work buffer held; harmless twice.
void FreeBayerNoiseReduction(BayerNoiseReductionState* state);

// Writes every setting of preset 0, 1 or 2; any other mode writes nothing.
void ApplyBayerNoiseReductionPreset(BayerNoiseReductionState* state, std::int32_t mode);
// The min-max threshold ramp over the sensitivity.
void SetMinMaxThresholdFromIso(BayerNoiseReductionState* state, double sensitivity);
// The rows of the filters' reach in quads: max(r1, r2) of the margin.
std::int32_t ComputeFilterReach(const BayerNoiseReductionState* state);

// The in-place layout change of the state's image between sensor rows and quad rows.
void BayerRowsToQuads(BayerNoiseReductionState* state);
void QuadsToBayerRows(BayerNoiseReductionState* state);
// The min-max pass over the quad image; 0, or 1 without its row copies.
std::int32_t ClampBayerMinMax(BayerNoiseReductionState* state, double threshold);
