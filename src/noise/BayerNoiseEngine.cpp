#include "noise/BayerNoiseEngine.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "kernels/AlignedStorage.h"
#include "noise/BayerNoiseEngineFilter.h"
#include "noise/BayerNoiseEnginePasses.h"

namespace {

struct BayerPreset {
    double quarterSigma;
    float mixPercent;
    float farThreshold;
    float flatClassFactor;
    float edgeThreshold;
    float edgeClassFactor;
    double edgeSigma;
    float edgeContrastPercent;
    float edgeRetentionPercent;
    double noiseCurve[7];
};

constexpr BayerPreset kBayerPresets[3] = {
    {0.5, 58.0f, 4.0f, 1.0f, 3.5f, 0.85f, 3.0, 50.0f, 50.0f, {100, 115, 128, 138, 145, 150, 150}},
    {0.0, 75.0f, 4.0f, 1.0f, 5.0f, 1.0f, 2.5, 40.0f, 0.0f, {100, 105, 110, 115, 125, 145, 170}},
    {0.0, 75.0f, 3.0f, 1.5f, 3.5f, 1.5f, 2.5, 40.0f, 0.0f, {100, 105, 110, 115, 125, 145, 170}},
};
constexpr double kRetentionCurve[7] = {35, 30, 25, 20, 15, 10, 5};

// The distance, in sigmas, at which a Gaussian falls to 5 % of its peak.
double FivePercentReach() {
    return std::sqrt(-2.0 * std::log(0.05));
}

// The arguments every run entry refuses: no image, odd sizes, a strength outside 0 .. 100
// (NaN included).
bool AcceptsRun(std::uint32_t height, std::uint32_t width, const std::uint16_t* image, double strength) {
    return image != nullptr && (width & 1) == 0 && (height & 1) == 0 && strength >= 0.0 && strength <= 100.0;
}

// The full engine's smallest image: smoother lines of at least 2c quads for the edge sigma
// (and the quarter sigma over the quarter rows), and a quarter image at least maxRadius + 1
// pixels on each side, so that every border rule reads written samples.
bool FitsFullEngine(const BayerNoiseReductionState& s) {
    std::int32_t least = 2 * GaussianHalfWidth(s.edgeSigma);
    least = std::max(least, 2 * GaussianHalfWidth(s.quarterSigma));
    least = std::max(least, 2 * (std::max(s.maxRadius, s.minRadius) + 1) - 1);
    return s.quadWidth >= least && s.quadHeight >= least && s.quadHeight >= 2;
}

// Fills the settings and the image of a run; false when the arguments are refused.
bool StartRun(BayerNoiseReductionState* state, std::uint32_t height, std::uint32_t width, std::uint16_t* image,
              std::int32_t mode, std::uint8_t useVector, double strength, double sensitivity) {
    if (!AcceptsRun(height, width, image, strength) || mode < 0 || mode > 2)
        return false;
    state->image = image;
    state->quadWidth = std::int32_t(width / 2);
    state->quadHeight = std::int32_t(height / 2);
    ApplyBayerNoiseReductionPreset(state, mode);
    SetMinMaxThresholdFromIso(state, sensitivity);
    state->strength = float(strength);
    state->useVector = useVector != 0;
    return true;
}

// Runs `passes` over the quad layout of the state's image and restores the sensor layout on
// every exit, an exception included; the caller never gets quads back. The quad-row scratch
// is taken before the rearrangement so that restoring needs no allocation.
template <class Passes>
std::int32_t RunInQuadLayout(BayerNoiseReductionState* state, Passes passes) {
    state->quadRowScratch = new std::uint16_t[std::size_t(state->quadWidth) * 4 + 8];
    BayerRowsToQuads(state);
    std::int32_t result = 0;
    try {
        result = passes();
    } catch (...) {
        QuadsToBayerRows(state);
        FreeBayerNoiseReduction(state);
        throw;
    }
    QuadsToBayerRows(state);
    FreeBayerNoiseReduction(state);
    return result;
}

std::int32_t RunBayerNoiseReductionPasses(BayerNoiseReductionState* state) {
    std::int32_t result = ClampBayerMinMax(state, state->minMaxThreshold);
    if (result == 0)
        result = BuildEdgeLabelMap(state, state->edgeContrastPercent, state->labelLevels, state->edgeSigma);
    if (result == 0)
        result = BuildQuarterImage(state->quarterSigma, state);
    if (result == 0)
        result = RunBlockFilter(state);
    return result;
}

void FreeAlignedWords(std::uint16_t*& block) {
    FreeAligned(block);
    block = nullptr;
}

template <class T>
void DeleteArray(T*& block) {
    delete[] block;
    block = nullptr;
}

} // namespace

