#include "calibration/driver/FilterFrames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "calibration/driver/GainCalibration.h"
#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

std::int32_t FfMedian3(std::int32_t a, std::int32_t b, std::int32_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The five horizontal samples around column x of a row `width` long; missing ones are medians
// of three of the nearest samples of their colour.
void FfNeighbours(const std::uint16_t* row, int x, int width, std::int32_t n[5]) {
    for (int k = -2; k <= 2; ++k) {
        const int c = x + k;
        if (c >= 0 && c < width) {
            n[k + 2] = row[c];
        } else if (c < 0) {
            const int f = c & 1;  // the first column of that colour
            n[k + 2] = FfMedian3(row[f], row[f + 2], row[f + 4]);
        } else {
            int f = c - 2;
            while (f >= width)
                f -= 2;
            n[k + 2] = FfMedian3(row[f], row[f - 2], row[f - 4]);
        }
    }
}

struct FfArea {
    std::uint16_t* origin = nullptr;
    std::int32_t stride = 0;
    int width = 0, height = 0;
};

bool FfLocate(const CalibrationRecord& r, std::uint16_t* frame, std::int32_t stride, FfArea* area) {
    const CalibrationHeader& h = r.header;
    const int left = int(h.sensorLeft) - int(h.frameLeft), top = int(h.sensorTop) - int(h.frameTop);
    if (!frame || h.width < 6 || h.height < 3 || left < 0 || top < 0 || left + h.width > stride)
        return false;
    area->origin = frame + std::size_t(top) * std::size_t(stride) + std::size_t(left);
    area->stride = stride;
    area->width = h.width;
    area->height = h.height;
    return true;
}

// Every row's weights first, so a failing row leaves the frame untouched.
bool FfRowWeights(CalibrationRecord* r, int height, std::vector<std::int16_t>* weights) {
    weights->resize(std::size_t(height) * 15);
    for (int y = 0; y < height; ++y)
        if (!ComputeFilterRow(r, weights->data() + 15 * std::size_t(y), y))
            return false;
    return true;
}

bool FfApply(CalibrationRecord* r, std::uint16_t* frame, std::int32_t stride, bool transfer) {
    FfArea a;
    if (!r || !FfLocate(*r, frame, stride, &a))
        return false;
    std::vector<std::int16_t> weights;
    if (!FfRowWeights(r, a.height, &weights))
        return false;
    const std::array<std::int16_t, 4>& tf = r->header.transferFit;
    const bool withTransfer = transfer && (tf[0] | tf[1] | tf[2] | tf[3]) != 0;
    const std::int64_t limit = transfer ? 65534 : 65535;
    const int w = a.width, centre = w / 2;
    std::vector<std::uint16_t> ring(std::size_t(2) * std::size_t(w));
    auto rowAt = [&](int y) { return a.origin + std::size_t(y) * std::size_t(a.stride); };
    for (int y = 1; y <= a.height - 2 + 2; ++y) {
        std::uint16_t* slot = ring.data() + std::size_t(y & 1) * std::size_t(w);
        if (y - 2 >= 1)
            std::copy(slot, slot + w, rowAt(y - 2));
        if (y > a.height - 2)
            continue;
        const std::int16_t* d = weights.data() + 15 * std::size_t(y);
        const std::uint16_t* up = rowAt(y - 1);
        const std::uint16_t* cur = rowAt(y);
        const std::uint16_t* down = rowAt(y + 1);
        for (int x = 0; x < w; ++x) {
            std::int32_t n[5];
            FfNeighbours(cur, x, w, n);
            const int p = x & 1;
            const std::int16_t* q = d + 5 * p;
            const std::int64_t u = x - centre;
            const std::int64_t pix = n[2];
            std::int64_t sum = std::int64_t(q[0]) * n[0] + std::int64_t(q[1]) * n[1] + std::int64_t(q[2]) * pix +
                               std::int64_t(q[3]) * n[3] + std::int64_t(q[4]) * n[4];
            sum += (std::int64_t(d[10 + 2 * p]) * u * (n[1] - pix) + std::int64_t(d[11 + 2 * p]) * u * (n[3] - pix)) >>
                   16;
            sum += (std::int64_t(d[14]) * u * (std::int64_t(up[x]) + down[x] - 2 * pix)) >> 17;
            if (withTransfer) {
                if (x < centre) {
                    if (x >= 1)
                        sum += ((std::int64_t(tf[0]) * 65536 + std::int64_t(tf[2]) * x) * (n[1] - pix)) >> 16;
                } else if (x + 1 < w) {
                    sum += ((std::int64_t(tf[1]) * 65536 + std::int64_t(tf[3]) * (w - x)) * (n[3] - pix)) >> 16;
                }
            }
            slot[x] = std::uint16_t(std::clamp<std::int64_t>(sum >> 14, 0, limit));
        }
    }
    return true;
}

}  // namespace

