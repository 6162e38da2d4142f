#include "imagefiles/StitchParams.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/Stream.h"
#include "settings/DebugManager.h"

namespace {

constexpr double kStitchValueLimit = 128.0;
constexpr int kStitchCoefficients = 3;

std::atomic<StitchCaptureLookup> gStitchCaptureLookup{nullptr};

StitchCaptureSlot FindCaptureSlot(CRawImageFile* file, CSourceInfo* source, CRawCaptureInfo* capture) {
    const StitchCaptureLookup lookup = gStitchCaptureLookup.load();
    return lookup != nullptr ? lookup(file, source, capture) : StitchCaptureSlot{};
}

std::uint8_t UnmeasuredKind(int backType) {
    return (backType == -1 || backType == 8 || backType == 9) ? kStitchUnknown : kStitchNothing;
}

bool WithinStitchLimit(double value) {
    // Written so that NaN fails.
    return std::fabs(value) <= kStitchValueLimit;
}

}  // namespace

bool WriteStitchParams(CStream* stream, const StitchParams& record) {
    if (!stream)
        return false;
    WriteByte(stream, record.kind);
    switch (record.kind) {
    case kStitchNothing:
    case kStitchUnknown:
        return true;
    case kStitchOffsets:
        for (double value : record.values)
            WriteDouble(stream, value);
        return true;
    case kStitchLevelPolynomial:
    case kStitchRowPolynomial: {
        WriteByte(stream, record.count);
        // The stream holds count + 1 coefficients, at least three; the record has room for
        // three, so a larger count is padded with zeros and stays readable.
        const int total = std::max(record.count + 1, kStitchCoefficients);
        for (int i = 0; i < total; ++i)
            WriteDouble(stream, i <= record.count && i < kStitchCoefficients ? record.values[i] : 0.0);
        return true;
    }
    default:
        return false;
    }
}

bool ReadStitchParams(StitchParams& record, CStream* stream, int captureVersion) {
    record = StitchParams();
    if (captureVersion < 14)
        return true;
    if (!stream)
        return false;
    record.kind = ReadByte(stream);
    switch (record.kind) {
    case kStitchUnknown:
        return false;
    case kStitchOffsets:
        for (double& value : record.values)
            value = ReadDouble(stream);
        return true;
    case kStitchLevelPolynomial:
    case kStitchRowPolynomial: {
        record.count = ReadByte(stream);
        const int total = std::max(record.count + 1, kStitchCoefficients);
        for (int i = 0; i < total; ++i) {
            const double value = ReadDouble(stream);
            if (i <= record.count && i < kStitchCoefficients)
                record.values[i] = value;
        }
        return true;
    }
    default:
        return true;
    }
}

void FreeStitchParams(StitchParams*& record) {
    delete record;
    record = nullptr;
}

bool ValidateStitchParams(StitchParams& record) {
    bool valid = false;
    switch (record.kind) {
    case kStitchNothing:
        return true;
    case kStitchOffsets:
        valid = WithinStitchLimit(record.values[0]) && WithinStitchLimit(record.values[1]) && WithinStitchLimit(record.values[2]) &&
                WithinStitchLimit(record.values[3]);
        break;
    case kStitchLevelPolynomial:
    case kStitchRowPolynomial:
        if (record.count <= 2) {
            const double* c = record.values;
            const double at0 = c[0];
            double at1024 = 0.0;
            for (int i = record.count; i >= 0; --i)
                at1024 = at1024 * 1024.0 + c[i];
            valid = WithinStitchLimit(at0) && WithinStitchLimit(at1024) && std::isfinite(c[1]) && std::isfinite(c[2]);
        }
        break;
    default:
        return false;
    }
    if (!valid)
        record.kind = kStitchUnknown;
    return valid;
}

bool IsStitchCorrectionSkipped(const StitchState& state) {
    return IsDebugKeySet("nostitchCorrection") || IsDebugKeySet("MarkStitch") || state.notCarriedOut != 0;
}

bool LoadStitchParams(int backType, CRawImageFile* file, StitchState& state) {
    if (state.params == nullptr)
        state.params = new StitchParams();
    *state.params = StitchParams();
    state.params->kind = UnmeasuredKind(backType);
    if (file == nullptr)
        return false;
    const StitchCaptureSlot slot = FindCaptureSlot(file, nullptr, nullptr);
    if (slot.params == nullptr || slot.version < 14)
        return false;
    *state.params = *slot.params;
    return ValidateStitchParams(*state.params);
}

bool StoreStitchParams(CSourceInfo* source, const StitchParams* params, CRawImageFile* file,
                       CRawCaptureInfo* capture) {
    const StitchCaptureSlot slot = FindCaptureSlot(file, source, capture);
    if (slot.params == nullptr)
        return false;
    if (params == nullptr) {
        slot.params->kind = kStitchUnknown;
        return false;
    }
    *slot.params = *params;
    return true;
}

bool ResetStitchParams(StitchState& state, int backType, CSourceInfo* source) {
    if (state.params == nullptr)
        state.params = new StitchParams();
    state.params->kind = UnmeasuredKind(backType);
    if (state.file == nullptr)
        return false;
    return StoreStitchParams(source, state.params, state.file, nullptr);
}

std::uint16_t* AllocStitchBuffer(int cameraType, StitchState& state, std::size_t count) {
    std::uint16_t* buffer = nullptr;
    if (cameraType == 8 || cameraType == 9)
        buffer = static_cast<std::uint16_t*>(std::malloc(count * sizeof(std::uint16_t)));
    state.notCarriedOut = buffer == nullptr ? 1 : 0;
    return buffer;
}

void SetStitchCaptureLookup(StitchCaptureLookup lookup) {
    gStitchCaptureLookup.store(lookup);
}
