#include "camera/storage/RawSensorCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "kernels/Median4.h"
#include "raw/corrections/BadColumnPixel.h"
#include "raw/corrections/LensDiffusion.h"
#include "raw/corrections/RawRowConversion.h"
#include "raw/corrections/RowDefectKernels.h"
#include "raw/corrections/WorkerCrew.h"
#include "settings/CorrectionSettings.h"
#include "settings/DebugManager.h"

namespace {

constexpr std::uint32_t kFullReadoutBits = 0x1FE;
constexpr std::uint32_t kRsDarkReferenceBit = 0x2;
constexpr std::uint32_t kRsSpikeBit = 0x800;
constexpr std::uint32_t kRsDarkFilterBit = 0x1000;
// Ring depths leave the stages room to run apart on their threads (see RunStepsInParallel).
constexpr int kRsRingRows = 32;
constexpr int kRsDefectRows = 128;
// Threads of the row-by-row parts when the parts run on threads of their own.
constexpr int kRsConverters = 2;
constexpr int kRsDarkThreads = 1;
constexpr int kRsBackThreads = 3;
// Steps a stage takes before it tells the others how far it is.
constexpr int kRsBlock = 8;
// Steps a call must have before its stages get threads of their own.
constexpr int kRsParallelSteps = 64;

// The dark reference level of a readout row: the sum of the running medians of three
// consecutive samples (of one channel: `step` apart) over `samples - 2`.
int RsDarkLevel(const std::uint16_t* row, int first, int end, int step) {
    if (first < 0 || first >= end)
        return 0;
    std::int64_t sum = 0;
    int medians = 0;
    for (int c = first; c + 2 * step < end; c += step) {
        sum += MedianOfThree(row[c], row[c + step], row[c + 2 * step]);
        ++medians;
    }
    return medians > 0 ? int(sum / medians) : 0;
}

std::int16_t RsFixed(int shift, double value) {
    const double v = std::trunc(std::ldexp(value, shift));
    return std::int16_t(std::clamp(v, -32768.0, 32767.0));
}

// Diffusion values and levels of a new capture, with the debug keys' overrides.
void RsSetupDiffusion(CalibrationRecord* r) {
    const int shift = std::min<int>(r->header.fixedShift, 30);
    std::copy(r->header.diffusionDefaults.begin(), r->header.diffusionDefaults.end(), r->diffusionValues.begin());
    CDebugManager* debug = GetDebugManager();
    double value = 0;
    if (debug && debug->GetKeyDouble("displacement", value))
        r->diffusionValues[0] = RsFixed(shift, value);
    else if (r->diffusionValues[0] == 0 && r->header.ccdType == 8)
        r->diffusionValues[0] = RsFixed(shift, 0.15);
    static const char* const kLevelKeys[3] = {"lensdiffusion_top", "lensdiffusion_middle", "lensdiffusion_bottom"};
    for (int k = 0; k < 3; ++k) {
        if (debug && debug->GetKeyDouble(kLevelKeys[k], value)) {
            const std::int16_t level = RsFixed(shift, value);
            r->diffusionLevels[std::size_t(k)] = level;
            r->diffusionLevels[std::size_t(k) + 3] = std::int16_t(level / 2);
        }
    }
}

// The dark preamble in front of a capture's image samples: the noise of its rows. The integer
// part of the 16.16 noise is the strength of the dark row filter; the noise's strength,
// min(3 sigma^2, 200), is kept as the preamble's dark level, the threshold of the shadow-column
// repair. A preamble too short to measure leaves both 0.
void RsMeasurePreamble(CalibrationRecord* r, const std::uint16_t* samples) {
    const int rows = r->preambleRows, columns = r->preambleColumns;
    if (rows < 7)
        return;
    RawRowParams params;
    params.windowStart = 0;
    params.windowWidth = columns;
    std::int32_t noise = 0;
    int strength = 0;
    MeasureRowNoise(params, rows, samples, &noise, &strength, 0, columns);
    r->preambleFilterStrength = std::uint16_t(std::clamp(noise >> 16, 0, 65535));
    r->preambleDark = std::int16_t(std::clamp(strength, 0, 200));
}

// The leading rows of a two-channel full readout (AnalyseLeadingRows): the analysis reads the
// calibrated columns of each leading row followed by its dark reference columns, and the black
// top rows as its dark reference frame (one row per leading row, readout order; rows without a
// black top row read as the 2048 pedestal). It sets the dark reference scale, the per-channel
// dark constants (start and end), the dark row filter strength (the integer part of the 16.16
// noise, 30.0 before the analysis), the shadow-column threshold, and adds the column offsets it
// finds to the capture's dark row. The analysed span is the whole calibrated width; its
// saturation test row is the last leading row. False, with the record unchanged, when the
// readout has no room for it.
bool RsAnalyseLeadingRows(CalibrationRecord* r, const std::uint16_t* frame, int rowLength, int leadingRows,
                          int darkRefColumn, int c0, std::uint32_t flags) {
    const CalibrationHeader& h = r->header;
    const int width = h.width;
    const int masked = rowLength - darkRefColumn;
    if (h.readoutChannels != 2 || leadingRows < 5 || (width & 1) != 0 || (c0 & 1) != 0 ||
        darkRefColumn < c0 + width || masked < 6 || r->darkRowCopy.size() < std::size_t(width))
        return false;
    const int stride = width + masked;
    std::vector<std::uint16_t> rows(std::size_t(leadingRows) * std::size_t(stride));
    for (int y = 0; y < leadingRows; ++y) {
        const std::uint16_t* readout = frame + std::size_t(y) * std::size_t(rowLength);
        std::uint16_t* dst = rows.data() + std::size_t(y) * std::size_t(stride);
        std::copy(readout + c0, readout + c0 + width, dst);
        std::copy(readout + darkRefColumn, readout + rowLength, dst + width);
    }
    std::vector<std::uint16_t> reference;
    const std::size_t topValues = std::size_t{h.blackTopRowCount} * std::size_t(width);
    if (topValues > 0 && r->blackRows.size() >= topValues) {
        reference.assign(std::size_t(leadingRows) * std::size_t(width), 2048);
        for (int k = 0; k < h.blackTopRowCount; ++k) {
            const int y = int{h.blackTopFirstRow} + k;
            if (y >= leadingRows)
                break;
            const std::int16_t* top = r->blackRows.data() + std::size_t(k) * std::size_t(width);
            std::uint16_t* dst = reference.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x)
                dst[x] = std::uint16_t(std::max<int>(top[x], 0));
        }
    }
    const bool linearise = (flags & kRowLinearise) != 0;
    const std::uint16_t* lut0 = linearise && !r->luts[0].empty() ? r->luts[0].data() : nullptr;
    const std::uint16_t* lut1 = linearise && !r->luts[1].empty() ? r->luts[1].data() : lut0;
    const std::uint16_t* const tables[2] = {lut0, lut1};
    RawRowParams params;
    params.leadingRows = leadingRows;
    params.spanOffset = 0;
    params.spanLength = width;
    params.saturationRow = leadingRows - 1;
    int scale = 0, detect = 0;
    int levels[4] = {0, 0, 0, 0};
    std::int32_t noise = 30 << 16;
    AnalyseLeadingRows(rows.data(), &scale, levels, &noise, &detect, r->darkRowCopy.data(),
                       reference.empty() ? nullptr : reference.data(), tables, params, width, stride);
    r->darkStartCount = scale;
    // The analysis gives the left and the right level, then both again; the record keeps each
    // channel's start and end.
    for (std::size_t ch = 0; ch < 2; ++ch) {
        r->darkRefGains[2 * ch] = std::uint16_t(std::clamp(levels[ch], 0, 65535));
        r->darkRefGains[2 * ch + 1] = std::uint16_t(std::clamp(levels[ch + 2], 0, 65535));
    }
    r->preambleFilterStrength = std::uint16_t(std::clamp(noise >> 16, 0, 65535));
    r->preambleDark = std::int16_t(std::clamp(detect, 0, 32767));
    return true;
}

