#include "raw/corrections/BayerChannelMeans.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kernels/Median4.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Eight medians of three at a time from `c` on, while eight fit before `end`: their sums at
// even and odd distances from `c`'s start are added to `first` and `next`, and `reached` is
// set when one reaches 0xFFFC. Returns the column the scalar loop goes on from (an even
// distance from where it started). Samples are compared as signed after flipping their top
// bit, which keeps their unsigned order.
int MedianSumsSSE2(const std::uint16_t* row, int c, int end, std::int64_t& first, std::int64_t& next, bool& reached) {
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i lowHalves = _mm_set1_epi32(0xFFFF);
    __m128i highest = _mm_set1_epi16(static_cast<short>(0x8000));
    while (c + 8 <= end) {
        // At most 2^15 steps between flushes: a 32-bit lane then holds at most 2^15 x 65535.
        __m128i evenSums = _mm_setzero_si128(), oddSums = _mm_setzero_si128();
        for (int steps = 0; c + 8 <= end && steps < (1 << 15); c += 8, ++steps) {
            const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c - 2)), flip);
            const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c)), flip);
            const __m128i d = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c + 2)), flip);
            const __m128i flippedMedian =
                _mm_max_epi16(_mm_min_epi16(a, b), _mm_min_epi16(_mm_max_epi16(a, b), d));
            highest = _mm_max_epi16(highest, flippedMedian);
            const __m128i median = _mm_xor_si128(flippedMedian, flip);
            evenSums = _mm_add_epi32(evenSums, _mm_and_si128(median, lowHalves));
            oddSums = _mm_add_epi32(oddSums, _mm_srli_epi32(median, 16));
        }
        alignas(16) std::uint32_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), evenSums);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), oddSums);
        first += std::int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        next += std::int64_t(lanes[4]) + lanes[5] + lanes[6] + lanes[7];
    }
    // 0xFFFC flipped is 0x7FFC as a signed sample.
    const __m128i limit = _mm_set1_epi16(0x7FFB);
    reached = reached || _mm_movemask_epi8(_mm_cmpgt_epi16(highest, limit)) != 0;
    return c;
}
#endif

} // namespace

int MeasureBayerChannelMeans(std::uint16_t out[4], int firstRow, int firstColumn, int endRow, int endColumn,
                             const std::uint16_t* second, const std::uint16_t* frame, int rowLength) {
    std::int64_t sums[4] = {0, 0, 0, 0};
    std::int64_t counts[4] = {0, 0, 0, 0};
    std::int64_t saturated = 0;
    bool spoilt = false;
    const int begin = firstColumn + 2, end = endColumn - 2;
    const std::int64_t columns = end > begin ? end - begin : 0;
    for (int r = firstRow; r < endRow && columns > 0; ++r) {
        const std::uint16_t* row = frame + std::ptrdiff_t(r) * rowLength;
        const std::uint16_t* other = second ? second + std::ptrdiff_t(r) * rowLength : nullptr;
        // The row's two channels apart (the column of `begin`'s parity first), each in its own
        // sum, so that the loops run without an index per sample and vectorise.
        std::int64_t first = 0, next = 0, full = 0;
        bool reached = false;
        int c = begin;
        if (other) {
            auto median = [&](int k) {
                return MedianOfThree(row[k - 2] - other[k - 2], row[k] - other[k], row[k + 2] - other[k + 2]);
            };
            for (; c + 1 < end; c += 2) {
                first += median(c);
                next += median(c + 1);
            }
            if (c < end) first += median(c);
        } else {
            auto median = [&](int k) { return MedianOfThree(row[k - 2], row[k], row[k + 2]); };
#if defined(__SSE2__)
            c = MedianSumsSSE2(row, c, end, first, next, reached);
#endif
            for (; c + 1 < end; c += 2) {
                const std::int32_t a = median(c), b = median(c + 1);
                first += a;
                next += b;
                reached |= (a >= 0xFFFC) | (b >= 0xFFFC);
            }
            if (c < end) {
                const std::int32_t a = median(c);
                first += a;
                reached |= a >= 0xFFFC;
            }
        }
        for (int k = begin; k < end; ++k) full += row[k] >= 0xFFFC;
        spoilt = spoilt || reached;
        saturated += full;
        const int channel = 2 * (r & 1) + (begin & 1);
        const int neighbour = 2 * (r & 1) + ((begin + 1) & 1);
        sums[channel] += first;
        sums[neighbour] += next;
        counts[channel] += (columns + 1) / 2;
        counts[neighbour] += columns / 2;
    }
    int brightest = 0;
    for (int k = 0; k < 4; ++k) {
        const double mean = counts[k] ? double(sums[k]) / double(counts[k]) + 0.5 : 0.0;
        out[k] = std::uint16_t(std::int32_t(std::trunc(mean)));
        if (out[k] > out[brightest])
            brightest = k;
    }
    if (spoilt || saturated >= counts[brightest] / 100)
        return 0;
    return 1;
}
