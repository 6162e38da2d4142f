// Colour finishing of demosaiced columns: conversion to Y, Cb, Cr (column t), chroma filter
// of detail pixels and luminance smoothing of flat ones (t - 1), unsharp masking of the
// luminance and conversion back to 16-bit RGB (t - 3) into the output column.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kernels/VectorMethods.h"
#include "noise/DemosaicRings.h"

namespace demosaic {
namespace {

// Blur weights: corners 57, sides 113, centre 228. The weighted sum is shifted down by 10
// bits although the weights total 908, so the blur of a flat area is 908/1024 of it and the
// unsharp step lifts such an area by (1 - 908/1024) x k/128 of its luminance, about 3.5 % at
// strength 40.
constexpr int kBlurShift = 10;

void ConvertColumn(const DemosaicState& s, int t) {
    const int count = s.rowEnd - s.rowStart;
    const std::uint16_t* rgb = RgbColumn(s, t);
    std::int16_t* ycc = YccColumn(s, t);
    if (s.vectorMethods) {
        s.vectorMethods->Rgb16ToYcc(reinterpret_cast<std::uint16_t*>(ycc), rgb, count, s.toYccHalf);
        return;
    }
    const std::int16_t* a = s.toYcc;
    for (int i = 0; i < count; ++i) {
        const int r = rgb[3 * i] >> 1, g = rgb[3 * i + 1] >> 1, b = rgb[3 * i + 2] >> 1;
        for (int k = 0; k < 3; ++k)
            ycc[3 * i + k] = std::int16_t((a[3 * k] * r + a[3 * k + 1] * g + a[3 * k + 2] * b) >> 12);
    }
}

inline const SStatsCell* Cells(const std::int16_t* column, int i) {
    return reinterpret_cast<const SStatsCell*>(column + 3 * i);
}

void FilterChromaColumn(DemosaicState& s, int c, int t) {
    const int count = s.rowEnd - s.rowStart;
    const std::int16_t* centre = YccColumn(s, c);
    std::int16_t* out = FilteredColumn(s, c);
    std::copy(centre, centre + 3 * count, out);
    if (c < 1 || t >= s.width || !s.chromaFilterOn)
        return;
    const std::int16_t* left = YccColumn(s, c - 1);
    const std::int16_t* right = YccColumn(s, c + 1);
    const std::uint8_t* states = StateColumn(s, c);
    std::int16_t cb[4], cr[4];
    int covered = -1;  // last row index with results of the four-row call
    for (int i = 1; i < count - 1; ++i) {
        const std::uint8_t state = states[i];
        std::int16_t* p = out + 3 * i;
        if (state <= kTexturedGreen) {
            p[0] = std::int16_t((centre[3 * (i - 1)] + centre[3 * (i + 1)] + 4 * centre[3 * i] + left[3 * i] +
                                 right[3 * i]) >> 3);
        } else if (state >= kDetail) {
            if (!s.vectorMethods) {
                MedianSmoothStatsCell(p[1], p[2], Cells(left, i), Cells(centre, i), Cells(right, i));
                continue;
            }
            // Rows read by the call reach three rows past the column's last filtered row;
            // the ring's guard rows hold them.
            if (i > covered) {
                s.vectorMethods->MedianSmoothStatsCells(cb, cr, Cells(left, i), Cells(centre, i), Cells(right, i));
                covered = i + 3;
            }
            const int j = i - (covered - 3);
            if (std::abs(cb[j]) <= std::abs(p[1]))
                p[1] = cb[j];
            if (std::abs(cr[j]) <= std::abs(p[2]))
                p[2] = cr[j];
        }
    }
}

inline std::uint16_t BackChannel(const std::int16_t* b, int y, int cb, int cr) {
    const int v = b[0] * y + b[1] * cb + b[2] * cr;
    if (v < 0)
        return 0;
    if (v >= (1 << 27))
        return 65535;
    return std::uint16_t(v >> 11);
}

void SharpenAndConvertBack(const DemosaicState& s, int c, int t) {
    const bool sharpen = c >= 2 && t - 1 < s.width && s.sharpenStrength > 0;
    const std::int16_t* mid = FilteredColumn(s, c);
    const std::int16_t* left = sharpen ? FilteredColumn(s, c - 1) : nullptr;
    const std::int16_t* right = sharpen ? FilteredColumn(s, c + 1) : nullptr;
    const int k = s.sharpenStrength;
    for (int y = s.stripeStart; y < s.stripeEnd; ++y) {
        const int i = y - s.rowStart;
        const std::int16_t* p = mid + 3 * i;
        int luma = p[0];
        const int cb = p[1], cr = p[2];
        if (sharpen && y >= 2 && y < s.height - 2) {
            auto Y = [&](const std::int16_t* column, int row) { return int(column[3 * row]); };
            const int blur = (57 * (Y(left, i - 1) + Y(right, i - 1) + 4 * luma + Y(left, i + 1) + Y(right, i + 1)) +
                              113 * (Y(mid, i - 1) + Y(mid, i + 1) + Y(right, i) + Y(left, i))) >>
                             kBlurShift;
            const int dCb = ((right[3 * i + 1] + left[3 * i + 1] + mid[3 * (i + 1) + 1] + mid[3 * (i - 1) + 1]) >> 1) +
                            3 * cb;
            const int dCr = ((right[3 * i + 2] + left[3 * i + 2] + mid[3 * (i + 1) + 2] + mid[3 * (i - 1) + 2]) >> 1) +
                            3 * cr;
            int strength = k;
            const int colour = std::max(std::abs(dCb), std::abs(dCr));
            if (blur > 10 && colour > blur)
                strength = k - ((colour - blur) * k) / blur;
            if (strength > 0)
                luma += ((luma - blur) * strength) >> 7;
        }
        std::uint16_t* out = s.outputColumn + 3 * (y - s.stripeStart);
        for (int ch = 0; ch < 3; ++ch)
            out[ch] = BackChannel(s.fromYcc + 3 * ch, luma, cb, cr);
    }
}

} // namespace

void FinishDemosaicColumn(DemosaicState& s, int t) {
    if (t >= 0 && t < s.width)
        ConvertColumn(s, t);
    const int filtered = t - 1;
    if (filtered >= 0 && filtered < s.width)
        FilterChromaColumn(s, filtered, t);
    const int back = t - 3;
    if (back >= 0 && back < s.width)
        SharpenAndConvertBack(s, back, t);
}

} // namespace demosaic
