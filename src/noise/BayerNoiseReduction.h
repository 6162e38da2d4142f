// CBayerNoiseReduction: the thresholded same-site mean over a Bayer mosaic. Every sample of
// a 2 x 2 quad becomes the mean of the same-site samples of its window whose value and local
// colour signature lie close to its own, so flat areas are smoothed and edges survive.
#pragma once

#include <cstdint>

#include "noise/NoiseReduction.h"

struct RawShotImage;
struct BayerKernelThresholds;

// What the processor check reads: processor type, architecture (0 x86, 9 x64), level (the
// family) and revision (model << 8 | stepping).
struct ProcessorReading {
    std::uint32_t type;
    std::uint16_t architecture;
    std::uint16_t level;
    std::uint16_t revision;
};

// False only for the early family-15 x86 processors (type 586, level 15, revision below
// 0x0404), which get the one-row kernels.
bool SupportsTwoRowKernels(const ProcessorReading& reading);
// This system's reading.
ProcessorReading ReadProcessor();

// The tiled driver's tile for a window radius: its width in samples (4R, at least 64), its
// rows (2R + 3) and the columns it advances by (a multiple of 16, at least 16).
struct BayerTileGeometry {
    std::int32_t tileWidth;
    std::int32_t tileRows;
    std::int32_t step;
};
BayerTileGeometry TileGeometryForRadius(std::int32_t radius);

class CBayerNoiseReduction : public CNoiseReduction {
public:
    // mode 1 is the IGP mode, 2 the plain one ("NoIGP").
    CBayerNoiseReduction(const RawShotImage& image, std::int32_t strength, std::int32_t mode,
                         CTaskQueues* progress, bool useSimd, double effectiveGain, double finalGain);

    // False only without a work copy; true also after a cancel.
    bool Run() override;

    std::int32_t m_halfWidth = 0;
    std::int32_t m_halfHeight = 0;
    std::int32_t m_halfWidthBlocks = 0;
    bool m_igpMode = false;
    bool m_twoRowKernels = true;
    std::int32_t m_signatureDivisor = 3;
    std::int32_t m_redBlueThreshold = 0; // Trb
    std::int32_t m_greenThreshold = 0;   // Tg

    // Ts', Tv, Trb, Tg of the vector kernels: halved for full-range samples, at least 1.
    void FillKernelThresholds(BayerKernelThresholds& thresholds) const;

private:
    void Configure();
    void FilterScalar();
    // The vector path: the aligned driver (rowLength a multiple of 8, pixels on 16 bytes)
    // and the tiled one; both filter the edges with the band filter.
    void FilterSse2Aligned();
    void FilterSse2Tiled();
    // The site test at the four sites of the quad at (y, x), window radius r, into pixels.
    void FilterQuad(std::int32_t y, std::int32_t x, std::int32_t r);
    // The band filter (radius 16) over the quads of row pair y from column x while below end,
    // kept to columns 16 .. below (rowLength - 17) rounded down to even, where its window
    // lies inside the rows.
    void FilterBand(std::int32_t y, std::int32_t x, std::int32_t end);
    // The bands around the kernels' rows yStart .. below yEnd and columns R .. below
    // rightStart, top to bottom; true when the task is cancelled.
    bool FilterBands(std::int32_t yStart, std::int32_t yEnd, std::int32_t rightStart);
};