// Dark reference of a full readout, from the rows above the calibrated area. Two channels:
// the leading rows' analysis above; without room for it the black top level is the dark
// constant of both channels at full reference scale. One channel: the black scale (Q15, start
// and end), the black top level, the dark row filter strength (the integer part of the leading
// rows' 16.16 noise, 30 when they cannot tell) and the shadow-column threshold (the noise's
// strength).
void RsSetupDarkReference(CalibrationRecord* r, const std::uint16_t* frame, int rowLength, int leadingRows,
                          int darkRefColumn, int c0, std::uint32_t flags) {
    r->darkRefGains = {32768, 32768, 32768, 32768};
    r->darkStartCount = leadingRows;
    r->preambleFilterStrength = 30;
    r->rowDarkConstant = 0;
    const std::size_t top = std::size_t{r->header.blackTopRowCount} * r->header.width;
    const std::size_t pixels = std::size_t{r->header.width} * r->header.height;
    if ((r->correctionFlags & kCorrBlackTop) && top > 0 && r->blackRows.size() == top + pixels) {
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < top; ++k)
            sum += r->blackRows[k];
        r->rowDarkConstant = std::max(0, int(sum / std::int64_t(top)) - 2048);
    }
    if (r->header.readoutChannels == 2) {
        if (RsAnalyseLeadingRows(r, frame, rowLength, leadingRows, darkRefColumn, c0, flags))
            return;
        const std::uint16_t constant = std::uint16_t(std::min(r->rowDarkConstant, 65535));
        r->darkRefGains = {constant, constant, constant, constant};
        r->darkStartCount = 65536;
        return;
    }
    if (leadingRows >= 7 && darkRefColumn > 0 && darkRefColumn < rowLength) {
        RawRowParams params;
        params.windowStart = c0 / 2;
        params.windowWidth = r->header.width;
        std::int32_t noise = 0;
        int strength = 0;
        MeasureRowNoise(params, leadingRows, frame, &noise, &strength, darkRefColumn, rowLength);
        if ((noise >> 16) > 0)
            r->preambleFilterStrength = std::uint16_t(std::clamp(noise >> 16, 0, 65535));
        r->preambleDark = std::int16_t(std::clamp(strength, 0, 200));
    }
}

