#include "pipeline/InterpolateMosaicTiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernels/GradientInterpolate.h"
#include "platform/XdgFolders.h"
#include "settings/CameraProcessingDebug.h"
#include "settings/TaskQueues.h"

namespace {

constexpr int kTileSize = 512;

struct SPlaneFree {
    void operator()(std::uint16_t* p) const { CGradientInterpolate::FreePlane(p); }
};

// A tile position outside [0, size) taken back inside with the period of the mosaic: the
// last two samples of the same colour phase repeat beyond each edge.
inline int PhaseClamp(int v, int size) {
    if (v < 0)
        return v & 1;
    if (v >= size)
        return size - 2 + ((v - size) & 1);
    return v;
}

// Loads one tile with the fixed-point gains. `top` and `left` are even positions in the
// shifted source (its first sample at `rowShift`, `columnShift`), usable `usableH` x `usableW`;
// positions beyond its edges repeat the edge samples of the same colour phase, and so do
// the columns and rows that the interpolator rounds the tile up to (multiples of 8).
void LoadTile(std::uint16_t* tile, const std::uint16_t* source, int sourceStride, int rowShift, int columnShift,
              int usableH, int usableW, int top, int left, int th, int tw, const std::uint64_t gains[3], int shift) {
    const int paddedWidth = std::min((tw + 7) & ~7, kTileSize);
    const int paddedHeight = std::min((th + 7) & ~7, kTileSize);
    // The tile columns that lie inside the source.
    const int inLo = std::clamp(-left, 0, tw), inHi = std::clamp(usableW - left, inLo, tw);
    for (int r = 0; r < th; ++r) {
        const std::uint16_t* in =
            source + std::size_t(PhaseClamp(top + r, usableH) + rowShift) * sourceStride + columnShift;
        std::uint16_t* out = tile + r * kTileSize;
        const std::uint64_t gEven = gains[(r & 1) ? 1 : 0], gOdd = gains[(r & 1) ? 2 : 1];
        auto load = [&](int c, int sourceColumn) {
            const std::uint64_t v = (in[sourceColumn] * ((c & 1) ? gOdd : gEven)) >> shift;
            out[c] = std::uint16_t(std::clamp<std::uint64_t>(v, 1, 65535));
        };
        for (int c = 0; c < inLo; ++c)
            load(c, PhaseClamp(left + c, usableW));
        int c = inLo;
        if (c & 1) {
            load(c, left + c);
            ++c;
        }
#if defined(__SSE2__)
        // Eight samples a step while both gains fit 16 bits: the products then fit 32.
        if (gEven < 65536 && gOdd < 65536) {
            const __m128i g = _mm_set1_epi32(int(gEven | gOdd << 16));
            const __m128i count = _mm_cvtsi32_si128(shift);
            const __m128i one = _mm_set1_epi32(1), top = _mm_set1_epi32(65535), sign = _mm_set1_epi32(32768);
            // Shifted by at least 8, the products lie below 2^24: signed compares hold.
            auto limit = [&](__m128i v) {
                v = _mm_srl_epi32(v, count);
                const __m128i low = _mm_cmplt_epi32(v, one), high = _mm_cmpgt_epi32(v, top);
                v = _mm_or_si128(_mm_and_si128(low, one), _mm_andnot_si128(low, v));
                v = _mm_or_si128(_mm_and_si128(high, top), _mm_andnot_si128(high, v));
                return _mm_sub_epi32(v, sign);
            };
            for (; c + 8 <= inHi; c += 8) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + left + c));
                const __m128i lo = _mm_mullo_epi16(x, g), hi = _mm_mulhi_epu16(x, g);
                const __m128i packed = _mm_packs_epi32(limit(_mm_unpacklo_epi16(lo, hi)), limit(_mm_unpackhi_epi16(lo, hi)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_xor_si128(packed, _mm_set1_epi16(-32768)));
            }
        }
#endif
        for (; c + 1 < inHi; c += 2) {
            const std::uint64_t a = (in[left + c] * gEven) >> shift, b = (in[left + c + 1] * gOdd) >> shift;
            out[c] = std::uint16_t(std::clamp<std::uint64_t>(a, 1, 65535));
            out[c + 1] = std::uint16_t(std::clamp<std::uint64_t>(b, 1, 65535));
        }
        for (; c < tw; ++c)
            load(c, PhaseClamp(left + c, usableW));
        for (int p = tw; p < paddedWidth; ++p)
            out[p] = out[p - 2];
    }
    for (int r = th; r < paddedHeight; ++r)
        std::copy(tile + (r - 2) * kTileSize, tile + (r - 2) * kTileSize + paddedWidth, tile + r * kTileSize);
}

