// Pixel and column analysis of the calibration shots of sensor kinds 1 to 3: single pixels
// against their median neighbourhood (kinds 1 and 2), and bright, dark and deviating columns
// and pixels of kind 3 by analysis code.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

constexpr int kColumnMessageLimit = 100;

// The 5-tap horizontal medians of a row, the row's end pixels repeated.
void ColumnMedianRow5(const std::uint16_t* row, int width, std::uint16_t* out) {
    const auto at = [&](int c) { return row[std::clamp(c, 0, width - 1)]; };
    for (int c = 0; c < width; ++c) {
        std::uint16_t v[5] = {at(c - 2), at(c - 1), at(c), at(c + 1), at(c + 2)};
        std::nth_element(v, v + 2, v + 5);
        out[c] = v[2];
    }
}

}  // namespace

int CCameraCalibration::AnalyseColumnsKind12(const std::uint16_t* frame, int kind) {
    const int W = RowLength(), H = RowCount();
    if (frame == nullptr || W < 3 || H < 5) return 0;
    // Five rows of medians, row y at y mod 5.
    std::vector<std::uint16_t> medians(static_cast<std::size_t>(5) * W);
    const auto medianRow = [&](int y) { return medians.data() + static_cast<std::size_t>(y % 5) * W; };
    // The deviation factors of the lit-shot codes: two (row parity) per code.
    const auto factor = [&](int parity) -> double {
        const int index = kind * 2 + parity;
        if (index < 0 || index >= 16) return maxWhiteDeviation[0];
        return index < 4 ? maxWhiteDeviation[index] : deviationLimits[index - 4];
    };
    int result = 0;
    for (int y = 0; y < H; ++y) {
        if (y % 25 == 24 && progressCallback != nullptr && progressCallback(progressContext, -2, nullptr)) break;
        ColumnMedianRow5(frame + static_cast<std::size_t>(y) * W, W, medianRow(y));
        if (y < 4) continue;
        const int py = y - 2;
        const std::uint16_t* row = frame + static_cast<std::size_t>(py) * W;
        for (int c = 0; c < W; ++c) {
            const int c0 = std::max(c - 1, 0), c1 = std::min(c + 1, W - 1);
            const int v = row[c];
            bool bad = false;
            if (kind == -1) {
                std::uint32_t sum = 0;
                int n = 0;
                for (int r = y - 4; r <= y; ++r)
                    for (int x = c - 1; x <= c + 1; ++x) sum += medianRow(r)[std::clamp(x, c0, c1)], ++n;
                const int m = static_cast<int>((sum + 7) / 15);
                const int d = std::max(5, (m - 500) / 2);
                bad = v < 500 + d || v > 2 * m - 500;
            } else {
                std::uint32_t sum = 0;
                for (int r = py - 1; r <= py + 1; ++r)
                    for (int x = c - 1; x <= c + 1; ++x) sum += medianRow(r)[std::clamp(x, c0, c1)];
                const double m = static_cast<double>((sum + 4) / 9);
                const double f = factor(py & 1);
                bad = v < std::trunc(m * (1 - f)) || v > std::trunc(m * (1 + f));
            }
            if (bad && !IsBadPixel(c, py)) {
                SetBad(c, py, false);
                ++result;
            }
        }
    }
    return result;
}

