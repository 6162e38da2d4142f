#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseEnginePasses.h"

namespace {

// Repeats the last quad of a row of `quadWidth` quads once more when the width is odd.
void EvenOutRow(std::uint16_t* row, std::int32_t quadWidth) {
    if (quadWidth & 1)
        std::memcpy(row + 4 * std::ptrdiff_t(quadWidth), row + 4 * std::ptrdiff_t(quadWidth - 1), 8);
}

} // namespace

std::int32_t BuildQuarterImage(double quarterSigma, BayerNoiseReductionState* state) {
    const std::int32_t m = std::max(state->maxRadius, state->minRadius);
    const std::int32_t quadWidth = state->quadWidth;
    const std::int32_t quadHeight = state->quadHeight;
    const std::int32_t realWidth = (quadWidth + 1) / 2;
    const std::int32_t realHeight = (quadHeight + 1) / 2;
    state->quarterPadding = m;
    state->quarterWindow = 2 * m + 1;
    state->quarterWidth = realWidth + 2 * m;
    state->quarterHeight = realHeight + 2 * m;
    const std::ptrdiff_t pitch = std::ptrdiff_t(state->quarterWidth) * 4;
    delete[] state->quarterImage;
    state->quarterImage = nullptr;
    state->quarterImage = new std::uint16_t[std::size_t(pitch) * std::size_t(state->quarterHeight)];
    const std::size_t evenSamples = std::size_t((quadWidth + 1) & ~1) * 4;
    delete[] state->quarterRowPair;
    state->quarterRowPair = nullptr;
    state->quarterRowPair = new std::uint16_t[2 * evenSamples];
    if (CreateGaussianRowSmoother(quarterSigma, state) != 0)
        return 1;
    std::uint16_t* a = state->quarterRowPair;
    std::uint16_t* b = a + evenSamples;
    std::uint16_t* image = state->quarterImage;
    for (std::int32_t i = 0; i < realHeight; ++i) {
        NextSmoothedRow(state, a);
        EvenOutRow(a, quadWidth);
        if (2 * i + 1 < quadHeight) {
            NextSmoothedRow(state, b);
            EvenOutRow(b, quadWidth);
        } else {
            std::memcpy(b, a, evenSamples * 2);
        }
        std::uint16_t* row = image + std::ptrdiff_t(m + i) * pitch;
        std::uint16_t* out = row + 4 * std::ptrdiff_t(m);
        for (std::int32_t k = 0; k < 4 * realWidth; ++k) {
            const std::int32_t s = 8 * (k / 4) + (k & 3);
            out[k] = std::uint16_t((a[s] + a[s + 4] + b[s] + b[s + 4]) / 4);
        }
        // The border mirrors about the outermost real pixel, which is not repeated.
        const std::int32_t lastReal = m + realWidth - 1;
        for (std::int32_t d = 0; d < m; ++d) {
            std::memcpy(row + 4 * std::ptrdiff_t(m - 1 - d), row + 4 * std::ptrdiff_t(m + 1 + d), 8);
            std::memcpy(row + 4 * std::ptrdiff_t(lastReal + 1 + d), row + 4 * std::ptrdiff_t(lastReal - 1 - d), 8);
        }
    }
    const std::int32_t lastRow = m + realHeight - 1;
    for (std::int32_t d = 0; d < m; ++d) {
        std::memcpy(image + std::ptrdiff_t(m - 1 - d) * pitch, image + std::ptrdiff_t(m + 1 + d) * pitch,
                    std::size_t(pitch) * 2);
        std::memcpy(image + std::ptrdiff_t(lastRow + 1 + d) * pitch, image + std::ptrdiff_t(lastRow - 1 - d) * pitch,
                    std::size_t(pitch) * 2);
    }
    delete[] state->quarterRowPair;
    state->quarterRowPair = nullptr;
    return 0;
}
