#include "raw/corrections/StitchCorrection.h"

#include <memory>
#include <mutex>
#include <new>

#include "imagefiles/StitchParams.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/corrections/StitchAnalysis.h"
#include "settings/DebugManager.h"

namespace {

enum class StitchMode { Normal, Skip, Mark };

StitchMode CurrentStitchMode() {
    if (IsDebugKeySet("MarkStitch"))
        return StitchMode::Mark;
    if (IsDebugKeySet("NostitchCorrection"))
        return StitchMode::Skip;
    return StitchMode::Normal;
}

// Loads the stored record under the state's lock; its copy, and whether it is to be used.
bool LoadStored(StitchState& state, int backType, StitchParams& stored) {
    std::lock_guard<std::mutex> hold(state.lock);
    const bool use = LoadStitchParams(backType, state.file, state);
    stored = *state.params;
    return use && !IsDebugKeySet("ForceStitchDetection");
}

void StoreStateRecord(StitchState& state) {
    if (state.file != nullptr)
        StoreStitchParams(nullptr, state.params, state.file, nullptr);
}

// Steps 8 and 9 of both entry points: correct with the stored record, or measure.
void RunAnalysis(CStitchAnalysis& analysis, StitchState& state, bool useStored, const StitchParams& stored,
                 bool exportResult) {
    if (useStored) {
        analysis.ImportParams(stored);
        analysis.Correct();
        return;
    }
    const bool found = analysis.Detect();
    if (exportResult) {
        std::lock_guard<std::mutex> hold(state.lock);
        if (state.params == nullptr)
            state.params = new StitchParams();
        analysis.ExportParams(*state.params);
        StoreStateRecord(state);
    }
    if (found || analysis.m_mark)
        analysis.Correct();
}

}  // namespace

bool ApplyStitchCorrection(std::uint16_t noiseLevel, std::uint16_t* samples, StitchState* state, int width, int height,
                           int seamColumn, double gain, int backType) {
    StitchState local;
    StitchState& s = state != nullptr ? *state : local;
    // The local state's record is freed on every way out.
    const std::unique_ptr<StitchState, void (*)(StitchState*)> freeLocal(
        &local, [](StitchState* own) { FreeStitchParams(own->params); });
    auto leaveWithoutFile = [&s] {
        std::lock_guard<std::mutex> hold(s.lock);
        s.file = nullptr;
    };
    if (samples == nullptr || width <= 0 || height <= 0) {
        leaveWithoutFile();
        return false;
    }
    s.notCarriedOut = 0;
    StitchParams stored;
    const bool useStored = LoadStored(s, backType, stored);
    const StitchMode mode = CurrentStitchMode();
    if (mode == StitchMode::Skip) {
        {
            std::lock_guard<std::mutex> hold(s.lock);
            StoreStateRecord(s);
        }
        leaveWithoutFile();
        return false;
    }
    auto analysis = std::unique_ptr<CStitchAnalysis>(new (std::nothrow) CStitchAnalysis());
    const bool result = mode == StitchMode::Normal;
    if (analysis == nullptr) {
        leaveWithoutFile();
        return result;
    }
    analysis->InitForBuffer(noiseLevel, samples, width, height, seamColumn, gain, mode == StitchMode::Mark);
    RunAnalysis(*analysis, s, useStored, stored, true);
    analysis.reset();
    leaveWithoutFile();
    return result;
}

bool ApplyStitchCorrectionToRawImage(CRawImageFile* raw, StitchState* state, CRawDevelopRecord& record,
                                     int seamColumn, std::uint16_t noiseLevel, bool store) {
    StitchState local;
    StitchState& s = state != nullptr ? *state : local;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (raw != nullptr && s.file == nullptr)
            s.file = raw;
    }
    StitchParams stored;
    const bool useStored = LoadStored(s, -1, stored);
    const StitchMode mode = CurrentStitchMode();
    bool result = false;
    if (mode == StitchMode::Skip) {
        if (store) {
            std::lock_guard<std::mutex> hold(s.lock);
            StoreStateRecord(s);
        }
    } else if (record.m_samples != nullptr) {
        auto analysis = std::unique_ptr<CStitchAnalysis>(new (std::nothrow) CStitchAnalysis());
        result = true;
        if (analysis != nullptr) {
            analysis->InitForRawImage(noiseLevel, record, seamColumn, raw, mode == StitchMode::Mark);
            RunAnalysis(*analysis, s, useStored, stored, store);
        }
    }
    if (state == nullptr)
        FreeStitchParams(local.params);
    return result;
}
