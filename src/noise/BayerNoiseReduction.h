// CBayerNoiseReduction: the thresholded same-site mean over a Bayer mosaic. Every sample of
// a 2 x 2 quad becomes the mean of the same-site samples of its window whose value and local
// colour signature lie close to its own, so flat areas are smoothed and edges survive.
#pragma once

#include <cstdint>

#include "noise/NoiseReduction.h"

struct RawShotImage;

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

class CBayerNoiseReduction : public CNoiseReduction {
public:
    // mode 1 is the IGP mode, 2 the plain one ("NoIGP").
    CBayerNoiseReduction(const RawShotImage& image, std::int32_t strength, std::int32_t mode, CTaskQueues* progress,
                         bool useSimd, double effectiveGain, double finalGain);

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

private:
    void Configure();
    void FilterScalar();
};
