#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTREL_HALO_AVX2 1
#endif

#include "core/SystemHelpers.h"
#include "kernels/BitMap32Buffer.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/corrections/WorkerCrew.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/HaloRepairAVX512.h"
#include "raw/develop/ShotImageDevelopment.h"
#include "settings/TaskQueues.h"

namespace {

constexpr std::uint32_t kNormalizeFloor = 1000;
constexpr int kHaloPollRows = 25;
// A threaded repair splits bands that are still running off to threads that have finished
// theirs: at most this many a thread, each at least this many rows (and R).
constexpr int kHaloSplitsPerThread = 4;
constexpr int kHaloLeastSplitRows = 16;

// One row of a ring: the span of marked columns and the row's rule bytes or pixels.
struct HaloRingRow {
    std::int32_t first;
    std::int32_t last;
    void* data;
};

std::size_t HaloRingBytes(int radius, int width) {
    const std::size_t marks = 2 * static_cast<std::size_t>(radius) + 1;
    const std::size_t outputs = static_cast<std::size_t>(radius) + 1;
    return (marks + outputs) * sizeof(HaloRingRow) + marks * width + outputs * width * 3 * sizeof(std::uint16_t) +
           alignof(HaloRingRow);
}

// Division by a fixed divisor: for 32-bit sums (n x m) >> s, exact while n x m stays within
// 64 bits (the sums of radii whose disks stay below 2^31); 64-bit sums divide plainly.
struct HaloDivisor {
    std::uint64_t m = 1;
    std::uint32_t d = 1;
    int s = 0;
    explicit HaloDivisor(std::uint32_t divisor = 1) : d(divisor) {
        int l = 0;
        while ((std::uint64_t{1} << l) < d)
            ++l;
        s = 32 + l;
        m = (std::uint64_t{1} << s) / d + 1;
    }
    std::uint16_t Divide(std::uint32_t n) const { return static_cast<std::uint16_t>((n * m) >> s); }
    std::uint16_t Divide(std::uint64_t n) const { return static_cast<std::uint16_t>(n / d); }
    // m = 2^32 + low for 32-bit sums.
    SHaloDivision Parts() const { return {static_cast<std::uint32_t>(m), s - 32}; }
};

// The largest w with w^2 + dy^2 <= r^2.
int HaloHalfWidth(int r, int dy) {
    int w = 0;
    while ((w + 1) * (w + 1) + dy * dy <= r * r)
        ++w;
    return w;
}

// The number of pixels of the disk of radius r.
std::uint32_t HaloDiskArea(int r) {
    std::uint32_t area = 0;
    for (int dy = 0; dy <= r; ++dy) {
        int w = 0;
        while ((w + 1) * (w + 1) + dy * dy <= r * r)
            ++w;
        area += static_cast<std::uint32_t>(2 * w + 1) * (dy ? 2 : 1);
    }
    return area;
}

// Whether a disk's weighted sum of samples can reach 2^31: such radii sum in 64 bits.
bool HaloNeedsWideSums(int r) { return (std::uint64_t{HaloDiskArea(r)} + 9) * 65535 >= (std::uint64_t{1} << 31); }

#if defined(VANTREL_HALO_AVX2)
// best[x] = the smallest rows[k][x] + adds[k] (saturated at 65535; `none` where smaller)
// over the rows k, for x in [from, to] (at least 16 pixels), sixteen pixels a step. A step
// stops at the first row k with no lane's best above stops[k] (see CHaloRepair::Distances).
__attribute__((target("avx2"))) void NearestSquaresAVX2(std::uint16_t* best, const std::uint16_t* const* rows,
                                                        const std::uint16_t* adds, const std::uint16_t* stops,
                                                        int count, std::uint16_t none, int from, int to) {
    const __m256i start = _mm256_set1_epi16(static_cast<short>(none));
    for (int x = from;; x += 16) {
        x = std::min(x, to - 15); // the last step overlaps the one before
        __m256i b = start;
        for (int k = 0; k < count; ++k) {
            const __m256i over = _mm256_subs_epu16(b, _mm256_set1_epi16(static_cast<short>(stops[k])));
            if (_mm256_testz_si256(over, over))
                break;
            const __m256i a = _mm256_set1_epi16(static_cast<short>(adds[k]));
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
            b = _mm256_min_epu16(b, _mm256_adds_epu16(v, a));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(best + x), b);
        if (x + 15 >= to)
            break;
    }
}

// CHaloRepair::MarkRow's squared distances over [from, to] of a row with runs of clipped
// pixels, sixteen pixels a store: each gap takes the smaller of its left run's distances
// (up[d] = d^2, or the reach's end beyond R) and its right run's (read backwards from down,
// where down[R + 16 - d] = up[d], and 0 for d below 0). A store may run past its gap or run:
// what follows is written after it, and past `to` the reach's end is right. Stores stay inside
// the row; returns the last pixel a store wrote.
// One gap [x0, x1] of HaloMarkRowAVX2 between the clipped pixels `left` and `right` (none
// where -1).
__attribute__((target("avx2"))) inline void HaloGapAVX2(std::uint16_t* squares, int x0, int x1, int left, int right,
                                                        int width, const std::uint16_t* up, const std::uint16_t* down,
                                                        int r, std::uint16_t beyond, int& written) {
    const int far = r + 16;
    const __m256i none = _mm256_set1_epi16(static_cast<short>(beyond));
    int x = x0;
    for (; x <= x1 && x + 16 <= width; x += 16) {
        const __m256i l =
            left >= 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + std::min(x - left, r + 1))) : none;
        const __m256i g =
            right >= 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(down + far - std::min(right - x, far)))
                       : none;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(squares + x), _mm256_min_epu16(l, g));
        written = std::max(written, x + 15);
    }
    for (; x <= x1; ++x) {
        const int h = std::min(left >= 0 ? x - left : far, right >= 0 ? right - x : far);
        squares[x] = h <= r ? static_cast<std::uint16_t>(h * h) : beyond;
    }
}

__attribute__((target("avx2"))) int HaloMarkRowAVX2(std::uint16_t* squares, const std::pair<int, int>* runs,
                                                    int runCount, int from, int to, int width,
                                                    const std::uint16_t* up, const std::uint16_t* down, int r,
                                                    std::uint16_t beyond) {
    const __m256i zero = _mm256_setzero_si256();
    int written = to;
    int x = from, left = -1;
    for (int k = 0; k < runCount; ++k) {
        const std::pair<int, int> run = runs[k];
        HaloGapAVX2(squares, x, run.first - 1, left, run.first, width, up, down, r, beyond, written);
        int i = run.first;
        for (; i <= run.second && i + 16 <= width; i += 16) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(squares + i), zero);
            written = std::max(written, i + 15);
        }
        for (; i <= run.second; ++i)
            squares[i] = 0;
        left = run.second;
        x = run.second + 1;
    }
    HaloGapAVX2(squares, x, to, left, -1, width, up, down, r, beyond, written);
    return written;
}

