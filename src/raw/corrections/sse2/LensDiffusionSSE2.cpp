#include "raw/corrections/sse2/LensDiffusionSSE2.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The largest |integer weight| of a 16.16 accumulator over `count` steps from start, or -1 when
// it would leave 32 bits on the way (the plain form's weights then wrap).
std::int64_t LargestWeight(std::int16_t start, std::int16_t step, int count) {
    const std::int64_t first = std::int64_t(start) * 65536;
    const std::int64_t last = first + std::int64_t(step) * std::max(count - 1, 0);
    if (last < INT32_MIN || last > INT32_MAX)
        return -1;
    return std::max(std::abs(first >> 16), std::abs(last >> 16));
}

// Accumulators of eight pixels (i even): low holds pixels i .. i + 3, high i + 4 .. i + 7.
struct Accumulator {
    __m128i low, high, advance;
    Accumulator(std::int16_t even, std::int16_t odd, std::int16_t evenStep, std::int16_t oddStep) {
        const int e = int(even) * 65536, o = int(odd) * 65536;
        low = _mm_setr_epi32(e, o, int(unsigned(e) + unsigned(evenStep)), int(unsigned(o) + unsigned(oddStep)));
        high = _mm_add_epi32(low, _mm_setr_epi32(2 * evenStep, 2 * oddStep, 2 * evenStep, 2 * oddStep));
        advance = _mm_setr_epi32(4 * evenStep, 4 * oddStep, 4 * evenStep, 4 * oddStep);
    }
    // The integer weights of the eight pixels; then one step on.
    __m128i Take() {
        const __m128i w = _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
        low = _mm_add_epi32(low, advance);
        high = _mm_add_epi32(high, advance);
        return w;
    }
};

}  // namespace

int CorrectLensDiffusionRowSSE2(DiffusionVectorJob& job) {
    const DiffusionWeights& w = *job.weights;
    const int width = job.width;
    // Groups of eight whose right neighbours all lie in the row.
    const int groups = (width - 1) / 8;
    if (groups == 0 || job.shift < 0 || job.shift > 30)
        return 0;
    // Every sum stays within 32 bits when the |weights| of a pixel add up to at most 32767
    // (samples are below 65536); weights move linearly, so their ends bound them.
    const int perParity = (width + 1) / 2;
    std::int64_t bound[2] = {0, 0};
    const std::int16_t above[2] = {w.aboveEven, w.aboveOdd}, below[2] = {w.belowEven, w.belowOdd};
    const std::int16_t side[2] = {w.sideEven, w.sideOdd}, centre[2] = {w.centreEven, w.centreOdd};
    const std::int16_t vertical[2] = {w.verticalStepEven, w.verticalStepOdd}, sideStep[2] = {w.sideStepEven, w.sideStepOdd};
    for (int p = 0; p < 2; ++p) {
        const std::int64_t a = job.above ? LargestWeight(above[p], vertical[p], perParity) : 0;
        const std::int64_t b = job.below ? LargestWeight(below[p], vertical[p], perParity) : 0;
        const std::int64_t s = LargestWeight(side[p], sideStep[p], perParity);
        if (a < 0 || b < 0 || s < 0)
            return 0;
        bound[p] = a + b + 2 * s;
        if (!job.centres)
            bound[p] += std::abs(int(centre[p]));
    }
    if (job.centres) {
        std::int32_t largest = 0;
        for (int i = 0; i < 8 * groups; ++i)
            largest = std::max(largest, std::abs(job.centres[i]));
        bound[0] += largest;
        bound[1] += largest;
    }
    if (std::max(bound[0], bound[1]) > 32767)
        return 0;

    Accumulator aboveWeights(job.above ? w.aboveEven : 0, job.above ? w.aboveOdd : 0, w.verticalStepEven,
                             w.verticalStepOdd);
    Accumulator belowWeights(job.below ? w.belowEven : 0, job.below ? w.belowOdd : 0, w.verticalStepEven,
                             w.verticalStepOdd);
    Accumulator sideWeights(w.sideEven, w.sideOdd, w.sideStepEven, w.sideStepOdd);
    const __m128i constantCentre = _mm_setr_epi16(w.centreEven, w.centreOdd, w.centreEven, w.centreOdd, w.centreEven,
                                                  w.centreOdd, w.centreEven, w.centreOdd);
    const __m128i bias = _mm_set1_epi16(std::int16_t(0x8000));
    const __m128i lowest = _mm_set1_epi16(-32768);
    const __m128i zero = _mm_setzero_si128();
    const __m128i shift = _mm_cvtsi32_si128(job.shift);
    const std::uint16_t* c = job.centre;
    // Samples less 32768 fit signed 16 bits: sum w * (v - 32768) + 32768 * sum w, all in 32
    // bits, wrapping on the way, exact at the end.
    __m128i previous = zero;  // the last group's centre samples (out may overwrite them)
    for (int g = 0; g < groups; ++g) {
        const int i = 8 * g;
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + 1));
        // The row's first pixel has no left neighbour: 0.
        const __m128i left = _mm_or_si128(_mm_slli_si128(here, 2), _mm_srli_si128(previous, 14));
        previous = here;
        const __m128i up = job.above ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(job.above + i)) : zero;
        const __m128i down = job.below ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(job.below + i)) : zero;
        const __m128i cw =
            job.centres ? _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(job.centres + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(job.centres + i + 4)))
                        : constantCentre;
        const __m128i sw = sideWeights.Take(), aw = aboveWeights.Take(), bw = belowWeights.Take();
        const __m128i total = _mm_add_epi16(_mm_add_epi16(cw, _mm_add_epi16(sw, sw)), _mm_add_epi16(aw, bw));
        const __m128i h = _mm_xor_si128(here, bias), l = _mm_xor_si128(left, bias), r = _mm_xor_si128(right, bias);
        const __m128i u = _mm_xor_si128(up, bias), d = _mm_xor_si128(down, bias);
        const __m128i negativeTotal = _mm_sub_epi16(zero, total);
        // (centre, left) (side, up) (down, -total) against (cw, sw) (sw, aw) (bw, -32768).
        const __m128i sumLow = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(h, l), _mm_unpacklo_epi16(cw, sw)),
                          _mm_madd_epi16(_mm_unpacklo_epi16(r, u), _mm_unpacklo_epi16(sw, aw))),
            _mm_madd_epi16(_mm_unpacklo_epi16(d, negativeTotal), _mm_unpacklo_epi16(bw, lowest)));
        const __m128i sumHigh = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(h, l), _mm_unpackhi_epi16(cw, sw)),
                          _mm_madd_epi16(_mm_unpackhi_epi16(r, u), _mm_unpackhi_epi16(sw, aw))),
            _mm_madd_epi16(_mm_unpackhi_epi16(d, negativeTotal), _mm_unpackhi_epi16(bw, lowest)));
        // Below 0 gives 0, from 65535 on 65535: the biased pack saturates at both ends.
        const __m128i scaledLow = _mm_sub_epi32(_mm_sra_epi32(sumLow, shift), _mm_set1_epi32(32768));
        const __m128i scaledHigh = _mm_sub_epi32(_mm_sra_epi32(sumHigh, shift), _mm_set1_epi32(32768));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(job.out + i),
                         _mm_xor_si128(_mm_packs_epi32(scaledLow, scaledHigh), bias));
    }
    job.previous = _mm_extract_epi16(previous, 7);
    return 8 * groups;
}
