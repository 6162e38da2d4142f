// The stitch correction: the seam between the two read-out halves of camera types 8 and 9
// is measured (or the measurement stored with the capture is taken) and both halves are
// corrected towards each other.
#pragma once

#include <cstdint>

class CRawImageFile;
struct CRawDevelopRecord;
struct StitchState;

// Corrects a plain mosaic buffer (width x height, phase 0) in place; `seamColumn` is the
// first column of the right half, `gain` the factor the samples were scaled by, `backType`
// the camera type whose missing record starts as not measured. True once an analysis ran
// in normal mode. The state's file, when set just before the call, receives the record; the
// call leaves the state without a file.
bool ApplyStitchCorrection(std::uint16_t noiseLevel, std::uint16_t* samples, StitchState* state, int width, int height,
                           int seamColumn, double gain, int backType);

// Corrects the record's data rectangle around sensor column `seamColumn` (-1: no seam);
// `store` writes a new measurement into the state and the file's capture record.
bool ApplyStitchCorrectionToRawImage(CRawImageFile* raw, StitchState* state, CRawDevelopRecord& record,
                                     int seamColumn, std::uint16_t noiseLevel, bool store);
