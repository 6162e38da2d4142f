// CGradientInterpolateOptimized: the interpolator on single-precision planes. Its
// InterpolateBlock converts the tile to float, prepares the low-pass, detail and ratio
// planes and runs the three passes row pair by row pair through row kernels that a vector
// subclass supplies (they leave luminance and chroma in lumaF, chroma1F, chroma2F); its
// FilterColor is the float colour stage: optional sharpening, directional chroma, the
// windowed and the recursive colour-noise filters, a chroma limiter, and the conversion
// into the output planes. Results differ from the integer reference by rounding.
#pragma once

#include "kernels/GradientInterpolate.h"

class CGradientInterpolateOptimized : public CGradientInterpolate {
public:
    CGradientInterpolateOptimized();
    ~CGradientInterpolateOptimized() override;

    void InterpolateBlock(const std::uint16_t* tile, int width, int height, int x, int y) override;
    void FilterColor(int width, int height, int x, int y) override;

    // Colour ratios of rows `row` and `row` + 1 (row even) into ratioHF and ratioVF.
    virtual void RatioRows(int row, int width);
    // Centre ratios of one row (colour sites) into ratioCentreF.
    virtual void CentreRatioRowEven(int row, int width);
    virtual void CentreRatioRowOdd(int row, int width);
    // Directional chroma of one row: chroma1F, chroma2F and the edge weight in scratch1F.
    virtual void DirectionalChromaRow(int row, int width);
    // Row operations that no stage of the colour pass calls; they do nothing.
    virtual void BlendRows(int row, int width);
    virtual void AuxiliaryRows(int row, int width);
    // Columns 1 .. width - 2 of one row of the binomial low-pass of the luminance
    // (lumaLowF) and of the 3 x 3 row-median medians of both chroma planes (chroma work).
    virtual void ChromaPrepRow(int row, int width);
    // Columns 8 .. width - 9 of one row of lumaF, chroma1F and chroma2F rounded into the
    // output planes: luminance even in 0..65534, chroma in the 16-bit range.
    virtual void OutputRow(int row, int width, std::uint16_t* luma, std::int16_t* chroma1, std::int16_t* chroma2);
    // Row operations of the first pass (the vector subclass); x and y are the tile's
    // centre values, which they do not use. Green rows: green at the row's colour sites and
    // the direction words of the row. Diagonal rows: the row of both colour planes at the
    // colour sites. Green-site rows: both colours at the green sites, then luminance and
    // colour differences of the row.
    virtual void GreenPassRowEven(int row, const std::uint16_t* tile, int width, int x, int y) = 0;
    virtual void GreenPassRowOdd(int row, const std::uint16_t* tile, int width, int x, int y) = 0;
    virtual void OppositePassRowEven(int row, int width, int x, int y) = 0;
    virtual void OppositePassRowOdd(int row, int width, int x, int y) = 0;
    virtual void GreenSitePassRowEven(int row, int width, int x, int y) = 0;
    virtual void GreenSitePassRowOdd(int row, int width, int x, int y) = 0;

    // The single-precision windowed chroma noise filter.
    static void FilterChromaWindowFloat(int height, int width, int strength, const float* luma,
                                        const float* chroma1, const float* chroma2, float* out1, float* out2,
                                        int stride);

protected:
    void SharpenLuma(int width, int height, double amount);
    void ColourNoiseFloat(int width, int height, int margin);
    void LimitToNeighbours(float* plane, int firstRow, int lastRow, int firstColumn, int lastColumn);
    // Columns first .. last of one row of `plane` limited to the range of their eight
    // neighbours in `copy` (the plane before the limiter, same pitch).
    virtual void LimitRow(const float* copy, float* plane, int first, int last);
    // OutputRow's rounding of columns first .. last.
    void OutputColumns(int row, int first, int last, std::uint16_t* luma, std::int16_t* chroma1,
                       std::int16_t* chroma2) const;

    float* m_inputF;  // the tile as floats
    float* m_work1F;  // green
    float* m_work2F;  // first colour
    float* m_work3F;  // second colour
    float* m_lumaF;
    float* m_lumaLowF;
    float* m_chroma1F;
    float* m_chroma2F;
    float* m_chroma1WorkF;
    float* m_chroma2WorkF;
    float* m_ratioHF;
    float* m_ratioVF;
    float* m_ratioCentreF;
    float* m_scratch1F;
    float* m_scratch2F;
};
