#include "kernels/ShiftedSamples.h"

#include "core/SystemHelpers.h"
#include "kernels/SharpenLinesAVX512.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define STREAM_AVX512_TARGET __attribute__((target("avx512f,avx512bw")))
#endif

namespace {

template <int Shift, bool Swap>
std::uint16_t Sample(std::uint16_t value) {
    const auto shifted = static_cast<std::uint16_t>(value << Shift);
    return Swap ? static_cast<std::uint16_t>((shifted << 8) | (shifted >> 8)) : shifted;
}

template <int Shift, bool Swap>
void Store(const std::uint16_t* line, std::uint16_t* out, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        out[i] = Sample<Shift, Swap>(line[i]);
}

// Plain stores up to the first `Bytes` boundary of `out` (which holds 16-bit samples).
template <int Shift, bool Swap, std::size_t Bytes>
std::size_t StoreToBoundary(const std::uint16_t* line, std::uint16_t* out, std::size_t n) {
    std::size_t i = 0;
    while (i < n && (reinterpret_cast<std::uintptr_t>(out + i) & (Bytes - 1)) != 0)
        ++i;
    Store<Shift, Swap>(line, out, 0, i);
    return i;
}

#if defined(__x86_64__) && defined(__GNUC__)
template <int Shift, bool Swap>
STREAM_AVX512_TARGET void StreamAVX512(const std::uint16_t* line, std::uint16_t* out, std::size_t n) {
    std::size_t i = StoreToBoundary<Shift, Swap, 64>(line, out, n);
    for (; i + 32 <= n; i += 32) {
        __m512i v = _mm512_slli_epi16(_mm512_loadu_si512(line + i), Shift);
        if constexpr (Swap)
            v = _mm512_or_si512(_mm512_slli_epi16(v, 8), _mm512_srli_epi16(v, 8));
        _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), v);
    }
    Store<Shift, Swap>(line, out, i, n);
    _mm_sfence();
}

template <int Shift, bool Swap>
__attribute__((target("avx2"))) void StreamAVX2(const std::uint16_t* line, std::uint16_t* out, std::size_t n) {
    const std::size_t first = StoreToBoundary<Shift, Swap, 64>(line, out, n);
    const std::size_t end = first + (n - first) / 32 * 32;
    Store<Shift, Swap>(line, out, end, n);
    // From the end back to the start: the line has usually just been written from its start
    // on, and its last part is still in the first-level cache.
    for (std::size_t i = end; i > first;) {
        i -= 32;
        __m256i a = _mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i)), Shift);
        __m256i b = _mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i + 16)), Shift);
        if constexpr (Swap) {
            a = _mm256_or_si256(_mm256_slli_epi16(a, 8), _mm256_srli_epi16(a, 8));
            b = _mm256_or_si256(_mm256_slli_epi16(b, 8), _mm256_srli_epi16(b, 8));
        }
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i + 16), b);
    }
    _mm_sfence();
}

template <int Shift, bool Swap>
void StreamSSE2(const std::uint16_t* line, std::uint16_t* out, std::size_t n) {
    std::size_t i = StoreToBoundary<Shift, Swap, 16>(line, out, n);
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i)), Shift);
        if constexpr (Swap)
            v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
    Store<Shift, Swap>(line, out, i, n);
    _mm_sfence();
}
#endif

template <int Shift, bool Swap>
void StoreAll(const std::uint16_t* line, std::uint16_t* out, std::size_t n, bool streaming) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (streaming && HasAVX512())
        StreamAVX512<Shift, Swap>(line, out, n);
    else if (streaming && HasAvx2())
        StreamAVX2<Shift, Swap>(line, out, n);
    else if (streaming)
        StreamSSE2<Shift, Swap>(line, out, n);
    else
        Store<Shift, Swap>(line, out, 0, n);
#else
    (void)streaming;
    Store<Shift, Swap>(line, out, 0, n);
#endif
}

} // namespace

void StoreShiftedSamples(const std::uint16_t* line, std::uint16_t* out, std::size_t n, int shift, bool swap,
                         bool streaming) {
    // The shift and the order fixed for each loop, so that it becomes plain vector shifts.
    if (shift == 2)
        swap ? StoreAll<2, true>(line, out, n, streaming) : StoreAll<2, false>(line, out, n, streaming);
    else
        swap ? StoreAll<0, true>(line, out, n, streaming) : StoreAll<0, false>(line, out, n, streaming);
}