__attribute__((target("avx2"))) inline __m256i HaloLanes(const std::uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// acc[i] += add[i] - sub[i] over samples [from, to), 32 samples a step.
__attribute__((target("avx2"))) void SlideRowAVX2(std::uint32_t* acc, const std::uint16_t* add,
                                                 const std::uint16_t* sub, int from, int to) {
    int i = from;
    for (; i + 32 <= to; i += 32) {
        __m256i* a = reinterpret_cast<__m256i*>(acc + i);
        const std::uint16_t* p = add + i;
        const std::uint16_t* q = sub + i;
        const __m256i s0 = _mm256_add_epi32(_mm256_loadu_si256(a), _mm256_sub_epi32(HaloLanes(p), HaloLanes(q)));
        const __m256i s1 =
            _mm256_add_epi32(_mm256_loadu_si256(a + 1), _mm256_sub_epi32(HaloLanes(p + 8), HaloLanes(q + 8)));
        const __m256i s2 =
            _mm256_add_epi32(_mm256_loadu_si256(a + 2), _mm256_sub_epi32(HaloLanes(p + 16), HaloLanes(q + 16)));
        const __m256i s3 =
            _mm256_add_epi32(_mm256_loadu_si256(a + 3), _mm256_sub_epi32(HaloLanes(p + 24), HaloLanes(q + 24)));
        _mm256_storeu_si256(a, s0);
        _mm256_storeu_si256(a + 1, s1);
        _mm256_storeu_si256(a + 2, s2);
        _mm256_storeu_si256(a + 3, s3);
    }
    for (; i + 8 <= to; i += 8) {
        __m256i* a = reinterpret_cast<__m256i*>(acc + i);
        _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a),
                                                _mm256_sub_epi32(HaloLanes(add + i), HaloLanes(sub + i))));
    }
    for (; i < to; ++i)
        acc[i] += static_cast<std::uint32_t>(add[i]) - sub[i];
}

// The disk means of pixels [from, to) by their rule (see CHaloRepair::Repair) for 32-bit sums
// below 2^31 (kept pixels from `source`), eight pixels (24 samples) a step; returns where the
// steps end. The division
// (n x m) >> s of HaloDivisor, with m = 2^32 + low, is (n + high 32 bits of n x low) >> (s - 32).
__attribute__((target("avx2"))) int HaloMeansAVX2(const std::uint32_t* total, const std::uint32_t* box,
                                                  const std::uint8_t* rules, const std::uint16_t* source,
                                                  std::uint16_t* pixels, int from,
                                                  int to, const HaloDivisor& plain, const HaloDivisor& weighted) {
    const __m256i lowPlain = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(plain.m)));
    const __m256i lowWeighted = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(weighted.m)));
    const __m256i shiftPlain = _mm256_set1_epi32(plain.s - 32);
    const __m256i shiftWeighted = _mm256_set1_epi32(weighted.s - 32);
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
    // Each sample's pixel among the eight of a step, by thirds of the step.
    const __m128i spread[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, -1, -1, -1, -1, -1, -1, -1, -1),
                               _mm_setr_epi8(2, 3, 3, 3, 4, 4, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1),
                               _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1)};
    int x = from;
    for (; x + 8 <= to; x += 8) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rules + x));
        for (int third = 0; third < 3; ++third) {
            const int i = 3 * x + 8 * third;
            const __m256i rule = _mm256_cvtepu8_epi32(_mm_shuffle_epi8(eight, spread[third]));
            const __m256i w = _mm256_cmpeq_epi32(rule, one);
            const __m256i keep = _mm256_cmpeq_epi32(rule, two);
            const __m256i n =
                _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(total + i)),
                                 _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(box + i)), w));
            const __m256i low = _mm256_blendv_epi8(lowPlain, lowWeighted, w);
            const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, low), 32);
            const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), _mm256_srli_epi64(low, 32));
            const __m256i high = _mm256_blend_epi32(even, odd, 0xAA);
            const __m256i q =
                _mm256_srlv_epi32(_mm256_add_epi32(n, high), _mm256_blendv_epi8(shiftPlain, shiftWeighted, w));
            __m128i* at = reinterpret_cast<__m128i*>(pixels + i);
            const __m256i kept = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)));
            const __m256i result = _mm256_blendv_epi8(q, kept, keep);
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(result, result), 0x08);
            _mm_storeu_si128(at, _mm256_castsi256_si128(packed));
        }
    }
    return x;
}

__attribute__((target("avx2"))) inline __m256i HaloLoad(const std::uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void HaloStore(std::uint32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The 3 x 3 boxes of CHaloRepair::Totals for 32-bit sums, eight samples a step: the column
// sums above + own + below over x0 - 1 .. x1 + 1 into centre + 3, then the boxes in place from
// centre (each step loads before it stores, and later steps read only samples past what it
// wrote).
__attribute__((target("avx2"))) void HaloBoxesAVX2(const std::uint16_t* above, const std::uint16_t* own,
                                                  const std::uint16_t* below, std::uint32_t* centre, int x0, int x1) {
    const int end = 3 * x1 + 3;
    std::uint32_t* column = centre + 3 - 3 * x0; // column[i] for samples i of x0 - 1 .. x1 + 1
    int i = 3 * x0 - 3;
    for (; i + 8 <= end + 3; i += 8)
        HaloStore(column + i, _mm256_add_epi32(HaloLanes(above + i), _mm256_add_epi32(HaloLanes(own + i), HaloLanes(below + i))));
    for (; i < end + 3; ++i)
        column[i] = static_cast<std::uint32_t>(above[i]) + own[i] + below[i];
    const int count = 3 * (x1 - x0 + 1);
    int j = 0;
    for (; j + 8 <= count; j += 8)
        HaloStore(centre + j,
                _mm256_add_epi32(HaloLoad(centre + j), _mm256_add_epi32(HaloLoad(centre + j + 3), HaloLoad(centre + j + 6))));
    for (; j < count; ++j)
        centre[j] = centre[j] + centre[j + 3] + centre[j + 6];
}

// One step of AddColumnsAVX2 over 8 x N samples from i, held in registers across all k.
template <int N>
__attribute__((target("avx2"), always_inline)) inline void AddColumnsStepAVX2(
    std::uint32_t* out, const std::uint32_t* const* columns, int count, const std::uint16_t* const* rows,
    int rowCount, int i) {
    __m256i s[N];
    for (int v = 0; v < N; ++v)
        s[v] = _mm256_add_epi32(HaloLanes(rows[0] + i + 8 * v), HaloLanes(rows[1] + i + 8 * v));
    for (int j = 2; j < rowCount; ++j)
        for (int v = 0; v < N; ++v)
            s[v] = _mm256_add_epi32(s[v], HaloLanes(rows[j] + i + 8 * v));
    for (int k = 0; k < count; ++k) {
        const std::uint32_t* c = columns[k] + i;
        for (int v = 0; v < N; ++v)
            s[v] = _mm256_add_epi32(s[v], HaloLoad(c + 8 * v));
    }
    for (int v = 0; v < N; ++v)
        HaloStore(out + i + 8 * v, s[v]);
}

// out[i] = Σj rows[j][i] + Σk columns[k][i] over samples [from, to) (two or four rows), 64
// samples a step held in registers across all k (each column's address is loaded once a step).
__attribute__((target("avx2"))) void AddColumnsAVX2(std::uint32_t* out, const std::uint32_t* const* columns,
                                                   int count, const std::uint16_t* const* rows, int rowCount,
                                                   int from, int to) {
    int i = from;
    for (; i + 64 <= to; i += 64)
        AddColumnsStepAVX2<8>(out, columns, count, rows, rowCount, i);
    for (; i + 8 <= to; i += 8)
        AddColumnsStepAVX2<1>(out, columns, count, rows, rowCount, i);
    for (; i < to; ++i) {
        std::uint32_t sum = 0;
        for (int j = 0; j < rowCount; ++j)
            sum += rows[j][i];
        for (int k = 0; k < count; ++k)
            sum += columns[k][i];
        out[i] = sum;
    }
}

#endif

void NearestSquares(std::uint16_t* best, const std::uint16_t* const* rows, const std::uint16_t* adds,
                    const std::uint16_t* stops, int count, std::uint16_t none, int from, int to) {
#if defined(VANTREL_HALO_AVX2)
    if (to - from >= 15 && HasAvx2())
        return NearestSquaresAVX2(best, rows, adds, stops, count, none, from, to);
#endif
    for (int x = from; x <= to; ++x) {
        std::uint16_t b = none;
        for (int k = 0; k < count && b > stops[k]; ++k)
            b = std::min<std::uint16_t>(b, static_cast<std::uint16_t>(std::min(65535, rows[k][x] + adds[k])));
        best[x] = b;
    }
}

// Each pixel's rule of the repair from its smallest squared distance to a clipped pixel
// (best[from - 1] .. best[to + 1] readable): 0 the plain disk mean (within 1.5 pixels), 1 the
// weighted one (within R + 0.5), 2 kept as it is. The pixels of a clipped run (the pixel and
// both neighbours clipped) go to `run`, which may keep them. Eight pixels a step (SSE2).
template <typename Run>
void HaloRules(std::uint8_t* rule, const std::uint16_t* best, std::uint16_t reach, int from, int to, const Run& run) {
    int x = from;
#if defined(VANTREL_HALO_AVX2)
    if (to - from >= 7) {
        const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
        const __m128i within = _mm_set1_epi16(static_cast<short>(reach));
        for (;; x += 8) {
            x = std::min(x, to - 7); // the last step overlaps the one before
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(best + x));
            const __m128i near = _mm_cmpeq_epi16(_mm_subs_epu16(b, two), zero);
            const __m128i inside = _mm_cmpeq_epi16(_mm_subs_epu16(b, within), zero);
            const __m128i r = _mm_add_epi16(two, _mm_add_epi16(near, inside));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(rule + x), _mm_packus_epi16(r, r));
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(best + x - 1));
            const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(best + x + 1));
            const __m128i clipped = _mm_and_si128(_mm_cmpeq_epi16(b, zero),
                                                  _mm_and_si128(_mm_cmpeq_epi16(left, zero), _mm_cmpeq_epi16(right, zero)));
            for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(clipped, clipped))) & 0xFF;
                 bits; bits &= bits - 1)
                run(x + std::countr_zero(bits));
            if (x + 7 >= to)
                return;
        }
    }
