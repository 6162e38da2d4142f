// The two drivers of the Bayer vector path: the aligned one interleaves the whole work copy
// once, the tiled one a tile per row pair and column step; both filter the image edges with
// the band filter and the rest with the SSE2 kernels.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/TraceLog.h"
#include "kernels/AlignedStorage.h"
#include "noise/BayerNoiseKernelsSSE2.h"
#include "noise/BayerNoiseReduction.h"

namespace bayersse2 {

namespace {

// Each interleaved row has one block of room on each side of its image columns.
constexpr int kPadding = 16;

// Column c of a row of `width` samples; beyond the row's ends the same-site sample mirrored
// at the edge (-1 reads 1, width reads width - 2).
int MirroredColumn(int c, int width) {
    if (c < 0)
        return -c;
    if (c >= width)
        return 2 * (width - 1) - c;
    return c;
}

// `blocks` blocks of the block-interleaved layout, from image column `first` (even) on.
void InterleaveRow(std::uint16_t* out, const std::uint16_t* row, int width, int first, int blocks) {
    for (int i = 0; i < blocks; ++i, out += 16) {
        const int b = first + 16 * i;
        if (b >= 0 && b + 16 <= width) {
            for (int k = 0; k < 8; ++k) {
                out[k] = row[b + 2 * k];
                out[8 + k] = row[b + 2 * k + 1];
            }
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            out[k] = row[MirroredColumn(b + 2 * k, width)];
            out[8 + k] = row[MirroredColumn(b + 2 * k + 1, width)];
        }
    }
}

using RowKernel = void (*)(const CBayerNoiseReduction&, const std::uint16_t*, std::ptrdiff_t, std::uint16_t*,
                           const BayerKernelThresholds&);
using PairKernel = void (*)(const CBayerNoiseReduction&, const std::uint16_t*, std::ptrdiff_t, std::uint16_t*,
                            std::ptrdiff_t, const BayerKernelThresholds&);

// The kernels of one run: by full range, IGP mode and processor family.
struct KernelChoice {
    RowKernel even;
    RowKernel odd;
    PairKernel pair; // null: the one-row kernels
};

KernelChoice ChooseKernels(bool full, bool igp, bool twoRows) {
    KernelChoice k;
    if (full) {
        k = igp ? KernelChoice{ReduceBayerNoiseEvenRowFullDiagGreenSSE2,
                               ReduceBayerNoiseOddRowFullDiagGreenSSE2,
                               ReduceBayerNoiseRowPairFullDiagGreenSSE2}
                : KernelChoice{ReduceBayerNoiseEvenRowFullSSE2, ReduceBayerNoiseOddRowFullSSE2,
                               ReduceBayerNoiseRowPairFullSSE2};
    } else {
        k = igp ? KernelChoice{ReduceBayerNoiseEvenRowDiagGreenSSE2, ReduceBayerNoiseOddRowDiagGreenSSE2,
                               ReduceBayerNoiseRowPairDiagGreenSSE2}
                : KernelChoice{ReduceBayerNoiseEvenRowSSE2, ReduceBayerNoiseOddRowSSE2,
                               ReduceBayerNoiseRowPairSSE2};
    }
    if (!twoRows)
        k.pair = nullptr;
    return k;
}

// The groups of 16 columns from `first` while below `end` of one row pair: `source` and
// `destination` are the even row's positions of column `first`.
void FilterGroups(const KernelChoice& k, const CBayerNoiseReduction& engine, const std::uint16_t* source,
                  std::ptrdiff_t sourcePitch, std::uint16_t* destination, std::ptrdiff_t destinationPitch,
                  int first, int end, const BayerKernelThresholds& t) {
    if (k.pair) {
        for (int x = first; x < end; x += 16)
            k.pair(engine, source + (x - first), sourcePitch, destination + (x - first), destinationPitch, t);
        return;
    }
    for (int x = first; x < end; x += 16)
        k.even(engine, source + (x - first), sourcePitch, destination + (x - first), t);
    for (int x = first; x < end; x += 16)
        k.odd(engine, source + sourcePitch + (x - first), sourcePitch,
              destination + destinationPitch + (x - first), t);
}

// The whole work copy rewritten into the block-interleaved layout, each row padded with a
// block on either side whose samples mirror the row's edge sites; `interleaved` has `pitch`
// samples a row.
void DeinterleaveBayerRows(std::uint16_t* interleaved, std::size_t pitch, const std::uint16_t* workCopy,
                           std::int32_t rowLength, std::int32_t height) {
    for (std::int32_t y = 0; y < height; ++y)
        InterleaveRow(interleaved + std::size_t(y) * pitch, workCopy + std::size_t(y) * rowLength, rowLength,
                      -kPadding, int(pitch / 16));
}

// The quad row pair y of the interleaved copy, 16-column groups from `first` while below
// `end`, into `pixels`.
void FilterRowPairAligned(const CBayerNoiseReduction& engine, const KernelChoice& kernels,
                          const std::uint16_t* interleaved, std::size_t pitch, std::int32_t y,
                          std::int32_t first, std::int32_t end, const BayerKernelThresholds& t) {
    FilterGroups(kernels, engine, interleaved + std::size_t(y) * pitch + kPadding + first, std::ptrdiff_t(pitch),
                 engine.pixels + std::size_t(y) * engine.rowLength + first, engine.rowLength, first, end, t);
}

// The tile of the row pair y at image column x0: tile row k is copy row y - R - 2 + k, from
// column x0 - R on, interleaved; returns the position of tile row R + 2 (copy row y) at
// tile column R.
const std::uint16_t* CopyDeinterleavedTile(const CBayerNoiseReduction& engine, std::int32_t y, std::int32_t x0,
                                           std::uint16_t* tile, std::size_t pitch, std::int32_t tileRows) {
    const std::int32_t r = engine.m_halfWidth;
    for (std::int32_t k = 0; k < tileRows; ++k)
        InterleaveRow(tile + std::size_t(k) * pitch, engine.workBuffer + std::size_t(y - r - 2 + k) * engine.rowLength,
                      engine.rowLength, x0 - r - kPadding, int(pitch / 16));
    return tile + std::size_t(r + 2) * pitch + kPadding + r;
}

// The kernels over the first `step` columns of a tile's row pair, into the output buffer:
// the even row at 0, the odd row at `step`.
void FilterTileRowPair(const CBayerNoiseReduction& engine, const KernelChoice& kernels, const std::uint16_t* tileRow,
                       std::size_t pitch, std::uint16_t* output, std::int32_t step, const BayerKernelThresholds& t) {
    FilterGroups(kernels, engine, tileRow, std::ptrdiff_t(pitch), output, step, 0, step, t);
}

} // namespace

} // namespace bayersse2

