#include "raw/develop/HaloRepairAVX512.h"

#include <atomic>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "kernels/SharpenLinesAVX512.h"

#define HALO_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace {
std::atomic<bool> g_switchedOff{false};
} // namespace

bool UseHaloRepairAVX512() {
    return HasAVX512() && !g_switchedOff.load(std::memory_order_relaxed);
}

bool SetHaloRepairAVX512(bool use) {
    const bool was = UseHaloRepairAVX512();
    g_switchedOff.store(!use, std::memory_order_relaxed);
    return was;
}

namespace {
HALO_AVX512 inline __m512i HaloLanes16(const std::uint16_t* p) {
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

template <int N>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void
AddColumnsStepAVX512(std::uint32_t* out, const std::uint32_t* const* columns, int count,
                     const std::uint16_t* const* rows, int rowCount, int i) {
    __m512i s[N];
    for (int v = 0; v < N; ++v)
        s[v] = _mm512_add_epi32(HaloLanes16(rows[0] + i + 16 * v), HaloLanes16(rows[1] + i + 16 * v));
    for (int j = 2; j < rowCount; ++j)
        for (int v = 0; v < N; ++v)
            s[v] = _mm512_add_epi32(s[v], HaloLanes16(rows[j] + i + 16 * v));
    for (int k = 0; k < count; ++k) {
        const std::uint32_t* c = columns[k] + i;
        for (int v = 0; v < N; ++v)
            s[v] = _mm512_add_epi32(s[v], _mm512_loadu_si512(c + 16 * v));
    }
    for (int v = 0; v < N; ++v)
        _mm512_storeu_si512(out + i + 16 * v, s[v]);
}
} // namespace

HALO_AVX512 void HaloSlideRowAVX512(std::uint32_t* acc, const std::uint16_t* add, const std::uint16_t* sub,
                                    int from, int to) {
    int i = from;
    for (; i + 64 <= to; i += 64) {
        __m512i s[4];
        for (int v = 0; v < 4; ++v)
            s[v] = _mm512_add_epi32(
                _mm512_loadu_si512(acc + i + 16 * v),
                _mm512_sub_epi32(HaloLanes16(add + i + 16 * v), HaloLanes16(sub + i + 16 * v)));
        for (int v = 0; v < 4; ++v)
            _mm512_storeu_si512(acc + i + 16 * v, s[v]);
    }
    for (; i + 16 <= to; i += 16)
        _mm512_storeu_si512(acc + i,
                            _mm512_add_epi32(_mm512_loadu_si512(acc + i),
                                             _mm512_sub_epi32(HaloLanes16(add + i), HaloLanes16(sub + i))));
    for (; i < to; ++i)
        acc[i] += static_cast<std::uint32_t>(add[i]) - sub[i];
}

// 128 samples a step held in registers across all k (each column's address loaded once a step).
HALO_AVX512 void HaloAddColumnsAVX512(std::uint32_t* out, const std::uint32_t* const* columns, int count,
                                      const std::uint16_t* const* rows, int rowCount, int from, int to) {
    int i = from;
    for (; i + 128 <= to; i += 128)
        AddColumnsStepAVX512<8>(out, columns, count, rows, rowCount, i);
    for (; i + 16 <= to; i += 16)
        AddColumnsStepAVX512<1>(out, columns, count, rows, rowCount, i);
    for (; i < to; ++i) {
        std::uint32_t sum = 0;
        for (int j = 0; j < rowCount; ++j)
            sum += rows[j][i];
        for (int k = 0; k < count; ++k)
            sum += columns[k][i];
        out[i] = sum;
    }
}

HALO_AVX512 int HaloMeansAVX512(const std::uint32_t* total, const std::uint32_t* box,
                                const std::uint8_t* rules, const std::uint16_t* source, std::uint16_t* pixels,
                                int from, int to, SHaloDivision plain, SHaloDivision weighted) {
    const __m512i lowPlain = _mm512_set1_epi32(static_cast<int>(plain.low));
    const __m512i lowWeighted = _mm512_set1_epi32(static_cast<int>(weighted.low));
    const __m512i shiftPlain = _mm512_set1_epi32(plain.shift);
    const __m512i shiftWeighted = _mm512_set1_epi32(weighted.shift);
    const __m512i one = _mm512_set1_epi32(1), two = _mm512_set1_epi32(2);
    // Each sample's pixel among the sixteen of a step, by thirds of the step.
    const __m512i spread[3] = {
        _mm512_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
        _mm512_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
        _mm512_setr_epi32(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
    int x = from;
    for (; x + 16 <= to; x += 16) {
        const __m512i sixteen =
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rules + x)));
        for (int third = 0; third < 3; ++third) {
            const int i = 3 * x + 16 * third;
            const __m512i rule = _mm512_permutexvar_epi32(spread[third], sixteen);
            const __mmask16 w = _mm512_cmpeq_epi32_mask(rule, one);
            const __mmask16 keep = _mm512_cmpeq_epi32_mask(rule, two);
            const __m512i sum = _mm512_loadu_si512(total + i);
            const __m512i n = _mm512_mask_add_epi32(sum, w, sum, _mm512_loadu_si512(box + i));
            const __m512i low = _mm512_mask_blend_epi32(w, lowPlain, lowWeighted);
            const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(n, low), 32);
            const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(n, 32), _mm512_srli_epi64(low, 32));
            const __m512i high = _mm512_mask_blend_epi32(0xAAAA, even, odd);
            const __m512i q = _mm512_srlv_epi32(_mm512_add_epi32(n, high),
                                                _mm512_mask_blend_epi32(w, shiftPlain, shiftWeighted));
            const __m512i kept = HaloLanes16(source + i);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i),
                                _mm512_cvtepi32_epi16(_mm512_mask_blend_epi32(keep, q, kept)));
        }
    }
    return x;
}

