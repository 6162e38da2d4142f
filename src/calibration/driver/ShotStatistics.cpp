#include "calibration/driver/ShotStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

void StatsAppend(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void StatsAppend(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// Writes text through the report output, or to the "D_" file; true through the report.
bool StatsWriteReport(CCameraCalibration& calibration, const char* name, const std::string& text, bool append) {
    std::FILE* file = nullptr;
    if (OpenCalibrationReport(calibration, name, file, append ? "a" : "w")) {
        calibration.WriteSection(text.data(), static_cast<std::uint32_t>(text.size()), 0);
        calibration.CloseSection(0);
        return true;
    }
    if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return false;
}

// Appends "%d".
void StatsAppendInt(std::string& out, long long v) {
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    const bool negative = v < 0;
    unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
}

// Appends "%.2f" of a value (printf's own formatting near a tie and outside the plain range).
void StatsAppendFixed2(std::string& out, double x) {
    const double y = x * 100.0;
    const double whole = std::floor(y);
    const double fraction = y - whole;
    if (!(x >= 0.0 && x < 1e9) || std::fabs(fraction - 0.5) < 1e-6) {
        StatsAppend(out, "%.2f", x);
        return;
    }
    const auto n = static_cast<unsigned long long>(fraction > 0.5 ? whole + 1.0 : whole);
    StatsAppendInt(out, static_cast<long long>(n / 100));
    const char digits[3] = {'.', static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
    out.append(digits, 3);
}

// Appends "\t%d\t%.2f\t%.2f\t%.2f\t%.2f" (without the first tab when `first`).
void StatsAppendGroup(std::string& out, bool first, int index, double a, double b, double c, double d) {
    if (!first) out += '\t';
    StatsAppendInt(out, index);
    for (double v : {a, b, c, d}) {
        out += '\t';
        StatsAppendFixed2(out, v);
    }
}

struct StatsMoments {
    std::uint64_t sum = 0;
    std::uint64_t squares = 0;
    std::uint64_t count = 0;
    double Mean() const { return count ? static_cast<double>(sum) / static_cast<double>(count) : 0.0; }
    double Deviation() const {
        if (count == 0) return 0.0;
        const double n = static_cast<double>(count);
        const double mean = static_cast<double>(sum) / n;
        const double v = static_cast<double>(squares) / n - mean * mean;
        return v > 0 ? std::sqrt(v) : 0.0;
    }
};

std::uint16_t StatsMedian3(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Squares of a whole group of four columns are stored as columns 0, 2, 1, 3 (the order the
// vector multiply gives them); those of a last, partial group in plain order.
std::size_t StatsSquareIndex(std::size_t column, std::size_t columns) {
    static constexpr std::size_t kOrder[4] = {0, 2, 1, 3};
    return (column | 3) >= columns ? column : (column & ~std::size_t{3}) | kOrder[column & 3];
}

// Adds one row to the column sums and squares, and gives its sums and squares by phase (even
// and odd offset from the row's start).
void StatsAccumulateRow(const std::uint16_t* row, std::size_t columns, std::uint32_t* sums, std::uint64_t* squares,
                        std::uint64_t rowSums[2], std::uint64_t rowSquares[2]) {
    std::size_t c = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i rowSum = zero;               // 32-bit lanes: phases 0, 1, 0, 1
    __m128i rowSquare0 = zero, rowSquare1 = zero;  // 64-bit lanes of phase 0 and of phase 1
    for (; c + 8 <= columns; c += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        const __m128i lo = _mm_unpacklo_epi16(v, zero);
        const __m128i hi = _mm_unpackhi_epi16(v, zero);
        __m128i* s = reinterpret_cast<__m128i*>(sums + c);
        _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), lo));
        _mm_storeu_si128(s + 1, _mm_add_epi32(_mm_loadu_si128(s + 1), hi));
        rowSum = _mm_add_epi32(rowSum, _mm_add_epi32(lo, hi));
        const __m128i lo0 = _mm_mul_epu32(lo, lo);
        const __m128i lo1 = _mm_mul_epu32(_mm_srli_epi64(lo, 32), _mm_srli_epi64(lo, 32));
        const __m128i hi0 = _mm_mul_epu32(hi, hi);
        const __m128i hi1 = _mm_mul_epu32(_mm_srli_epi64(hi, 32), _mm_srli_epi64(hi, 32));
        __m128i* q = reinterpret_cast<__m128i*>(squares + c);
        _mm_storeu_si128(q, _mm_add_epi64(_mm_loadu_si128(q), lo0));
        _mm_storeu_si128(q + 1, _mm_add_epi64(_mm_loadu_si128(q + 1), lo1));
        _mm_storeu_si128(q + 2, _mm_add_epi64(_mm_loadu_si128(q + 2), hi0));
        _mm_storeu_si128(q + 3, _mm_add_epi64(_mm_loadu_si128(q + 3), hi1));
        rowSquare0 = _mm_add_epi64(rowSquare0, _mm_add_epi64(lo0, hi0));
        rowSquare1 = _mm_add_epi64(rowSquare1, _mm_add_epi64(lo1, hi1));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), rowSum);
    alignas(16) std::uint64_t q0[2], q1[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(q0), rowSquare0);
    _mm_store_si128(reinterpret_cast<__m128i*>(q1), rowSquare1);
    rowSums[0] = std::uint64_t{lanes[0]} + lanes[2];
    rowSums[1] = std::uint64_t{lanes[1]} + lanes[3];
    rowSquares[0] = q0[0] + q0[1];
    rowSquares[1] = q1[0] + q1[1];
#endif
    for (; c < columns; ++c) {
        const std::uint64_t v = row[c];
        sums[c] += static_cast<std::uint32_t>(v);
        squares[StatsSquareIndex(c, columns)] += v * v;
        rowSums[c & 1] += v;
        rowSquares[c & 1] += v * v;
    }
}

}  // namespace

