#include "calibration/records/FilterMeasure.h"

#include <algorithm>
#include <cmath>

#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

std::uint16_t FmMedian3(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

std::int16_t FmClamp16(double v) {
    return std::int16_t(std::clamp(std::lround(v), -32768L, 32767L));
}

// Channel sums of one block: Bayer positions (row parity, column parity), each sample the median
// of itself and its same-colour neighbours two columns away; columns 2 .. 197 of the block so the
// neighbours stay inside it (98 columns of each colour, 100 rows of each parity: 9800 samples).
void FmBlockMeans(const std::uint16_t* origin, std::int32_t stride, int top, int left,
                  FilterModelMeasurement::Block* block) {
    std::int64_t sums[2][2] = {};
    for (int y = 0; y < kFilterMeasureBlock; ++y) {
        const std::uint16_t* row = origin + std::size_t(top + y) * std::size_t(stride) + left;
        for (int x = 2; x < kFilterMeasureBlock - 2; ++x)
            sums[y & 1][x & 1] += FmMedian3(row[x - 2], row[x], row[x + 2]);
    }
    block->top = top;
    block->red = double(sums[0][0]) / 9800;
    block->green = double(sums[0][1] + sums[1][0]) / 19600;
    block->blue = double(sums[1][1]) / 9800;
}

}  // namespace

double DarkReferenceLevel(const std::uint16_t* row, int first, int end, int step) {
    std::int64_t sum = 0;
    int n = 0;
    for (int c = first; c + 2 * step < end; c += step, ++n)
        sum += FmMedian3(row[c], row[c + step], row[c + 2 * step]);
    return n > 0 ? double(sum) / n : 0.0;
}

std::size_t FilterValuesPerStoredRow(const CalibrationRecord& record) {
    if (record.filterValuesPerRow > 0)
        return record.filterValuesPerRow;
    return record.header.version >= 20 ? 10 : 15;
}

bool MeasureFilterModel(FilterModelMeasurement* result, CalibrationRecord* record, const std::uint16_t* frame,
                        std::int32_t stride, std::int16_t* rows) {
    if (!result || !record || !frame || !rows)
        return false;
    const CalibrationHeader& h = record->header;
    const int width = h.width, height = h.height;
    const int blockCount = height / kFilterMeasureBlock;
    const int left = (width / 2 - kFilterMeasureBlock / 2) & ~1;
    if (blockCount < 1 || left < 0 || left + kFilterMeasureBlock > width || h.sensorLeft < h.frameLeft ||
        h.sensorTop < h.frameTop || h.sensorLeft - h.frameLeft + width > stride)
        return false;
    const std::uint16_t* origin = frame + std::size_t(h.sensorTop - h.frameTop) * std::size_t(stride) +
                                  std::size_t(h.sensorLeft - h.frameLeft);
    // The column of blocks is centred on the frame, its first row even so red stays at (0, 0).
    const int first = ((height - blockCount * kFilterMeasureBlock) / 2) & ~1;
    FilterModelMeasurement measured;
    measured.blocks.resize(std::size_t(blockCount));
    for (int b = 0; b < blockCount; ++b) {
        FmBlockMeans(origin, stride, first + b * kFilterMeasureBlock, left, &measured.blocks[std::size_t(b)]);
        if (!(measured.blocks[std::size_t(b)].green >= 1.0))
            return false;
    }
    const FilterModelMeasurement::Block& centre = measured.blocks[std::size_t(blockCount / 2)];
    measured.centreRedRatio = centre.red / centre.green;
    measured.centreBlueRatio = centre.blue / centre.green;

    // The ratios of a row, linear between the block centres and constant beyond the outer ones.
    // The correction is ours: the row's red (even rows, plane 0) or blue (odd rows, plane 1)
    // weights are scaled so that its ratio to green becomes the centre block's.
    const std::size_t per = FilterValuesPerStoredRow(*record);
    std::vector<std::int16_t> out(per * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const double at = double(y - first - kFilterMeasureBlock / 2) / kFilterMeasureBlock;
        const int b0 = std::clamp(int(std::floor(at)), 0, blockCount - 1);
        const int b1 = std::min(b0 + 1, blockCount - 1);
        const double f = std::clamp(at - b0, 0.0, 1.0);
        const FilterModelMeasurement::Block& p = measured.blocks[std::size_t(b0)];
        const FilterModelMeasurement::Block& q = measured.blocks[std::size_t(b1)];
        const bool red = (y & 1) == 0;
        const double ratio = red ? (1 - f) * p.red / p.green + f * q.red / q.green
                                 : (1 - f) * p.blue / p.green + f * q.blue / q.green;
        const double target = red ? measured.centreRedRatio : measured.centreBlueRatio;
        const double scale = ratio > 0 ? target / ratio : 1.0;
        std::int16_t d[15];
        if (!ComputeFilterRow(record, d, y))
            return false;
        const int plane = red ? 0 : 1;
        for (int k = 0; k < 5; ++k)
            d[5 * plane + k] = FmClamp16(d[5 * plane + k] * scale);
        for (int k = 0; k < 2; ++k)
            d[10 + 2 * plane + k] = FmClamp16(d[10 + 2 * plane + k] * scale);
        std::int16_t* o = out.data() + per * std::size_t(y);
        if (per >= 15) {
            std::copy(d, d + 15, o);
        } else {
            const std::int16_t compact[10] = {d[0], d[4], d[5], d[9], d[10], d[11], d[3], d[8], 0, 0};
            std::copy(compact, compact + std::min<std::size_t>(per, 10), o);
        }
    }
    std::copy(out.begin(), out.end(), rows);
    *result = std::move(measured);
    return true;
}