// The column sums above + own + below over x0 - 1 .. x1 + 1 into centre + 3, then the boxes in
// place from centre (each step loads before it stores; later steps read only samples past it).
HALO_AVX512 void HaloBoxesAVX512(const std::uint16_t* above, const std::uint16_t* own,
                                 const std::uint16_t* below, std::uint32_t* centre, int x0, int x1) {
    const int end = 3 * x1 + 3;
    std::uint32_t* column = centre + 3 - 3 * x0;
    int i = 3 * x0 - 3;
    for (; i + 16 <= end + 3; i += 16)
        _mm512_storeu_si512(column + i,
                            _mm512_add_epi32(HaloLanes16(above + i),
                                             _mm512_add_epi32(HaloLanes16(own + i), HaloLanes16(below + i))));
    for (; i < end + 3; ++i)
        column[i] = static_cast<std::uint32_t>(above[i]) + own[i] + below[i];
    const int count = 3 * (x1 - x0 + 1);
    int j = 0;
    for (; j + 16 <= count; j += 16)
        _mm512_storeu_si512(centre + j,
                            _mm512_add_epi32(_mm512_loadu_si512(centre + j),
                                             _mm512_add_epi32(_mm512_loadu_si512(centre + j + 3),
                                                              _mm512_loadu_si512(centre + j + 6))));
    for (; j < count; ++j)
        centre[j] = centre[j] + centre[j + 3] + centre[j + 6];
}
#else
bool UseHaloRepairAVX512() {
    return false;
}

bool SetHaloRepairAVX512(bool) {
    return false;
}

void HaloSlideRowAVX512(std::uint32_t*, const std::uint16_t*, const std::uint16_t*, int, int) {}

void HaloAddColumnsAVX512(std::uint32_t*, const std::uint32_t* const*, int, const std::uint16_t* const*, int,
                          int, int) {}

void HaloBoxesAVX512(const std::uint16_t*, const std::uint16_t*, const std::uint16_t*, std::uint32_t*, int,
                     int) {}

int HaloMeansAVX512(const std::uint32_t*, const std::uint32_t*, const std::uint8_t*, const std::uint16_t*,
                    std::uint16_t*, int from, int, SHaloDivision, SHaloDivision) {
    return from;
}
#endif
