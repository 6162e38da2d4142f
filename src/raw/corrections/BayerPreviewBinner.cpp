#include "raw/corrections/BayerPreviewBinner.h"

#include <algorithm>
#include <cmath>

#include "settings/DebugManager.h"

namespace {

// Adds one row segment to the bins. Sum index (r & 1) + (c & 1), maximum index
// 2 (r & 1) + (c & 1). Whole bins are summed in registers and stored once; only the partial
// bins at the ends of a segment go sample by sample.
template <bool kMaxRejection>
void AccumulateSegment(BayerPreviewBinner& binner, int row, int column, int count, const std::uint16_t* samples) {
    const int binSize = binner.binSize;
    const int fromOrigin = column - binner.originX;
    const int bin = fromOrigin / binSize;
    int inBin = fromOrigin % binSize;
    const int rowParity = row & 1;
    std::int32_t* sums = binner.sums.data() + 3 * bin + rowParity;
    std::uint16_t* maxima = kMaxRejection ? binner.maxima.data() + 4 * bin + 2 * rowParity : nullptr;
    int columnParity = column & 1;
    int i = 0;
    const auto single = [&](std::uint16_t v) {
        sums[columnParity] += v;
        if constexpr (kMaxRejection) {
            std::uint16_t& m = maxima[columnParity];
            if (v > m)
                m = v;
        }
        columnParity ^= 1;
        if (++inBin == binSize) {
            inBin = 0;
            sums += 3;
            if constexpr (kMaxRejection)
                maxima += 4;
        }
    };
    for (; i < count && inBin != 0; ++i)
        single(samples[i]);
    // Every whole bin starts on the same column parity (bins are even and start at the origin).
    const int first = columnParity, second = columnParity ^ 1;
    for (; count - i >= binSize; i += binSize) {
        const std::uint16_t* s = samples + i;
        std::int32_t sumFirst = 0, sumSecond = 0;
        std::uint16_t maxFirst = 0, maxSecond = 0;
        for (int k = 0; k < binSize; k += 2) {
            sumFirst += s[k];
            sumSecond += s[k + 1];
            if constexpr (kMaxRejection) {
                maxFirst = std::max(maxFirst, s[k]);
                maxSecond = std::max(maxSecond, s[k + 1]);
            }
        }
        sums[first] += sumFirst;
        sums[second] += sumSecond;
        sums += 3;
        if constexpr (kMaxRejection) {
            maxima[first] = std::max(maxima[first], maxFirst);
            maxima[second] = std::max(maxima[second], maxSecond);
            maxima += 4;
        }
    }
    for (; i < count; ++i)
        single(samples[i]);
}

std::uint16_t ScaledChannel(std::int32_t gain, std::int32_t sum) {
    const std::uint32_t product = static_cast<std::uint32_t>(gain) * static_cast<std::uint32_t>(sum);
    return product >= (1u << 28) ? 0xFFFF : static_cast<std::uint16_t>(product >> 12);
}

void EmitLine(BayerPreviewBinner& binner, int line) {
    std::uint16_t* pixel = binner.lineStart + static_cast<std::ptrdiff_t>(line) * binner.lineStep;
    std::int32_t* sums = binner.sums.data();
    const std::uint16_t* maxima = binner.maxima.empty() ? nullptr : binner.maxima.data();
    for (int i = 0; i < binner.pixelsPerLine; ++i, sums += 3, pixel += binner.pixelStep) {
        std::int32_t red = sums[0], green = sums[1], blue = sums[2];
        if (maxima) {
            const std::uint16_t* m = maxima + 4 * i;
            red -= m[0];
            green -= m[1] + m[2];
            blue -= m[3];
        }
        sums[0] = sums[1] = sums[2] = 0;
        pixel[0] = ScaledChannel(binner.gainRed, red);
        pixel[1] = ScaledChannel(binner.gainGreen, green);
        pixel[2] = ScaledChannel(binner.gainBlue, blue);
    }
    if (maxima)
        std::fill_n(binner.maxima.begin(), 4 * binner.pixelsPerLine, std::uint16_t{0});
    if (!binner.pixelProcessor)
        return;
    if (binner.pixelStep == 3) {
        std::uint16_t* first = binner.lineStart + static_cast<std::ptrdiff_t>(line) * binner.lineStep;
        binner.pixelProcessor->ProcessPixels(first, first, binner.outputWidth);
    } else if (line == binner.lineCount - 1) {
        binner.pixelProcessor->ProcessPixels(binner.output, binner.output, binner.outputWidth * binner.outputHeight);
    }
}

} // namespace

