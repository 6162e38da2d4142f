#include "raw/develop/GreenCrosstalk.h"

#include <cstdint>

#include "raw/develop/DemosaicJob.h"

namespace {

// Red must have more qualifying sites than this for a result.
constexpr int kMinimumRedSites = 100;
constexpr double kLargestFraction = 0.05;
constexpr double kFractionForLargeLeaks = 0.03;

bool Within(std::uint32_t value, std::uint32_t reference) {
    return value >= reference * 4 / 5 && value <= reference * 6 / 5;
}

} // namespace

double EstimateGreenCrosstalk(const DemosaicJob& job) {
    double sum[2] = {0.0, 0.0}; // red, blue
    int count[2] = {0, 0};
    for (int v = job.top + 2; v < job.bottom - 2; ++v) {
        const std::uint16_t* up2 = GetDemosaicSourceRow(job, v - 2);
        const std::uint16_t* up = GetDemosaicSourceRow(job, v - 1);
        const std::uint16_t* row = GetDemosaicSourceRow(job, v);
        const std::uint16_t* down = GetDemosaicSourceRow(job, v + 1);
        const std::uint16_t* down2 = GetDemosaicSourceRow(job, v + 2);
        if (!row)
            return 0.0;
        const int own = v & 1; // 0 red site, 1 blue site
        int c = job.left + 2;
        if (((v + c) & 1) != 0)
            ++c;
        for (; c < job.right - 2; c += 2) {
            const std::uint32_t s = row[c];
            if (!Within(row[c - 2], s) || !Within(row[c + 2], s) || !Within(up2[c], s) || !Within(down2[c], s))
                continue;
            const std::uint32_t m = (s + row[c - 2] + row[c + 2] + up2[c] + down2[c]) / 5;
            const std::uint32_t d = (std::uint32_t(up[c - 1]) + up[c + 1] + down[c - 1] + down[c + 1]) / 4;
            if (!(3 * d < 2 * m || 3 * m < 2 * d))
                continue;
            if (!Within(up[c - 1], d) || !Within(up[c + 1], d) || !Within(down[c - 1], d) || !Within(down[c + 1], d))
                continue;
            const int u = (int(up[c]) + down[c]) / 2;
            const int h = (int(row[c - 1]) + row[c + 1]) / 2;
            if (d < m) {
                sum[own] += static_cast<double>(u - h) / m;
                ++count[own];
            } else {
                sum[1 - own] += static_cast<double>(h - u) / d;
                ++count[1 - own];
            }
        }
    }
    if (count[0] <= kMinimumRedSites)
        return 0.0;
    const double r = 0.5 * sum[0] / count[0];
    if (r < 0.0)
        return 0.0;
    return r > kLargestFraction ? kFractionForLargeLeaks : r;
}

void CorrectGreenCrosstalk(const DemosaicJob& job, double fraction) {
    int i = job.top + 1;
    if ((i & 1) == 0)
        ++i;
    for (; i < job.bottom - 1; i += 2) {
        const std::uint16_t* up = GetDemosaicSourceRow(job, i - 1);
        std::uint16_t* row = GetDemosaicSourceRow(job, i);
        const std::uint16_t* down = GetDemosaicSourceRow(job, i + 1);
        if (!row)
            return;
        int j = job.left + 1;
        if ((j & 1) != 0) // greens of the odd rows stand in the even columns
            ++j;
        for (; j < job.right - 1; j += 2) {
            const std::uint16_t g = row[j];
            if (g == 65535)
                continue;
            const int corrected = int(g) - static_cast<int>(fraction * (int(up[j]) + down[j]));
            row[j] = static_cast<std::uint16_t>(corrected <= 0 ? 0 : corrected >= 65534 ? 65534 : corrected);
        }
    }
}
