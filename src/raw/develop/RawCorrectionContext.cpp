#include "raw/develop/RawCorrectionContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raw/develop/SensorCorrectionTables.h"

RawCorrectionContext::RawCorrectionContext() = default;
RawCorrectionContext::~RawCorrectionContext() = default;

namespace rowcorr {
double SampleSd(double sum, double sumSquares, std::int64_t n) {
    if (n < 2)
        return 0.0;
    const double mean = sum / static_cast<double>(n);
    const double variance = (sumSquares - static_cast<double>(n) * mean * mean) / static_cast<double>(n - 1);
    return variance > 0.0 ? std::sqrt(variance) : 0.0;
}
}  // namespace rowcorr

namespace {

// The first column of the black-row estimate: wide sensors have unusable dark columns on the left.
int BlackRowFirstColumn(const RawCorrectionContext& context) {
    return context.width > 4000 ? 400 : context.patternColStart;
}

}  // namespace

void InitRawCorrection(RawCorrectionContext* context) {
    FreeRawCorrection(context);
    RawCorrectionContext& c = *context;
    c.width = c.height = c.heightShift = 0;
    c.topMargin = c.leftMargin = c.bottomMargin = c.rightMargin = 0;
    c.patternRowStart = c.patternColStart = c.patternRowEnd = c.patternColEnd = 0;
    c.driftRowStart = c.darkColStart = c.imageRowEnd = c.darkColEnd = 0;
    c.defectMask = nullptr;
    c.defectMaskStride = 0;
    c.gainFrame = c.darkFrame = nullptr;
    c.image = nullptr;
    std::fill(std::begin(c.storedPattern), std::end(c.storedPattern), std::uint16_t{0});
    c.readNoise = c.blackShotMean = c.blackShotNoise = c.measuredNoise = c.residualNoise = 0;
    c.driftFactor = 0.0;
    c.lastPreparedRow = 0;
    c.lastAppliedRow = kNothingApplied;
    c.correctionType = 0;
    c.runningBlack = c.driftPerRow = 0.0;
    c.darkScale4096 = 0;
    c.scaleMantissa = 1;
    c.driftMantissa = 1;
    c.scaleShift = c.driftPreShift = c.driftShift = 0;
}

void FreeRawCorrection(RawCorrectionContext* context) {
    context->columnBuffer.reset();
    context->columnBufferAligned = nullptr;
    context->workingPattern.reset();
    context->patternLength = 0;
    context->rampItems.reset();
    context->rampItemCount = 0;
    context->sensorModel.reset();
    context->columnGainTableA.reset();
    context->columnGainTableB.reset();
    context->columnReference.reset();
}

void SetRawCorrectionGeometry(RawCorrectionContext* context, int height, int width, int topMargin,
                              int leftMargin, int bottomMargin, int rightMargin) {
    RawCorrectionContext& c = *context;
    // The old buffer is released only after the new one exists, so a new width always gets
    // a new address.
    std::unique_ptr<std::uint8_t[]> old;
    if (c.columnBuffer && width != c.width) {
        old = std::move(c.columnBuffer);
        c.columnBufferAligned = nullptr;
    }
    if (width != c.width)
        c.columnReference.reset();
    c.width = width;
    c.height = height;
    const int scaled = 8 * height / 7;
    int shift = 1;
    if (scaled > 4) {
        while ((std::int64_t{1} << (shift + 1)) < scaled)
            ++shift;
    }
    c.heightShift = shift;
    SetCorrectionMargins(context, topMargin, leftMargin, bottomMargin, rightMargin);
    if (!c.columnBuffer && width > 0) {
        const std::size_t bytes = static_cast<std::size_t>(width) * 4 + 48;
        c.columnBuffer = std::make_unique<std::uint8_t[]>(bytes);
        const auto address = reinterpret_cast<std::uintptr_t>(c.columnBuffer.get());
        c.columnBufferAligned = c.columnBuffer.get() + ((16 - (address & 15)) & 15);
    }
}