void ApplyBayerNoiseReductionPreset(BayerNoiseReductionState* state, std::int32_t mode) {
    if (mode < 0 || mode > 2)
        return;
    const BayerPreset& p = kBayerPresets[mode];
    BayerNoiseReductionState& s = *state;
    s.strength = 100.0f;
    s.quarterSigma = p.quarterSigma;
    s.mixPercent = p.mixPercent;
    s.maxRadius = 4;
    s.farThreshold = p.farThreshold;
    s.flatClassFactor = p.flatClassFactor;
    s.minRadius = 1;
    s.edgeThreshold = p.edgeThreshold;
    s.edgeClassFactor = p.edgeClassFactor;
    s.edgeSigma = p.edgeSigma;
    s.edgeContrastPercent = p.edgeContrastPercent;
    s.labelLevels = 8;
    std::memcpy(s.retentionCurve, kRetentionCurve, sizeof s.retentionCurve);
    s.edgeRetentionPercent = p.edgeRetentionPercent;
    s.retentionEnabled = true;
    std::memcpy(s.noiseCurve, p.noiseCurve, sizeof s.noiseCurve);
    s.noiseCurveEnabled = true;
    s.softBandPercent = 50.0f;
    s.minMaxThreshold = 1024.0;
    s.useVector = true;
}

void SetMinMaxThresholdFromIso(BayerNoiseReductionState* state, double s) {
    if (s == 0.0)
        return;
    if (s < 35.0)
        state->minMaxThreshold = 1024.0;
    else if (s < 75.0)
        state->minMaxThreshold = 1024.0 + (s - 35.0) * 15360.0 / 40.0;
    else if (s < 125.0)
        state->minMaxThreshold = 16384.0 + (s - 75.0) * 8192.0 / 50.0;
    else if (s < 250.0)
        state->minMaxThreshold = 24576.0 + (s - 125.0) * 8192.0 / 125.0;
    else if (s >= 250.0)
        state->minMaxThreshold = 32768.0;
}

std::int32_t ComputeFilterReach(const BayerNoiseReductionState* state) {
    const double k = FivePercentReach();
    std::int32_t r1 = 1 + std::int32_t(std::ceil(k * state->quarterSigma)) +
                      2 * std::max(state->maxRadius, state->minRadius);
    r1 = std::max(r1, 0);
    const std::int32_t r2 = 2 + std::int32_t(std::ceil(k * state->edgeSigma));
    return std::max(r1, r2);
}

std::int32_t GetBayerNoiseReductionMargin(std::int32_t mode, BayerNoiseReductionState* state) {
    ApplyBayerNoiseReductionPreset(state, mode);
    return 2 * std::max(ComputeFilterReach(state), state->labelLevels) + 2;
}

BayerNoiseReductionState* ClearBayerNoiseReduction(BayerNoiseReductionState* state) {
    state->quadRowScratch = nullptr;
    state->minMaxRows[0] = state->minMaxRows[1] = state->minMaxRows[2] = nullptr;
    state->labelMap = nullptr;
    state->edgeRows[0] = state->edgeRows[1] = state->edgeRows[2] = nullptr;
    state->quarterRowPair = nullptr;
    state->smoother = nullptr;
    state->quarterImage = nullptr;
    state->retentionTable = nullptr;
    state->noiseFactorTable = nullptr;
    return state;
}

