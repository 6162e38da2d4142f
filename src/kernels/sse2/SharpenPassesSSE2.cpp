#include "kernels/sse2/SharpenPassesSSE2.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "kernels/AlignedStorage.h"

namespace {

inline __m128i Load(const std::uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Adds the exact 32-bit products of eight samples and eight weights into two accumulators.
inline void MultiplyAdd(__m128i samples, __m128i weights, __m128i& low, __m128i& high) {
    const __m128i lo = _mm_mullo_epi16(samples, weights), hi = _mm_mulhi_epu16(samples, weights);
    low = _mm_add_epi32(low, _mm_unpacklo_epi16(lo, hi));
    high = _mm_add_epi32(high, _mm_unpackhi_epi16(lo, hi));
}

// Scales six accumulators of 24 values, truncates, saturates and stores them.
inline void Store24(const __m128i* acc, const __m128* reciprocals, std::uint16_t* out) {
    for (int v = 0; v < 3; ++v) {
        const __m128i a = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(acc[2 * v]), reciprocals[2 * v]));
        const __m128i b = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(acc[2 * v + 1]), reciprocals[2 * v + 1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v), _mm_packs_epi32(a, b));
    }
}

// The 24 row reciprocals of eight pixels, channel by channel.
void RowReciprocals(const float* perChannel, __m128* out) {
    alignas(16) float values[24];
    for (int i = 0; i < 24; ++i)
        values[i] = perChannel[i % 3];
    for (int i = 0; i < 6; ++i)
        out[i] = _mm_load_ps(values + 4 * i);
}

template <int N>
inline void RowBlock(const std::uint16_t* weights, const __m128* reciprocals, const std::uint16_t* source,
                     std::uint16_t* out) {
    __m128i acc[6];
    for (__m128i& a : acc)
        a = _mm_setzero_si128();
    for (int k = 0; k < N; ++k) {
        const std::uint16_t* w = weights + 24 * k;
        for (int v = 0; v < 3; ++v)
            MultiplyAdd(Load(source + 3 * k + 8 * v), Load(w + 8 * v), acc[2 * v], acc[2 * v + 1]);
    }
    Store24(acc, reciprocals, out);
}

template <int N>
void RowPassN(const CSharpenPassInput& input, const std::uint16_t* padded, std::uint16_t* out) {
    const int pixels = int(input.pixels);
    if (pixels <= 0)
        return;
    __m128 reciprocals[6];
    RowReciprocals(input.constants->rowReciprocals, reciprocals);
    const std::uint16_t* weights = input.constants->columnWeights;
    // A block of eight pixels reads 24 + 3 (N - 1) values, all inside the padded line for
    // whole blocks; the last pixels % 8 go through a bounded copy.
    const int whole = pixels / 8 * 8;
    for (int x = 0; x < whole; x += 8)
        RowBlock<N>(weights, reciprocals, padded + 3 * x, out + 3 * x);
    if (whole < pixels) {
        alignas(16) std::uint16_t source[24 + 24] = {};
        alignas(16) std::uint16_t result[24];
        const int rest = pixels - whole;
        std::memcpy(source, padded + 3 * whole, std::size_t(3 * (rest + N - 1)) * 2);
        RowBlock<N>(weights, reciprocals, source, result);
        std::memcpy(out + 3 * whole, result, std::size_t(3 * rest) * 2);
    }
}

template <int Fixed>
void ColumnPassN(const CSharpenPassInput& input, const std::uint16_t* const* lines, std::uint16_t* out) {
    const int pixels = int(input.pixels);
    const int taps = Fixed ? Fixed : input.taps;
    const __m128 reciprocal = _mm_load_ps(input.constants->columnReciprocals);
    const __m128 reciprocals[6] = {reciprocal, reciprocal, reciprocal, reciprocal, reciprocal, reciprocal};
    const std::uint16_t* weights = input.constants->columnWeights;
    const int whole = pixels / 8 * 8;
    for (int x = 0; x < whole; x += 8) {
        const int j = 3 * x;
        __m128i acc[6];
        for (__m128i& a : acc)
            a = _mm_setzero_si128();
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 3; ++v)
                MultiplyAdd(Load(lines[k] + j + 8 * v), Load(weights + 24 * k + 8 * v), acc[2 * v], acc[2 * v + 1]);
        for (int k = 3; k < taps; ++k)
            for (int v = 0; v < 3; ++v)
                MultiplyAdd(Load(lines[k] + j + 8 * v), Load(weights + 24 * k + 8 * v), acc[2 * v], acc[2 * v + 1]);
        Store24(acc, reciprocals, out + j);
    }
    for (int x = whole; x < pixels; ++x) {
        std::int32_t sum[3] = {};
        for (int k = 0; k < taps; ++k)
            for (int c = 0; c < 3; ++c)
                sum[c] += std::int32_t(std::int16_t(lines[k][3 * x + c])) * (c ? input.chromaKernel[k] : input.lumaKernel[k]);
        out[3 * x] = std::uint16_t(std::uint32_t(sum[0]) / input.lumaSum);
        out[3 * x + 1] = std::uint16_t(std::uint32_t(sum[1]) / input.chromaSum);
        out[3 * x + 2] = std::uint16_t(std::uint32_t(sum[2]) / input.chromaSum);
    }
}

} // namespace

