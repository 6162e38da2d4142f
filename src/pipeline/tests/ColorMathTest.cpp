#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>

#include "pipeline/LabConverter.h"
#include "pipeline/Matrix3x3.h"

TEST(Matrix3x3Test, InverseAndProducts) {
    const double m[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    double inverse[9];
    ASSERT_NE(InvertMatrix3x3(m, inverse), nullptr);
    double product[9];
    MultiplyMatrix3x3(inverse, m, product); // m * inverse
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12);

    double out[3];
    MultiplyMatrixVector3(1, 2, 3, out, m);
    EXPECT_DOUBLE_EQ(out[0], 5);
    EXPECT_DOUBLE_EQ(out[1], 7);
    EXPECT_DOUBLE_EQ(out[2], 14);

    // out = b * a: the left factor is applied last.
    const double scale[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
    MultiplyMatrix3x3(m, scale, product);
    EXPECT_DOUBLE_EQ(product[0], 4);
    EXPECT_DOUBLE_EQ(product[3], 1);

    double columns[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ScaleMatrixColumns3(columns, 1, 2, 3);
    EXPECT_DOUBLE_EQ(columns[5], 3);
    double transposed[9];
    TransposeMatrix3x3(m, transposed);
    EXPECT_DOUBLE_EQ(transposed[1], 1);
    double minors[9];
    CofactorMatrix3x3(minors, m);
    EXPECT_DOUBLE_EQ(minors[0], 12); // 3 x 4 - 0 x 1
    EXPECT_DOUBLE_EQ(minors[1], 4);  // 1 x 4 - 0 x 0
    double column[3];
    GetMatrixColumn3(column, 2, m);
    EXPECT_DOUBLE_EQ(column[2], 4);
}

TEST(Matrix3x3Test, SingularMatrixIsRefused) {
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    double out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(InvertMatrix3x3(singular, out), nullptr);
    for (double v : out)
        EXPECT_EQ(v, 7);
    double inPlace[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(InvertMatrix3x3InPlace(inPlace));
    EXPECT_EQ(inPlace[0], 0);
}

TEST(LabConverterTest, ConstantsAndWhite) {
    CLabConverter lab;
    EXPECT_EQ(CLabConverter::kCount, static_cast<int>(std::ceil(std::pow(1.09225, 3) * 65535)));
    EXPECT_EQ(CLabConverter::kCount, 85397);
    EXPECT_DOUBLE_EQ(lab.CubeRoot(1.0), 1.0);
    EXPECT_DOUBLE_EQ(lab.CubeRoot(2.0), std::pow(2.0, 1.0 / 3.0));
    double white[3];
    lab.XYZToLab(95.05, 100, 108.9, white);
    EXPECT_DOUBLE_EQ(white[0], 100.0);
    EXPECT_DOUBLE_EQ(white[1], 0.0);
    EXPECT_DOUBLE_EQ(white[2], 0.0);
    // A Y ratio of exactly epsilon takes the cube root.
    double edge[3];
    lab.XYZToLab(95.05, 100 * CLabConverter::kEpsilon, 108.9, edge);
    EXPECT_NEAR(edge[0], 116 * lab.CubeRoot(CLabConverter::kEpsilon) - 16, 1e-12);
}

TEST(LabConverterTest, AgreesWithLittleCMS) {
    CLabConverter lab;
    const cmsCIEXYZ white = {0.9505, 1.0, 1.089};
    int compared = 0;
    for (double x : {0.0, 0.3, 5.0, 20.0, 50.0, 95.05, 110.0})
        for (double y : {0.0, 0.5, 4.0, 18.0, 60.0, 100.0, 120.0})
            for (double z : {0.0, 0.7, 10.0, 45.0, 108.9, 125.0}) {
                double ours[3];
                lab.XYZToLab(x, y, z, ours);
                const cmsCIEXYZ xyz = {x / 100, y / 100, z / 100};
                cmsCIELab theirs;
                cmsXYZ2Lab(&white, &theirs, &xyz);
                EXPECT_NEAR(ours[0], theirs.L, 0.1) << x << " " << y << " " << z;
                EXPECT_NEAR(ours[1], theirs.a, 0.1) << x << " " << y << " " << z;
                EXPECT_NEAR(ours[2], theirs.b, 0.1) << x << " " << y << " " << z;
                ++compared;
            }
    EXPECT_EQ(compared, 294);
}

TEST(LabConverterTest, LuminanceDifferencesRoundTrip) {
    CLabConverter lab;
    const std::uint16_t source[] = {0, 0, 0, 60000, 60000, 60000, 30000, 10000, 5000, 1000, 40000, 20000};
    std::uint16_t coded[12], back[12];
    lab.RGBToLuminanceDifferences(coded, source, 4);
    lab.LuminanceDifferencesToRGB(back, coded, 4);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(back[i], source[i], 3) << i;
    EXPECT_EQ(coded[0], 0);
    // Luminance is the normalised Y row: grey keeps its level up to the normaliser.
    EXPECT_GT(coded[3], 30000);
}

TEST(LabConverterTest, DifferencesSaturateAt32767) {
    // X and Z rows far above the Y row drive both differences past the int16 range.
    const double wide[9] = {4, 0, 0, 0, 0.1, 0, 0, 0, 4};
    CLabConverter lab;
    ASSERT_TRUE(lab.SetMatrix(wide));
    const std::uint16_t source[] = {65535, 0, 0, 0, 0, 65535};
    std::uint16_t coded[6];
    lab.RGBToLuminanceDifferences(coded, source, 2);
    EXPECT_EQ(static_cast<std::int16_t>(coded[1]), 32767);
    EXPECT_EQ(static_cast<std::int16_t>(coded[5]), -32767);
    const double singular[9] = {1, 1, 1, 1, 1, 1, 0, 0, 1};
    EXPECT_FALSE(lab.SetMatrix(singular));
    EXPECT_DOUBLE_EQ(lab.GetRGBToXYZ()[0], 4);
}

TEST(LabConverterTest, RowConversionsWorkInPlaceThroughTheLoadedMatrix) {
    // A camera matrix with a negative coefficient, as the shot image loads it.
    const double camera[9] = {0.6552, 0.1672, 0.1784, 0.2949, 0.3595, 0.3462, 0.1052, -0.222, 1.1175};
    CLabConverter lab;
    SetLabMatrix(camera, &lab);
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(lab.GetRGBToXYZ()[i], camera[i]) << i;
    const std::uint16_t source[] = {0, 0, 0, 50000, 50000, 50000, 30000, 10000, 5000, 1000, 40000, 20000};
    std::uint16_t row[12];
    std::copy(source, source + 12, row);
    std::uint16_t separate[12];
    ConvertRowToLab(&lab, source, separate, 4);
    ConvertRowToLab(&lab, row, row, 4);
    EXPECT_TRUE(std::equal(row, row + 12, separate));
    ConvertRowFromLab(&lab, row, row, 4);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(row[i], source[i], 3) << i;
    const double singular[9] = {1, 1, 1, 1, 1, 1, 0, 0, 1};
    SetLabMatrix(singular, &lab);
    EXPECT_DOUBLE_EQ(lab.GetRGBToXYZ()[0], camera[0]);
}

