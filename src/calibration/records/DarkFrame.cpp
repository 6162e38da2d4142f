// The dark data of a calibration record from three dark frames: their per-pixel median, the dark
// row and the per-row channel offsets measured on it, and the defects of a dark frame against
// the zero-integration scratch.
#include "calibration/records/DarkFrame.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "kernels/Median4.h"

namespace {

// Calibrated (0, 0) in the readout frame.
void DfOrigin(const CalibrationHeader& h, int* row0, int* col0) {
    *row0 = std::max(0, int{h.sensorTop} - int{h.frameTop});
    *col0 = std::max(0, int{h.sensorLeft} - int{h.frameLeft});
}

// Sum over columns left+1 .. right-2 of the running median of three of (frame - scratch) in
// row y; `terms` receives the number of columns.
std::int64_t DfDifferenceRowSum(const std::uint16_t* frame, const std::uint16_t* scratch, std::size_t row, int left,
                                int right, int* terms) {
    std::int64_t sum = 0;
    *terms = 0;
    for (int c = left + 1; c <= right - 2; ++c) {
        const std::size_t at = row + static_cast<std::size_t>(c);
        sum += MedianOfThree(int{frame[at - 1]} - scratch[at - 1], int{frame[at]} - scratch[at],
                             int{frame[at + 1]} - scratch[at + 1]);
        ++*terms;
    }
    return sum;
}

void DfSetBit(std::uint32_t* map, std::size_t bit) {
    if (map != nullptr)
        map[bit / 32] |= 0x80000000u >> (bit % 32);
}

} // namespace

void ColumnRowProfile(std::int32_t* values, int left, int top, int right, int bottom, const std::uint16_t* image,
                      std::int32_t stride, int scale, bool byRow) {
    const std::size_t s = static_cast<std::size_t>(stride);
    if (byRow) {
        const std::int64_t n = std::max(0, right - left - 2);
        for (int y = top; y < bottom; ++y) {
            const std::uint16_t* p = image + static_cast<std::size_t>(y) * s;
            std::int64_t sum = 0;
            for (int c = left + 1; c <= right - 2; ++c)
                sum += MedianOfThree(p[c - 1], p[c], p[c + 1]);
            values[y - top] = n > 0 ? static_cast<std::int32_t>((scale * sum + n / 2) / n) : 0;
        }
        return;
    }
    const std::int64_t n = std::max(0, bottom - top - 2);
    for (int c = left; c < right; ++c) {
        std::int64_t sum = 0;
        for (int y = top + 1; y <= bottom - 2; ++y) {
            const std::uint16_t* p = image + static_cast<std::size_t>(y) * s + static_cast<std::size_t>(c);
            sum += MedianOfThree(p[-stride], p[0], p[stride]);
        }
        values[c - left] = n > 0 ? static_cast<std::int32_t>((scale * sum + n / 2) / n) : 0;
    }
}

