#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/AlignedStorage.h"
#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseEnginePasses.h"

namespace {

constexpr std::int32_t kWeightTotal = 4096;

// Output p of a line of `length` quads with the kernel cut to the inputs that exist and
// divided by the sum of the taps it uses.
void ConvolveTruncated(const GaussianRowSmoother& sm, const std::uint16_t* line, std::int32_t length,
                       std::int32_t p, std::uint16_t* out) {
    const std::int32_t c = sm.half;
    const std::int32_t first = std::max(0, c - p);
    const std::int32_t last = std::min(sm.size - 1, length - 1 - p + c);
    const std::uint32_t used = std::uint32_t(sm.cumulative[last]) - (first > 0 ? sm.cumulative[first - 1] : 0u);
    std::uint32_t sums[4] = {0, 0, 0, 0};
    for (std::int32_t j = first; j <= last; ++j) {
        const std::uint16_t* x = line + std::ptrdiff_t(p - c + j) * 4;
        for (int k = 0; k < 4; ++k)
            sums[k] += std::uint32_t(sm.weights[j]) * x[k];
    }
    for (int k = 0; k < 4; ++k)
        out[k] = std::uint16_t(sums[k] / used);
}

const std::uint16_t* ImageRow(const BayerNoiseReductionState& state, std::int32_t y) {
    return state.image + std::size_t(y) * std::size_t(state.quadWidth) * 4;
}

} // namespace

std::int32_t GaussianHalfWidth(double sigma) {
    if (!(sigma > 0.0))
        return 0;
    return std::int32_t(std::ceil(std::sqrt(-std::log(0.05) * 2.0 * sigma * sigma)));
}

std::int32_t MakeGaussianWeights(double sigma, std::uint16_t* weights, std::uint16_t* cumulative) {
    const std::int32_t c = GaussianHalfWidth(sigma);
    const std::int32_t n = 2 * c + 1;
    double total = 0.0;
    for (std::int32_t j = -c; j <= c; ++j)
        total += std::exp(-double(j) * j / (2.0 * sigma * sigma));
    std::int32_t sum = 0;
    for (std::int32_t j = -c; j <= c; ++j) {
        const double g = std::exp(-double(j) * j / (2.0 * sigma * sigma));
        weights[j + c] = std::uint16_t(std::floor(kWeightTotal * g / total + 0.5));
        sum += weights[j + c];
        cumulative[j + c] = std::uint16_t(sum);
    }
    const std::int32_t difference = kWeightTotal - sum;
    if (difference != 0) {
        weights[c] = std::uint16_t(weights[c] + difference);
        for (std::int32_t j = c; j < n; ++j)
            cumulative[j] = std::uint16_t(cumulative[j] + difference);
    }
    return n;
}

void FreeGaussianRowSmoother(GaussianRowSmoother* smoother) {
    if (!smoother)
        return;
    FreeAligned(smoother->frame);
    FreeAligned(smoother->vectorScratch);
    FreeAligned(smoother->evenWeights);
    FreeAligned(smoother->oddWeights);
    delete[] smoother->weights;
    delete[] smoother->cumulative;
    delete smoother;
}

namespace {

// The smoother's fields and its buffers for the state's image: a ring of 2c + 1 rows when
// smoothing (one row otherwise), and with the vector flag the aligned scratch and the two
// weight-vector arrays. False when an aligned buffer cannot be had.
bool InitGaussianRowSmoother(GaussianRowSmoother* sm, double sigma, const BayerNoiseReductionState& state) {
    sm->width = state.quadWidth;
    sm->height = state.quadHeight;
    sm->useVector = state.useVector;
    sm->smoothing = sigma > 0.0;
    sm->total = kWeightTotal;
    const std::size_t lineSamples = std::size_t(sm->width) * 4;
    sm->half = sm->smoothing ? GaussianHalfWidth(sigma) : 0;
    sm->frame = AlignedAllocWords(lineSamples * std::size_t(2 * sm->half + 1), 16);
    bool ok = sm->frame != nullptr;
    if (sm->smoothing) {
        sm->weights = new std::uint16_t[std::size_t(2 * sm->half + 1)];
        sm->cumulative = new std::uint16_t[std::size_t(2 * sm->half + 1)];
        if (sm->useVector) {
            const std::size_t longest = std::size_t(std::max(sm->width, sm->height));
            sm->vectorScratch = AlignedAllocWords(longest * 4 + 8, 16);
            sm->vectorCount = sm->half + 1;
            sm->evenWeights = static_cast<std::int16_t*>(AllocAlignedVectors(std::size_t(sm->vectorCount)));
            sm->oddWeights = static_cast<std::int16_t*>(AllocAlignedVectors(std::size_t(sm->vectorCount)));
            ok = ok && sm->vectorScratch && sm->evenWeights && sm->oddWeights;
        }
    }
    return ok;
}

// The pairs of taps of the vector form: (w2i, w2i+1) for an output whose window starts at an
// even input, (w2i-1, w2i) for the next one, w-1 = 0; each pair four times over.
void MakeVectorWeights(GaussianRowSmoother* sm) {
    const auto tap = [sm](std::int32_t j) {
        return j >= 0 && j < sm->size ? std::int16_t(sm->weights[j]) : std::int16_t(0);
    };
    for (std::int32_t i = 0; i < sm->vectorCount; ++i)
        for (int k = 0; k < 4; ++k) {
            sm->evenWeights[8 * i + 2 * k] = tap(2 * i);
            sm->evenWeights[8 * i + 2 * k + 1] = tap(2 * i + 1);
            sm->oddWeights[8 * i + 2 * k] = tap(2 * i - 1);
            sm->oddWeights[8 * i + 2 * k + 1] = tap(2 * i);
        }
}

// Feeds the next image row: smoothed along its length into the ring, or copied as it is.
void PushSmootherRow(GaussianRowSmoother* sm, const BayerNoiseReductionState& state) {
    if (sm->smoothing) {
        const auto convolve = sm->useVector ? ConvolveQuadLineSSE2 : ConvolveQuadLine;
        convolve(*sm, ImageRow(state, sm->pushed), FrameRow(*sm, sm->pushed), sm->width);
    } else {
        std::memcpy(sm->frame, ImageRow(state, sm->pushed), std::size_t(sm->width) * 4 * 2);
    }
    ++sm->pushed;
}

// Takes the next row out: the vertical kernel over the ring (the vector form where the whole
// kernel fits), or the row as it was fed.
void PopSmootherRow(GaussianRowSmoother* sm, std::uint16_t* destination) {
    const std::int32_t p = sm->taken;
    if (!sm->smoothing)
        std::memcpy(destination, sm->frame, std::size_t(sm->width) * 4 * 2);
    else if (sm->useVector && p >= sm->half && p < sm->height - sm->half)
        ConvolveFrameRowSSE2(*sm, p, destination);
    else
        ConvolveFrameRow(*sm, p, destination);
    ++sm->taken;
}

// The rows the next row taken needs: those its vertical kernel reaches, or just one.
std::int32_t RowsNeeded(const GaussianRowSmoother& sm) {
    return sm.smoothing ? std::min(sm.height, sm.taken + sm.half + 1) : sm.taken + 1;
}

} // namespace

