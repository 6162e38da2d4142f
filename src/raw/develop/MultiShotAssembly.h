// The raw shot image's side of a multi-shot series: preparing each shot (the previous one is
// placed while the next is prepared), the built-in placement when no composite exists, the
// repair of defective samples in the developed RGB image, turning a developed image back
// into a mosaic, and the defect-map queries of the placement.
#pragma once

#include <cstdint>

class CRawShotImage;

// After BeginShot of every shot: creates the composite at shot 0, places the previous shot
// from shot 1 on. False while the previous shot is not yet fully placed (call again).
bool PrepareShotAssembly(CRawShotImage& image);
// Built-in placement of shot `index` into the developed image; at most 512 rows per call
// unless `allRows`.
void AssembleShot(CRawShotImage& image, int index, bool allRows);
// Rebuilds every developed channel fed by a defective sensor sample from its neighbourhood.
void RepairMultiShotDefects(CRawShotImage& image);
// Rewrites the raw frame, margins included, from the developed image.
void DevelopedToMosaic(CRawShotImage& image);

// The next defective sample after (row, column) in raster order; false when none.
bool NextDefect(const CRawShotImage& image, int& column, int& row);
// The dark frame or gain map marks the sample as unreliable for a shot of `level`.
bool IsSampleUnreliable(int level, const CRawShotImage& image, int column, int row);
// The gain map's first four rows of the column are all 0 (column kept inside the frame).
bool IsColumnDeadInGainMap(const CRawShotImage& image, int column);
// The developed pixels [firstColumn, endColumn) x [firstRow, endRow) a sensor sample feeds.
void GetDefectBox(const CRawShotImage& image, int column, int row, int& firstColumn, int& endColumn, int& firstRow,
                  int& endRow);
// The sensor sample that delivered channel (0 red, 1 green, 2 blue) of developed pixel
// (column, row) is defective.
bool IsMultiShotPixelDefective(int channel, const CRawShotImage& image, int column, int row);