// The first stage of a full readout row: readout row `in` (starting at the calibrated
// area's first column) into `out`.
void RsCorrectReadoutRow(CalibrationRecord* r, std::uint32_t flags, int i, const std::uint16_t* readout,
                         int rowLength, int c0, int darkRefColumn, std::uint16_t* out, std::uint32_t* bits) {
    const CalibrationHeader& h = r->header;
    const int width = h.width;
    const bool two = h.readoutChannels == 2;
    const bool packed = !r->packedGain.empty() || !r->packedBlack.empty();
    RawRowParams params;
    params.gainShift = std::min<int>(h.channelGainShift, 30);
    for (int k = 0; k < 3; ++k)
        params.channelGains[k] = h.channelGain[std::size_t(k)];
    if (packed) {
        params.gainOffset = h.packedGainBase;
        params.gainBase = h.packedGainStep;
    }
    for (int k = 0; k < 2; ++k) {
        params.smearStart[k] = h.transferFit[std::size_t(k)];
        params.smearStep[k] = h.transferFit[std::size_t(k) + 2];
    }
    const void* black = nullptr;
    const void* gain = nullptr;
    if (packed) {
        if (r->packedBlack.size() >= std::size_t(width) * (i + 1))
            black = r->packedBlack.data() + std::size_t(i) * width;
        if (r->packedGain.size() >= std::size_t(width) * (i + 1))
            gain = r->packedGain.data() + std::size_t(i) * width;
    } else {
        if (const std::int16_t* b = GetBlackOrigin(r))
            black = b + std::size_t(i) * std::size_t(r->blackFrame ? r->blackRowStride : width);
        if (const std::uint16_t* g = GetGainOrigin(r))
            gain = g + std::size_t(i) * std::size_t(r->gainFrame ? r->gainRowStride : width);
    }
    unsigned rowFlags = flags & kFullReadoutBits;
    if (!black)
        rowFlags &= ~unsigned(kRowDarkReference);
    if (!gain)
        rowFlags &= ~unsigned(kRowGain);
    if (!two) {
        const int level = (flags & kRsDarkReferenceBit) ? RsDarkLevel(readout, darkRefColumn, rowLength, 1) : 0;
        const int scale = 2 * r->darkRefGains[0];
        CorrectDarkGainRow(i, out, readout + c0, width, level, rowFlags, scale, r->rowDarkConstant,
                           r->darkRowCopy.data(), bits, black, gain, r->luts[0].empty() ? nullptr : r->luts[0].data(),
                           params);
        return;
    }
    // Per channel: the row's dark reference level is its black level, and the dark constant
    // runs from the start to the end value of the dark reference set-up along the rows.
    int levels[2] = {0, 0};
    int constants[2];
    const int height = std::max<int>(h.height, 1);
    for (int ch = 0; ch < 2; ++ch) {
        if (flags & kRsDarkReferenceBit)
            levels[ch] = RsDarkLevel(readout, darkRefColumn + ch, rowLength, 2);
        const int s = r->darkRefGains[std::size_t(2 * ch)], e = r->darkRefGains[std::size_t(2 * ch + 1)];
        constants[ch] = e > s ? s + (e - s + 1) * i / height : e < s ? s + (e - s - 1) * i / height : s;
    }
    const std::uint16_t* tables[2] = {r->luts[0].empty() ? nullptr : r->luts[0].data(),
                                      r->luts[1].empty() ? (r->luts[0].empty() ? nullptr : r->luts[0].data())
                                                         : r->luts[1].data()};
    CorrectDarkGainRowDual(i, out, readout + c0, width, levels, rowFlags, r->darkStartCount, constants,
                           r->darkRowCopy.data(), bits, black, gain, tables, params);
}

