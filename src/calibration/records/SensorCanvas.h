// The canvas path of a full 3888 x 2596 sensor readout: the readout's image rectangle, dark
// strips and mirrored border on one canvas, a black level per row from the dark rows and the
// overscan by regression, and the hole flags of pixels repaired from same-colour neighbours.
#pragma once

#include <cstdint>
#include <vector>

#include "core/XRect.h"

struct CanvasArea {
    std::uint8_t kind = 0;
    CXRect rect;
};

struct SensorCanvas {
    int width = 0;
    int height = 0;
    CXRect imageRect;
    CXRect validRect; // where hole flags may name sound neighbours
    CanvasArea areas[4];
    int areaCount = 0;
    std::vector<std::uint16_t> image;
    // The dark row (`width` values) scaled by darkRowFactor / 4096, and the gain frame
    // (`width` x `height`, 1.15 fixed point); either empty for none.
    std::vector<std::uint16_t> darkRow;
    std::vector<std::uint16_t> gainFrame;
    int darkRowFactor = 0;
    // Five taps (up, left, centre, right, down) for each Bayer position.
    double taps[4][5] = {};
    // The hole flags of the image (MarkHoles), not owned; null for none.
    const std::uint16_t* holeFlags = nullptr;
    // The last two filtered rows, row r in ring row r & 1 (`width` values each).
    std::vector<std::uint16_t> outputRing;
    int darkFirstRow = 0, darkLastRow = -1;
    int overscanFirst = 0, overscanLast = -1;
    double darkSum = 0;
    std::int64_t darkCount = 0;
    int constant34 = 0;
    bool prepared = false;
    // Regression of the overscan level over the row.
    std::int32_t sumCount = 0;
    double sumRow = 0, sumLevel = 0, sumRowLevel = 0, sumRow2 = 0, sumLevel2 = 0;
    int lastRow = -1;
};

// Readout 3888 x 2596, image (8, 8)..(3884, 2592), valid (4, 4)..(3888, 2596), a top strip
// (8, 0)..(3884, 4) and a left strip (0, 8)..(4, 2592); the canvas image is allocated.
void InitCanvasLayout(SensorCanvas* canvas);
void FreeCanvas(SensorCanvas* canvas);
// The canvas pixel that mirrors (column, row) into the image rectangle, keeping the Bayer parity.
std::uint16_t MirroredPixel(int column, int row, const SensorCanvas* canvas);
bool IsSoundPixel(int row, int column, const SensorCanvas* canvas);
// Replaces every hole (below 4096) of the image rectangle of `image` (canvas size) by its flag
// word; false when a hole has no sound neighbour.
bool MarkHoles(std::uint16_t* image, const SensorCanvas* canvas, bool enable);
// Finds the dark row range and the overscan column range from the areas, clears the dark sum.
void PrepareCanvasCorrection(SensorCanvas* canvas);
// The black level of a row: the dark mean plus the regression slope x row, weighted by the
// distance from the image top.
std::uint16_t RowBlackByRegression(SensorCanvas* canvas, const std::uint16_t* rowSamples, int row);
int BayerIndexA(int k);
int BayerIndexB(int k);
inline std::size_t CanvasPixelCount(const SensorCanvas& canvas) {
    return std::size_t(canvas.width) * std::size_t(canvas.height);
}
// Copies the span of `source` (its own stride) onto `target` rectangle of `image` row by row;
// the shorter of the two rectangles in each direction is copied.
void CopyCanvasRows(std::uint16_t* image, int stride, const CXRect& target, const std::uint16_t* source,
                    int sourceStride, const CXRect& sourceRect);
// Clears the canvas, copies the readout's dark strips (area k of the layout to area k of the
// canvas) and its image rectangle, then fills every other canvas pixel by MirroredPixel.
// `layout` describes the readout: its width is the readout's stride. False when a rectangle
// of either lies outside its image.
bool FillCanvas(SensorCanvas* canvas, const SensorCanvas& layout, const std::uint16_t* readout);
// Taps of position k: (-a[m0], -b[m1] - offset, 1 - the others, -b[m1], -a[m0]) with
// m0 = (2, 3, 0, 1) and m1 = (1, 0, 3, 2).
void SetCanvasFilter(SensorCanvas* canvas, const double a[4], const double b[4], double offset);
// The ten taps of the row's parity (its two Bayer positions, five each).
void LoadRowFilter(double taps[10], const SensorCanvas* canvas, int row);
// One readout row (`width` samples) of a full readout, rows in order: dark rows add to the
// dark level; an image row is corrected into the canvas (dark row, row black, gain; the first
// two also fill the border rows above), the holes of the row two above are repaired from the
// neighbours their flags name, and the row three above is filtered into the output ring.
void CorrectCanvasRow(int row, SensorCanvas* canvas, const std::uint16_t* rowSamples);
// The filtered row `row` while the ring still holds it, else null.
const std::uint16_t* CanvasOutputRow(const SensorCanvas* canvas, int row);
// Grey-world white balance of a mosaic (red at even row and column, blue at odd ones): blocks
// of b x b pixels (b the even number from (max(width, height) + 35) / 36 + 1) that are lit
// (red + green + blue levels above 1500) and unclipped (no channel averaging 60000) give their
// chromaticity; the brightest of those near the typical chromaticity (up to ten) are averaged,
// weighted by brightness. `result` receives red, green and blue relative to green. The block
// means and ratios go to "rgMap" in the per-user Firmware folder. False with fewer than 100
// usable blocks or no block near the typical chromaticity.
bool EstimateWhiteBalance(int width, double result[3], const std::uint16_t* mosaic, int height, int stride);
