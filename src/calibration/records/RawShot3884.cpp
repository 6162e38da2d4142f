#include "calibration/records/RawShot3884.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "calibration/records/BlemishEntries.h"
#include "calibration/records/SensorCalibration3884.h"
#include "core/SystemHelpers.h"
#include "raw/corrections/WorkerCrew.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int kRs3884Stride = kSensor3884ReadoutWidth;
constexpr int kRs3884Saturated = 0x7FFF;

inline int Rs3884Load16(const std::uint8_t* p) { return p[0] | p[1] << 8; }

// Byte offsets of every row's blemish list and the number of entries to repair.
struct Rs3884RowList {
    std::size_t offset = 0;
    int count = 0;
};

bool IndexBlemishRows(const SensorCalibration3884* r, std::vector<Rs3884RowList>& lists) {
    const auto& b = r->blemishRows;
    const std::size_t countBytes = r->header.version >= 6 ? 4 : 2;
    lists.assign(r->header.height, {});
    std::size_t position = 0;
    for (auto& list : lists) {
        if (b.size() - position < countBytes)
            return b.empty();
        const int repair = Rs3884Load16(b.data() + position);
        const int total = Rs3884Load16(b.data() + position + countBytes - 2);
        position += countBytes;
        if ((b.size() - position) / 4 < std::size_t(total))
            return false;
        list.offset = position;
        list.count = countBytes == 4 ? std::min(repair, total) : total;
        position += 4 * std::size_t(total);
    }
    return true;
}

// Value of a defective column from its neighbours v[-3..3] (v[0] unused).
int RepairColumn(const int* v) {
    double a = (v[-2] + v[2]) / 2;
    const double left = v[-1] + v[-3], right = v[1] + v[3];
    if (left > 128 && right > 128)
        a = std::clamp(0.5 * (v[-2] / left + v[2] / right) * (v[-1] + v[1]), 0.0, 65535.0);
    const int lo = std::min(v[-2], v[2]), hi = std::max(v[-2], v[2]);
    if (hi - lo > 128 && (lo <= 0 || double(hi) / lo > 1.5)) {
        const double ratio = lo > 0 ? double(hi) / lo : 1e9;
        const double c0 = 0.5625 * v[-1] + 0.5624 * v[1] - 0.0625 * (v[-3] + v[3]);
        const double c1 = 0.0208 * v[-3] - 0.5625 * v[-1] + 0.5625 * v[1] - 0.0208 * v[3];
        const double c2 = 0.0625 * (v[-3] - v[-1] - v[1] + v[3]);
        const double c3 = 0.0625 * v[-1] - 0.0208 * v[-3] - 0.0625 * v[1] + 0.0208 * v[3];
        const auto p = [&](double t) { return c0 + c1 * t + c2 * t * t + c3 * t * t * t; };
        const double pl = p(-2), pr = p(2);
        if (std::abs(pr - pl) > 128) {
            const double e = v[-2] + (c0 - pl) / (pr - pl) * (v[2] - v[-2]);
            const double value = ratio < 2.5 ? (1 - (ratio - 1.5)) * a + (ratio - 1.5) * e : e;
            return static_cast<int>(std::clamp(value, double(lo), double(hi)));
        }
    }
    return static_cast<int>(a);
}

} // namespace

// Replaces a defect pixel by the mean of the same-colour neighbours its flags name (bits 0 to 7:
// upper left, up, upper right, left, right, lower left, down, lower right, two pixels away);
// the rows above and below are null at the frame's edges.
void RepairFromNeighbours(int* row, const int* up, const int* down, int x, int w, int flags) {
    static constexpr int kOffsets[8][2] = {{-2, -2}, {0, -2}, {2, -2}, {-2, 0}, {2, 0}, {-2, 2}, {0, 2}, {2, 2}};
    int sum = 0, count = 0;
    for (int k = 0; k < 8; ++k) {
        if (!(flags & (1 << k)))
            continue;
        const int px = x + kOffsets[k][0];
        const int* src = kOffsets[k][1] < 0 ? up : kOffsets[k][1] > 0 ? down : row;
        if (src == nullptr || px < 0 || px >= w)
            continue;
        sum += src[px];
        ++count;
    }
    if (count > 0)
        row[x] = sum / count;
}

double OverscanDifference(const SensorCalibration3884* record, const std::uint16_t* readout) {
    const auto& h = record->header;
    double sum = 0;
    for (int y = 0; y < h.blackTopRowCount; ++y) {
        const std::uint16_t* row = readout + std::size_t(h.blackTopFirstRow + y) * kRs3884Stride;
        sum += MedianMean3884(row, 3960, 3982) - MedianMean3884(row, 3992, 4011);
    }
    return h.blackTopRowCount > 0 ? sum / h.blackTopRowCount : 0.0;
}

double BlackTopNoiseRatio(SensorCalibration3884* record, const std::uint16_t* readout, double* variance) {
    const auto& h = record->header;
    double rs = 0, rq = 0, bs = 0, bq = 0, level = 0;
    std::size_t n = 0;
    for (int y = 0; y < h.blackTopRowCount; ++y) {
        const std::uint16_t* row = readout + std::size_t(h.blackTopFirstRow + y) * kRs3884Stride;
        const std::uint16_t* black = BlackTopRow3884(record, y);
        for (int x = 1024; x < 2048; ++x, ++n) {
            const double s = (row[x] - 1448.0) / 4;
            rs += s;
            rq += s * s;
            // The black top rows hold signed offsets from the block's mean.
            const double b = black != nullptr && x < h.width ? static_cast<std::int16_t>(black[x]) / 4.0 : 0.0;
            bs += b;
            bq += b * b;
        }
        level += MedianMean3884(row, kRs3884Stride - 1024, kRs3884Stride - 1);
    }
    record->rowBlackLevel = h.blackTopRowCount > 0 ? level / h.blackTopRowCount : 0.0;
    const double rv = n > 0 ? rq / n - (rs / n) * (rs / n) : 0.0;
    const double bv = n > 0 ? bq / n - (bs / n) * (bs / n) : 0.0;
    if (variance != nullptr)
        *variance = rv;
    return rv > 0 && bv > 0 ? std::sqrt(rv) / std::sqrt(bv) : 0.0;
}

double RowNoise(const SensorCalibration3884* record, const std::uint16_t* frame, int stride) {
    const auto& h = record->header;
    const int left = h.sensorLeft - h.frameLeft;
    double s = 0, q = 0;
    std::size_t n = 0;
    for (int y = 4; y < 27; ++y)
        for (int x = 0; x < h.width; ++x, ++n) {
            const double v = frame[std::size_t(y) * stride + left + x];
            s += v;
            q += v * v;
        }
    const double mean = s / n;
    return std::sqrt(std::max(0.0, q / n - mean * mean));
}

void SubtractScaledBlack(SensorCalibration3884* record, std::uint16_t* frame, int stride) {
    const auto& h = record->header;
    if (!record->blackFrameIsReadout || record->blackFrame.empty())
        return;
    const double blackNoise = RowNoise(record, record->blackFrame.data(), record->blackStride);
    const double e = blackNoise > 0 ? RowNoise(record, frame, stride) / blackNoise : 0.0;
    for (int y = 0; y < h.height; ++y) {
        const int frameRow = h.sensorTop - h.frameTop + y;
        const int level = RowBlackLevel(record, frameRow);
        const std::uint16_t* black = BlackImageRow3884(record, y);
        if (black == nullptr)
            return;
        std::uint16_t* row = frame + std::size_t(frameRow) * stride + (h.sensorLeft - h.frameLeft);
        for (int x = 0; x < h.width; ++x) {
            const int v = row[x] - static_cast<int>(std::floor((black[x] - level) * e));
            row[x] = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
        }
    }
}