void FreeBayerNoiseReduction(BayerNoiseReductionState* state) {
    DeleteArray(state->quadRowScratch);
    for (std::uint16_t*& row : state->minMaxRows)
        FreeAlignedWords(row);
    DeleteArray(state->labelMap);
    for (std::uint16_t*& row : state->edgeRows)
        FreeAlignedWords(row);
    DeleteArray(state->quarterRowPair);
    FreeGaussianRowSmoother(state->smoother);
    state->smoother = nullptr;
    DeleteArray(state->quarterImage);
    DeleteArray(state->retentionTable);
    DeleteArray(state->noiseFactorTable);
}

std::int32_t RunBayerNoiseReduction(std::uint32_t height, std::uint32_t width, BayerNoiseReductionState* state,
                                    std::uint16_t* image, std::int32_t mode, std::uint8_t useVector,
                                    double strength, double sensitivity) {
    if (!StartRun(state, height, width, image, mode, useVector, strength, sensitivity) ||
        !FitsFullEngine(*state)) {
        FreeBayerNoiseReduction(state);
        return 2;
    }
    return RunInQuadLayout(state, [state] { return RunBayerNoiseReductionPasses(state); });
}

std::int32_t RunBayerMinMaxFilter(std::uint32_t height, std::uint32_t width, BayerNoiseReductionState* state,
                                  std::uint16_t* image, std::uint8_t useVector, double strength,
                                  double sensitivity) {
    if (!StartRun(state, height, width, image, 2, useVector, strength, sensitivity)) {
        FreeBayerNoiseReduction(state);
        return 2;
    }
    return RunInQuadLayout(state, [state] { return ClampBayerMinMax(state, state->minMaxThreshold); });
}

// Two sensor rows become one quad row: pairs of samples of the two rows alternate, which in
// 32-bit units is the interleave of the rows.
void BayerRowsToQuads(BayerNoiseReductionState* state) {
    const std::size_t quadWidth = std::size_t(state->quadWidth);
    const std::size_t width = quadWidth * 2;
    std::unique_ptr<std::uint16_t[]> own;
    std::uint16_t* scratch = state->quadRowScratch;
    if (!scratch) {
        own.reset(new std::uint16_t[quadWidth * 4 + 8]);
        scratch = own.get();
    }
    for (std::int32_t y = 0; y < state->quadHeight; ++y) {
        std::uint16_t* row0 = state->image + std::size_t(y) * 2 * width;
        const std::uint16_t* row1 = row0 + width;
        std::size_t x = 0;
        for (; x + 4 <= quadWidth; x += 4) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + 2 * x));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + 2 * x));
            const __m128i a2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + 2 * x + 4));
            const __m128i b2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + 2 * x + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + 4 * x), _mm_unpacklo_epi32(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + 4 * x + 8), _mm_unpacklo_epi32(a2, b2));
        }
        for (; x < quadWidth; ++x) {
            scratch[4 * x] = row0[2 * x];
            scratch[4 * x + 1] = row0[2 * x + 1];
            scratch[4 * x + 2] = row1[2 * x];
            scratch[4 * x + 3] = row1[2 * x + 1];
        }
        std::memcpy(row0, scratch, quadWidth * 8);
    }
}

