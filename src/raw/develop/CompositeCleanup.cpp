// Red block removal and dark-area smoothing of a multi-shot composite (or of a band of one).
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "raw/develop/ShotPlacement.h"
#include "settings/Progress.h"

// The dark-row pass is also built for AVX2 and chosen when the processor has it (not under
// ThreadSanitizer: the choice runs while the program is loaded, before its runtime is ready).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

namespace {

// The sum of one component over rows [r0, r1) and columns [c0, c1).
std::int64_t SumOf(const std::uint16_t* s, int stride, int r0, int r1, int c0, int c1, int component) {
    std::int64_t sum = 0;
    for (int r = r0; r < r1; ++r) {
        const std::uint16_t* p = s + static_cast<std::ptrdiff_t>(r) * stride + component;
        for (int c = c0; c < c1; ++c)
            sum += p[3 * c];
    }
    return sum;
}

// The same over `Rows` rows from r0 and `Columns` columns from c0, fixed when compiled.
template <int Rows, int Columns>
[[gnu::always_inline]] inline std::int64_t SumOfFixed(const std::uint16_t* s, int stride, int r0, int c0,
                                                      int component) {
    std::uint32_t sum = 0; // at most 2 Q x Q values of 16 bits
    for (int r = 0; r < Rows; ++r) {
        const std::uint16_t* p = s + static_cast<std::ptrdiff_t>(r0 + r) * stride + component + 3 * c0;
        for (int c = 0; c < Columns; ++c)
            sum += p[3 * c];
    }
    return sum;
}

// The sums LowerRedBlocks takes, over [r0, r1) x [c0, c1): with `Q` above 0 the spans are the
// ones it asks for with blocks of Q (Q / 2, Q or 2 Q rows; Q / 2 or Q columns), fixed when
// compiled so that the loops unroll.
template <int Q>
[[gnu::always_inline]] inline std::int64_t BlockSum(const std::uint16_t* s, int stride, int r0, int r1, int c0, int c1,
                                                    int component) {
    if constexpr (Q > 0) {
        const int rows = r1 - r0, columns = c1 - c0;
        if (columns == Q) {
            if (rows == 2 * Q)
                return SumOfFixed<2 * Q, Q>(s, stride, r0, c0, component);
            if (rows == Q)
                return SumOfFixed<Q, Q>(s, stride, r0, c0, component);
            if (rows == Q / 2)
                return SumOfFixed<Q / 2, Q>(s, stride, r0, c0, component);
        } else if (columns == Q / 2 && rows == Q) {
            return SumOfFixed<Q, Q / 2>(s, stride, r0, c0, component);
        }
    }
    return SumOf(s, stride, r0, r1, c0, c1, component);
}

// The red block pass of row i for blocks of q x q samples; with `Q` above 0, q is Q.
template <int Q>
void LowerRedBlocks(std::uint16_t* s, int stride, int width, int i, int q, int columnPhase, std::int64_t threshold) {
    const int h2 = q / 2;
    const std::int64_t area = static_cast<std::int64_t>(q) * q;
    std::int64_t previous = 0;
    bool first = true;
    for (int h = columnPhase + h2; h + 2 * q < width; h += q) {
        const std::int64_t a = BlockSum<Q>(s, stride, i - h2, i + 3 * h2, h, h + q, 0);
        const std::int64_t l = a + previous;
        previous = a;
        if (first) {
            first = false;
            continue;
        }
        const int c = h + h2;
        const std::int64_t b = BlockSum<Q>(s, stride, i, i + q, c, c + q, 0);
        if (!(l - b < threshold && l * 11 < b * 40))
            continue;
        const std::int64_t g = BlockSum<Q>(s, stride, i, i + q, c, c + q, 1) + BlockSum<Q>(s, stride, i, i + q, c, c + q, 2);
        if (g >= threshold)
            continue;
        const std::int64_t n[4] = {BlockSum<Q>(s, stride, i - h2, i, c, c + q, 0), BlockSum<Q>(s, stride, i + q, i + 3 * h2, c, c + q, 0),
                                   BlockSum<Q>(s, stride, i, i + q, c - h2, c, 0), BlockSum<Q>(s, stride, i, i + q, c + q, c + 3 * h2, 0)};
        bool pass = true;
        for (std::int64_t v : n)
            pass = pass && v * 200 < b * 115;
        if (!pass)
            continue;
        const std::int64_t d = b / area - 2 * *std::max_element(n, n + 4) / area;
        if (d <= 0)
            continue;
        for (int r = i; r < i + q; ++r) {
            std::uint16_t* p = s + static_cast<std::ptrdiff_t>(r) * stride;
            for (int x = c; x < c + q; ++x)
                p[3 * x] = static_cast<std::uint16_t>(std::max<std::int64_t>(p[3 * x] - d, 0));
        }
    }
}

// The weighted sum of sample i's eight neighbours in its own component (three samples apart):
// the diagonal ones once, the straight ones twice.
[[gnu::always_inline]] inline std::int32_t NeighbourSum(const std::uint16_t* up, const std::uint16_t* mid,
                                                        const std::uint16_t* down, int i) {
    return up[i - 3] + up[i + 3] + down[i - 3] + down[i + 3] + 2 * (up[i] + down[i] + mid[i - 3] + mid[i + 3]);
}

// Whether any sum SmoothDarkRow takes over [first, end) lies below `level` (at most 0xFFFF).
// Taken with 16-bit adds that stop at 0xFFFF, eight samples at a time and with no sum stored: a
// sum that stops there is at least the level, so the answer is the same, and most rows of a
// composite have no dark pixel at all.
VECTOR_CLONES bool AnySumBelow(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                               int first, int end, int level) {
    const __m128i limit = _mm_set1_epi16(static_cast<short>(level));
    __m128i below = _mm_setzero_si128();
    int i = first;
    for (; i + 8 <= end; i += 8) {
        const auto at = [i](const std::uint16_t* p, int offset) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + offset));
        };
        const __m128i corners =
            _mm_adds_epu16(_mm_adds_epu16(at(up, -3), at(up, 3)), _mm_adds_epu16(at(down, -3), at(down, 3)));
        const __m128i sides =
            _mm_adds_epu16(_mm_adds_epu16(at(up, 0), at(down, 0)), _mm_adds_epu16(at(mid, -3), at(mid, 3)));
        const __m128i sum = _mm_adds_epu16(corners, _mm_adds_epu16(sides, sides));
        // Above zero exactly in the lanes whose sum is below the level.
        below = _mm_or_si128(below, _mm_subs_epu16(limit, sum));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(below, _mm_setzero_si128())) != 0xFFFF)
        return true;
    for (; i < end; ++i)
        if (NeighbourSum(up, mid, down, i) < level)
            return true;
    return false;
}

