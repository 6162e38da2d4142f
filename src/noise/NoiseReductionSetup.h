// The noise-reduction set-up of raw development: decides from the debug keys and the shot's
// level which passes run over a shot's mosaic, creates their engines, runs them in place one
// after another, and releases them. RunHotPixelJob runs the hot-pixel job alone.
#pragma once

#include <cstdint>

struct RawShotImage;
struct HotPixelJob;
struct BayerNoiseReductionState;
class CBayerNoiseReduction;
class CTaskQueues;

struct NoiseReductionSettings {
    std::int32_t strength = 0; // the caller's strength, 20 when below 1
    std::int32_t level = 0;
    double exposure = 0.0;
    double gain = 0.0;
    double effectiveGain = 0.0; // gain x extraGain when the shot has a film curve
    double finalGain = 0.0;     // effectiveGain x gainFactor when gainFactor > 0.01
    RawShotImage* image = nullptr;
    std::uint16_t* pixels = nullptr;
    std::int32_t rowLength = 0;
    std::int32_t height = 0;
    bool useSimd = false;
    bool runMinMax = false;
    bool runBayerEnginePass = false;
    bool skipBayerNoiseReduction = false;
    bool skipHotPixelJob = false;
    CBayerNoiseReduction* bayerNoiseReduction = nullptr;  // owned
    HotPixelJob* hotPixelJob = nullptr;                   // owned, with its mosaic view
    BayerNoiseReductionState* bayerEngineState = nullptr; // owned, on a 16-byte boundary
};

// Fills `settings`, creates the selected engines and runs their passes over the shot's
// pixels; returns `settings`, which owns the engines until ReleaseNoiseReduction.
NoiseReductionSettings& SetUpNoiseReduction(RawShotImage& image, NoiseReductionSettings& settings,
                                            std::uint16_t strength, CTaskQueues* progress, bool simdAllowed);
// Deletes the engines the record still owns and empties their references; harmless twice.
void ReleaseNoiseReduction(NoiseReductionSettings& settings);
// The hot-pixel job's threshold offset in the set-up (0 for back types 8 and 9, else 1) and
// in RunHotPixelJob (exposure / 4000, at most 1.5).
double BackTypeThresholdOffset(std::int32_t backType);
double ExposureThresholdOffset(double exposure);
// Builds, runs and deletes one hot-pixel job over the shot (the full-raw correction's road).
void RunHotPixelJob(const RawShotImage& image, std::uint16_t strength);
