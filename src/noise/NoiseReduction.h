// CNoiseReduction: the shared base of the neighbourhood noise-reduction engines (the Bayer
// mosaic engine and the interleaved RGB engine). It derives the filter radius and the base
// thresholds from the shot's strength, gains, exposure and the user's level, and owns an
// aligned work copy of the image that keeps the pixels' 16-byte phase.
#pragma once

#include <cstdint>

class CTaskQueues;

class CNoiseReduction {
public:
    // `finalGain` must be positive and finite (see IsUsableGain); with any other gain no work
    // copy is made and Run does nothing, so no engine ever divides by it.
    CNoiseReduction(std::uint16_t* pixels, std::int32_t rowLength, std::int32_t height, std::int32_t channels,
                    std::int32_t strength, std::int32_t level, CTaskQueues* progress, bool useSimd,
                    std::int32_t alignUnit, std::int32_t radiusBias, std::int32_t radiusFloor,
                    double exposure, double effectiveGain, double finalGain, double levelSlope);
    CNoiseReduction(const CNoiseReduction&) = delete;
    CNoiseReduction& operator=(const CNoiseReduction&) = delete;
    virtual ~CNoiseReduction();

    // Filters the image in place; false, with the pixels untouched, without a work copy.
    virtual bool Run() = 0;

    // The strength the thresholds follow: at least 20; from 1000 on the exposure may lower it.
    static double EffectiveStrength(std::int32_t strength, double exposure);
    // A gain an engine may divide by and take the logarithm of.
    static bool IsUsableGain(double gain);

    std::uint16_t* workBuffer = nullptr; // 64-byte aligned, owned
    std::uint16_t* workData = nullptr;   // workBuffer advanced to the pixels' 16-byte phase
    std::uint16_t* pixels;
    CTaskQueues* progress;
    std::int32_t byteCount = 0;
    std::int32_t rowLength;
    std::int32_t height;
    std::int32_t level;
    bool useSimd;
    bool lowGain = false;
    std::int32_t radiusX = 0;
    std::int32_t radiusY = 0;
    std::int32_t stepX = 1;
    std::int32_t stepY = 1;
    std::int32_t channelThreshold = 0;
    std::int32_t sumThreshold = 0;
    double noiseThreshold = 0.0;
    double channelScale = 1.0;
    double sumScale = 1.0;

protected:
    // Copies the image into the work copy, at workData when `toWorkData`, else at workBuffer.
    // False without a work copy; a copy that could not be allocated is traced.
    bool CopyToWorkCopy(bool toWorkData);
    // After row y of a pass: at every multiple of 32 asks for a cancel (true: the pass stops)
    // and otherwise reports y / 32 as this stage's done count.
    bool RowDone(std::int32_t y);
    // The end of a run: the next stage's progress continues from the count reached.
    void HandOverProgress();
};