// The crosstalk and lens diffusion weights of calibrated row m from the filter data.
DiffusionWeights RsRowWeights(const CalibrationRecord& r, int m) {
    DiffusionWeights w;
    const std::size_t per = r.filterValuesPerRow;
    const std::int16_t* v = r.filterRows.data() + std::size_t(m) * per;
    const std::int16_t one = std::int16_t(1 << std::min<int>(r.header.fixedShift, 14));
    if (r.header.version >= 20) {
        w.aboveEven = v[0], w.belowEven = v[1], w.aboveOdd = v[2], w.belowOdd = v[3];
        w.verticalStepEven = v[4], w.verticalStepOdd = v[5], w.sideEven = v[6], w.sideOdd = v[7];
        w.sideStepEven = v[8], w.sideStepOdd = v[9];
        w.centreEven = w.centreOdd = one;
    } else {
        const std::int16_t* next = v + per;
        w.aboveEven = v[0], w.belowEven = v[4], w.aboveOdd = v[5], w.belowOdd = v[9];
        w.verticalStepEven = v[10], w.verticalStepOdd = v[11], w.sideEven = v[3], w.sideOdd = v[8];
        if (m & 1) {
            w.centreEven = std::int16_t((v[2] + next[7]) / 2);
            w.centreOdd = v[7];
        } else {
            w.centreEven = v[2];
            w.centreOdd = std::int16_t((v[7] + next[2]) / 2);
        }
    }
    const std::size_t d = (m & 1) ? 0 : 2;
    w.boostOdd = r.diffusionValues[d];
    w.boostEven = r.diffusionValues[d + 1];
    return w;
}

struct RsCapture {
    CalibrationRecord* r;
    std::uint32_t flags;
    std::uint16_t* frame;
    std::size_t stride;
    int width, height, words;
    int g, c0, rowLength, darkRefColumn;
    bool full;

    std::uint16_t* Row(int y) const { return frame + std::size_t(y) * stride; }
    std::uint32_t* Bits(int y) const { return r->defectRing.data() + std::size_t(y % kRsDefectRows) * words; }
    std::uint16_t* Ring(int y) const { return r->rowRing.data() + std::size_t(y % kRsRingRows) * width; }

    // Step t of the pipeline in five parts, which run in this order on one thread or
    // overlapped on threads of their own: the first stage of row t - g, the in-place repairs,
    // the dark row filter, the crosstalk, then the column repairs and the defect marks.
    void Step(int t) {
        if (t == g)
            Setup();
        Convert(t, r->rowScratch.data());
        Front(t);
        Dark(t);
        Back(t, r->castFactors.data());
        Last(t);
    }
    // Rings and the dark reference of a new capture, before its first row is converted (step g).
    void Setup();
    // scratch holds a readout row.
    void Convert(int t, std::uint16_t* scratch);
    void Front(int t);
    void Dark(int t);
    // factors: room for the cast factors of a row.
    void Back(int t, std::uint32_t* factors);
    void Last(int t);
    void RunSteps(int first, int end);
    void BlemishRepair(int y);
    void Crosstalk(int m, std::uint32_t* factors);
    void BadColumns(int y);
};

