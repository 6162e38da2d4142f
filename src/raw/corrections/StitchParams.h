// The stitch parameter record of a shot (the measured difference between the two halves
// of a sensor read out through two outputs), the state that ties it to a raw file, and its
// stream form inside the capture record.
#pragma once

#include <cstdint>

class CRawImageFile;
class CStream;

struct StitchParams {
    // 0 none, 1 four offsets, 2 polynomial over the sample value, 3 polynomial over the
    // row, 25 not measured.
    std::uint8_t kind = 25;
    // Kinds 2 and 3: the polynomial degree (at most 2 in a valid record).
    std::uint8_t count = 0;
    // Kind 1: p0..p3; kinds 2 and 3: c0..c2.
    double values[4] = {0.0, 0.0, 0.0, 0.0};
};

struct StitchState {
    StitchParams* params = nullptr;
    CRawImageFile* file = nullptr;
    std::uint8_t notCarriedOut = 0;
};

// Stream form: the kind byte; kind 1: four doubles; kinds 2 and 3: the count byte, the
// count + 1 doubles and zero doubles up to three in all. False for other kinds (the kind
// byte alone is written) and without a stream.
bool WriteStitchParams(CStream* stream, const StitchParams& record);
// Sets kind 25 with zero values first; capture records below version 14 hold none (true).
// Doubles beyond the record's room are read past.
bool ReadStitchParams(StitchParams& record, CStream* stream, int captureVersion);
void FreeStitchParams(StitchParams*& record);

// True when the debug key "nostitchCorrection" or "MarkStitch" is set or the stitch
// correction of the shot was not carried out.
bool IsStitchCorrectionSkipped(const StitchState& state);