#endif
    for (; x <= to; ++x) {
        rule[x] = static_cast<std::uint8_t>(best[x] <= 2 ? 0 : best[x] <= reach ? 1 : 2);
        if (best[x] == 0 && best[x - 1] == 0 && best[x + 1] == 0)
            run(x);
    }
}

void SlideRow(std::uint32_t* acc, const std::uint16_t* add, const std::uint16_t* sub, int from, int to) {
#if defined(VANTREL_HALO_AVX2)
    if (UseHaloRepairAVX512())
        return HaloSlideRowAVX512(acc, add, sub, from, to);
    if (HasAvx2())
        return SlideRowAVX2(acc, add, sub, from, to);
#endif
    for (int i = from; i < to; ++i)
        acc[i] += static_cast<std::uint32_t>(add[i]) - sub[i];
}

// out[i] = Σj rows[j][i] + Σk columns[k][i] over samples [from, to) (two or four rows).
template <typename Sum>
void AddColumns(Sum* out, const std::uint32_t* const* columns, int count, const std::uint16_t* const* rows,
                int rowCount, int from, int to) {
#if defined(VANTREL_HALO_AVX2)
    if constexpr (sizeof(Sum) == 4) {
        if (UseHaloRepairAVX512())
            return HaloAddColumnsAVX512(out, columns, count, rows, rowCount, from, to);
        if (HasAvx2())
            return AddColumnsAVX2(out, columns, count, rows, rowCount, from, to);
    }
#endif
    for (int i = from; i < to; ++i) {
        Sum sum = 0;
        for (int j = 0; j < rowCount; ++j)
            sum += rows[j][i];
        out[i] = sum;
    }
    for (int k = 0; k < count; ++k)
        for (int i = from; i < to; ++i)
            out[i] += columns[k][i];
}

// An array laid out in a scratch range.
template <typename T>
struct HaloArray {
    T* p = nullptr;
    T* data() const { return p; }
    T& operator[](std::size_t i) const { return p[i]; }
};

// Lays arrays one after another (64-byte aligned) over a byte range; without a range it only
// counts the bytes they take.
class CHaloScratch {
public:
    CHaloScratch() = default;
    explicit CHaloScratch(std::uint8_t* range)
        : m_base(reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(range) + 63) & ~std::uintptr_t{63})) {}

    bool Counting() const { return m_base == nullptr; }
    std::size_t Used() const { return m_used + 63; } // with the range's own alignment

    template <typename T>
    void Take(HaloArray<T>& array, std::size_t count) {
        m_used = (m_used + 63) & ~std::size_t{63};
        array.p = m_base ? reinterpret_cast<T*>(m_base + m_used) : nullptr;
        m_used += count * sizeof(T);
    }
    template <typename T>
    void Take(HaloArray<T>& array, std::size_t count, const T& value) {
        Take(array, count);
        if (array.p)
            std::uninitialized_fill_n(array.p, count, value);
    }

private:
    std::uint8_t* m_base = nullptr;
    std::size_t m_used = 0;
};

// The halo repair's state over the developed image: the rings laid out in the work buffer
// (each row's marked span and rule bytes, and the repaired rows waiting to be written back),
// the squared distances along the rows to their clipped pixels, the column sums of the disk's
// heights, the clipped runs of the row being received, and the disk sums of the row being
// repaired. A pixel's rule comes from its squared distance d to the
// nearest clipped pixel: its rounded distance is at most 1 for d <= 2 and at most R for
// d <= R^2 + R.
//
// A repaired row's disk sums are taken without the disk's top and bottom pixel (the rows
// z - R + 1 .. z + R - 1 of the disk, all converted when row z is repaired). The disk column
// dx spans the rows z - h .. z + h of its height h (R - 1 in the middle), and the disk has
// few distinct heights: for each one the sums of every sample's column over its rows are
// held and slid down a row by adding the new bottom row and taking away the old top one;
// the disk sums then add the 2R + 1 columns' sums. Where the row before held none, the
// column sums come from the rows. The disk's own top and bottom pixels (row z - R converted
// and not yet written back, row z + R not yet converted) are added with the columns. `Sum` holds a
// disk's sums: 32 bits, or 64 for radii whose sums can pass 2^31 (a column's sum stays below
// 2^25).
template <typename Sum>
class CHaloRepair {
public:
    // The rings go to `work`, the other arrays to `scratch`; over a counting scratch the
    // constructor only counts their bytes (see ScratchBytes).
    CHaloRepair(std::uint16_t* image, int width, int height, int radius, std::uint8_t* work, CHaloScratch& scratch)
        : m_image(image), m_width(width), m_height(height), m_r(radius) {
        const int marks = 2 * m_r + 1, outputs = m_r + 1;
        const std::size_t w = static_cast<std::size_t>(width);
        // A pixel is within the reach when its distance rounds to at most R, its squared
        // distance at most R^2 + R; beyond it nothing is marked. The radius is at most 255, so
        // the reach fits sixteen bits.
        m_beyond = static_cast<std::uint16_t>(m_r * m_r + m_r + 1);
        scratch.Take(m_squares, static_cast<std::size_t>(marks) * w, m_beyond);
        scratch.Take(m_rowMarked, static_cast<std::size_t>(marks), std::uint8_t{0});
        scratch.Take(m_markedSpan, static_cast<std::size_t>(marks), std::pair<int, int>{0, -1});
        scratch.Take(m_rampUp, static_cast<std::size_t>(m_r) + 17);
        scratch.Take(m_rampDown, static_cast<std::size_t>(m_r) + 33);
        // Each array below is written before it is read.
        scratch.Take(m_rows, static_cast<std::size_t>(marks), static_cast<const std::uint16_t*>(nullptr));
        scratch.Take(m_heights, static_cast<std::size_t>(m_r) + 1);
        scratch.Take(m_columnHeight, static_cast<std::size_t>(marks));
        scratch.Take(m_combine, static_cast<std::size_t>(marks));
        scratch.Take(m_total, w * 3);
        scratch.Take(m_centre, w * 3 + 6);
        scratch.Take(m_best, w + 2);
        scratch.Take(m_nearRows, static_cast<std::size_t>(marks));
        scratch.Take(m_nearAdds, static_cast<std::size_t>(marks));
        scratch.Take(m_nearStops, static_cast<std::size_t>(marks));
        scratch.Take(m_runs, w + 1);
        // One set of column sums per height: the heights are R - 1 and the disk's half widths
        // below it, at most R + 1 of them.
        // From a radius of 2 on, the disk's outermost columns (dx = -R and R) are one pixel of
        // row z high: they are read from the row itself, and no sums are held for height 0.
        m_outerFromRow = m_r >= 2;
        m_heightCount = 0;
        for (int h = m_outerFromRow ? 1 : 0; h < m_r; ++h) {
            bool used = h == m_r - 1;
            for (int dx = 1; dx <= m_r && !used; ++dx)
                used = HaloHalfWidth(m_r, dx) == h;
            if (used) {
                if (!scratch.Counting())
                    m_heights[static_cast<std::size_t>(m_heightCount)] = h;
                ++m_heightCount;
            }
        }
        scratch.Take(m_columns, static_cast<std::size_t>(std::max(m_heightCount, 1)) * w * 3);
        if (scratch.Counting())
            return;
        for (int dx = -m_r; dx <= m_r; ++dx) {
            const int h = dx == 0 ? m_r - 1 : HaloHalfWidth(m_r, std::abs(dx));
            if (m_outerFromRow && std::abs(dx) == m_r)
                continue;
            int k = 0;
            while (m_heights[static_cast<std::size_t>(k)] != h)
                ++k;
            m_columnHeight[static_cast<std::size_t>(dx + m_r)] = k;
        }
        for (int d = 0; d <= m_r + 16; ++d)
            m_rampUp[static_cast<std::size_t>(d)] = d <= m_r ? static_cast<std::uint16_t>(d * d) : m_beyond;
        for (int j = 0; j <= 2 * m_r + 32 - m_r; ++j)
            m_rampDown[static_cast<std::size_t>(j)] = j <= m_r + 16 ? m_rampUp[static_cast<std::size_t>(m_r + 16 - j)] : 0;
        const std::uint32_t area = HaloDiskArea(m_r);
        m_plain = HaloDivisor(area);
        m_weighted = HaloDivisor(area + 9);
        auto* base = reinterpret_cast<std::uint8_t*>(
            (reinterpret_cast<std::uintptr_t>(work) + alignof(HaloRingRow) - 1) & ~(alignof(HaloRingRow) - 1));
        m_marks = reinterpret_cast<HaloRingRow*>(base);
        m_outputs = m_marks + marks;
        std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(m_outputs + outputs);
        for (int k = 0; k < marks; ++k, bytes += width) {
            m_marks[k].data = bytes;
            ClearMarks(m_marks[k]);
        }
        for (int k = 0; k < outputs; ++k, bytes += w * 6)
            m_outputs[k].data = bytes;
    }

