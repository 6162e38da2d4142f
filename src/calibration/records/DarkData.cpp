#include "calibration/records/DarkData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

std::int16_t DdFixed(double v) { return std::int16_t(std::clamp(std::trunc(v), -32768.0, 32767.0)); }

}  // namespace

void CorrectTransfer(CalibrationRecord* r, std::uint16_t* frame, std::int32_t stride) {
    const CalibrationHeader& h = r->header;
    const std::array<std::int16_t, 4>& fit = h.transferFit;
    if ((fit[0] | fit[1] | fit[2] | fit[3]) == 0 || !frame || h.sensorLeft < h.frameLeft || h.sensorTop < h.frameTop)
        return;
    const int left = h.sensorLeft - h.frameLeft, top = h.sensorTop - h.frameTop;
    const int width = h.width, centre = width / 2;
    if (stride < left + width + 1)
        return;
    std::vector<std::uint16_t> row(std::size_t(width) + 2);
    for (int y = 0; y < h.height; ++y) {
        std::uint16_t* p = frame + std::size_t(top + y) * std::size_t(stride) + std::size_t(left);
        // The smear comes from the pixels as read: a copy with one neighbour on each side.
        row[0] = left > 0 ? p[-1] : p[0];
        std::copy(p, p + width, row.begin() + 1);
        row[std::size_t(width) + 1] = p[width];
        const auto limit = [](std::int64_t v) { return std::uint16_t(std::clamp<std::int64_t>(v, 0, 65534)); };
        std::int64_t w = std::int64_t(fit[0]) * 65536;
        for (int x = 0; x < centre; ++x, w += fit[2]) {
            const std::int64_t q = w >> 16;
            p[x] = limit(((16384 - q) * row[std::size_t(x) + 1] + q * row[std::size_t(x)]) >> 14);
        }
        w = std::int64_t(fit[1]) * 65536 + std::int64_t(fit[3]) * (width / 2);
        for (int x = centre; x < width; ++x, w -= fit[3]) {
            const std::int64_t q = w >> 16;
            p[x] = limit(((16384 - q) * row[std::size_t(x) + 1] + q * row[std::size_t(x) + 2]) >> 14);
        }
    }
}

void GetReadoutChannelBalance(const CalibrationRecord& r, std::uint32_t factors[2]) {
    factors[0] = factors[1] = 32768;
    const std::vector<std::uint16_t>& p = r.linearityPoints;
    if (r.header.readoutChannels != 2 || p.size() / 2 <= 15)
        return;
    const auto in = [&](int k) { return std::int64_t(p[std::size_t(2 * k)]); };
    const auto out = [&](int k) { return std::int64_t(p[std::size_t(2 * k + 1)]); };
    if (in(0) != in(1) || in(2) != in(3) || in(4) != in(5))
        return;
    const std::int64_t s0 = out(4) - out(2), s1 = out(5) - out(3), S = in(4) - in(2);
    const auto fits = [&](std::int64_t s) { return 10 * s > 4 * S && 10 * s < 6 * S; };
    if (!fits(s0) || !fits(s1) || s0 == s1)
        return;
    if (s0 > s1)
        factors[0] = std::uint32_t(32768 * s0 / s1);
    else
        factors[1] = std::uint32_t(32768 * s1 / s0);
}

bool BlemishListToBitmap(const CalibrationRecord& r, std::uint32_t* bits, int wordsPerRow) {
    const int width = r.header.width, height = r.header.height;
    if (r.blemishRows.empty() || !bits || wordsPerRow <= 0)
        return false;
    std::memset(bits, 0, std::size_t(wordsPerRow) * std::size_t(height) * 4);
    const std::vector<std::uint8_t>& b = r.blemishRows;
    std::size_t at = 0;
    for (int y = 0; y < height && at + 4 <= b.size(); ++y) {
        const std::size_t mapped = std::size_t(b[at] | (b[at + 1] << 8));
        const std::size_t entries = std::size_t(b[at + 2] | (b[at + 3] << 8));
        at += 4;
        for (std::size_t k = 0; k < entries && at + 4 <= b.size(); ++k, at += 4) {
            const int x = b[at] | (b[at + 1] << 8);
            if (k < mapped && x < width && x < wordsPerRow * 32)
                bits[std::size_t(y) * std::size_t(wordsPerRow) + std::size_t(x / 32)] |= 0x80000000u >> (x % 32);
        }
    }
    return true;
}