bool IsDefectOrOutlier(int column, const SensorCalibration3884* record, int value, int row, bool strict) {
    const int bx = column + record->defectColumnOffset, by = row + record->defectRowOffset;
    if (!record->defectBitmap.empty() && bx >= 0 && by >= 0 && record->defectWordsPerRow > 0 &&
        bx / 32 < record->defectWordsPerRow) {
        const std::size_t word = std::size_t(by) * record->defectWordsPerRow + bx / 32;
        if (word < record->defectBitmap.size() && (record->defectBitmap[word] >> (31 - bx % 32)) & 1u)
            return true;
    }
    return std::abs(value) >= (strict ? 1000 : 2047);
}

std::uint32_t BlemishNeighbourFlagsByValue(const SensorCalibration3884* record, int column, int row, bool columnRun,
                                           const std::int16_t* values, int stride) {
    return OlderBlemishFlags(record->header.width, record->header.height, column, row, columnRun, [&](int x, int y) {
        return IsDefectOrOutlier(x, record, values[std::ptrdiff_t(y) * stride + x], y, columnRun);
    });
}

int SignificantBits(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    if (value > 0)
        return 32 - std::countl_zero(bits);
    if (value == 0)
        return 0;
    return 32 - std::countl_one(bits << 1);
}

void RowFilterTaps(const double wb[2], const std::uint8_t* f, double taps[10], const double* offsets,
                   const SensorCalibration3884* record) {
    const double a = std::ldexp(1.0, record->header.fixedShift) / 2;
    double s[10];
    for (int i = 0; i < 10; ++i)
        s[i] = static_cast<std::int16_t>(Rs3884Load16(f + 2 * i));
    taps[0] = wb[0] * s[0] / a;
    taps[1] = wb[0] * s[8] / a;
    taps[2] = wb[0] * s[2] / a;
    taps[3] = wb[0] * s[4] / a;
    taps[4] = wb[0] * s[6] / a;
    taps[5] = wb[1] * s[1] / a;
    taps[6] = wb[1] * s[3] / a;
    taps[7] = wb[1] * s[5] / a;
    taps[8] = wb[1] * s[9] / a;
    taps[9] = wb[1] * s[7] / a;
    if (offsets != nullptr) {
        taps[0] = wb[0] * (s[0] - s[6] - offsets[0]) / a;
        taps[5] = wb[1] * (s[1] - s[7] - offsets[1]) / a;
        taps[4] = -wb[0] * offsets[0] / a;
        taps[9] = -wb[1] * offsets[1] / a;
    }
}

// Whether the record's frames, filters and geometry cover a readout of `readoutRows` rows.
static bool ShotFitsRecord3884(const SensorCalibration3884& record, int readoutRows) {
    const auto& h = record.header;
    const int w = h.width, height = h.height;
    if (record.blackFrameIsReadout || record.gainFrameIsReadout || w < 8 || height < 1)
        return false;
    if (h.sensorLeft + w > kRs3884Stride || h.sensorTop + height > readoutRows ||
        h.blackTopFirstRow + h.blackTopRowCount > readoutRows)
        return false;
    return record.blackFrame.size() >= std::size_t(h.blackTopRowCount + height) * w &&
           record.gainFrame.size() >= std::size_t(height) * w && record.rowFilters.size() >= std::size_t(height) * 20;
}

// The start both corrections share: the record checked against the readout, its blemish rows
// indexed, the overscan difference taken and the black-top noise measured into half the noise
// ratio and the blend's noise limit.
static bool BeginShot3884(SensorCalibration3884* record, const std::uint16_t* readout, int readoutRows,
                          double factor, std::vector<Rs3884RowList>& lists, double* half, int* noiseLimit) {
    if (!ShotFitsRecord3884(*record, readoutRows) || !IndexBlemishRows(record, lists))
        return false;
    OverscanDifference(record, readout);
    double variance = 0;
    *half = BlackTopNoiseRatio(record, readout, &variance) / 2;
    *noiseLimit = std::max(1, static_cast<int>(std::floor(factor * 0.5 * variance * 16)) >> 1);
    return true;
}

