#include "kernels/GradientInterpolateOptimized.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "film/IIRPasses.h"
#include "kernels/GradientInterpolateCommon.h"
#include "kernels/IIRFilters2D.h"
#include "settings/DebugManager.h"

namespace {

using gradient_interpolate::kDirCol;
using gradient_interpolate::kDirRow;
using gradient_interpolate::NowMs;

inline int RoundAverage(int a, int b) {
    return (a + b + 1) >> 1;
}

constexpr float kBinomialF[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

} // namespace

CGradientInterpolateOptimized::CGradientInterpolateOptimized() {
    // The vector row operations load whole groups of eight samples around a column, so the
    // last row's last group reads up to ten samples past the plane: a zeroed tail of 16.
    const int n = m_stride * m_rows + 16;
    for (float** plane : {&m_inputF, &m_work1F, &m_work2F, &m_work3F, &m_lumaF, &m_lumaLowF, &m_chroma1F,
                          &m_chroma2F, &m_chroma1WorkF, &m_chroma2WorkF, &m_ratioHF, &m_ratioVF, &m_ratioCentreF,
                          &m_scratch1F, &m_scratch2F})
        *plane = AllocateFloatPlane(n);
}

CGradientInterpolateOptimized::~CGradientInterpolateOptimized() {
    for (float* plane : {m_inputF, m_work1F, m_work2F, m_work3F, m_lumaF, m_lumaLowF, m_chroma1F, m_chroma2F,
                         m_chroma1WorkF, m_chroma2WorkF, m_ratioHF, m_ratioVF, m_ratioCentreF, m_scratch1F,
                         m_scratch2F})
        FreePlane(plane);
}

void CGradientInterpolateOptimized::RatioRows(int row, int width) {
    const int s = m_stride;
    for (int r = row; r <= row + 1; ++r)
        for (int c = 2 + ((r + 1) & 1); c <= width - 3; c += 2) {
            const float* p = m_inputF + r * s + c;
            for (int axis = 0; axis < 2; ++axis) {
                const int d = axis == 0 ? 1 : s;
                const float g = p[0], a = p[d], b = p[-d], gm = p[-2 * d], gp = p[2 * d];
                const float e = std::fabs(gm - g) / (gm + g + 1), f = std::fabs(b - a) / (a + b + 1),
                            h = std::fabs(g - gp) / (gp + g + 1);
                const float r0 = (a + b) / (2 * g + 1), rm = 2 * b / (gm + g + 1), rp = 2 * a / (gp + g + 1);
                const float sumA = e + f + h;
                const float sum = sumA > 0.05f ? ((sumA - f) * r0 + (sumA - e) * rm + (sumA - h) * rp) * 3 / (2 * sumA)
                                               : r0 + rm + rp;
                (axis == 0 ? m_ratioHF : m_ratioVF)[r * s + c] = sum == 0 ? 0.0f : 3.0f / sum;
            }
        }
}

void CGradientInterpolateOptimized::CentreRatioRowEven(int row, int width) {
    const int s = m_stride;
    for (int c = 2 + (row & 1); c <= width - 3; c += 2) {
        const int i = row * s + c;
        const float v[4] = {m_ratioHF[i - 1], m_ratioHF[i + 1], m_ratioVF[i - s], m_ratioVF[i + s]};
        m_ratioCentreF[i] =
            (v[0] + v[1] + v[2] + v[3] - *std::max_element(v, v + 4) - *std::min_element(v, v + 4)) * 0.5f;
    }
}

void CGradientInterpolateOptimized::BlendRows(int /*row*/, int /*width*/) {}

void CGradientInterpolateOptimized::AuxiliaryRows(int /*row*/, int /*width*/) {}

void CGradientInterpolateOptimized::CentreRatioRowOdd(int row, int width) {
    CentreRatioRowEven(row, width);
}

void CGradientInterpolateOptimized::InterpolateBlock(const std::uint16_t* tile, int width, int height, int x, int y) {
    const int s = m_stride;
    const double t0 = NowMs();
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            m_inputF[r * s + c] = tile[r * s + c];
    // Low-pass and detail with rounding averages.
    for (int r = 1; r <= height - 2; ++r) {
        std::uint16_t* low = m_lowPass + r * s;
        for (int c = 0; c < width; ++c) {
            const std::uint16_t* t = tile + r * s + c;
            m_work1F[c] = float(RoundAverage(RoundAverage(t[-s], t[0]), RoundAverage(t[0], t[s])));
        }
        low[0] = low[width - 1] = 0;
        for (int c = 1; c <= width - 2; ++c) {
            const int a = int(m_work1F[c - 1]), b = int(m_work1F[c]), d = int(m_work1F[c + 1]);
            low[c] = std::uint16_t(RoundAverage(RoundAverage(a, b), RoundAverage(b, d)));
        }
    }
    for (int r = 2; r <= height - 3; ++r) {
        std::int16_t* detail = m_detail + r * s;
        detail[0] = detail[width - 1] = 0;
        for (int c = 1; c <= width - 2; ++c) {
            const std::uint16_t* l = m_lowPass + r * s + c;
            const int diagonal = RoundAverage(RoundAverage(l[-s - 1], l[-s + 1]), RoundAverage(l[s - 1], l[s + 1]));
            detail[c] = std::int16_t((l[0] >> 1) - (diagonal >> 1));
        }
    }
    for (int r = 2; r < height - 2; r += 2)
        RatioRows(r, width);
    for (int r = 3; r <= height - 4; ++r) {
        if (r & 1)
            CentreRatioRowOdd(r, width);
        else
            CentreRatioRowEven(r, width);
    }
    const double t1 = NowMs();
    for (int r = 4; r < height - 4; r += 2) {
        GreenPassRowEven(r, tile, width, x, y);
        GreenPassRowOdd(r + 1, tile, width, x, y);
    }
    const double t2 = NowMs();
    for (int r = 6; r < height - 6; r += 2) {
        OppositePassRowEven(r, width, x, y);
        OppositePassRowOdd(r + 1, width, x, y);
    }
    const double t3 = NowMs();
    for (int r = 8; r < height - 8; r += 2) {
        GreenSitePassRowEven(r, width, x, y);
        GreenSitePassRowOdd(r + 1, width, x, y);
    }
    const double t4 = NowMs();
    LimitToNeighbours(m_lumaF, 9, height - 10, 9, width - 10);
    const double t5 = NowMs();
    m_passMask &= ~0x3F;
    CGradientInterpolate::InterpolateBlock(tile, width, height, x, y);
    AddTime(kTimePrep, t1 - t0, width, height);
    AddTime(kTimePass1, t2 - t1, width, height);
    AddTime(kTimePass2, t3 - t2, width, height);
    AddTime(kTimePass3, t4 - t3, width, height);
    AddTime(kTimeMaxMin, t5 - t4, width, height);
}

void CGradientInterpolateOptimized::LimitToNeighbours(float* plane, int firstRow, int lastRow, int firstColumn,
                                                      int lastColumn) {
    const int s = m_stride;
    if (lastRow < firstRow || lastColumn < firstColumn)
        return;
    // Neighbours are read from a copy taken before the limiter.
    std::memcpy(m_scratch2F + (firstRow - 1) * s, plane + (firstRow - 1) * s,
                std::size_t(lastRow - firstRow + 3) * s * sizeof(float));
    for (int r = firstRow; r <= lastRow; ++r)
        LimitRow(m_scratch2F + r * s, plane + r * s, firstColumn, lastColumn);
}

void CGradientInterpolateOptimized::LimitRow(const float* copy, float* plane, int first, int last) {
    const int s = m_stride;
    for (int c = first; c <= last; ++c) {
        const float* p = copy + c;
        const float n[8] = {p[-s - 1], p[-s], p[-s + 1], p[-1], p[1], p[s - 1], p[s], p[s + 1]};
        plane[c] = std::clamp(p[0], *std::min_element(n, n + 8), *std::max_element(n, n + 8));
    }
}

void CGradientInterpolateOptimized::SharpenLuma(int width, int height, double amount) {
    const int s = m_stride;
    // The blur: a 5 x 5 Gaussian of width 1, normalised by its sum.
    constexpr int kBlurSize = 5;
    double kernel[kBlurSize * kBlurSize];
    double total = 0;
    if (!BuildGaussianKernel(kernel, kBlurSize, total, 1.0))
        return;
    std::memcpy(m_scratch2F, m_lumaF, std::size_t(s) * m_rows * sizeof(float));
    for (int r = 8; r <= height - 9; ++r)
        for (int c = 8; c <= width - 9; ++c) {
            const float* p = m_scratch2F + r * s + c;
            const double blur = ConvolveAt(kBlurSize, s, p, kernel, total);
            auto rowMax = [p, s](int i, int j) { return std::max({p[i * s + j - 1], p[i * s + j], p[i * s + j + 1]}); };
            const float limit = std::max({rowMax(-1, 0), rowMax(1, 0), rowMax(0, -1), rowMax(0, 1)});
            m_lumaF[r * s + c] = std::min(static_cast<float>(p[0] + (p[0] - blur) * amount), limit);
        }
}

void CGradientInterpolateOptimized::DirectionalChromaRow(int row, int width) {
    const int s = m_stride;
    const int axisOff[4] = {1, s, s - 1, s + 1};
    static constexpr int kAcross[8] = {0, 1, 0, 1, 3, 2, 3, 2};
    for (int c = 10; c <= width - 11; ++c) {
        const int i = row * s + c;
        const std::uint16_t word = m_directionPlane[i];
        const int n = (word >> 8) & 15;
        const float yc = m_lumaF[i];
        m_scratch1F[i] = 0;
        if (n == 0 || !(yc > 0))
            continue;
        const float c1 = m_chroma1F[i], c2 = m_chroma2F[i];
        float t[4], k1o[4], k2o[4];
        for (int x = 0; x < 4; ++x) {
            const int o = axisOff[x];
            const float ym = m_lumaLowF[i - o], yp = m_lumaLowF[i + o];
            const float m1m = m_chroma1WorkF[i - o], m1p = m_chroma1WorkF[i + o];
            const float m2m = m_chroma2WorkF[i - o], m2p = m_chroma2WorkF[i + o];
            const float dm = (std::fabs(c2 - m2m) + std::fabs(c1 - m1m) + std::fabs(yc - ym)) / 6 + 1;
            const float dp = (std::fabs(c2 - m2p) + std::fabs(c1 - m1p) + std::fabs(yc - yp)) / 6 + 1;
            const float inv = 1.0f / (dm + dp);
            const float yi = (dp * ym + dm * yp) * inv;
            const float k1 = (dp * m1m + dm * m1p) * inv, k2 = (dp * m2m + dm * m2p) * inv;
            t[x] = yc + yi > 0 ? std::min(1.0f, std::fabs(yc - yi) * 2.0f / (yc + yi)) : 1.0f;
            k1o[x] = (1 - t[x]) * c1 + t[x] * k1;
            k2o[x] = (1 - t[x]) * c2 + t[x] * k2;
        }
        float sumT = 0, sum1 = 0, sum2 = 0;
        for (int k = 0; k < 8; ++k)
            if (word >> k & 1) {
                sumT += t[kAcross[k]];
                sum1 += k1o[kAcross[k]];
                sum2 += k2o[kAcross[k]];
            }
        const float minT = std::min({t[0], t[1], t[2], t[3]});
        const float g = std::clamp(1.0f - yc * minT / 16384.0f, 0.0f, 1.0f);
        m_scratch1F[i] = sumT / n * 16384.0f;
        m_chroma1F[i] = g * sum1 / n;
        m_chroma2F[i] = g * sum2 / n;
    }
}

void CGradientInterpolateOptimized::ChromaPrepRow(int row, int width) {
    const int s = m_stride;
    for (int c = 1; c <= width - 2; ++c) {
        const int i = row * s + c;
        m_lumaLowF[i] = Convolve3x3_Float(kBinomialF, s, m_lumaF + i, 16.0f);
        m_chroma1WorkF[i] = PseudoMedian3x3_Float(m_chroma1F + i, s);
        m_chroma2WorkF[i] = PseudoMedian3x3_Float(m_chroma2F + i, s);
    }
}

void CGradientInterpolateOptimized::OutputRow(int row, int width, std::uint16_t* luma, std::int16_t* chroma1,
                                              std::int16_t* chroma2) {
    OutputColumns(row, 8, width - 9, luma, chroma1, chroma2);
}

void CGradientInterpolateOptimized::OutputColumns(int row, int first, int last, std::uint16_t* luma,
                                                  std::int16_t* chroma1, std::int16_t* chroma2) const {
    for (int c = first; c <= last; ++c) {
        const int i = row * m_stride + c;
        const long y = std::lrint(std::clamp(m_lumaF[i], -1e9f, 1e9f));
        luma[i] = std::uint16_t(2 * std::clamp<long>(y >> 1, 0, 32767));
        chroma1[i] = std::int16_t(std::clamp<long>(std::lrint(std::clamp(m_chroma1F[i], -1e9f, 1e9f)), -32768, 32767));
        chroma2[i] = std::int16_t(std::clamp<long>(std::lrint(std::clamp(m_chroma2F[i], -1e9f, 1e9f)), -32768, 32767));
    }
}

void CGradientInterpolateOptimized::FilterChromaWindowFloat(int height, int width, int strength, const float* luma,
                                                            const float* chroma1, const float* chroma2, float* out1,
                                                            float* out2, int s) {
    const float k = 100.0f * strength;
    for (int r = 8; r <= height - 9; ++r)
        for (int c = 8; c <= width - 9; ++c) {
            const int i = r * s + c;
            const float y = luma[i];
            const float ym = std::max(1.0f, PseudoMedian3x3_Float(luma + i, s));
            const float q = std::clamp(std::fabs(y - ym) * 10240.0f / ym, 10.0f, 1024.0f);
            const float tY = q * k / 1024.0f;
            // The chroma scale is shifted in integers, as in the integer filter.
            const float tC = q * float(((strength + 10) * 100 * strength) >> 4) / 1024.0f;
            float c1 = chroma1[i], c2 = chroma2[i];
            const float m1 = PseudoMedian3x3_Float(chroma1 + i, s), m2 = PseudoMedian3x3_Float(chroma2 + i, s);
            // The magnitude sums are compared as whole numbers.
            const int offset = int(std::fabs(m2 - c2) + std::fabs(m1 - c1));
            const int centre = int(std::fabs(c2) + std::fabs(c1)), medians = int(std::fabs(m1) + std::fabs(m2));
            if (offset < 4 * (centre - medians)) {
                c1 = m1;
                c2 = m2;
            }
            int counted = 0;
            float sum1 = 0, sum2 = 0;
            for (int dr = -8; dr <= 7; ++dr)
                for (int dc = -8; dc <= 7; ++dc) {
                    const int j = i + dr * s + dc;
                    if (std::fabs(y - luma[j]) < tY &&
                        std::max(std::fabs(c2 - chroma2[j]), std::fabs(c1 - chroma1[j])) < tC) {
                        ++counted;
                        sum1 += chroma1[j];
                        sum2 += chroma2[j];
                    }
                }
            out1[i] = counted < 11 ? c1 : sum1 / counted;
            out2[i] = counted < 11 ? c2 : sum2 / counted;
        }
}

void CGradientInterpolateOptimized::ColourNoiseFloat(int width, int height, int m) {
    const int s = m_stride;
    {
        C2DIIRFilter2Order_Float smooth(m_stride, m_rows);
        smooth.Apply(m_lumaF, m_scratch2F, width, height, SecondOrderCoefficients(14), 65535.0f, 0.0f);
    }
    for (int r = 2 * m; r <= height - 2 * m - 1; ++r)
        for (int c = 2 * m; c <= width - 2 * m - 1; ++c) {
            const int i = r * s + c;
            const std::uint16_t w = m_directionPlane[i];
            const int n = (w >> 8) & 15;
            float dy = 0, d1 = 0, d2 = 0;
            for (int k = 0; k < 8; ++k)
                if (w >> k & 1) {
                    const int j = i + kDirRow[k] * s + kDirCol[k];
                    dy += m_lumaF[i] - m_lumaF[j];
                    d1 += m_chroma1F[i] - m_chroma1F[j];
                    d2 += m_chroma2F[i] - m_chroma2F[j];
                }
            float d = (w == 0x250 || w == 0x2A0) ? std::fabs(d1 + d2) : 0.0f;
            if (n != 0)
                d = (std::fabs(dy) + d) / n;
            m_scratch1F[i] *= std::clamp(d - 0.05f * m_scratch2F[i], 0.0f, 1.0f);
        }
    {
        C2DIIRFilter2Order_Float edge(m_stride, m_rows);
        edge.Apply(m_scratch1F, m_scratch1F, width, height, SecondOrderCoefficients(14), 1000.0f, 0.0f);
    }
    for (int r = m; r <= height - m - 1; ++r)
        for (int c = m; c <= width - m - 1; ++c) {
            float& e = m_scratch1F[r * s + c];
            e = std::clamp(e - 100.0f, 0.0f, 200.0f) * 0.005f;
        }
    int s1 = 0, s2 = 0;
    ColourNoiseEntries(m_colourNoiseStrength, s1, s2);
    if (m_colourNoiseStrength <= 0)
        return;
    C2DIIRFilter4Order_Float first(m_stride, m_rows);
    first.Apply(m_chroma1F, m_chroma1WorkF, width, height, FourthOrderCoefficients(s1), 65534.0f, -65534.0f);
    first.Apply(m_chroma2F, m_chroma2WorkF, width, height, FourthOrderCoefficients(s1), 65534.0f, -65534.0f);
    for (int r = m; r <= height - m - 1; ++r)
        for (int c = m; c <= width - m - 1; ++c) {
            const int i = r * s + c;
            const float e = m_scratch1F[i];
            if (!(e > 0))
                continue;
            const float c1 = m_chroma1F[i], c2 = m_chroma2F[i], k1 = m_chroma1WorkF[i], k2 = m_chroma2WorkF[i];
            const float ratio = (std::fabs(c1) + std::fabs(c2)) / (std::fabs(k1) + std::fabs(k2) + 1);
            const float f = 2.0f * std::clamp(ratio - 0.5f, 0.0f, 0.5f);
            const float x1 = c1 * (1 - e) + k1 * e, x2 = c2 * (1 - e) + k2 * e;
            m_chroma1F[i] = x1 * f + c1 * (1 - f);
            m_chroma2F[i] = x2 * f + c2 * (1 - f);
        }
    if (s2 > 0) {
        C2DIIRFilter2Order_Float second(m_stride, m_rows);
        second.Apply(m_chroma1F, m_chroma1F, width, height, SecondOrderCoefficients(s2), 65534.0f, -65534.0f);
        second.Apply(m_chroma2F, m_chroma2F, width, height, SecondOrderCoefficients(s2), 65534.0f, -65534.0f);
    }
}

void CGradientInterpolateOptimized::FilterColor(int width, int height, int, int) {
    const int s = m_stride;
    m_passMask &= ~(1 << kStageChroma);
    const double t0 = NowMs();
    double amount = 0;
    if (GetDebugManager() && GetDebugManager()->GetKeyDouble("sharpen", amount) && amount > 0 && amount < 10)
        SharpenLuma(width, height, amount);
    double tBlur = 0;
    if (!m_rawYccOutput) {
        const int m = 12;
        for (int r = 9; r <= height - 10; ++r)
            ChromaPrepRow(r, width);
        for (int r = 10; r <= height - 11; ++r)
            DirectionalChromaRow(r, width);
        if (m_yccFilterStrength != 0) {
            FilterChromaWindowFloat(height, width, m_yccFilterStrength, m_lumaF, m_chroma1F, m_chroma2F,
                                    m_chroma1WorkF, m_chroma2WorkF, s);
            for (int r = 8; r <= height - 9; ++r) {
                std::memcpy(m_chroma1F + r * s + 8, m_chroma1WorkF + r * s + 8, std::size_t(width - 16) * 4);
                std::memcpy(m_chroma2F + r * s + 8, m_chroma2WorkF + r * s + 8, std::size_t(width - 16) * 4);
            }
        }
        if (m_colourNoiseEnabled != 0) {
            const double b0 = NowMs();
            ColourNoiseFloat(width, height, m);
            tBlur = NowMs() - b0;
        }
        LimitToNeighbours(m_chroma1F, 13, height - 14, 13, width - 14);
        LimitToNeighbours(m_chroma2F, 13, height - 14, 13, width - 14);
    }
    // Output in whole groups of eight columns.
    const int edge = m_rawYccOutput ? 8 : 12;
    std::uint16_t* luma = m_rawYccOutput ? m_lumaPlane : m_lumaOut;
    std::int16_t* chroma1 = m_rawYccOutput ? m_chroma1Plane : m_chroma1Out;
    std::int16_t* chroma2 = m_rawYccOutput ? m_chroma2Plane : m_chroma2Out;
    for (int r = edge; r <= height - edge - 1; ++r)
        OutputRow(r, width, luma, chroma1, chroma2);
    const double t1 = NowMs();
    AddTime(kTimeDirColor, t1 - t0 - tBlur, width, height);
    AddTime(kTimeColorBlur, tBlur, width, height);
}