void SetCorrectionMargins(RawCorrectionContext* context, int topMargin, int leftMargin, int bottomMargin,
                          int rightMargin) {
    context->topMargin = topMargin;
    context->leftMargin = leftMargin;
    context->bottomMargin = bottomMargin;
    context->rightMargin = rightMargin;
}

void SetCorrectionAreas(RawCorrectionContext* context, int patternRowStart, int patternColStart,
                        int patternRowEnd, int patternColEnd, int driftRowStart, int darkColStart,
                        int imageRowEnd, int darkColEnd) {
    context->patternRowStart = patternRowStart;
    context->patternColStart = patternColStart;
    context->patternRowEnd = patternRowEnd;
    context->patternColEnd = patternColEnd;
    context->driftRowStart = driftRowStart;
    context->darkColStart = darkColStart;
    context->imageRowEnd = imageRowEnd;
    context->darkColEnd = darkColEnd;
}

void SetCorrectionDefectMask(RawCorrectionContext* context, const std::uint16_t* mask, int wordsPerRow) {
    context->defectMask = mask;
    context->defectMaskStride = wordsPerRow;
}

void SetCorrectionGainFrame(RawCorrectionContext* context, const std::uint16_t* frame) {
    context->gainFrame = frame;
}

void SetCorrectionImage(RawCorrectionContext* context, std::uint16_t* frame) {
    context->image = frame;
}

void SetCorrectionDarkFrame(RawCorrectionContext* context, const std::uint16_t* darkFrame,
                            std::uint16_t blackShotMean, std::uint16_t blackShotNoise, std::uint16_t readNoise) {
    context->darkFrame = darkFrame;
    context->blackShotMean = blackShotMean;
    context->blackShotNoise = blackShotNoise;
    context->readNoise = readNoise;
    context->residualNoise = 0;
}

std::uint16_t GetResidualNoise(const RawCorrectionContext* context) {
    return context->residualNoise;
}

void* GetColumnBuffer(const RawCorrectionContext* context) {
    return context->columnBufferAligned;
}

RampItem* GetRampItems(const RawCorrectionContext* context, int* countOut) {
    if (countOut)
        *countOut = context->rampItemCount;
    return context->rampItems.get();
}

void InitColumnRamps(RawCorrectionContext* context, int count, const std::uint16_t* columns) {
    if (count == context->rampItemCount)
        return;
    context->rampItems.reset();
    context->rampItemCount = 0;
    if (count <= 0)
        return;
    context->rampItems = std::make_unique<RampItem[]>(static_cast<std::size_t>(count));
    const auto rows = static_cast<std::uint16_t>(context->height & 0xFFFF);
    for (int i = 0; i < count; ++i) {
        RampItem& item = context->rampItems[i];
        item.column = columns ? columns[i] : 0;
        item.startRow = item.endRow = rows;
        item.startValue = item.endValue = 0;
    }
    context->rampItemCount = count;
}

int SetWorkingPattern(RawCorrectionContext* context, const std::uint16_t* values) {
    if (context->patternLength != kPatternPeriod)
        context->workingPattern.reset();
    if (!context->workingPattern)
        context->workingPattern = std::make_unique<std::uint16_t[]>(kPatternPeriod);
    std::memcpy(context->workingPattern.get(), values, kPatternPeriod * sizeof(std::uint16_t));
    context->patternLength = kPatternPeriod;
    return kPatternPeriod;
}

