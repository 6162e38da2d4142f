// CScanLineAnalyzer: the sharpness of one part of a scanned RGB line (pixel-interleaved 16-bit
// samples) by the scanner's own sharpness measure, as the monitor window's shading curve and
// its focus dump show it. Built on the stack for each use.
#pragma once

#include <cstdint>

class CScanner;

class CScanLineAnalyzer {
public:
    CScanLineAnalyzer(const std::uint16_t* pixels, std::uint32_t pixelCount, CScanner* scanner)
        : fPixels(pixels), fPixelCount(pixelCount), fScanner(scanner) {}
    virtual ~CScanLineAnalyzer() = default;

    // The debug value entry whose value 74 narrows the channels' ranges towards the part.
    static constexpr int kPartRangeDebugValue = 47;
    // Channel 0..2 (red, green, blue) or 3 (0.299 R + 0.587 G + 0.114 B) of part `part` of
    // `parts` parts of fPixelCount / parts pixels; 0 for a part of fewer than two pixels and
    // for a scanner without the measure.
    std::int32_t GetSharpness(int parts, int part, int channel) const;

    const std::uint16_t* fPixels;
    std::uint32_t fPixelCount;
    CScanner* fScanner;
};
