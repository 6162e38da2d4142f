#include "pipeline/RadialStatistics.h"

#include <algorithm>
#include <vector>

namespace {

template <typename Value>
bool RadialMeans(Value value, int width, int height, int cx, int cy, int scale, const std::int64_t* limits,
                 int ringCount, std::int64_t* means) {
    if (ringCount <= 0 || width <= 0 || height <= 0)
        return false;
    const std::int64_t dx = std::int64_t(scale) * std::max(cx, width - 1 - cx);
    const std::int64_t dy = std::int64_t(scale) * std::max(cy, height - 1 - cy);
    if (dx * dx + dy * dy > limits[ringCount - 1])
        return false;
    std::vector<std::int64_t> sums(ringCount, 0), counts(ringCount, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::int64_t ox = std::int64_t(scale) * (x - cx), oy = std::int64_t(scale) * (y - cy);
            const std::int64_t d = ox * ox + oy * oy;
            const int ring = static_cast<int>(std::lower_bound(limits, limits + ringCount, d) - limits);
            sums[ring] += value(x, y);
            ++counts[ring];
        }
    for (int k = 0; k < ringCount; ++k)
        means[k] = counts[k] > 0 ? sums[k] / counts[k] : 0;
    return true;
}

} // namespace

bool RadialStatistics(const std::int32_t* values, int width, int height, int centreColumn, int centreRow, int scale,
                      const std::int64_t* limits, int ringCount, std::int64_t* means) {
    return RadialMeans([&](int x, int y) { return values[std::size_t(y) * width + x]; }, width, height, centreColumn,
                       centreRow, scale, limits, ringCount, means);
}

bool RadialChannelStatistics(const std::uint16_t* channel, int stride, int width, int height, int centreColumn,
                             int centreRow, const std::int64_t* limits, int ringCount, std::int64_t* means) {
    return RadialMeans([&](int x, int y) { return channel[(std::size_t(y) * width + x) * stride]; }, width, height,
                       centreColumn, centreRow, 10, limits, ringCount, means);
}
