#include "raw/corrections/SensorStatsReport.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "raw/corrections/SensorGeometry.h"

namespace {

constexpr int kCacheColumns = 16;
constexpr int kListEntries = 10;
constexpr int kBrightEntries = 25;
constexpr std::size_t kBrightKept = 1000;

// Appends formatted text within the report buffer.
void Append(char* text, const char* format, ...) {
    const std::size_t used = strnlen(text, kSensorReportBufferSize - 1);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, kSensorReportBufferSize - used, format, args);
    va_end(args);
}

double Noise(double sum, double squares, double n) {
    if (n < 2)
        return 0.0;
    const double var = (squares - sum * sum / n) / (n - 1);
    return var > 0 ? std::sqrt(var) : 0.0;
}

// Entries " (position: value)" by decreasing absolute value, at most ten: value i has the
// index firstIndex + i and the position index (base < 0) or base + 2 index, less offset.
void FormatLargestValues(char* text, const std::vector<double>& values, int firstIndex, int base, int offset) {
    double previous = INFINITY;
    int written = 0;
    while (written < kListEntries) {
        double largest = -1.0;
        for (double v : values)
            if (std::fabs(v) < previous)
                largest = std::max(largest, std::fabs(v));
        if (largest < 0)
            return;
        for (std::size_t i = 0; i < values.size() && written < kListEntries; ++i)
            if (std::fabs(values[i]) == largest) {
                const long index = long(firstIndex) + long(i);
                const long position = base < 0 ? index : long(base) + 2 * index;
                Append(text, " (%ld: %.2f)", position - offset, values[i]);
                ++written;
            }
        previous = largest;
    }
}

void FillCache(SensorStatsRegion* region, const std::uint16_t* frame, int first) {
    region->cacheFirst = first;
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kCacheColumns; ++i)
            region->cacheSum[p][i] = region->cacheSquares[p][i] = 0.0;
    for (int r = region->top; r < region->bottom; ++r) {
        const std::uint16_t* row = frame + std::ptrdiff_t(r) * region->rowLength + first;
        const int p = r & 1;
        for (int i = 0; i < kCacheColumns; ++i) {
            const double v = row[i];
            region->cacheSum[p][i] += v;
            region->cacheSquares[p][i] += v * v;
        }
    }
}

int RowsOfParity(int r0, int r1, int step) { return r1 > r0 ? (r1 - r0 + step - 1) / step : 0; }

}  // namespace

void InitStatsRegion(const SensorGeometry& geometry, SensorStatsRegion* region) {
    *region = SensorStatsRegion{};
    region->rowLength = geometry.width;
    region->rowCount = geometry.height;
    GetSensorAreaRect(geometry, 13, &region->top, &region->left, &region->bottom, &region->right, false);
}

void SumRegion(SensorStatsRegion* region, const std::uint16_t* frame, int c0, int r0, int r1, int c1, int step,
               double* sum, double* squares, double* count) {
    const bool columnFromTop = c1 == c0 + 1 && r1 == region->bottom &&
                               (r0 == region->top || (r0 == region->top + 1 && step == 2));
    if (columnFromTop) {
        const bool cached = region->cacheFirst >= 0 && c0 >= region->cacheFirst &&
                            c0 < region->cacheFirst + kCacheColumns;
        if (!cached && c0 + kCacheColumns < region->right)
            FillCache(region, frame, c0);
        if (region->cacheFirst >= 0 && c0 >= region->cacheFirst && c0 < region->cacheFirst + kCacheColumns) {
            const int i = c0 - region->cacheFirst;
            const int p = r0 & 1;
            *sum = region->cacheSum[p][i] + (step == 1 ? region->cacheSum[p ^ 1][i] : 0.0);
            *squares = region->cacheSquares[p][i] + (step == 1 ? region->cacheSquares[p ^ 1][i] : 0.0);
            *count = RowsOfParity(r0, r1, step);
            return;
        }
    }
    double s = 0, q = 0, n = 0;
    for (int r = r0; r < r1; r += step) {
        const std::uint16_t* row = frame + std::ptrdiff_t(r) * region->rowLength;
        for (int c = c0; c < c1; c += step) {
            const double v = row[c];
            s += v;
            q += v * v;
            ++n;
        }
    }
    *sum = s;
    *squares = q;
    *count = n;
}