void MarkStuckDarkPixels(std::uint32_t* defectMap, CalibrationRecord* r, int wordsPerRow) {
    r->defectMap = defectMap;
    r->bitmapWordsPerRow = wordsPerRow;
    const int width = r->header.width, height = r->header.height;
    if (wordsPerRow <= 0) {
        r->protectedMapStorage.clear();
        r->protectedMap = nullptr;
        return;
    }
    const std::size_t words = std::size_t(wordsPerRow);
    r->protectedMapStorage.assign(words * std::size_t(height), 0);
    r->protectedMap = r->protectedMapStorage.data();
    const int columns = std::min(width, wordsPerRow * 32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < columns; ++x) {
            const int black = CalibratedBlackValue(*r, x, y);
            if (black != 0 && black != 4095)
                continue;
            const std::size_t at = std::size_t(y) * words + std::size_t(x / 32);
            const std::uint32_t bit = 0x80000000u >> (x % 32);
            if (defectMap)
                defectMap[at] |= bit;
            if (r->defectMapCopy)
                r->defectMapCopy[at] |= bit;
            r->protectedMap[at] |= bit;
        }
}

double BlackTopNoise(const CalibrationRecord& r, const std::uint16_t* frame, std::int32_t stride) {
    const CalibrationHeader& h = r.header;
    if (!frame) {
        frame = reinterpret_cast<const std::uint16_t*>(r.blackFrame);
        stride = r.blackRowStride;
    }
    const int left = std::max(0, int(h.sensorLeft) - int(h.frameLeft));
    const int right = std::min(left + int(h.width), stride);
    const int last = int(h.blackTopFirstRow) + int(h.blackTopRowCount);
    if (!frame || right <= left)
        return 0;
    // Two passes (mean, then squared deviations), exact in the sums of a whole frame.
    std::int64_t sum = 0, n = 0;
    for (int y = 4; y < last; ++y) {
        const std::uint16_t* row = frame + std::size_t(y) * std::size_t(stride);
        for (int x = left; x < right; ++x)
            sum += row[x];
        n += right - left;
    }
    if (n < 2)
        return 0;
    const double mean = double(sum) / double(n);
    double squares = 0;
    for (int y = 4; y < last; ++y) {
        const std::uint16_t* row = frame + std::size_t(y) * std::size_t(stride);
        for (int x = left; x < right; ++x)
            squares += (row[x] - mean) * (row[x] - mean);
    }
    return std::sqrt(squares / double(n - 1));
}

void SetFilterModel(const double values[13], CalibrationRecord* r) {
    std::copy(values, values + 12, r->filterModel.begin());
    r->filterModelOffset = values[12];
}

void SetTransferModel(double scale, const double fits[2], const double slopes[2], CalibrationRecord* r) {
    const double one = std::ldexp(1.0, std::min<int>(r->header.fixedShift, 30));
    r->filterModel[0] = scale;
    r->filterModel[1] = 0;
    r->filterModel[2] = (slopes[0] + slopes[1]) / 2;
    r->filterModel[3] = 0;
    r->header.transferFit = {DdFixed(one * fits[0]), DdFixed(one * fits[1]), DdFixed(one * -65536.0 * slopes[0]),
                             DdFixed(one * -65536.0 * slopes[1])};
    r->header.transferFitSpare = 0;
}

void SetDiffusionDefaults(CalibrationRecord* r, double a, double b, double c, double d) {
    const double s = 2.0 * std::ldexp(1.0, std::min<int>(r->header.fixedShift, 30));
    r->header.diffusionDefaults = {DdFixed(s * a), DdFixed(s * b), DdFixed(s * c), DdFixed(s * d)};
    std::copy(r->header.diffusionDefaults.begin(), r->header.diffusionDefaults.end(), r->diffusionValues.begin());
}