void CBayerNoiseReduction::FillKernelThresholds(BayerKernelThresholds& thresholds) const {
    int values[4] = {int(std::trunc(sumThreshold * 1.2 / m_signatureDivisor)), channelThreshold,
                     m_redBlueThreshold, m_greenThreshold};
    for (int& v : values) {
        if (lowGain)
            v /= 2;
        // A threshold of 0 would refuse even the centre itself.
        v = v < 1 ? 1 : v > 32767 ? 32767 : v;
    }
    for (int k = 0; k < 8; ++k) {
        thresholds.signature[k] = std::int16_t(values[0]);
        thresholds.value[k] = std::int16_t(values[1]);
        thresholds.redBlue[k] = std::int16_t(values[2]);
        thresholds.green[k] = std::int16_t(values[3]);
    }
}

bool CBayerNoiseReduction::FilterBands(std::int32_t yStart, std::int32_t yEnd, std::int32_t rightStart) {
    const int rowBand = (height - 17) & ~1;
    const int columnBand = (rowLength - 17) & ~1;
    for (int y = 18; y < rowBand; y += 2) {
        if (y < yStart || y >= yEnd) {
            FilterBand(y, 16, columnBand);
        } else {
            FilterBand(y, 16, m_halfWidth);
            FilterBand(y, rightStart, columnBand);
        }
        if (RowDone(y))
            return true;
    }
    return false;
}

