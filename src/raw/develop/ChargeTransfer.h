// Charge-transfer and level-dependent gain corrections of one row of a raw frame, from the
// tables of the frame's correction context.
#pragma once

#include <cstdint>

struct RawCorrectionContext;
struct SensorModel;
struct ColumnGainTable;
class IRawFrameOwner;

bool HasTransferTables(const RawCorrectionContext* context);
void CorrectChargeTransferRow(RawCorrectionContext* context, int row, int firstColumn, int columnCount,
                              IRawFrameOwner* frameOwner);
void ApplyLevelGainRow(RawCorrectionContext* context, int row, int firstColumn, int columnCount);
// Rows [firstRow, endRow) through the charge transfer and, with withLevelGains, each then
// through the level gains: the result of the two row operations above one row after the
// other, computed on several threads where the processor and the band allow.
void CorrectChargeTransferRows(RawCorrectionContext* context, int firstRow, int endRow, int firstColumn,
                               int columnCount, IRawFrameOwner* frameOwner, bool withLevelGains);
// The same corrections one pixel at a time, as the vector forms above must give them.
void CorrectChargeTransferRowReference(RawCorrectionContext* context, int row, int firstColumn, int columnCount,
                                       IRawFrameOwner* frameOwner);
void ApplyLevelGainRowReference(RawCorrectionContext* context, int row, int firstColumn, int columnCount);
std::uint16_t EvaluateColumnGain(int level, ColumnGainTable* table, int column);
// The charge a pixel of `level` at (row, column) loses in transfer, from the context's model.
std::uint16_t EvaluateChargeLoss(int row, const RawCorrectionContext* context, int column, int level);
std::uint16_t LevelGainAt(int blockX, int step, const SensorModel* model, int blockY, int fractionX,
                          int fractionY, int channel);
std::uint16_t BlockGainAt(int blockX, int entry, const SensorModel* model, int blockY, int fractionX,
                          int fractionY, int channel);
void ShiftColumnGains(ColumnGainTable* table, double dB);
double LevelGainFactorAt(int row, int column, const SensorModel* model, int level, int channel);
void LocateColumnZone(int column, const ColumnGainTable* table, int* zoneStartOut, int* nextZoneStartOut,
                      const std::uint16_t** zoneGainsOut, const std::uint16_t** nextZoneGainsOut);
int GetZoneCount(const SensorModel* model);
void GetZoneCurves(const SensorModel* model, const std::int32_t** knee1Out, const std::int32_t** knee2Out,
                   const std::int32_t** slope1Out, const std::int32_t** slope2Out, const std::int32_t** slope3Out,
                   const std::int32_t** zoneStartOut);