void RsCapture::BlemishRepair(int y) {
    // The cursor walks the stored rows: row y's list starts at it.
    const std::vector<std::uint8_t>& rows = r->blemishRows;
    if (y == 0)
        r->blemishCursor = 0;
    const std::size_t at = r->blemishCursor;
    if (at + 4 > rows.size())
        return;
    std::uint16_t entries = 0;
    std::memcpy(&entries, rows.data() + at + 2, 2);
    r->blemishCursor = at + 4 + std::size_t(entries) * 4;
    if (r->blemishCursor > rows.size() || y < 3 || y >= height - 3)
        return;
    // Pixels whose repair would reach outside the frame are left as they are.
    std::uint32_t* list = r->blemishList.data();
    std::uint32_t n = 0;
    for (std::uint32_t k = 0; k < entries; ++k) {
        std::uint32_t entry = 0;
        std::memcpy(&entry, rows.data() + at + 4 + 4 * k, 4);
        const int column = int(entry & 0xFFFF);
        // A damaged list may name more pixels than the row has; the list buffer holds a row.
        if (column >= 3 && column < width - 3 && n < std::uint32_t(width))
            list[++n] = entry;
    }
    list[0] = n;
    RepairListedPixels(list, Row(y), int(stride), Bits(y), nullptr, width);
}

void RsCapture::Crosstalk(int m, std::uint32_t* factors) {
    DiffusionWeights w = RsRowWeights(*r, m);
    const std::uint32_t* table = nullptr;
    if ((flags & kCorrCastGain) && width < 32767 && GetCastGainFactors(*r, factors, m, 1.0)) {
        // The cast factors scale the row's centre weights.
        const int shift = std::min<int>(r->header.fixedShift, 30);
        const int pairs = CastFactorEntries(*r);
        for (int e = 0; e < pairs; ++e) {
            for (int j = 0; j < 2; ++j) {
                std::uint32_t& k = factors[std::size_t(2 * e + j)];
                const std::int64_t centre = j == 0 ? w.centreEven : w.centreOdd;
                const std::int64_t f = std::clamp<std::int64_t>(((k >> 16) * centre) >> shift, 0, 65535);
                k = (k & 0xFFFF) | std::uint32_t(f << 16);
            }
        }
        table = factors;
    }
    ApplyDiffusionLevels(m, height, w, r->diffusionLevels.data());
    const int shift = std::min<int>(r->header.fixedShift, 30);
    const bool corrected =
        w.boostOdd != 0 ? CorrectLensDiffusionRowBoosted(w, Ring(m), Row(m), Ring(m - 1), Ring(m + 1), width, shift, table)
                        : CorrectLensDiffusionRow(w, Ring(m), Row(m), Ring(m - 1), Ring(m + 1), width, shift, table);
    // Damaged filter data: the row stays as it was read.
    if (!corrected)
        r->lastError = "Crosstalk weights of row " + std::to_string(m) + " leave their range";
}

void RsCapture::BadColumns(int y) {
    const std::uint16_t* list = r->badColumns.data();
    const int count = int(std::min<std::size_t>(r->badColumnCount, r->badColumns.size() / 4));
    std::uint16_t* row = Row(y);
    for (int k = count - 1; k >= 0; --k) {
        const int column = list[4 * k], type = list[4 * k + 1], firstRow = list[4 * k + 2];
        if (type == 9) {
            if (y >= firstRow && column > 1 && column < width - 2)
                RepairColumnRow(int(stride), column, row);
        } else if (type != 4 && type != 6 && column > 5 && column < width - 5) {
            CorrectBadColumnPixel(column, 0, y, row, int(stride), 0, 0);
            if ((flags & kRsSpikeBit) && column >= 12 && column < width - 12)
                SmoothBadColumnNeighbourhood(row + column, int(stride));
        }
    }
}

void RsCapture::Setup() {
    r->rowRing.assign(std::size_t(kRsRingRows) * width, 0);
    r->defectRing.assign(std::size_t(kRsDefectRows) * words, 0);
    r->blemishCursor = 0;
    r->rowOutlierCursor = 0;
    if (full) {
        r->darkRowCopy.assign(std::size_t(width), 0);
        if (r->darkRow.size() >= std::size_t(width))
            std::copy(r->darkRow.begin(), r->darkRow.begin() + width, r->darkRowCopy.begin());
        RsSetupDarkReference(r, frame, rowLength, g, darkRefColumn, c0, flags);
    }
}