// One output pixel from luminance `yi` (0..65534) and the colour differences d1, d2.
inline void StoreRgb(std::uint16_t* out, int yi, int d1, int d2) {
    const int h = yi >> 1;
    const long long a = ((3LL * d1 - d2 + 32768) * h) >> 14;
    const long long b = ((3LL * d2 - d1 + 32768) * h) >> 14;
    const long long g = (4LL * yi - a - b) / 2;
    out[0] = std::uint16_t(std::clamp<long long>(a, 0, 65535));
    out[1] = std::uint16_t(std::clamp<long long>(g, 0, 65535));
    out[2] = std::uint16_t(std::clamp<long long>(b, 0, 65535));
}

#if defined(__SSE2__)
// (x * h) >> 14 of four 32-bit lanes, x in -2^17 .. 2^18 and h in 0 .. 32767, exactly: x is
// split into x >> 14 and its low 14 bits, whose products with h fit 32 bits.
inline __m128i ScaledProduct(__m128i x, __m128i h) {
    const __m128i high = _mm_srai_epi32(x, 14), low = _mm_and_si128(x, _mm_set1_epi32(0x3FFF));
    // Each lane's upper 16 bits of h are zero, so the pairwise products reduce to one.
    return _mm_add_epi32(_mm_madd_epi16(high, h), _mm_srli_epi32(_mm_madd_epi16(low, h), 14));
}

// 0..65535 of four signed 32-bit lanes, as the low 16 bits of each lane.
inline __m128i ClampToWord(__m128i v) {
    const __m128i top = _mm_set1_epi32(65535);
    v = _mm_and_si128(v, _mm_cmpgt_epi32(v, _mm_setzero_si128()));
    const __m128i over = _mm_cmpgt_epi32(v, top);
    return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, v));
}

#endif

void WriteTimingReport(const CGradientInterpolate& interpolator) {
    const int tiles = interpolator.TimedTiles();
    if (tiles <= 0)
        return;
    const std::string path = InterpolationTimingReportPath();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return;
    int v[CGradientInterpolate::kTimerCount];
    for (int i = 0; i < CGradientInterpolate::kTimerCount; ++i)
        v[i] = int(interpolator.StageTime(i) * 1000000.0 / tiles);
    std::fputs("RELEASE - ", file);
    std::fprintf(file,
                 "[ms/MP] Total : %d,\t Prep: %d,\t Pass 1: %d,\t MaxMin: %d,\t Pass 2: %d,\t Pass 3: %d,\t "
                 "YccMap: %d,\t DirColor: %d,\t lowGreen: %d,\t colorBlurPrep: %d,\t colorBlur: %d\n",
                 v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
    std::fclose(file);
}

} // namespace