bool MeasureBlockGrid(const CCameraCalibration& calibration, std::uint16_t* out,
                               const std::uint16_t* samples, int blockColumns, int blockRows, int blockSize,
                               int mode, int* firstColumn, int* firstRow) {
    const SensorGeometry& g = calibration.sensorGeometry;
    if (out == nullptr || samples == nullptr || blockColumns <= 0 || blockRows <= 0 || blockSize <= 0) return false;
    const std::int64_t fc = (g.columnMarkA > 0 ? std::int64_t{g.columnMarkA} : (std::int64_t{g.width} + g.left - g.right) / 2) -
                            std::int64_t{blockColumns} * blockSize / 2;
    const std::int64_t fr = (std::int64_t{g.height} + g.top - g.bottom) / 2 - std::int64_t{blockRows} * blockSize / 2;
    if (firstColumn != nullptr) *firstColumn = static_cast<int>(fc);
    if (firstRow != nullptr) *firstRow = static_cast<int>(fr);
    // Mode 0 reads two samples to each side of the grid.
    const std::int64_t w = g.width, h = g.height;
    const std::int64_t start = fr * w + fc - 2;
    const std::int64_t last = (fr + std::int64_t{blockRows} * blockSize - 1) * w + fc + std::int64_t{blockColumns} * blockSize + 1;
    if (fc < 0 || fr < 0 || fc + std::int64_t{blockColumns} * blockSize > w || fr + std::int64_t{blockRows} * blockSize > h ||
        start < 0 || last >= w * h)
        return false;
    const int phase = static_cast<int>((fc & 1) | ((fr & 1) << 1));
    ComputeBlockChannelStats(out, phase, blockRows, g.width, blockColumns, blockSize,
                             samples + static_cast<std::size_t>(fr * w + fc), mode);
    return true;
}

std::string FormatChannelTables(const std::uint16_t* values, int blockColumns, int blockRows, const char* title) {
    static const char* const kHeadings[4] = {"Red\n", "Green1\n", "Green2\n", "Blue\n"};
    std::string text;
    if (title != nullptr) {
        text += title;
        text += '\n';
    }
    const bool transposed = blockColumns >= 256 && blockRows <= 255;
    const int lines = transposed ? blockColumns : blockRows;
    const int perLine = transposed ? blockRows : blockColumns;
    for (int ch = 0; ch < 4; ++ch) {
        if (title != nullptr) text += kHeadings[ch];
        for (int l = 0; l < lines; ++l) {
            for (int k = 0; k < perLine; ++k) {
                const int column = transposed ? l : k;
                const int row = transposed ? k : l;
                if (k > 0) text += '\t';
                StatsAppend(text, "%d", values[(static_cast<std::size_t>(row) * blockColumns + column) * 4 + ch]);
            }
            text += '\n';
        }
        text += '\n';
    }
    return text;
}