void RsCapture::Convert(int t, std::uint16_t* scratch) {
    const int i = t - g;
    if (i < 0 || i >= height)
        return;
    std::uint32_t* bits = Bits(i);
    std::fill(bits, bits + words, 0u);
    std::uint16_t* out = Row(i);
    if (full) {
        // Output row i lies at or above readout row t: the readout row is read from a copy.
        std::copy(Row(t), Row(t) + rowLength, scratch);
        RsCorrectReadoutRow(r, flags, i, scratch, rowLength, c0, darkRefColumn, out, bits);
        return;
    }
    if (std::size_t(i) < r->rowOutliers.size()) {
        r->rowOutlierCursor = std::size_t(i);
        for (const RowOutlier& o : r->rowOutliers[std::size_t(i)]) {
            if (o.column >= width || out[o.column] == 65535)
                continue;
            out[o.column] = std::uint16_t(std::clamp(int(out[o.column]) - int(o.value), 0, 65534));
        }
    }
    for (int x = 0; x < width; ++x)
        if (out[x] == 65535)
            bits[x >> 5] |= 0x80000000u >> (x & 31);
}

void RsCapture::Front(int t) {
    const int i = t - g;
    if ((flags & kCorrBlemish) && i - 3 >= 0 && i - 3 < height)
        BlemishRepair(i - 3);
    if ((flags & kRsSpikeBit) && i - 8 >= 0 && i - 4 < height)
        LimitSpikes(int(stride), Row(i - 6), Row(i - 6), Bits(i - 6), width);
}

void RsCapture::Dark(int t) {
    const int i = t - g;
    if (i - 10 >= 0 && i - 10 < height) {
        const int y = i - 10;
        if ((flags & kRsDarkFilterBit) && i - 14 >= 0 && i - 6 < height && r->preambleFilterStrength > 0)
            FilterDarkRow(Ring(y), Row(y), int(stride), width, r->preambleFilterStrength);
        else
            std::copy(Row(y), Row(y) + width, Ring(y));
    }
}

void RsCapture::Back(int t, std::uint32_t* factors) {
    const int i = t - g;
    const int m = i - 14;
    if (m >= 0 && m < height) {
        if ((flags & kCorrFilter) && m - 1 >= 0 && m + 1 < height &&
            r->filterRows.size() >= std::size_t(m + 2) * r->filterValuesPerRow && r->filterValuesPerRow >= 10 &&
            (r->header.version >= 20 || r->filterValuesPerRow >= 12))
            Crosstalk(m, factors);
        else
            std::copy(Ring(m), Ring(m) + width, Row(m));
    }
}

void RsCapture::Last(int t) {
    const int i = t - g;
    if ((flags & kCorrBadColumns) && i - 18 >= 0 && i - 14 < height) {
        const int count = int(std::min<std::size_t>(r->badColumnCount, r->badColumns.size() / 4));
        RepairShadowColumns(r->badColumns.data(), Row(i - 16), Row(i - 18), Row(i - 14), count, r->preambleDark,
                            width);
    }
    const int y = i - kSensorCorrectionDelay;
    if ((flags & kCorrBadColumns) && y >= 12 && y < height - 12)
        BadColumns(y);
    if (y >= 0 && y < height)
        MarkDefectPixels(Row(y), Bits(y), width);
}

// Steps [first, end) with each part on threads of its own, every part reading exactly what it
// reads when the steps run one after another. The first stage, the dark row filter and the
// crosstalk work row by row (from rows no other part changes meanwhile) and run on several
// threads; the in-place repairs and the column repairs go in order.
// The steps go in blocks of kRsBlock between progress marks.
// - Front(t) reads rows up to t - g, all converted, and writes rows t - g - 3 and t - g - 6,
//   which no part reads or writes before step t. Dark(t) reads what Front(t) left, Back(t)
//   the ring rows of Dark up to step t, Last(t) what Back(t) left.
// - Convert(t) writes only row t - g (never read before step t; it held readout row t - g,
//   which Convert(t - g) read) and defect ring row t - g, whose earlier occupant the marks of
//   step t - kRsDefectRows + 28 last read.
// - Dark(t) writes ring row t - g - 10, whose earlier occupant Back(t + 5 - kRsRingRows) last
//   read; Back(t) and Last(t) write rows at or below t - g - 14, which Dark reads no more after
//   step t and Front never reads again.
void RsCapture::RunSteps(int first, int end) {
    if (end - first < kRsParallelSteps) {
        for (int t = first; t < end; ++t)
            Step(t);
        return;
    }
    if (first <= g && g < end)
        Setup();
    enum { kConvert, kFront, kDark, kBack, kLast };
    const std::size_t factorCount = std::size_t(2 * CastFactorEntries(*r));
    const bool together = RunStagedSteps(
        first, end, kRsBlock,
        {{kRsConverters,
          {{kLast, 28 - kRsDefectRows}, {kConvert, -g}},
          [&](int t, int k) { Convert(t, r->rowScratch.data() + std::size_t(k) * std::size_t(rowLength)); }},
         {1, {{kConvert, 0}}, [&](int t, int) { Front(t); }},
         {kRsDarkThreads, {{kFront, 0}, {kBack, 5 - kRsRingRows}}, [&](int t, int) { Dark(t); }},
         {kRsBackThreads, {{kDark, 0}}, [&](int t, int k) { Back(t, r->castFactors.data() + std::size_t(k) * factorCount); }},
         {1, {{kBack, 0}}, [&](int t, int) { Last(t); }}});
    if (!together)
        for (int t = first; t < end; ++t) {
            Convert(t, r->rowScratch.data());
            Front(t);
            Dark(t);
            Back(t, r->castFactors.data());
            Last(t);
        }
}

}  // namespace