bool CSharpenVectorConstants::Allocate() {
    Release();
    rowWeights = static_cast<std::uint16_t*>(AllocAlignedVectors(3));
    tap8Mask = static_cast<std::uint16_t*>(AllocAlignedVectors(1));
    rowReciprocals = static_cast<float*>(AllocAlignedVectors(1));
    columnWeights = static_cast<std::uint16_t*>(AllocAlignedVectors(27));
    columnReciprocals = static_cast<float*>(AllocAlignedVectors(1));
    if (IsAllocated())
        return true;
    Release();
    return false;
}

void CSharpenVectorConstants::Release() {
    for (void* block : {(void*)columnWeights, (void*)tap8Mask, (void*)rowWeights, (void*)rowReciprocals,
                        (void*)columnReciprocals})
        FreeAligned(block);
    rowWeights = tap8Mask = columnWeights = nullptr;
    rowReciprocals = columnReciprocals = nullptr;
}

void CSharpenVectorConstants::Build(const std::int32_t* luma, const std::int32_t* chroma, int taps,
                                    std::uint32_t lumaSum, std::uint32_t chromaSum) {
    if (!IsAllocated())
        return;
    taps = std::clamp(taps, 1, 9);
    std::fill(rowWeights, rowWeights + 24, 0);
    for (int k = 0; k < std::min(taps, 8); ++k) {
        rowWeights[3 * k] = std::uint16_t(luma[k]);
        rowWeights[3 * k + 1] = rowWeights[3 * k + 2] = std::uint16_t(chroma[k]);
    }
    std::fill(tap8Mask, tap8Mask + 8, 0);
    if (taps == 9)
        std::fill(tap8Mask, tap8Mask + 3, 0xFFFF);
    const long double y = lumaSum ? 1.0L / lumaSum : 0.0L, c = chromaSum ? 1.0L / chromaSum : 0.0L;
    rowReciprocals[0] = float(y);
    rowReciprocals[1] = rowReciprocals[2] = float(c);
    rowReciprocals[3] = 0.0f;
    std::fill(columnWeights, columnWeights + 9 * 24, 0);
    for (int k = 0; k < taps; ++k)
        for (int i = 0; i < 24; ++i)
            columnWeights[24 * k + i] = std::uint16_t(i % 3 == 0 ? luma[k] : chroma[k]);
    std::fill(columnReciprocals, columnReciprocals + 4, float(y));
}

void RowPass3(const CSharpenPassInput& input, const std::uint16_t* padded, std::uint16_t* out) {
    RowPassN<3>(input, padded, out);
}
void RowPass5(const CSharpenPassInput& input, const std::uint16_t* padded, std::uint16_t* out) {
    RowPassN<5>(input, padded, out);
}
void RowPass7(const CSharpenPassInput& input, const std::uint16_t* padded, std::uint16_t* out) {
    RowPassN<7>(input, padded, out);
}
void RowPass9(const CSharpenPassInput& input, const std::uint16_t* padded, std::uint16_t* out) {
    RowPassN<9>(input, padded, out);
}
void ColumnPass3(const CSharpenPassInput& input, const std::uint16_t* const* lines, std::uint16_t* out) {
    ColumnPassN<3>(input, lines, out);
}
void ColumnPass(const CSharpenPassInput& input, const std::uint16_t* const* lines, std::uint16_t* out) {
    ColumnPassN<0>(input, lines, out);
}

SharpenRowPass SelectRowPass(int taps) {
    if (taps <= 3)
        return RowPass3;
    if (taps <= 5)
        return RowPass5;
    if (taps > 8)
        return RowPass9;
    return RowPass7;
}

SharpenColumnPass SelectColumnPass(int taps) {
    return taps == 3 ? ColumnPass3 : ColumnPass;
}
