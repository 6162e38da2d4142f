// CGradientInterpolateSSE2: the float interpolator with its first-pass row operations in
// SSE2, eight pixels (four colour sites and four green sites) per step. They follow the
// per-site rules of the plain kernels with these differences: gradient samples are scaled
// before the sums (pre-filtered >> 2, raw >> 3) in saturating 16-bit arithmetic; the
// thresholds carry no + 8 term (at least 8 and the floors); estimates stay in single
// precision; with no usable direction the green estimate is the mean of all eight
// directional estimates; a single-direction site always gets a word of count one; the
// colour weights are |c - G| + 1 and every pair denominator carries + 1; means use a table
// of reciprocals and the luminance conversion the approximate reciprocal.
#pragma once

#include "kernels/GradientInterpolateOptimized.h"

class CGradientInterpolateSSE2 : public CGradientInterpolateOptimized {
public:
    CGradientInterpolateSSE2();
    ~CGradientInterpolateSSE2() override = default;

    // Rows whose AVX2 form exists run it when the processor has AVX2 (the default); the
    // results are the same to the bit.
    void SetAvx2(bool use) { m_avx2 = use && m_hasAvx2; }
    bool UsesAvx2() const { return m_avx2; }

    void GreenPassRowEven(int row, const std::uint16_t* tile, int width, int x, int y) override;
    void GreenPassRowOdd(int row, const std::uint16_t* tile, int width, int x, int y) override;
    void OppositePassRowEven(int row, int width, int x, int y) override;
    void OppositePassRowOdd(int row, int width, int x, int y) override;
    void GreenSitePassRowEven(int row, int width, int x, int y) override;
    void GreenSitePassRowOdd(int row, int width, int x, int y) override;
    // The float colour stage's directional chroma, four pixels per step.
    void DirectionalChromaRow(int row, int width) override;
    void ChromaPrepRow(int row, int width) override;
    // The rounding into the output planes, eight pixels per step.
    void OutputRow(int row, int width, std::uint16_t* luma, std::int16_t* chroma1, std::int16_t* chroma2) override;
    // The neighbour limiter, four pixels per step (eight with AVX2).
    void LimitRow(const float* copy, float* plane, int first, int last) override;
    // The colour ratios of rows `row` and `row` + 1, four green sites per step.
    void RatioRows(int row, int width) override;

    // The direction word that the vector selection forms from one site's raw and filtered
    // gradients (already scaled) with the given floors.
    static std::uint16_t VectorDirectionWord(const std::int16_t* raw, const std::int16_t* filtered,
                                             std::int16_t filteredFloor, std::int16_t rawFloor);
    // Luminance and colour differences of four pixels as the green-site rows convert them.
    static void ToLumaChromaVector(const float* first, const float* green, const float* second, float* luma,
                                   float* chroma1, float* chroma2);
    // Both colours at the four green sites of a block of eight pixels of an even or an odd
    // row: the green plane, the two colour planes and the direction words at the block's
    // first pixel and the row stride; four first-colour and four second-colour results.
    static void ColorsAtGreenVectorEven(const float* green, const float* first, const float* second,
                                        const std::uint16_t* words, int stride, float* firstOut, float* secondOut);
    static void ColorsAtGreenVectorOdd(const float* green, const float* first, const float* second,
                                       const std::uint16_t* words, int stride, float* firstOut, float* secondOut);

private:
    void DirectionalChromaRowAVX2(int row, int width);
    // GreenRow's blocks in pairs; returns the number of eight-pixel blocks done.
    int GreenRowAVX2(int row, const std::uint16_t* tile, int width, int parity);
    void ChromaPrepRowAVX2(int row, int width);
    int LimitRowAVX2(const float* copy, float* plane, int first, int last);
    // These return the number of eight-pixel blocks done (RatioRowAVX2: the row is done).
    int DiagonalRowAVX2(int row, int width, int parity);
    int GreenSitesRowAVX2(int row, int width, int parity);
    void RatioRowAVX2(int row, int width);
    void GreenRow(int row, const std::uint16_t* tile, int width, int parity);
    void DiagonalRow(int row, int width, int parity);
    void GreenSitesRow(int row, int width, int parity);

    bool m_hasAvx2;
    bool m_avx2;
};
