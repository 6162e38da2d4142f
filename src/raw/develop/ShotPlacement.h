// Placing the raw Bayer shots of a four- or sixteen-shot series into a multi-shot composite:
// each sample at its shot's offset and rotation, level-matched to the first shot, greens of
// repeat shots averaged with a count of moved samples; after the last shot the finishing
// passes (red blocks and dark areas, defective columns and pixels, the border rings).
#pragma once

#include <cstdint>

class CCamera;
class CMultiShotComposite;
class CProgress;
class CRawShotImage;
struct CalibrationRecord;

// Mode 1 shot series processing, 2 a single camera shot, 3 and 4 the live capture (4 with the
// back's calibration record). False when nothing was placed (no samples, all shots placed)
// or when cancelled. `referenceLevels`: null or this shot's red, green and blue levels.
// `record`: the calibration record of the pixel pass (null: the camera's, if any).
bool PlaceShot(CMultiShotComposite& composite, CRawShotImage& shot, const std::int32_t* referenceLevels,
               CProgress* progress, int mode, CCamera* camera, const CalibrationRecord* record = nullptr);
// A shot into the temporary stream in stream mode (the shot counts only when it was written),
// else placed, with the given calibration record. False when nothing was placed or written.
// (ProcessShot in camera/capture/CameraShotPlacement.h does it for the camera's current shot.)
bool ProcessShotOf(CMultiShotComposite& composite, CRawShotImage& shot, const CalibrationRecord* record,
                   CProgress* progress, int mode);

// Finishing passes, each over the whole composite (or rows [firstRow, endRow) of it).
// Red blocks of Q x Q pixels lifted by crosstalk are lowered, and dark areas smoothed, with
// T = (dark level x Q x Q x 3) / 2 unless `threshold` is given (>= 0). The block phases come
// from the composite positions of the frame's site at column and row 100 (`left`, `top`: the
// shots' margins).
void RemoveRedBlocks(CMultiShotComposite& composite, int rotation, int left, int top, int firstRow, int endRow,
                     int threshold, CProgress* progress);
// The kernel of RemoveRedBlocks over a buffer of `height` rows: block tests on rows i of
// [firstRow, endRow) with i mod q = rowPhase, dark smoothing of the row above each.
void RemoveRedBlocksIn(std::uint16_t* samples, int rowStride, int width, int height, int q, int rowPhase,
                       int columnPhase, int darkLevel, int threshold, int firstRow, int endRow, CProgress* progress);
// The border rings: ring k - 1 from ring k for k = step down to 1.
void FillBorderRings(CMultiShotComposite& composite);
// The colour flag, along and across steps of the repairs, from the corner shots.
void GetRepairSteps(const CMultiShotComposite& composite, int rotation, int& along, int& across);
// The band repair at (row, column) and the block repair, skipped when its window would leave
// the composite.
void RepairCompositeBand(CMultiShotComposite& composite, int row, int column, bool swap, int a, int b);
void RepairCompositeBlock(CMultiShotComposite& composite, int row, int column, int channel, int a, int b);
