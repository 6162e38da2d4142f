#include "raw/corrections/RawRowConversion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/XRect.h"
#include "kernels/Median4.h"
#include "raw/corrections/ColumnCorrection.h"
#include "raw/corrections/sse2/RawRowConversionSSE2.h"

namespace {

inline int ClampRow(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

inline void SetDefectBit(std::uint32_t* bits, int column) {
    if (bits)
        bits[column >> 5] |= 0x80000000u >> (column & 31);
}

// Per-position gain multipliers and the readers of the two kinds of correction rows.
struct GainRows {
    int multiplier[3];
    int shift;
    int offset;
    bool compact;
    const void* reference;
    const void* gain;

    GainRows(const RawRowParams& p, unsigned flags, const void* referenceRow, const void* gainRow)
        : shift(p.gainShift), offset(p.gainOffset), compact(p.gainOffset != 0), reference(referenceRow), gain(gainRow) {
        for (int i = 0; i < 3; ++i) {
            const int channel = (flags & kRowBayerGains) ? p.channelGains[i] : 0;
            if (compact)
                multiplier[i] = (flags & kRowBayerGains) ? int((std::int64_t(channel) * p.gainBase) >> p.gainShift)
                                                         : p.gainBase;
            else
                multiplier[i] = (flags & kRowBayerGains) ? channel : (1 << p.gainShift);
        }
    }
    int ReferenceAt(int index) const {
        if (compact) {
            const int x = static_cast<const std::int8_t*>(reference)[index];
            return x < 0 ? -x * x : x * x;
        }
        return static_cast<const std::int16_t*>(reference)[index];
    }
    std::int64_t GainAt(int index, int position) const {
        if (compact)
            return std::int64_t(multiplier[position]) * static_cast<const std::int8_t*>(gain)[index] + offset;
        return (std::int64_t(static_cast<const std::uint16_t*>(gain)[index]) * multiplier[position]) >> shift;
    }
};

// The running state of one read-out channel.
struct ChannelState {
    int black;
    int darkConstant;
    const std::uint16_t* table;
    std::int32_t coefficient;
    int step;
    int previous;
};

// One non-defect sample through the enabled steps; `fused` runs the subtractions unlimited.
[[gnu::always_inline]] inline int ConvertSample(int v, unsigned flags, bool fused, ChannelState& ch, const GainRows& rows, int readIndex,
                         int outColumn, int position, const std::int16_t* darkOffset, int referenceScale, int limit) {
    if (flags & kRowSubtractBlack)
        v = v > ch.black ? v - ch.black : 0;
    if ((flags & kRowLinearise) && ch.table)
        v = ch.table[v];
    const int previous = ch.previous;
    ch.previous = v;
    if (flags & kRowSmear) {
        const std::int64_t c = ch.coefficient >> 16;
        v += int((c * previous) >> 16);
        ch.coefficient += ch.step;
        if (!fused)
            v = ClampRow(v, 65535);
    }
    if (fused) {
        const int reference = int((std::int64_t(rows.ReferenceAt(readIndex)) * referenceScale) >> 16);
        std::int64_t w = std::int64_t(v) - darkOffset[outColumn] - ch.darkConstant - reference;
        if (w < 0)
            w = 0;
        w = (rows.GainAt(readIndex, position) * w) >> 15;
        return int(std::clamp<std::int64_t>(w, 0, limit));
    }
    if (flags & kRowDarkConstant)
        v = v > ch.darkConstant ? v - ch.darkConstant : 0;
    if ((flags & kRowDarkOffset) && darkOffset)
        v = ClampRow(v - darkOffset[outColumn], 65535);
    if ((flags & kRowDarkReference) && rows.reference)
        v = ClampRow(v - int((std::int64_t(rows.ReferenceAt(readIndex)) * referenceScale) >> 16), 65535);
    if ((flags & kRowGain) && rows.gain)
        v = int(std::clamp<std::int64_t>((rows.GainAt(readIndex, position) * v) >> 15, 0, limit));
    return v > limit ? limit : v;
}

inline int BayerPosition(int row, int column) { return (row & 1) + (column & 1); }

ChannelState MakeChannel(int black, int darkConstant, const std::uint16_t* table, const RawRowParams& p, int index) {
    return ChannelState{black, darkConstant, table, std::int32_t(p.smearStart[index]) * 65536, p.smearStep[index], 0};
}

// Converts one input sample of a channel into output column outColumn.
[[gnu::always_inline]] inline void ConvertOne(std::uint16_t* out, int input, unsigned flags, bool fused, ChannelState& ch, const GainRows& rows,
                       int readIndex, int row, int outColumn, const std::int16_t* darkOffset, int referenceScale,
                       std::uint32_t* defectBits, int limit) {
    if (input >= kFirstDefectCode) {
        out[outColumn] = 0xFFFF;
        SetDefectBit(defectBits, outColumn);
        ch.previous = 0xFFFF;
        ch.coefficient += ch.step;
        return;
    }
    out[outColumn] = std::uint16_t(ConvertSample(input, flags, fused, ch, rows, readIndex, outColumn,
                                                 BayerPosition(row, outColumn), darkOffset, referenceScale, limit));
}

// The running medians of three over samples first, first + step, ... below end: their sum
// and count.
void RunningMedianSum(const std::uint16_t* row, int first, int end, int step, std::int64_t* sum, int* count) {
    *sum = 0;
    *count = 0;
    for (int c = first; c + 2 * step < end; c += step) {
        *sum += MedianOfThree(row[c], row[c + step], row[c + 2 * step]);
        ++*count;
    }
}

// The row loops, instantiated with the flags of the common cases fixed (kFixed) so that the
// per-sample step tests fold away, and once with the flags read at run time (kFixed = 0).
template <unsigned kFixed>
void SingleChannelLoop(int row, std::uint16_t* out, const std::uint16_t* in, int width, unsigned runtimeFlags,
                       int referenceScale, const std::int16_t* darkOffset, std::uint32_t* defectBits,
                       const GainRows& rows, ChannelState& ch, int first = 0) {
    const unsigned flags = kFixed ? kFixed : runtimeFlags;
    for (int c = first; c < width; ++c)
        ConvertOne(out, in[c], flags, false, ch, rows, c, row, c, darkOffset, referenceScale, defectBits, 65535);
}

template <unsigned kFixed>
void DualChannelLoop(int row, std::uint16_t* out, const std::uint16_t* in, int width, unsigned runtimeFlags,
                     bool fused, int referenceScale, const std::int16_t* darkOffset, std::uint32_t* defectBits,
                     const GainRows& rows, ChannelState& left, ChannelState& right, int first = 0) {
    const unsigned flags = kFixed ? kFixed : runtimeFlags;
    int k = first;
    for (; k < width - 1 - k; ++k) {
        ConvertOne(out, in[2 * k], flags, fused, left, rows, 2 * k, row, k, darkOffset, referenceScale, defectBits,
                   65534);
        ConvertOne(out, in[2 * k + 1], flags, fused, right, rows, 2 * k + 1, row, width - 1 - k, darkOffset,
                   referenceScale, defectBits, 65534);
    }
    // An odd width leaves the middle sample, which the left channel reads out last.
    if (k == width - 1 - k)
        ConvertOne(out, in[2 * k], flags, fused, left, rows, 2 * k, row, k, darkOffset, referenceScale, defectBits,
                   65534);
}

constexpr unsigned kAllSteps = kRowSubtractBlack | kRowLinearise | kRowSmear | kRowDarkConstant | kRowDarkReference |
                               kRowDarkOffset | kRowGain;

}  // namespace

void ConvertRawRowReference(int row, std::uint16_t* out, const std::uint16_t* in, int width, int black, unsigned flags,
                            int referenceScale, int darkConstant, const std::int16_t* darkOffset, std::uint32_t* defectBits,
                            const void* darkReference, const void* gain, const std::uint16_t* table,
                            const RawRowParams& params) {
    const GainRows rows(params, flags, darkReference, gain);
    ChannelState ch = MakeChannel(black, darkConstant, table, params, 0);
    const bool complete = darkOffset && darkReference && gain;
    if (complete && flags == (kAllSteps | kRowBayerGains))
        SingleChannelLoop<kAllSteps | kRowBayerGains>(row, out, in, width, flags, referenceScale, darkOffset,
                                                      defectBits, rows, ch);
    else if (complete && flags == kAllSteps)
        SingleChannelLoop<kAllSteps>(row, out, in, width, flags, referenceScale, darkOffset, defectBits, rows, ch);
    else
        SingleChannelLoop<0>(row, out, in, width, flags, referenceScale, darkOffset, defectBits, rows, ch);
}

void ConvertRawRow(int row, std::uint16_t* out, const std::uint16_t* in, int width, int black, unsigned flags,
                   int referenceScale, int darkConstant, const std::int16_t* darkOffset, std::uint32_t* defectBits,
                   const void* darkReference, const void* gain, const std::uint16_t* table,
                   const RawRowParams& params) {
    const GainRows rows(params, flags, darkReference, gain);
    ChannelState ch = MakeChannel(black, darkConstant, table, params, 0);
    RawRowVectorJob job{out, in, width, flags, black, darkConstant, referenceScale, table, darkOffset, defectBits,
                        darkReference, static_cast<const std::int8_t*>(gain), rows.compact,
                        {rows.multiplier[row & 1], rows.multiplier[(row & 1) + 1]}, rows.offset, ch.previous,
                        ch.coefficient, ch.step};
    const int done = ConvertRawRowSSE2(job);
    if (done == 0) {
        ConvertRawRowReference(row, out, in, width, black, flags, referenceScale, darkConstant, darkOffset,
                               defectBits, darkReference, gain, table, params);
        return;
    }
    ch.previous = job.previous;
    ch.coefficient = job.coefficient;
    SingleChannelLoop<0>(row, out, in, width, flags, referenceScale, darkOffset, defectBits, rows, ch, done);
}

void ConvertDualChannelRow(int row, std::uint16_t* out, const std::uint16_t* in, int width, const int black[2],
                           unsigned flags, int referenceScale, const int darkConstant[2],
                           const std::int16_t* darkOffset, std::uint32_t* defectBits, const void* darkReference,
                           const void* gain, const std::uint16_t* const table[2], const RawRowParams& params) {
    const GainRows rows(params, flags, darkReference, gain);
    const bool complete = darkOffset && darkReference && gain;
    const bool fused = (flags & kAllSteps) == kAllSteps && rows.compact && complete;
    ChannelState left = MakeChannel(black[0], darkConstant[0], table[0], params, 0);
    ChannelState right = MakeChannel(black[1], darkConstant[1], table[1], params, 1);
    RawDualRowVectorJob job{out, in, width, row, flags, fused, referenceScale, darkOffset, defectBits,
                            static_cast<const std::int8_t*>(darkReference), static_cast<const std::int8_t*>(gain),
                            rows.compact, {rows.multiplier[0], rows.multiplier[1], rows.multiplier[2]}, rows.offset,
                            {{left.black, left.darkConstant, left.table, left.previous, left.coefficient, left.step},
                             {right.black, right.darkConstant, right.table, right.previous, right.coefficient,
                              right.step}}};
    const int done = ConvertDualChannelRowSSE2(job);
    if (done == 0) {
        ConvertDualChannelRowReference(row, out, in, width, black, flags, referenceScale, darkConstant, darkOffset,
                                       defectBits, darkReference, gain, table, params);
        return;
    }
    left.previous = job.channel[0].previous;
    left.coefficient = job.channel[0].coefficient;
    right.previous = job.channel[1].previous;
    right.coefficient = job.channel[1].coefficient;
    DualChannelLoop<0>(row, out, in, width, flags, fused, referenceScale, darkOffset, defectBits, rows, left, right,
                       done);
}

void ConvertDualChannelRowReference(int row, std::uint16_t* out, const std::uint16_t* in, int width, const int black[2],
                                    unsigned flags, int referenceScale, const int darkConstant[2],
                                    const std::int16_t* darkOffset, std::uint32_t* defectBits, const void* darkReference,
                                    const void* gain, const std::uint16_t* const table[2], const RawRowParams& params) {
    const GainRows rows(params, flags, darkReference, gain);
    const bool complete = darkOffset && darkReference && gain;
    const bool fused = (flags & kAllSteps) == kAllSteps && rows.compact && complete;
    ChannelState left = MakeChannel(black[0], darkConstant[0], table[0], params, 0);
    ChannelState right = MakeChannel(black[1], darkConstant[1], table[1], params, 1);
    if (fused && flags == (kAllSteps | kRowBayerGains))
        DualChannelLoop<kAllSteps | kRowBayerGains>(row, out, in, width, flags, true, referenceScale, darkOffset,
                                                    defectBits, rows, left, right);
    else
        DualChannelLoop<0>(row, out, in, width, flags, fused, referenceScale, darkOffset, defectBits, rows, left,
                           right);
}

void RowBlackLevels(int levels[2], const std::uint16_t* row, int first, int width) {
    for (int j = 0; j < 2; ++j) {
        levels[j] = 0;
        if (first <= 0)
            continue;
        std::int64_t sum = 0;
        int count = 0;
        RunningMedianSum(row, first + j, width, 2, &sum, &count);
        levels[j] = count > 0 ? int(sum / count) : 0;
    }
}

namespace {

// A non-negative float in 16.16 fixed point (or scaled by `unit`), truncated; values beyond the
// 32-bit range give its largest value rather than an undefined conversion.
std::int32_t ToFixedClamped(float v, float unit) {
    const double scaled = double(v) * double(unit);
    return scaled >= 2147483647.0 ? 2147483647 : std::int32_t(scaled);
}

}  // namespace

float StdDevFromSums(std::int64_t sum, std::int64_t count, std::uint64_t sumOfSquares) {
    if (count < 2)
        return 0.0f;
    const float s = float(sum);
    const float var = (float(sumOfSquares) - s * s / float(count)) / float(count - 1);
    return var > 0.0f ? std::sqrt(var) : 0.0f;
}

void MeasureRowNoise(const RawRowParams& params, int rowCount, const std::uint16_t* firstRow, std::int32_t* noiseOut,
                     int* strengthOut, int maskedStart, int width) {
    std::int64_t sum = 0, count = 0;
    std::uint64_t squares = 0;
    const std::uint16_t* lastRow = firstRow + std::int64_t(rowCount - 1) * width;
    const int start = std::max(0, 2 * params.windowStart);
    const int end = std::min(width, start + std::max(0, params.windowWidth));
    for (int r = 4; r <= rowCount - 3; ++r) {
        const std::uint16_t* row = firstRow + std::int64_t(r) * width;
        int levels[2];
        RowBlackLevels(levels, row, maskedStart, width);
        for (int c = start; c < end; ++c) {
            if (r != 4 && lastRow[c] > 65520)
                continue;
            const std::int64_t d = std::int64_t(row[c]) - levels[c & 1];
            sum += d;
            squares += std::uint64_t(d * d);
            ++count;
        }
    }
    const float sigma = StdDevFromSums(sum, count, squares);
    *noiseOut = ToFixedClamped(sigma, 65536.0f);
    *strengthOut = int(std::min(3.0f * sigma * sigma, 200.0f));
}

namespace {

struct MomentSums {
    std::int64_t sum = 0, count = 0;
    std::uint64_t squares = 0;
    void Add(std::int64_t v) {
        sum += v;
        squares += std::uint64_t(v * v);
        ++count;
    }
    float Sigma() const { return StdDevFromSums(sum, count, squares); }
};

}  // namespace

void AnalyseLeadingRows(const std::uint16_t* firstRow, int* referenceScaleOut, int channelLevelsOut[4],
                        std::int32_t* noiseOut, int* detectLevelOut, std::int16_t* darkOffset,
                        const std::uint16_t* darkReference, const std::uint16_t* const tables[2],
                        const RawRowParams& params, int width, int stride) {
    const int n = std::max(params.leadingRows, 5);
    const int spanStart = std::max(0, 2 * params.spanOffset);
    const int spanEnd = std::min(width, spanStart + std::max(0, params.spanLength));
    const int saturationRow = std::clamp(params.saturationRow, 0, n - 1);
    const std::uint16_t* saturation = firstRow + std::int64_t(saturationRow) * stride;
    MomentSums sigmaA, sigmaR, sigmaM;
    std::int64_t blackSums[2] = {0, 0};
    std::int64_t levelSums[2] = {0, 0};
    int levelRows[2] = {0, 0};
    int darkThreshold = 0;
    for (int r = 4; r < n; ++r) {
        const std::uint16_t* row = firstRow + std::int64_t(r) * stride;
        int black[2];
        RowBlackLevels(black, row, width, stride);
        blackSums[0] += black[0];
        blackSums[1] += black[1];
        for (int c = width; c < stride; c += (width == 0 ? 1 : 2))
            sigmaM.Add(row[c]);
        if (r == 4) {
            std::int64_t medians = 0;
            int count = 0;
            // Twice the mean of the running medians of 130 same-parity samples (sum / 64);
            // rows shorter than that use the samples they have.
            RunningMedianSum(row, spanStart, std::min(width, spanStart + 2 * 130), 2, &medians, &count);
            darkThreshold = count > 0 ? int(2 * medians / count) : 0;
        }
        const std::uint16_t limit = r == 4 ? 65535 : 65520;
        int window[2][3] = {};
        int filled[2] = {0, 0};
        std::int64_t medianSums[2] = {0, 0};
        int medianCounts[2] = {0, 0};
        for (int c = spanStart; c < spanEnd; ++c) {
            if (saturation[c] > limit)
                continue;
            const int ch = c & 1;
            const int pair = c >> 1;
            int v = int(row[c]) - black[ch];
            v = v > 0 ? (tables[ch] ? tables[ch][v] : v) : 0;
            v -= darkOffset[ch == 0 ? pair : width - 1 - pair];
            int* w = window[ch];
            w[0] = w[1];
            w[1] = w[2];
            w[2] = v;
            if (++filled[ch] >= 3) {
                medianSums[ch] += MedianOfThree(w[0], w[1], w[2]);
                ++medianCounts[ch];
            }
            if (row[c] < darkThreshold) {
                sigmaA.Add(v);
                if (darkReference)
                    sigmaR.Add(std::int64_t(darkReference[std::int64_t(r) * params.spanLength + (c - spanStart)]) -
                               2048);
            }
        }
        for (int ch = 0; ch < 2; ++ch)
            if (medianCounts[ch] > 2) {
                levelSums[ch] += std::lround(double(medianSums[ch]) / medianCounts[ch]);
                ++levelRows[ch];
            }
    }
    const float a = sigmaA.Sigma(), rSigma = sigmaR.Sigma(), m = sigmaM.Sigma();
    const float h = (m + 2.5f < a) ? std::sqrt(a * a - (m + 2.5f) * (m + 2.5f)) : 0.0f;
    *referenceScaleOut = rSigma > 0.0f ? ToFixedClamped(h / rSigma, 4096.0f) : 0;
    *noiseOut = ToFixedClamped(h, 65536.0f);
    for (int ch = 0; ch < 2; ++ch) {
        const int level = levelRows[ch] ? int(std::lround(double(levelSums[ch]) / levelRows[ch])) : 0;
        channelLevelsOut[ch] = level;
        channelLevelsOut[ch + 2] = level;
    }

    // Column offsets from the de-interleaved leading rows.
    const int rows = n;
    const int meanBlack[2] = {int(std::lround(double(blackSums[0]) / std::max(1, n - 4))),
                              int(std::lround(double(blackSums[1]) / std::max(1, n - 4)))};
    std::vector<std::uint16_t> work(std::size_t(rows) * width);
    for (int r = 0; r < rows; ++r) {
        const std::uint16_t* row = firstRow + std::int64_t(r) * stride;
        std::uint16_t* dst = work.data() + std::size_t(r) * width;
        for (int k = 0; 2 * k < width; ++k) {
            dst[k] = std::uint16_t(ClampRow(int(row[2 * k]) - meanBlack[0] + 1000, 65535));
            if (2 * k + 1 < width)
                dst[width - 1 - k] = std::uint16_t(ClampRow(int(row[2 * k + 1]) - meanBlack[1] + 1000, 65535));
        }
    }
    *detectLevelOut = 0;
    const int o = std::max(0, params.spanOffset);
    if (width - 2 * o <= 0)
        return;
    std::vector<std::uint16_t> hits(std::size_t(width), 0);
    std::uint16_t spread = 0, threshold = 0, hitCount = 0;
    if (!DetectBadColumns(work.data(), width, nullptr, &spread, &threshold, &hitCount, CXRect(o, 1, width - o, rows),
                          hits.data()))
        return;
    for (int i = 2; i <= width - 2 * o - 3; ++i)
        if (hits[std::size_t(i)] != 0)
            darkOffset[o + i] = std::int16_t(darkOffset[o + i] + hits[std::size_t(i)]);
    *detectLevelOut = std::min<int>(threshold, 200);
}