bool CorrectFrameLensDiffusion(CalibrationRecord* record, std::uint16_t* frame, std::int32_t stride, int rows,
                               const std::function<void(int)>& progress) {
    CalibrationRecord* r = record;
    const CalibrationHeader& h = r->header;
    const int width = h.width, height = h.height;
    const int g = int(h.sensorTop) - int(h.frameTop), c0 = int(h.sensorLeft) - int(h.frameLeft);
    const std::size_t per = r->filterValuesPerRow;
    if (!frame || width <= 0 || height <= 0 || g < 0 || c0 < 0 || c0 + width > stride || g + height > rows ||
        per < (h.version >= 20 ? 10u : 12u) || r->filterRows.size() < std::size_t(height) * per)
        return false;
    RsSetupDiffusion(r);
    auto rowAt = [&](int y) { return frame + std::size_t(y) * std::size_t(stride) + std::size_t(c0); };
    // The rows above the area take the same-colour rows two below them, so its top row has a
    // neighbour above.
    for (int y = g - 1; y >= std::max(0, g - 2); --y)
        std::copy_n(rowAt(y + 2), width, rowAt(y));
    // Every row from uncorrected neighbours: the area with a row on either side, copied.
    const int first = std::max(0, g - 1), last = std::min(rows - 1, g + height);
    std::vector<std::uint16_t> copy(std::size_t(last - first + 1) * std::size_t(width));
    for (int y = first; y <= last; ++y)
        std::copy_n(rowAt(y), width, copy.data() + std::size_t(y - first) * std::size_t(width));
    auto copied = [&](int y) { return copy.data() + std::size_t(y - first) * std::size_t(width); };
    const int shift = std::min<int>(h.fixedShift, 30);
    for (int m = 0; m < height; ++m) {
        const int y = g + m;
        if (y - 1 >= first && y + 1 <= last && (h.version >= 20 || m + 1 < height)) {
            DiffusionWeights w = RsRowWeights(*r, m);
            ApplyDiffusionLevels(m, height, w, r->diffusionLevels.data());
            if (w.boostOdd != 0)
                CorrectLensDiffusionRowBoosted(w, copied(y), rowAt(y), copied(y - 1), copied(y + 1), width, shift,
                                               nullptr);
            else
                CorrectLensDiffusionRow(w, copied(y), rowAt(y), copied(y - 1), copied(y + 1), width, shift, nullptr);
        }
        if (progress && (m + 1) % 200 == 0)
            progress(m + 1);
    }
    return true;
}

std::uint32_t ActiveSensorCorrections(const CalibrationRecord& record, std::uint32_t settingsWord) {
    const std::uint32_t chosen = (settingsWord & kAllSensorCorrections) ? 0xFDFEu : settingsWord;
    return record.correctionFlags & chosen;
}

int ApplyRawSensorCorrections(const std::uint16_t* samples, int rowLength, CalibrationRecord* record,
                              std::size_t count, int darkRefColumn, bool firstChunk, std::uint16_t* frame,
                              std::size_t frameCapacity) {
    return ApplyRawSensorCorrections(samples, rowLength, record, count, darkRefColumn, firstChunk, frame,
                                     frameCapacity, GetCorrectionSettingsWord());
}

