// The gain frame computed from an evenly lit (white) shot, and the small measures of the
// whole-frame correction: the median gain ratio of a pixel and the radial gain table of a
// lens profile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct CalibrationRecord;

// A lens profile: points every `step` thousandths of a millimetre from the frame centre, one
// value per colour channel in fixed point by `shift`.
struct LensProfile {
    std::int32_t reference = 14000;
    std::int32_t formA = 1;
    std::int32_t formB = 1;
    std::int32_t shift = 14;
    std::int32_t step = 1000;
    std::vector<std::array<std::uint16_t, 3>> points;
    std::array<std::uint16_t, 3> centre{0x4000, 0x4000, 0x4000};
};

// One entry of the radial gain table: red, green, green, blue gains in 1.15 fixed point.
using RadialGain = std::array<std::uint16_t, 4>;

// Pixels per millimetre of a CCD type: truncate(1 / pitch / 1000).
int PixelsPerMillimetre(int ccdType);

// The radial gain table of the record's frame, indexed by r^2 / 65536 (r the distance from the
// frame centre in pixels), never decreasing; empty without profile points.
std::vector<RadialGain> BuildRadialGainTable(const CalibrationRecord& record, const LensProfile& profile);

// The median of image x 32768 / gain at rows row - 2, row, row + 2 of the column (calibrated
// coordinates; rows outside the frame taken at its edge), limited to 0..65535. The image is
// readout sized (`stride` a row) with the calibrated area at the record's offsets.
std::uint16_t MedianGainRatio(int row, int column, CalibrationRecord* record, const std::uint16_t* image,
                              std::int32_t stride);

// Whether the record's gain frame is still flat: more than `minimumCount` gains within 4 of the
// mean of the centre block's gains between 31768 and 33767.
bool IsGainFrameFlat(CalibrationRecord* record, std::size_t minimumCount);

// The gains of a white shot over the record's calibrated frame into `gains` (readout sized,
// `stride` a row, written in the calibrated area only): per 50 x 50 block the channel means,
// levelled at the ten outermost block columns of each side, and per pixel channel mean / level
// limited to the record's packed gain range, 32768 outside rows 4 .. height - 9 and columns
// 7 .. width - 8. `levels` receives the levelled block means (rows x columns x 4). False when
// the frame holds no whole block.
bool ComputeWhiteShotGains(const CalibrationRecord& record, const std::uint16_t* image, std::int32_t stride,
                           std::uint16_t* gains, std::vector<std::uint16_t>* levels);

// A new gain frame from a white shot, stored into the stored record `out` of `length` bytes
// (its new total length in `totalLength`), when the record's gain frame is still flat; false
// when it already holds a real calibration or the gains cannot be stored. Debug images
// "glob1.raw", "raw.raw" and "gain.raw" go to the per-user "Firmware" folder.
bool ComputeGainFromWhiteShot(CalibrationRecord* record, std::uint8_t* out, std::size_t length,
                              std::uint32_t* totalLength, const std::uint16_t* image, std::int32_t stride);

class CProgress;

// One 65536-entry table per readout channel from the linearity points, when the record has no
// tables and more than two points.
void BuildMissingLinearityTables(CalibrationRecord* record);
// Bad columns of type 1 (columns 2 .. width - 4 of the calibrated area): a pixel above both
// same-colour horizontal neighbours becomes their mean.
void RepairRaisedColumns(const CalibrationRecord& record, std::uint16_t* frame, std::int32_t stride);

// Threshold columns (type 5) followed at once, and rows their pixels stay repaired after the
// column reached its threshold.
constexpr std::size_t kTrackedThresholdColumns = 10;
constexpr int kThresholdColumnRows = 10;
// Columns a frame search adds to an older record's list.
constexpr std::size_t kMaxExtraColumns = 100;

// The record's blemish rows without the threshold-column pixels (bit 29) of rows where the
// first ten threshold columns are not being repaired: a column's pixels are repaired in the ten
// rows from one where the frame's calibrated-area value of the column reached its threshold.
std::vector<std::uint8_t> SelectThresholdColumnPixels(const CalibrationRecord& record, const std::uint16_t* frame,
                                                      std::int32_t stride);
// Columns of the frame's calibrated area that the column detection finds (at two thirds of
// the camera preferences' detect level) and the record does not list, at most 100, as bad-column
// entries of type 4; `threshold` receives the detection threshold (0 when none was formed).
std::vector<std::uint16_t> DetectExtraColumns(const CalibrationRecord& record, const std::uint16_t* frame,
                                              std::int32_t stride, std::uint16_t* threshold);
// The extra columns and the record's type-4 columns: a pixel within `threshold` of the median
// of its four diagonal same-colour neighbours becomes that median.
void RepairShadedColumns(const CalibrationRecord& record, const std::vector<std::uint16_t>& extraColumns,
                         std::uint16_t threshold, std::uint16_t* frame, std::int32_t stride);

// Corrects a whole readout frame (`stride` samples a row, the record's readout rows) in place
// with the capture corrections of the record (linearity tables built from the points when it
// has none), then, with a lens profile, multiplies the calibrated area by the radial gain table
// and repairs the shaded and raised columns. The dark level of a row comes from the frame as a
// whole: from version 20 the black frame's regression on its reference columns along a line
// through the top and bottom rows' reference, below it (CCD types 4 and 6) the black top level
// tracked down the rows. Below version 20 the black frame is scaled to the shot's black top
// noise, the filter rows take the lens profile's gains, threshold-column pixels are repaired
// only after their column reached its threshold, and the frame is searched for extra columns.
// `progress` (optional) moves every 64 rows.
void ApplyCalibrationToFrame(CalibrationRecord* record, std::uint16_t* frame, std::int32_t stride,
                             const LensProfile* lensProfile, CProgress* progress);
// Multiplies the calibrated area of a readout frame by the radial gain of its Bayer channel.
void ApplyRadialGain(const CalibrationRecord& record, const std::vector<RadialGain>& table, std::uint16_t* frame,
                     std::int32_t stride);
