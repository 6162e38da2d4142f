// Raw capture loading for development: a camera raw file's stored samples, checked against
// its capture record, copied for the crop rectangle into a raw frame record (edge rows and
// columns replicated two apart, so that the Bayer pattern is kept), or into the camera's
// own buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/XRect.h"
#include "pipeline/RawColorCorrection.h"

class CCamera;
class CProgress;
class CRawCaptureInfo;
class CRawImageFile;
class CImageFileDirectory;

// The frame a capture is loaded into (owned by the caller).
struct SRawFrameRecord {
    std::vector<std::uint16_t> samples;  // crop width x crop height x channels
    std::vector<std::uint32_t> burnout;  // words per row x active height (mosaic captures)
    std::int32_t channels = 1;
    std::int32_t cropWidth = 0;
    std::int32_t stitchColumn = -1;
    CXRect activeRect;
    CXRect cropRect;
    CXRect lensRect;
    double channelValues[3] = {0, 0, 0};
    double channelScale = 1.0;
    double diffusion = 0.0;
    double exposureMs = 0.0;
    // For the sensor type and further value, at the look-up table's reference temperature.
    std::unique_ptr<CRawColorCorrection> colorCorrection;
    std::uint8_t prepared = 0;
    std::uint8_t correctionPrepared = 0;
    std::uint8_t ownsBitmap = 0;
    std::uint8_t captureFlags = 0;
    std::int32_t wordsPerRow = 0;
    std::int16_t captureValue = 0;
    std::int16_t angle = 0;
    std::int16_t captureMode = 0;
    std::int32_t sensorType = 0;
    std::int32_t furtherValue = 0;
};

// True when the frame (or, without one, the camera's buffers) now holds the capture. The
// margin widens the crop on every side.
bool LoadRawCaptureFile(CCamera& camera, CRawImageFile* file, SRawFrameRecord* frame, bool preview,
                        CProgress* progress, int margin);

// The camera loads a raw file as its picture: the file's stored samples go into the camera's
// picture buffer (made when missing) for the sensor type the file names. False when the
// file cannot be loaded that way (no capture record, counts that do not match, RGB or turned
// captures).
bool LoadCameraPicture(CCamera& camera, CRawImageFile* file, CProgress* progress);

// The old-format capture record's mode word (entry 46274, at most 484 bytes): the stored
// word when its bits 8 and 9 are 01, else 256 up to 1000 rows and 1280 above; 0 without one.
std::uint16_t ReadLegacyCaptureMode(CImageFileDirectory* directory);

// Exposure time of an exposure code: 2^n seconds in ms, n = (code - 30) / 3 truncated.
double ExposureCodeToMilliseconds(int code);

// The crop rectangle's rounding: left and top down to multiples of 4, right and bottom up by
// one where the width or height is odd.
CXRect RoundCropRect(const CXRect& crop);

// Copies the crop of a stored image (stored width x stored rows pixels of `channels` samples)
// into `out` (crop width x crop height pixels): columns outside the stored area take the
// column two places inward, rows below the row two above, rows above the row two below.
// Every 50 rows the progress moves on; false when it reports a cancel.
bool CopyCaptureCrop(const std::uint16_t* stored, std::int32_t storedWidth, std::int32_t storedRows,
                     std::int32_t channels, const CXRect& crop, std::uint16_t* out, CProgress* progress);
