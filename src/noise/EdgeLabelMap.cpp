#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/AlignedStorage.h"
#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseEnginePasses.h"

namespace {

// Quad 0 of a label row takes the labels of quad 1, the last quad those of the one before.
void CopyBorderQuads(std::uint8_t* labels, std::int32_t quadWidth) {
    std::memcpy(labels, labels + 4, 4);
    std::memcpy(labels + 4 * std::ptrdiff_t(quadWidth - 1), labels + 4 * std::ptrdiff_t(quadWidth - 2), 4);
}

struct LabelKernels {
    decltype(&MarkEdgeRow) mark;
    decltype(&IsolateLabelRow) isolate;
    decltype(&GrowLabelRow) grow;
};

} // namespace

void MarkEdgeRow(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                 std::uint8_t* labels, std::int32_t quadWidth, float contrastSquared) {
    for (std::int32_t i = 4; i < 4 * (quadWidth - 1); ++i) {
        const std::int32_t gx = 2 * (row[i + 4] - row[i - 4]) + (above[i + 4] - above[i - 4]) +
                                (below[i + 4] - below[i - 4]);
        const std::int32_t gy = 2 * (below[i] - above[i]) + (below[i - 4] - above[i - 4]) +
                                (below[i + 4] - above[i + 4]);
        const std::int32_t sum = above[i - 4] + above[i] + above[i + 4] + row[i - 4] + row[i] + row[i + 4] +
                                 below[i - 4] + below[i] + below[i + 4];
        const float fx = float(gx);
        const float fy = float(gy);
        const float fs = float(sum);
        labels[i] = 81.0f * (fx * fx + fy * fy) > contrastSquared * (fs * fs) ? 1 : 0;
    }
}

void IsolateLabelRow(std::uint8_t* labels, std::ptrdiff_t pitch, std::int32_t quadWidth) {
    for (std::int32_t i = 4; i < 4 * (quadWidth - 1); ++i) {
        const std::uint8_t* up = labels + i - pitch;
        const std::uint8_t* down = labels + i + pitch;
        if (labels[i] != 0 && (up[-4] | up[0] | up[4] | labels[i - 4] | labels[i + 4] | down[-4] | down[0] |
                               down[4]) == 0)
            labels[i] = 0;
    }
}

void GrowLabelRow(std::uint8_t* labels, std::ptrdiff_t pitch, std::int32_t quadWidth, std::uint8_t level) {
    for (std::int32_t i = 4; i < 4 * (quadWidth - 1); ++i) {
        if (labels[i] == 0 && (labels[i - pitch] == level || labels[i + pitch] == level ||
                               labels[i - 4] == level || labels[i + 4] == level))
            labels[i] = std::uint8_t(level + 1);
    }
}

std::int32_t BuildEdgeLabelMap(BayerNoiseReductionState* state, float edgeContrastPercent, std::int32_t labelLevels,
                               double edgeSigma) {
    const std::int32_t quadWidth = state->quadWidth;
    const std::int32_t quadHeight = state->quadHeight;
    const std::ptrdiff_t pitch = std::ptrdiff_t(quadWidth) * 4;
    delete[] state->labelMap;
    state->labelMap = nullptr;
    // Every label is written below; only the spare bytes, and a map too small to have an
    // interior, are cleared here.
    const std::size_t mapBytes = std::size_t(pitch) * std::size_t(quadHeight);
    state->labelMap = new std::uint8_t[mapBytes + 8];
    std::memset(state->labelMap + mapBytes, 0, 8);
    if (quadWidth < 3 || quadHeight < 3) {
        std::memset(state->labelMap, 0, mapBytes);
        return 0;
    }
    for (std::uint16_t*& row : state->edgeRows) {
        row = AlignedAllocWords(std::size_t(pitch), 16);
        if (!row)
            return 1;
    }
    if (CreateGaussianRowSmoother(edgeSigma, state) != 0)
        return 1;
    const float a = edgeContrastPercent / 100.0f;
    const std::int32_t levels = std::clamp(labelLevels, 0, kMaxBayerLabels - 2);
    const LabelKernels kernels = state->useVector
                                     ? LabelKernels{MarkEdgeRowSSE2, IsolateLabelRowSSE2, GrowLabelRowSSE2}
                                     : LabelKernels{MarkEdgeRow, IsolateLabelRow, GrowLabelRow};
    std::uint8_t* map = state->labelMap;
    const auto labelRow = [map, pitch](std::int32_t y) { return map + std::ptrdiff_t(y) * pitch; };
    std::uint16_t** rows = state->edgeRows;
    for (int k = 0; k < 3; ++k)
        NextSmoothedRow(state, rows[k]);
    // The next row each step has still to process: isolation, then growth level k.
    std::int32_t isolated = 1;
    std::int32_t grown[kMaxBayerLabels];
    std::fill(grown, grown + kMaxBayerLabels, 1);
    const std::int32_t last = quadHeight - 2;
    for (std::int32_t r = 1; r <= last; ++r) {
        if (r > 1) {
            std::uint16_t* oldest = rows[0];
            rows[0] = rows[1];
            rows[1] = rows[2];
            rows[2] = oldest;
            NextSmoothedRow(state, oldest);
        }
        kernels.mark(rows[0], rows[1], rows[2], labelRow(r), quadWidth, a * a);
        CopyBorderQuads(labelRow(r), quadWidth);
        if (r == 1)
            std::memcpy(labelRow(0), labelRow(1), std::size_t(pitch));
        if (r == last)
            std::memcpy(labelRow(quadHeight - 1), labelRow(last), std::size_t(pitch));
        // Isolation trails one row, growth level k trails k rows; the last row flushes all.
        for (const std::int32_t end = r == last ? last + 1 : r; isolated < end; ++isolated)
            kernels.isolate(labelRow(isolated), pitch, quadWidth);
        for (std::int32_t k = 1; k <= levels; ++k)
            for (const std::int32_t end = r == last ? last + 1 : r - k; grown[k] < end; ++grown[k])
                kernels.grow(labelRow(grown[k]), pitch, quadWidth, std::uint8_t(k));
    }
    for (std::int32_t y = 1; y <= last; ++y)
        CopyBorderQuads(labelRow(y), quadWidth);
    std::memcpy(labelRow(0), labelRow(1), std::size_t(pitch));
    std::memcpy(labelRow(quadHeight - 1), labelRow(last), std::size_t(pitch));
    for (std::uint16_t*& row : state->edgeRows) {
        FreeAligned(row);
        row = nullptr;
    }
    return 0;
}