    // The scratch bytes of a repair of this width and radius.
    static std::size_t ScratchBytes(int width, int radius) {
        CHaloScratch counter;
        CHaloRepair probe(nullptr, width, 1, radius, nullptr, counter);
        return counter.Used();
    }

    std::uint16_t* Row(int y) const { return m_image + static_cast<std::ptrdiff_t>(y) * m_width * 3; }
    HaloRingRow& Marks(int y) const { return m_marks[y % (2 * m_r + 1)]; }
    HaloRingRow& Output(int y) const { return m_outputs[y % (m_r + 1)]; }

    static void ClearMarks(HaloRingRow& row) { row.first = INT_MAX, row.last = -1; }
    void ClearRow(int y) { ClearMarks(Marks(y)); }

    // Where row y's samples are read from while it is within the disks' reach.
    void SetSource(int y, const std::uint16_t* row) { m_rows[static_cast<std::size_t>(y % (2 * m_r + 1))] = row; }

    void AddRun(int x0, int x1) { m_runs[m_runCount++] = {x0, x1}; }

    // Row y's squared distance along the row to its nearest clipped pixel (the reach's end
    // beyond R columns), and the marked span of the rows within R of it.
    void MarkRow(int y) {
        const std::size_t slot = static_cast<std::size_t>(y % (2 * m_r + 1));
        std::uint16_t* squares = m_squares.data() + slot * m_width;
        if (m_rowMarked[slot]) {
            // Outside its last marked span the slot holds the reach's end already.
            const std::pair<int, int> span = m_markedSpan[slot];
            std::fill(squares + span.first, squares + span.second + 1, m_beyond);
            m_rowMarked[slot] = 0;
        }
        if (m_runCount == 0)
            return;
        m_rowMarked[slot] = 1;
        const int from = std::max(0, m_runs[0].first - m_r);
        const int to = std::min(m_width - 1, m_runs[m_runCount - 1].second + m_r);
        m_markedSpan[slot] = {from, to};
#if defined(VANTREL_HALO_AVX2)
        if (HasAvx2()) {
            const int written = HaloMarkRowAVX2(squares, m_runs.data(), m_runCount, from, to, m_width, m_rampUp.data(),
                                                m_rampDown.data(), m_r, m_beyond);
            std::fill(squares + to + 1, squares + written + 1, m_beyond);
        } else
#endif
            MarkGaps(squares, from, to);
        for (int dy = -m_r; dy <= m_r; ++dy) {
            const int row = y + dy;
            if (row < 0 || row >= m_height)
                continue;
            HaloRingRow& marks = Marks(row);
            marks.first = std::min(marks.first, from);
            marks.last = std::max(marks.last, to);
        }
        m_runCount = 0;
    }

    // Each gap between two runs (or a run and the span's end) takes the nearer run's squared
    // distance; the runs themselves 0.
    void MarkGaps(std::uint16_t* squares, int from, int to) const {
        const int far = 1 << 20;
        const int r = m_r;
        const std::uint16_t beyond = m_beyond;
        auto gap = [&](int x0, int x1, int left, int right) {
            for (int x = x0; x <= x1; ++x) {
                const int h = std::min(x - left, right - x);
                squares[x] = h <= r ? static_cast<std::uint16_t>(h * h) : beyond;
            }
        };
        int left = -far, x = from;
        for (int k = 0; k < m_runCount; ++k) {
            const std::pair<int, int> run = m_runs[static_cast<std::size_t>(k)];
            gap(x, run.first - 1, left, run.first);
            std::fill(squares + run.first, squares + run.second + 1, std::uint16_t{0});
            left = run.second;
            x = run.second + 1;
        }
        gap(x, to, left, far);
    }

    // The squared distance of row z's pixels [x0, x1] to the nearest clipped pixel of rows
    // z - R .. z + R (the reach's end where none is within it) into m_best + 1, the nearest rows
    // first; m_best + 1 holds the reach's end at x0 - 1 and x1 + 1. Only the repair's classes
    // of it count (0, at most 2, at most R^2 + R, beyond): rows from a distance of 2 on cannot
    // bring a pixel within 2, so past row distance 1 a pixel within the reach is settled, and
    // its value may be larger than the nearest.
    void Distances(int z, int x0, int x1) {
        int count = 0;
        for (int d = 0; d <= m_r; ++d)
            for (int row = z - d; row <= z + d; row += std::max(2 * d, 1)) {
                const std::size_t slot = static_cast<std::size_t>(row % (2 * m_r + 1));
                if (row >= 0 && row < m_height && m_rowMarked[slot]) {
                    m_nearRows[static_cast<std::size_t>(count)] = m_squares.data() + slot * m_width;
                    m_nearAdds[static_cast<std::size_t>(count)] = static_cast<std::uint16_t>(d * d);
                    m_nearStops[static_cast<std::size_t>(count++)] =
                        static_cast<std::uint16_t>(d * d > 2 ? m_beyond - 1 : d * d);
                }
            }
        std::uint16_t* best = m_best.data() + 1;
        NearestSquares(best, m_nearRows.data(), m_nearAdds.data(), m_nearStops.data(), count, m_beyond, x0, x1);
        best[x0 - 1] = m_beyond;
        best[x1 + 1] = m_beyond;
    }

