// The tables of the charge-transfer and level-dependent gain corrections: the sensor model
// (level gains per block, charge-loss curves per column zone) and the column gain tables,
// read from a calibration section of 16-bit values or built from a column gain table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct RawCorrectionContext;

constexpr std::int32_t kKneeUnset = 100000;

struct SensorModel {
    std::int32_t levelCount = 0, levelSteps = 0;
    std::int32_t blocksX = 0, blocksY = 0, blockShift = 0, originY = 0, originX = 0;
    // Four channel levels per level entry.
    std::unique_ptr<std::uint16_t[]> levelTable;
    std::size_t levelTableEntries = 0;
    // Per block (row by row), level step and channel: a 1.15 gain.
    std::unique_ptr<std::uint16_t[]> levelGains;
    // Per block, level entry and channel: a 1.15 gain.
    std::unique_ptr<std::uint16_t[]> blockGains;
    std::int32_t segmentKnee1 = kKneeUnset, segmentKnee2 = kKneeUnset;
    std::int32_t segmentSlope1 = 0, segmentSlope2 = 0, segmentSlope3 = 0;
    std::int32_t horizontalLoss = 3, oddRowCoupling = 793, evenRowCoupling = 472, levelShift = 0;
    std::int32_t zoneCount = 1;
    std::unique_ptr<std::int32_t[]> zoneStart;
    std::unique_ptr<std::int32_t[]> zoneKnee1, zoneKnee2, zoneSlope1, zoneSlope2, zoneSlope3;
    // Scratch of one row: per block column, step and channel the gain interpolated between
    // the block rows around the row (blocksX * levelSteps * 4 values).
    std::unique_ptr<std::int32_t[]> rowGains;
};

enum : std::int32_t { kColumnTableLoaded = 1, kColumnTableShifted = 2 };

struct ColumnGainTable {
    std::int32_t levelCount = 0, zoneCount = 0, firstColumn = 0, zoneWidth = 0, threshold = 0;
    std::int32_t cachedLevelIndex = 0, cachedZone = -1, cachedZoneStart = 999999;
    std::unique_ptr<std::uint16_t[]> levels;
    std::unique_ptr<std::uint16_t[]> gains;  // zone after zone, levelCount values each
    std::unique_ptr<std::int32_t[]> zoneStarts;
    std::int32_t state = kColumnTableLoaded;
};

// A calibration section carrying the correction tables: blocks of signed 16-bit values one
// after the other (column gain block B, column gain block A, level table record).
struct CorrectionSection {
    std::int32_t version = 0;
    std::int32_t blockCount = 0;
    const std::int16_t* data = nullptr;
    std::size_t valueCount = 0;
};

// Values a column gain block / level table record at `record` occupies; 0 when the header
// does not fit in `available` values or is malformed.
std::size_t ColumnGainBlockSize(const std::int16_t* block, std::size_t available);
std::size_t LevelTableSize(const std::int16_t* record, int version);

// Reads a column gain block; null when it does not fit in `available` values.
std::unique_ptr<ColumnGainTable> ReadColumnGainBlock(const std::int16_t* block, std::size_t available);
// Replaces the context's tables from the section. False, with the context unchanged, when
// the section's blocks do not fit its length.
bool LoadCorrectionTables(RawCorrectionContext* context, const CorrectionSection& section, bool enableCast);
// Fills the model from a level table record of `available` values. False, with the model
// unchanged, when the record does not fit.
bool ReadLevelTable(const std::int16_t* record, std::size_t available, SensorModel* model, int version);

// A charge-loss sample: a level and the loss there.
struct LossSample {
    std::uint16_t level = 0;
    std::uint16_t loss = 0;
};
bool FitLossCurve(int count, const LossSample* samples, std::int32_t* knee1Out, std::int32_t* knee2Out,
                  std::int32_t* slope1Out, std::int32_t* slope2Out, std::int32_t* slope3Out);
// The defaults of a model built from a column gain table.
std::unique_ptr<SensorModel> NewDefaultSensorModel();
// Builds the context's model from its table A (per-zone levels: levelCount * zoneCount values,
// zone after zone, or null) and releases table A.
void BuildModelFromColumnTable(RawCorrectionContext* context, const std::uint16_t* perZoneLevels);