bool WriteBlockGridText(const char* name, CCameraCalibration& calibration, const std::uint16_t* values,
                        int blockColumns, int blockRows, bool append, const char* title) {
    if (values == nullptr || blockColumns <= 0 || blockRows <= 0) return false;
    return StatsWriteReport(calibration, name, FormatChannelTables(values, blockColumns, blockRows, title), append);
}

bool WriteBlockStatisticsReports(CCameraCalibration& calibration, const char* name, const std::uint16_t* samples) {
    const SensorGeometry& g = calibration.sensorGeometry;
    const int rows = (g.height - g.bottom - g.top) / 50;
    const int columns = ((g.width - g.right - g.left) / 50) & ~1;
    if (rows <= 0 || columns <= 0) return false;
    std::vector<std::uint16_t> values(static_cast<std::size_t>(rows) * columns * 4);
    static const struct {
        int mode;
        const char* title;
    } kTables[3] = {{0, "Median3 average"}, {1, "Average"}, {3, "StdDev x 10"}};
    bool through = true;
    for (int t = 0; t < 3; ++t) {
        if (!MeasureBlockGrid(calibration, values.data(), samples, columns, rows, 50, kTables[t].mode, nullptr,
                                       nullptr))
            return false;
        through = WriteBlockGridText(name, calibration, values.data(), columns, rows, t > 0, kTables[t].title) && through;
    }
    return through;
}

