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
    for (int r = firstRow; r < endRow; ++r) {
        const std::uint16_t* row = frame + std::ptrdiff_t(r) * rowLength;
        const std::uint16_t* other = second ? second + std::ptrdiff_t(r) * rowLength : nullptr;
        for (int c = firstColumn + 2; c < endColumn - 2; ++c) {
            std::int32_t median;
            if (other) {
                median = MedianOfThree(row[c - 2] - other[c - 2], row[c] - other[c], row[c + 2] - other[c + 2]);
            } else {
                median = MedianOfThree(row[c - 2], row[c], row[c + 2]);
                spoilt = spoilt || median >= 0xFFFC;
            }
            saturated += row[c] >= 0xFFFC;
            const int channel = 2 * (r & 1) + (c & 1);
            sums[channel] += median;
            ++counts[channel];
        }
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
