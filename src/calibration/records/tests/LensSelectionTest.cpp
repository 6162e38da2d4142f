// Lens coefficient selection over a small installed database: colour temperature and
// aperture blends, the open-end aperture row, illumination, unknown lenses and length 15.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calibration/records/LensSelection.h"

namespace {

// Aperture rows 0..2 (codes 28, 46, 255) at 5500 K and 3..5 at 6500 K; red of row r is
// 100 r + k, blue its negative.
struct TestDatabase {
    double red[6][5], blue[6][5];
    double distortion[5] = {0.5, 0.25, 0.125, 0, -1};
    double illumination[5] = {10, 20, 30, 40, 50};
    LensTableRow lens[2];
    LensDistanceRow distance[1];
    LensKeyRow key[1];
    LensColourRow colour[2];
    LensApertureRow aperture[6];
    LensIlluminationRow illumination2[2];
    LensDatabase db;

    TestDatabase() {
        for (int r = 0; r < 6; ++r)
            for (int k = 0; k < 5; ++k) {
                red[r][k] = 100 * r + k;
                blue[r][k] = -red[r][k];
            }
        lens[0] = {2, 35, 90, 75, 0, 1, {}};
        lens[1] = {};
        distance[0] = {9, 0, 1};
        key[0] = {1, 0, 0, 2, distortion, 0, 2};
        colour[0] = {5500, 0, 3};
        colour[1] = {6500, 3, 3};
        const std::uint8_t codes[3] = {28, 46, 255};
        for (int r = 0; r < 6; ++r)
            aperture[r] = {codes[r % 3], red[r], blue[r]};
        illumination2[0] = {28, illumination};
        illumination2[1] = {46, nullptr};
        db = {lens, 2, distance, 1, key, 1, colour, 2, aperture, 6, illumination2, 2};
        SetLensDatabase(&db);
    }
    ~TestDatabase() { SetLensDatabase(nullptr); }
};

struct Shot {
    std::uint8_t dyn[16] = {};
    std::uint8_t lens[16] = {};
    Shot(int apertureCode) {
        dyn[7] = std::uint8_t(apertureCode);
        dyn[13] = 73;  // 75 mm
        lens[1] = 47;  // 35 mm
        lens[2] = 79;  // 90 mm
        lens[4] = 1;
        lens[5] = 9;
        lens[6] = 2;
    }
};

TEST(LensSelection, BlendsColourTemperatureAndAperture) {
    TestDatabase database;
    const struct {
        int kelvin, aperture;
        double redRow;  // the red coefficient 0 expected, as a blend of rows
        double illumination0;
    } cases[] = {
        {6000, 28, (0 + 300) / 2.0, 10},                    // half and half of 5500 and 6500 K
        {5000, 28, 0, 10},                                   // below the first temperature
        {7000, 46, 400, 0},                                  // above the last: 6500 K alone
        {5500, 60, 100 + (200 - 100) * (60 - 46) / 18.0, 0}, // 255 stands for 46 + 18
        {5500, 37, 100 * (37 - 28) / 18.0, 5},               // the null row counts as zeros
    };
    for (const auto& c : cases) {
        Shot shot(c.aperture);
        double out[20];
        std::fill(std::begin(out), std::end(out), -7.0);
        ASSERT_TRUE(SelectLens(shot.dyn, shot.lens, c.kelvin, 20, out)) << c.kelvin;
        EXPECT_DOUBLE_EQ(out[0], c.redRow) << c.kelvin << " " << c.aperture;
        EXPECT_DOUBLE_EQ(out[5], -c.redRow);
        EXPECT_DOUBLE_EQ(out[4], c.redRow + 4);
        EXPECT_DOUBLE_EQ(out[10], 0.5);
        EXPECT_DOUBLE_EQ(out[14], -1);
        EXPECT_DOUBLE_EQ(out[15], c.illumination0) << c.kelvin << " " << c.aperture;
    }
}

TEST(LensSelection, UnknownLensAndLength15LeaveTheOutput) {
    TestDatabase database;
    double out[20];
    std::fill(std::begin(out), std::end(out), -7.0);
    Shot other(28);
    other.lens[6] = 3;
    EXPECT_FALSE(SelectLens(other.dyn, other.lens, 5500, 20, out));
    for (const double v : out)
        EXPECT_EQ(v, -7.0);
    Shot shot(28);
    ASSERT_TRUE(SelectLensWithoutIllumination(shot.dyn, shot.lens, 5500, out));
    EXPECT_DOUBLE_EQ(out[1], 1);
    for (int k = 15; k < 20; ++k)
        EXPECT_EQ(out[k], -7.0);
    SetLensDatabase(nullptr);
    EXPECT_FALSE(SelectLens(shot.dyn, shot.lens, 5500, 20, out));
}

}  // namespace