bool CorrectRawShot3884Plain(SensorCalibration3884* record, const std::uint16_t* readout, int readoutRows,
                             std::uint16_t* output, double factor) {
    const auto& h = record->header;
    const int w = h.width, height = h.height;
    std::vector<Rs3884RowList> lists;
    double half = 0;
    int noiseLimit = 1;
    if (!BeginShot3884(record, readout, readoutRows, factor, lists, &half, &noiseLimit))
        return false;
    const int weightStep = 32767 / noiseLimit;
    const double whiteBalance[3] = {1.0, 1.0, 1.0};

    // Working rows: stage values of the last sixteen rows (the noise blend of row n - 6 reads
    // row n - 8, which an eight-row ring would already hold row n in), the filtered rows
    // waiting for output.
    std::vector<int> ring(std::size_t(16) * w), filtered(std::size_t(4) * w), unclipped(w);
    const auto rowOf = [&](int r) { return ring.data() + std::size_t(r & 15) * w; };
    // floor(half x black) for every stored black value, and the gain factor as an integer
    // when it is whole (the usual case), so that the black and gain loop stays in integers.
    std::vector<int> blackScaled(65536);
    for (int v = 0; v < 65536; ++v)
        blackScaled[v] = static_cast<int>(std::floor(half * static_cast<std::int16_t>(v)));
    const bool wholeFactor = factor == std::floor(factor) && factor >= 0 && factor < 65536;
    const auto factorInt = static_cast<std::int64_t>(wholeFactor ? factor : 0);
    std::vector<int> blend(w);

    for (int n = 0; n < height + 8; ++n) {
        // 1. Black and gain of row n.
        if (n < height) {
            const std::uint16_t* in = readout + std::size_t(h.sensorTop + n) * kRs3884Stride;
            const double m = MedianMean3884(in, 3966, 3982);
            record->rowBlackLevel += 0.2 * (m - record->rowBlackLevel);
            const int rowBlack = static_cast<int>(std::floor(0.5 * record->rowBlackLevel));
            const std::uint16_t* black = record->blackFrame.data() + std::size_t(h.blackTopRowCount + n) * w;
            const std::uint16_t* gain = record->gainFrame.data() + std::size_t(n) * w;
            const std::uint16_t* s = in + h.sensorLeft;
            int* out = rowOf(n);
            const int* scaled = blackScaled.data();
            for (int x = 0; x < w; ++x) {
                const std::int64_t g =
                    wholeFactor ? factorInt * gain[x] : static_cast<std::int64_t>(factor * gain[x]);
                const std::int64_t v = (g * ((s[x] >> 1) - scaled[black[x]] - rowBlack)) >> 14;
                out[x] = s[x] >= 0xFFFC ? kRs3884Saturated : static_cast<int>(std::min<std::int64_t>(v, 32766));
            }
        }
        // 2. Defect repair of row n - 2.
        const int rr = n - 2;
        if (rr >= 0 && rr < height) {
            int* row = rowOf(rr);
            const int* up = rr >= 2 ? rowOf(rr - 2) : nullptr;
            const int* down = rr + 2 < height ? rowOf(rr + 2) : nullptr;
            const std::uint8_t* e = record->blemishRows.data() + lists[rr].offset;
            for (int i = 0; i < lists[rr].count; ++i, e += 4) {
                const int x = Rs3884Load16(e);
                const int flags = Rs3884Load16(e + 2);
                if ((flags & 0x200) || x >= w)
                    continue;
                if (flags & 0x100) {
                    if (x < 3 || x + 3 >= w)
                        continue;
                    row[x] = RepairColumn(row + x);
                } else if (!(flags & 0x400)) {
                    RepairFromNeighbours(row, up, down, x, w, flags);
                }
            }
        }
        // 3. Clipping of row n - 4 against its eight same-colour neighbours.
        const int rc = n - 4;
        if (rc - 2 >= 0 && rc + 2 < height) {
            int* row = rowOf(rc);
            const int* up = rowOf(rc - 2);
            const int* down = rowOf(rc + 2);
            std::copy(row, row + w, unclipped.begin());
            for (int x = 2; x < w - 2; ++x) {
                const int v = row[x];
                if (v == kRs3884Saturated)
                    continue;
                const int a[8] = {up[x - 2], up[x], up[x + 2], unclipped[x - 2], row[x + 2],
                                  down[x - 2], down[x], down[x + 2]};
                int lo = a[0], hi = a[0];
                for (int k = 1; k < 8; ++k) {
                    lo = std::min(lo, a[k]);
                    hi = std::max(hi, a[k]);
                }
                const int k = (hi - lo) / 2;
                if (v < lo - k)
                    row[x] = lo - k;
                else if (v > hi + k)
                    row[x] = hi + k;
            }
        }
        // 4. Noise blend and crosstalk filter of row n - 6.
        const int r = n - 6;
        if (r >= 0 && r < height) {
            const int* row = rowOf(r);
            int* out = filtered.data() + std::size_t(r & 3) * w;
            const auto edge = [](int v) {
                return v == kRs3884Saturated ? 0xFFFF : (v > 0 ? 2 * (v & 0x7FFF) : 0);
            };
            out[0] = edge(row[0]);
            out[1] = edge(row[1]);
            out[w - 2] = edge(row[w - 2]);
            out[w - 1] = edge(row[w - 1]);
            if (r < 2 || r + 2 >= height) {
                for (int x = 2; x < w - 2; ++x) {
                    const int v = row[x];
                    const double f = (r & 1) == 0 ? ((x & 1) == 0 ? whiteBalance[0] : whiteBalance[1])
                                                  : ((x & 1) == 1 ? whiteBalance[2] : whiteBalance[1]);
                    out[x] = v == kRs3884Saturated ? 0xFFFF : static_cast<int>(std::clamp(v * 2 * f, 0.0, 65534.0));
                }
            } else {
                const int* up2 = rowOf(r - 2);
                const int* up1 = rowOf(r - 1);
                const int* down1 = rowOf(r + 1);
                const int* down2 = rowOf(r + 2);
                const double pair[2] = {(r & 1) ? whiteBalance[1] : whiteBalance[0],
                                        (r & 1) ? whiteBalance[2] : whiteBalance[1]};
                double taps[10];
                RowFilterTaps(pair, record->rowFilters.data() + std::size_t(r) * 20, taps, nullptr, record);
                // The blend of a pixel reads only unblended values, so the whole row is
                // blended first; the filter then takes the blended left value on odd columns.
                int* blended = blend.data();
                blended[1] = row[1];
                for (int x = 2; x < w - 2; ++x) {
                    const int v = row[x];
                    const int s = up2[x - 2] + up2[x] + up2[x + 2] + row[x - 2] + v + row[x + 2] + down2[x - 2] +
                                  down2[x] + down2[x + 2];
                    const int bright = std::max(0, (up1[x - 1] + 2 * up1[x] + up1[x + 1] + 2 * row[x - 1] + 4 * v +
                                                    2 * row[x + 1] + down1[x - 1] + 2 * down1[x] + down1[x + 1]) >>
                                                       4);
                    const std::int64_t weight = std::int64_t(std::min(noiseLimit, bright)) * weightStep;
                    const auto b =
                        static_cast<int>((weight * v - std::int64_t((s - v) >> 3) * (weight - 32767)) >> 15);
                    blended[x] = v == kRs3884Saturated ? v : b;
                }
                for (int x = 2; x < w - 2; x += 2) {
                    for (int k = 0; k < 2; ++k) {
                        const int c = x + k;
                        const double* t = taps + 5 * k;
                        const int left = k == 1 ? blended[c - 1] : row[c - 1];
                        const double value = t[0] * up1[c] + t[1] * left + t[2] * blended[c] + t[3] * row[c + 1] +
                                             t[4] * down1[c];
                        const int filteredValue = value < 0 ? 0 : value >= 65535.0 ? 0xFFFE : static_cast<int>(value);
                        out[c] = row[c] == kRs3884Saturated ? 0xFFFF : filteredValue;
                    }
                }
            }
        }
        // 5. Output of row n - 8.
        const int ro = n - 8;
        if (ro >= 0 && ro < height) {
            const int* src = filtered.data() + std::size_t(ro & 3) * w;
            std::uint16_t* dst = output + std::size_t(ro) * w;
            for (int x = 0; x < w; ++x)
                dst[x] = static_cast<std::uint16_t>(src[x]);
        }
    }
    return true;
}

namespace {

constexpr int kRs3884RingRows = 64;
constexpr int kRs3884Block = 8;
constexpr int kRs3884Narrow = 1;

inline int Rs3884Edge(int v) { return v == kRs3884Saturated ? 0xFFFF : (v > 0 ? 2 * (v & 0x7FFF) : 0); }

// The correction of one readout in three parts per step n, which run in this order on one
// thread or overlapped on the worker crew: black and gain of row n (rows apart run on several
// threads), defect repair of row n - 2 and clipping of row n - 4 (in order: each reads the rows
// two above as the earlier steps left them), and the noise blend, row filter and output of row
// n - 6 (rows apart on several threads).
struct Rs3884Shot {
    const SensorCalibration3884* record;
    const std::uint16_t* readout;
    std::uint16_t* output;
    const std::vector<Rs3884RowList>* lists;
    const std::vector<int>* blackScaled;
    const std::vector<int>* rowBlacks;
    int w, height;
    double factor;
    bool wholeFactor;
    std::int64_t factorInt;
    int noiseLimit, weightStep;
    std::vector<int> ring;
    // Per ring row: kRs3884Narrow when every value fits 16 bits.
    std::vector<int> narrow;
    // Clipping's copy of the unclipped row, one per row parity.
    std::vector<int> unclipped[2];

    int* RowOf(int r) { return ring.data() + std::size_t(r % kRs3884RingRows) * w; }
    int& NarrowOf(int r) { return narrow[std::size_t(r % kRs3884RingRows)]; }

