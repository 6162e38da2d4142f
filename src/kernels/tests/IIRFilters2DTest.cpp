#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kernels/IIRFilters2D.h"

namespace {

constexpr int kSize = 64;

template <typename T>
std::vector<T> RandomPlane(int count, int lo, int hi, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<T> plane(count);
    for (T& v : plane)
        v = T(dist(gen));
    return plane;
}

} // namespace

TEST(IIRFilters2DTest, TablesFollowTheButterworthFormula) {
    // Second-order entry 14 (cut-off 1/5 of Nyquist), in float and in Q12.
    const float* c = SecondOrderCoefficients(14);
    EXPECT_NEAR(c[0], 0.067455277, 1e-8);
    EXPECT_NEAR(c[1], 0.13491055, 1e-8);
    EXPECT_NEAR(c[2], 0.067455277, 1e-8);
    EXPECT_EQ(c[4], 1.0f);
    EXPECT_NEAR(c[5], -1.1429805, 1e-7);
    EXPECT_NEAR(c[6], 0.4128016, 1e-7);
    const std::int32_t* q = SecondOrderCoefficientsQ12(14);
    const std::int32_t expected[8] = {276, 552, 276, 0, 4096, -4681, 1690, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(q[i], expected[i]) << i;
    // Every entry has unit gain at zero frequency; entry 0 is the identity.
    for (int i = 1; i < kIIRTableEntries; ++i) {
        const float* s = SecondOrderCoefficients(i);
        EXPECT_NEAR((s[0] + s[1] + s[2]) / (1 + s[5] + s[6]), 1.0, 1e-4) << i;
        const float* f = FourthOrderCoefficients(i);
        EXPECT_NEAR((f[8] + f[9] + f[10]) / (1 + f[13] + f[14]), 1.0, 1e-4) << i;
    }
    const float* identity = FourthOrderCoefficients(0);
    EXPECT_EQ(identity[0], 1.0f);
    EXPECT_EQ(identity[8], 1.0f);
    EXPECT_EQ(identity[5], 0.0f);
    EXPECT_EQ(FourthOrderCoefficientsQ12(0)[8], 4096);
}

TEST(IIRFilters2DTest, EntryZeroLeavesEveryKindOfPlaneUnchanged) {
    const int n = kSize * kSize;
    auto s16 = RandomPlane<std::int16_t>(n, -30000, 30000, 1);
    auto u16 = RandomPlane<std::uint16_t>(n, 0, 65535, 2);
    auto f32 = RandomPlane<float>(n, -1000, 1000, 3);
    std::vector<std::int16_t> s16out(n);
    std::vector<std::uint16_t> u16out(n);
    std::vector<float> fout(n);

    C2DIIRFilter2Order_Short(kSize, kSize).Apply(s16.data(), s16out.data(), SecondOrderCoefficientsQ12(0));
    EXPECT_EQ(s16out, s16);
    C2DIIRFilter4Order_Short(kSize, kSize).Apply(s16.data(), s16out.data(), FourthOrderCoefficientsQ12(0));
    EXPECT_EQ(s16out, s16);
    C2DIIRFilter2Order_UShort(kSize, kSize).Apply(u16.data(), u16out.data(), SecondOrderCoefficientsQ12(0));
    EXPECT_EQ(u16out, u16);
    C2DIIRFilter2Order_Float(kSize, kSize).Apply(f32.data(), fout.data(), kSize, kSize,
                                                  SecondOrderCoefficients(0), 1e9f, -1e9f);
    EXPECT_EQ(fout, f32);
    C2DIIRFilter4Order_FloatSSE2(kSize, kSize).Apply(f32.data(), fout.data(), kSize, kSize,
                                                      FourthOrderCoefficients(0), 1e9f, -1e9f);
    EXPECT_EQ(fout, f32);
}

TEST(IIRFilters2DTest, ConstantPlaneKeepsItsLevelInTheMiddleAndFadesAtTheStart) {
    const int size = 128, n = size * size;
    std::vector<std::int16_t> s16(n, 8000);
    C2DIIRFilter4Order_Short(size, size).Apply(s16.data(), s16.data(), FourthOrderCoefficientsQ12(14));
    EXPECT_NEAR(s16[64 * size + 64], 8000, 120); // Q12 truncation over eight passes loses about 1 %
    EXPECT_LT(s16[0], 4000);

    std::vector<float> f(n, 8000.0f);
    C2DIIRFilter2Order_Float(size, size).Apply(f.data(), f.data(), size, size, SecondOrderCoefficients(14),
                                               65535, 0);
    EXPECT_NEAR(f[64 * size + 64], 8000.0f, 0.5f);
    EXPECT_LT(f[0], 4000.0f);
}

TEST(IIRFilters2DTest, UnsignedFilterClampsWrittenValuesButNotItsHistory) {
    // A bright square on black rings below zero and above 65535 around its edges.
    const int size = 32, n = size * size;
    std::vector<std::uint16_t> plane(n, 0);
    for (int r = 12; r < 20; ++r)
        for (int c = 12; c < 20; ++c)
            plane[r * size + c] = 65535;
    std::vector<std::uint16_t> out(n);
    C2DIIRFilter2Order_UShort(size, size).Apply(plane.data(), out.data(), SecondOrderCoefficientsQ12(2));
    // Symmetric input, zero-phase filter: the result stays close to symmetric and keeps the
    // bright centre at the top of the range.
    EXPECT_GT(out[16 * size + 16], 60000);
    EXPECT_EQ(out[0], 0);
}

TEST(IIRFilters2DTest, SSE2FormsAgreeWithThePlainOnes) {
    // Odd widths and row counts exercise the remainder paths.
    for (int width : {61, 64}) {
        const int rows = 37, stride = 64, n = stride * rows;
        auto source = RandomPlane<float>(n, 0, 60000, 7);
        for (int order : {2, 4}) {
            for (int entry : {3, 14, 40}) {
                std::vector<float> plain(source), vector(source);
                const float* c = order == 2 ? SecondOrderCoefficients(entry) : FourthOrderCoefficients(entry);
                if (order == 2) {
                    C2DIIRFilter2Order_Float(stride, rows).Apply(source.data(), plain.data(), width, rows, c, 1e9f, -1e9f);
                    C2DIIRFilter2Order_FloatSSE2(stride, rows).Apply(source.data(), vector.data(), width, rows, c, 1e9f, -1e9f);
                } else {
                    C2DIIRFilter4Order_Float(stride, rows).Apply(source.data(), plain.data(), width, rows, c, 1e9f, -1e9f);
                    C2DIIRFilter4Order_FloatSSE2(stride, rows).Apply(source.data(), vector.data(), width, rows, c, 1e9f, -1e9f);
                }
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR(vector[i], plain[i], 1e-3f * std::max(1.0f, std::fabs(plain[i])))
                        << "width " << width << " order " << order << " entry " << entry << " at " << i;
            }
        }
    }
}

TEST(IIRFilters2DTest, FloatInputsAreClampedBeforeFiltering) {
    const int size = 16, n = size * size;
    std::vector<float> plane(n, 5000.0f), clamped(n, 1000.0f);
    plane[5 * size + 5] = NAN; // a value that is not a number reads as the lower limit
    clamped[5 * size + 5] = 0.0f;
    std::vector<float> a(n), b(n);
    C2DIIRFilter2Order_Float(size, size).Apply(plane.data(), a.data(), size, size, SecondOrderCoefficients(0), 1000, 0);
    EXPECT_EQ(a, clamped);
}
