#include "raw/develop/ShotSampleKernel.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint32_t kShotClipLimit = 65279;

#if defined(__SSE2__)
// Eight samples a step: the 16 x 16-bit products widened to 32 bits, the white balance in
// doubles two lanes at a time (even sample in the low lane), as the plain form computes them.
bool CorrectShotSamplesSSE2(const std::uint16_t* line, const std::uint16_t* dark, const std::uint16_t* gain,
                            int count, double evenGain, double oddGain, double knee, std::uint16_t* out, int& done) {
    const __m128i bias = _mm_set1_epi32(0x4000);
    const __m128i top = _mm_set1_epi32(65535);
    const __m128i unity = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i clip = _mm_set1_epi16(static_cast<short>(kShotClipLimit));
    const __m128i offset = _mm_set1_epi32(32768);
    const __m128d gains = _mm_set_pd(oddGain, evenGain);
    const __m128d kneeLevel = _mm_set1_pd(knee);
    const __m128d ceiling = _mm_set1_pd(65535.0);
    const __m128d half = _mm_set1_pd(0.5);
    __m128i overClip = _mm_setzero_si128();
    __m128d overKnee = _mm_setzero_pd();
    // Four 32-bit levels to four rounded, white-balanced 32-bit outputs.
    auto balance = [&](__m128i v) {
        const __m128d a = _mm_mul_pd(_mm_cvtepi32_pd(v), gains);
        const __m128d b = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))), gains);
        overKnee = _mm_or_pd(overKnee, _mm_or_pd(_mm_cmpgt_pd(a, kneeLevel), _mm_cmpgt_pd(b, kneeLevel)));
        const __m128i ra = _mm_cvttpd_epi32(_mm_add_pd(_mm_min_pd(a, ceiling), half));
        const __m128i rb = _mm_cvttpd_epi32(_mm_add_pd(_mm_min_pd(b, ceiling), half));
        return _mm_unpacklo_epi64(ra, rb);
    };
    // min(v, 65535) for 32-bit v below 2^31.
    auto limit = [&](__m128i v) {
        const __m128i over = _mm_cmpgt_epi32(v, top);
        return _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, top));
    };
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + k));
        const __m128i level = dark ? _mm_subs_epu16(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dark + k))) : s;
        const __m128i g = gain ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(gain + k)) : unity;
        const __m128i lo = _mm_mullo_epi16(g, level);
        const __m128i hi = _mm_mulhi_epu16(g, level);
        const __m128i v0 = limit(_mm_srli_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), bias), 15));
        const __m128i v1 = limit(_mm_srli_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), bias), 15));
        const __m128i r0 = _mm_sub_epi32(balance(v0), offset);
        const __m128i r1 = _mm_sub_epi32(balance(v1), offset);
        // Outputs of 0 .. 65535 packed through the signed range and back.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_xor_si128(_mm_packs_epi32(r0, r1), unity));
        overClip = _mm_or_si128(overClip, _mm_subs_epu16(s, clip));
    }
    done = k;
    const bool clipped = _mm_movemask_epi8(_mm_cmpeq_epi8(overClip, _mm_setzero_si128())) != 0xFFFF;
    return clipped || _mm_movemask_pd(overKnee) != 0;
}

