#include "noise/AlignedScratchBlock.h"
#include "noise/Matrix.h"
#include "noise/PolynomialFit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

matrix* Filled(int rows, int columns, std::initializer_list<double> values) {
    matrix* m = matrix::create(rows, columns);
    int i = 0;
    for (double v : values)
        m->data[i++] = v;
    return m;
}

TEST(NumericToolsTest, InversionOfEachSizeAndItsFailures) {
    matrix* tiny = Filled(1, 1, {1e-31});
    testing::internal::CaptureStderr();
    EXPECT_EQ(matrix::invert(tiny), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "matrix::invert: not invertible, aborting inversion");
    matrix* small = Filled(1, 1, {1e-30});
    matrix* inverse = matrix::invert(small);
    ASSERT_NE(inverse, nullptr);
    EXPECT_DOUBLE_EQ(inverse->at(0, 0), 1e30);

    matrix* wide = matrix::create(2, 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(matrix::invert(wide), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Regular matrices of every method; the 4 x 4 one needs row exchanges.
    matrix* cases[] = {Filled(2, 2, {4, 7, 2, 6}), Filled(3, 3, {2, 0, 1, 1, 3, 2, 1, 1, 2}),
                       Filled(4, 4, {0, 2, 1, 3, 1, 0, 4, 1, 2, 1, 0, 5, 3, 4, 1, 0})};
    for (matrix* m : cases) {
        matrix* inv = matrix::invert(m);
        ASSERT_NE(inv, nullptr) << m->rows;
        matrix* product = matrix::multiply(m, inv);
        for (int i = 0; i < m->rows; ++i)
            for (int j = 0; j < m->rows; ++j)
                EXPECT_NEAR(product->at(i, j), i == j ? 1.0 : 0.0, 1e-12) << m->rows;
        matrix::release(product);
        matrix::release(inv);
        matrix::release(m);
    }
    matrix* zeroColumn = Filled(4, 4, {0, 2, 1, 3, 0, 1, 4, 1, 0, 1, 0, 5, 0, 4, 1, 0});
    testing::internal::CaptureStderr();
    EXPECT_EQ(matrix::invert(zeroColumn), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "matrix::invert: not invertible, aborting inversion");
    EXPECT_EQ(matrix::multiply(wide, wide), nullptr);
    for (matrix* m : {tiny, small, inverse, wide, zeroColumn})
        matrix::release(m);
    matrix::release(nullptr);
}

TEST(NumericToolsTest, LeastSquaresOverOnesIsTheMean) {
    matrix* x = Filled(1, 4, {1, 1, 1, 1});
    matrix* y = Filled(2, 4, {1, 2, 3, 6, -4, 0, 0, 0});
    matrix* w = SolveLeastSquares(x, y);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->rows, 2);
    EXPECT_EQ(w->columns, 1);
    EXPECT_DOUBLE_EQ(w->at(0, 0), 3.0);
    EXPECT_DOUBLE_EQ(w->at(1, 0), -1.0);
    for (matrix* m : {x, y, w})
        matrix::release(m);
}

TEST(NumericToolsTest, PolynomialFitsOfDegreeZeroToTwo) {
    const double points[] = {0, 1, 1, 3, 2, 7, 3, 13};
    double residual = -1;
    double* c0 = FitPolynomial(0, points, 4, &residual);
    ASSERT_NE(c0, nullptr);
    EXPECT_NEAR(c0[0], 6.0, 1e-12);
    EXPECT_NEAR(residual, 21.0, 1e-12);
    double* c1 = FitPolynomial(1, points, 4, &residual);
    ASSERT_NE(c1, nullptr);
    EXPECT_NEAR(c1[0], 0.0, 1e-12);
    EXPECT_NEAR(c1[1], 4.0, 1e-12);
    EXPECT_NEAR(residual, 1.0, 1e-12);
    double* c2 = FitPolynomial(2, points, 4, &residual);
    ASSERT_NE(c2, nullptr);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(c2[j], 1.0, 1e-12);
    EXPECT_LT(residual, 1e-12);
    std::free(c0);
    std::free(c1);
    std::free(c2);

    residual = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(FitPolynomial(2, points, 2, &residual), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "not enough pointscannot fit 2th degree polynomial with 2 points");
    const double sameX[] = {1, 2, 1, 5};
    testing::internal::CaptureStderr();
    EXPECT_EQ(FitPolynomial(1, sameX, 2, &residual), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "matrix::invert: not invertible, aborting inversion"
                                                      "cannot fit: non-invertible matrix");
    EXPECT_EQ(residual, -1);
}

TEST(NumericToolsTest, ScratchBlockIsAlignedInsideItsBlock) {
    AlignedScratchBlock scratch;
    scratch.alignment = 2048;
    auto* area = static_cast<std::uint8_t*>(scratch.Allocate(2097152));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(area) % 2048, 0u);
    EXPECT_GE(area, scratch.block);
    EXPECT_LE(area, scratch.block + 2047);
    area[2097151] = 1;                                                // the whole area lies inside the block
    auto* second = static_cast<std::uint8_t*>(scratch.Allocate(100)); // frees the first
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 2048, 0u);
    scratch.Release();
    EXPECT_EQ(scratch.block, nullptr);
    scratch.alignment = 1;
    EXPECT_EQ(scratch.Allocate(10), scratch.block);
}

} // namespace