void WriteNoiseReport(SensorStatsRegion* region, const std::uint16_t* frame, char* text) {
    const SensorStatsRegion& g = *region;
    double s, q, n;
    SumRegion(region, frame, g.left, g.top, g.bottom, g.right, 1, &s, &q, &n);
    Append(text, "Noise = %.2f (Origin = %d, %d)\n", Noise(s, q, n), g.originX, g.originY);

    std::vector<std::uint16_t> columnCounts(std::size_t(std::max(g.right, 0)), 0);
    std::vector<std::uint16_t> rowCounts(std::size_t(std::max(g.bottom, 0)), 0);
    struct Bright {
        int column, row, value;
    };
    std::vector<Bright> bright;
    long high = 0, veryHigh = 0, nonZero = 0;
    for (int r = g.top; r < g.bottom; ++r) {
        const std::uint16_t* row = frame + std::ptrdiff_t(r) * g.rowLength;
        for (int c = g.left; c < g.right; ++c) {
            const int v = row[c];
            nonZero += v != 0;
            if (v > 100) {
                ++high;
                ++columnCounts[std::size_t(c)];
                ++rowCounts[std::size_t(r)];
            }
            if (v > 1000) {
                ++veryHigh;
                if (bright.size() < kBrightKept)
                    bright.push_back({c, r, v});
            }
        }
    }
    int bestColumn = std::max(g.left, 0), bestRow = std::max(g.top, 0);
    for (int c = g.left; c < g.right; ++c)
        if (columnCounts[std::size_t(c)] > columnCounts[std::size_t(bestColumn)])
            bestColumn = c;
    for (int r = g.top; r < g.bottom; ++r)
        if (rowCounts[std::size_t(r)] > rowCounts[std::size_t(bestRow)])
            bestRow = r;
    Append(text, "High Level Pixels = %ld col%d=%d row%d=%d\n", high, bestColumn - g.originX,
           bestColumn < int(columnCounts.size()) ? int(columnCounts[std::size_t(bestColumn)]) : 0,
           bestRow - g.originY, bestRow < int(rowCounts.size()) ? int(rowCounts[std::size_t(bestRow)]) : 0);
    if (!bright.empty()) {
        std::stable_sort(bright.begin(), bright.end(), [](const Bright& a, const Bright& b) { return a.value > b.value; });
        Append(text, "High Level Pixels");
        for (std::size_t i = 0; i < bright.size() && i < std::size_t(kBrightEntries); ++i)
            Append(text, " (%ld, %ld: %ld)", long(bright[i].column - g.originX), long(bright[i].row - g.originY),
                   long(bright[i].value));
        Append(text, "\n");
    }
    Append(text, "Very High Level Pixels = %ld\n", veryHigh);
    const long area = long(std::max(g.bottom - g.top, 0)) * std::max(g.right - g.left, 0);
    Append(text, "Zero Level Pixels = %ld\nNon Zero Level Pixels = %ld\n", area - nonZero, nonZero);

    std::vector<double> noises;
    double total = 0;
    for (int c = g.left; c < g.right; ++c) {
        SumRegion(region, frame, c, g.top, g.bottom, c + 1, 1, &s, &q, &n);
        noises.push_back(Noise(s, q, n));
        total += noises.back();
    }
    Append(text, "Noisy Columns:");
    FormatLargestValues(text, noises, g.left, -1, g.originX);
    Append(text, "\nAverage Column Noise = %.2f\n", noises.empty() ? 0.0 : total / double(noises.size()));
    noises.clear();
    total = 0;
    for (int r = g.top; r < g.bottom; ++r) {
        SumRegion(region, frame, g.left, r, r + 1, g.right, 1, &s, &q, &n);
        noises.push_back(Noise(s, q, n));
        total += noises.back();
    }
    Append(text, "Noisy Rows:");
    FormatLargestValues(text, noises, g.top, -1, g.originY);
    Append(text, "\nAverage Row Noise = %.2f\n", noises.empty() ? 0.0 : total / double(noises.size()));
}

void WriteColumnDeviationReport(SensorStatsRegion* region, const std::uint16_t* frame, char* text) {
    const SensorStatsRegion& g = *region;
    Append(text, "Origin = %d, %d\n", g.originX, g.originY);
    for (int k = 0; k < 4; ++k) {
        const int first = g.left + (((g.left & 1) != (k & 1)) ? 1 : 0);
        const int r0 = g.top + (k >> 1);
        std::vector<double> means;
        for (int c = first; c < g.right; c += 2) {
            double s, q, n;
            SumRegion(region, frame, c, r0, g.bottom, c + 1, 2, &s, &q, &n);
            means.push_back(n > 0 ? s / n : 0.0);
        }
        std::vector<double> deviations;
        double medianSum = 0;
        const int count = int(means.size());
        for (int j = 0; j < count; ++j) {
            int ws = std::max(j - 4, 0);
            if (ws + 8 >= count)
                ws = std::max(count - 9, 0);
            double window[9];
            const int have = std::min(9, count - ws);
            for (int i = 0; i < have; ++i)
                window[i] = means[std::size_t(ws + i)];
            std::nth_element(window, window + have / 2, window + have);
            const double median = window[have / 2];
            deviations.push_back(means[std::size_t(j)] - median);
            medianSum += median;
        }
        const int level = count > 0 ? int(std::trunc(medianSum / count + 0.5)) : 0;
        Append(text, "Column Deviations (clr=%d level=%d):\n     ", k, level);
        FormatLargestValues(text, deviations, 0, first, 0);
        Append(text, "\n");
    }
}