void EstimateColumnPattern(RawCorrectionContext* context, std::int16_t out[kPatternPeriod]) {
    const RawCorrectionContext& c = *context;
    std::int64_t sums[kPatternPeriod] = {};
    const int blocksEnd = (c.patternColEnd - 11) / kPatternPeriod;
    const int blocksStart = (c.patternColStart + 30) / kPatternPeriod;
    const int firstColumn = kPatternPeriod * blocksStart;
    const int endColumn = kPatternPeriod * blocksEnd;
    if (c.image && endColumn > firstColumn) {
        for (int r = c.patternRowStart; r < c.patternRowEnd; ++r) {
            const std::uint16_t* row = c.image + static_cast<std::int64_t>(r) * c.width;
            std::int64_t window = 0;
            for (int k = firstColumn - 10; k <= firstColumn + 9; ++k)
                window += rowcorr::Filtered(row, k);
            for (int j = firstColumn; j < endColumn; ++j) {
                sums[j % kPatternPeriod] += rowcorr::Filtered(row, j) - (window + 10) / kPatternPeriod;
                window += rowcorr::Filtered(row, j + 10) - rowcorr::Filtered(row, j - 10);
            }
        }
    }
    // Circular median of three; the last entry sees the already smoothed first one.
    std::int64_t previous = sums[kPatternPeriod - 1];
    for (int i = 0; i < kPatternPeriod; ++i) {
        const std::int64_t own = sums[i];
        const std::int64_t next = i + 1 < kPatternPeriod ? sums[i + 1] : sums[0];
        const std::int64_t lo = std::min(previous, own), hi = std::max(previous, own);
        sums[i] = std::clamp(next, lo, hi);
        previous = own;
    }
    const std::int64_t n =
        static_cast<std::int64_t>(blocksEnd - blocksStart) * (c.patternRowEnd - c.patternRowStart);
    std::int64_t smallest = 0;
    for (int i = 0; i < kPatternPeriod; ++i) {
        sums[i] = n > 0 ? (sums[i] + n / 2) / n : 0;
        smallest = i == 0 ? sums[i] : std::min(smallest, sums[i]);
    }
    for (int i = 0; i < kPatternPeriod; ++i)
        out[i] = static_cast<std::int16_t>(sums[i] - smallest);
}

int MeasurePatternOffset(RawCorrectionContext* context, double* sigmaOut) {
    RawCorrectionContext& c = *context;
    SetWorkingPattern(context, c.storedPattern);
    std::int64_t n = 0;
    double sum = 0.0, sumSquares = 0.0;
    if (c.image) {
        for (int r = c.patternRowStart; r < c.patternRowEnd; ++r) {
            const std::uint16_t* row = c.image + static_cast<std::int64_t>(r) * c.width;
            for (int col = c.patternColStart + 2; col < c.patternColEnd; ++col) {
                const double d = static_cast<double>(row[col]) - c.storedPattern[col % kPatternPeriod];
                sum += d;
                sumSquares += d * d;
                ++n;
            }
        }
    }
    if (sigmaOut)
        *sigmaOut = rowcorr::SampleSd(sum, sumSquares, n);
    if (n == 0)
        return 0;
    return static_cast<int>((n / 2 + static_cast<std::int64_t>(sum)) / n);
}

void MeasureDarkReference(RawCorrectionContext* context, int type) {
    RawCorrectionContext& c = *context;
    if (type != 1 && type != 2)
        return;
    const int keptRowEnd = c.patternRowEnd;
    c.patternRowEnd = 32;
    std::int16_t pattern[kPatternPeriod];
    EstimateColumnPattern(context, pattern);
    c.patternRowEnd = keptRowEnd;
    if (type == 2) {
        std::uint16_t values[kPatternPeriod];
        for (int i = 0; i < kPatternPeriod; ++i)
            values[i] = static_cast<std::uint16_t>(pattern[i]);
        SetWorkingPattern(context, values);
        return;
    }
    for (int i = 0; i < kPatternPeriod; ++i)
        c.storedPattern[i] = static_cast<std::uint16_t>(pattern[i]);
    double sigma = 0.0;
    std::int64_t n = 0;
    double sum = 0.0, sumSquares = 0.0;
    for (int r = c.patternRowStart; c.image && r < c.patternRowEnd; ++r) {
        const std::uint16_t* row = c.image + static_cast<std::int64_t>(r) * c.width;
        for (int col = c.patternColStart + 2; col < c.patternColEnd; ++col) {
            const double d = static_cast<double>(row[col]) - c.storedPattern[col % kPatternPeriod];
            sum += d;
            sumSquares += d * d;
            ++n;
        }
    }
    sigma = rowcorr::SampleSd(sum, sumSquares, n);
    c.measuredNoise = static_cast<std::uint16_t>(sigma);
}

