#include "ui/service/MonitorViewMath.h"

#include <cmath>

std::uint32_t MonitorSampleIndex(std::uint32_t pixels, std::uint32_t x, bool overview) {
    if (!overview || pixels == 0)
        return x;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(pixels - 1) * x / kMonitorOverviewColumns);
}

int MonitorOverCount(const std::uint16_t* samples, std::uint32_t index) {
    int count = 0;
    for (int c = 0; c < 3; ++c)
        count += samples[3 * static_cast<std::size_t>(index) + static_cast<std::size_t>(c)] > kMonitorOverLevel;
    return count;
}

std::int32_t ChooseMonitorShadingScale(std::int32_t maximum, std::int32_t previous, bool fixed) {
    const std::int64_t m = maximum;
    if (previous > 0) {
        const std::int64_t scaled = m * previous;
        if (fixed && scaled / 99 <= kMonitorShadingFull)
            return previous;
        if (!fixed && scaled / 40 >= kMonitorShadingFull && scaled / 99 <= kMonitorShadingFull)
            return previous;
    }
    std::int64_t scale = 1;
    while (m > 0 && m * scale / 45 < kMonitorShadingFull && scale < (std::int64_t(1) << 30))
        scale *= 2;
    return static_cast<std::int32_t>(scale);
}

void ScaleMonitorSegments(std::int32_t* values, int count, std::int32_t scale) {
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(values[i]) * static_cast<std::uint32_t>(scale) / 100u);
}

double MonitorShadingAt(const std::int32_t* values, int segments, std::uint32_t pixels, std::uint32_t p) {
    if (segments <= 0 || pixels == 0)
        return 0.0;
    const double w = static_cast<double>(pixels) / segments;
    const double x = p;
    if (x <= w / 2)
        return values[0];
    if (x >= pixels - w / 2)
        return values[segments - 1];
    const auto l = static_cast<int>(std::floor((x - w / 2) * segments / pixels));
    if (l + 1 >= segments)
        return values[segments - 1];
    const double fraction = (x - (w / 2 + w * l)) / w;
    return values[l] + (values[l + 1] - values[l]) * fraction;
}