int ApplyRawSensorCorrections(const std::uint16_t* samples, int rowLength, CalibrationRecord* record,
                              std::size_t count, int darkRefColumn, bool firstChunk, std::uint16_t* frame,
                              std::size_t frameCapacity, std::uint32_t settingsWord) {
    if (!record || !frame || (count > 0 && !samples))
        return 0;
    CalibrationRecord* r = record;
    const CalibrationHeader& h = r->header;
    if (!firstChunk && r->samplesReceived < 0)
        return -r->samplesReceived;
    const std::uint32_t flags = ActiveSensorCorrections(*r, settingsWord);
    RsCapture cap{};
    cap.r = r;
    cap.flags = flags;
    cap.frame = frame;
    cap.width = h.width;
    cap.height = h.height;
    cap.words = (cap.width + 31) / 32;
    cap.full = (flags & kFullReadoutBits) != 0;
    cap.rowLength = cap.full ? rowLength : cap.width;
    cap.g = cap.full ? int(h.sensorTop) - int(h.frameTop) : 0;
    cap.c0 = cap.full ? int(h.sensorLeft) - int(h.frameLeft) : 0;
    cap.darkRefColumn = darkRefColumn;
    cap.stride = std::size_t(cap.rowLength);
    if (cap.width <= 0 || cap.height <= 0 || cap.g < 0 || cap.c0 < 0 || cap.rowLength < cap.c0 + cap.width)
        return 0;

    if (firstChunk) {
        RsSetupDiffusion(r);
        r->samplesReceived = 0;
        r->nextRow = 0;
        r->blemishCursor = 0;
        r->rowScratch.assign(kRsConverters * std::size_t(cap.rowLength), 0);
        r->preambleDark = 0;
        r->preambleFilterStrength = 0;
        const std::size_t preamble =
            r->preambleRows > 0 && r->preambleColumns > 0 ? std::size_t(r->preambleRows) * r->preambleColumns : 0;
        if (!cap.full && preamble > 0) {
            if (count >= preamble)
                RsMeasurePreamble(r, samples);
            const std::size_t drop = std::min(count, preamble);
            samples += drop;
            count -= drop;
        }
        r->rawCopyCount = 0;
        r->rowOutlierCursor = 0;
        r->blemishList.assign(std::size_t(cap.width) + 1, 0);
        r->castFactors.assign(std::size_t(kRsBackThreads) * std::size_t(2 * CastFactorEntries(*r)), 0);
    }
    if (r->rowScratch.size() < kRsConverters * std::size_t(cap.rowLength) || r->blemishList.size() < std::size_t(cap.width) + 1 ||
        r->castFactors.size() < std::size_t(kRsBackThreads) * std::size_t(2 * CastFactorEntries(*r)))
        return 0;

    const std::size_t pixels = std::size_t(cap.width) * cap.height;
    if (!r->rawCopy.empty() && r->rawCopy.size() >= pixels && r->rawCopyCount < pixels) {
        const std::size_t n = std::min<std::size_t>(count, pixels - r->rawCopyCount);
        std::copy(samples, samples + n, r->rawCopy.begin() + r->rawCopyCount);
        r->rawCopyCount += std::uint32_t(n);
    }
    // The frame keeps the rows the corrections need and no more than it can hold.
    const std::size_t needed = std::size_t(cap.g + cap.height) * cap.stride;
    const std::size_t limit = std::min(frameCapacity, needed);
    const std::size_t at = std::size_t(r->samplesReceived);
    const std::size_t stored = at < limit ? std::min(count, limit - at) : 0;
    if (samples != frame + at)  // a caller may deliver straight into the frame
        std::copy(samples, samples + stored, frame + at);
    r->samplesReceived = std::int32_t(at + stored);

    const int available = int(std::size_t(r->samplesReceived) / cap.stride);
    const bool complete = available - cap.g >= cap.height;
    const auto finished = [&] { return std::clamp(r->nextRow - cap.g - kSensorCorrectionDelay, 0, cap.height); };
    const int end = std::max(available, complete ? cap.g + kSensorCorrectionDelay + cap.height : 0);
    if (r->nextRow < end) {
        cap.RunSteps(r->nextRow, end);
        r->nextRow = end;
    }
    const int done = finished();
    if (complete && done == cap.height)
        r->samplesReceived = -done;
    return done;
}