void QuadsToBayerRows(BayerNoiseReductionState* state) {
    const std::size_t quadWidth = std::size_t(state->quadWidth);
    const std::size_t width = quadWidth * 2;
    std::unique_ptr<std::uint16_t[]> own;
    std::uint16_t* scratch = state->quadRowScratch;
    if (!scratch) {
        own.reset(new std::uint16_t[quadWidth * 4 + 8]);
        scratch = own.get();
    }
    for (std::int32_t y = 0; y < state->quadHeight; ++y) {
        std::uint16_t* quads = state->image + std::size_t(y) * 2 * width;
        std::uint16_t* row0 = scratch;
        std::uint16_t* row1 = scratch + width;
        std::size_t x = 0;
        for (; x + 4 <= quadWidth; x += 4) {
            const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quads + 4 * x)));
            const __m128 b =
                _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(quads + 4 * x + 8)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row0 + 2 * x),
                             _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row1 + 2 * x),
                             _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
        }
        for (; x < quadWidth; ++x) {
            row0[2 * x] = quads[4 * x];
            row0[2 * x + 1] = quads[4 * x + 1];
            row1[2 * x] = quads[4 * x + 2];
            row1[2 * x + 1] = quads[4 * x + 3];
        }
        std::memcpy(quads, scratch, quadWidth * 8);
    }
}

std::int32_t ClampBayerMinMax(BayerNoiseReductionState* state, double threshold) {
    const std::int32_t quadWidth = state->quadWidth;
    const std::int32_t quadHeight = state->quadHeight;
    if (quadHeight < 3 || quadWidth < 3)
        return 0;
    const std::int32_t t = std::int32_t(threshold + 0.5);
    const std::size_t rowSamples = std::size_t(quadWidth) * 4;
    for (std::uint16_t*& row : state->minMaxRows) {
        row = AlignedAllocWords(rowSamples, 16);
        if (!row)
            return 1;
    }
    std::uint16_t** rows = state->minMaxRows;
    std::uint16_t* image = state->image;
    for (int k = 0; k < 3; ++k)
        std::memcpy(rows[k], image + k * rowSamples, rowSamples * 2);
    const auto clampRow = state->useVector ? ClampMinMaxRowSSE2 : ClampMinMaxRow;
    // rows[0], rows[1], rows[2] hold the unfiltered rows y - 1, y and y + 1.
    for (std::int32_t y = 1; y <= quadHeight - 2; ++y) {
        if (y > 1) {
            std::uint16_t* oldest = rows[0];
            rows[0] = rows[1];
            rows[1] = rows[2];
            rows[2] = oldest;
            std::memcpy(oldest, image + std::size_t(y + 1) * rowSamples, rowSamples * 2);
        }
        clampRow(rows[0], rows[1], rows[2], image + std::size_t(y) * rowSamples, quadWidth, t);
    }
    for (std::uint16_t*& row : state->minMaxRows)
        FreeAlignedWords(row);
    return 0;
}

void ClampMinMaxRow(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                    std::uint16_t* out, std::int32_t quadWidth, std::int32_t threshold) {
    const std::int64_t limit = 8 * std::int64_t(threshold);
    for (std::int32_t i = 4; i < 4 * (quadWidth - 1); ++i) {
        const std::uint16_t n[8] = {above[i - 4], above[i], above[i + 4], row[i - 4],
                                    row[i + 4],   below[i - 4], below[i], below[i + 4]};
        std::int64_t sum = 0;
        std::uint16_t low = n[0];
        std::uint16_t high = n[0];
        for (std::uint16_t v : n) {
            sum += v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        if (sum >= limit)
            continue;
        if (row[i] > high)
            out[i] = high;
        else if (row[i] < low)
            out[i] = low;
    }
}

int CBayerNoiseEngineFilter::RunBayerNoiseReduction(std::int32_t width, std::int32_t height, std::uint16_t* image,
                                                    std::int32_t, std::int32_t mode, double strength, double iso) {
    BayerNoiseReductionState state;
    ClearBayerNoiseReduction(&state);
    if (width < 0 || height < 0)
        return 2;
    try {
        const std::int32_t result = ::RunBayerNoiseReduction(std::uint32_t(height), std::uint32_t(width), &state,
                                                             image, mode, 1, strength, iso);
        FreeBayerNoiseReduction(&state);
        return result;
    } catch (...) {
        FreeBayerNoiseReduction(&state);
        throw;
    }
}