    void Black(int n);
    void Middle(int n);
    void Filter(int n, int* blend);
    void Repair(int rr);
    void Clip(int rc);
    int BlendPixel(const int* row, const int* up1, const int* up2, const int* down1, const int* down2, int x) const;
#if defined(__SSE2__)
    int FilterNarrow(int r, std::uint16_t* out);
#endif
};

// The stored values of a row's filter taps (up, left, centre, right, down) for even and odd
// columns, and whether their integer form holds: S, the sum of stored value times pixel, fits
// 32 bits for pixels of 16 bits (at most 65535 in tap sizes) and the shift is usable.
struct Rs3884Taps {
    int even[5], odd[5];
    int shift;
    bool usable;
};

Rs3884Taps Rs3884IntegerTaps(const SensorCalibration3884* record, int r) {
    Rs3884Taps t{};
    t.shift = int(record->header.fixedShift) - 1;
    const std::uint8_t* f = record->rowFilters.data() + std::size_t(r) * 20;
    int s[10];
    for (int i = 0; i < 10; ++i)
        s[i] = static_cast<std::int16_t>(Rs3884Load16(f + 2 * i));
    const int even[5] = {s[0], s[8], s[2], s[4], s[6]}, odd[5] = {s[1], s[3], s[5], s[9], s[7]};
    int evenSum = 0, oddSum = 0;
    for (int k = 0; k < 5; ++k) {
        t.even[k] = even[k];
        t.odd[k] = odd[k];
        evenSum += std::abs(even[k]);
        oddSum += std::abs(odd[k]);
    }
    t.usable = t.shift >= 0 && t.shift <= 30 && evenSum <= 65535 && oddSum <= 65535;
    return t;
}

#if defined(__x86_64__)
bool Rs3884HasAVX2();

__attribute__((target("avx2"))) inline __m256i Rs3884At(const int* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i Rs3884Pairs(int e0, int e1, int o0, int o1) {
    const auto h = [](int v) { return static_cast<std::int16_t>(v); };
    return _mm256_setr_epi16(h(e0), h(e1), h(o0), h(o1), h(e0), h(e1), h(o0), h(o1), h(e0), h(e1), h(o0), h(o1),
                             h(e0), h(e1), h(o0), h(o1));
}

// The blend's inputs of eight pixels at c: (S - v) >> 3 and min(R, b).
__attribute__((target("avx2"))) inline void Rs3884BlendInputs(const int* row, const int* up1, const int* up2,
                                                              const int* down1, const int* down2, int c, __m256i v,
                                                              __m256i limit, __m256i* spread, __m256i* level) {
    const __m256i same = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_add_epi32(Rs3884At(up2 + c - 2), Rs3884At(up2 + c)),
                         _mm256_add_epi32(Rs3884At(up2 + c + 2), Rs3884At(row + c - 2))),
        _mm256_add_epi32(_mm256_add_epi32(Rs3884At(row + c + 2), Rs3884At(down2 + c - 2)),
                         _mm256_add_epi32(Rs3884At(down2 + c), Rs3884At(down2 + c + 2))));
    *spread = _mm256_srai_epi32(same, 3);
    const __m256i centre = _mm256_add_epi32(_mm256_add_epi32(Rs3884At(up1 + c), Rs3884At(row + c - 1)),
                                            _mm256_add_epi32(Rs3884At(row + c + 1), Rs3884At(down1 + c)));
    const __m256i corners = _mm256_add_epi32(_mm256_add_epi32(Rs3884At(up1 + c - 1), Rs3884At(up1 + c + 1)),
                                             _mm256_add_epi32(Rs3884At(down1 + c - 1), Rs3884At(down1 + c + 1)));
    __m256i b = _mm256_add_epi32(_mm256_add_epi32(corners, _mm256_slli_epi32(centre, 1)), _mm256_slli_epi32(v, 2));
    b = _mm256_max_epi32(_mm256_srai_epi32(b, 4), _mm256_setzero_si256());
    *level = _mm256_min_epi32(b, limit);
}

// floor(S / a) limited to 0 .. 0xFFFE, biased by -32768 for the signed pack.
__attribute__((target("avx2"))) inline __m256i Rs3884Quotient(__m256i sum, __m128i count) {
    const __m256i q = _mm256_min_epi32(_mm256_max_epi32(_mm256_sra_epi32(sum, count), _mm256_setzero_si256()),
                                       _mm256_set1_epi32(0xFFFE));
    return _mm256_sub_epi32(q, _mm256_set1_epi32(32768));
}

// FilterNarrow's rule sixteen pixels a step. Packing two runs of eight 32-bit values gives the
// order x..x+3, x+8..x+11 | x+4..x+7, x+12..x+15, which every step keeps (each even pixel
// beside its odd one) until the last permutation.
__attribute__((target("avx2"))) int Rs3884FilterRowAVX2(const int* row, const int* up1, const int* up2,
                                                       const int* down1, const int* down2, int w,
                                                       const Rs3884Taps& t, int noiseLimit, int weightStep,
                                                       std::uint16_t* out) {
    const __m256i upLeft = Rs3884Pairs(t.even[0], t.even[1], t.odd[0], t.odd[1]);
    const __m256i centreRight = Rs3884Pairs(t.even[2], t.even[3], t.odd[2], t.odd[3]);
    const __m256i downOnly = Rs3884Pairs(t.even[4], 0, t.odd[4], 0);
    const __m256i oddLanes = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m128i count = _mm_cvtsi32_si128(t.shift);
    const __m256i limit = _mm256_set1_epi32(noiseLimit);
    const __m256i step = _mm256_set1_epi16(static_cast<std::int16_t>(weightStep));
    const __m256i full = _mm256_set1_epi16(32767);
    const __m256i saturated16 = _mm256_set1_epi16(kRs3884Saturated);
    const __m256i bias16 = _mm256_set1_epi16(std::int16_t(0x8000));
    const __m256i zero = _mm256_setzero_si256();
    int x = 2;
    for (; x + 16 <= w - 2; x += 16) {
        const __m256i v0 = Rs3884At(row + x), v1 = Rs3884At(row + x + 8);
        __m256i s0, s1, m0, m1;
        Rs3884BlendInputs(row, up1, up2, down1, down2, x, v0, limit, &s0, &m0);
        Rs3884BlendInputs(row, up1, up2, down1, down2, x + 8, v1, limit, &s1, &m1);
        const __m256i v16 = _mm256_packs_epi32(v0, v1), s16 = _mm256_packs_epi32(s0, s1);
        const __m256i weight = _mm256_mullo_epi16(_mm256_packs_epi32(m0, m1), step);
        const __m256i rest = _mm256_sub_epi16(full, weight);
        const __m256i lo = _mm256_srai_epi32(
            _mm256_madd_epi16(_mm256_unpacklo_epi16(v16, s16), _mm256_unpacklo_epi16(weight, rest)), 15);
        const __m256i hi = _mm256_srai_epi32(
            _mm256_madd_epi16(_mm256_unpackhi_epi16(v16, s16), _mm256_unpackhi_epi16(weight, rest)), 15);
        const __m256i keep = _mm256_cmpeq_epi16(v16, saturated16);
        const __m256i b16 = _mm256_blendv_epi8(_mm256_packs_epi32(lo, hi), v16, keep);
        const __m256i rowLeft = _mm256_packs_epi32(Rs3884At(row + x - 1), Rs3884At(row + x + 7));
        const __m256i left = _mm256_blendv_epi8(rowLeft, _mm256_slli_si256(b16, 2), oddLanes);
        const __m256i up = _mm256_packs_epi32(Rs3884At(up1 + x), Rs3884At(up1 + x + 8));
        const __m256i right = _mm256_packs_epi32(Rs3884At(row + x + 1), Rs3884At(row + x + 9));
        const __m256i down = _mm256_packs_epi32(Rs3884At(down1 + x), Rs3884At(down1 + x + 8));
        const __m256i sumLo = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(up, left), upLeft),
                             _mm256_madd_epi16(_mm256_unpacklo_epi16(b16, right), centreRight)),
            _mm256_madd_epi16(_mm256_unpacklo_epi16(down, zero), downOnly));
        const __m256i sumHi = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(up, left), upLeft),
                             _mm256_madd_epi16(_mm256_unpackhi_epi16(b16, right), centreRight)),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(down, zero), downOnly));
        __m256i value = _mm256_xor_si256(_mm256_packs_epi32(Rs3884Quotient(sumLo, count), Rs3884Quotient(sumHi, count)),
                                         bias16);
        value = _mm256_permute4x64_epi64(_mm256_or_si256(value, keep), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), value);
    }
    return x;
}
#endif

