// The check of a final shot corrected through the new calibration record: single pixels that
// stand out from their same-colour neighbourhood, colour classes noisier than the sensor should
// be, columns and rows off their neighbours and, on the strict check, charge-transfer and dark
// columns. New pixels and columns are listed for the caller to merge into the stored file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/GainCalibration.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

std::uint32_t NbMed3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

struct NbCandidate {
    int type = 0, firstRow = 0, column = 0;
};

} // namespace

std::uint16_t CCameraCalibration::NewBlemishListCapacity(int width, int height) {
    return static_cast<std::uint16_t>(std::int64_t(width) * height / 100000 + 2 * std::int64_t(height));
}

bool CCameraCalibration::CheckNewBlemishes(std::vector<std::uint16_t>& newBlemishPixels,
                                           std::vector<std::uint16_t>& newBadColumns, const std::uint16_t* frame,
                                           int rowLength, bool looseLimits, CCameraBackParams& backParams,
                                           int progressBase) {
    (void)backParams;
    CalibrationRecord* record = calibrationRecord;
    if (record == nullptr || record->header.version < 6 || frame == nullptr) return false;
    const CalibrationHeader& h = record->header;
    const int width = h.width, height = h.height;
    if (width <= 0 || height <= 0) return false;
    const int dx = int(h.sensorLeft) - int(h.frameLeft), dy = int(h.sensorTop) - int(h.frameTop);
    // The calibrated area must lie inside the frame it is read from.
    if (dx < 0 || dy < 0 || dx + width > rowLength || dy + height > RowCount()) return false;
    int firstRow = 0, endRow = height, firstColumn = 0, endColumn = width, rowMargin = 0;
    if (h.ccdType == 8 || h.ccdType == 9) firstRow = 4, endRow = height - 8, firstColumn = 8, endColumn = width - 8, rowMargin = 16;
    // The scan needs the nine same-parity rows and columns of a window inside its bounds.
    if (endRow - firstRow < 18 || endColumn - firstColumn < 18) return false;
    const double d = looseLimits ? 0.2 : 0.07;
    const double o = looseLimits ? 300 : 0;
    const double columnLimit = looseLimits ? 0.025 : 0.006;
    const double rowLimit = looseLimits ? 0.01 : 0.005;

    if (newBlemishPixels.size() < 2) {
        const std::uint16_t capacity = NewBlemishListCapacity(width, height);
        newBlemishPixels.assign(2 + 2 * std::size_t(capacity), 0);
        newBlemishPixels[0] = capacity;
    }
    const std::size_t capacity = std::min<std::size_t>(newBlemishPixels[0], (newBlemishPixels.size() - 2) / 2);
    auto listed = [&](int c, int r) {
        for (std::size_t i = 0; i < newBlemishPixels[1]; ++i)
            if (newBlemishPixels[2 + 2 * i] == c && newBlemishPixels[3 + 2 * i] == r) return true;
        return false;
    };
    auto append = [&](int c, int r) {
        const std::size_t n = newBlemishPixels[1];
        if (n >= capacity) return false;
        newBlemishPixels[2 + 2 * n] = std::uint16_t(c);
        newBlemishPixels[3 + 2 * n] = std::uint16_t(r);
        newBlemishPixels[1] = std::uint16_t(n + 1);
        return true;
    };
    auto pixel = [&](int c, int r) -> std::uint32_t {
        return frame[std::ptrdiff_t(r + dy) * rowLength + (c + dx)];
    };

    const std::size_t W = static_cast<std::size_t>(width), H = static_cast<std::size_t>(height);
    std::vector<std::uint16_t> darkCount(W), brightCount(W);
    std::vector<std::uint8_t> lineCount(W);
    std::vector<std::uint32_t> colA[2] = {std::vector<std::uint32_t>(W), std::vector<std::uint32_t>(W)};
    std::vector<std::uint32_t> colB[2] = {std::vector<std::uint32_t>(W), std::vector<std::uint32_t>(W)};
    std::vector<std::uint32_t> rowR[2] = {std::vector<std::uint32_t>(H), std::vector<std::uint32_t>(H)};
    long deviating[4] = {}, tested[4] = {};
    double meanSum[4] = {}, squareSum[4] = {};
    std::string failure;
    int logLines = 0;
    std::vector<NbCandidate> candidates;
    auto setFailure = [&failure](const std::string& text) {
        if (failure.empty()) failure = text;
    };
    char text[200];

    // ---- 1. Pixel pass ----
    std::vector<std::uint32_t> windowSum(W);
    const int groups = (endRow - firstRow) / 6;
    const int columnGroups = (endColumn - firstColumn) / 6;
    for (int r = firstRow; r < endRow; ++r) {
        if (r % 32 == 0 && progressCallback != nullptr)
            progressCallback(progressContext, progressBase + r * 50 / height, nullptr);
        if ((r - firstRow) % 6 >= 4 && (r - firstRow) / 6 < groups) {
            for (int c = 0; c < width; ++c) {
                colA[r & 1][std::size_t(c)] += NbMed3(pixel(c, r - 4), pixel(c, r - 2), pixel(c, r));
                if (r >= height * 3 / 4)
                    colB[r & 1][std::size_t(c)] += MedianGainRatio(r - 2, c, record, frame, rowLength);
            }
        }
        int windowTop = r - 8;
        if (r < firstRow + 8) {
            windowTop = firstRow + (r & 1);
        } else if (r + 8 >= endRow) {
            const int last = ((endRow - 1) & 1) == (r & 1) ? endRow - 1 : endRow - 2;
            windowTop = last - 16;
        }
        for (int c = firstColumn; c < endColumn; ++c) {
            std::uint32_t sum = 0;
            for (int k = 0; k < 9; ++k)
                sum += pixel(c, windowTop + 2 * k);
            windowSum[std::size_t(c)] = sum;
        }
        std::uint64_t sums[2] = {};
        for (int c = firstColumn; c < firstColumn + 18; ++c)
            sums[c & 1] += windowSum[std::size_t(c)];
        for (int c = firstColumn; c < endColumn; ++c) {
            if (c + 8 >= firstColumn + 18 && c + 8 < endColumn) sums[(c + 8) & 1] += windowSum[std::size_t(c + 8)];
            const double m = double(sums[c & 1]) / 81.0;
            if (c >= h.frameLeft && c < h.frameRight && r >= h.frameTop && r < h.frameBottom) {
                const std::uint32_t v = pixel(c, r);
                const int k = (c & 1) + 2 * (r & 1);
                const double upper = m * (1 + d) + o, lower = m * (1 - 1.5 * d) - o;
                if (v > upper || v < lower) {
                    ++deviating[k];
                    std::snprintf(text, sizeof text, "New Blemish (%ld, %ld) %d(%.0f)", long(c), long(r), int(v), m);
                    std::uint8_t& lines = lineCount[std::size_t(c)];
                    if (lines < 255) ++lines;
                    if (lines < 20) {
                        if (logLines < 500) LogText(text, 1);
                        ++logLines;
                    }
                    if (!append(c, r)) setFailure(text);
                    if (v > upper)
                        ++brightCount[std::size_t(c)];
                    else
                        ++darkCount[std::size_t(c)];
                }
                ++tested[k];
                meanSum[k] += m;
                squareSum[k] += (double(v) - m) * (double(v) - m);
            }
            if ((c - firstColumn) % 6 >= 4 && (c - firstColumn) / 6 < columnGroups)
                rowR[c & 1][std::size_t(r)] += NbMed3(pixel(c - 4, r), pixel(c - 2, r), pixel(c, r));
            if (c - 8 >= firstColumn && c + 10 < endColumn) sums[(c - 8) & 1] -= windowSum[std::size_t(c - 8)];
        }
    }

    // ---- 2. Row report ----
    if (OpenSection("rrpt.txt", 1, 1)) {
        std::string report;
        for (int r = firstRow; r < endRow; ++r) {
            std::snprintf(text, sizeof text, "%d\t%d\t%d\n", r, int(rowR[0][std::size_t(r)]), int(rowR[1][std::size_t(r)]));
            report += text;
        }
        WriteSection(report.data(), std::uint32_t(report.size()), 1);
        CloseSection(1);
    }

    // ---- 3. Pixel counts and noise ----
    std::snprintf(text, sizeof text, "pixDevCnt %ld / %ld / %ld / %ld", deviating[0], deviating[1], deviating[2],
                  deviating[3]);
    LogText(text, 1);
    const long area = long(width) * height;
    for (long count : deviating)
        if (count > area / 3000) setFailure(text);
    for (int k = 0; k < 4; ++k) {
        const double s = tested[k] > 1 ? std::sqrt(squareSum[k] / double(tested[k] - 1)) : 0.0;
        const double l = tested[k] > 0 ? meanSum[k] / double(tested[k]) : 0.0;
        const double t = ExpectedNoise(double(static_cast<std::uint16_t>(l)));
        if (k == 0) {
            std::snprintf(text, sizeof text, "stdDev (gn=%d)", int(adcGainCode));
            LogText(text, 0);
        } else {
            LogText(" /", 0);
        }
        std::snprintf(text, sizeof text, " %.1f(l=%.1f, t=%.1f)", s, l, t);
        LogText(text, k == 3 ? 1 : 0);
        if (s > 1.25 * t) setFailure("Too noisy");
    }
    if (deviating[0] + deviating[1] + deviating[2] + deviating[3] > area / 1000) setFailure("Too many bad bixels");

    // ---- 4. Worst column ----
    int worst = firstColumn;
    for (int c = firstColumn; c < endColumn; ++c)
        if (darkCount[std::size_t(c)] > darkCount[std::size_t(worst)]) worst = c;
    std::snprintf(text, sizeof text, "Column %d has %d(%d) bad pixels", worst, int(darkCount[std::size_t(worst)]),
                  int(brightCount[std::size_t(worst)]));
    if (darkCount[std::size_t(worst)] > height / 400) LogText(text, 1);
    if (!looseLimits && darkCount[std::size_t(worst)] >= height / 200) candidates.push_back({2, 0, worst});

    // ---- 5. Column level test ----
    // The record's bad columns are readout columns, like the new ones this check lists: an
    // area column is compared at its readout place.
    auto recordColumn = [record, dx](int column) {
        for (std::size_t i = 0; i < record->badColumnCount && 4 * i < record->badColumns.size(); ++i)
            if (record->badColumns[4 * i] == column + dx) return true;
        return false;
    };
    auto isCandidate = [&candidates](int column) {
        return std::any_of(candidates.begin(), candidates.end(), [column](const NbCandidate& c) { return c.column == column; });
    };
    for (int P = firstColumn + 8; P <= endColumn - 9; ++P) {
        double g[4];
        bool fails = false;
        for (int m = 0; m < 4; ++m) {
            const std::vector<std::uint32_t>& X = m < 2 ? colA[m] : colB[m - 2];
            double values[8];
            int n = 0;
            double mean = 0;
            for (int q = P - 8; q <= P + 8; q += 2)
                if (q != P) values[n] = X[std::size_t(q)], mean += values[n++];
            mean /= 8;
            int far = 0;
            for (int i = 1; i < 8; ++i)
                if (std::fabs(values[i] - mean) > std::fabs(values[far] - mean)) far = i;
            double ref = 0;
            for (int i = 0; i < 8; ++i)
                if (i != far) ref += values[i];
            ref /= 7;
            g[m] = ref > 0 ? double(X[std::size_t(P)]) / ref : -1;
            double edge = 0;
            if (P < firstColumn + 32) edge = double(firstColumn + 32 - P) / 24;
            else if (P >= endColumn - 32) edge = double(P - (endColumn - 32)) / 24;
            const double e = columnLimit * ((m < 2 ? 1.0 : 1.8) + edge);
            if (g[m] > 1 + e || (g[m] >= 0 && g[m] < 1 - e)) fails = true;
        }
        if (!fails) continue;
        std::snprintf(text, sizeof text, "column(%d) level = %.2f%% / %.2f%% / %.2f%% / %.2f%%", P, 100 * g[0],
                      100 * g[1], 100 * g[2], 100 * g[3]);
        std::string message = text;
        if (recordColumn(P)) continue;
        if (!looseLimits && candidates.size() < 5 && ((g[2] > 1 && g[3] < 1) || (g[2] < 1 && g[3] > 1))) {
            const int hp = g[2] > 1 ? 0 : 1;
            int found = -1;
            for (int top = height - 18; top >= 4; --top) {
                double columnPart[2] = {}, neighbourPart[2] = {};
                for (int y = top; y < top + 16; ++y)
                    for (int x = P - 8; x <= P + 8; x += 2) {
                        const double v = MedianGainRatio(y - 2, x, record, frame, rowLength);
                        (x == P ? columnPart : neighbourPart)[y & 1] += v;
                    }
                if (neighbourPart[0] == 0) break;
                double q[2];
                for (int p = 0; p < 2; ++p)
                    q[p] = neighbourPart[p] > 0 ? (columnPart[p] / 8) / (neighbourPart[p] / 64) : 0;
                if (q[hp] <= 1 - columnLimit || q[1 - hp] >= 1 + columnLimit) {
                    if (top != height - 18) found = top;
                    break;
                }
                if (top == 4) found = 0;
            }
            if (found >= 0) {
                candidates.push_back({5, found, P});
                std::snprintf(text, sizeof text, " Bad CTE from %d", found);
                message += text;
            }
        }
        if (logLines < 1000) LogText(message.c_str(), 1);
        ++logLines;
        if (!isCandidate(P)) setFailure(message);
    }

    // ---- 6. New bad-column list ----
    if (!candidates.empty()) {
        newBadColumns.clear();
        for (const NbCandidate& c : candidates) {
            const int first = c.type == 5 ? c.firstRow + int(h.sensorTop) - int(h.frameTop) : 0;
            for (int v : {c.column + dx, c.type, first, 0})
                newBadColumns.push_back(std::uint16_t(v));
        }
        for (int v : {32767, 0, 0, 0})
            newBadColumns.push_back(std::uint16_t(v));
        for (const NbCandidate& c : candidates)
            for (int y = c.type == 5 ? c.firstRow : 0; y < height; ++y)
                if (!listed(c.column, y) && !append(c.column, y)) setFailure("Not enough space to add bad column");
    }

    // ---- 7. Row level test ----
    for (int r = firstRow + 8; r <= endRow - 9; ++r) {
        std::string message;
        bool evenFailed = false, anyFailed = false;
        for (int p = 0; p < 2; ++p) {
            double a = 0;
            for (int q = r - 8; q <= r + 8; q += 2)
                if (q != r) a += rowR[p][std::size_t(q)];
            a /= 8;
            const double g = a > 0 ? rowR[p][std::size_t(r)] / a : -1;
            double f = 1;
            if (r < firstRow + 32) f = 1 + double(firstRow + 32 - r) / 24;
            else if (r >= endRow - 32) f = 1 + double(r - (endRow - 32)) / 24;
            const double e = rowLimit * f;
            if (!(g > 1 + e || (g >= 0 && g < 1 - e))) continue;
            anyFailed = true;
            if (p == 1 && evenFailed) {
                std::snprintf(text, sizeof text, " / %.2f%%", 100 * g);
                message += text;
            } else {
                std::snprintf(text, sizeof text, "row(%d, %d) level = %.2f%%", r, p, 100 * g);
                message = text;
            }
            if (p == 0) evenFailed = true;
        }
        if (!anyFailed || r < firstRow + rowMargin || r >= endRow - rowMargin) continue;
        if (logLines < 1000) LogText(message.c_str(), 1);
        ++logLines;
        setFailure(message);
    }
    if (failure.empty())
        return true;
    LogText((failure + " !!").c_str(), 1);
    return false;
}