    // The column sums of row z over pixels [c0, c1] from the rows themselves: each height's
    // sums are the next lower height's and the rows between them.
    void ColumnsFromRows(int z, int c0, int c1) {
        const int i0 = 3 * c0, i1 = 3 * c1 + 3;
        int below = -1; // the height of the previous column sums
        for (int k = 0; k < m_heightCount; ++k) {
            std::uint32_t* v = Columns(k);
            const int h = m_heights[static_cast<std::size_t>(k)];
            if (k == 0) {
                const std::uint16_t* own = Source(z);
                for (int i = i0; i < i1; ++i)
                    v[i] = own[i];
                below = 0;
            } else {
                const std::uint32_t* lower = Columns(k - 1);
                for (int i = i0; i < i1; ++i)
                    v[i] = lower[i];
            }
            for (int dy = below + 1; dy <= h; ++dy) {
                const std::uint16_t* up = Source(z - dy);
                const std::uint16_t* down = Source(z + dy);
                for (int i = i0; i < i1; ++i)
                    v[i] += static_cast<std::uint32_t>(up[i]) + down[i];
            }
            below = h;
        }
    }

    // Readies the column sums of row z over pixels x0 - R .. x1 + R: those row z - 1 held are
    // slid on by SlideColumns (Totals), the others come from the rows now.
    void PrepareColumns(int z, int x0, int x1) {
        const int a = x0 - m_r, b = x1 + m_r;
        const bool held = m_columnsRow == z - 1 && m_columnsFirst <= m_columnsLast;
        m_slideFirst = held ? std::max(a, m_columnsFirst) : b + 1;
        m_slideLast = held ? std::min(b, m_columnsLast) : a - 1;
        if (m_slideFirst <= m_slideLast) {
            if (a < m_slideFirst)
                ColumnsFromRows(z, a, m_slideFirst - 1);
            if (m_slideLast < b)
                ColumnsFromRows(z, m_slideLast + 1, b);
        } else {
            ColumnsFromRows(z, a, b);
        }
        m_slid = m_slideFirst - 1;
        m_columnsRow = z;
        m_columnsFirst = a;
        m_columnsLast = b;
        const int outer = m_outerFromRow ? m_r - 1 : m_r;
        for (int dx = -outer; dx <= outer; ++dx)
            m_combine[static_cast<std::size_t>(dx + outer)] =
                Columns(m_columnHeight[static_cast<std::size_t>(dx + m_r)]) + 3 * dx;
    }

    // Slides the held column sums on to row z up to pixel `to`: each height h gains row z + h
    // and loses row z - 1 - h.
    void SlideColumns(int z, int to) {
        to = std::min(to, m_slideLast);
        if (to <= m_slid)
            return;
        for (int k = 0; k < m_heightCount; ++k) {
            const int h = m_heights[static_cast<std::size_t>(k)];
            SlideRow(Columns(k), Source(z + h), Source(z - 1 - h), 3 * m_slid + 3, 3 * to + 3);
        }
        m_slid = to;
    }

    // The whole disks' sums of row z over [x0, x1] (each disk column's sums, and each disk's
    // top and bottom pixel: row z - R converted and not yet written back, row z + R not yet
    // converted) and their 3 x 3 centres' sums.
    void Totals(int z, int x0, int x1) {
        SlideColumns(z, x1 + m_r);
        Sum* total = m_total.data();
        const std::uint16_t* own = Source(z);
        const std::uint16_t* rows[4] = {Source(z - m_r), Source(z + m_r), own - 3 * m_r, own + 3 * m_r};
        const int outer = m_outerFromRow ? m_r - 1 : m_r;
        AddColumns(total, m_combine.data(), 2 * outer + 1, rows, m_outerFromRow ? 4 : 2, 3 * x0, 3 * x1 + 3);
        const std::uint16_t* above = Source(z - 1);
        const std::uint16_t* below = Source(z + 1);
#if defined(VANTREL_HALO_AVX2)
        if constexpr (sizeof(Sum) == 4) {
            if (UseHaloRepairAVX512())
                return HaloBoxesAVX512(above, own, below, m_centre.data(), x0, x1);
            if (HasAvx2())
                return HaloBoxesAVX2(above, own, below, m_centre.data(), x0, x1);
        }
#endif
        Sum* column = m_centre.data() + 3; // column[i] for samples i of x0 - 1 .. x1 + 1
        for (int i = 3 * x0 - 3; i < 3 * x1 + 6; ++i)
            column[i - 3 * x0] = static_cast<Sum>(above[i]) + own[i] + below[i];
        // box[j] = column[j - 3] + column[j] + column[j + 3] for samples j of x0 .. x1, written
        // in place over columns already read.
        Sum* box = m_centre.data();
        for (int j = 0; j < 3 * (x1 - x0 + 1); ++j)
            box[j] = box[j] + box[j + 3] + box[j + 6];
    }

    // Row z repaired into its output ring row (y is the row being received). Only pixels whose
    // disk lies inside the image are replaced.
    void Repair(int z, int y) {
        const HaloRingRow& marks = Marks(z);
        HaloRingRow& out = Output(z);
        out.first = marks.first;
        out.last = marks.last;
        if (marks.last < marks.first)
            return;
        auto* pixels = static_cast<std::uint16_t*>(out.data);
        const std::uint16_t* source = Source(z);
        // The pixels of the marked span that are not repaired are kept as they are.
        auto keep = [&](int x0, int x1) {
            if (x0 <= x1)
                std::memcpy(pixels + 3 * x0, source + 3 * x0,
                            static_cast<std::size_t>(x1 - x0 + 1) * 3 * sizeof(std::uint16_t));
        };
        // The distances over the repaired pixels and one either side (inside the marked span).
        const int lo = std::max(marks.first, m_r - 1), hi = std::min(marks.last, m_width - m_r);
        if (y < 2 * m_r || lo > hi)
            return keep(marks.first, marks.last);
        Distances(z, lo, hi);
        const std::uint16_t* best = m_best.data() + 1;
        const std::uint16_t reach = static_cast<std::uint16_t>(m_beyond - 1);
        int first = std::max(marks.first, m_r), last = std::min(marks.last, m_width - 1 - m_r);
        while (first <= last && best[first] > reach)
            ++first;
        while (last >= first && best[last] > reach)
            --last;
        if (first > last)
            return keep(marks.first, marks.last);
        keep(marks.first, first - 1);
        keep(last + 1, marks.last);
        auto* rule = static_cast<std::uint8_t*>(marks.data);
        HaloRules(rule, best, reach, first, last, [&](int x) {
            const std::uint16_t* own = source + 3 * x;
            if (own[0] == 65535 && own[1] == 65535 && own[2] == 65535)
                rule[x] = 2;
        });
        // The disk means of AverageHaloDisk: the 3 x 3 centre counts twice from distance 2 on.
        PrepareColumns(z, first, last);
        Totals(z, first, last);
        Means(rule, source, pixels, first, last);
    }

    // The pixels [x0, x1] by their rule from the totals and boxes of Totals(z, x0, x1), or
    // from `source` where kept.
    void Means(const std::uint8_t* rule, const std::uint16_t* source, std::uint16_t* pixels, int x0, int x1) {
        const Sum* total = m_total.data();
        const Sum* box = m_centre.data() - 3 * static_cast<std::ptrdiff_t>(x0);
        int x = x0;
#if defined(VANTREL_HALO_AVX2)
        if constexpr (sizeof(Sum) == 4) {
            if (UseHaloRepairAVX512())
                x = HaloMeansAVX512(total, box, rule, source, pixels, x0, x1 + 1, m_plain.Parts(), m_weighted.Parts());
            else if (HasAvx2())
                x = HaloMeansAVX2(total, box, rule, source, pixels, x0, x1 + 1, m_plain, m_weighted);
        }
#endif
        // Without branches on the rule, which varies from pixel to pixel.
        const HaloDivisor* divisors[2] = {&m_plain, &m_weighted};
        for (; x <= x1; ++x) {
            const bool weighted = rule[x] == 1;
            const Sum mask = weighted ? ~Sum{0} : Sum{0};
            const HaloDivisor& divisor = *divisors[weighted];
            for (int i = 3 * x; i < 3 * x + 3; ++i) {
                const std::uint16_t q = divisor.Divide(total[i] + (box[i] & mask));
                pixels[i] = rule[x] != 2 ? q : source[i];
            }
        }
    }

