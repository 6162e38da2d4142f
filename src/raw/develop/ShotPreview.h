// The preview of a developing shot: the preview sink's picture and its set-up, and the
// binning of corrected sensor rows into preview pixels (n x n blocks, clipped blocks white)
// that go to the sink's callback as the rows come in.
#pragma once

#include <cstdint>

class CProgress;
class CRawShotImage;
struct SPreviewSink;

// Rows and columns of the turned picture of the sink's region at `step`.
void GetPreviewSize(const CRawShotImage& image, int step, int& rows, int& columns);
// The same at the sink's own step, and its picture; true when preview rows were delivered.
bool GetPreviewSize(const CRawShotImage& image, int& rows, int& columns, const std::uint16_t*& picture);

void InitPreviewSink(SPreviewSink& sink);
void FreePreviewSink(SPreviewSink& sink);
// Frees a picture of another size, stores the size and allocates a missing picture.
void ResizePreviewSink(int rows, SPreviewSink& sink, int columns, CRawShotImage& image);

// Bins the preview rows that `rowsCorrected` sensor rows complete, in the image's turn, and
// hands the new rows to the callback.
void DeliverPreviewRows(int rowsCorrected, CRawShotImage& image);
// The preview-region development's delivery: the active area unturned, the second gain
// triple and the colour correction, the callback limited to the region's rows.
void DeliverBalancedPreviewRows(int rowsCorrected, CRawShotImage& image);
// The preview of the whole frame: into the sink's own picture, or at step 4 into `picture`
// (active rows / 4 by active columns / 4, unturned); `quiet` keeps the callback silent.
bool RenderRawPreview(int step, CRawShotImage& image, std::uint16_t* picture, bool quiet, CProgress* progress);