std::string FormatRowColumnStatistics(const CCameraCalibration& calibration, const std::uint16_t* samples) {
    const SensorGeometry& g = calibration.sensorGeometry;
    std::string text =
        "Row\tRow mean R\tRow mean G1\tRow mean G2\tRow mean B\tRow\tRow stdDev R\tRow stdDev G1\tRow stdDev G2\tRow stdDev B"
        "\tCol\tCol mean R\tCol mean G1\tCol mean G2\tCol mean B\tCol\tCol stdDev R\tCol stdDev G1\tCol stdDev G2\tCol stdDev B"
        "\tCol\tCol top R\tCol top G1\tCol top G2\tCol top B\tCol\tCol hi R\tCol hi G1\tCol hi G2\tCol hi B"
        "\tCol\tCol middle R\tCol middle G1\tCol middle G2\tCol middle B\tCol\tCol lo R\tCol lo G1\tCol lo G2\tCol lo B"
        "\tCol\tCol bottom R\tCol bottom G1\tCol bottom G2\tCol bottom B\n";
    const int width = g.width, height = g.height;
    const int top = (std::max(g.top, 0) + 1) & ~1;
    const int left = (std::max(g.left, 0) + 1) & ~1;
    const int bottom = std::min(height - g.bottom, height) & ~1;
    const int right = std::min(width - g.right, width) & ~1;
    if (samples == nullptr || width <= 0 || height <= 0 || bottom <= top || right <= left) return text;
    const auto columns = static_cast<std::size_t>(right - left);
    const int activeHeight = bottom - top;
    const int segment = (activeHeight / 5) & ~1;
    // Column moments by row parity, accumulated row by row (32-bit sums: at most 65535 rows of
    // 16-bit samples; 64-bit squares stored in the order of StatsSquareIndex). The running
    // sums are kept at every segment boundary so that the segment means are their differences.
    std::vector<std::uint32_t> sums(2 * columns, 0);
    std::vector<std::uint64_t> squares(2 * columns, 0);
    std::vector<std::uint32_t> marks(6 * 2 * columns, 0);
    int nextMark = 1;
    // Row moments: two phases per row.
    std::vector<StatsMoments> rowMoments(static_cast<std::size_t>(height) * 2);
    for (int r = top; r < bottom; ++r) {
        if (segment > 0 && nextMark <= 5 && r == top + nextMark * segment) {
            std::copy(sums.begin(), sums.end(), marks.begin() + static_cast<std::ptrdiff_t>(nextMark * 2 * columns));
            ++nextMark;
        }
        const std::uint16_t* row = samples + static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + left;
        const std::size_t parity = static_cast<std::size_t>((r - top) & 1);
        std::uint64_t rs[2] = {0, 0}, rq[2] = {0, 0};
        StatsAccumulateRow(row, columns, sums.data() + parity * columns, squares.data() + parity * columns, rs, rq);
        for (int p = 0; p < 2; ++p) {
            StatsMoments& m = rowMoments[static_cast<std::size_t>(r) * 2 + static_cast<std::size_t>(p)];
            m.sum = rs[p], m.squares = rq[p], m.count = (columns + 1 - static_cast<std::size_t>(p)) / 2;
        }
    }
    if (segment > 0 && nextMark <= 5 && bottom == top + nextMark * segment) {
        std::copy(sums.begin(), sums.end(), marks.begin() + static_cast<std::ptrdiff_t>(nextMark * 2 * columns));
        ++nextMark;
    }
    const std::uint64_t perParity[2] = {static_cast<std::uint64_t>(activeHeight + 1) / 2,
                                        static_cast<std::uint64_t>(activeHeight) / 2};
    auto columnMoments = [&](int column, int parity) {
        StatsMoments m;
        const std::size_t c = static_cast<std::size_t>(column - left);
        m.sum = sums[static_cast<std::size_t>(parity) * columns + c];
        m.squares = squares[static_cast<std::size_t>(parity) * columns + StatsSquareIndex(c, columns)];
        m.count = perParity[parity];
        return m;
    };
    auto segmentMean = [&](int column, int parity, int seg) {
        const std::size_t c = static_cast<std::size_t>(parity) * columns + static_cast<std::size_t>(column - left);
        const std::uint32_t a = marks[static_cast<std::size_t>(seg) * 2 * columns + c];
        const std::uint32_t b = marks[static_cast<std::size_t>(seg + 1) * 2 * columns + c];
        const double n = segment / 2;
        return n > 0 ? static_cast<double>(b - a) / n : 0.0;
    };
    const int begin = std::min(top, left) + 1;
    text.reserve(text.size() + static_cast<std::size_t>(std::max(bottom, right) / 2) * 400);
    const int edge = std::max(bottom, right);
    for (int i = begin; i + 1 < edge; i += 2) {
        if (i >= top && i + 1 < bottom) {
            const StatsMoments& a0 = rowMoments[static_cast<std::size_t>(i) * 2];
            const StatsMoments& a1 = rowMoments[static_cast<std::size_t>(i) * 2 + 1];
            const StatsMoments& b0 = rowMoments[static_cast<std::size_t>(i + 1) * 2];
            const StatsMoments& b1 = rowMoments[static_cast<std::size_t>(i + 1) * 2 + 1];
            StatsAppendGroup(text, true, i, a0.Mean(), a1.Mean(), b0.Mean(), b1.Mean());
            StatsAppendGroup(text, false, i, a0.Deviation(), a1.Deviation(), b0.Deviation(), b1.Deviation());
        } else {
            text += "\t\t\t\t\t\t\t\t\t";
        }
        if (i >= left && i + 1 < right) {
            const StatsMoments a0 = columnMoments(i, 0), a1 = columnMoments(i, 1);
            const StatsMoments b0 = columnMoments(i + 1, 0), b1 = columnMoments(i + 1, 1);
            StatsAppendGroup(text, false, i, a0.Mean(), a1.Mean(), b0.Mean(), b1.Mean());
            StatsAppendGroup(text, false, i, a0.Deviation(), a1.Deviation(), b0.Deviation(), b1.Deviation());
            for (int seg = 0; seg < 5; ++seg)
                StatsAppendGroup(text, false, i, segmentMean(i, 0, seg), segmentMean(i, 1, seg), segmentMean(i + 1, 0, seg),
                                 segmentMean(i + 1, 1, seg));
        }
        text += '\n';
    }
    return text;
}

bool WriteRowColumnStatistics(const char* name, CCameraCalibration& calibration, const std::uint16_t* samples) {
    if (samples == nullptr) return false;
    return StatsWriteReport(calibration, name, FormatRowColumnStatistics(calibration, samples), false);
}

std::string ProfileHighPassName(const char* name) {
    const std::string_view text = name != nullptr ? name : "";
    const std::size_t dot = std::min(text.find('.'), text.size());
    std::string result(text.substr(0, dot));
    result += '2';
    result += text.substr(dot);
    return result;
}