bool MeasureDarkCorrelation(const CalibrationRecord& record, double slopes[2], double intercepts[2],
                            int tailMeans[2]) {
    for (int k = 0; k < 2; ++k)
        slopes[k] = intercepts[k] = 0, tailMeans[k] = 0;
    const CalibrationHeader& h = record.header;
    const std::int32_t stride = record.blackRowStride;
    const auto* black = reinterpret_cast<const std::uint16_t*>(record.blackFrame);
    const int left = int(h.sensorLeft) - int(h.frameLeft), top = int(h.sensorTop) - int(h.frameTop);
    const int frameRows = std::max<int>(record.rawRowCount, top + h.height);
    const int refColumn = record.darkRefColumn;
    if (!black || stride <= 0 || left < 0 || top < 0 || left + h.width > stride || refColumn <= 0 ||
        refColumn + 4 >= stride || h.height < 18)
        return false;
    const bool twoChannels = h.readoutChannels >= 2;
    const int step = twoChannels ? 2 : 1;
    auto rowAt = [&](int y) { return black + std::size_t(y) * std::size_t(stride); };

    // Every row's reference level and their median, per half.
    std::vector<double> levels[2];
    double median[2];
    for (int half = 0; half < 2; ++half) {
        const int firstColumn = refColumn + (twoChannels ? half : 0);
        levels[half].resize(std::size_t(frameRows));
        for (int y = 0; y < frameRows; ++y)
            levels[half][std::size_t(y)] = DarkReferenceLevel(rowAt(y), firstColumn, stride, step);
        std::vector<double> sorted = levels[half];
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        median[half] = sorted[sorted.size() / 2];
    }

    const int lastTop = std::min<int>(h.blackTopFirstRow + h.blackTopRowCount, frameRows);
    const int middle = h.width / 2;
    bool ok = true;
    for (int half = 0; half < 2; ++half) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        std::size_t n = 0;
        const int x0 = half == 0 ? 0 : middle, x1 = half == 0 ? middle : h.width;
        for (int y = 4; y < lastTop; ++y) {
            const double deviation = levels[half][std::size_t(y)] - median[half];
            if (deviation < -99 || deviation > 2046)
                continue;
            const std::uint16_t* row = rowAt(y) + left;
            for (int x = x0; x < x1; ++x) {
                if (row[x] <= 1848 || row[x] >= 2248)
                    continue;
                const double v = double(row[x]) - 2048;
                sx += deviation, sy += v, sxx += deviation * deviation, sxy += deviation * v;
                ++n;
            }
        }
        if (n == 0) {
            ok = false;
            continue;
        }
        const double det = double(n) * sxx - sx * sx;
        slopes[half] = std::fabs(det) > 1e-9 ? (double(n) * sxy - sx * sy) / det : 0.0;
        intercepts[half] = (sy - slopes[half] * sx) / double(n);
        double tail = 0;
        for (int y = top + h.height - 18; y < top + h.height; ++y)
            tail += levels[half][std::size_t(y)] - median[half];
        tailMeans[half] = int(std::lround(tail / 18));
    }
    if (!ok)
        for (int k = 0; k < 2; ++k)
            slopes[k] = intercepts[k] = 0, tailMeans[k] = 0;
    return ok;
}