std::int32_t CreateGaussianRowSmoother(double sigma, BayerNoiseReductionState* state) {
    FreeGaussianRowSmoother(state->smoother);
    state->smoother = nullptr;
    state->rowsFed = 0;
    state->rowsTaken = 0;
    auto* sm = new GaussianRowSmoother{};
    state->smoother = sm;
    if (!InitGaussianRowSmoother(sm, sigma, *state)) {
        FreeGaussianRowSmoother(sm);
        state->smoother = nullptr;
        return 1;
    }
    if (sm->smoothing) {
        sm->size = MakeGaussianWeights(sigma, sm->weights, sm->cumulative);
        if (sm->useVector)
            MakeVectorWeights(sm);
    }
    return 0;
}

std::int32_t NextSmoothedRow(BayerNoiseReductionState* state, std::uint16_t* destination) {
    GaussianRowSmoother* sm = state->smoother;
    if (!sm)
        return 1;
    while (sm->pushed < RowsNeeded(*sm))
        PushSmootherRow(sm, *state);
    PopSmootherRow(sm, destination);
    state->rowsFed = sm->pushed;
    state->rowsTaken = sm->taken;
    if (sm->taken >= sm->height) {
        FreeGaussianRowSmoother(sm);
        state->smoother = nullptr;
    }
    return 0;
}

void ConvolveQuadLineBorders(const GaussianRowSmoother& sm, const std::uint16_t* line, std::uint16_t* out,
                             std::int32_t length) {
    for (std::int32_t p = 0; p < sm.half && p < length; ++p)
        ConvolveTruncated(sm, line, length, p, out + 4 * p);
    for (std::int32_t p = std::max(length - sm.half, sm.half); p < length; ++p)
        ConvolveTruncated(sm, line, length, p, out + 4 * p);
}

void ConvolveQuadLine(const GaussianRowSmoother& sm, const std::uint16_t* line, std::uint16_t* out,
                      std::int32_t length) {
    ConvolveQuadLineBorders(sm, line, out, length);
    const std::int32_t c = sm.half;
    for (std::int32_t p = c; p < length - c; ++p) {
        std::uint32_t sums[4] = {0, 0, 0, 0};
        const std::uint16_t* x = line + 4 * std::ptrdiff_t(p - c);
        for (std::int32_t j = 0; j < sm.size; ++j, x += 4)
            for (int k = 0; k < 4; ++k)
                sums[k] += std::uint32_t(sm.weights[j]) * x[k];
        for (int k = 0; k < 4; ++k)
            out[4 * p + k] = std::uint16_t(sums[k] >> 12);
    }
}

std::uint16_t* FrameRow(const GaussianRowSmoother& sm, std::int32_t y) {
    return sm.frame + std::size_t(y % sm.size) * std::size_t(sm.width) * 4;
}

void ConvolveFrameRow(const GaussianRowSmoother& sm, std::int32_t row, std::uint16_t* out) {
    const std::size_t lineSamples = std::size_t(sm.width) * 4;
    const std::int32_t c = sm.half;
    const std::int32_t first = std::max(0, c - row);
    const std::int32_t last = std::min(sm.size - 1, sm.height - 1 - row + c);
    const std::uint32_t used = std::uint32_t(sm.cumulative[last]) - (first > 0 ? sm.cumulative[first - 1] : 0u);
    constexpr std::size_t kChunk = 64;
    for (std::size_t v = 0; v < lineSamples; v += kChunk) {
        const std::size_t count = std::min(kChunk, lineSamples - v);
        std::uint32_t sums[kChunk] = {};
        for (std::int32_t j = first; j <= last; ++j) {
            const std::uint16_t* x = FrameRow(sm, row - c + j) + v;
            const std::uint32_t w = sm.weights[j];
            for (std::size_t k = 0; k < count; ++k)
                sums[k] += w * x[k];
        }
        for (std::size_t k = 0; k < count; ++k)
            out[v + k] = std::uint16_t(sums[k] / used);
    }
}