void ComputeDarkRow(CalibrationRecord* record, const std::uint16_t* frame, std::int32_t stride) {
    const CalibrationHeader& h = record->header;
    const int width = std::min<int>(h.width, stride);
    if (frame == nullptr || width < 1)
        return;
    int row0 = 0, col0 = 0;
    DfOrigin(h, &row0, &col0);
    const int width0 = std::min(width, stride - col0);
    if (width0 < 1)
        return;
    int bottom = row0 + h.height;
    if (record->rawRowCount > 0)
        bottom = std::min(bottom, record->rawRowCount);
    const int top = std::min(row0 + 500, bottom);
    // Column means of the running medians of three down rows top+1 .. bottom-2.
    std::vector<double> mean(static_cast<std::size_t>(width0), 0.0);
    const int n = bottom - top - 2;
    if (n > 0) {
        std::vector<std::int64_t> sums(static_cast<std::size_t>(width0), 0);
        for (int y = top + 1; y <= bottom - 2; ++y) {
            const std::uint16_t* up = frame + static_cast<std::size_t>(y - 1) * stride + col0;
            const std::uint16_t* at = up + stride;
            const std::uint16_t* down = at + stride;
            for (int c = 0; c < width0; ++c)
                sums[static_cast<std::size_t>(c)] += MedianOfThree(up[c], at[c], down[c]);
        }
        for (int c = 0; c < width0; ++c)
            mean[static_cast<std::size_t>(c)] = static_cast<double>(sums[static_cast<std::size_t>(c)]) / n;
    }
    // Seven values more at each end repeat the edge; at a split the seven on either side repeat
    // the values 8 columns left and 7 right of it, so no median reaches across.
    const int split = record->splitColumn;
    const bool hasSplit = split > 0 && split < width0;
    std::vector<double> ext(static_cast<std::size_t>(width0) + 14);
    for (int i = 0; i < width0 + 14; ++i)
        ext[static_cast<std::size_t>(i)] = mean[static_cast<std::size_t>(std::clamp(i - 7, 0, width0 - 1))];
    if (hasSplit) {
        const double leftValue = mean[static_cast<std::size_t>(std::max(0, split - 8))];
        const double rightValue = mean[static_cast<std::size_t>(std::min(width0 - 1, split + 7))];
        for (int k = std::max(0, split - 7); k < split; ++k) ext[static_cast<std::size_t>(k + 7)] = leftValue;
        for (int k = split; k < std::min(width0, split + 7); ++k) ext[static_cast<std::size_t>(k + 7)] = rightValue;
    }
    std::vector<double> median(static_cast<std::size_t>(width0));
    double window[7];
    for (int j = 0; j < width0; ++j) {
        std::copy_n(ext.begin() + j + 4, 7, window);
        std::nth_element(window, window + 3, window + 7);
        median[static_cast<std::size_t>(j)] = window[3];
    }
    std::vector<double> prefix(static_cast<std::size_t>(width0) + 1, 0.0);
    for (int j = 0; j < width0; ++j)
        prefix[static_cast<std::size_t>(j) + 1] = prefix[static_cast<std::size_t>(j)] + median[static_cast<std::size_t>(j)];
    std::vector<double> smooth(static_cast<std::size_t>(width0));
    for (int j = 0; j < width0; ++j) {
        int first = j - 10, last = j + 10;
        if (hasSplit && j < split && last >= split) {
            last = split - 1;
            first = split - 21;
        } else if (hasSplit && j >= split && first < split) {
            first = split;
            last = split + 20;
        }
        first = std::max(first, 0);
        last = std::min(last, width0 - 1);
        smooth[static_cast<std::size_t>(j)] =
            (prefix[static_cast<std::size_t>(last) + 1] - prefix[static_cast<std::size_t>(first)]) / (last - first + 1);
    }
    double centre = 0.0;
    const int from = width0 / 8, to = 7 * width0 / 8;
    for (int j = from; j < to; ++j) centre += smooth[static_cast<std::size_t>(j)];
    if (to > from)
        centre /= (to - from);
    record->darkRow.assign(h.width, 0);
    for (int j = 0; j < width0; ++j)
        record->darkRow[static_cast<std::size_t>(j)] =
            static_cast<std::int16_t>(std::clamp(std::lround(smooth[static_cast<std::size_t>(j)] - centre), -32768L, 32767L));
}

