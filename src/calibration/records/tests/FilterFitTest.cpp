// The crosstalk model's fit grid: creating it, storing samples, the quadratic of every grid
// row, positions between cell centres, and filter rows of type 8 and 9 sensors taken from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/FilterFit.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

TEST(FilterFit, CreatingCopiesTheExtraValuesAndRefusesBadSizes) {
    CalibrationRecord r;
    const double extra[4] = {1.5, 2.5, 3.5, 4.5};
    ASSERT_TRUE(CreateFilterFit(&r, 4, 3, 100, extra));
    EXPECT_EQ(r.filterFit->cells.size(), 12u);
    EXPECT_EQ(r.filterModel[12], 1.5);
    EXPECT_EQ(r.filterModel[15], 4.5);
    EXPECT_FALSE(CreateFilterFit(&r, 0, 3, 100, nullptr));
    EXPECT_FALSE(r.filterFit);
    EXPECT_EQ(r.filterModel[12], 0.0);
    EXPECT_FALSE(CreateFilterFit(&r, 1 << 11, 1 << 11, 10, nullptr));  // too many cells
    EXPECT_FALSE(CreateFilterFit(&r, 4, 3, -5, nullptr));
}

TEST(FilterFit, SamplesRepeatTheirFirstFourValues) {
    CalibrationRecord r;
    ASSERT_TRUE(CreateFilterFit(&r, 2, 2, 10, nullptr));
    const double values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(AddFilterFitSample(&r, 1, 1, values, 8));
    const std::array<double, 16>& cell = r.filterFit->cells[3];
    EXPECT_EQ(std::vector<double>(cell.begin(), cell.end()),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_FALSE(AddFilterFitSample(&r, 2, 0, values, 4));
    EXPECT_FALSE(AddFilterFitSample(&r, 0, -1, values, 4));
    EXPECT_FALSE(AddFilterFitSample(&r, 0, 0, values, 5));
}

TEST(FilterFit, EachGridRowIsFittedWithAQuadraticAlongIt) {
    CalibrationRecord r;
    ASSERT_TRUE(CreateFilterFit(&r, 5, 2, 100, nullptr));
    // Cell centres lie at -200, -100, 0, 100, 200 pixels from the centre.
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 5; ++c) {
            const double x = (c - 2) * 100.0;
            double v[4] = {0.01 + 0.0001 * x + 1e-7 * x * x + row, 2.0 * row, 0, 0};
            ASSERT_TRUE(AddFilterFitSample(&r, c, row, v, 4));
        }
    FilterFitGrid& grid = *r.filterFit;
    // A frame of 200 rows: grid row centres at rows 50 and 150.
    EXPECT_NEAR(EvaluateFilterFit(&grid, 50, 200, 0, 0), 0.01, 1e-12);
    EXPECT_NEAR(EvaluateFilterFit(&grid, 50, 200, 0, 1), 0.0001, 1e-12);
    EXPECT_NEAR(EvaluateFilterFit(&grid, 50, 200, 0, 2), 1e-7, 1e-15);
    EXPECT_NEAR(EvaluateFilterFit(&grid, 100, 200, 0, 0), 0.51, 1e-12);  // halfway between the rows
    EXPECT_NEAR(EvaluateFilterFit(&grid, 125, 200, 1, 0), 1.5, 1e-12);
    EXPECT_NEAR(EvaluateFilterFit(&grid, 0, 200, 1, 0), 0.0, 1e-12);     // before the first centre
    EXPECT_NEAR(EvaluateFilterFit(&grid, 199, 200, 1, 0), 2.0, 1e-12);   // after the last
    EXPECT_EQ(EvaluateFilterFit(&grid, 50, 200, 16, 0), 0.0);
}

TEST(FilterFit, PositionsAreCountedBetweenCellCentres) {
    FilterFitGrid grid;
    grid.fitRows = 4;
    grid.fitCellSize = 100;
    const struct {
        double position;
        int cell;
        double fraction;
    } cases[] = {{50, 0, 0}, {0, 0, 0}, {75, 0, 0.25}, {149.5, 0, 0.995}, {150, 1, 0}, {349, 2, 0.99}, {350, 3, 0}, {399, 3, 0}};
    for (const auto& c : cases) {
        double fraction = -1;
        EXPECT_EQ(FitCellIndex(c.position, grid, &fraction, 400), c.cell) << c.position;
        EXPECT_NEAR(fraction, c.fraction, 1e-12) << c.position;
    }
    // A grid smaller than the frame is centred on it: 4 x 100 rows in a frame of 600.
    double fraction = 0;
    EXPECT_EQ(FitCellIndex(300, grid, &fraction, 600), 1);
    EXPECT_NEAR(fraction, 0.5, 1e-12);
}

TEST(FilterFit, TypeNineFilterRowsTakeHalfTheFittedWeights) {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 9);
    r.header.height = 100;
    r.header.fixedShift = 14;
    ASSERT_TRUE(CreateFilterFit(&r, 1, 1, 100, nullptr));
    const double v[16] = {0.02, 0.04, 0.06, 0.08, 0.01, 0.01, 0.01, 0.01, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(AddFilterFitSample(&r, 0, 0, v, 16));
    std::int16_t d[15];
    ASSERT_TRUE(ComputeFilterRow(&r, d, 40));
    EXPECT_EQ(d[0], 163);  // 16384 x 0.01
    EXPECT_EQ(d[1], 327);
    EXPECT_EQ(d[3], 491);
    EXPECT_EQ(d[4], 655);
    EXPECT_EQ(d[2], std::int16_t(16384 * (1 - 0.1)));
    EXPECT_EQ(d[5], 81);
    EXPECT_EQ(d[7], std::int16_t(16384 * 0.98));
    // Other types keep the model: all zero gives the identity.
    r.header.ccdType = 6;
    ASSERT_TRUE(ComputeFilterRow(&r, d, 40));
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[2], 16384);
}

}  // namespace
