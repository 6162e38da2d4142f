#include "raw/corrections/ImageStatistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pipeline/LinearFit.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMaxMedianValues = 31;

// Calls sink(index, median) for every seven-sample median of the profile a - b.
template <typename Sink>
void SevenSampleMedians(const std::uint16_t* a, const std::uint16_t* b, int step, int count, Sink sink) {
    std::int32_t window[7];
    for (int i = 0; i < count; ++i) {
        window[i % 7] = static_cast<std::int32_t>(a[static_cast<std::ptrdiff_t>(i) * step]) -
                        static_cast<std::int32_t>(b[static_cast<std::ptrdiff_t>(i) * step]);
        if (i >= 6)
            sink(i, MedianOfValues(window, 7));
    }
}

std::uint32_t ChannelOf(int row, int column, int phase) {
    return static_cast<std::uint32_t>(((row + ((phase >> 1) & 1)) & 1) * 2 + ((column + (phase & 1)) & 1));
}

int FloorEven(int v) {
    return v >= 0 ? v & ~1 : -((-v + 1) & ~1);
}

}  // namespace

std::uint16_t TrimmedSum5(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint16_t e) {
    const std::uint32_t sum = std::uint32_t{a} + b + c + d + e;
    const std::uint32_t lo = std::min({a, b, c, d, e}), hi = std::max({a, b, c, d, e});
    const std::uint32_t trimmed = sum - lo - hi;
    return trimmed > 65534 ? std::uint16_t{65535} : static_cast<std::uint16_t>(trimmed);
}

std::uint16_t MedianOf7(const std::uint16_t values[7]) {
    std::uint16_t v[7];
    std::copy(values, values + 7, v);
    std::nth_element(v, v + 3, v + 7);
    return v[3];
}

std::int32_t MedianOfValues(const std::int32_t* values, int n) {
    if (n % 2 == 0)
        ++n;
    n = std::clamp(n, 1, kMaxMedianValues);
    std::int32_t v[kMaxMedianValues];
    std::copy(values, values + n, v);
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

std::uint16_t MedianOf3(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

void SwapBytes16(std::uint16_t* values, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        values[i] = static_cast<std::uint16_t>((values[i] >> 8) | (values[i] << 8));
}

void ChannelHistogram(const std::uint16_t* values, int rows, int stride, std::uint32_t* histogram) {
    for (int r = 0; r < rows; r += 2) {
        const std::uint16_t* row = values + static_cast<std::ptrdiff_t>(r) * stride;
        for (int c = 0; c < stride; c += 2)
            ++histogram[row[c]];
    }
}

double ColumnMean(int stride, const std::uint16_t* p, int n, bool useMedian) {
    double sum = 0.0;
    if (!useMedian) {
        for (int i = 0; i < n; ++i)
            sum += p[static_cast<std::ptrdiff_t>(i) * stride];
        return n > 0 ? sum / n : 0.0;
    }
    // The medians of three horizontally adjacent samples over n - 2 positions.
    const int positions = n - 2;
    for (int i = 0; i < positions; ++i) {
        const std::uint16_t* q = p + static_cast<std::ptrdiff_t>(i) * stride;
        sum += MedianOf3(q[0], q[1], q[2]);
    }
    return positions > 0 ? sum / positions : 0.0;
}

double BlockMedianMean(int count, int length, const std::uint16_t* p, int stride, int step) {
    double sum = 0.0;
    std::int64_t n = 0;
    for (int line = 0; line < count; ++line) {
        const std::uint16_t* q = p + static_cast<std::ptrdiff_t>(line) * step;
        for (int i = 0; i + 2 < length; ++i) {
            const std::uint16_t* s = q + static_cast<std::ptrdiff_t>(i) * stride;
            sum += MedianOf3(s[0], s[stride], s[2 * static_cast<std::ptrdiff_t>(stride)]);
            ++n;
        }
    }
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

double TrimmedLineMean(int end, int start, const std::uint16_t* values, int step, bool smooth) {
    const int n = end - start;
    if (n <= 0)
        return 0.0;
    auto at = [&](int i) { return values[static_cast<std::ptrdiff_t>(i) * step]; };
    double sum = 0.0;
    if (smooth) {
        // Integer sums of the medians (exact up to 2^47 of them), without a call per median.
        std::uint64_t medians = 0;
        int count = 0;
        for (int i = start + 1; i + 1 < end; ++i, ++count) {
            const std::uint32_t a = at(i - 1), b = at(i), c = at(i + 1);
            medians += std::max(std::min(a, b), std::min(std::max(a, b), c));
        }
        return count > 0 ? static_cast<double>(medians) / count : 0.0;
    }
    std::uint64_t plain = n >= 3 ? MedianOf3(at(start), at(start + 1), at(start + 2)) : at(start);
    for (int i = start + 1; i < end; ++i)
        plain += at(i);
    sum = static_cast<double>(plain);
    return sum / n;
}

double RowReferenceLevel(int endColumn, int startColumn, const std::uint16_t* row, int stride, bool meanOfMedians) {
    if (stride <= 0) return 0.0;
    const int n = endColumn > startColumn ? (endColumn - startColumn + stride - 1) / stride : 0;
    if (n < 3) return 0.0;
    const std::uint16_t* p = row + startColumn;
    auto at = [&](int i) { return std::uint32_t{p[static_cast<std::ptrdiff_t>(i) * stride]}; };
    auto median = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        return std::max(std::min(a, b), std::min(std::max(a, b), c));
    };
    if (!meanOfMedians) return median(at(0), at(1), at(2));
    std::uint64_t sum = 0;
    int i = 2;
#if defined(__SSE2__)
    if (stride == 1) {
        // Eight medians at a time, in the signed domain of the 16-bit minimum and maximum.
        const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        int chunk = 0;
        for (; i + 8 <= n; i += 8) {
            const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 2)), flip);
            const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1)), flip);
            const __m128i c = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), flip);
            const __m128i m = _mm_xor_si128(
                _mm_max_epi16(_mm_min_epi16(a, b), _mm_min_epi16(_mm_max_epi16(a, b), c)), flip);
            acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(m, zero), _mm_unpackhi_epi16(m, zero)));
            if (++chunk == 8192) {
                std::uint32_t lanes[4];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
                sum += std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
                acc = zero;
                chunk = 0;
            }
        }
        std::uint32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
        sum += std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    }
