// The back's calibration in the raw shot image: loading the gain map and the dark frame
// from their calibration streams, the defect bit map derived from them, the column
// correction in its keyed form and the detection of defective columns on a capture's band.
#pragma once

#include <cstdint>

class CK40_ImageCaptureData;
class CProgress;
class CRawShotImage;
class CStream;
class CSupportInfo;
class CXRect;

// Calibration streams of this size or less count as missing.
inline constexpr int kMissingCalibrationBytes = 19999999;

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
