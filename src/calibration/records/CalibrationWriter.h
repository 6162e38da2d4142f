// Writing a camera calibration record in its stored form: the header, every section, the
// delta-coded tail and both checksums; and rewriting single sections of a stored record in
// place with the checksums kept right. Buffers are the caller's; every writer is given the
// buffer's length and refuses (0 or false, with `lastError` set) what would not fit.
#pragma once

#include <cstddef>
#include <cstdint>

struct CalibrationRecord;

constexpr std::uint32_t kMaxBlemishBytes = 3500000;
constexpr std::uint32_t kMaxGainBlackOffset = 0x300000;

// The 208 header bytes (bytes 148..159 and 190..191 zero); with `pad` zeros up to 512 and the
// result 512, else headerSize. `out` holds 512 bytes with `pad`, else 208.
std::uint32_t WriteCalibrationHeader(const CalibrationRecord& record, std::uint8_t* out, bool pad);

// Lays the whole record out at `out`: header (512 bytes), blemish data, linearity points, bad
// columns, filter data, look-up tables, cast gain grid, dark row, black top rows, gain/black
// rows, then codes the tail when `compression` is 1 and sets both checksums. The record's
// offsets and totalLength follow. Returns totalLength, 0 on failure (`lastError` says why).
// `defectCount` (optional) receives the pixels found out of tolerance.
std::uint32_t WriteCalibrationRecord(CalibrationRecord* record, std::uint8_t* out, std::size_t capacity,
                                     std::uint32_t* defectCount);
// Codes the tail when `compression` is 1, then writes the header and both checksums.
std::uint32_t FinishCalibrationRecord(std::uint8_t* out, std::size_t capacity, CalibrationRecord* record,
                                      std::uint32_t plainLength);
// Turns the plain stored record at `out` (the record's header) into one with a coded tail.
std::uint32_t CompressCalibrationTail(std::uint8_t* out, std::size_t capacity, CalibrationRecord* record);
// Copies the stored record `source` (coded tail, described by the record's header) into `out`
// with a plain tail. 0, with `out` untouched, when the header does not describe a coded tail
// inside the source or the plain record does not fit `capacity`.
std::uint32_t ExpandCalibrationTail(std::uint8_t* out, std::size_t capacity, CalibrationRecord* record,
                                    const std::uint8_t* source, std::size_t sourceLength);

// Section encoders: bytes written at `dst` (padded to 4), which holds `room` bytes; 0 when
// the section does not fit (or, for the checked ones, fails).
std::uint32_t WriteBlemishData(CalibrationRecord* record, std::uint8_t* dst, std::size_t room,
                               std::uint32_t* outOfRangeCount);
std::uint32_t WriteFilterData(CalibrationRecord* record, std::uint8_t* dst, std::size_t room);
std::uint32_t WriteBlackTop(CalibrationRecord* record, std::uint8_t* dst, std::size_t room);
// The 65536 values of look-up table `channel` (0 or 1); 0 without a whole table.
std::uint32_t WriteLut(const CalibrationRecord& record, int channel, std::uint8_t* dst, std::size_t room);
// The cast gain grid section (32-byte header, cells; zeros of the reserved size without a
// grid).
std::uint32_t WriteCastGainGrid(const CalibrationRecord& record, std::uint8_t* dst, std::size_t room);

// In-place updates of the stored record `out` of `length` bytes, whose header is the
// record's; both checksums move by the change of the rewritten words. False, with the buffer
// untouched, when the section is missing or does not lie inside the buffer.
bool RewriteLinearityPoints(CalibrationRecord* record, std::uint8_t* out, std::size_t length);
// `gains` is readout sized (row stride `stride`): the calibrated area from row
// sensorTop - frameTop, column sensorLeft - frameLeft.
bool StoreGainRows(CalibrationRecord* record, std::uint8_t* out, std::size_t length, std::uint16_t* gains,
                   std::int32_t stride);
// The gains of the plain 4-byte layout from `gains` (as for StoreGainRows); both checksums
// become the sum of the whole record (plain tail only).
bool RewriteGainRows(CalibrationRecord* record, std::uint8_t* out, std::size_t length, const std::uint16_t* gains,
                     std::int32_t stride);
// Writes `filterValuesPerRow` values a row from `values` (height rows) at filterOffset; a
// version-11 record becomes version 12.
bool RewriteFilterData(CalibrationRecord* record, std::uint8_t* out, std::size_t length, const std::int16_t* values);

// One row of filter data (15 values) from stored rows or the crosstalk model; false, with
// `lastError` "FV(...)", when a centre weight leaves 14000..20000.
bool ComputeFilterRow(CalibrationRecord* record, std::int16_t dst[15], int row);

// Dark data helpers.
std::uint16_t BlackTopLevel(CalibrationRecord* record, int row, const std::uint16_t* frame, std::int32_t stride);
void SetChannelGains(CalibrationRecord* record, int r, int g, int b);
bool IsDefectPixel(int column, const CalibrationRecord& record, int row, bool strict);
// The black value (around 2048) of calibrated pixel (column, row): from the installed black
// frame, else from the stored black rows; 2048 without either.
int CalibratedBlackValue(const CalibrationRecord& record, int column, int row);

// Blemish entries.
std::uint32_t ClassifyBlemishPixel(const CalibrationRecord& record, int column, int row, bool outOfTolerance,
                                   bool isProtected);
void SortBlemishEntries(std::uint32_t* entries, std::size_t count);
void ApplyLinearityFactor(CalibrationRecord* record, double factor, std::uint16_t adcGainCode,
                          std::uint16_t adcOffsetCode);