#endif
    std::uint32_t a = at(i - 2), b = at(i - 1);
    for (; i < n; ++i) {
        const std::uint32_t c = at(i);
        sum += median(a, b, c);
        a = b;
        b = c;
    }
    return static_cast<double>(sum) / (n - 2);
}

void ValueMeanSd(const std::uint16_t* p, int step, double* meanOut, double* sdOut, int n) {
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < n; ++i) {
        const double v = p[static_cast<std::ptrdiff_t>(i) * step];
        sum += v;
        squares += v * v;
    }
    *meanOut = n > 0 ? sum / n : 0.0;
    const double variance = n > 1 ? (squares - sum * sum / n) / (n - 1) : 0.0;
    *sdOut = variance > 0.0 ? std::sqrt(variance) : 0.0;
}

double AlternateSd(const std::uint16_t* values, int n) {
    double mean = 0.0, sd = 0.0;
    ValueMeanSd(values, 2, &mean, &sd, (n + 1) / 2);
    return sd;
}

double ProfileRelativeSlope(const std::uint16_t* first, const std::uint16_t* second, int step, int count) {
    SLinearFit fit;
    SevenSampleMedians(first, second, step, count, [&](int i, std::int32_t median) { fit.Add(i - 3, median); });
    if (fit.count == 0)
        return 0.0;
    const double slope = LeastSquaresSlope(fit);
    const double intercept = (fit.sumY - fit.sumX * slope) / fit.count;
    return intercept != 0.0 ? -slope / intercept : 0.0;
}

double ProfileSumRatio(const std::uint16_t* p, const std::uint16_t* q, const std::uint16_t* r, const std::uint16_t* s,
                       int step, int count) {
    double first = 0.0, second = 0.0;
    SevenSampleMedians(p, q, step, count, [&](int, std::int32_t median) { first += median; });
    SevenSampleMedians(r, s, step, count, [&](int, std::int32_t median) { second += median; });
    return second != 0.0 ? first / second : 0.0;
}