void SumShotSamplesSSE2(const std::uint16_t* samples, int count, std::uint64_t* sum, std::uint32_t* nonZero,
                        int& done) {
    const __m128i low = _mm_set1_epi32(0xFFFF);
    const __m128i zero = _mm_setzero_si128();
    int k = 0;
    // Blocks of at most 1024 steps keep each 32-bit lane below 2^27 and each 16-bit count
    // at most 1024.
    while (k + 8 <= count) {
        const int end = k + std::min((count - k) / 8, 1024) * 8;
        __m128i even = zero, odd = zero, zeros = zero;
        for (; k < end; k += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + k));
            even = _mm_add_epi32(even, _mm_and_si128(x, low));
            odd = _mm_add_epi32(odd, _mm_srli_epi32(x, 16));
            zeros = _mm_sub_epi16(zeros, _mm_cmpeq_epi16(x, zero));
        }
        alignas(16) std::uint32_t e[4], o[4];
        alignas(16) std::uint16_t z[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(e), even);
        _mm_store_si128(reinterpret_cast<__m128i*>(o), odd);
        _mm_store_si128(reinterpret_cast<__m128i*>(z), zeros);
        sum[0] += std::uint64_t{e[0]} + e[1] + e[2] + e[3];
        sum[1] += std::uint64_t{o[0]} + o[1] + o[2] + o[3];
        nonZero[0] -= static_cast<std::uint32_t>(z[0]) + z[2] + z[4] + z[6];
        nonZero[1] -= static_cast<std::uint32_t>(z[1]) + z[3] + z[5] + z[7];
    }
    // Every even and odd position seen counts as non-zero above unless counted as zero.
    nonZero[0] += static_cast<std::uint32_t>(k / 2);
    nonZero[1] += static_cast<std::uint32_t>(k / 2);
    done = k;
}
#endif

} // namespace

bool CorrectShotSamplesPlain(const std::uint16_t* line, const std::uint16_t* dark, const std::uint16_t* gain,
                             int count, double evenGain, double oddGain, double knee, std::uint16_t* out) {
    bool slow = false;
    for (int k = 0; k < count; ++k) {
        const std::uint32_t s = line[k];
        const std::int32_t l = static_cast<std::int32_t>(s) - (dark ? static_cast<std::int32_t>(dark[k]) : 0);
        const std::uint32_t g = gain ? gain[k] : 0x8000u;
        const std::uint32_t level = l > 0 ? static_cast<std::uint32_t>(l) : 0u;
        // Above 65535 exactly when the signed 32-bit product would overflow.
        const std::uint32_t v = std::min((g * level + 0x4000u) >> 15, 65535u);
        const double vd = static_cast<double>(v) * ((k & 1) != 0 ? oddGain : evenGain);
        slow |= (s > kShotClipLimit) | (vd > knee);
        const std::uint32_t r = vd >= 65535.0 ? 65535u : static_cast<std::uint32_t>(vd + 0.5);
        out[k] = static_cast<std::uint16_t>(l > 0 ? r : 0u);
    }
    return slow;
}

bool CorrectShotSamples(const std::uint16_t* line, const std::uint16_t* dark, const std::uint16_t* gain, int count,
                        double evenGain, double oddGain, double knee, std::uint16_t* out) {
#if defined(__SSE2__)
    int done = 0;
    const bool slow = CorrectShotSamplesSSE2(line, dark, gain, count, evenGain, oddGain, knee, out, done);
    // `done` is a multiple of 8, so the rest starts on an even sample.
    return CorrectShotSamplesPlain(line + done, dark ? dark + done : nullptr, gain ? gain + done : nullptr,
                                   count - done, evenGain, oddGain, knee, out + done) ||
           slow;
#else
    return CorrectShotSamplesPlain(line, dark, gain, count, evenGain, oddGain, knee, out);
#endif
}

void SumShotSamplesPlain(const std::uint16_t* samples, int count, std::uint64_t* sum, std::uint32_t* nonZero) {
    for (int k = 0; k < count; ++k) {
        sum[k & 1] += samples[k];
        nonZero[k & 1] += samples[k] != 0 ? 1u : 0u;
    }
}

void SumShotSamples(const std::uint16_t* samples, int count, std::uint64_t* sum, std::uint32_t* nonZero) {
#if defined(__SSE2__)
    int done = 0;
    SumShotSamplesSSE2(samples, count, sum, nonZero, done);
    SumShotSamplesPlain(samples + done, count - done, sum, nonZero);
#else
    SumShotSamplesPlain(samples, count, sum, nonZero);
#endif
}