    void WriteBack(int z) {
        const HaloRingRow& out = Output(z);
        if (out.last < out.first)
            return;
        std::memcpy(Row(z) + 3 * out.first, static_cast<const std::uint16_t*>(out.data) + 3 * out.first,
                    static_cast<std::size_t>(out.last - out.first + 1) * 3 * sizeof(std::uint16_t));
    }

private:
    std::uint32_t* Columns(int k) const {
        return m_columns.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(m_width) * 3;
    }
    const std::uint16_t* Source(int y) const { return m_rows[static_cast<std::size_t>(y % (2 * m_r + 1))]; }

    std::uint16_t* m_image;
    int m_width, m_height, m_r;
    HaloRingRow* m_marks = nullptr;
    HaloRingRow* m_outputs = nullptr;
    std::uint16_t m_beyond = 0;
    // Per mask ring row: squared distances along the row, and whether it has clipped pixels.
    HaloArray<std::uint16_t> m_squares;
    HaloArray<std::uint8_t> m_rowMarked;
    HaloArray<std::pair<int, int>> m_markedSpan;
    // The smallest squared distances of the row repaired, and the rows they come from.
    HaloArray<std::uint16_t> m_best;
    // Squared distances by distance up to R + 16 (the reach's end beyond R), and backwards.
    HaloArray<std::uint16_t> m_rampUp, m_rampDown;
    HaloArray<const std::uint16_t*> m_nearRows;
    HaloArray<std::uint16_t> m_nearAdds, m_nearStops;
    HaloArray<const std::uint16_t*> m_rows;
    // The disk's column heights (distinct, rising; the middle column's is R - 1) and each
    // disk column's height; per height, the sums of each sample's column over rows
    // m_columnsRow - h .. m_columnsRow + h, held over pixels m_columnsFirst .. m_columnsLast.
    HaloArray<int> m_heights, m_columnHeight;
    int m_heightCount = 0;
    bool m_outerFromRow = false;
    HaloArray<std::uint32_t> m_columns;
    int m_columnsRow = -1, m_columnsFirst = 0, m_columnsLast = -1;
    // The held sums over pixels m_slideFirst .. m_slideLast are slid on to m_columnsRow up to m_slid.
    int m_slideFirst = 0, m_slideLast = -1, m_slid = -1;
    HaloArray<const std::uint32_t*> m_combine;
    // The whole disk's sums and the 3 x 3 centre's sums of the pixels being repaired.
    HaloArray<Sum> m_total, m_centre;
    HaloArray<std::pair<int, int>> m_runs;
    int m_runCount = 0;
    HaloDivisor m_plain, m_weighted;
};

// Normalises the clipped pixels of row y (unless they already are) and hands each run of them
// to the repair. The runs are found a word at a time: the leading zero or one bits of the word
// from the current column on give the next run's start or end.
template <typename Repair>
void VisitClippedRow(const CBitMap32Buffer* mask, std::uint16_t* row, int y, int width, Repair* repair,
                     bool normalize = true) {
    const std::uint32_t* words = mask ? mask->GetRow(y) : nullptr;
    if (!words)
        return;
    const int wordCount = std::min(mask->GetWordsPerRow(), (width + 31) / 32);
    int runStart = -1;
    auto endRun = [&](int last) {
        if (runStart < 0)
            return;
        if (normalize)
            for (int x = runStart; x <= last; ++x)
                NormalizeClippedPixel(row + 3 * x);
        if (repair)
            repair->AddRun(runStart, last);
        runStart = -1;
    };
    for (int w = 0; w < wordCount; ++w) {
        std::uint32_t word = words[w];
        // Columns past the row's end count as unmarked.
        if (32 * w + 32 > width)
            word &= ~std::uint32_t{0} << (32 * w + 32 - width);
        int bit = 0;
        while (bit < 32) {
            const std::uint32_t rest = word << bit;
            if (runStart < 0) {
                if (rest == 0)
                    break;
                bit += std::countl_zero(rest);
                runStart = 32 * w + bit;
            } else {
                const int ones = std::countl_one(rest);
                if (ones >= 32 - bit)
                    break; // the run goes on into the next word
                bit += ones;
                endRun(32 * w + bit - 1);
            }
        }
    }
    endRun(std::min(width, 32 * wordCount) - 1);
}

} // namespace

void NormalizeClippedPixel(std::uint16_t* p) {
    const std::uint32_t largest = std::max({p[0], p[1], p[2]});
    if (largest <= kNormalizeFloor)
        return;
    for (int k = 0; k < 3; ++k)
        p[k] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(p[k]) * 65535u / largest);
}

void AverageHaloDisk(const std::uint16_t* source, int m, std::uint16_t* destination, int stride, int radius,
                     int columnsLeft, int columnsRight, int rowsAbove, int rowsBelow) {
    const bool weighted = m >= 2;
    std::uint64_t sum[3] = {};
    std::uint64_t count = 0;
    const int r2 = radius * radius;
    for (int dy = -std::min(radius, rowsAbove); dy <= std::min(radius, rowsBelow); ++dy) {
        const std::uint16_t* row = source + static_cast<std::ptrdiff_t>(dy) * stride;
        for (int dx = -std::min(radius, columnsLeft); dx <= std::min(radius, columnsRight); ++dx) {
            if (dx * dx + dy * dy > r2)
                continue;
            const std::uint32_t w = weighted && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1 ? 2 : 1;
            const std::uint16_t* p = row + 3 * dx;
            sum[0] += w * p[0];
            sum[1] += w * p[1];
            sum[2] += w * p[2];
            count += w;
        }
    }
    for (int k = 0; k < 3; ++k)
        destination[k] = count ? static_cast<std::uint16_t>(sum[k] / count) : source[k];
}

int FitHaloRadius(int radius, int width, std::size_t workBytes) {
    radius = std::clamp(radius, 0, 255);
    while (radius > 0 && HaloRingBytes(radius, width) > workBytes)
        --radius;
    return radius;
}

