// Measurements that feed the crosstalk model: the colour balance down a lit shot, turned into
// corrected filter rows (the "green diffusion" of a final calibration shot), and the regression
// of the black frame's top rows against its dark reference columns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct CalibrationRecord;

// Side of the square blocks a lit shot is measured in.
constexpr int kFilterMeasureBlock = 200;

// What `MeasureFilterModel` found: per block of the measured column (top to bottom) its first
// calibrated row and its mean red, green and blue, and the red/green and blue/green ratios of
// the centre block that every row is brought to.
struct FilterModelMeasurement {
    struct Block {
        int top = 0;
        double red = 0, green = 0, blue = 0;
    };
    std::vector<Block> blocks;
    double centreRedRatio = 0, centreBlueRatio = 0;
};

// Values a row of the filter data that `MeasureFilterModel` fills, in the record's stored
// layout: its `filterValuesPerRow`, else 10 from version 20 and 15 below.
std::size_t FilterValuesPerStoredRow(const CalibrationRecord& record);

// Measures a lit shot (readout sized, `stride` samples a row, the calibrated area at the
// record's offsets; Bayer red at the calibrated area's top-left): mean R, G, B of 200 x 200
// blocks in a column around the frame centre (each sample the median of itself and its two
// same-colour horizontal neighbours; 9800 samples a channel), and from the ratios to green the
// row's filter data with the red or blue plane scaled to the centre block's ratio. `rows`
// receives height x FilterValuesPerStoredRow values (for `RewriteFilterData`/`MergeDefects`),
// limited to -32768..32767. False, with `rows` untouched, when the frame holds no whole block,
// a block has no green, or a row's filter values cannot be formed.
bool MeasureFilterModel(FilterModelMeasurement* result, CalibrationRecord* record, const std::uint16_t* frame,
                        std::int32_t stride, std::int16_t* rows);

// The dark level of a readout row's reference samples first, first + step, ... below end: the
// mean of their running medians of three (0 without three samples).
double DarkReferenceLevel(const std::uint16_t* row, int first, int end, int step);

// The black frame's dark level against its dark reference columns, per readout half (0 left of
// the centre, 1 right): over black top rows 4 .. blackTopFirstRow + blackTopRowCount - 1 every
// calibrated pixel with a value strictly between 1848 and 2248 is paired with its row's
// reference deviation (reference level minus the median of every row's reference level) when
// that lies in -99 .. 2046, and `black - 2048 = slope x deviation + intercept` is fitted by
// least squares. `tailMeans` receives the rounded mean deviation of the last 18 calibrated rows.
// The black frame is the installed readout-sized one (`blackRowStride`), its reference columns
// from `darkRefColumn` to the row's end (with two readout channels every second one, from
// darkRefColumn + half). False, with zeros, without them or without pairs in either half.
bool MeasureDarkCorrelation(const CalibrationRecord& record, double slopes[2], double intercepts[2],
                            int tailMeans[2]);
