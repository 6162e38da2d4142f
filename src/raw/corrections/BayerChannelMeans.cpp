#include "raw/corrections/BayerChannelMeans.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kernels/Median4.h"

int MeasureBayerChannelMeans(std::uint16_t out[4], int firstRow, int firstColumn, int endRow, int endColumn,
                             const std::uint16_t* second, const std::uint16_t* frame, int rowLength) {
    std::int64_t sums[4] = {0, 0, 0, 0};
    std::int64_t counts[4] = {0, 0, 0, 0};
    std::int64_t saturated = 0;
    bool spoilt = false;
    const int begin = firstColumn + 2, end = endColumn - 2;
    const std::int64_t columns = end > begin ? end - begin : 0;
    for (int r = firstRow; r < endRow && columns > 0; ++r) {
        const std::uint16_t* row = frame + std::ptrdiff_t(r) * rowLength;
        const std::uint16_t* other = second ? second + std::ptrdiff_t(r) * rowLength : nullptr;
        // The row's two channels apart (the column of `begin`'s parity first), each in its own
        // sum, so that the loops run without an index per sample and vectorise.
        std::int64_t first = 0, next = 0, full = 0;
        bool reached = false;
        int c = begin;
        if (other) {
            auto median = [&](int k) {
                return MedianOfThree(row[k - 2] - other[k - 2], row[k] - other[k], row[k + 2] - other[k + 2]);
            };
            for (; c + 1 < end; c += 2) {
                first += median(c);
                next += median(c + 1);
            }
            if (c < end) first += median(c);
        } else {
            auto median = [&](int k) { return MedianOfThree(row[k - 2], row[k], row[k + 2]); };
            for (; c + 1 < end; c += 2) {
                const std::int32_t a = median(c), b = median(c + 1);
                first += a;
                next += b;
                reached |= (a >= 0xFFFC) | (b >= 0xFFFC);
            }
            if (c < end) {
                const std::int32_t a = median(c);
                first += a;
                reached |= a >= 0xFFFC;
            }
        }
        for (int k = begin; k < end; ++k) full += row[k] >= 0xFFFC;
        spoilt = spoilt || reached;
        saturated += full;
        const int channel = 2 * (r & 1) + (begin & 1);
        const int neighbour = 2 * (r & 1) + ((begin + 1) & 1);
        sums[channel] += first;
        sums[neighbour] += next;
        counts[channel] += (columns + 1) / 2;
        counts[neighbour] += columns / 2;
    }
    int brightest = 0;
    for (int k = 0; k < 4; ++k) {
        const double mean = counts[k] ? double(sums[k]) / double(counts[k]) + 0.5 : 0.0;
        out[k] = std::uint16_t(std::int32_t(std::trunc(mean)));
        if (out[k] > out[brightest])
            brightest = k;
    }
    if (spoilt || saturated >= counts[brightest] / 100)
        return 0;
    return 1;
}
