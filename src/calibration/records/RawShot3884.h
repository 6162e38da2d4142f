// Correction of one raw readout of the back with the 3884 x 2592 sensor (rows of 4012
// samples) with its stored calibration record: black against the calibration black frame and
// the shot's overscan, gain, defect repair, clipping of outliers, a dark-area noise blend and
// the row crosstalk filter, all in one row loop over eight row buffers. Also the small
// statistics of such readouts that the calibration uses.
#pragma once

#include <cstdint>

struct SensorCalibration3884;

// Corrects the readout (readoutRows rows of 4012 samples, holding the record's sensor rows)
// into `width` x `height` samples of `output`, which may be the readout itself. 0xFFFF marks a
// saturated pixel, 0xFFFE an overflow. False, with nothing written, when the record holds no
// stored frames or the readout is too small for it.
// The rows run as a pipeline on worker threads.
bool CorrectRawShot3884(SensorCalibration3884* record, const std::uint16_t* readout, int readoutRows,
                        std::uint16_t* output, double factor);
// The same one row after another in eight row buffers, which the pipeline matches sample for
// sample.
bool CorrectRawShot3884Plain(SensorCalibration3884* record, const std::uint16_t* readout, int readoutRows,
                             std::uint16_t* output, double factor);
// Whether the pipeline may use its AVX2 forms where the processor has them (the default);
// false keeps it to the SSE2 and plain forms, so that tests reach those on any machine.
void AllowRawShot3884AVX2(bool allowed);

// Over the black top rows: mean of the overscan difference of columns 3960..3982 and
// 3992..4011.
double OverscanDifference(const SensorCalibration3884* record, const std::uint16_t* readout);
// sqrt(readout variance) / sqrt(black frame variance) over the black top rows; sets the
// record's running row black level from the readout.
double BlackTopNoiseRatio(SensorCalibration3884* record, const std::uint16_t* readout, double* variance);
// Standard deviation of 23 rows from row 4 of a readout-layout frame.
double RowNoise(const SensorCalibration3884* record, const std::uint16_t* frame, int stride);
// Subtracts the installed readout black frame, scaled by the noise ratio, from the frame.
void SubtractScaledBlack(SensorCalibration3884* record, std::uint16_t* frame, int stride);
bool IsDefectOrOutlier(int column, const SensorCalibration3884* record, int value, int row, bool strict);
// The older flag word of the defect at (column, row) of the record's frame, a neighbour being
// defective when the record's defect bitmap has it or its value (`values`, `stride` a row)
// reaches 1000 for a column run, 2047 otherwise.
std::uint32_t BlemishNeighbourFlagsByValue(const SensorCalibration3884* record, int column, int row, bool columnRun,
                                           const std::int16_t* values, int stride);
int SignificantBits(std::int32_t value);
// The ten taps of a row (even columns: up, left, centre, right, down; then odd columns).
void RowFilterTaps(const double whiteBalance[2], const std::uint8_t* rowFilter, double taps[10],
                   const double* offsets, const SensorCalibration3884* record);