void ComputeChannelOffsetRows(CalibrationRecord* record, const std::uint16_t* frame, std::int32_t stride) {
    const CalibrationHeader& h = record->header;
    const int width = h.width, height = h.height;
    if (frame == nullptr || width < 1 || height < 1)
        return;
    int row0 = 0, col0 = 0;
    DfOrigin(h, &row0, &col0);
    const int channels = std::clamp<int>(h.readoutChannels, 1, 2);
    int end = record->blackLevelRow + record->blackLevelRowCount;
    if (record->rawRowCount > 0)
        end = std::min(end, record->rawRowCount);
    const int first = 4;
    if (end - first < 3)
        return;
    const int split = record->splitColumn;
    const bool hasSplit = split > 0 && split < width;
    record->channelOffsetRows.assign(static_cast<std::size_t>(height) * channels, 0);
    std::vector<std::int32_t> profile(static_cast<std::size_t>(end - first));
    for (int ch = 0; ch < channels; ++ch) {
        int c0 = width / 2 - 500, c1 = width / 2 + 500;
        if (hasSplit) {
            c0 = ch == 0 ? split - 1000 : split;
            c1 = ch == 0 ? split : split + 1000;
        }
        c0 = std::clamp(c0, 0, width);
        c1 = std::clamp(c1, c0, std::min(width, stride - col0));
        if (c1 - c0 < 3)
            continue;
        ColumnRowProfile(profile.data(), col0 + c0, first, col0 + c1, end, frame, stride, 16, true);
        double darkMean = 0.0;
        if (record->darkRow.size() >= static_cast<std::size_t>(c1)) {
            for (int c = c0; c < c1; ++c) darkMean += record->darkRow[static_cast<std::size_t>(c)];
            darkMean /= (c1 - c0);
        }
        const std::int32_t darkOffset = static_cast<std::int32_t>(std::lround(16.0 * darkMean));
        for (std::int32_t& v : profile) v = std::max(0, v - darkOffset);
        // Top and bottom references and the ramp between their middles.
        const int topEnd = std::clamp(int{h.blackTopFirstRow} + h.blackTopRowCount, first + 1, end);
        const int bottomStart = std::clamp(record->blackLevelRow, first, end - 1);
        auto meanOf = [&](int from, int to) {
            double sum = 0.0;
            for (int y = from; y < to; ++y) sum += profile[static_cast<std::size_t>(y - first)];
            return static_cast<double>(std::lround(sum / std::max(1, to - from)));
        };
        const double T = meanOf(first, topEnd), B = meanOf(bottomStart, end);
        const double yt = (first + topEnd - 1) / 2.0, yb = (bottomStart + end - 1) / 2.0;
        const double slope = yb > yt ? (B - T) / (yb - yt) : 0.0;
        for (int y = first; y < end; ++y) {
            std::int32_t& v = profile[static_cast<std::size_t>(y - first)];
            v = std::clamp<std::int32_t>(v - static_cast<std::int32_t>(std::lround(T + slope * (y - yt))), -32768, 32767);
        }
        const int count = end - first;
        for (int y = 0; y < height; ++y) {
            std::int64_t sum = 0;
            for (int k = -10; k <= 10; ++k)
                sum += profile[static_cast<std::size_t>(std::clamp(row0 + y + k - first, 0, count - 1))];
            const long value = std::lround(static_cast<double>(sum) / 21.0);
            record->channelOffsetRows[static_cast<std::size_t>(y) * channels + ch] =
                static_cast<std::int8_t>(std::clamp(value, -128L, 127L));
        }
    }
}

std::uint32_t MedianDarkFrame(std::uint16_t* const frames[3], CalibrationRecord* record, std::int32_t stride, int mode,
                              bool inPlace, std::uint32_t* outOfRangeCount) {
    if (outOfRangeCount != nullptr)
        *outOfRangeCount = 0;
    const int rows = record->rawRowCount;
    const int columns = std::min(record->rawRowLength, stride);
    if (frames[0] == nullptr || frames[1] == nullptr || frames[2] == nullptr || rows < 1 || columns < 1)
        return 0;
    const std::size_t s = static_cast<std::size_t>(stride);
    const std::size_t samples = static_cast<std::size_t>(rows) * s;
    std::uint16_t* out = frames[0];
    if (!inPlace) {
        record->blackScratch.assign(samples, 0);
        out = record->blackScratch.data();
    }
    for (int y = 0; y < rows; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * s;
        for (int x = 0; x < columns; ++x) {
            const std::size_t at = row + static_cast<std::size_t>(x);
            out[at] = static_cast<std::uint16_t>(MedianOfThree(frames[0][at], frames[1][at], frames[2][at]));
        }
    }
    if (!inPlace) {
        if ((mode & 1) == 0)
            ComputeDarkRow(record, out, stride);
        if ((mode & 2) == 0)
            ComputeChannelOffsetRows(record, out, stride);
        return 0;
    }
    SetBlackFrame(record, reinterpret_cast<std::int16_t*>(out), stride);
    if (record->blackScratch.size() < samples)
        return 0;
    const CalibrationHeader& h = record->header;
    const std::uint16_t* scratch = record->blackScratch.data();
    int row0 = 0, col0 = 0;
    DfOrigin(h, &row0, &col0);
    const int left = col0, right = std::min(col0 + int{h.width}, columns);
    const int rowEnd = std::min(row0 + int{h.height}, rows);
    // The offset of every row, or one offset for all of them.
    std::vector<std::int64_t> offsets(static_cast<std::size_t>(rows), 0);
    if (mode == 0) {
        for (int y = row0; y < rowEnd; ++y) {
            int terms = 0;
            const std::int64_t sum = DfDifferenceRowSum(out, scratch, static_cast<std::size_t>(y) * s, left, right, &terms);
            offsets[static_cast<std::size_t>(y)] = terms > 0 ? sum / terms : 0;
        }
    } else {
        const int from = mode == 2 ? 4 : row0;
        const int to = mode == 2 ? std::min(int{h.blackTopFirstRow} + h.blackTopRowCount, rows) : rowEnd;
        std::int64_t sum = 0, terms = 0;
        for (int y = from; y < to; ++y) {
            int n = 0;
            sum += DfDifferenceRowSum(out, scratch, static_cast<std::size_t>(y) * s, left, right, &n);
            terms += n;
        }
        std::fill(offsets.begin(), offsets.end(), terms > 0 ? sum / terms : 0);
    }
    const int tolerance = h.blackTolerance;
    const int low = tolerance != 0 ? 2048 - tolerance : 0;
    const int high = tolerance != 0 ? 2048 + tolerance : 65535;
    const std::size_t bitsPerRow = static_cast<std::size_t>(std::max(0, record->bitmapWordsPerRow)) * 32;
    const int overscanEnd = std::min(record->overscanEnd, columns);
    std::uint32_t defects = 0, outOfRange = 0;
    for (int y = row0; y < rowEnd; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * s;
        const std::int64_t e = offsets[static_cast<std::size_t>(y)];
        for (int x = std::max(0, record->overscanStart); x < overscanEnd; ++x) {
            const std::size_t at = row + static_cast<std::size_t>(x);
            const std::int64_t l = std::int64_t{out[at]} - scratch[at] - e;
            if (l < -2047 || l > 2046) {
                out[at] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(l + 2048, 0, 4095));
                const int column = x - col0;
                if (column >= 0 && static_cast<std::size_t>(column) < bitsPerRow) {
                    const std::size_t bit = static_cast<std::size_t>(y - row0) * bitsPerRow + static_cast<std::size_t>(column);
                    DfSetBit(record->defectMap, bit);
                    DfSetBit(record->defectMapCopy, bit);
                }
                ++defects;
            } else {
                out[at] = static_cast<std::uint16_t>(l + 2048);
                if (l + 2048 < low || l + 2048 > high)
                    ++outOfRange;
            }
        }
    }
    record->blackScratch.clear();
    record->blackScratch.shrink_to_fit();
    if (outOfRangeCount != nullptr)
        *outOfRangeCount = outOfRange;
    return defects;
}

