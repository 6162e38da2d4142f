#include "noise/NoiseReductionSetup.h"

#include <algorithm>
#include <memory>

#include "core/TraceLog.h"
#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseReduction.h"
#include "noise/HotPixelJob.h"
#include "noise/NoiseReduction.h"
#include "noise/RawShotImage.h"
#include "pipeline/RawColorCorrection.h"
#include "settings/DebugManager.h"

namespace {

// A gain product counts gainFactor only when it is strictly above 0.01.
double WithGainFactor(double product, double gainFactor) {
    return gainFactor > 0.01 ? product * gainFactor : product;
}

// Builds a hot-pixel job over the shot, or none when its gain cannot be divided by or the
// shot has no valid size; the job owns its mosaic view.
HotPixelJob* CreateHotPixelJob(const RawShotImage& image, std::int32_t strength, double thresholdOffset,
                               double gain) {
    const std::int32_t rows = image.bounds.m_bottom - image.bounds.m_top;
    if (!CNoiseReduction::IsUsableGain(gain) || rows < 0 || image.rowLength < 0) {
        TraceLog(kTraceAll, "Hot-pixel filter skipped: gain %g, %d x %d samples", gain, image.rowLength,
                 rows);
        return nullptr;
    }
    auto job = std::make_unique<HotPixelJob>();
    InitHotPixelJob(image.bounds, job.get(), image.pixels, image.rowLength, strength, image.level,
                    image.exposure, thresholdOffset, gain);
    return job.release();
}

void DeleteHotPixelJob(HotPixelJob* job) {
    if (!job)
        return;
    ReleaseHotPixelJobView(*job);
    delete job;
}

// The sizes the quad engine is given: the rows rounded down to even (toward zero); a size
// below 0 becomes 0, which the engine filters nothing of, instead of a huge unsigned one.
std::uint32_t EngineHeight(const NoiseReductionSettings& settings) {
    return std::uint32_t(std::max(0, settings.height - settings.height % 2));
}

std::uint32_t EngineWidth(const NoiseReductionSettings& settings) {
    return std::uint32_t(std::max(0, settings.rowLength));
}

// The min-max pass on a state record of its own, living for this call only.
void RunMinMaxPass(NoiseReductionSettings& settings) {
    BayerNoiseReductionState state;
    ClearBayerNoiseReduction(&state);
    try {
        RunBayerMinMaxFilter(EngineHeight(settings), EngineWidth(settings), &state, settings.pixels,
                             settings.useSimd, 100.0, double(settings.strength));
    } catch (...) {
        FreeBayerNoiseReduction(&state);
        throw;
    }
    FreeBayerNoiseReduction(&state);
}

// The passes in their fixed order, each on the output of the one before.
void RunNoiseReductionPasses(NoiseReductionSettings& settings) {
    if (settings.hotPixelJob)
        RunHotPixelFilter(settings.hotPixelJob);
    if (settings.runMinMax)
        RunMinMaxPass(settings);
    if (settings.bayerEngineState)
        RunBayerNoiseReduction(EngineHeight(settings), EngineWidth(settings), settings.bayerEngineState,
                               settings.pixels, 2, settings.useSimd, 100.0, double(settings.strength));
    if (settings.bayerNoiseReduction)
        settings.bayerNoiseReduction->Run();
}

} // namespace

NoiseReductionSettings& SetUpNoiseReduction(RawShotImage& image, NoiseReductionSettings& settings,
                                            std::uint16_t strength, CTaskQueues* progress, bool simdAllowed) {
    NoiseReductionSettings& s = settings;
    s.strength = strength < 1 ? 20 : strength;
    s.level = image.level;
    s.exposure = image.exposure;
    s.gain = image.gain;
    const bool filmCurve = image.colorCorrection && image.colorCorrection->m_filmCurveType != 0;
    s.effectiveGain = filmCurve ? image.gain * image.extraGain : image.gain;
    s.finalGain = WithGainFactor(s.effectiveGain, image.gainFactor);
    s.image = &image;
    s.pixels = image.pixels;
    s.rowLength = image.rowLength;
    s.height = image.bounds.m_bottom - image.bounds.m_top;

    // A key that cannot change the outcome is not asked.
    const bool noNr = IsDebugKeySet("noNr");
    s.useSimd = simdAllowed && !IsDebugKeySet("nosimd");
    s.runMinMax = !noNr && (s.level > 9 || IsDebugKeySet("oldMinMaxNr"));
    s.runBayerEnginePass = !noNr && IsDebugKeySet("useOldTfNr");
    s.skipBayerNoiseReduction = noNr || IsDebugKeySet("noBayerNr");
    s.skipHotPixelJob = noNr || IsDebugKeySet("noHotPixNr");

    s.bayerNoiseReduction = nullptr;
    s.hotPixelJob = nullptr;
    s.bayerEngineState = nullptr;
    if (s.runBayerEnginePass)
        s.bayerEngineState = ClearBayerNoiseReduction(new BayerNoiseReductionState);
    if (!s.skipBayerNoiseReduction) {
        const std::int32_t mode = IsDebugKeySet("NoIGP") ? 2 : 1;
        if (CNoiseReduction::IsUsableGain(s.effectiveGain) && CNoiseReduction::IsUsableGain(s.finalGain))
            s.bayerNoiseReduction = new CBayerNoiseReduction(image, strength, mode, progress, s.useSimd,
                                                             s.effectiveGain, s.finalGain);
        else
            TraceLog(kTraceAll, "Bayer noise reduction skipped: gains %g and %g", s.effectiveGain,
                     s.finalGain);
    }
    if (!s.skipHotPixelJob)
        s.hotPixelJob =
            CreateHotPixelJob(image, strength, BackTypeThresholdOffset(image.backType), s.finalGain);

    RunNoiseReductionPasses(s);
    return s;
}

void ReleaseNoiseReduction(NoiseReductionSettings& settings) {
    delete settings.bayerNoiseReduction;
    settings.bayerNoiseReduction = nullptr;
    DeleteHotPixelJob(settings.hotPixelJob);
    settings.hotPixelJob = nullptr;
    if (settings.bayerEngineState) {
        FreeBayerNoiseReduction(settings.bayerEngineState);
        delete settings.bayerEngineState;
        settings.bayerEngineState = nullptr;
    }
}

double BackTypeThresholdOffset(std::int32_t backType) {
    return backType == 8 || backType == 9 ? 0.0 : 1.0;
}

double ExposureThresholdOffset(double exposure) {
    const double factor = exposure / 4000.0;
    return factor < 1.5 ? factor : 1.5;
}

void RunHotPixelJob(const RawShotImage& image, std::uint16_t strength) {
    const double finalGain = WithGainFactor(image.gain * image.extraGain, image.gainFactor);
    HotPixelJob* job = CreateHotPixelJob(image, strength, ExposureThresholdOffset(image.exposure), finalGain);
    if (!job)
        return;
    RunHotPixelFilter(job);
    DeleteHotPixelJob(job);
}