void CBayerNoiseReduction::FilterSse2Aligned() {
    BayerKernelThresholds thresholds;
    FillKernelThresholds(thresholds);
    const int r = m_halfWidth;
    const int yStart = r + 2;
    const int yEnd = (height - r) & ~1;
    const int xEnd = (rowLength - r) & ~1;
    if (FilterBands(yStart, yEnd, xEnd))
        return;
    if (yStart >= yEnd || r >= xEnd)
        return;

    // The whole copy, interleaved, with a padding block on each side of every row.
    const int pitch = (rowLength + 15) / 16 * 16 + 2 * bayersse2::kPadding;
    std::uint16_t* interleaved = AlignedAllocWords(std::size_t(pitch) * height, 64);
    if (!interleaved) {
        TraceLog(kTraceAll, "Bayer noise reduction: no interleaved copy of %d x %d samples, edges only",
                 rowLength, height);
        return;
    }
    bayersse2::DeinterleaveBayerRows(interleaved, std::size_t(pitch), workBuffer, rowLength, height);
    const bayersse2::KernelChoice kernels = bayersse2::ChooseKernels(lowGain, m_igpMode, m_twoRowKernels);
    for (int y = yStart; y < yEnd; y += 2) {
        bayersse2::FilterRowPairAligned(*this, kernels, interleaved, std::size_t(pitch), y, r, xEnd, thresholds);
        if (RowDone(y))
            break;
    }
    FreeAligned(interleaved);
}

BayerTileGeometry TileGeometryForRadius(std::int32_t r) {
    const std::int32_t tileWidth = 4 * r > 64 ? 4 * r : 64;
    const std::int32_t step = 16 * ((tileWidth - 2 * r) / 16 > 1 ? (tileWidth - 2 * r) / 16 : 1);
    return {tileWidth, 2 * r + 3, step};
}

void CBayerNoiseReduction::FilterSse2Tiled() {
    BayerKernelThresholds thresholds;
    FillKernelThresholds(thresholds);
    const int r = m_halfWidth;
    const auto [tileWidth, tileRows, step] = TileGeometryForRadius(r);
    const int yStart = r + 2;
    const int yEnd = (height - r - 1) & ~1;
    const int rightBand = rowLength - step;
    if (FilterBands(yStart, yEnd, rightBand))
        return;
    if (yStart >= yEnd || r >= rightBand)
        return;

    const int pitch = tileWidth + 2 * bayersse2::kPadding;
    std::uint16_t* tile = AlignedAllocWords(std::size_t(pitch) * tileRows, 64);
    std::uint16_t* output = AlignedAllocWords(std::size_t(2 * step), 64);
    if (!tile || !output) {
        TraceLog(kTraceAll, "Bayer noise reduction: no tile buffers, edges only");
        FreeAligned(tile);
        FreeAligned(output);
        return;
    }
    const bayersse2::KernelChoice kernels = bayersse2::ChooseKernels(lowGain, m_igpMode, m_twoRowKernels);
    for (int y = yStart; y < yEnd; y += 2) {
        for (int x0 = r; x0 < rightBand; x0 += step) {
            const std::uint16_t* tileRow =
                bayersse2::CopyDeinterleavedTile(*this, y, x0, tile, std::size_t(pitch), tileRows);
            bayersse2::FilterTileRowPair(*this, kernels, tileRow, std::size_t(pitch), output, step, thresholds);
            std::uint16_t* even = pixels + std::size_t(y) * rowLength + x0;
            for (int j = 0; j < step; ++j) {
                even[j] = output[j];
                even[rowLength + j] = output[step + j];
            }
        }
        if (RowDone(y))
            break;
    }
    FreeAligned(tile);
    FreeAligned(output);
}
