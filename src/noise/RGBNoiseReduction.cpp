#include "noise/RGBNoiseReduction.h"

#include "noise/RGBNoiseKernelsSSE2.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/TraceLog.h"
#include "kernels/AlignedStorage.h"

namespace {

struct PixelThresholds {
    int sum;     // on the difference of the channel sums
    int channel; // on each channel's difference
};

// The pixel test over the grid dy, dx = -r, -r + step, ..., r - step around (x, y) of the
// copy: the floor of the accepted pixels' mean, or the centre when only it is accepted.
void FilterRgbPixel(const std::uint16_t* copy, std::ptrdiff_t rowSamples, int x, int y, int r, int step,
                 const PixelThresholds& t, std::uint16_t* out) {
    const std::uint16_t* c = copy + y * rowSamples + 3 * x;
    const int c0 = c[0], c1 = c[1], c2 = c[2];
    const int cSum = c0 + c1 + c2;
    int s0 = 0, s1 = 0, s2 = 0, count = 0;
    for (int dy = -r; dy < r; dy += step) {
        const std::uint16_t* row = c + dy * rowSamples;
        for (int dx = -r; dx < r; dx += step) {
            const std::uint16_t* q = row + 3 * dx;
            const int q0 = q[0], q1 = q[1], q2 = q[2];
            if (std::abs(q0 + q1 + q2 - cSum) < t.sum && std::abs(q0 - c0) < t.channel &&
                std::abs(q1 - c1) < t.channel && std::abs(q2 - c2) < t.channel) {
                s0 += q0;
                s1 += q1;
                s2 += q2;
                ++count;
            }
        }
    }
    if (count < 2) {
        out[0] = std::uint16_t(c0);
        out[1] = std::uint16_t(c1);
        out[2] = std::uint16_t(c2);
        return;
    }
    out[0] = std::uint16_t(s0 / count);
    out[1] = std::uint16_t(s1 / count);
    out[2] = std::uint16_t(s2 / count);
}

} // namespace

CRGBNoiseReduction::CRGBNoiseReduction(CTaskQueues* progress_, bool useSimd_, std::uint16_t* pixels_,
                                       std::int32_t rowLength_, std::int32_t height_, std::int32_t strength,
                                       std::int16_t level_, double exposure, double gain)
    : CNoiseReduction(pixels_, rowLength_, height_, 3, strength, level_, progress_, useSimd_, 8, 0, 2,
                      exposure, 2.0, gain, 2.0) {
    stepX = stepY = WindowStep(radiusX);
    channelThreshold = std::int32_t(std::trunc(noiseThreshold * 4.0 * channelScale));
    sumThreshold = std::int32_t(std::trunc(sumScale * noiseThreshold));
}

std::int32_t CRGBNoiseReduction::WindowStep(std::int32_t radius) {
    if (radius <= 8)
        return 1;
    std::int32_t step = radius / 8;
    while (radius % step != 0)
        --step;
    return step;
}

bool CRGBNoiseReduction::Run() {
    if (useSimd && radiusX >= 8 && workData) {
        std::memcpy(workData, pixels, std::size_t(byteCount));
        if (ReduceVector()) {
            HandOverProgress();
            return true;
        }
    }
    if (!CopyToWorkCopy(false))
        return false;
    ReduceScalar();
    HandOverProgress();
    return true;
}

void CRGBNoiseReduction::ReduceScalar() {
    const int r = radiusX;
    const PixelThresholds t{sumThreshold, channelThreshold};
    const std::ptrdiff_t rowSamples = std::ptrdiff_t(rowLength) * 3;
    for (int y = r; y <= height - r - 1; ++y) {
        std::uint16_t* out = pixels + y * rowSamples;
        for (int x = r; x <= rowLength - r - 1; ++x)
            FilterRgbPixel(workBuffer, rowSamples, x, y, r, stepX, t, out + 3 * x);
        if (RowDone(y))
            return;
    }
}

void CRGBNoiseReduction::FilterBand(std::int32_t y, std::int32_t x, std::int32_t last) {
    const PixelThresholds t{sumThreshold, channelThreshold};
    const std::ptrdiff_t rowSamples = std::ptrdiff_t(rowLength) * 3;
    std::uint16_t* out = pixels + y * rowSamples;
    for (; x <= last; ++x)
        FilterRgbPixel(workData, rowSamples, x, y, 8, 1, t, out + 3 * x);
}

