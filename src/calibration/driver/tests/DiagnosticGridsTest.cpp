#include <gtest/gtest.h>

#include <cstdint>

#include "calibration/driver/CalibrationMap.h"
#include "calibration/driver/GainGrid.h"
#include "raw/corrections/SensorGeometry.h"

namespace diagnostic_grids_test {

TEST(GainGrid, InterpolatesBetweenCellCentres) {
    SensorGeometry geometry;
    geometry.width = 64;
    geometry.height = 40;
    GainGrid grid(geometry);
    int across = 0, down = 0;
    float* cells = GetGainGridCells(grid, &across, &down);
    ASSERT_EQ(across, 4);
    ASSERT_EQ(down, 3);
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x)
            cells[y * across + x] = static_cast<float>(x + 1);
    EXPECT_DOUBLE_EQ(GainGridMean(grid), 2.5);
    EXPECT_EQ(GainGridGain(16, grid, 5), 16384);  // cell 1's centre: 2.0
    EXPECT_EQ(GainGridGain(32, grid, 5), 13107);  // halfway to cell 2: 2.5
    EXPECT_EQ(GainGridGain(-16, grid, 5), 32768);  // the margin cell
    EXPECT_EQ(GainGridGain(500, grid, 5), 8192);   // beyond the last cell: 4.0
    // New cell values are seen even on the row evaluated last.
    cells = grid.Cells();
    for (int i = 0; i < across * down; ++i)
        cells[i] = 0.25f;
    EXPECT_EQ(GainGridGain(16, grid, 5), 65535);
    cells = grid.Cells();
    cells[0] = 0.0f;
    EXPECT_EQ(GainGridGain(-16, grid, -16), 65535);
}

TEST(CalibrationMap, RendersInnerRangeAndScoresMarkedCells) {
    CalibrationMap map(4, 4);
    int width = 0, height = 0;
    GetMapSize(map, &width, &height);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            map.Value(x, y, 0) = 1000;
    map.Value(0, 0, 0) = 0;
    map.Value(1, 1, 0) = 100;
    map.Value(2, 1, 0) = 200;
    map.Value(1, 2, 0) = 300;
    map.Value(2, 2, 0) = 400;
    RenderMap(map, 1);
    EXPECT_EQ(map.Grey(0, 0), 0);
    EXPECT_EQ(map.Grey(3, 3), 255);
    EXPECT_EQ(map.Grey(1, 1), 0);
    EXPECT_EQ(map.Grey(2, 1), 85);
    EXPECT_EQ(map.Grey(1, 2), 170);
    EXPECT_EQ(map.Grey(2, 2), 255);
    // Kind 2 is the mean of channels 1 and 2, all equal here.
    RenderMap(map, 2);
    EXPECT_EQ(map.Grey(1, 1), 128);

    EXPECT_TRUE(MarkCell(map, 5, 3, 3, 1, 2, 3));
    EXPECT_EQ(map.ColourImage(5)[(3 * 4 + 3) * 3 + 2], 3);
    EXPECT_FALSE(MarkCell(map, 6, 0, 0, 1, 2, 3));
    EXPECT_FALSE(MarkCell(map, 0, 4, 0, 1, 2, 3));

    CalibrationMap scored(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            scored.Value(x, y, 3) = 100;
    scored.Value(2, 2, 3) = 0;   // two cells from the border: weight 0.4
    scored.Value(0, 0, 3) = 0;   // on the border: weight 0
    scored.Value(1, 2, 3) = 50;  // one cell in: 0.2 x 0.5
    scored.SetBit(2, 2, true);
    scored.SetBit(0, 0, true);
    scored.SetBit(1, 2, true);
    EXPECT_DOUBLE_EQ(MapScore(scored, 3), 0.4 + 0.1);
}

}  // namespace diagnostic_grids_test
