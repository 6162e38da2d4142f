// Writers of the sensor correction tables: the level table record (long and short form) and
// the column gain block, built from the block measurement of a calibration shot series, and
// the sensor model built straight from such a measurement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct RawCorrectionContext;

// Block statistics of a series of flat shots at increasing levels. Per level: the four channel
// values of every block (blocks row by row, channels in Bayer order), then the shot's exposure.
// The values were measured with `exposureFactor` and `offset`; the writers convert them.
struct BlockMeasurement {
    std::int32_t levelCount = 0;
    std::int32_t blocksX = 0, blocksY = 0, blockSize = 0;
    std::int32_t originX = 0, originY = 0;
    double exposureFactor = 1.0, offset = 0.0;
    std::vector<std::uint16_t> values;

    std::size_t Blocks() const { return static_cast<std::size_t>(blocksX) * static_cast<std::size_t>(blocksY); }
    std::size_t ValuesPerLevel() const { return Blocks() * 4 + 1; }
    // Holds levelCount levels of a non-empty grid.
    bool IsComplete() const;
};

// ((v / 22.5 - offset) / exposureFactor * exposure + offset2) * 22.5, rounded, 0 .. 65535.
std::uint16_t ConvertMeasuredLevel(const BlockMeasurement& measurement, double v, double exposure, double offset2);

// Writes the level table record (the layout read by ReadLevelTable at version 7) of the levels
// after the first `skippedLevels`, with the zone curves of the context's model when it has more
// than one zone. Blocks below 64 pixels are merged 2 x 2. Returns the values written, 0 (and
// nothing written) when the measurement is incomplete or the record does not fit `capacity`.
std::size_t WriteLevelTable(double exposure, double offset, const BlockMeasurement& measurement, int skippedLevels,
                            const RawCorrectionContext* context, std::int16_t* record, std::size_t capacity);
// The short form: six header values, then per level the four channel means and the block values.
std::size_t WriteShortLevelTable(std::int16_t* record, std::size_t capacity, const BlockMeasurement& measurement,
                                 double exposure, double offset2);

// Builds a column gain block (one zone per block column, one level row per measured level, at
// most 20) and, when perZoneLevels is given, the level of every zone at every level row
// (row after row). A zone's gain at a level is its charge loss in 1.15: the part of the response
// the exposure leads to expect from the first level that the zone did not give. Returns the
// values written, 0 when the measurement is incomplete or a buffer is too small.
std::size_t BuildColumnGainBlock(const BlockMeasurement& measurement, double exposure, double offset,
                                 std::int16_t* block, std::size_t capacity, std::uint16_t* perZoneLevels,
                                 std::size_t perZoneCapacity);

// Builds a column gain block and its per-zone levels, makes it the context's table A with
// equal-width zone starts and derives the sensor model from it (table A is released again).
// False, with the context unchanged, when the block cannot be built.
bool BuildModelFromMeasurement(RawCorrectionContext* context, double exposure, double offset2,
                               const BlockMeasurement& measurement);