void LumaChromaToRgbRow(std::uint16_t* out, std::ptrdiff_t columnStep, const std::uint16_t* luma,
                        const std::int16_t* chroma1, const std::int16_t* chroma2, int count) {
    int x = 0;
#if defined(__SSE2__)
    auto load4 = [](const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); };
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi32(32768);
    for (; x + 4 <= count; x += 4) {
        __m128i y16 = load4(luma + x);
        y16 = _mm_sub_epi16(y16, _mm_subs_epu16(y16, _mm_set1_epi16(-2))); // at most 65534
        const __m128i yi = _mm_unpacklo_epi16(y16, zero);
        const __m128i d1 = _mm_srai_epi32(_mm_unpacklo_epi16(zero, load4(chroma1 + x)), 16);
        const __m128i d2 = _mm_srai_epi32(_mm_unpacklo_epi16(zero, load4(chroma2 + x)), 16);
        const __m128i h = _mm_srli_epi32(yi, 1);
        const __m128i a = ScaledProduct(_mm_add_epi32(_mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(d1, d1), d1), d2), bias), h);
        const __m128i b = ScaledProduct(_mm_add_epi32(_mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(d2, d2), d2), d1), bias), h);
        const __m128i twice = _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(yi, 2), a), b);
        // Halved towards zero, as the integer division does.
        const __m128i g = _mm_srai_epi32(_mm_add_epi32(twice, _mm_srli_epi32(twice, 31)), 1);
        alignas(16) std::uint32_t rgb[3][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(rgb[0]), ClampToWord(a));
        _mm_store_si128(reinterpret_cast<__m128i*>(rgb[1]), ClampToWord(g));
        _mm_store_si128(reinterpret_cast<__m128i*>(rgb[2]), ClampToWord(b));
        for (int k = 0; k < 4; ++k, out += columnStep) {
            out[0] = std::uint16_t(rgb[0][k]);
            out[1] = std::uint16_t(rgb[1][k]);
            out[2] = std::uint16_t(rgb[2][k]);
        }
    }
#endif
    for (; x < count; ++x, out += columnStep)
        StoreRgb(out, std::min<int>(luma[x], 65534), chroma1[x], chroma2[x]);
}

int MosaicGainShift(double peak) {
    int q = 12;
    for (double limit : {15.9, 31.9, 63.9, 127.9})
        if (peak > limit)
            --q;
    return q;
}

std::string InterpolationTimingReportPath() {
    return GetXdgDataHome() + "/Vantrel/intSpeed.txt";
}