int CCameraCalibration::AnalyseColumnsKind3(bool lit, std::uint16_t* frame, int kind) {
    const int W = RowLength();
    if (frame == nullptr || W < 8) return 0;
    const double scale = backHW != nullptr ? backHW->GetPixelValueScale() : 3.0 / 65536;
    const auto volts = [&](double v) { return static_cast<int>(std::lround(v / scale)); };
    int result = 0;
    int messages[4] = {};
    const auto message = [&](int which, const char* format, auto... args) {
        if (messages[which]++ < kColumnMessageLimit) Log(format, args...);
    };
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    if (kind == -1 && !lit) {
        // Dark shot: pixels against the frame's black level.
        const int level = MeasureChannelMeans(sensorGeometry, frame, nullptr);
        const int t1 = volts(0.006), t2 = volts(0.02);
        for (int y = top; y < bottom; ++y) {
            if (y % 1000 == 999 && progressCallback != nullptr && progressCallback(progressContext, -2, nullptr)) break;
            const std::uint16_t* row = frame + static_cast<std::size_t>(y) * W;
            for (int c = left; c < right; ++c) {
                const int v = row[c];
                if (IsBadPixel(c, y)) continue;
                int counter = -1;
                if (v < 5) counter = 4;
                else if (v < level - t1 || v > level + t1) counter = v < level - t2 || v > level + t2 ? 4 : 3;
                if (counter < 0) continue;
                SetBad(c, y, false);
                ++blemishState.counters[counter];
                ++result;
            }
        }
        return result;
    }
    // Column tests compare a column's level with the levels of its neighbours.
    std::vector<std::int32_t> levels(static_cast<std::size_t>(W), 0);
    const auto columnMeans = [&](int r0, int r1, int c0, int c1) {
        std::fill(levels.begin(), levels.end(), 0);
        if (r1 <= r0) return;
        std::vector<std::uint64_t> sums(static_cast<std::size_t>(W), 0);
        for (int y = r0; y < r1; ++y)
            for (int c = c0; c < c1; ++c) sums[c] += frame[static_cast<std::size_t>(y) * W + c];
        for (int c = c0; c < c1; ++c) levels[c] = static_cast<std::int32_t>(sums[c] / (r1 - r0));
    };
    const auto setBad = [&](int c, int columnKind, int counter) {
        if (columnBadCounts[c] >= 100) return;
        const int marked = SetBadColumn(c, columnKind, 0);
        if (marked > 0) {
            result += marked;
            if (counter >= 0) ++blemishState.counters[counter];
        }
    };
    // The mean of the same-colour columns of [lo, hi) within `reach` columns (the column and
    // columns already found defective left out).
    const auto neighbourMeanIn = [&](int c, int reach, int lo, int hi) {
        std::int64_t sum = 0;
        int n = 0;
        for (int k = c - reach; k <= c + reach; k += 2)
            if (k != c && k >= lo && k < hi && columnStates[k] == 0) sum += levels[k], ++n;
        return n > 0 ? static_cast<int>(sum / n) : levels[c];
    };
    const auto neighbourMean = [&](int c, int reach) { return neighbourMeanIn(c, reach, left, right); };
    SubtractColumnPattern(frame + static_cast<std::size_t>(top) * W + left, right - left, bottom - top);
    if (kind == -1) {
        int r0 = top, c0 = left, r1 = bottom, c1 = right;
        GetSensorAreaRect(sensorGeometry, 8, &r0, &c0, &r1, &c1, true);
        ColumnMedian7Levels(frame, W, r0, std::max(c0, left), r1, std::min(c1, right), levels.data());
        const int d = volts(0.0012);
        // A bright column pulls the mean of its neighbours up, so that they would look dark:
        // only the column deviating most within two columns is taken in one round, and later
        // rounds leave the columns found out of the neighbour means.
        const int first = std::max(c0, left) + 2, end = std::min(c1, right) - 2;
        std::vector<std::int32_t> deviation(static_cast<std::size_t>(W), 0);
        std::vector<bool> reported(static_cast<std::size_t>(W), false);
        const auto neighbours = [&](int c) {
            std::int64_t sum = 0;
            int n = 0;
            for (const int k : {c - 2, c - 1, c + 1, c + 2})
                if (columnStates[k] == 0) sum += levels[k], ++n;
            return n > 0 ? static_cast<int>(sum / n) : levels[c];
        };
        for (bool found = true; found;) {
            found = false;
            for (int c = first; c < end; ++c)
                deviation[c] = columnStates[c] == 0 ? std::abs(levels[c] - neighbours(c)) : 0;
            for (int c = first; c < end; ++c) {
                if (columnStates[c] != 0 || reported[c] || deviation[c] <= d) continue;
                bool largest = true;
                for (int k = std::max(c - 2, first); k <= std::min(c + 2, end - 1) && largest; ++k)
                    largest = k == c || deviation[k] < deviation[c] || (deviation[k] == deviation[c] && k > c);
                if (!largest) continue;
                reported[c] = true;
                message(0, "Bright Col1(%d) (w=%d a=%d d=%d)", c, levels[c], neighbours(c), d);
                const std::uint8_t before = columnStates[c];
                setBad(c, 2, 0);
                found = found || columnStates[c] != before;
            }
        }
        // Extra columns: brighter than their neighbours from the bottom up, in bands of 25 rows.
        const auto bandSum = [&](int c, int band) -> double {
            const int r1 = bottom - 25 * band, r0 = r1 - 25;
            double sum = 0;
            for (int y = std::max(r0, top + 1); y < std::min(r1, bottom - 1); ++y) {
                const std::uint16_t* p = frame + static_cast<std::size_t>(y) * W + c;
                sum += MedianOf3(p[-W], p[0], p[W]);
            }
            return sum;
        };
        const auto ratioAt = [&](int c, int band, double* sum, double* around) {
            *sum = bandSum(c, band);
            *around = (bandSum(c - 2, band) + bandSum(c - 1, band) + bandSum(c + 1, band) + bandSum(c + 2, band)) / 4;
            return *around > 0 ? *sum / *around : 1.0;
        };
        const int bands = (bottom - top) / 25;
        for (int c = left + 2; c < right - 2 && bands > 0; ++c) {
            if (columnStates[c] != 0) continue;
            double sum = 0, around = 0;
            double ratio = ratioAt(c, 0, &sum, &around);
            if (ratio <= 1.018) continue;
            bool known = false;
            for (int k = c - 2; k <= c + 2; ++k) known = known || (k != c && columnStates[k] != 0);
            if (known && ratio < 1.027) continue;
            int band = 0;
            double lastSum = sum, lastAround = around, lastRatio = ratio;
            while (band + 1 < bands) {
                double upSum = 0, upAround = 0;
                const double up = ratioAt(c, band + 1, &upSum, &upAround);
                if (up <= 1.018) break;
                ++band, lastSum = upSum, lastAround = upAround, lastRatio = up;
            }
            const int firstRow = bottom - 25 * (band + 1);
            if (bottom - 25 - firstRow > 50 || lastRatio > 1.027) {
                message(1, "Bad Extra Col(%d, %d) (s=%d a =%d)", c, firstRow, static_cast<int>(lastSum),
                        static_cast<int>(lastAround));
                if (columnBadCounts[c] < 100) {
                    const int marked = SetBadColumn(c, 10, firstRow);
                    if (marked > 0) result += marked, ++blemishState.counters[12];
                }
            }
        }
        return result;
    }
    if (kind == -9) {
        // Rows against the rows around them.
        const int dRow = volts(0.0015), dColumn = volts(0.1);
        std::vector<std::int64_t> rowMeans(static_cast<std::size_t>(RowCount()), 0);
        for (int y = top; y < bottom; ++y) {
            std::int64_t sum = 0;
            for (int c = left; c < right; ++c) sum += frame[static_cast<std::size_t>(y) * W + c];
            rowMeans[y] = right > left ? sum / (right - left) : 0;
        }
        for (int y = top + 2; y < bottom - 2; ++y) {
            const std::int64_t a = (rowMeans[y - 2] + rowMeans[y - 1] + rowMeans[y + 1] + rowMeans[y + 2]) / 4;
            if (std::llabs(rowMeans[y] - a) > dRow) {
                message(0, "Bad Row(%d) (%d w=%d d=%d)", y, static_cast<int>(rowMeans[y]), static_cast<int>(a), dRow);
                result += SetBadRow(y);
                ++blemishState.badRows;
            }
        }
        columnMeans(top, bottom, left, right);
        const int black = blackLevel;
        for (int c = left; c < right; ++c) {
            if (columnStates[c] != 0) continue;
            const int a = neighbourMean(c, 32);
            if (std::abs(levels[c] - a) > dColumn) {
                message(1, "Bright Col3b(%d) (v=%d, a=%d, d=%d)", c, levels[c], a, dColumn);
                setBad(c, 3, 6);
            }
        }
        for (int c = left; c < right; ++c) {
            if (columnStates[c] != 0) continue;
            // Dead from a row down: band means of 25 rows at the black level to the bottom, at
            // least four bands in a run.
            int run = 0, start = -1;
            double level = 0;
            for (int band = top; band + 25 <= bottom; band += 25) {
                std::int64_t sum = 0, around = 0;
                int n = 0;
                for (int y = band; y < band + 25; ++y) {
                    const std::uint16_t* p = frame + static_cast<std::size_t>(y) * W;
                    sum += p[c];
                    for (int k : {c - 2, c + 2})
                        if (k >= left && k < right) around += p[k], ++n;
                }
                const double v = sum / 25.0, aroundMean = n > 0 ? static_cast<double>(around) / n : v;
                if (aroundMean - black > 0 && v - black < 0.1 * (aroundMean - black)) {
                    if (run++ == 0) start = band, level = 100.0 * (v - black) / (aroundMean - black);
                } else {
                    run = 0, start = -1;
                }
            }
            if (run >= 4) {
                // The start row belongs to the column's message and stops with it.
                if (messages[2] < kColumnMessageLimit) {
                    message(2, "Dead Col(%d) (n=%d)", c, run);
                    Log(" - Starting in row %d level = %.0f%%", start, level);
                }
                if (columnBadCounts[c] < 100) {
                    const int marked = SetBadColumn(c, 6, start);
                    if (marked > 0) result += marked, ++blemishState.counters[5];
                }
            }
        }
        for (int c = left; c < right; ++c) {
            if (columnStates[c] != 0) continue;
            const int a = neighbourMean(c, 32);
            // Highlight columns: the ratio to the same-colour neighbours beyond 1.4 %.
            const double ratio = a > black ? static_cast<double>(levels[c] - black) / (a - black) : 1.0;
            if (ratio > 1.014) {
                const bool near = sensorGeometry.columnMarkA > 0 && std::abs(c - sensorGeometry.columnMarkA) < (right - left) / 4;
                message(3, "Hilite Col(%d) (v=%d a=%d %sHCCD rggb=%d d=%.2f%% - max deviation 1.4%%)", c, levels[c], a,
                        near ? "Near" : "Away", BayerChannelIndex(c, top), (ratio - 1.0) * 100.0);
                setBad(c, 7, 7);
            }
        }
        return result;
    }
    if (kind == -8) {
        // The strip of area 10 (else the active area), its left and right halves apart: the
        // halves are read out through different channels and need not share a level.
        int r0 = top, c0 = left, r1 = bottom, c1 = right;
        if (sensorGeometry.areaFlags & (1u << 10)) {
            GetSensorAreaRect(sensorGeometry, 10, &r0, &c0, &r1, &c1, true);
            r0 = std::max(r0, 0), c0 = std::max(c0, 0);
            r1 = std::min(r1, RowCount()), c1 = std::min(c1, W);
        }
        if (r1 <= r0 || c1 - c0 < 4) return result;
        columnMeans(r0, r1, c0, c1);
        const int d2 = volts(0.001), d3 = volts(0.1);
        const int middle = c0 + (c1 - c0) / 2;
        for (const auto& [lo, hi] : {std::pair{c0, middle}, std::pair{middle, c1}}) {
            for (int c = lo; c < hi; ++c) {
                if (columnStates[c] != 0) continue;
                const int a = neighbourMeanIn(c, 16, lo, hi);
                if (std::abs(levels[c] - a) > d2) {
                    message(0, "Bright Col2(%d) (v=%d a=%d d=%d)", c, levels[c], a, d2);
                    setBad(c, 3, 1);
                }
            }
            for (int c = lo; c < hi; ++c) {
                if (columnStates[c] != 0) continue;
                const int a = neighbourMeanIn(c, 32, lo, hi);
                if (std::abs(levels[c] - a) > d3) {
                    message(1, "Bright Col3a(%d) (v=%d a=%d d=%d)", c, levels[c], a, d3);
                    setBad(c, 3, 2);
                }
            }
        }
        return result;
    }
    if (kind == -12) {
        columnMeans(top, bottom, left, right);
        const int d = volts(0.0015);
        for (int c = left; c < right; ++c) {
            if (columnStates[c] != 0) continue;
            const int a = neighbourMean(c, 16);
            if (a - levels[c] > d) {
                message(0, "Lolite Col(%d) (v=%d a=%d d=%d)", c, levels[c], a, d);
                setBad(c, 8, 11);
            }
        }
        return result;
    }
    return result;
}