bool ApplyFilterToFrame(CalibrationRecord* record, std::uint16_t* frame, std::int32_t stride) {
    return FfApply(record, frame, stride, false);
}

bool ApplyTransferAndFilter(CalibrationRecord* record, std::uint16_t* frame, std::int32_t stride) {
    return FfApply(record, frame, stride, true);
}

std::uint16_t UndoFilterPixel(CalibrationRecord* record, const std::uint16_t* values, std::int32_t stride, int x,
                              int y) {
    FfArea a;
    if (!record || !FfLocate(*record, const_cast<std::uint16_t*>(values), stride, &a))
        return 0;
    if (x < 0 || y < 0 || x >= a.width || y >= a.height)
        return 0;
    const std::uint16_t* cur = a.origin + std::size_t(y) * std::size_t(stride);
    if (x < 2 || x >= a.width - 2 || y < 1 || y >= a.height - 1)
        return cur[x];
    std::int16_t d[15];
    if (!ComputeFilterRow(record, d, y))
        return cur[x];
    const int p = x & 1;
    const double u = x - a.width / 2;
    const double s0 = d[10 + 2 * p] * u / 65536, s1 = d[11 + 2 * p] * u / 65536, v = d[14] * u / 65536;
    const double vertical = double(cur[x - std::size_t(stride)]) + cur[x + std::size_t(stride)];
    const double sides = double(d[5 * p]) * cur[x - 2] + double(d[5 * p + 1]) * cur[x - 1] +
                         double(d[5 * p + 3]) * cur[x + 1] + double(d[5 * p + 4]) * cur[x + 2] + s0 * cur[x - 1] +
                         s1 * cur[x + 1] + v * vertical / 2;
    const double weight = d[5 * p + 2] - s0 - s1 - v;
    if (weight <= 0)
        return cur[x];
    return std::uint16_t(std::clamp(std::lround((double(cur[x]) * 16384 - sides) / weight), 0L, 65535L));
}

bool ComputeFilterRowWithLens(const LensProfile* lensProfile, std::int16_t dst[15], CalibrationRecord* record,
                              int row) {
    if (!ComputeFilterRow(record, dst, row))
        return false;
    if (!lensProfile || lensProfile->points.empty())
        return true;
    const CalibrationHeader& h = record->header;
    // The profile's gain at the row's distance from the centre, linear between its points.
    const double spacing = double(PixelsPerMillimetre(h.ccdType)) * lensProfile->step / 1000.0;
    if (spacing <= 0)
        return true;
    const double at = std::fabs(double(row) - h.height / 2) / spacing;
    const std::size_t last = lensProfile->points.size() - 1;
    const std::size_t i = std::min<std::size_t>(std::size_t(at), last);
    const std::size_t j = std::min(i + 1, last);
    const double f = i == last ? 0.0 : at - double(i);
    const double one = std::ldexp(1.0, std::clamp(lensProfile->shift, 0, 30));
    auto gain = [&](int channel) {
        const double a0 = lensProfile->points[i][std::size_t(channel)], a1 = lensProfile->points[j][std::size_t(channel)];
        return (a0 + (a1 - a0) * f) / one;
    };
    const int shift = std::min<int>(h.fixedShift, 14);
    const int unit = 1 << shift;
    const bool evenRow = (row & 1) == 0;
    for (int p = 0; p < 2; ++p) {
        const int channel = evenRow ? p : p + 1;  // R G on even rows, G B on odd ones
        const double g = gain(channel);
        std::int16_t* q = dst + 5 * p;
        int sides = 0;
        for (const int k : {0, 1, 3, 4}) {
            q[k] = std::int16_t(std::clamp(std::lround(q[k] * g), -32768L, 32767L));
            sides += q[k];
        }
        q[2] = std::int16_t(std::clamp(unit - sides, -32768, 32767));
    }
    return true;
}
