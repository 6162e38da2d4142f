// CScanLineAnalyzer: the sharpness of one segment of a scanned RGB line (pixel-interleaved
// 16-bit samples) by the scanner's own sharpness measure, as the monitor window's shading
// curve shows it.
#pragma once

#include <cstdint>

class CScannerSCSI;

struct CScanLineAnalyzer {
    const std::uint16_t* samples = nullptr;
    std::uint32_t pixels = 0;
    const CScannerSCSI* scanner = nullptr;

    // The debug value entry whose value 74 takes each channel's range over the segment
    // instead of over the whole line.
    static constexpr int kSegmentRangeDebugValue = 47;
    // Channel 0..2 (red, green, blue) or 3 (0.299 R + 0.587 G + 0.114 B) over segment
    // `segment` of `segments` equal parts of the line; 0 for an empty segment or analyser.
    static std::int32_t GetSharpness(int segments, const CScanLineAnalyzer& analyzer, int segment, int channel);
};
