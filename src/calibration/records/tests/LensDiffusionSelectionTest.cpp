// Focal codes, the diffusion table lookup and the lens diffusion levels of a capture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calibration/records/LensDiffusionSelection.h"
#include "camera/storage/CalibrationRecord.h"
#include "imagefiles/LensInfo.h"

namespace {

TEST(LensDiffusionSelection, FocalCodesBecomeRoundedMillimetres) {
    const struct {
        int code, mm;
    } cases[] = {{1, 9}, {25, 19}, {49, 38}, {73, 75}, {97, 150}, {121, 300}, {145, 600}, {-23, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(FocalCodeToMm(c.code), c.mm) << c.code;
}

TEST(LensDiffusionSelection, LevelsComeFromTheNearestTableEntry) {
    std::vector<SLensTableRow> rows(3);
    rows[0] = {{80, 80, 80, -1}, {}};
    rows[1] = {{35, 90, 50, 2}, {}};
    rows[2] = {{35, 90, 75, -1}, {}};
    for (int k = 0; k < 15; ++k) {
        rows[0].values[k] = float(10 * k);
        rows[1].values[k] = float(100 + k);
        rows[2].values[k] = float(200 + k);
    }
    SetLensTable(rows.data(), int(rows.size()));
    // Exact keys, the nearest entry, a clamped index, and the extra value added when the
    // flag is clear.
    EXPECT_DOUBLE_EQ(GetLensDiffusionLevel(35, 90, 50, true, 2, 3), 103);
    EXPECT_DOUBLE_EQ(GetLensDiffusionLevel(35, 90, 70, false, 0, 20), 214);
    EXPECT_DOUBLE_EQ(GetLensDiffusionLevel(80, 80, 80, false, 5, 14), 145);
    double c[3];
    EXPECT_TRUE(GetDefaultDiffusionCoefficients(c));
    DiffusionCoefficientsForLevel(100, c);
    EXPECT_NEAR(c[0], -0.00569, 1e-12);
    EXPECT_NEAR(c[1], -0.00119, 1e-12);
    EXPECT_NEAR(c[2], 0.00743, 1e-12);
    // Low and high levels are held at the middle coefficient.
    DiffusionCoefficientsForLevel(200, c);
    EXPECT_DOUBLE_EQ(c[0], -0.00119);
    EXPECT_DOUBLE_EQ(c[2], -0.00119);

    // A type-8 record takes the lens's coefficients in fixed point, halves after them.
    std::uint8_t lens[32] = {};
    lens[0] = 1;
    lens[13] = 73;  // 75 mm
    lens[16] = 1;
    lens[17] = 47;  // 35 mm
    lens[18] = 79;  // 90 mm (rounded)
    lens[21] = 0;   // level index
    CalibrationRecord r;
    r.header.ccdType = 8;
    r.header.fixedShift = 14;
    SetLensDiffusionLevels(lens, &r);
    DiffusionCoefficientsForLevel(200, c);
    EXPECT_EQ(r.diffusionLevels[0], std::int16_t(16384 * c[0]));
    EXPECT_EQ(r.diffusionLevels[3], std::int16_t(16384 * c[0] * 0.5));
    EXPECT_EQ(r.diffusionLevels[8], 0);
    lens[16] = 0;  // lens not known
    SetLensDiffusionLevels(lens, &r);
    EXPECT_EQ(r.diffusionLevels[0], 0);
    lens[16] = 1;
    r.header.ccdType = 9;
    SetLensDiffusionLevels(lens, &r);
    EXPECT_EQ(r.diffusionLevels[0], 0);
    SetLensTable(nullptr, 0);
    EXPECT_DOUBLE_EQ(GetLensDiffusionLevel(80, 80, 80, false, 0, 0), -1);
}

}  // namespace
