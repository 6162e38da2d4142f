// The sensor corrections of a camera capture, applied row by row as the back's samples
// arrive: dark reference, linearity, black, dark row and gain; defect repair; spike limiter;
// dark row filter; crosstalk and lens diffusion; bad columns. Rows leave 28 rows late.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct CalibrationRecord;

// Rows of delay between a row's arrival and its final state.
constexpr int kSensorCorrectionDelay = 28;

// Appends `count` samples to `frame` (room for `frameCapacity` samples; nothing is stored
// beyond it, nor past the last row the corrections need) and corrects every row that can be.
// `rowLength` is the readout row length used when the record's corrections take full readout
// rows (any of bits 1..8); `darkRefColumn` the first dark reference column of that readout
// (negative for none). Returns the number of leading rows of the calibrated area that are
// final; after the last row has been delivered and flushed, the record's height, again on
// every later call until the next first chunk. 0 for arguments that cannot describe a capture.
int ApplyRawSensorCorrections(const std::uint16_t* samples, int rowLength, CalibrationRecord* record,
                              std::size_t count, int darkRefColumn, bool firstChunk, std::uint16_t* frame,
                              std::size_t frameCapacity);
// The same with the correction settings word given instead of the process-wide one.
int ApplyRawSensorCorrections(const std::uint16_t* samples, int rowLength, CalibrationRecord* record,
                              std::size_t count, int darkRefColumn, bool firstChunk, std::uint16_t* frame,
                              std::size_t frameCapacity, std::uint32_t settingsWord);

// Corrects every row of the calibrated area of a readout frame (`stride` samples a row, `rows`
// rows) for lens diffusion with the record's per-row filter tables and diffusion levels, each
// row from uncorrected neighbours; the two rows above the area first take the same-colour rows
// two below them. `progress` (optional) hears the rows done every 200 rows. False, with the
// frame untouched, without filter tables for every row or when the area leaves the frame.
bool CorrectFrameLensDiffusion(CalibrationRecord* record, std::uint16_t* frame, std::int32_t stride, int rows,
                               const std::function<void(int)>& progress);

// The corrections in force: the record's flags and the user's choice (bit 19: all).
std::uint32_t ActiveSensorCorrections(const CalibrationRecord& record, std::uint32_t settingsWord);

// Cast factors of one calibrated row: for each grid column and an end entry (column 32767), a
// pair of u32 (even column channel, odd column channel), each the column in bits 0..15 and
// the factor (fixed point by fixedShift) in bits 16..31; the first entry's column is 0.
// `factors` holds CastFactorEntries(record) pairs. False without a grid or with an empty one.
bool GetCastGainFactors(const CalibrationRecord& record, std::uint32_t* factors, int row, double strength);
int CastFactorEntries(const CalibrationRecord& record);
