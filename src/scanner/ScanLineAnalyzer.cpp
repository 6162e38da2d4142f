#include "scanner/ScanLineAnalyzer.h"

#include <algorithm>
#include <array>

#include "scanner/ScannerSCSI.h"
#include "settings/DebugManager.h"

std::int32_t CScanLineAnalyzer::GetSharpness(int parts, int part, int channel) const {
    const auto* scanner = dynamic_cast<const CScannerSCSI*>(fScanner);
    if (fPixels == nullptr || scanner == nullptr || parts <= 0 || part < 0 || part >= parts || channel < 0 ||
        channel > 3)
        return 0;
    const std::uint32_t w = fPixelCount / static_cast<std::uint32_t>(parts);
    // A part of one pixel has no neighbour difference; none would let the measure pick its
    // own window over the scanner's whole line.
    if (w < 2)
        return 0;
    const auto k = static_cast<std::uint32_t>(part);
    // The channels' extremes over the whole line, or, with entry 47 at 74, from this part to
    // the end of the line for the parts of the second half and from the start of the line to
    // the end of this part for the others.
    std::uint32_t from = 0;
    std::uint32_t to = fPixelCount;
    if (debugValue[kPartRangeDebugValue].load() == 74) {
        if (2 * k >= static_cast<std::uint32_t>(parts))
            from = k * w;
        else
            to = (k + 1) * w;
    }
    // Low values of red, green, blue, then their high values.
    std::array<std::int32_t, 6> ranges{0x4000, 0x4000, 0x4000, 0, 0, 0};
    for (std::uint32_t i = from; i < to; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            const std::int32_t v = fPixels[3 * static_cast<std::size_t>(i) + c];
            ranges[c] = std::min(ranges[c], v);
            ranges[c + 3] = std::max(ranges[c + 3], v);
        }
    std::array<std::int32_t, 4> result{};
    scanner->MeasureSharpness(fPixels, k * w, w, ranges.data(), &result);
    return result[static_cast<std::size_t>(channel)];
}