void EstimateColumnBlackRow(RawCorrectionContext* context) {
    const RawCorrectionContext& c = *context;
    std::uint16_t* black = c.BlackRow();
    if (!black || !c.image || c.height < 6)
        return;
    std::int64_t sums[kPatternPeriod] = {};
    std::int32_t counts[kPatternPeriod] = {};
    const std::uint16_t* row2 = c.image + 2 * static_cast<std::int64_t>(c.width);
    const int first = std::max(BlackRowFirstColumn(c), 1);
    const int end = std::min(c.patternColEnd, c.width - 1);
    for (int r = 3; r <= 4; ++r) {
        const std::uint16_t* row = c.image + static_cast<std::int64_t>(r) * c.width;
        const std::uint16_t* below = row + c.width;
        for (int j = first; j < end; ++j) {
            if (c.defectMask &&
                (rowcorr::IsDefect(c, r, j - 1) || rowcorr::IsDefect(c, r, j) || rowcorr::IsDefect(c, r, j + 1)))
                continue;
            if (row2[j - 1] >= 30000 || row2[j] >= 30000 || row2[j + 1] >= 30000 || below[j] >= 65000)
                continue;
            sums[j % kPatternPeriod] += rowcorr::Filtered(row, j);
            ++counts[j % kPatternPeriod];
        }
    }
    std::uint16_t levels[kPatternPeriod];
    for (int i = 0; i < kPatternPeriod; ++i)
        levels[i] = static_cast<std::uint16_t>(sums[i] / std::max(counts[i], 1));
    for (int j = 0; j < c.width; ++j) {
        black[j] = levels[j % kPatternPeriod];
        black[c.width + 4 + j] = levels[j % kPatternPeriod];
    }
}

int MeanColumnBlack(const RawCorrectionContext* context) {
    const std::uint16_t* black = context->BlackRow();
    if (!black)
        return 0;
    int sum = 0;
    for (int i = 0; i < kPatternPeriod && i < context->width; ++i)
        sum += black[i];
    return sum / kPatternPeriod;
}

void ComputeColumnReference(RawCorrectionContext* context) {
    RawCorrectionContext& c = *context;
    if (c.width <= 0)
        return;
    c.columnReference = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(c.width));
    const std::uint16_t* frame = c.darkFrame ? c.darkFrame : c.image;
    if (!frame)
        return;
    const int first = std::max(c.patternRowStart, 0);
    const int end = std::min(c.patternRowEnd, c.height);
    for (int j = 0; j < c.width; ++j) {
        std::int64_t sum = 0;
        std::int64_t count = 0;
        for (int r = first; r < end; ++r) {
            if (rowcorr::IsDefect(c, r, j))
                continue;
            sum += static_cast<std::int16_t>(frame[static_cast<std::int64_t>(r) * c.width + j]);
            ++count;
        }
        c.columnReference[j] = count > 0 ? static_cast<std::int32_t>(sum / count) : 0;
    }
}

void SetDarkFrameScale(RawCorrectionContext* context, double scale) {
    context->scaleMantissa = 1;
    context->scaleShift = 0;
    if (!(scale > 0.0)) {
        context->scaleMantissa = 0;
        return;
    }
    if (scale == 1.0)
        return;
    while (scale < 16383.0 && context->scaleShift < 15) {
        scale *= 2.0;
        ++context->scaleShift;
    }
    context->scaleMantissa = static_cast<std::uint16_t>(std::min(scale, 65535.0));
}

void SetDarkDrift(RawCorrectionContext* context, double drift) {
    context->driftFactor = drift;
    context->driftMantissa = 1;
    context->driftPreShift = 0;
    context->driftShift = 0;
    if (drift < 0.0 || std::isnan(drift)) {
        context->driftMantissa = 0;
        return;
    }
    if (drift == 1.0)
        return;
    drift *= 256.0;
    context->driftPreShift = 8;
    while (drift < 16383.0 && context->driftShift < 15) {
        drift *= 2.0;
        ++context->driftShift;
    }
    context->driftMantissa = static_cast<std::uint16_t>(std::min(drift, 65535.0));
}