namespace {

// The rows of one band of a threaded halo repair: the band normalises, repairs, converts and
// writes back rows [first, end) of the shared image and reads nothing of it outside them. The R
// rows above and below the band come from private copies taken of those rows before anyone
// changes them, normalised; the band converts its copies as the one-piece finish converts those
// rows. A thread that runs out of bands takes the lower part of a band still running: under the
// band's lock it shortens the band's end, gives it a copy of the rows below its new end and
// keeps one of the rows above its own first row. The band's thread asks for its end every few
// rows and promises not to touch a row from `promised` on before it asks again, so the rows of
// both copies are still as they came.
struct HaloBand {
    int first = 0;
    std::uint16_t* above = nullptr; // rows [first - R, first)
    std::mutex lock;
    std::atomic<int> end{0};        // changed under `lock`
    std::uint16_t* below = nullptr; // rows [end, end + R); changed under `lock`
    std::atomic<int> promised{0};   // changed under `lock`
    std::atomic<bool> running{false};
    bool cancelled = false;
};

// The rows a band's thread goes on without asking for its end.
constexpr int kHaloPromiseRows = 4;

// The rings and arrays of one thread of a threaded halo repair; it takes band after band.
struct HaloWorker {
    std::uint8_t* rings = nullptr;
    std::uint8_t* scratch = nullptr;
};

// Copies rows [from, to) of the image to `copy` and normalises the copy's clipped pixels.
void CopyNormalisedRows(const std::uint16_t* developed, std::uint16_t* copy, int from, int to, int width,
                        const CBitMap32Buffer* mask) {
    const std::size_t rowSamples = static_cast<std::size_t>(width) * 3;
    std::copy(developed + static_cast<std::ptrdiff_t>(from) * rowSamples,
              developed + static_cast<std::ptrdiff_t>(to) * rowSamples, copy);
    for (int y = from; y < to; ++y)
        VisitClippedRow<CHaloRepair<std::uint32_t>>(mask, copy + static_cast<std::size_t>(y - from) * rowSamples, y,
                                                    width, nullptr);
}

// Repairs and converts one band as the one-piece finish does for its rows. `poll` (row) is
// asked every 25 rows and ends the band when it returns false.
template <typename Sum, typename Poll>
void RunHaloBand(HaloBand& band, const HaloWorker& worker, std::uint16_t* developed, int width, int height, int r,
                 const CBitMap32Buffer* mask, CRawColorCorrection* correction, const Poll& poll) {
    CHaloScratch scratch(worker.scratch);
    CHaloRepair<Sum> repair(developed, width, height, r, worker.rings, scratch);
    const std::size_t rowSamples = static_cast<std::size_t>(width) * 3;
    const int first = band.first, start = std::max(0, first - r);
    int end = 0, stop = 0, asked = start;
    std::uint16_t* below = nullptr;
    auto ask = [&](int y) {
        const std::lock_guard<std::mutex> hold(band.lock);
        end = band.end.load(std::memory_order_relaxed);
        below = band.below;
        stop = std::min(height, end + r);
        asked = std::min(y + kHaloPromiseRows, stop);
        band.promised.store(asked, std::memory_order_relaxed);
    };
    ask(start);
    auto source = [&](int y) -> std::uint16_t* {
        if (y >= first && y < end)
            return repair.Row(y);
        if (y < first)
            return band.above + static_cast<std::size_t>(y - (first - r)) * rowSamples;
        return below + static_cast<std::size_t>(y - end) * rowSamples;
    };
    for (int y = start; y < stop; ++y) {
        if (y == asked)
            ask(y);
        if (y >= first && (y - first) % kHaloPollRows == 0 && !poll(y)) {
            band.cancelled = true;
            return;
        }
        if (y + r < height)
            repair.ClearRow(y + r);
        std::uint16_t* row = source(y);
        repair.SetSource(y, row);
        VisitClippedRow(mask, row, y, width, &repair, y >= first && y < end);
        repair.MarkRow(y);
        const int z = y - r;
        if (z >= first && z < end)
            repair.Repair(z, y);
        if (z - r >= first && z - r < end)
            repair.WriteBack(z - r);
        if (correction)
            correction->CorrectLine(row, row, width);
    }
    for (int z = std::max(first, stop - 2 * r); z < std::min(end, stop - r); ++z)
        repair.WriteBack(z);
}

// Where a band running over rows up to `end` that has promised rows below `promised` would be
// split: halfway through the rows it has still to repair, and R rows past its promise, so that
// rows [split - R, split + R) are as they came.
int HaloSplitRow(int first, int end, int promised, int r) {
    const int repairing = std::max(first, promised - r);
    return std::max(promised + r, repairing + (end - repairing) / 2);
}

// Splits the lower part off `victim` into `thief` when the thief gets at least `least` rows to
// repair (the split lies at or past the middle of the victim's rows left, so the victim keeps
// about as many or more): `above` receives rows [split - R, split) for the thief, `below` rows
// [split, split + R) for the victim, and the thief takes the victim's rows below its end.
bool SplitHaloBand(HaloBand& victim, HaloBand& thief, std::uint16_t* above, std::uint16_t* below,
                   const std::uint16_t* developed, int width, int height, int r, int least,
                   const CBitMap32Buffer* mask) {
    const std::lock_guard<std::mutex> hold(victim.lock);
    const int end = victim.end.load(std::memory_order_relaxed);
    const int promised = victim.promised.load(std::memory_order_relaxed);
    const int split = HaloSplitRow(victim.first, end, promised, r);
    if (end - split < least)
        return false;
    CopyNormalisedRows(developed, above, split - r, split, width, mask);
    CopyNormalisedRows(developed, below, split, std::min(height, split + r), width, mask);
    thief.first = split;
    thief.above = above;
    thief.end.store(end, std::memory_order_relaxed);
    thief.below = victim.below;
    thief.promised.store(split - r, std::memory_order_relaxed);
    victim.below = below;
    victim.end.store(split, std::memory_order_relaxed);
    return true;
}

int HaloThreadCount(int width, int height, int threads) {
    if (threads <= 0) {
        if (static_cast<std::int64_t>(width) * height < (1 << 20))
            return 1;
        threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    }
    return std::clamp(threads, 1, 64);
}

// Threads take bands from a common store, one band a thread: each band also reads R rows above
// and below it, which more bands pay for; the threads that finish first split the bands still
// running (see SplitHaloBand), so a thread that starts late or runs slowly holds nobody up.
int HaloBandCount(int height, int radius, int threads) {
    // A band shorter than the radius copies more rows than it repairs.
    return std::clamp(std::min(threads, height / std::max(radius, 1)), 1, 256);
}

} // namespace