void InterpolateMosaicTiles(int n, const std::uint16_t* source, std::uint16_t* output, std::int16_t rotation,
                            const double* gains, std::int16_t strength, CTaskQueues* progress, CXRect crop,
                            CXRect outputRect, CXRect imageRect, double exposure, double floorFactor,
                            int sourceStride) {
    const int x0 = crop.m_left, y0 = crop.m_top;
    const int W = crop.m_right - crop.m_left, H = crop.m_bottom - crop.m_top;
    const int Wo = imageRect.m_right - imageRect.m_left, Ho = imageRect.m_bottom - imageRect.m_top;
    if (W <= 0 || H <= 0 || Wo <= 0 || Ho <= 0 || n < 3)
        return;
    // Rows of the source lie `stride` samples apart (a buffer wider than the crop).
    const int stride = std::max(sourceStride, W);

    const double peak = std::max({gains[0], gains[1], gains[2]}) * exposure;
    const int q = MosaicGainShift(peak);
    const double split = exposure * floorFactor;
    const double mosaicExposure = split < 1 ? exposure / split : exposure;
    const double endScale = split < 1 ? split : 1.0;
    // Products are formed in 64 bits: with E x F below 1 the mosaic gain exceeds the
    // exposure that the shift was chosen for.
    std::uint64_t fixedGains[3];
    for (int i = 0; i < 3; ++i)
        fixedGains[i] = std::uint64_t(std::clamp(gains[i] * mosaicExposure * double(1 << q), 0.0, 4294967295.0));

    // The SSE2 interpolator when the program's SSE2 switch is on and the debug key "nosimd" is not set.
    std::unique_ptr<CGradientInterpolate> interpolator(CreateGradientInterpolate());
    if (strength < 0)
        interpolator->SetRawYccOutput(true);
    interpolator->SetColourFilter(strength);
    const int m = CGradientInterpolate::TileMargin(interpolator->ColourNoiseStrength());
    const int step = kTileSize - 2 * m;

    std::unique_ptr<std::uint16_t, SPlaneFree> tile(CGradientInterpolate::AllocateShortPlane(16, kTileSize * kTileSize));
    if (!tile)
        return;

    // An odd crop origin starts the tiles one sample further on, so that tile positions keep
    // the colour phase of the mosaic. The tiles reach a margin beyond the crop on every side,
    // over samples repeated from its edges, so that the crop's own edge pixels are written too.
    const int xShift = x0 & 1, yShift = y0 & 1;
    const int usableW = W - xShift, usableH = H - yShift;
    if (usableW < 2 || usableH < 2)
        return;
    // Even, and at least m + 1: with an odd origin crop column 0 is tile position -1.
    const int reach = (m + 2) & ~1;
    const int endX = -reach + ((usableW + 2 * reach + 1) & ~1), endY = -reach + ((usableH + 2 * reach + 1) & ~1);

    // Output placement by rotation, in samples.
    const bool quarter = rotation == 90 || rotation == 270;
    std::ptrdiff_t origin = 0, columnStep = n, rowStep = std::ptrdiff_t(Wo) * n;
    switch (rotation) {
    case 90:
        origin = std::ptrdiff_t(Wo - 1) * n;
        columnStep = std::ptrdiff_t(Wo) * n;
        rowStep = -n;
        break;
    case 180:
        origin = (std::ptrdiff_t(Ho) * Wo - 1) * n;
        columnStep = -n;
        rowStep = -std::ptrdiff_t(Wo) * n;
        break;
    case 270:
        origin = std::ptrdiff_t(Ho - 1) * Wo * n;
        columnStep = -std::ptrdiff_t(Wo) * n;
        rowStep = n;
        break;
    default:
        break;
    }
    // The output rectangle clipped to the output image (before rotation).
    const int maxU = quarter ? Ho : Wo, maxV = quarter ? Wo : Ho;
    const int rx0 = outputRect.m_left, ry0 = outputRect.m_top;
    const int rx1 = std::min(outputRect.m_right, rx0 + maxU), ry1 = std::min(outputRect.m_bottom, ry0 + maxV);

    const std::uint16_t span = progress ? progress->GetBudget() : 0;
    const int centreX = (W / 2) & ~1, centreY = (H / 2) & ~1;
    bool cancelled = false;
    for (int ty = -reach; ty + m < usableH && !cancelled; ty += step)
        for (int tx = -reach; tx + m < usableW && !cancelled; tx += step) {
            const int th = std::min(endY - ty, kTileSize), tw = std::min(endX - tx, kTileSize);
            if (progress) {
                const long long done = (long long)std::max(ty, 0) * W + std::max(tx, 0);
                const long long k = ((done / 100) * span) / ((long long)W * H / 100 + 1);
                progress->AddProgress(std::uint16_t(k));
                if (progress->IsCancelled()) {
                    cancelled = true;
                    break;
                }
            }
            LoadTile(tile.get(), source, stride, yShift, xShift, usableH, usableW, ty, tx, th, tw, fixedGains, q);
            interpolator->ProcessTile(tile.get(), tw, th, centreX - tx, centreY - ty);

            // Tile position (c, r) is crop pixel (tx + c + xShift, ty + r + yShift).
            const int left = tx + xShift, top = ty + yShift;
            const int c0 = std::max({left + m, rx0 - x0, 0}), c1 = std::min({left + tw - m, rx1 - x0, W});
            const int r0 = std::max({top + m, ry0 - y0, 0}), r1 = std::min({top + th - m, ry1 - y0, H});
            if (c0 >= c1 || r0 >= r1)
                continue;
            const std::uint16_t* luma = interpolator->GetLumaPlane();
            const std::int16_t* chroma1 = interpolator->GetChromaPlane1();
            const std::int16_t* chroma2 = interpolator->GetChromaPlane2();
            const bool unscaled = endScale == 1.0;
            for (int y = r0; y < r1; ++y) {
                const int row = (y - top) * kTileSize - left;
                std::uint16_t* out = output + origin + std::ptrdiff_t(y + y0 - ry0) * rowStep +
                                     std::ptrdiff_t(c0 + x0 - rx0) * columnStep;
                if (unscaled) {
                    LumaChromaToRgbRow(out, columnStep, luma + row + c0, chroma1 + row + c0, chroma2 + row + c0, c1 - c0);
                    continue;
                }
                for (int x = c0; x < c1; ++x, out += columnStep)
                    StoreRgb(out, int(std::clamp(luma[row + x] * endScale, 0.0, 65534.0)), chroma1[row + x],
                             chroma2[row + x]);
            }
        }
    if (GetCameraProcessingDebugSettings().m_timing != 0)
        WriteTimingReport(*interpolator);
}