namespace {

using BlockKernel = int (*)(std::uint16_t* const*, std::uint16_t*, const RgbKernelThresholds&, int, int,
                            const std::uint16_t*, int);

BlockKernel ChooseBlockKernel(int radius, bool aligned) {
    switch (radius) {
    case 8:
        return aligned ? FilterNoiseBlocks8 : FilterNoiseBlocks8Unaligned;
    case 16:
        return aligned ? FilterNoiseBlocks16 : FilterNoiseBlocks16Unaligned;
    case 24:
        return aligned ? FilterNoiseBlocks24 : FilterNoiseBlocks24Unaligned;
    case 32:
        return aligned ? FilterNoiseBlocks32 : FilterNoiseBlocks32Unaligned;
    default:
        return nullptr;
    }
}

// The ring of 2R prepared lines; frees what it holds.
struct PreparedRing {
    PreparedRing(int lines, int rowLength) : count(lines) {
        slots = reinterpret_cast<std::uint16_t**>(AlignedAllocPointers(64, std::size_t(lines)));
        if (!slots)
            return;
        const std::size_t words = std::size_t(3) * ((rowLength + 7) / 8) * 8;
        for (int i = 0; i < lines; ++i)
            if (!(slots[i] = AlignedAllocWords(words, 64)))
                return;
        complete = true;
    }
    ~PreparedRing() {
        if (slots)
            for (int i = 0; i < count; ++i)
                FreeAligned(slots[i]);
        FreeAligned(slots);
    }
    PreparedRing(const PreparedRing&) = delete;
    PreparedRing& operator=(const PreparedRing&) = delete;
    int count;
    std::uint16_t** slots = nullptr;
    bool complete = false;
};

} // namespace

bool CRGBNoiseReduction::ReduceVector() {
    const int r = radiusX;
    const bool alignedRows = rowLength % 8 == 0 && reinterpret_cast<std::uintptr_t>(pixels) % 16 == 0;
    const BlockKernel kernel = ChooseBlockKernel(r, alignedRows);
    if (!kernel || height < 2 * r || rowLength <= 2 * r)
        return false;
    PreparedRing ring(2 * r, rowLength);
    if (!ring.complete) {
        TraceLog(kTraceAll, "RGB noise reduction: no line ring for %d pixels, plain pass", rowLength);
        return false;
    }
    const std::ptrdiff_t rowSamples = std::ptrdiff_t(rowLength) * 3;
    auto prepare = [&](int row) {
        const std::uint16_t* source = workData + row * rowSamples;
        std::uint16_t* line = ring.slots[row % (2 * r)];
        if (alignedRows)
            PrepareNoiseLine(source, line, rowLength - 8);
        else
            PrepareNoiseLineUnaligned(source, line, rowLength - 8);
    };
    RgbKernelThresholds thresholds;
    for (int k = 0; k < 8; ++k) {
        thresholds.luma[k] = std::int16_t(sumThreshold / 2);
        thresholds.difference[k] = std::int16_t(channelThreshold / 2);
    }
    for (int k = 0; k < 2 * r; ++k)
        prepare(k);
    const int lastColumn = rowLength - 9;
    for (int y = 8; y < r; ++y)
        FilterBand(y, 8, lastColumn);
    // A block whose window would reach the partial block at the row's end, which is not
    // prepared, is left to the band filter.
    const int prepared = rowLength / 8 * 8;
    const int stop = rowLength - r < prepared - r - 7 ? rowLength - r : prepared - r - 7;
    bool cancelled = false;
    for (int y = r; y <= height - r - 1; ++y) {
        FilterBand(y, 8, r - 1);
        const int column = kernel(ring.slots, pixels + y * rowSamples, thresholds, r, stop,
                                  ring.slots[y % (2 * r)], (y + r) % (2 * r));
        if (y + r < height)
            prepare(y + r);
        FilterBand(y, column, lastColumn);
        if (RowDone(y)) {
            cancelled = true;
            break;
        }
    }
    if (!cancelled)
        for (int y = height - r; y <= height - 9; ++y)
            FilterBand(y, 8, lastColumn);
    return true;
}