bool FinishShotDevelopment(CRawShotImage& image, std::uint16_t* developed, std::uint8_t* work, std::size_t workBytes,
                           int radius, CTaskQueues* progress, int offset, int base, int end, int threads) {
    const int width = image.GetDevelopedWidth(0, true), height = image.GetDevelopedHeight(0, true);
    if (width <= 0 || height <= 0)
        return true;
    const int r = work ? FitHaloRadius(radius, width, workBytes) : 0;
    CRawColorCorrection* correction = image.GetRawColorCorrection();
    const CBitMap32Buffer* mask = image.GetClippingMask();
    auto report = [&](int y) {
        if (progress)
            progress->AddProgress(
                static_cast<std::uint16_t>(std::clamp(base + y * (end - base) / height - offset, 0, 65535)));
    };
    const std::size_t rowSamples = static_cast<std::size_t>(width) * 3;
    if (r == 0) {
        for (int y = 0; y < height; ++y) {
            if (y % kHaloPollRows == 0) {
                if (IsDemosaicCancelled(progress))
                    return false;
                report(y);
            }
            std::uint16_t* row = developed + static_cast<std::ptrdiff_t>(y) * rowSamples;
            VisitClippedRow<CHaloRepair<std::uint32_t>>(mask, row, y, width, nullptr);
            if (correction)
                correction->CorrectLine(row, row, width);
        }
        return true;
    }

    // The repair of a row reads its neighbours' rows normalised (and converted): each band
    // normalises its rows as they arrive and its neighbours' rows in its copies of them.
    const int workers = HaloThreadCount(width, height, threads);
    const int count = HaloBandCount(height, r, workers);
    // The bands of the store, then those split off running bands.
    const int capacity = count + (workers > 1 ? kHaloSplitsPerThread * workers : 0);
    std::vector<HaloBand> bands(static_cast<std::size_t>(capacity));
    for (int k = 0; k < count; ++k) {
        bands[static_cast<std::size_t>(k)].first = static_cast<int>(static_cast<std::int64_t>(height) * k / count);
        bands[static_cast<std::size_t>(k)].end = static_cast<int>(static_cast<std::int64_t>(height) * (k + 1) / count);
    }
    // Each thread's rings and arrays and each band's neighbour rows come from the work buffer
    // as far as it holds them (no memory to fetch and fault in per call); the rest is taken for
    // the call. The first thread's rings always fit (see FitHaloRadius).
    const bool wide = HaloNeedsWideSums(r);
    const std::size_t ringBytes = HaloRingBytes(r, width);
    const std::size_t scratchBytes = wide ? CHaloRepair<std::uint64_t>::ScratchBytes(width, r)
                                          : CHaloRepair<std::uint32_t>::ScratchBytes(width, r);
    const std::size_t copyBytes = static_cast<std::size_t>(r) * rowSamples * sizeof(std::uint16_t);
    auto align = [](std::size_t n) { return (n + 63) & ~std::size_t{63}; };
    auto alignPointer = [](std::uint8_t* p) {
        return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + 63) & ~std::uintptr_t{63});
    };
    std::size_t left = static_cast<std::size_t>(workers) * (align(ringBytes) + align(scratchBytes)) +
                       static_cast<std::size_t>(count) * 2 * align(copyBytes);
    std::vector<std::uint8_t> own;
    std::uint8_t* at = alignPointer(work);
    std::uint8_t* stop = work + workBytes;
    auto take = [&](std::size_t bytes) {
        bytes = align(bytes);
        if (own.empty() && (at > stop || static_cast<std::size_t>(stop - at) < bytes)) {
            own.resize(left + 64);
            at = alignPointer(own.data());
            stop = own.data() + own.size();
        }
        std::uint8_t* piece = at;
        at += bytes;
        left -= bytes;
        return piece;
    };
    std::vector<HaloWorker> crew(static_cast<std::size_t>(workers));
    for (int k = 0; k < workers; ++k) {
        HaloWorker& worker = crew[static_cast<std::size_t>(k)];
        if (k == 0 && alignPointer(work) + ringBytes > work + workBytes) {
            worker.rings = work;
            left -= align(ringBytes);
            at = stop;
        } else {
            worker.rings = take(ringBytes);
        }
        worker.scratch = take(scratchBytes);
    }
    for (int k = 0; k < count; ++k) {
        HaloBand& band = bands[static_cast<std::size_t>(k)];
        band.above = reinterpret_cast<std::uint16_t*>(take(copyBytes));
        band.below = reinterpret_cast<std::uint16_t*>(take(copyBytes));
    }
    // The copies of finished bands serve the bands split off later (a split takes two, and the
    // thread that splits has just finished a band).
    std::mutex spareLock;
    std::vector<std::uint16_t*> spare;
    spare.reserve(2 * static_cast<std::size_t>(capacity));
    std::atomic<int> used{count};

    // First every band hands its first and last R rows (normalised, not converted) to the bands
    // above and below it, before it or they change them; then the threads take band after band
    // and, once the store is empty, split the band with the most rows left.
    // Whoever begins takes from both stores, so the work never waits on a thread that has not.
    std::atomic<int> nextHandOver{0}, nextBand{0}, rowsDone{0};
    std::vector<std::atomic<bool>> handedOver(static_cast<std::size_t>(count));
    std::atomic<bool> cancelled{false};
    const int least = std::max(r, kHaloLeastSplitRows);
    auto body = [&](int k) {
        for (int i; (i = nextHandOver.fetch_add(1, std::memory_order_relaxed)) < count;) {
            if (i > 0) {
                HaloBand& upper = bands[static_cast<std::size_t>(i - 1)];
                const int upperEnd = upper.end.load(std::memory_order_relaxed);
                CopyNormalisedRows(developed, upper.below, upperEnd, std::min(height, upperEnd + r), width, mask);
            }
            if (i + 1 < count) {
                HaloBand& lower = bands[static_cast<std::size_t>(i + 1)];
                const int top = std::max(0, lower.first - r);
                CopyNormalisedRows(developed,
                                   lower.above + static_cast<std::size_t>(top - (lower.first - r)) * rowSamples, top,
                                   lower.first, width, mask);
            }
            handedOver[static_cast<std::size_t>(i)].store(true, std::memory_order_release);
        }
        const HaloWorker& worker = crew[static_cast<std::size_t>(k)];
        auto run = [&](HaloBand& band) {
            // The calling thread reports for all, from the rows every thread has repaired.
            auto poll = [&](int y) {
                if (y > band.first)
                    rowsDone.fetch_add(kHaloPollRows, std::memory_order_relaxed);
                if (k == 0) {
                    if (IsDemosaicCancelled(progress)) {
                        cancelled = true;
                        return false;
                    }
                    report(std::min(rowsDone.load(std::memory_order_relaxed), height - 1));
                }
                return !cancelled.load(std::memory_order_relaxed);
            };
            band.running.store(true, std::memory_order_release);
            if (wide)
                RunHaloBand<std::uint64_t>(band, worker, developed, width, height, r, mask, correction, poll);
            else
                RunHaloBand<std::uint32_t>(band, worker, developed, width, height, r, mask, correction, poll);
            if (band.cancelled)
                cancelled = true;
            // No part of it can be split off any more; its copies are free.
            std::uint16_t* below;
            {
                const std::lock_guard<std::mutex> hold(band.lock);
                band.promised.store(INT_MAX / 2, std::memory_order_relaxed);
                band.running.store(false, std::memory_order_relaxed);
                below = band.below;
            }
            const std::lock_guard<std::mutex> hold(spareLock);
            spare.push_back(band.above);
            spare.push_back(below);
        };
        for (int i; !cancelled.load(std::memory_order_relaxed) &&
                    (i = nextBand.fetch_add(1, std::memory_order_relaxed)) < count;) {
            // Its own rows are copied out and its neighbours' copies are in; whoever takes
            // these hand-overs has begun, so the wait ends.
            for (int j = std::max(i - 1, 0); j <= std::min(i + 1, count - 1); ++j)
                while (!handedOver[static_cast<std::size_t>(j)].load(std::memory_order_acquire))
                    std::this_thread::yield();
            run(bands[static_cast<std::size_t>(i)]);
        }
        // The store is empty: split the running band with the most rows left to repair.
        for (int slot = -1; !cancelled.load(std::memory_order_relaxed);) {
            HaloBand* victim = nullptr;
            int most = least;
            const int seen = std::min(used.load(std::memory_order_acquire), capacity);
            for (int j = 0; j < seen; ++j) {
                HaloBand& band = bands[static_cast<std::size_t>(j)];
                if (!band.running.load(std::memory_order_acquire))
                    continue;
                const int end = band.end.load(std::memory_order_relaxed);
                const int rows = end - HaloSplitRow(band.first, end, band.promised.load(std::memory_order_relaxed), r);
                if (rows >= most) {
                    most = rows;
                    victim = &band;
                }
            }
            if (!victim)
                break;
            if (slot < 0 && (slot = used.fetch_add(1, std::memory_order_relaxed)) >= capacity)
                break;
            std::uint16_t* copies[2];
            {
                const std::lock_guard<std::mutex> hold(spareLock);
                if (spare.size() < 2)
                    break;
                copies[0] = spare.back();
                spare.pop_back();
                copies[1] = spare.back();
                spare.pop_back();
            }
            HaloBand& mine = bands[static_cast<std::size_t>(slot)];
            if (SplitHaloBand(*victim, mine, copies[0], copies[1], developed, width, height, r, least, mask)) {
                run(mine);
                slot = -1;
            } else {
                const std::lock_guard<std::mutex> hold(spareLock);
                spare.push_back(copies[0]);
                spare.push_back(copies[1]);
            }
        }
    };
    // The threads run on the worker crew when it is free, on threads of their own otherwise; no
    // run follows closely, so each sleeps as soon as it is done.
    if (!(workers <= kMaxSharedJobs && RunShared(workers, body, false))) {
        std::vector<std::thread> threadsOfOurOwn;
        threadsOfOurOwn.reserve(static_cast<std::size_t>(workers));
        for (int k = 1; k < workers; ++k)
            threadsOfOurOwn.emplace_back([&body, k] { body(k); });
        body(0);
        for (std::thread& thread : threadsOfOurOwn)
            thread.join();
    }
    return !cancelled;
}
