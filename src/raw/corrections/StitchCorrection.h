// The stitch correction of a development record: the seam between the two read-out halves of
// camera types 8 and 9 is levelled in the record's mosaic.
#pragma once

#include <cstdint>

class CRawImageFile;
struct CRawDevelopRecord;
struct StitchState;

// Corrects the record's samples around sensor column `seamColumn`; `store` keeps the
// parameters found in the file. The correction is not part of this build yet: until it is,
// the samples stay as they are.
void ApplyStitchCorrectionToRawImage(CRawImageFile* raw, StitchState* state, CRawDevelopRecord& record,
                                     int seamColumn, std::uint16_t noiseLevel, bool store);