double ProfileRatio2(const std::uint16_t* p, const std::uint16_t* q, int pqStep, const std::uint16_t* r,
                     const std::uint16_t* s, int rsStep, int count) {
    double first = 0.0, second = 0.0;
    SevenSampleMedians(p, q, pqStep, count, [&](int, std::int32_t median) { first += median; });
    SevenSampleMedians(r, s, rsStep, count, [&](int, std::int32_t median) { second += median; });
    return second != 0.0 ? first / second : 0.0;
}

double ProfileRatio(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c, const std::uint16_t* d,
                    double factor, int step, int count) {
    const int n = count - 6;
    if (n <= 0)
        return 0.0;
    double s1 = 0.0, s2 = 0.0;
    SevenSampleMedians(a, b, step, count, [&](int, std::int32_t median) { s1 += median; });
    SevenSampleMedians(c, d, step, count, [&](int, std::int32_t median) { s2 += median; });
    if (s1 == 0.0)
        return 0.0;
    return (s2 / n + s1 / n * factor) / (s1 / n);
}

void ProfileSum7(const std::uint16_t* frame, std::uint32_t* sum, std::uint32_t* count, int firstLine, int endLine,
                 int endColumn, int stride) {
    for (int line = firstLine; line < endLine; ++line) {
        const std::uint16_t* row = frame + static_cast<std::ptrdiff_t>(line) * stride;
        std::int32_t window[7];
        for (int i = 0; i < endColumn; ++i) {
            window[i % 7] = row[i];
            if (i >= 6) {
                *sum += static_cast<std::uint32_t>(MedianOfValues(window, 7));
                ++*count;
            }
        }
    }
}

double RobustNormalisedDifference(const std::uint16_t* p, int stride, const std::uint16_t* q, const std::uint16_t* r,
                                  double factor, int n) {
    if (n <= 0)
        return 0.0;
    double last[3] = {};
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = MedianOf3(p[i], p[i + stride], p[i + 2 * static_cast<std::ptrdiff_t>(stride)]);
        const double d = static_cast<double>(q[i]) - static_cast<double>(r[i]);
        last[i % 3] = t != 0.0 ? (d - factor * t) / t : 0.0;
        if (i >= 2)
            sum += std::max(std::min(last[0], last[1]), std::min(std::max(last[0], last[1]), last[2]));
    }
    return sum / n;
}

double ChannelMean4(int rows, const std::uint16_t* values, int columns, int stride) {
    double sums[4] = {};
    std::int64_t counts[4] = {};
    for (int r = 0; r < rows; ++r) {
        const std::uint16_t* row = values + static_cast<std::ptrdiff_t>(r) * stride;
        for (int c = 2; c + 2 < columns; ++c) {
            const int ch = (r & 1) * 2 + (c & 1);
            sums[ch] += MedianOf3(row[c - 2], row[c], row[c + 2]);
            ++counts[ch];
        }
    }
    double mean = 0.0;
    for (int ch = 0; ch < 4; ++ch)
        mean += counts[ch] ? sums[ch] / static_cast<double>(counts[ch]) / 4.0 : 0.0;
    return mean;
}

double ChannelMeanRatio(int rows, const std::uint16_t* numerator, const std::uint16_t* divisor, int columns,
                        int stride) {
    const double below = ChannelMean4(rows, divisor, columns, stride);
    return below != 0.0 ? ChannelMean4(rows, numerator, columns, stride) / below : 1.0;
}

