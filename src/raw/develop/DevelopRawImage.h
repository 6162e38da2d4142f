// DevelopRawImage: turns one camera shot, or one horizontal band of it, described by a
// development record, into 16-bit RGB: the sensor corrections on the mosaic, the demosaic (or
// the multi-shot composite), the lens corrections on the RGB result and the colour
// correction's conversion. Reentrant: bands of one shot develop at once, each with its own
// record and output. Also the record's quick helpers (green-plane balance, binned thumbnail).
#pragma once

#include <cstdint>

class CLensInfo;
class CRawImageFile;
class CTaskQueues;
struct CRawDevelopRecord;

// The settings a development reads once at its start (and hands to all its bands).
struct RawDevelopSettings {
    std::uint8_t methodByte = 40;      // the camera preferences' demosaic method byte
    std::int16_t testPatterns = 0;     // debug value 8
    std::int16_t gradientPath = 0;     // debug value 36
    std::int16_t greenMismatchMode = 0; // debug value 40
    bool noNoiseReduction = false;     // debug key "noNr"
    bool apFilter = false;             // debug key "APFilter"
    bool columnCorrectionTest = false; // the camera preferences' column-correction test
    bool vector = false;               // the processor has SSE2
};
RawDevelopSettings ReadRawDevelopSettings();

// True when developed, false when cancelled, refused (a record whose rectangles do not fit
// its buffer, a multi-shot development that cannot be prepared) or when a band buffer could
// not be allocated. Throws the integer 1 when a green-mismatch mode needs a map it cannot
// have; everything the call made is released by then.
bool DevelopRawImage(std::uint16_t* output, CRawDevelopRecord& record, const CLensInfo* lens,
                     std::uint16_t noiseLevel, std::int32_t lineOption, std::int32_t margin, CTaskQueues* progress,
                     std::uint32_t aberrationFlags, std::int32_t fullWidth, std::int32_t fullHeight,
                     CRawImageFile* raw, std::int32_t illumination);
// The same with settings the caller read.
bool DevelopRawImageWith(const RawDevelopSettings& settings, std::uint16_t* output, CRawDevelopRecord& record,
                         const CLensInfo* lens, std::uint16_t noiseLevel, std::int32_t lineOption,
                         std::int32_t margin, CTaskQueues* progress, std::uint32_t aberrationFlags,
                         std::int32_t fullWidth, std::int32_t fullHeight, CRawImageFile* raw,
                         std::int32_t illumination);

// Green-plane balance of a one-shot mosaic of camera type 6 with development flag bit 4:
// greens of even sensor rows times 33013 / 32768, of odd rows times 32284 / 32768 (65534 at
// most; clipped samples of 65535 stay).
void ScaleGreenPlanes(CRawDevelopRecord& record);
// A thumbnail of n x n blocks of the image rectangle into `output` (RGB16): the block sums per
// colour scaled by the colour correction's level scale; a mosaic record is turned like the
// developed image, an RGB record is not.
void BinDevelopRecord(std::uint16_t* output, int n, const CRawDevelopRecord& record);
