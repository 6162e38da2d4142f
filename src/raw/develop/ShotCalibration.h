// The back's calibration in the raw shot image: loading the gain map and the dark frame
// from their calibration streams, the defect bit map derived from them, the column
// correction in its keyed form and the detection of defective columns on a capture's band.
#pragma once

#include <cstdint>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "raw/develop/RawCorrectionContext.h"

class CK40_ImageCaptureData;
class CProgress;
class CRawShotImage;
class CStream;
class CSupportInfo;
class CXRect;

// Calibration streams of this size or less count as missing (the size rule of the back's
// calibration and black files).
inline constexpr int kMissingCalibrationBytes = static_cast<int>(backfiles::kType3MinimumFileLength - 1);

// Clears the defect bit map and marks every sample whose gain is 0.
void BuildDefectMapFromGain(CRawShotImage& image);
// Marks the dark-frame samples (signed) above 5000 or below -5000 from row 3 on; returns the
// number of bits newly set.
int MarkDarkOutliers(CRawShotImage& image);
// Gain map and dark frame from their streams (neutral gain and a cleared dark frame for a
// missing or unreadable record, or one of another size); the dark frame is levelled row by
// row unless its record says it is. True when both came from their streams and the user
// did not cancel.
bool LoadShotCalibration(CStream* gainStream, CRawShotImage& image, CStream* darkStream, int calibrationKind,
                         CProgress* progress);
// What a back's dark calibration says beside its frame: the noise of the dark frame, its dark
// value and the back's fixed defective columns with their onsets.
struct SDarkCalibrationRecord {
    std::int16_t noiseMean = 0;
    std::uint16_t noiseLevel = 0;
    std::uint16_t darkValue = 0;
    std::vector<RampItem> fixedColumns;
};
// Reads width x height 16-bit samples into the dark frame and hands the dark frame to the
// sensor correction, with the record's noise, dark value and fixed columns when a record is
// given (the image's noise otherwise); the gain map and defect map too when the preferences'
// sensor correction kind is 4. The progress (may be null) shows the middle, then the end of
// [progressLow, progressHigh]. False when the stream holds fewer bytes than the frame.
bool LoadDarkFrame(CStream* stream, CRawShotImage& image, const SDarkCalibrationRecord* record, double progressLow,
                   double progressHigh, CProgress* progress);
// Defective columns of the dark frame's lower part: a column standing out of its same-colour
// neighbours in the bottom 100 active rows is followed up in bands of 100 rows while it still
// does and its dark samples from there down are set to 0x7FFF; the sensor correction's fixed
// columns get their onset rows and values. Nothing with fewer than 100 active rows.
void DetectColumnOnsets(CRawShotImage& image);
// The level statistics of a calibration stage: its value, two counters, the smallest and
// largest level seen and a 256-entry histogram of bytes.
struct SLevelStatistics {
    std::int32_t value = 0;
    std::int32_t counters[2] = {};
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::uint8_t histogram[256] = {};
};
// The value, both counters 0, minimum INT_MAX, maximum -1 and a cleared histogram.
void InitLevelStatistics(SLevelStatistics& record, std::int32_t value);
// Two sums over a count of samples and their means.
struct SLevelMeans {
    std::int64_t count = 0;
    double sum1 = 0.0;
    double sum2 = 0.0;
    double mean1 = 0.0;
    double mean2 = 0.0;
};
// With a count above 0 the two means are the sums over the count; otherwise nothing changes.
void FinishMeans(SLevelMeans& record);
// The band beside the image that the capture's column detection looks at.
CXRect CaptureColumnBand(const CK40_ImageCaptureData& record);
// Runs the column correction's detection over that band of `samples` (rows of the image's
// width); its result.
int DetectCaptureColumnDefects(const CK40_ImageCaptureData& record, CRawShotImage& image,
                               const std::uint16_t* samples, CSupportInfo* support);
// Decodes the column correction's keyed form from the stream, then lists the columns whose
// gain is 0 over the whole frame. False when the stream is empty or the document cannot be
// read (the column list stays as it was).
bool LoadColumnCorrection(CStream* stream, CRawShotImage& image);
// Replaces the stream's content with the column correction's keyed form.
bool SaveColumnCorrection(CStream* stream, CRawShotImage& image);