double HistogramMean(const std::uint32_t* histogram) {
    double weighted = 0.0, total = 0.0;
    for (int i = 0; i < 65536; ++i) {
        weighted += static_cast<double>(i) * histogram[i];
        total += histogram[i];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

double HistogramVariance(const std::uint32_t* histogram) {
    double sum = 0.0, squares = 0.0, n = 0.0;
    for (int i = 0; i < 65536; ++i) {
        const double x = i / 65535.0;
        sum += x * histogram[i];
        squares += x * x * histogram[i];
        n += histogram[i];
    }
    if (n < 2.0)
        return 0.0;
    return (squares - sum * sum / n) / (n - 1.0) * 4294836225.0;
}

std::uint64_t HistogramSumFrom(const std::uint32_t* histogram, int start) {
    std::uint64_t total = 0;
    for (int i = std::max(start, 0); i < 65536; ++i)
        total += histogram[i];
    return total;
}

std::uint64_t HistogramSum(const std::uint32_t* histogram) {
    return HistogramSumFrom(histogram, 0);
}

int ComputeBlockChannelStats(std::uint16_t* out, int phase, int blockRows, int stride, int blocksPerRow,
                             int blockSize, const std::uint16_t* frame, int mode) {
    for (int by = 0; by < blockRows; ++by) {
        for (int bx = 0; bx < blocksPerRow; ++bx) {
            std::uint64_t sums[4] = {}, squares[4] = {}, counts[4] = {};
            for (int r = by * blockSize; r < (by + 1) * blockSize; ++r) {
                const std::uint16_t* row = frame + static_cast<std::ptrdiff_t>(r) * stride;
                for (int c = bx * blockSize; c < (bx + 1) * blockSize; ++c) {
                    const std::uint32_t channel = ChannelOf(r, c, phase);
                    const std::uint64_t v = mode == 0 ? MedianOf3(row[c - 2], row[c], row[c + 2]) : row[c];
                    sums[channel] += v;
                    squares[channel] += v * v;
                    ++counts[channel];
                }
            }
            std::uint16_t* result = out + (static_cast<std::size_t>(by) * blocksPerRow + bx) * 4;
            for (int ch = 0; ch < 4; ++ch) {
                const double n = static_cast<double>(counts[ch]);
                if (mode <= 1) {
                    result[ch] = counts[ch] ? static_cast<std::uint16_t>(sums[ch] / counts[ch]) : 0;
                    continue;
                }
                double variance = 0.0;
                if (counts[ch] > 1)
                    variance = (static_cast<double>(squares[ch]) -
                                static_cast<double>(sums[ch]) * static_cast<double>(sums[ch]) / n) /
                               (n - 1.0);
                if (mode == 3)
                    variance *= 100.0;
                result[ch] = static_cast<std::uint16_t>(std::min(std::sqrt(std::max(variance, 0.0)), 65535.0));
            }
        }
    }
    return blockRows * blockSize;
}

void EqualiseBlockChannels(std::uint16_t* values, int blocks, int blocksPerRow, double factor) {
    (void)blocksPerRow;
    if (blocks <= 0)
        return;
    double channelMean[4];
    double overall = 0.0;
    for (int ch = 0; ch < 4; ++ch) {
        std::uint64_t sum = 0;
        for (int b = 0; b < blocks; ++b)
            sum += values[static_cast<std::size_t>(b) * 4 + ch];
        channelMean[ch] = static_cast<double>((sum + static_cast<std::uint64_t>(blocks) / 2) / blocks);
        overall += channelMean[ch] / 4.0;
    }
    for (int b = 0; b < blocks; ++b) {
        std::uint16_t* v = values + static_cast<std::size_t>(b) * 4;
        const double blockMean = (static_cast<double>(v[0]) + v[1] + v[2] + v[3]) / 4.0;
        for (int ch = 0; ch < 4; ++ch) {
            const double share = blockMean > 0.0 ? v[ch] / blockMean : 0.0;
            const double target = overall > 0.0 ? channelMean[ch] / overall : 0.0;
            const double result = share > 0.0 ? 32768.0 * (share + factor * (target - share)) / share : 0.0;
            v[ch] = static_cast<std::uint16_t>(std::clamp(result, 0.0, 65535.0));
        }
    }
}

void InterpolateBlockGrid(const std::uint16_t* grid, std::uint16_t* frame, int rowStride, int width, int height,
                          int cellsX, int cellsY) {
    if (cellsX <= 0 || cellsY <= 0)
        return;
    const int originRow = FloorEven(height / 2 - cellsY * 100 / 2);
    const int originColumn = FloorEven(width / 2 - cellsX * 100 / 2);
    auto cell = [&](int i, int k, int ch) -> std::int32_t {
        return grid[(static_cast<std::size_t>(i) * cellsX + k) * 4 + ch];
    };
    // The cell index at or before a position and the offset from it (0 outside the grid).
    auto locate = [](int position, int origin, int cells, int* index, int* offset) {
        const int d = position - origin;
        if (d <= 0) {
            *index = 0;
            *offset = 0;
        } else if (d >= (cells - 1) * 100) {
            *index = cells - 1;
            *offset = 0;
        } else {
            *index = d / 100;
            *offset = d % 100;
        }
    };
    for (int r = 0; r < height; ++r) {
        int i = 0, dr = 0;
        locate(r, originRow, cellsY, &i, &dr);
        const int i1 = std::min(i + 1, cellsY - 1);
        std::uint16_t* row = frame + static_cast<std::ptrdiff_t>(r) * rowStride;
        for (int c = 0; c < width; ++c) {
            int k = 0, dc = 0;
            locate(c, originColumn, cellsX, &k, &dc);
            const int k1 = std::min(k + 1, cellsX - 1);
            const int ch = (r & 1) * 2 + (c & 1);
            const std::int32_t left = cell(i, k, ch) + (cell(i1, k, ch) - cell(i, k, ch)) * dr / 100;
            const std::int32_t right = cell(i, k1, ch) + (cell(i1, k1, ch) - cell(i, k1, ch)) * dr / 100;
            const std::int32_t gain = left + (right - left) * dc / 100;
            const std::uint32_t product = static_cast<std::uint32_t>(gain) * row[c];
            row[c] = product < (1u << 29) ? std::uint16_t{16384}
                     : product >= (1u << 31) ? std::uint16_t{65535}
                                             : static_cast<std::uint16_t>(product >> 15);
        }
    }
}

bool Solve2x2(double a, double b, double c, double d, double e, double f, double* x1Out, double* x2Out) {
    const double det = a * e - b * d;
    if (det >= -1e-15 && det <= 1e-15)
        return false;
    *x1Out = (c * e - b * f) / det;
    *x2Out = (a * f - c * d) / det;
    return true;
}

double PolynomialLevel(const double coefficients[8], double x) {
    const double t = x / 65535.0;
    double sum = 0.0;
    for (int i = 7; i >= 0; --i)
        sum = sum * t + coefficients[i];
    return 65535.0 * sum;
}

double TableLookup17(const std::uint16_t* table, double x, double y) {
    const int ix = std::clamp(static_cast<int>(std::floor(x)), 0, 15);
    const int iy = std::clamp(static_cast<int>(std::floor(y)), 0, 15);
    const double fx = x - ix, fy = y - iy;
    auto at = [&](int row, int column) -> double { return table[row * 17 + column]; };
    const double top = at(iy, ix) + (at(iy, ix + 1) - at(iy, ix)) * fx;
    const double bottom = at(iy + 1, ix) + (at(iy + 1, ix + 1) - at(iy + 1, ix)) * fx;
    return std::clamp(top + (bottom - top) * fy, 0.0, 65535.0);
}

void LinearModelToCodes(std::uint16_t quad[4], int column, int row, double verticalCte, double verticalLoss,
                        double horizontalCte, double horizontalLoss, double crossTalk) {
    const double g = -row * verticalCte;
    const double k = -(crossTalk + column * horizontalCte);
    double e = 1.0;
    if (horizontalLoss > 0.0)
        e += column * horizontalLoss;
    if (verticalLoss > 0.0)
        e += row * verticalLoss;
    const double j = e - g - k;
    const std::uint16_t before[4] = {quad[0], quad[1], quad[2], quad[3]};
    for (int i = 0; i < 4; ++i) {
        const double v = j * before[i] + k * before[i ^ 1] + g * before[i ^ 2];
        quad[i] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
    }
}

int CollectCluster(const std::uint8_t* bitmap, int column, int row, int bytesPerRow, int ringRows, int* count,
                   int limit, std::int32_t* items) {
    const int width = bytesPerRow * 8;
    auto ringRow = [&](int r) { return ((r % ringRows) + ringRows) % ringRows; };
    auto isSet = [&](int c, int r) {
        return c >= 0 && c < width &&
               (bitmap[static_cast<std::size_t>(ringRow(r)) * bytesPerRow + c / 8] & (0x80 >> (c & 7))) != 0;
    };
    // A pixel is taken once per ring position, so a tall cluster cannot meet itself again.
    auto taken = [&](int c, int r, int n) {
        for (int i = 0; i < n; ++i)
            if (items[2 * i] == c && ringRow(items[2 * i + 1]) == ringRow(r))
                return true;
        return false;
    };
    int n = 0;
    if (limit > 0 && ringRows > 0 && isSet(column, row)) {
        items[0] = column;
        items[1] = row;
        n = 1;
        // The collected items double as the queue of pixels still to explore.
        for (int next = 0; next < n && n < limit; ++next) {
            const int px = items[2 * next], py = items[2 * next + 1];
            for (int dy = -1; dy <= 1 && n < limit; ++dy)
                for (int dx = -1; dx <= 1 && n < limit; ++dx)
                    if (isSet(px + dx, py + dy) && !taken(px + dx, py + dy, n)) {
                        items[2 * n] = px + dx;
                        items[2 * n + 1] = py + dy;
                        ++n;
                    }
        }
    }
    *count = n;
    return n;
}

int CollectClusterInBitmap(std::uint8_t* bitmap, int width, int height, int x, int y, std::int32_t* xs,
                           std::int32_t* ys, int limit) {
    if (x < 0 || y < 0 || x >= width || y >= height || !bitmap[static_cast<std::size_t>(y) * width + x])
        return 0;
    std::vector<std::pair<int, int>> pending{{x, y}};
    bitmap[static_cast<std::size_t>(y) * width + x] = 0;
    int count = 0;
    while (!pending.empty() && count < limit) {
        const auto [px, py] = pending.back();
        pending.pop_back();
        xs[count] = px;
        ys[count] = py;
        ++count;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = px + dx, ny = py + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    continue;
                std::uint8_t& bit = bitmap[static_cast<std::size_t>(ny) * width + nx];
                if (bit) {
                    bit = 0;
                    pending.emplace_back(nx, ny);
                }
            }
    }
    // What was found but not collected stays set for a later call.
    for (const auto& [px, py] : pending)
        bitmap[static_cast<std::size_t>(py) * width + px] = 1;
    return count;
}

namespace {

inline void StatSort(std::uint16_t& a, std::uint16_t& b) {
    const std::uint16_t lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

// Median of seven values by a sorting network (branch-free, so loops over a row vectorise).
inline std::uint16_t StatMedian7(std::uint16_t v0, std::uint16_t v1, std::uint16_t v2, std::uint16_t v3,
                                 std::uint16_t v4, std::uint16_t v5, std::uint16_t v6) {
    StatSort(v0, v6), StatSort(v2, v3), StatSort(v4, v5);
    StatSort(v0, v2), StatSort(v1, v4), StatSort(v3, v6);
    StatSort(v0, v1), StatSort(v2, v5), StatSort(v3, v4);
    StatSort(v1, v2), StatSort(v4, v6);
    StatSort(v2, v3), StatSort(v4, v5);
    StatSort(v1, v2), StatSort(v3, v4), StatSort(v5, v6);
    return v3;
}

}  // namespace

void ColumnMedian7Levels(const std::uint16_t* frame, int stride, int top, int left, int bottom, int right,
                         std::int32_t* levels) {
    const int rows = bottom - top, n = right - left;
    if (n <= 0) return;
    std::fill(levels + left, levels + right, 0);
    if (rows < 7) return;
    // Row by row, so that the medians of a whole row run as one vectorised loop.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(n), 0);
    for (int y = top + 6; y < bottom; ++y) {
        const std::uint16_t* p[7];
        for (int k = 0; k < 7; ++k) p[k] = frame + static_cast<std::size_t>(y - 6 + k) * stride + left;
        std::uint32_t* s = sums.data();
        for (int c = 0; c < n; ++c) s[c] += StatMedian7(p[0][c], p[1][c], p[2][c], p[3][c], p[4][c], p[5][c], p[6][c]);
    }
    for (int c = 0; c < n; ++c) levels[left + c] = static_cast<std::int32_t>(sums[c] / (rows - 6));
}
