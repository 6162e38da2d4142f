// The stitch parameter record of a shot (the measured difference between the two halves
// of a sensor read out through two outputs), the state that ties it to a raw file, its
// stream form inside the capture record, and its loading and storing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

class CRawCaptureInfo;
class CRawImageFile;
class CSourceInfo;
class CStream;

// The kind of correction a stitch record describes (one byte in the record and its stream).
enum StitchKind : std::uint8_t {
    kStitchNothing = 0,         // measured or declared: nothing to correct
    kStitchOffsets = 1,         // four constant differences, one per colour position
    kStitchLevelPolynomial = 2, // the difference is a polynomial of the sample value
    kStitchRowPolynomial = 3,   // the difference is a polynomial of the sensor row
    kStitchUnknown = 25,        // not measured yet, or the stored record was rejected
};

struct StitchParams {
    // A StitchKind; a stored byte of another value is kept as read (and never valid).
    std::uint8_t kind = kStitchUnknown;
    // Kinds 2 and 3: the polynomial degree (at most 2 in a valid record).
    std::uint8_t count = 0;
    // Kind 1: p0..p3; kinds 2 and 3: c0..c2.
    double values[4] = {0.0, 0.0, 0.0, 0.0};
};

struct StitchState {
    StitchParams* params = nullptr;
    CRawImageFile* file = nullptr;
    std::uint8_t notCarriedOut = 0;
    // Development bands of one file correct on several threads at once; the entry points
    // hold this lock while they read or write the record and the file.
    std::mutex lock;
};

// Stream form: the kind byte; kind 1: four doubles; kinds 2 and 3: the count byte, the
// count + 1 doubles and zero doubles up to three in all; kinds 0 and 25: the byte alone.
// Any other kind writes its byte alone and answers false, as does a missing stream.
bool WriteStitchParams(CStream* stream, const StitchParams& record);
// Sets kind 25 with zero values first; capture records below version 14 hold none (true).
// Of a count above 2 three coefficients are kept and the rest read past. False for a
// stored kind 25 and without a stream.
bool ReadStitchParams(StitchParams& record, CStream* stream, int captureVersion);
void FreeStitchParams(StitchParams*& record);

// True for kind 0, for kind 1 with every value within +-128 and for kinds 2 and 3 of degree
// at most 2 whose polynomial stays within +-128 at 0 and 1024 (NaN and infinities fail).
// An invalid record of kind 1, 2 or 3 becomes kind 25; kinds 4 and up are never valid.
bool ValidateStitchParams(StitchParams& record);

// True when the debug key "nostitchCorrection" or "MarkStitch" is set or the stitch
// correction of the shot was not carried out.
bool IsStitchCorrectionSkipped(const StitchState& state);

// Starts the state's record (created when missing) as kind 25 for back types -1, 8 and 9,
// else 0, then copies and validates the record stored in the file's capture record (version
// 14 on). True when a valid stored record was found.
bool LoadStitchParams(int backType, CRawImageFile* file, StitchState& state);
// Copies `params` into the capture record: `capture`, else that of `source`, else that of
// the file's source record. With no parameter record, kind 25 is stored and the answer is
// false; false without a capture record.
bool StoreStitchParams(CSourceInfo* source, const StitchParams* params, CRawImageFile* file,
                       CRawCaptureInfo* capture);
// Marks the state's record as not measured (kind 25 for back types -1, 8 and 9, else 0)
// and stores it for the state's file.
bool ResetStitchParams(StitchState& state, int backType, CSourceInfo* source);

// The names the capture writer and the shot transfer use.
inline bool SetupStitchForFile(CSourceInfo* source, const StitchParams* params, CRawImageFile* file,
                               CRawCaptureInfo* capture) {
    return StoreStitchParams(source, params, file, capture);
}
inline bool SetupStitchForSensor(StitchState& state, int backType, CSourceInfo* source) {
    return ResetStitchParams(state, backType, source);
}

// Room for the working copy of a shot that ApplyStitchCorrection corrects: for camera types
// 8 and 9 `count` samples (free() them) with the not-carried-out flag cleared; otherwise, or
// when the allocation fails, null with the flag set.
std::uint16_t* AllocStitchBuffer(int cameraType, StitchState& state, std::size_t count);

// Where a capture record keeps its stitch record. The raw file code installs the lookup,
// which resolves `capture`, else the capture record of `source`, else that of the file's
// source record (read on demand), and answers null when there is none.
struct StitchCaptureSlot {
    StitchParams* params = nullptr;
    int version = 0;
};
using StitchCaptureLookup = StitchCaptureSlot (*)(CRawImageFile* file, CSourceInfo* source, CRawCaptureInfo* capture);
void SetStitchCaptureLookup(StitchCaptureLookup lookup);