bool SubtractBlackScratch(CalibrationRecord* record) {
    constexpr int kStride = 4192, kFirst = 14, kEnd = 4141;
    const CalibrationHeader& h = record->header;
    const int rows = record->rawRowCount;
    const int sourceStride = record->blackRowStride;
    const std::size_t sourceSamples = static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(sourceStride, 0));
    if (record->blackFrame == nullptr || rows < 1 || sourceStride < 1 || record->blackScratch.size() < sourceSamples)
        return false;
    int row0 = 0, col0 = 0;
    DfOrigin(h, &row0, &col0);
    const int left = std::min(col0, sourceStride), right = std::min(col0 + int{h.width}, sourceStride);
    const int copyEnd = std::min(kEnd, sourceStride);
    const auto* frame = reinterpret_cast<const std::uint16_t*>(record->blackFrame);
    const std::uint16_t* scratch = record->blackScratch.data();
    std::vector<std::int16_t> rebuilt(static_cast<std::size_t>(rows) * kStride, 2048);
    for (int y = 0; y < rows; ++y) {
        const std::size_t in = static_cast<std::size_t>(y) * static_cast<std::size_t>(sourceStride);
        std::int64_t sum = 0;
        for (int x = left; x < right; ++x)
            sum += std::int64_t{frame[in + static_cast<std::size_t>(x)]} - scratch[in + static_cast<std::size_t>(x)];
        const std::int64_t u = right > left ? sum / (right - left) : 0;
        std::int16_t* out = rebuilt.data() + static_cast<std::size_t>(y) * kStride;
        for (int x = kFirst; x < copyEnd; ++x) {
            const std::size_t at = in + static_cast<std::size_t>(x);
            out[x] = static_cast<std::int16_t>(
                std::clamp<std::int64_t>(std::int64_t{frame[at]} - scratch[at] - u + 2048, 0, 4095));
        }
    }
    record->blackFrameStorage = std::move(rebuilt);
    record->blackFrame = record->blackFrameStorage.data();
    record->blackRowStride = kStride;
    record->overscanStart = kFirst;
    record->overscanEnd = kEnd;
    record->blackScratch.clear();
    record->blackScratch.shrink_to_fit();
    return true;
}