// The noise blend of one pixel from the rows r - 2 .. r + 2 as they come from the clipping.
int Rs3884Shot::BlendPixel(const int* row, const int* up1, const int* up2, const int* down1, const int* down2,
                           int x) const {
    const int v = row[x];
    const int s = up2[x - 2] + up2[x] + up2[x + 2] + row[x - 2] + v + row[x + 2] + down2[x - 2] + down2[x] +
                  down2[x + 2];
    const int bright = std::max(0, (up1[x - 1] + 2 * up1[x] + up1[x + 1] + 2 * row[x - 1] + 4 * v + 2 * row[x + 1] +
                                    down1[x - 1] + 2 * down1[x] + down1[x + 1]) >>
                                       4);
    const std::int64_t weight = std::int64_t(std::min(noiseLimit, bright)) * weightStep;
    const auto b = static_cast<int>((weight * v - std::int64_t((s - v) >> 3) * (weight - 32767)) >> 15);
    return v == kRs3884Saturated ? v : b;
}

#if defined(__x86_64__)
std::atomic<bool> gRs3884AVX2Allowed{true};

bool Rs3884HasAVX2() {
    return HasAvx2() && gRs3884AVX2Allowed.load(std::memory_order_relaxed);
}

__attribute__((target("avx2"))) inline __m256i Rs3884Widen(const std::uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Black and gain of a row with the gain factor 1, sixteen pixels a step: the value
// (gain (s >> 1 - black - row black)) >> 14 of the pixel rule in 32 bits, which hold the
// product while the difference fits 16 bits; a step with a larger difference goes through
// the pixel rule. Returns the column where the pixel rule goes on.
__attribute__((target("avx2"))) int BlackGainRowAVX2(const std::uint16_t* s, const std::uint16_t* black,
                                                     const std::uint16_t* gain, const int* scaled, int rowBlack,
                                                     int w, int* out, int* lowest) {
    const __m256i base = _mm256_set1_epi32(rowBlack);
    const __m256i top = _mm256_set1_epi32(32766);
    const __m256i saturated = _mm256_set1_epi32(kRs3884Saturated);
    const __m256i full = _mm256_set1_epi32(0xFFFB);
    const __m256i small = _mm256_set1_epi32(-32768), large = _mm256_set1_epi32(32767);
    __m256i least = _mm256_setzero_si256();
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        __m256i value[2];
        bool wide = false;
        for (int h = 0; h < 2; ++h) {
            const int c = x + 8 * h;
            const __m256i sample = Rs3884Widen(s + c);
            const __m256i offset = _mm256_i32gather_epi32(scaled, Rs3884Widen(black + c), 4);
            const __m256i d = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_srli_epi32(sample, 1), offset), base);
            const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(small, d), _mm256_cmpgt_epi32(d, large));
            wide = wide || !_mm256_testz_si256(outside, outside);
            __m256i v = _mm256_min_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(Rs3884Widen(gain + c), d), 14), top);
            const __m256i keep = _mm256_cmpgt_epi32(sample, full);
            value[h] = _mm256_blendv_epi8(v, saturated, keep);
        }
        if (wide)
            break;
        least = _mm256_min_epi32(least, _mm256_min_epi32(value[0], value[1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), value[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8), value[1]);
    }
    alignas(32) int lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), least);
    for (const int v : lanes)
        *lowest = std::min(*lowest, v);
    return x;
}
#endif

void Rs3884Shot::Black(int n) {
    if (n >= height)
        return;
    const auto& h = record->header;
    const std::uint16_t* in = readout + std::size_t(h.sensorTop + n) * kRs3884Stride;
    const int rowBlack = (*rowBlacks)[std::size_t(n)];
    const std::uint16_t* black = record->blackFrame.data() + std::size_t(h.blackTopRowCount + n) * w;
    const std::uint16_t* gain = record->gainFrame.data() + std::size_t(n) * w;
    const std::uint16_t* s = in + h.sensorLeft;
    int* out = RowOf(n);
    const int* scaled = blackScaled->data();
    int lowest = 0;
    int x = 0;
#if defined(__x86_64__)
    if (wholeFactor && factorInt == 1 && Rs3884HasAVX2())
        x = BlackGainRowAVX2(s, black, gain, scaled, rowBlack, w, out, &lowest);
#endif
    if (wholeFactor) {
        for (; x < w; ++x) {
            const std::int64_t v = (factorInt * gain[x] * ((s[x] >> 1) - scaled[black[x]] - rowBlack)) >> 14;
            const int value = s[x] >= 0xFFFC ? kRs3884Saturated : static_cast<int>(std::min<std::int64_t>(v, 32766));
            lowest = std::min(lowest, value);
            out[x] = value;
        }
    } else {
        for (; x < w; ++x) {
            const auto g = static_cast<std::int64_t>(factor * gain[x]);
            const std::int64_t v = (g * ((s[x] >> 1) - scaled[black[x]] - rowBlack)) >> 14;
            const int value = s[x] >= 0xFFFC ? kRs3884Saturated : static_cast<int>(std::min<std::int64_t>(v, 32766));
            lowest = std::min(lowest, value);
            out[x] = value;
        }
    }
    NarrowOf(n) = lowest >= -32768 ? kRs3884Narrow : 0;
}

void Rs3884Shot::Repair(int rr) {
    int* row = RowOf(rr);
    const int* up = rr >= 2 ? RowOf(rr - 2) : nullptr;
    const int* down = rr + 2 < height ? RowOf(rr + 2) : nullptr;
    const Rs3884RowList& list = (*lists)[std::size_t(rr)];
    const std::uint8_t* e = record->blemishRows.data() + list.offset;
    for (int i = 0; i < list.count; ++i, e += 4) {
        const int x = Rs3884Load16(e);
        const int flags = Rs3884Load16(e + 2);
        if ((flags & 0x200) || x >= w)
            continue;
        if (flags & 0x100) {
            if (x < 3 || x + 3 >= w)
                continue;
            row[x] = RepairColumn(row + x);
        } else if (!(flags & 0x400)) {
            RepairFromNeighbours(row, up, down, x, w, flags);
        } else {
            continue;
        }
        if (row[x] < -32768 || row[x] > 32767)
            NarrowOf(rr) = 0;
    }
}

#if defined(__SSE2__)
inline __m128i Rs3884Load8(const int* p) {
    return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i Rs3884Pack16(const int* p) {
    return _mm256_packs_epi32(Rs3884At(p), Rs3884At(p + 8));
}

// Clip's rule sixteen pixels a step for rows that fit 16 bits, in place: a step's results are
// stored after the next step has read its left neighbours, which must be unclipped. The
// order of the packed lanes (see Rs3884FilterRowAVX2) is undone by unpacking per half.
// Returns the column where the pixel rule goes on, with row[x - 2 ..] copied to `plain`.
__attribute__((target("avx2"))) int Rs3884ClipRowAVX2(int* row, const int* up, const int* down, int w, int* plain) {
    const __m256i saturated = _mm256_set1_epi16(kRs3884Saturated);
    __m256i pendingLo = _mm256_setzero_si256(), pendingHi = pendingLo;
    int pending = -1;
    int x = 2;
    for (; x + 16 <= w - 2; x += 16) {
        const __m256i v = Rs3884Pack16(row + x);
        const __m256i n[8] = {Rs3884Pack16(up + x - 2),  Rs3884Pack16(up + x),       Rs3884Pack16(up + x + 2),
                              Rs3884Pack16(row + x - 2), Rs3884Pack16(row + x + 2),  Rs3884Pack16(down + x - 2),
                              Rs3884Pack16(down + x),    Rs3884Pack16(down + x + 2)};
        __m256i lo = n[0], hi = n[0];
        for (int k = 1; k < 8; ++k) {
            lo = _mm256_min_epi16(lo, n[k]);
            hi = _mm256_max_epi16(hi, n[k]);
        }
        const __m256i half = _mm256_srli_epi16(_mm256_sub_epi16(hi, lo), 1);
        __m256i c = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_subs_epi16(lo, half)), _mm256_adds_epi16(hi, half));
        c = _mm256_blendv_epi8(c, v, _mm256_cmpeq_epi16(v, saturated));
        const __m256i sign = _mm256_srai_epi16(c, 15);
        if (pending >= 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + pending), pendingLo);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + pending + 8), pendingHi);
        }
        pendingLo = _mm256_unpacklo_epi16(c, sign);
        pendingHi = _mm256_unpackhi_epi16(c, sign);
        pending = x;
    }
    std::copy(row + x - 2, row + w, plain + x - 2);
    if (pending >= 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + pending), pendingLo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + pending + 8), pendingHi);
    }
    return x;
}
#endif

