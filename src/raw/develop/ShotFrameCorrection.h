// Correction of a shot while it streams into the raw frame of a raw shot image: each call
// corrects the rows completed since the last one (dark frame, gain map, white balance,
// highlight knee, sensor correction rows, defect interpolation) or, for calibration series,
// accumulates or differences the dark frame. The camera preferences steer it and are read
// at each call.
#pragma once

#include <cstdint>

class CRawShotImage;

// `byteCount`: bytes of the raw frame received so far; `final`: the whole frame is in.
void CorrectShotFrame(std::uint32_t byteCount, CRawShotImage& image, bool final);

// Rows [firstRow, endRow): the full correction, and the same without the dark frame. `sums`
// (red, green, blue of the shot) receives the row means of the even and odd columns; may be null.
void CorrectRowsFull(CRawShotImage& image, int firstRow, std::int32_t* sums, int endRow);
void CorrectRowsGainOnly(CRawShotImage& image, int firstRow, std::int32_t* sums, int endRow);
// Active rows through the sensor correction's fused black-and-gain row, the others through
// the sensor rows and the gain-only correction.
void CorrectRowsFused(CRawShotImage& image, std::int32_t* sums, int firstRow, int endRow);
// The sensor correction's row operation for the rows of the range inside the active rows
// (and above them for kind 4).
void RunSensorRows(CRawShotImage& image, int firstRow, int endRow);
// The sensor correction's charge-transfer step (A) and level-dependent gain step (B) over the
// active columns of the rows of the range inside the active rows; nothing without a raw frame
// or without a charge-transfer or column-gain table.
void RunColumnStepA(CRawShotImage& image, int firstRow, int endRow);
void RunColumnStepB(CRawShotImage& image, int firstRow, int endRow);
// Rewrites every sample of rows [firstRow, lastRow] marked in the defect bit map from clear
// neighbours of its colour.
void InterpolateDefects(CRawShotImage& image, int firstRow, int lastRow);
