#include "kernels/GradientInterpolate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/SystemHelpers.h"
#include "film/IIRPasses.h"
#include "kernels/GradientInterpolateCommon.h"
#include "kernels/GradientInterpolateSSE2.h"
#include "kernels/IIRFilters2D.h"
#include "kernels/Median4.h"
#include "settings/DebugManager.h"

namespace {

constexpr std::int32_t kBinomial[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr std::int32_t kDiagonalDetail[9] = {-1, 0, -1, 0, 4, 0, -1, 0, -1};

inline int Abs(int v) {
    return v < 0 ? -v : v;
}

inline int Count(std::uint16_t word) {
    return (word >> 8) & 15;
}

using gradient_interpolate::kDirCol;
using gradient_interpolate::kDirRow;
using gradient_interpolate::NowMs;

} // namespace

std::uint16_t* CGradientInterpolate::AllocateShortPlane(int alignment, int count) {
    if (count <= 0)
        return nullptr;
    alignment = std::max(alignment, 16);
    std::size_t bytes = std::size_t(count) * 2;
    bytes = (bytes + alignment - 1) / alignment * alignment;
    auto* p = static_cast<std::uint16_t*>(std::aligned_alloc(alignment, bytes));
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

float* CGradientInterpolate::AllocateFloatPlane(int count) {
    if (count <= 0)
        return nullptr;
    const std::size_t bytes = (std::size_t(count) * 4 + 15) & ~std::size_t(15);
    auto* p = static_cast<float*>(std::aligned_alloc(16, bytes));
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

void CGradientInterpolate::FreePlane(void* plane) {
    std::free(plane);
}

CGradientInterpolate::CGradientInterpolate() {
    const int n = m_stride * m_rows;
    auto words = [n] { return AllocateShortPlane(16, n); };
    auto signedWords = [n] { return reinterpret_cast<std::int16_t*>(AllocateShortPlane(16, n)); };
    m_halfLumaSmooth = signedWords();
    m_lumaOut = words();
    m_lumaSmooth = words();
    m_chroma1Out = signedWords();
    m_chroma2Out = signedWords();
    m_chroma1Work = signedWords();
    m_chroma2Work = signedWords();
    m_edgeWeight = signedWords();
    m_ratioH = AllocateFloatPlane(n);
    m_ratioV = AllocateFloatPlane(n);
    m_ratioCentre = AllocateFloatPlane(n);
    m_lowPass = words();
    m_detail = signedWords();
    m_chroma1Median = signedWords();
    m_chroma2Median = signedWords();
    m_redPlane = words();
    m_greenPlane = words();
    m_bluePlane = words();
    m_directionPlane = words();
    m_lumaPlane = words();
    m_chroma1Plane = signedWords();
    m_chroma2Plane = signedWords();
}

CGradientInterpolate::~CGradientInterpolate() {
    for (void* p : {(void*)m_halfLumaSmooth, (void*)m_lumaOut, (void*)m_lumaSmooth, (void*)m_chroma1Out,
                    (void*)m_chroma2Out, (void*)m_chroma1Work, (void*)m_chroma2Work, (void*)m_edgeWeight,
                    (void*)m_ratioH, (void*)m_ratioV, (void*)m_ratioCentre, (void*)m_lowPass, (void*)m_detail,
                    (void*)m_chroma1Median, (void*)m_chroma2Median, (void*)m_redPlane, (void*)m_greenPlane,
                    (void*)m_bluePlane, (void*)m_directionPlane, (void*)m_lumaPlane, (void*)m_chroma1Plane,
                    (void*)m_chroma2Plane})
        FreePlane(p);
}

void CGradientInterpolate::SetColourFilter(int strength) {
    if (strength < 2)
        return;
    if (IsDebugKeySet("yccFilter")) {
        m_yccFilterStrength = strength;
        m_colourNoiseEnabled = m_colourNoiseStrength = 0;
    } else {
        m_yccFilterStrength = 0;
        m_colourNoiseEnabled = m_colourNoiseStrength = strength;
    }
}

int CGradientInterpolate::TileMargin(int strength) {
    if (strength == 0)
        return 16;
    return 16 + std::clamp(strength + 4, 14, 44);
}

void CGradientInterpolate::ColourNoiseEntries(int strength, int& s1, int& s2) {
    s1 = std::min(strength + 4, 44);
    s2 = s1 >= 35 ? std::min(s1 - 30, 44) : 0;
}

void CGradientInterpolate::AddTime(int timer, double milliseconds, int width, int height) {
    if (width * height > (m_stride * m_rows) / 4)
        m_stageTime[timer] += milliseconds / (double(width) * height);
}

void CGradientInterpolate::ProcessTile(const std::uint16_t* tile, int width, int height, int x, int y) {
    const double start = NowMs();
    width = std::clamp((width + 7) & ~7, 0, m_stride);
    height = std::clamp((height + 7) & ~7, 0, m_rows);
    m_passMask = 0xFF;
    InterpolateBlock(tile, width, height, x, y);
    FilterColor(width, height, x, y);
    if (width * height > (m_stride * m_rows) / 4) {
        ++m_timedTiles;
        m_stageTime[kTimeTotal] += (NowMs() - start) / (double(width) * height);
    }
}

std::uint16_t CGradientInterpolate::ChooseDirections(const std::int16_t* d, const std::int16_t* s) const {
    const std::int16_t maxD = *std::max_element(d, d + 8), minD = *std::min_element(d, d + 8);
    const std::int16_t maxS = *std::max_element(s, s + 8), minS = *std::min_element(s, s + 8);
    const int hD = maxD >> 1, lD = minD >> 1;
    const int t1 = std::max<int>(((hD - lD) >> 2) + 3 * lD - ((hD - lD) >> 4) + 8, m_thresholdFloor1);
    const int t2 = std::max<int>(2 * (minS >> 1) + (maxS >> 1) + 8, m_thresholdFloor2);
    int mask = 0, count = 0;
    for (int k = 0; k < 8; ++k)
        if (d[k] < t1 && s[k] < t2) {
            mask |= 1 << k;
            ++count;
        }
    if (!count)
        for (int k = 0; k < 8; ++k)
            if (d[k] < t1) {
                mask |= 1 << k;
                ++count;
            }
    if (!count)
        return kAllDirections;
    return std::uint16_t(mask | count << 8);
}

// ---- stage 0 ----

void CGradientInterpolate::Prepare(const std::uint16_t* t, int width, int height) {
    const int s = m_stride;
    for (int r = 1; r <= height - 2; ++r) {
        std::uint16_t* row = m_lowPass + r * s;
        row[0] = 0;
        row[width - 1] = 0;
        for (int c = 1; c <= width - 2; ++c)
            row[c] = std::uint16_t(Convolve3x3_UShort(kBinomial, t + r * s + c, s, 4));
    }
    for (int r = 2; r <= height - 3; ++r) {
        std::int16_t* row = m_detail + r * s;
        row[0] = 0;
        row[width - 1] = 0;
        for (int c = 1; c <= width - 2; ++c)
            row[c] = std::int16_t(Convolve3x3_UShort(kDiagonalDetail, m_lowPass + r * s + c, s, 3));
    }
    // Colour ratios at green sites, along the row and along the column.
    for (int r = 2; r <= height - 3; ++r)
        for (int c = 2 + ((r + 1) & 1); c <= width - 3; c += 2) {
            float sum = 0;
            EstimateLineRatio(1, t + r * s + c, m_ratioH[r * s + c], sum);
            EstimateLineRatio(s, t + r * s + c, m_ratioV[r * s + c], sum);
        }
    for (int r = 2; r <= height - 3; ++r)
        for (int c = 2 + (r & 1); c <= width - 3; c += 2) {
            const int i = r * s + c;
            m_ratioCentre[i] = MiddleMean4(m_ratioH[i - 1], m_ratioH[i + 1], m_ratioV[i - s], m_ratioV[i + s]);
        }
}

void CGradientInterpolate::EstimateLineRatio(int k, const std::uint16_t* p, float& ratio, float& gradientSum) {
    const float c = p[0], a = p[-k], b = p[k], d = p[-2 * k], e = p[2 * k];
    float before = 2 * a / (d + c + 1), middle = (a + b) / (2 * c + 1), after = 2 * b / (e + c + 1);
    const float gMiddle = std::fabs(a - b) / (a + b + 1);
    const float gBefore = std::fabs(d - c) / (d + c + 1);
    const float gAfter = std::fabs(c - e) / (c + e + 1);
    const float sum = gAfter + gMiddle + gBefore;
    gradientSum = sum;
    if (sum > 0.05f) {
        before *= 3 * (sum - gBefore) / (2 * sum);
        middle *= 3 * (sum - gMiddle) / (2 * sum);
        after *= 3 * (sum - gAfter) / (2 * sum);
    }
    const float total = middle + before + after;
    ratio = total != 0 ? 3 / total : total;
}

float CGradientInterpolate::MiddleMean4(float a, float b, float c, float d) {
    const float sum = a + b + c + d;
    return (sum - std::max({a, b, c, d}) - std::min({a, b, c, d})) * 0.5f;
}

std::uint16_t CGradientInterpolate::ClampToNeighbours(const std::uint16_t* p, int s) {
    const std::uint16_t n[8] = {p[-s - 1], p[-s], p[-s + 1], p[-1], p[1], p[s - 1], p[s], p[s + 1]};
    return std::min(std::max(p[0], *std::min_element(n, n + 8)), *std::max_element(n, n + 8));
}

bool CGradientInterpolate::BuildGaussianKernel(double* kernel, int size, double& sum, double sigma) {
    if (!(sigma > 0) || size <= 0 || size % 2 == 0)
        return false;
    const int h = size / 2;
    double total = 0;
    for (int i = -h; i <= h; ++i)
        for (int j = -h; j <= h; ++j) {
            const double r = std::sqrt(double(i * i + j * j)) / sigma;
            total += kernel[(h + i) * size + h + j] = std::exp(-r * r);
        }
    sum = total;
    return true;
}

double CGradientInterpolate::ConvolveAt(int size, int s, const float* p, const double* kernel, double divisor) {
    const int h = size / 2;
    double total = 0;
    for (int i = -h; i <= h; ++i)
        for (int j = -h; j <= h; ++j)
            total += double(p[i * s + j]) * *kernel++;
    return total / divisor;
}

// ---- gradients ----

void CGradientInterpolate::DetailGradients(const std::int16_t* p, std::int16_t* d) const {
    const int s = m_stride;
    auto F = [p, s](int i, int j) { return int(p[i * s + j]); };
    auto A = [](int v) { return Abs(v); };
    const int hb = (A(F(-1, 0) - F(-1, 1)) + A(F(1, 0) - F(1, 1)) + A(F(1, -1) - F(1, 0)) + A(F(-1, -1) - F(-1, 0))) / 2 +
                   A(F(0, -1) - F(0, 0)) + A(F(0, 0) - F(0, 1));
    const int vb = (A(F(-1, 1) - F(0, 1)) + A(F(-1, -1) - F(0, -1)) + A(F(0, 1) - F(1, 1)) + A(F(0, -1) - F(1, -1))) / 2 +
                   A(F(-1, 0) - F(0, 0)) + A(F(0, 0) - F(1, 0));
    const int db = A(F(0, 0) - F(1, 1)) + A(F(0, -1) - F(1, 0)) + A(F(-1, -1) - F(0, 0)) + A(F(-1, 0) - F(0, 1));
    const int ab = A(F(-1, 1) - F(0, 0)) + A(F(0, 1) - F(1, 0)) + A(F(0, 0) - F(1, -1)) + A(F(0, -1) - F(-1, 0));
    d[0] = std::int16_t((A(F(-2, 0) - F(-1, 0)) + (A(F(-2, 1) - F(-1, 1)) + A(F(-2, -1) - F(-1, -1))) / 2 + vb) / 4);
    d[1] = std::int16_t((A(F(0, 2) - F(0, 1)) + (A(F(1, 2) - F(1, 1)) + A(F(-1, 2) - F(-1, 1))) / 2 + hb) / 4);
    d[2] = std::int16_t((A(F(2, 0) - F(1, 0)) + (A(F(2, -1) - F(1, -1)) + A(F(2, 1) - F(1, 1))) / 2 + vb) / 4);
    d[3] = std::int16_t((A(F(0, -2) - F(0, -1)) + (A(F(-1, -2) - F(-1, -1)) + A(F(1, -2) - F(1, -1))) / 2 + hb) / 4);
    d[4] = std::int16_t((A(F(-1, 1) - F(-2, 2)) + (A(F(0, 1) - F(-1, 2)) + A(F(-1, 0) - F(-2, 1))) / 2 + ab) / 4);
    d[5] = std::int16_t((A(F(1, 1) - F(2, 2)) + (A(F(0, 1) - F(1, 2)) + A(F(1, 0) - F(2, 1))) / 2 + db) / 4);
    d[6] = std::int16_t((A(F(1, -1) - F(2, -2)) + (A(F(0, -1) - F(1, -2)) + A(F(1, 0) - F(2, -1))) / 2 + ab) / 4);
    d[7] = std::int16_t((A(F(-1, -1) - F(-2, -2)) + (A(F(0, -1) - F(-1, -2)) + A(F(-1, 0) - F(-2, -1))) / 2 + db) / 4);
}

void CGradientInterpolate::MosaicGradients(const std::uint16_t* p, bool greenSite, std::int16_t* g) const {
    const int s = m_stride;
    auto T = [p, s](int i, int j) { return int(p[i * s + j]); };
    auto A = [](int v) { return Abs(v); };
    const int v2 = (A(T(-1, -1) - T(1, -1)) + A(T(-1, 1) - T(1, 1))) / 2 + A(T(-1, 0) - T(1, 0));
    const int h2 = (A(T(-1, 1) - T(-1, -1)) + A(T(1, 1) - T(1, -1))) / 2 + A(T(0, 1) - T(0, -1));
    g[0] = std::int16_t((A(T(-2, 0) - T(0, 0)) + (A(T(-2, -1) - T(0, -1)) + A(T(-2, 1) - T(0, 1))) / 2 + v2) / 8);
    g[2] = std::int16_t((A(T(2, 0) - T(0, 0)) + (A(T(2, -1) - T(0, -1)) + A(T(2, 1) - T(0, 1))) / 2 + v2) / 8);
    g[1] = std::int16_t((A(T(0, 2) - T(0, 0)) + (A(T(-1, 2) - T(-1, 0)) + A(T(1, 2) - T(1, 0))) / 2 + h2) / 8);
    g[3] = std::int16_t((A(T(0, -2) - T(0, 0)) + (A(T(-1, -2) - T(-1, 0)) + A(T(1, -2) - T(1, 0))) / 2 + h2) / 8);
    if (!greenSite) {
        const int a1 = A(T(0, 1) - T(1, 0)) + A(T(0, -1) - T(-1, 0)) + A(T(-1, 1) - T(1, -1));
        const int a2 = A(T(-1, 0) - T(0, 1)) + A(T(0, -1) - T(1, 0)) + A(T(1, 1) - T(-1, -1));
        g[4] = std::int16_t((A(T(-2, 1) - T(-1, 0)) + A(T(-1, 2) - T(0, 1)) + a1 + A(T(-2, 2) - T(0, 0))) / 8);
        g[6] = std::int16_t((A(T(2, -1) - T(1, 0)) + A(T(1, -2) - T(0, -1)) + a1 + A(T(2, -2) - T(0, 0))) / 8);
        g[5] = std::int16_t((A(T(2, 1) - T(1, 0)) + A(T(1, 2) - T(0, 1)) + a2 + A(T(2, 2) - T(0, 0))) / 8);
        g[7] = std::int16_t((A(T(-2, -1) - T(-1, 0)) + A(T(-1, -2) - T(0, -1)) + a2 + A(T(-2, -2) - T(0, 0))) / 8);
    } else {
        g[4] = std::int16_t((A(T(-2, 2) - T(0, 0)) + A(T(-2, 1) - T(0, -1)) + A(T(-1, 1) - T(1, -1)) + A(T(1, 0) - T(-1, 2))) / 8);
        g[5] = std::int16_t((A(T(2, 2) - T(0, 0)) + A(T(2, 1) - T(0, -1)) + A(T(1, 1) - T(-1, -1)) + A(T(-1, 0) - T(1, 2))) / 8);
        g[6] = std::int16_t((A(T(2, -2) - T(0, 0)) + A(T(2, -1) - T(0, 1)) + A(T(1, -1) - T(-1, 1)) + A(T(-1, 0) - T(1, -2))) / 8);
        g[7] = std::int16_t((A(T(-2, -2) - T(0, 0)) + A(T(-2, -1) - T(0, 1)) + A(T(-1, -1) - T(1, 1)) + A(T(1, 0) - T(-1, -2))) / 8);
    }
}

// ---- kernels of the passes ----

void CGradientInterpolate::InterpolateGreenAt(const std::int16_t* sGrad, const std::uint16_t* t, const float* rh,
                                              const float* rv, const float* rc, int stride, int& green, int& word,
                                              const std::int16_t* dGrad, std::int16_t& largestGradient) const {
    const int s = stride;
    const std::int16_t maxD = *std::max_element(dGrad, dGrad + 8), minD = *std::min_element(dGrad, dGrad + 8);
    const std::int16_t maxS = *std::max_element(sGrad, sGrad + 8), minS = *std::min_element(sGrad, sGrad + 8);
    largestGradient = std::max(maxS, maxD);
    const int hD = maxD >> 1, lD = minD >> 1;
    const int t1 = std::max<int>(((hD - lD) >> 2) + 3 * lD - ((hD - lD) >> 4) + 8, m_thresholdFloor1);
    const int t2 = std::max<int>(2 * (minS >> 1) + (maxS >> 1) + 8, m_thresholdFloor2);
    int mask = 0, count = 0;
    for (int k = 0; k < 8; ++k)
        if (dGrad[k] < t1 && sGrad[k] < t2) {
            mask |= 1 << k;
            ++count;
        }
    auto T = [t, s](int i, int j) { return int(t[i * s + j]); };
    auto RC = [rc, s](int i, int j) { return rc[i * s + j]; };
    if (!count) {
        green = std::min((T(0, -1) + T(0, 1) + T(1, 0) + T(-1, 0)) >> 2, 65534);
        word = kAllDirections;
        return;
    }
    const int a = T(0, 0);
    const float af = float(a);
    int pred[8];
    pred[0] = int(af * rv[-s]);
    pred[1] = int(af * rh[1]);
    pred[2] = int(af * rv[s]);
    pred[3] = int(af * rh[-1]);
    auto clampRange = [&](float x, int i1, int j1, int i2, int j2) {
        const float p = RC(i1, j1), q = RC(i2, j2);
        const float lo = std::min({p, q, 1.0f}), hi = std::max({p, q, 1.0f});
        return std::min(hi, std::max(lo, x));
    };
    const float rcs = RC(0, 0);
    const int m1 = (T(1, -1) + T(-1, 1)) >> 1;
    const int m2 = (T(-1, -1) + T(1, 1)) >> 1;
    const float r1 = std::min(Abs(m1 - T(-1, -1)), Abs(m1 - T(1, 1))) < m1 / 4 ? rcs : clampRange(rcs, -2, -2, 2, 2);
    const float r2 = std::min(Abs(m2 - T(1, -1)), Abs(m2 - T(-1, 1))) < m2 / 4 ? rcs : clampRange(rcs, -2, 2, 2, -2);
    const float p1 = af * r1, p2 = af * r2;
    pred[4] = int(0.5f * (p1 + float(T(-1, 1)) * clampRange(RC(-1, 1), -1, -1, 1, 1)));
    pred[6] = int(0.5f * (p1 + float(T(1, -1)) * clampRange(RC(1, -1), -1, -1, 1, 1)));
    pred[5] = int(0.5f * (p2 + float(T(1, 1)) * clampRange(RC(1, 1), -1, 1, 1, -1)));
    pred[7] = int(0.5f * (p2 + float(T(-1, -1)) * clampRange(RC(-1, -1), -1, 1, 1, -1)));

    int smallest = 0;
    for (int k = 1; k < 8; ++k)
        if (dGrad[k] < dGrad[smallest])
            smallest = k;
    // The largest used gradient and estimate start at 0, the smallest estimate at 65535.
    int largestSelected = 0, lo = 65535, hi = 0;
    for (int k = 0; k < 8; ++k)
        if (mask >> k & 1) {
            largestSelected = std::max<int>(largestSelected, dGrad[k]);
            lo = std::min(lo, pred[k]);
            hi = std::max(hi, pred[k]);
        }
    if (smallest < 4 && count >= 3 && count <= 5 && largestSelected < 2 * dGrad[smallest] && (mask & 15) == 15) {
        const int avg = (pred[0] + pred[1] + pred[2] + pred[3]) / 4;
        auto between = [avg](int p, int q) { return (avg > p && avg < q) || (avg > q && avg < p); };
        if (!between(pred[0], pred[2]) && !between(pred[1], pred[3]) && (hi - lo) > 0.25650557620817854 * (hi + lo)) {
            int best = 0;
            for (int k = 1; k < 4; ++k)
                if (Abs(pred[k] - a) < Abs(pred[best] - a))
                    best = k;
            green = std::min(pred[best], 65534);
            word = mask | count << 8;
            if (pred[best] != a)
                word = (1 << best) | 1 << 8;
            return;
        }
    }
    long long sum = 0;
    for (int k = 0; k < 8; ++k)
        if (mask >> k & 1)
            sum += pred[k];
    const int mean = int(sum / count);
    green = std::min(std::max(mean, 0), 65534);
    word = mask | count << 8;
}

namespace {

// Weighted prediction through a pair of neighbours a, b of a colour from the green guide.
struct SPairSum {
    long long sum = 0;
    int used = 0;
    void Add(long long gc, long long xa, long long xb, long long ga, long long gb, long long wa, long long wb) {
        const long long den = wb * ga + wa * gb;
        if (den == 0)
            return;
        sum += gc * (wb * xa + wa * xb) / den;
        ++used;
    }
};

} // namespace

int CGradientInterpolate::InterpolateDiagonalColor(int s, const std::uint16_t* green, const std::uint16_t* colour,
                                                   std::uint16_t word) {
    if (word == 0)
        return 0;
    // Diagonals: 0 NE, 1 SE, 2 SW, 3 NW.
    const int off[4] = {-s + 1, s + 1, s - 1, -s - 1};
    const long long gc = green[0];
    long long g[4], x[4], w[4];
    for (int k = 0; k < 4; ++k) {
        g[k] = green[off[k]];
        x[k] = colour[off[k]];
        w[k] = std::llabs(gc - g[k]) / 4 + 1;
    }
    // Pairs per direction N E S W NE SE SW NW.
    static constexpr int kPair[8][2] = {{3, 0}, {0, 1}, {2, 1}, {3, 2}, {0, 2}, {3, 1}, {0, 2}, {3, 1}};
    SPairSum p;
    for (int k = 0; k < 8; ++k)
        if (word >> k & 1) {
            const int a = kPair[k][0], b = kPair[k][1];
            p.Add(gc, x[a], x[b], g[a], g[b], w[a], w[b]);
        }
    long long v = p.used ? p.sum / p.used : (x[0] + x[1] + x[2] + x[3]) / 4;
    return v > 65533 ? 65534 : int(v);
}

void CGradientInterpolate::InterpolateColorsAtGreen(const std::uint16_t* green, std::uint16_t* first,
                                                    std::uint16_t* second, std::uint16_t word, int s) {
    if (word == 0) {
        first[0] = second[0] = 0;
        return;
    }
    // Axis neighbours: 0 N, 1 E, 2 S, 3 W.
    const int off[4] = {-s, 1, s, -1};
    const long long gc = green[0];
    long long g[4], x1[4], x2[4], w[4];
    for (int k = 0; k < 4; ++k) {
        g[k] = green[off[k]];
        x1[k] = first[off[k]];
        x2[k] = second[off[k]];
        w[k] = std::llabs(gc - g[k]) / 4 + 1;
    }
    static constexpr int kPair[8][2] = {{0, 2}, {3, 1}, {0, 2}, {3, 1}, {0, 1}, {1, 2}, {3, 2}, {0, 3}};
    SPairSum p1, p2;
    for (int k = 0; k < 8; ++k)
        if (word >> k & 1) {
            const int a = kPair[k][0], b = kPair[k][1];
            p1.Add(gc, x1[a], x1[b], g[a], g[b], w[a], w[b]);
            p2.Add(gc, x2[a], x2[b], g[a], g[b], w[a], w[b]);
        }
    const long long v1 = p1.used ? p1.sum / p1.used : (x1[0] + x1[1] + x1[2] + x1[3]) / 4;
    const long long v2 = p2.used ? p2.sum / p2.used : (x2[0] + x2[1] + x2[2] + x2[3]) / 4;
    first[0] = std::uint16_t(std::min<long long>(v1, 65534));
    second[0] = std::uint16_t(std::min<long long>(v2, 65534));
}

// ---- stages 0..3 ----

void CGradientInterpolate::InterpolateBlock(const std::uint16_t* tile, int width, int height, int, int) {
    const int s = m_stride;
    double t0 = NowMs();
    const bool prep = Enabled(kStagePrep);
    if (prep)
        Prepare(tile, width, height);
    std::memcpy(m_greenPlane, tile, std::size_t(m_stride) * m_rows * 2);
    double t1 = NowMs();
    AddTime(kTimePrep, t1 - t0, width, height);

    const int m = prep ? 4 : 2;
    std::int16_t d[8], g[8];
    if (Enabled(kStagePass1)) {
        for (int r = m; r < height - m; r += 2)
            for (int c = m; c < width - m; c += 2)
                for (int site = 0; site < 2; ++site) {
                    const int i = (r + site) * s + c + site;
                    DetailGradients(m_detail + i, d);
                    MosaicGradients(tile + i, false, g);
                    int green = 0, word = 0;
                    std::int16_t largest = 0;
                    InterpolateGreenAt(g, tile + i, m_ratioH + i, m_ratioV + i, m_ratioCentre + i, s, green, word, d,
                                       largest);
                    m_greenPlane[i] = std::uint16_t(green);
                    m_directionPlane[i] = std::uint16_t(word);
                    m_redPlane[i] = site == 0 ? tile[i] : 0;
                    m_bluePlane[i] = site == 0 ? 0 : tile[i];
                    const int gi = site == 0 ? i + 1 : i - 1; // (r, c+1) and (r+1, c)
                    m_redPlane[gi] = m_bluePlane[gi] = 0;
                    m_greenPlane[gi] = tile[gi];
                }
    }
    double t2 = NowMs();
    AddTime(kTimePass1, t2 - t1, width, height);
    if (Enabled(kStagePass2)) {
        const int m2 = m + 2;
        for (int r = m2; r < height - m2; r += 2)
            for (int c = m2; c < width - m2; c += 2) {
                const int red = r * s + c, blue = red + s + 1;
                m_bluePlane[red] = std::uint16_t(
                    InterpolateDiagonalColor(s, m_greenPlane + red, m_bluePlane + red, m_directionPlane[red]));
                m_redPlane[blue] = std::uint16_t(
                    InterpolateDiagonalColor(s, m_greenPlane + blue, m_redPlane + blue, m_directionPlane[blue]));
            }
    }
    double t3 = NowMs();
    AddTime(kTimePass2, t3 - t2, width, height);
    if (Enabled(kStagePass3)) {
        const int m3 = m + 4;
        for (int r = m3; r < height - m3; r += 2)
            for (int c = m3; c < width - m3; c += 2)
                for (int i : {r * s + c + 1, (r + 1) * s + c}) {
                    DetailGradients(m_detail + i, d);
                    MosaicGradients(tile + i, true, g);
                    const std::uint16_t word = ChooseDirections(d, g);
                    m_directionPlane[i] = word;
                    InterpolateColorsAtGreen(m_greenPlane + i, m_redPlane + i, m_bluePlane + i, word, s);
                }
    }
    double t4 = NowMs();
    AddTime(kTimePass3, t4 - t3, width, height);
}

// ---- colour stage ----

void CGradientInterpolate::SmoothChromaAt(int s, std::uint16_t word, const std::uint16_t* lumaSmooth,
                                          const std::int16_t* median1, const std::int16_t* median2, int yc,
                                          std::int16_t& c1io, std::int16_t& c2io, std::int16_t& edgeWeight) {
    const int n = Count(word);
    if (n == 0)
        return;
    const int c1 = c1io, c2 = c2io;
    const int axisOff[4] = {1, s, s - 1, s + 1};
    int t[4], k1o[4], k2o[4];
    for (int x = 0; x < 4; ++x) {
        const int o = axisOff[x];
        const int ym = lumaSmooth[-o], yp = lumaSmooth[o];
        const int m1m = median1[-o], m1p = median1[o], m2m = median2[-o], m2p = median2[o];
        const int dm = (Abs(c2 - m2m) + Abs(c1 - m1m) + Abs(yc - ym)) / 6;
        const int dp = (Abs(c2 - m2p) + Abs(c1 - m1p) + Abs(yc - yp)) / 6;
        int yi, k1, k2;
        if (dm + dp == 0) {
            yi = (ym + yp) / 2;
            k1 = (m1m + m1p) / 2;
            k2 = (m2m + m2p) / 2;
        } else {
            yi = (dp * ym + dm * yp) / (dm + dp);
            k1 = (dp * m1m + dm * m1p) / (dm + dp);
            k2 = (dp * m2m + dm * m2p) / (dm + dp);
        }
        const long long denom = (long long)yc + yi;
        t[x] = denom > 0 ? int(std::min<long long>(16384, (long long)Abs(yc - yi) * 32768 / denom)) : 16384;
        k1o[x] = ((16384 - t[x]) * c1 + t[x] * k1) >> 14;
        k2o[x] = ((16384 - t[x]) * c2 + t[x] * k2) >> 14;
    }
    // Axis across each direction N E S W NE SE SW NW.
    static constexpr int kAcross[8] = {0, 1, 0, 1, 3, 2, 3, 2};
    int sumT = 0, sum1 = 0, sum2 = 0;
    for (int k = 0; k < 8; ++k)
        if (word >> k & 1) {
            sumT += t[kAcross[k]];
            sum1 += k1o[kAcross[k]];
            sum2 += k2o[kAcross[k]];
        }
    const int minT = std::min({t[0], t[1], t[2], t[3]});
    const int g = std::clamp(16384 - int(((long long)yc * minT) >> 14), 0, 16384);
    edgeWeight = std::int16_t(sumT / n);
    c1io = std::int16_t((g * (sum1 / n)) >> 14);
    c2io = std::int16_t((g * (sum2 / n)) >> 14);
}

void CGradientInterpolate::FilterChromaWindow(int strength, const std::uint16_t* luma, const std::int16_t* chroma1,
                                              const std::int16_t* chroma2, std::int16_t* out1, std::int16_t* out2,
                                              int s, int width, int height) {
    const int k = 100 * strength;
    for (int r = 8; r <= height - 9; ++r)
        for (int c = 8; c <= width - 9; ++c) {
            const int i = r * s + c;
            const int y = luma[i];
            const int ym = std::max<int>(1, PseudoMedian3x3_UShort(s, luma + i, 1));
            const int q = std::clamp(int((long long)Abs(y - ym) * 10240 / ym), 10, 1024);
            const int tY = (q * k) >> 10;
            const int tC = (q * (((strength + 10) * k) >> 4)) >> 10;
            int c1 = chroma1[i], c2 = chroma2[i];
            const int m1 = PseudoMedian3x3_Short(chroma1 + i, s), m2 = PseudoMedian3x3_Short(chroma2 + i, s);
            if (std::int16_t(Abs(m2 - c2) + Abs(m1 - c1)) <
                4 * (std::int16_t(Abs(c2) + Abs(c1)) - std::int16_t(Abs(m1) + Abs(m2)))) {
                c1 = m1;
                c2 = m2;
            }
            int counted = 0;
            long long sum1 = 0, sum2 = 0;
            for (int dr = -8; dr <= 7; ++dr)
                for (int dc = -8; dc <= 7; ++dc) {
                    const int j = i + dr * s + dc;
                    if (Abs(y - luma[j]) < tY && std::max(Abs(c2 - chroma2[j]), Abs(c1 - chroma1[j])) < tC) {
                        ++counted;
                        sum1 += chroma1[j];
                        sum2 += chroma2[j];
                    }
                }
            if (counted < 11) {
                out1[i] = std::int16_t(c1);
                out2[i] = std::int16_t(c2);
            } else {
                out1[i] = std::int16_t(sum1 / counted);
                out2[i] = std::int16_t(sum2 / counted);
            }
        }
}

void CGradientInterpolate::DirectionalMedian3(const std::uint16_t* source, std::uint16_t* destination,
                                              std::uint16_t word, int s, int a, int b) {
    const unsigned n = Count(word);
    if (n == 0)
        return;
    unsigned sum = 0;
    for (int k = 0; k < 8; ++k)
        if (word >> k & 1) {
            const int d = kDirRow[k] * s + kDirCol[k];
            sum += Median3(source[0], source[a * d], source[b * d]);
        }
    destination[0] = std::uint16_t(sum / n);
}

void CGradientInterpolate::DirectionalMedian4(std::uint16_t* destination, const std::uint16_t* source,
                                              std::uint16_t word, int s) {
    const unsigned n = Count(word);
    if (n == 0)
        return;
    unsigned sum = 0;
    for (int k = 0; k < 8; ++k)
        if (word >> k & 1) {
            const int d = kDirRow[k] * s + kDirCol[k];
            sum += Median4(source[0], source[d], source[2 * d], source[3 * d]);
        }
    destination[0] = std::uint16_t(sum / n);
}

void CGradientInterpolate::FilterColor(int width, int height, int, int) {
    const int s = m_stride;
    double t0 = NowMs();
    if (Enabled(kStageYccMap)) {
        for (int r = 8; r <= height - 9; ++r)
            for (int c = 8; c <= width - 9; ++c) {
                const int i = r * s + c;
                const int red = m_redPlane[i], green = m_greenPlane[i], blue = m_bluePlane[i];
                const int sum = red + 2 * green + blue;
                m_lumaPlane[i] = std::uint16_t(sum >> 2);
                m_chroma1Plane[i] = std::int16_t((long long)(red - green) * 32768 / (sum + 1));
                m_chroma2Plane[i] = std::int16_t((long long)(blue - green) * 32768 / (sum + 1));
            }
        // Spike limiter, in place: neighbours above and to the left are already limited.
        for (int r = 8; r <= height - 9; ++r)
            for (int c = 8; c <= width - 9; ++c)
                m_lumaPlane[r * s + c] = ClampToNeighbours(m_lumaPlane + r * s + c, s);
    }
    double t1 = NowMs();
    double tBlur = 0;
    int m = 8;
    if (!m_rawYccOutput && Enabled(kStageChroma)) {
        m = 12;
        for (int r = 1; r <= height - 2; ++r) {
            const int row = r * s;
            m_lumaSmooth[row] = m_lumaSmooth[row + width - 1] = 0;
            m_chroma1Median[row] = m_chroma1Plane[row];
            m_chroma2Median[row] = m_chroma2Plane[row];
            m_chroma1Median[row + width - 1] = m_chroma1Plane[row + width - 1];
            m_chroma2Median[row + width - 1] = m_chroma2Plane[row + width - 1];
            for (int c = 1; c <= width - 2; ++c) {
                const int i = row + c;
                m_lumaSmooth[i] = std::uint16_t(Convolve3x3_UShort(kBinomial, m_lumaPlane + i, s, 4));
                m_chroma1Median[i] = PseudoMedian3x3_Short(m_chroma1Plane + i, s);
                m_chroma2Median[i] = PseudoMedian3x3_Short(m_chroma2Plane + i, s);
            }
        }
        for (int r = m; r <= height - m - 1; ++r)
            for (int c = m; c <= width - m - 1; ++c) {
                const int i = r * s + c;
                m_lumaOut[i] = m_lumaPlane[i];
                m_edgeWeight[i] = 0;
                std::int16_t c1 = m_chroma1Plane[i], c2 = m_chroma2Plane[i];
                if (m_directionPlane[i] != 0 && m_lumaOut[i] != 0)
                    SmoothChromaAt(s, m_directionPlane[i], m_lumaSmooth + i, m_chroma1Median + i,
                                   m_chroma2Median + i, m_lumaOut[i], c1, c2, m_edgeWeight[i]);
                const std::int16_t medians = std::int16_t(Abs(m_chroma1Median[i]) + Abs(m_chroma2Median[i]));
                if (medians < std::int16_t(Abs(c1) + Abs(c2))) {
                    c1 = m_chroma1Median[i];
                    c2 = m_chroma2Median[i];
                }
                m_chroma1Out[i] = c1;
                m_chroma2Out[i] = c2;
            }
        if (m_yccFilterStrength != 0) {
            FilterChromaWindow(m_yccFilterStrength, m_lumaPlane, m_chroma1Out, m_chroma2Out, m_chroma1Work,
                               m_chroma2Work, s, width, height);
            for (int r = 8; r <= height - 9; ++r) {
                std::memcpy(m_chroma1Out + r * s + 8, m_chroma1Work + r * s + 8, std::size_t(width - 16) * 2);
                std::memcpy(m_chroma2Out + r * s + 8, m_chroma2Work + r * s + 8, std::size_t(width - 16) * 2);
            }
        }
        if (m_colourNoiseEnabled != 0) {
            const double b0 = NowMs();
            for (int r = m; r <= height - m - 1; ++r)
                for (int c = m; c <= width - m - 1; ++c)
                    m_lumaPlane[r * s + c] = m_lumaOut[r * s + c] >> 1;
            ColourNoiseMask(width, height, m);
            ColourNoiseFilter(width, height, m);
            tBlur = NowMs() - b0;
        }
    }
    double t2 = NowMs();
    double level = 0;
    if (GetDebugManager() && GetDebugManager()->GetKeyDouble("isoPush", level))
        LumaPush(width, height, m, level);
    AddTime(kTimeYccMap, t1 - t0, width, height);
    AddTime(kTimeDirColor, t2 - t1 - tBlur, width, height);
    AddTime(kTimeColorBlur, tBlur, width, height);
}

void CGradientInterpolate::ColourNoiseMask(int width, int height, int m) {
    const int s = m_stride;
    C2DIIRFilter2Order_Short filter(m_stride, m_rows);
    filter.Apply(reinterpret_cast<const std::int16_t*>(m_lumaPlane), m_halfLumaSmooth, SecondOrderCoefficientsQ12(14));
    for (int r = 2 * m; r <= height - 2 * m - 1; ++r)
        for (int c = 2 * m; c <= width - 2 * m - 1; ++c) {
            const int i = r * s + c;
            const std::uint16_t w = m_directionPlane[i];
            const int n = Count(w);
            int dy = 0, d1 = 0, d2 = 0;
            for (int k = 0; k < 8; ++k)
                if (w >> k & 1) {
                    const int j = i + kDirRow[k] * s + kDirCol[k];
                    dy += int(m_lumaPlane[i]) - int(m_lumaPlane[j]);
                    d1 += m_chroma1Out[i] - m_chroma1Out[j];
                    d2 += m_chroma2Out[i] - m_chroma2Out[j];
                }
            int d = (w == 0x250 || w == 0x2A0) ? Abs(d1 + d2) : 0;
            if (n != 0)
                d = (Abs(dy) + d) / n;
            if (d - int(m_halfLumaSmooth[i] * 0.05) <= 0)
                m_edgeWeight[i] = 0;
        }
}

void CGradientInterpolate::ColourNoiseFilter(int width, int height, int m) {
    const int s = m_stride;
    {
        C2DIIRFilter2Order_Short filter(m_stride, m_rows);
        filter.Apply(m_edgeWeight, m_edgeWeight, SecondOrderCoefficientsQ12(14));
    }
    for (int r = m; r <= height - m - 1; ++r)
        for (int c = m; c <= width - m - 1; ++c) {
            std::int16_t& e = m_edgeWeight[r * s + c];
            e = std::int16_t(std::clamp(e - 100, 0, 200) * 20.48);
        }
    const int strength = m_colourNoiseStrength;
    if (strength <= 0)
        return;
    int s1 = 0, s2 = 0;
    ColourNoiseEntries(strength, s1, s2);
    C2DIIRFilter4Order_Short filter(m_stride, m_rows);
    filter.Apply(m_chroma1Out, m_chroma1Median, FourthOrderCoefficientsQ12(s1));
    filter.Apply(m_chroma2Out, m_chroma2Median, FourthOrderCoefficientsQ12(s1));
    for (int r = m; r <= height - m - 1; ++r)
        for (int c = m; c <= width - m - 1; ++c) {
            const int i = r * s + c;
            const int e = m_edgeWeight[i];
            if (e <= 0)
                continue;
            const int c1 = m_chroma1Out[i], c2 = m_chroma2Out[i];
            const int k1 = m_chroma1Median[i], k2 = m_chroma2Median[i];
            const float ratio = float(Abs(c1) + Abs(c2)) / float(Abs(k1) + Abs(k2) + 1);
            const int f = int(std::clamp(ratio - 0.5f, 0.0f, 0.5f) * 8192);
            const int x1 = std::int16_t((c1 * (4096 - e) + k1 * e) >> 12);
            const int x2 = std::int16_t((c2 * (4096 - e) + k2 * e) >> 12);
            m_chroma1Out[i] = std::int16_t((x1 * f + c1 * (4096 - f)) >> 12);
            m_chroma2Out[i] = std::int16_t((x2 * f + c2 * (4096 - f)) >> 12);
        }
    if (s2 > 0) {
        filter.Apply(m_chroma1Out, m_chroma1Out, FourthOrderCoefficientsQ12(s2));
        filter.Apply(m_chroma2Out, m_chroma2Out, FourthOrderCoefficientsQ12(s2));
    }
}

void CGradientInterpolate::LumaPush(int width, int height, int m, double level) {
    const int s = m_stride;
    for (int r = m; r <= height - m - 1; ++r)
        for (int c = m; c <= width - m - 1; ++c) {
            const int i = r * s + c;
            if (m_directionPlane[i] != 0)
                DirectionalMedian3(m_lumaOut + i, m_lumaPlane + i, m_directionPlane[i], s, 1, 2);
        }
    for (int r = m; r <= height - m - 1; ++r)
        for (int c = m; c <= width - m - 1; ++c)
            m_lumaOut[r * s + c] = PseudoMedian3x3_UShort(s, m_lumaPlane + r * s + c, 1);
    if (level <= 0.5)
        return;
    // Second stage: directions from gradients of a smoothed luminance, then directional
    // medians where few directions are smooth.
    auto* x = reinterpret_cast<std::uint16_t*>(m_chroma1Median);
    {
        C2DIIRFilter2Order_UShort filter(m_stride, m_rows);
        filter.Apply(m_lumaOut, x, SecondOrderCoefficientsQ12(3));
    }
    const int lo = 8;
    static constexpr int kAxis[4][2] = {{-2, 0}, {0, 2}, {2, 0}, {0, -2}}; // N E S W, step 2
    const std::int16_t zeros[8] = {};
    for (int r = lo; r <= height - 9; ++r)
        for (int c = lo; c <= width - 9; ++c) {
            const int i = r * s + c;
            auto X = [&](int dr, int dc) { return int(x[i + dr * s + dc]); };
            std::int16_t g[8];
            for (int k = 0; k < 4; ++k) {
                const int dr = kAxis[k][0], dc = kAxis[k][1];
                const int er = kAxis[(k + 1) % 4][0], ec = kAxis[(k + 1) % 4][1];
                int sum = 0;
                for (int t = -2; t <= 2; ++t)
                    sum += Abs(X(t * dr, t * dc) - X((t + 1) * dr, (t + 1) * dc)) +
                           (Abs(X(t * dr - er, t * dc - ec) - X((t + 1) * dr - er, (t + 1) * dc - ec)) +
                            Abs(X(t * dr + er, t * dc + ec) - X((t + 1) * dr + er, (t + 1) * dc + ec))) / 2;
                g[k] = std::int16_t(sum / 10);
                const int cr = dr + er, cc = dc + ec;
                sum = 0;
                for (int t = -2; t <= 1; ++t)
                    sum += Abs(X(t * cr, t * cc) - X((t + 1) * cr, (t + 1) * cc)) +
                           (Abs(X(t * cr + dr, t * cc + dc) - X((t + 1) * cr + dr, (t + 1) * cc + dc)) +
                            Abs(X(t * cr + er, t * cc + ec) - X((t + 1) * cr + er, (t + 1) * cc + ec))) / 2;
                sum += Abs(X(2 * cr, 2 * cc) - X(3 * cr, 3 * cc));
                g[4 + k] = std::int16_t(sum / 10); // NE, SE, SW, NW
            }
            const std::uint16_t word = ChooseDirections(g, zeros);
            m_directionPlane[i] = word;
            if (Count(word) <= 2)
                DirectionalMedian3(m_lumaOut + i, x + i, word, s, 2, 4);
        }
    for (int r = lo; r <= height - 9; ++r)
        for (int c = lo; c <= width - 9; ++c) {
            const int i = r * s + c;
            if (Count(m_directionPlane[i]) <= 2)
                DirectionalMedian4(m_lumaOut + i, x + i, m_directionPlane[i], s);
        }
    for (int r = lo; r <= height - 9; ++r)
        for (int c = lo; c <= width - 9; ++c)
            m_lumaOut[r * s + c] = PseudoMedian3x3_UShort(s, m_lumaOut + r * s + c, 1);
}

CGradientInterpolate* CreateGradientInterpolate() {
    if (IsSse2Enabled() && !IsDebugKeySet("nosimd"))
        return new CGradientInterpolateSSE2();
    return new CGradientInterpolate();
}