void Rs3884Shot::Clip(int rc) {
    int* row = RowOf(rc);
    const int* up = RowOf(rc - 2);
    const int* down = RowOf(rc + 2);
    int* plain = unclipped[rc & 1].data();
    int x = 2;
#if defined(__x86_64__)
    if (NarrowOf(rc) && NarrowOf(rc - 2) && NarrowOf(rc + 2) && Rs3884HasAVX2())
        x = Rs3884ClipRowAVX2(row, up, down, w, plain);
    else
#endif
        std::copy(row, row + w, plain);
#if defined(__SSE2__)
    // Eight pixels at a time in 16 bits when the three rows fit: every limit that moves a
    // pixel lies between the pixel and its neighbours, so it fits too, and the saturating
    // limits outside 16 bits move nothing.
    if (x == 2 && NarrowOf(rc) && NarrowOf(rc - 2) && NarrowOf(rc + 2)) {
        const __m128i saturated = _mm_set1_epi16(kRs3884Saturated);
        for (; x + 8 <= w - 2; x += 8) {
            const __m128i v = Rs3884Load8(plain + x);
            const __m128i n[8] = {Rs3884Load8(up + x - 2),    Rs3884Load8(up + x),     Rs3884Load8(up + x + 2),
                                  Rs3884Load8(plain + x - 2), Rs3884Load8(plain + x + 2), Rs3884Load8(down + x - 2),
                                  Rs3884Load8(down + x),      Rs3884Load8(down + x + 2)};
            __m128i lo = n[0], hi = n[0];
            for (int k = 1; k < 8; ++k) {
                lo = _mm_min_epi16(lo, n[k]);
                hi = _mm_max_epi16(hi, n[k]);
            }
            const __m128i half = _mm_srli_epi16(_mm_sub_epi16(hi, lo), 1);
            const __m128i low = _mm_subs_epi16(lo, half), high = _mm_adds_epi16(hi, half);
            __m128i c = _mm_min_epi16(_mm_max_epi16(v, low), high);
            const __m128i keep = _mm_cmpeq_epi16(v, saturated);
            c = _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, c));
            const __m128i sign = _mm_srai_epi16(c, 15);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_unpacklo_epi16(c, sign));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 4), _mm_unpackhi_epi16(c, sign));
        }
    }
#endif
    for (; x < w - 2; ++x) {
        const int v = row[x];
        if (v == kRs3884Saturated)
            continue;
        const int a[8] = {up[x - 2], up[x], up[x + 2], plain[x - 2], row[x + 2], down[x - 2], down[x], down[x + 2]};
        int lo = a[0], hi = a[0];
        for (int k = 1; k < 8; ++k) {
            lo = std::min(lo, a[k]);
            hi = std::max(hi, a[k]);
        }
        const int k = (hi - lo) / 2;
        if (v < lo - k)
            row[x] = lo - k;
        else if (v > hi + k)
            row[x] = hi + k;
    }
}

void Rs3884Shot::Middle(int n) {
    const int rr = n - 2;
    if (rr >= 0 && rr < height)
        Repair(rr);
    const int rc = n - 4;
    if (rc - 2 >= 0 && rc + 2 < height)
        Clip(rc);
}

#if defined(__SSE2__)
// Blend and row filter of an inner row whose five rows fit 16 bits, eight pixels a step, in
// integers: with white balance 1 every tap is its stored value over a = 2^(fixedShift - 1), so
// each double product and sum of the pixel rule is exact and equals S / a for the integer sum S
// of stored value times pixel; truncating it is S >> (fixedShift - 1), limited to 0 .. 0xFFFE.
// Returns the column where the pixel rule goes on (2 when the row's taps do not allow this:
// S must fit 32 bits).
int Rs3884Shot::FilterNarrow(int r, std::uint16_t* out) {
    const Rs3884Taps t = Rs3884IntegerTaps(record, r);
    if (!t.usable)
        return 2;
    const int shift = t.shift;
    const int* even = t.even;
    const int* odd = t.odd;
    const int* row = RowOf(r);
    const int* up2 = RowOf(r - 2);
    const int* up1 = RowOf(r - 1);
    const int* down1 = RowOf(r + 1);
    const int* down2 = RowOf(r + 2);
#if defined(__x86_64__)
    if (Rs3884HasAVX2())
        return Rs3884FilterRowAVX2(row, up1, up2, down1, down2, w, t, noiseLimit, weightStep, out);
#endif
    const auto taps = [](int e0, int e1, int o0, int o1) {
        return _mm_setr_epi16(std::int16_t(e0), std::int16_t(e1), std::int16_t(o0), std::int16_t(o1), std::int16_t(e0),
                              std::int16_t(e1), std::int16_t(o0), std::int16_t(o1));
    };
    const __m128i upLeft = taps(even[0], even[1], odd[0], odd[1]);
    const __m128i centreRight = taps(even[2], even[3], odd[2], odd[3]);
    const __m128i downOnly = taps(even[4], 0, odd[4], 0);
    const __m128i oddLanes = _mm_setr_epi16(0, -1, 0, -1, 0, -1, 0, -1);
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i limit = _mm_set1_epi32(noiseLimit);
    const __m128i step = _mm_set1_epi16(static_cast<std::int16_t>(weightStep));
    const __m128i full = _mm_set1_epi16(32767);
    const __m128i saturated16 = _mm_set1_epi16(kRs3884Saturated);
    const __m128i top = _mm_set1_epi32(0xFFFE);
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(std::int16_t(0x8000));
    const auto at = [](const int* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // Four pixels: (S - v) >> 3 and min(R, b), as the pixel rule has them.
    const auto four = [&](int c, __m128i v, __m128i* spread, __m128i* level) {
        const __m128i same = _mm_add_epi32(
            _mm_add_epi32(_mm_add_epi32(at(up2 + c - 2), at(up2 + c)), _mm_add_epi32(at(up2 + c + 2), at(row + c - 2))),
            _mm_add_epi32(_mm_add_epi32(at(row + c + 2), at(down2 + c - 2)),
                          _mm_add_epi32(at(down2 + c), at(down2 + c + 2))));
        *spread = _mm_srai_epi32(same, 3);
        const __m128i centre = _mm_add_epi32(_mm_add_epi32(at(up1 + c), at(row + c - 1)),
                                             _mm_add_epi32(at(row + c + 1), at(down1 + c)));
        const __m128i corners = _mm_add_epi32(_mm_add_epi32(at(up1 + c - 1), at(up1 + c + 1)),
                                              _mm_add_epi32(at(down1 + c - 1), at(down1 + c + 1)));
        __m128i b = _mm_add_epi32(_mm_add_epi32(corners, _mm_slli_epi32(centre, 1)), _mm_slli_epi32(v, 2));
        b = _mm_srai_epi32(b, 4);
        b = _mm_and_si128(b, _mm_cmpgt_epi32(b, _mm_setzero_si128()));
        const __m128i over = _mm_cmpgt_epi32(b, limit);
        *level = _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, b));
    };
    // floor(S / a) limited to 0 .. 0xFFFE, biased for the signed pack.
    const auto result = [&](__m128i sum) {
        __m128i q = _mm_sra_epi32(sum, count);
        q = _mm_and_si128(q, _mm_cmpgt_epi32(q, _mm_setzero_si128()));
        const __m128i over = _mm_cmpgt_epi32(q, top);
        q = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, q));
        return _mm_sub_epi32(q, bias32);
    };
    int x = 2;
    for (; x + 8 <= w - 2; x += 8) {
        const __m128i v0 = at(row + x), v1 = at(row + x + 4);
        __m128i s0, s1, m0, m1;
        four(x, v0, &s0, &m0);
        four(x + 4, v1, &s1, &m1);
        const __m128i v16 = _mm_packs_epi32(v0, v1), s16 = _mm_packs_epi32(s0, s1);
        const __m128i weight = _mm_mullo_epi16(_mm_packs_epi32(m0, m1), step);
        const __m128i rest = _mm_sub_epi16(full, weight);
        const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v16, s16), _mm_unpacklo_epi16(weight, rest)), 15);
        const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v16, s16), _mm_unpackhi_epi16(weight, rest)), 15);
        const __m128i keep = _mm_cmpeq_epi16(v16, saturated16);
        const __m128i b16 = _mm_or_si128(_mm_and_si128(keep, v16), _mm_andnot_si128(keep, _mm_packs_epi32(lo, hi)));
        // Odd columns take the blended left neighbour, even ones the unblended.
        const __m128i rowLeft = _mm_packs_epi32(at(row + x - 1), at(row + x + 3));
        const __m128i left = _mm_or_si128(_mm_andnot_si128(oddLanes, rowLeft), _mm_and_si128(oddLanes, _mm_slli_si128(b16, 2)));
        const __m128i up = _mm_packs_epi32(at(up1 + x), at(up1 + x + 4));
        const __m128i right = _mm_packs_epi32(at(row + x + 1), at(row + x + 5));
        const __m128i down = _mm_packs_epi32(at(down1 + x), at(down1 + x + 4));
        const __m128i zero = _mm_setzero_si128();
        const __m128i sumLo = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(up, left), upLeft),
                          _mm_madd_epi16(_mm_unpacklo_epi16(b16, right), centreRight)),
            _mm_madd_epi16(_mm_unpacklo_epi16(down, zero), downOnly));
        const __m128i sumHi = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(up, left), upLeft),
                          _mm_madd_epi16(_mm_unpackhi_epi16(b16, right), centreRight)),
            _mm_madd_epi16(_mm_unpackhi_epi16(down, zero), downOnly));
        __m128i value = _mm_xor_si128(_mm_packs_epi32(result(sumLo), result(sumHi)), bias16);
        value = _mm_or_si128(value, keep);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), value);
    }
    return x;
}
#endif