bool WriteColumnProfileReport(const char* name, const std::uint16_t* samples, CCameraCalibration& calibration) {
    const SensorGeometry& g = calibration.sensorGeometry;
    const int b = (g.height - g.bottom - g.top) / 20;
    const int a = ((g.width - g.right - g.left) / 20) & ~1;
    if (samples == nullptr || b <= 0 || a < b) return false;
    std::vector<std::uint16_t> blocks(static_cast<std::size_t>(a) * b * 4);
    if (!MeasureBlockGrid(calibration, blocks.data(), samples, a, b, 20, 0, nullptr, nullptr)) return false;
    constexpr int kLines = 50;
    std::vector<std::uint16_t> profile(static_cast<std::size_t>(kLines) * b * 4);
    for (int j = 0; j < kLines; ++j)
        for (int d = 0; d < b; ++d) {
            const int row = std::min(std::max(d - 25 + j, 0), b - 1);
            const int column = d + a - b;
            for (int ch = 0; ch < 4; ++ch)
                profile[(static_cast<std::size_t>(j) * b + d) * 4 + ch] =
                    blocks[(static_cast<std::size_t>(row) * a + column) * 4 + ch];
        }
    const bool first = WriteBlockGridText(name, calibration, profile.data(), b, kLines, false, nullptr);
    std::vector<std::uint16_t> high(profile.size());
    auto at = [&](int j, int d, int ch) {
        d = std::min(std::max(d, 0), b - 1);
        return static_cast<std::int64_t>(profile[(static_cast<std::size_t>(j) * b + d) * 4 + ch]);
    };
    for (int j = 0; j < kLines; ++j)
        for (int d = 0; d < b; ++d)
            for (int ch = 0; ch < 4; ++ch) {
                std::int64_t s = 0, t = 0;
                int sides = 0;
                for (int k = d - 5; k <= d + 5; ++k) s += at(j, k, ch);
                if (j >= 8) {
                    for (int k = d - 5; k <= d + 5; ++k) t += at(j - 8, k, ch);
                    ++sides;
                }
                if (j <= 41) {
                    for (int k = d - 5; k <= d + 5; ++k) t += at(j + 8, k, ch);
                    ++sides;
                }
                if (sides == 1) t *= 2;
                const double v = static_cast<double>(s) / 11.0 - static_cast<double>(t) / 22.0 + 32768.0;
                high[(static_cast<std::size_t>(j) * b + d) * 4 + ch] =
                    static_cast<std::uint16_t>(std::min(std::max(v, 0.0), 65535.0));
            }
    const std::string highName = ProfileHighPassName(name);
    const bool second = WriteBlockGridText(highName.c_str(), calibration, high.data(), b, kLines, false, nullptr);
    return first && second;
}

bool WriteBinnedShotReport(CCameraCalibration& calibration, const char* name, const std::uint16_t* samples) {
    const SensorGeometry& g = calibration.sensorGeometry;
    if (samples == nullptr || name == nullptr || g.width <= 0 || g.height <= 0) return false;
    const int width = g.width;
    const int top = std::max(g.top, 0), left = std::max(g.left, 0);
    const int bottom = g.height - std::max(g.bottom, 0), right = width - std::max(g.right, 0);
    if (bottom - top < 4 || right - left < 4) return false;
    // The readout halves: [left, meet) and [meet, right) when the sensor has two.
    int halves[2][2] = {{left, right}, {0, 0}};
    int halfCount = 1;
    if (g.columnMarkA > left + 4 && g.columnMarkA < right - 4) {
        halves[0][1] = g.columnMarkA;
        halves[1][0] = g.columnMarkA;
        halves[1][1] = right;
        halfCount = 2;
    }
    auto sample = [&](int row, int column) {
        return samples[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column)];
    };
    std::vector<std::uint16_t> binned;
    binned.reserve(static_cast<std::size_t>((bottom - top) / 4) * static_cast<std::size_t>((right - left) / 4 + 2));
    for (int y = top; y + 4 <= bottom; y += 4)
        for (int h = 0; h < halfCount; ++h) {
            const int from = halves[h][0], to = halves[h][1];
            for (int x = from; x + 4 <= to; x += 4) {
                // One sample of each colour of the cell at (x + 1, y + 1): plain at the half's
                // borders, else the median of it and its same-colour neighbours two columns away.
                std::uint32_t sum = 0;
                const bool border = x - 2 < from || x + 4 + 2 > to;
                for (int dy = 1; dy <= 2; ++dy)
                    for (int dx = 1; dx <= 2; ++dx) {
                        const int r = y + dy, c = x + dx;
                        sum += border ? sample(r, c) : StatsMedian3(sample(r, c - 2), sample(r, c), sample(r, c + 2));
                    }
                binned.push_back(static_cast<std::uint16_t>(sum / 4));
            }
        }
    if (!calibration.OpenSection(name, 1, 0)) return false;
    calibration.WriteSection(binned.data(), static_cast<std::uint32_t>(binned.size() * 2), 0);
    calibration.CloseSection(0);
    return true;
}