void CCameraCalibration::ColumnPatternProfile(std::int32_t profile[20], const std::uint16_t* area, int width, int height,
                                              int rowStride) const {
    std::fill(profile, profile + 20, 0);
    if (BackType() != 1 || area == nullptr || width < 23 || height <= 0) return;
    std::vector<std::int64_t> sums(static_cast<std::size_t>(width), 0);
    for (int y = 0; y < height; ++y)
        for (int c = 0; c < width; ++c) sums[c] += area[static_cast<std::size_t>(y) * rowStride + c];
    const int periods = width / 20;
    std::int64_t phase[20] = {};
    for (int c = 0; c < periods * 20; ++c) {
        const std::int64_t left = sums[std::max(c - 1, 0)], right = sums[std::min(c + 1, width - 1)];
        const std::int64_t median = std::max(std::min(left, sums[c]), std::min(std::max(left, sums[c]), right));
        phase[c % 20] += median;
    }
    // Per-pixel levels: the mean column sum of a phase over the rows.
    for (int p = 0; p < 20; ++p) profile[p] = static_cast<std::int32_t>(phase[p] / periods / height);
    const std::int32_t smallest = *std::min_element(profile, profile + 20);
    for (int p = 0; p < 20; ++p) profile[p] -= smallest;
}

void CCameraCalibration::SubtractColumnPattern(std::uint16_t* area, int width, int height) const {
    std::int32_t profile[20];
    ColumnPatternProfile(profile, area, width, height, RowLength());
    if (std::all_of(profile, profile + 20, [](std::int32_t v) { return v == 0; })) return;
    for (int y = 0; y < height; ++y) {
        std::uint16_t* row = area + static_cast<std::size_t>(y) * RowLength();
        for (int c = 0; c < width; ++c) row[c] = static_cast<std::uint16_t>(std::max(0, row[c] - profile[c % 20]));
    }
}