void Rs3884Shot::Filter(int n, int* blended) {
    const int r = n - 6;
    if (r < 0 || r >= height)
        return;
    const int* row = RowOf(r);
    std::uint16_t* out = output + std::size_t(r) * w;
    out[0] = std::uint16_t(Rs3884Edge(row[0]));
    out[1] = std::uint16_t(Rs3884Edge(row[1]));
    out[w - 2] = std::uint16_t(Rs3884Edge(row[w - 2]));
    out[w - 1] = std::uint16_t(Rs3884Edge(row[w - 1]));
    // White balance 1 for every colour.
    if (r < 2 || r + 2 >= height) {
        for (int x = 2; x < w - 2; ++x) {
            const int v = row[x];
            out[x] = v == kRs3884Saturated ? 0xFFFF : std::uint16_t(std::clamp(v * 2 * 1.0, 0.0, 65534.0));
        }
        return;
    }
    const int* up2 = RowOf(r - 2);
    const int* up1 = RowOf(r - 1);
    const int* down1 = RowOf(r + 1);
    const int* down2 = RowOf(r + 2);
    const double pair[2] = {1.0, 1.0};
    double taps[10];
    RowFilterTaps(pair, record->rowFilters.data() + std::size_t(r) * 20, taps, nullptr, record);
    blended[1] = row[1];
    int x = 2;
#if defined(__SSE2__)
    if (weightStep > 0 && NarrowOf(r - 2) && NarrowOf(r - 1) && NarrowOf(r) && NarrowOf(r + 1) && NarrowOf(r + 2))
        x = FilterNarrow(r, out);
    if (x > 2) {
        // The vector part stops at an even column; the rest blends and filters pixel by pixel.
        for (int c = x; c < w - 2; ++c)
            blended[c] = BlendPixel(row, up1, up2, down1, down2, c);
        for (; x < w - 2; x += 2) {
            for (int k = 0; k < 2; ++k) {
                const int c = x + k;
                const double* t = taps + 5 * k;
                const int left = k == 1 ? blended[c - 1] : row[c - 1];
                const double value =
                    t[0] * up1[c] + t[1] * left + t[2] * blended[c] + t[3] * row[c + 1] + t[4] * down1[c];
                const int filteredValue = value < 0 ? 0 : value >= 65535.0 ? 0xFFFE : static_cast<int>(value);
                out[c] = std::uint16_t(row[c] == kRs3884Saturated ? 0xFFFF : filteredValue);
            }
        }
        return;
    }
    // Eight pixels at a time when the five rows fit 16 bits: the blend
    // (w v - ((S - v) >> 3)(w - 32767)) >> 15 is w v + ((S - v) >> 3)(32767 - w) of 16-bit
    // factors, one multiply-add, and w = min(R, b) W never exceeds 32767.
    if (weightStep > 0 && NarrowOf(r - 2) && NarrowOf(r - 1) && NarrowOf(r) && NarrowOf(r + 1) && NarrowOf(r + 2)) {
        const __m128i limit = _mm_set1_epi32(noiseLimit);
        const __m128i step = _mm_set1_epi16(static_cast<std::int16_t>(weightStep));
        const __m128i full = _mm_set1_epi16(32767);
        const __m128i saturated = _mm_set1_epi32(kRs3884Saturated);
        const auto at = [](const int* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        // Four pixels: their values, (S - v) >> 3 and min(R, b).
        const auto four = [&](int c, __m128i* v, __m128i* spread, __m128i* level) {
            *v = at(row + c);
            const __m128i same = _mm_add_epi32(
                _mm_add_epi32(_mm_add_epi32(at(up2 + c - 2), at(up2 + c)), _mm_add_epi32(at(up2 + c + 2), at(row + c - 2))),
                _mm_add_epi32(_mm_add_epi32(at(row + c + 2), at(down2 + c - 2)),
                              _mm_add_epi32(at(down2 + c), at(down2 + c + 2))));
            *spread = _mm_srai_epi32(same, 3);
            const __m128i centre = _mm_add_epi32(_mm_add_epi32(at(up1 + c), at(row + c - 1)),
                                                 _mm_add_epi32(at(row + c + 1), at(down1 + c)));
            const __m128i corners = _mm_add_epi32(_mm_add_epi32(at(up1 + c - 1), at(up1 + c + 1)),
                                                  _mm_add_epi32(at(down1 + c - 1), at(down1 + c + 1)));
            __m128i b = _mm_add_epi32(_mm_add_epi32(corners, _mm_slli_epi32(centre, 1)), _mm_slli_epi32(*v, 2));
            b = _mm_srai_epi32(b, 4);
            b = _mm_and_si128(b, _mm_cmpgt_epi32(b, _mm_setzero_si128()));
            const __m128i over = _mm_cmpgt_epi32(b, limit);
            *level = _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, b));
        };
        for (; x + 8 <= w - 2; x += 8) {
            __m128i v0, v1, s0, s1, m0, m1;
            four(x, &v0, &s0, &m0);
            four(x + 4, &v1, &s1, &m1);
            const __m128i v16 = _mm_packs_epi32(v0, v1), s16 = _mm_packs_epi32(s0, s1);
            const __m128i weight = _mm_mullo_epi16(_mm_packs_epi32(m0, m1), step);
            const __m128i rest = _mm_sub_epi16(full, weight);
            const __m128i lo = _mm_srai_epi32(
                _mm_madd_epi16(_mm_unpacklo_epi16(v16, s16), _mm_unpacklo_epi16(weight, rest)), 15);
            const __m128i hi = _mm_srai_epi32(
                _mm_madd_epi16(_mm_unpackhi_epi16(v16, s16), _mm_unpackhi_epi16(weight, rest)), 15);
            const __m128i keep0 = _mm_cmpeq_epi32(v0, saturated), keep1 = _mm_cmpeq_epi32(v1, saturated);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blended + x),
                             _mm_or_si128(_mm_and_si128(keep0, v0), _mm_andnot_si128(keep0, lo)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blended + x + 4),
                             _mm_or_si128(_mm_and_si128(keep1, v1), _mm_andnot_si128(keep1, hi)));
        }
    }
