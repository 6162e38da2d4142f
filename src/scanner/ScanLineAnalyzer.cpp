#include "scanner/ScanLineAnalyzer.h"

#include <algorithm>
#include <array>

#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"

std::int32_t CScanLineAnalyzer::GetSharpness(int segments, const CScanLineAnalyzer& analyzer, int segment,
                                              int channel) {
    if (analyzer.samples == nullptr || analyzer.scanner == nullptr || segments <= 0 || segment < 0 ||
        segment >= segments || channel < 0 || channel > 3)
        return 0;
    const auto n = static_cast<std::uint64_t>(analyzer.pixels);
    const auto start = static_cast<std::uint32_t>(n * static_cast<std::uint64_t>(segment) / static_cast<std::uint64_t>(segments));
    const auto end = static_cast<std::uint32_t>(n * static_cast<std::uint64_t>(segment + 1) / static_cast<std::uint64_t>(segments));
    if (end <= start + 1)
        return 0;
    const bool overSegment = debugValue[kSegmentRangeDebugValue].load() == 74;
    const std::uint32_t from = overSegment ? start : 0;
    const std::uint32_t to = overSegment ? end : analyzer.pixels;
    // Low values of red, green, blue, then their high values.
    std::array<std::int32_t, 6> ranges{16384, 16384, 16384, 0, 0, 0};
    for (std::uint32_t i = from; i < to; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            const std::int32_t v = analyzer.samples[3 * static_cast<std::size_t>(i) + c];
            ranges[c] = std::min(ranges[c], v);
            ranges[c + 3] = std::max(ranges[c + 3], v);
        }
    std::array<std::int32_t, 4> result{};
    analyzer.scanner->MeasureSharpness(analyzer.samples, start, end - start, ranges.data(), &result);
    return result[static_cast<std::size_t>(channel)];
}