// Centre row `row` into `out` (columns 2 .. width - 4, three samples each); false, with `out`
// untouched, when no pixel of the row lies in a dark neighbourhood (the row stays as it is).
// `sums` holds 3 * width values of scratch: the weighted neighbour sums of every sample are taken
// first in one flat pass (a sample's neighbours sit 3 samples apart, in its own component), and
// only the pixels whose smallest sum is below the level are smoothed.
VECTOR_CLONES bool SmoothDarkRow(const std::uint16_t* s, int stride, int width, int row, int dark, std::uint16_t* out,
                   std::int32_t* sums) {
    const int half = dark >> 1;
    const int quarter = dark >> 2;
    const std::uint16_t* up = s + static_cast<std::ptrdiff_t>(row - 1) * stride;
    const std::uint16_t* mid = up + stride;
    const std::uint16_t* down = mid + stride;
    const int first = 6, end = 3 * (width - 3);
    const std::int32_t level = half * 12;
    if (level <= 0xFFFF && !AnySumBelow(up, mid, down, first, end, level))
        return false;
    // A pixel is dark when any of its three sums is below the level: the smallest sum of the row,
    // taken in the same pass, tells whether any is.
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
    for (int i = first; i < end; ++i) {
        const std::int32_t sum = NeighbourSum(up, mid, down, i);
        sums[i] = sum;
        lowest = std::min(lowest, sum);
    }
    if (lowest >= level)
        return false;
    std::copy(mid + first, mid + end, out + first);
    for (int x = 2; x <= width - 4; ++x) {
        const std::int32_t* sum = sums + 3 * x;
        const std::int32_t e = std::min({sum[0], sum[1], sum[2]});
        if (e >= level)
            continue;
        const std::int32_t m = e / 12;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t v = mid[3 * x + k];
            const std::int32_t result = m < quarter ? (v + sum[k] / 12) / 2
                                                    : ((m - quarter) * v + (half - m) * (sum[k] / 12)) / quarter;
            out[3 * x + k] = static_cast<std::uint16_t>(std::clamp(result, 0, 0xFFFF));
        }
    }
    return true;
}

} // namespace

void RemoveRedBlocksIn(std::uint16_t* s, int stride, int width, int height, int q, int rowPhase, int columnPhase,
                       int darkLevel, int threshold, int firstRow, int endRow, CProgress* progress) {
    if (s == nullptr || width < 8 || height < 8)
        return;
    // Two line buffers: a row is smoothed from values not yet smoothed and written one row later.
    std::unique_ptr<std::uint16_t[]> lines(new (std::nothrow) std::uint16_t[6 * static_cast<std::size_t>(width)]);
    std::unique_ptr<std::int32_t[]> sums(new (std::nothrow) std::int32_t[3 * static_cast<std::size_t>(width)]);
    const bool smoothing = lines != nullptr && sums != nullptr && (darkLevel >> 2) > 0;
    int pendingRow = -1;
    auto flush = [&]() {
        if (pendingRow < 0)
            return;
        const std::uint16_t* from = lines.get() + 3 * static_cast<std::size_t>(width) * (pendingRow & 1);
        std::uint16_t* to = s + static_cast<std::ptrdiff_t>(pendingRow) * stride;
        std::copy(from + 6, from + 3 * (width - 3), to + 6);
        pendingRow = -1;
    };
    for (int i = std::max(firstRow, 0); i < std::min(endRow, height); ++i) {
        if (progress != nullptr && i % 100 == 99) {
            progress->SetFraction(static_cast<double>(i) / height);
            progress->IsCancelled();
        }
        if (i >= q / 2 && ((i % q) + q) % q == rowPhase && i + 2 * q < height)
            // The composition's blocks of 4 with the sums' spans fixed.
            q == 4 ? LowerRedBlocks<4>(s, stride, width, i, q, columnPhase, threshold)
                   : LowerRedBlocks<0>(s, stride, width, i, q, columnPhase, threshold);
        if (smoothing && i >= 3 && i <= height - 2) {
            // Row i - 1 is smoothed from rows not yet written back; a row left as it is needs no write.
            const bool smoothed = SmoothDarkRow(s, stride, width, i - 1, darkLevel,
                                                lines.get() + 3 * static_cast<std::size_t>(width) * ((i - 1) & 1),
                                                sums.get());
            flush();
            if (smoothed)
                pendingRow = i - 1;
        }
    }
    // A band that ends before the composite does hands its last smoothed row over now.
    if (pendingRow >= 0 && pendingRow < height - 3)
        flush();
}