#endif
    for (; x < w - 2; ++x)
        blended[x] = BlendPixel(row, up1, up2, down1, down2, x);
    const auto finish = [&](int c, double value) {
        const int filteredValue = value < 0 ? 0 : value >= 65535.0 ? 0xFFFE : static_cast<int>(value);
        out[c] = std::uint16_t(row[c] == kRs3884Saturated ? 0xFFFF : filteredValue);
    };
    x = 2;
#if defined(__SSE2__)
    // A pixel pair a step, the even pixel in the low lane: the same products and sums in the
    // same order as one pixel at a time, so the same doubles.
    {
        const auto pairOf = [&](int k) { return _mm_setr_pd(taps[k], taps[5 + k]); };
        const __m128d t0 = pairOf(0), t1 = pairOf(1), t2 = pairOf(2), t3 = pairOf(3), t4 = pairOf(4);
        const auto two = [](const int* p) {
            return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        };
        for (; x + 1 < w - 2; x += 2) {
            const __m128d left =
                _mm_cvtepi32_pd(_mm_unpacklo_epi32(_mm_cvtsi32_si128(row[x - 1]), _mm_cvtsi32_si128(blended[x])));
            __m128d value = _mm_add_pd(_mm_mul_pd(t0, two(up1 + x)), _mm_mul_pd(t1, left));
            value = _mm_add_pd(value, _mm_mul_pd(t2, two(blended + x)));
            value = _mm_add_pd(value, _mm_mul_pd(t3, two(row + x + 1)));
            value = _mm_add_pd(value, _mm_mul_pd(t4, two(down1 + x)));
            finish(x, _mm_cvtsd_f64(value));
            finish(x + 1, _mm_cvtsd_f64(_mm_unpackhi_pd(value, value)));
        }
    }
#endif
    for (; x < w - 2; x += 2) {
        for (int k = 0; k < 2; ++k) {
            const int c = x + k;
            const double* t = taps + 5 * k;
            const int left = k == 1 ? blended[c - 1] : row[c - 1];
            finish(c, t[0] * up1[c] + t[1] * left + t[2] * blended[c] + t[3] * row[c + 1] + t[4] * down1[c]);
        }
    }
}

}  // namespace

bool CorrectRawShot3884(SensorCalibration3884* record, const std::uint16_t* readout, int readoutRows,
                        std::uint16_t* output, double factor) {
    const auto& h = record->header;
    const int w = h.width, height = h.height;
    std::vector<Rs3884RowList> lists;
    double half = 0;
    int noiseLimit = 1;
    if (!BeginShot3884(record, readout, readoutRows, factor, lists, &half, &noiseLimit))
        return false;
    // floor(half x black) for every stored black value, and the gain factor as an integer when
    // it is whole (the usual case), so that the black and gain loop stays in integers.
    std::vector<int> blackScaled(65536);
    for (int v = 0; v < 65536; ++v)
        blackScaled[std::size_t(v)] = static_cast<int>(std::floor(half * static_cast<std::int16_t>(v)));
    // The running row black level, row by row, before any row is corrected (the output may be
    // the readout).
    std::vector<int> rowBlacks(std::size_t(height), 0);
    for (int n = 0; n < height; ++n) {
        const double m = MedianMean3884(readout + std::size_t(h.sensorTop + n) * kRs3884Stride, 3966, 3982);
        record->rowBlackLevel += 0.2 * (m - record->rowBlackLevel);
        rowBlacks[std::size_t(n)] = static_cast<int>(std::floor(0.5 * record->rowBlackLevel));
    }
    Rs3884Shot shot{record, readout, output, &lists, &blackScaled, &rowBlacks, w, height, factor, false, 0,
                    noiseLimit, 32767 / noiseLimit, {}, {}, {}};
    shot.wholeFactor = factor == std::floor(factor) && factor >= 0 && factor < 65536;
    shot.factorInt = static_cast<std::int64_t>(shot.wholeFactor ? factor : 0);
    shot.ring.assign(std::size_t(kRs3884RingRows) * w, 0);
    shot.narrow.assign(kRs3884RingRows, 0);
    for (std::vector<int>& plain : shot.unclipped)
        plain.assign(std::size_t(w), 0);
    constexpr int kBlackThreads = 3, kFilterThreads = 3;
    std::vector<int> blends(std::size_t(kFilterThreads) * w, 0);
    const int steps = height + 6;
    enum { kBlack, kMiddleEven, kMiddleOdd, kFilter };
    // Black(n) writes ring row n, last read by Filter(n - kRing + 2) at step n - kRing + 8;
    // Middle(n) reads rows up to n; Filter(n) reads rows up to n - 4, all clipped at step n.
    // Middle(n) repairs row n - 2 and clips row n - 4, reading rows n - 6 .. n of the parity of
    // n only: the steps of even and odd n are two chains, each on its own thread.
    const auto middle = [&](int n, int parity) {
        if ((n & 1) == parity)
            shot.Middle(n);
    };
    const bool together = RunStagedSteps(
        0, steps, kRs3884Block,
        {{kBlackThreads, {{kFilter, 8 - kRs3884RingRows}}, [&](int n, int) { shot.Black(n); }},
         {1, {{kBlack, 0}}, [&](int n, int) { middle(n, 0); }},
         {1, {{kBlack, 0}}, [&](int n, int) { middle(n, 1); }},
         {kFilterThreads, {{kMiddleEven, 0}, {kMiddleOdd, 0}},
          [&](int n, int k) { shot.Filter(n, blends.data() + std::size_t(k) * w); }}});
    if (!together)
        for (int n = 0; n < steps; ++n) {
            shot.Black(n);
            shot.Middle(n);
            shot.Filter(n, blends.data());
        }
    return true;
}

void AllowRawShot3884AVX2(bool allowed) {
#if defined(__x86_64__)
    gRs3884AVX2Allowed.store(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
#endif
}