bool InitBayerPreviewBinner(BayerPreviewBinner& binner, int width, int height, int outputWidth, int outputHeight,
                            int binSize, int originX, int originY, std::uint16_t* output, int rotation) {
    FreeBayerPreviewBinner(binner);
    binner = BayerPreviewBinner{};
    if (width <= 0 || height <= 0 || outputWidth <= 0 || outputHeight <= 0 || binSize <= 0 || originX < 0 ||
        originY < 0 || !output)
        return false;
    const int ow = outputWidth;
    const int oh = outputHeight;
    const int lastRow = 3 * ow * (oh - 1);
    switch (rotation) {
    case 0:
        binner.pixelStep = 3, binner.lineStep = 3 * ow, binner.pixelsPerLine = ow, binner.lineCount = oh;
        binner.lineStart = output;
        break;
    case 90:
        binner.pixelStep = 3 * ow, binner.lineStep = -3, binner.pixelsPerLine = oh, binner.lineCount = ow;
        binner.lineStart = output + 3 * (ow - 1);
        break;
    case 180:
        binner.pixelStep = -3, binner.lineStep = -3 * ow, binner.pixelsPerLine = ow, binner.lineCount = oh;
        binner.lineStart = output + lastRow + 3 * (ow - 1);
        break;
    case 270:
        binner.pixelStep = -3 * ow, binner.lineStep = 3, binner.pixelsPerLine = oh, binner.lineCount = ow;
        binner.lineStart = output + lastRow;
        break;
    default:
        binner = BayerPreviewBinner{};
        return false;
    }
    binner.inputWidth = width;
    binner.inputHeight = height;
    binner.outputWidth = ow;
    binner.outputHeight = oh;
    binner.binSize = (binSize + 1) & ~1;
    binner.originX = originX;
    binner.originY = originY;
    binner.output = output;
    const int bins = width / binner.binSize + 1;
    if (binner.pixelsPerLine > bins) {
        binner = BayerPreviewBinner{};
        return false;
    }
    binner.maxRejection = IsDebugKeySet("maxminpreviewfilter") ? 0 : 1;
    binner.sums.assign(3 * static_cast<std::size_t>(bins), 0);
    if (binner.maxRejection)
        binner.maxima.assign(4 * static_cast<std::size_t>(bins), 0);
    SetPreviewGains(binner, 1.0, 1.0, 1.0);
    return true;
}

bool InitBayerPreviewBinnerForMode(BayerPreviewBinner& binner, int sensorMode, int width, int height,
                                   int outputWidth, int outputHeight, int binSize, std::uint16_t* output,
                                   int rotation) {
    const int origin = sensorMode == 0 || sensorMode == 1 ? 4 : 0;
    return InitBayerPreviewBinner(binner, width, height, outputWidth, outputHeight, binSize, origin, origin, output,
                                  rotation);
}

void SetPreviewBinnerOrigin(BayerPreviewBinner& binner, int originX, int originY) {
    // A negative origin would index bins left of the first one.
    binner.originX = std::max(originX, 0);
    binner.originY = std::max(originY, 0);
}

void SetPreviewGains(BayerPreviewBinner& binner, double red, double green, double blue) {
    const int half = binner.binSize / 2;
    const int n = half * half - (binner.maxRejection ? 1 : 0);
    const double divisor = 2.0 * std::max(n, 1);
    const auto gain = [divisor](double g) { return static_cast<std::int32_t>(std::floor(4096.0 * g / divisor + 0.5)); };
    binner.gainRed = 2 * gain(red);
    binner.gainGreen = gain(green);
    binner.gainBlue = 2 * gain(blue);
}

void ScalePreviewGains(BayerPreviewBinner& binner, double factor) {
    static constexpr double kLimits[] = {1.5, 2.5, 6, 12, 20, 36, 80};
    int k = 1;
    for (double limit : kLimits) {
        if (factor < limit)
            break;
        k *= 2;
    }
    binner.gainRed *= k;
    binner.gainGreen *= k;
    binner.gainBlue *= k;
}

void SetPreviewPixelProcessor(BayerPreviewBinner& binner, CPreviewPixelProcessor* processor) {
    binner.pixelProcessor = processor;
}

void BinBayerPreviewPixels(BayerPreviewBinner& binner, int count, const std::uint16_t* samples) {
    const int width = binner.inputWidth;
    if (width <= 0 || count <= 0)
        return;
    const std::int64_t total = static_cast<std::int64_t>(width) * binner.inputHeight;
    const int end = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(binner.position) + count, total));
    const std::int64_t firstBinned = static_cast<std::int64_t>(binner.originY) * width;
    if (binner.position < firstBinned) {
        if (end < firstBinned) {
            binner.position = std::max(binner.position, end);
            return;
        }
        samples += firstBinned - binner.position;
        binner.position = static_cast<int>(firstBinned);
    }
    while (binner.position < end) {
        const int row = binner.position / width;
        const int column = binner.position % width;
        const int rowStart = binner.position - column;
        if (column < binner.originX) {
            const int skipTo = std::min(rowStart + binner.originX, end);
            samples += skipTo - binner.position;
            binner.position = skipTo;
            continue;
        }
        const int segmentEnd = std::min(rowStart + width, end);
        const int taken = segmentEnd - binner.position;
        if (binner.maxRejection)
            AccumulateSegment<true>(binner, row, column, taken, samples);
        else
            AccumulateSegment<false>(binner, row, column, taken, samples);
        samples += taken;
        binner.position = segmentEnd;
        const int fromOrigin = row - binner.originY;
        const int line = fromOrigin / binner.binSize;
        if (fromOrigin % binner.binSize == binner.binSize - 1 && segmentEnd == rowStart + width &&
            line < binner.lineCount)
            EmitLine(binner, line);
    }
}

void FreeBayerPreviewBinner(BayerPreviewBinner& binner) {
    std::vector<std::int32_t>().swap(binner.sums);
    std::vector<std::uint16_t>().swap(binner.maxima);
}
