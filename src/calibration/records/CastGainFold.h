// The cast gain grid outside the capture: the "CASTGAIN" exchange block (16-bit values in the
// writer's byte order, told by a mark of 256), the raw cell dump, and folding a grid into the
// gain rows or the filter rows of stored records below version 20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CStream;
struct CalibrationRecord;
struct CastGainGrid;

// Reads a block into the record's grid and computes its centre means. False, with the
// record's grid kept, when the magic differs (nothing is read beyond it) or the block is
// shorter than its cell counts say. A mark read with its high byte below its low byte turns
// the stream's byte order round before the rest is read.
bool ReadCastGainBlock(CalibrationRecord* record, CStream* stream);
// Nothing without a grid.
void WriteCastGainBlock(CStream* stream, const CalibrationRecord& record);
// The cells, little-endian, to an open file.
bool WriteCastGainValues(const CalibrationRecord& record, std::FILE* file);

// Multiplies the stored gain values of the record in `out` (the record's header; a coded
// tail is expanded in place first, so `capacity` holds the plain record) by the factors of
// `grid`, keeping values whose result would leave 4101..59999, and finishes the record again
// (coded when it was). The stored record goes to "dbb.ccd" before and "dba.ccd" after, in the
// per-user "Firmware" folder. False for version 20 and above, a buffer too small, or a row
// without factors.
bool FoldCastGainIntoGains(CalibrationRecord* record, std::uint8_t* out, std::size_t capacity,
                           const CastGainGrid& grid);
// Scales the two centre weights of every filter row by the row's mean cast factor and
// rewrites the filter data of the stored record in `out` (`length` bytes).
bool FoldCastGainIntoFilter(CalibrationRecord* record, std::uint8_t* out, std::size_t length);
// Version 20 and above: encodes the record's grid into the cast gain section of the stored
// record in `out` when the section holds it; both checksums move by the section's change.
// The stored record goes to "dbb.ccd" before and "dba.ccd" after.
bool StoreCastGainInRecord(CalibrationRecord* record, std::uint8_t* out, std::size_t length);
