#include "raw/corrections/LensDiffusion.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raw/corrections/sse2/LensDiffusionSSE2.h"

namespace {

// The 16.16 weight accumulators of one pixel parity.
struct ParityWeights {
    std::int32_t above, below, side, verticalStep, sideStep, centre, boost;
    void Advance() {
        above += verticalStep;
        below += verticalStep;
        side += sideStep;
    }
    // n steps at once, wrapping as n single steps do.
    void Advance(int n) {
        above = std::int32_t(std::uint32_t(above) + std::uint32_t(n) * std::uint32_t(verticalStep));
        below = std::int32_t(std::uint32_t(below) + std::uint32_t(n) * std::uint32_t(verticalStep));
        side = std::int32_t(std::uint32_t(side) + std::uint32_t(n) * std::uint32_t(sideStep));
    }
};

ParityWeights Start(std::int16_t above, std::int16_t below, std::int16_t side, std::int16_t verticalStep,
                    std::int16_t sideStep, std::int16_t centre, std::int16_t boost) {
    return {std::int32_t(above) * 65536, std::int32_t(below) * 65536, std::int32_t(side) * 65536,
            verticalStep, sideStep, centre, boost};
}

// The centre weight of pixel i from the knot table; `pair` only moves forwards.
std::int32_t TableCentre(const std::uint32_t* table, int& pair, int i) {
    while (i >= int(table[2 * pair] & 0xFFFF))
        ++pair;
    const int parity = i & 1;
    const std::uint32_t lower = table[2 * (pair - 1) + parity], upper = table[2 * pair + parity];
    const std::int32_t lp = std::int32_t(lower & 0xFFFF), up = std::int32_t(upper & 0xFFFF);
    const std::int32_t lw = std::int32_t(lower >> 16), uw = std::int32_t(upper >> 16);
    return up == lp ? lw : lw + (uw - lw) * (i - lp) / (up - lp);
}

inline std::uint16_t Finish(std::int64_t e, int shift) {
    if (e < 0)
        return 0;
    if (e < (std::int64_t(65535) << shift))
        return std::uint16_t(e >> shift);
    return 65535;
}

inline std::int64_t Boosted(std::int32_t weight, std::int32_t boost, int neighbour, int centre, int shift) {
    const std::int64_t excess = neighbour > centre ? neighbour - centre : 0;
    return ((std::int64_t(weight) * ((std::int64_t(1) << shift) + ((boost * excess) >> 16))) >> shift) * neighbour;
}

// The plain form: one pixel after another, the centre weight of a table divided out per pixel.
template <bool kBoosted>
void DiffusionRowReference(const DiffusionWeights& w, const std::uint16_t* c, std::uint16_t* out,
                           const std::uint16_t* above, const std::uint16_t* below, int width, int shift,
                           const std::uint32_t* table) {
    ParityWeights parity[2] = {
        Start(w.aboveEven, w.belowEven, w.sideEven, w.verticalStepEven, w.sideStepEven, w.centreEven, w.boostEven),
        Start(w.aboveOdd, w.belowOdd, w.sideOdd, w.verticalStepOdd, w.sideStepOdd, w.centreOdd, w.boostOdd)};
    int pair = 1;
    // Output may alias the centre row: keep the previous centre sample aside.
    int previous = 0;
    for (int i = 0; i < width; ++i) {
        ParityWeights& p = parity[i & 1];
        const int here = c[i];
        const std::int32_t centreWeight = table ? TableCentre(table, pair, i) : p.centre;
        const std::int32_t side = p.side >> 16;
        std::int64_t e = std::int64_t(centreWeight) * here;
        if (i > 0)
            e += std::int64_t(side) * previous;
        if (i + 1 < width)
            e += std::int64_t(side) * c[i + 1];
        if (above)
            e += kBoosted ? Boosted(p.above >> 16, p.boost, above[i], here, shift)
                          : std::int64_t(p.above >> 16) * above[i];
        if (below)
            e += kBoosted ? Boosted(p.below >> 16, p.boost, below[i], here, shift)
                          : std::int64_t(p.below >> 16) * below[i];
        p.Advance();
        previous = here;
        out[i] = Finish(e, shift);
    }
}

// lw + (uw - lw) * (i - lp) / (up - lp) (truncated) of one parity's pixels i, i + 2, ... within
// one pair of knots, stepped without a division per pixel.
struct KnotInterpolation {
    std::int64_t n = 0, q = 0, r = 0, qs = 0, rs = 0, d = 1;
    std::int32_t lw = 0;
    bool flat = true;

    static std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
        if (a >= INT32_MIN && a <= INT32_MAX) {
            const std::int32_t q = std::int32_t(a) / std::int32_t(b);
            return (std::int32_t(a) - q * std::int32_t(b) != 0 && a < 0) ? q - 1 : q;
        }
        const std::int64_t q = a / b;
        return (a % b != 0 && a < 0) ? q - 1 : q;
    }
    void Start(std::uint32_t lower, std::uint32_t upper, int i) {
        const std::int32_t lp = std::int32_t(lower & 0xFFFF), up = std::int32_t(upper & 0xFFFF);
        lw = std::int32_t(lower >> 16);
        const std::int32_t uw = std::int32_t(upper >> 16);
        flat = up == lp;
        if (flat)
            return;
        n = std::int64_t(uw - lw) * (i - lp);
        std::int64_t step = 2 * std::int64_t(uw - lw);
        d = up - lp;
        if (d < 0) {
            d = -d, n = -n, step = -step;
        }
        q = FloorDiv(n, d);
        r = n - q * d;
        qs = FloorDiv(step, d);
        rs = step - qs * d;
    }
    std::int32_t Value() const { return flat ? lw : lw + std::int32_t((n < 0 && r != 0) ? q + 1 : q); }
    void Next() {
        n += qs * d + rs;
        q += qs;
        r += rs;
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
};

#if defined(__SSE2__)
// The centre weights of pixels [i, end), four a step, between knots lower[p] and upper[p] of
// each parity p, when every product (uw - lw)(j - lp) and divisor stays below 2^23: single
// floats then hold them exactly and the rounded quotient truncates to the integer one.
// Returns the first pixel not done (i when the knots do not allow it).
int TableCentresSse2(const std::uint32_t lower[2], const std::uint32_t upper[2], int i, int end,
                     std::int32_t* centres) {
    float slope[2], origin[2], divisor[2], base[2];
    for (int p = 0; p < 2; ++p) {
        const std::int32_t lp = std::int32_t(lower[p] & 0xFFFF), up = std::int32_t(upper[p] & 0xFFFF);
        const std::int32_t lw = std::int32_t(lower[p] >> 16), uw = std::int32_t(upper[p] >> 16);
        const bool flat = up == lp;
        const std::int64_t reach = std::max(std::abs(std::int64_t(i) - lp), std::abs(std::int64_t(end) - 1 - lp));
        const std::int64_t d = flat ? 1 : std::abs(std::int64_t(up) - lp);
        if (!flat && (std::abs(std::int64_t(uw) - lw) * reach >= (1 << 23) || d >= (1 << 23)))
            return i;
        slope[p] = flat ? 0.0f : float(uw - lw);
        origin[p] = float(lp);
        divisor[p] = flat ? 1.0f : float(up - lp);
        base[p] = float(lw);
    }
    const int a = i & 1, b = a ^ 1;
    const __m128 s = _mm_setr_ps(slope[a], slope[b], slope[a], slope[b]);
    const __m128 o = _mm_setr_ps(origin[a], origin[b], origin[a], origin[b]);
    const __m128 d = _mm_setr_ps(divisor[a], divisor[b], divisor[a], divisor[b]);
    const __m128i w = _mm_cvttps_epi32(_mm_setr_ps(base[a], base[b], base[a], base[b]));
    __m128 j = _mm_setr_ps(float(i), float(i + 1), float(i + 2), float(i + 3));
    const __m128 four = _mm_set1_ps(4.0f);
    for (; i + 4 <= end; i += 4) {
        const __m128 q = _mm_div_ps(_mm_mul_ps(s, _mm_sub_ps(j, o)), d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(centres + i), _mm_add_epi32(w, _mm_cvttps_epi32(q)));
        j = _mm_add_ps(j, four);
    }
    return i;
}
#endif

// The centre weights of pixels [0, width) from the knot table, as TableCentre gives them: per
// pair of knots, four pixels a step where the knots allow, else each parity's pixels stepped
// from the first.
void TableCentres(const std::uint32_t* table, int width, std::int32_t* centres) {
    int pair = 1;
    for (int i = 0; i < width;) {
        while (i >= int(table[2 * pair] & 0xFFFF))
            ++pair;
        const int end = std::min(width, int(table[2 * pair] & 0xFFFF));
#if defined(__SSE2__)
        {
            const int done = TableCentresSse2(table + 2 * (pair - 1), table + 2 * pair, i, end, centres);
            // The last few pixels of the knot pair, as TableCentre computes them.
            if (done > i) {
                for (int j = done; j < end; ++j) {
                    const std::uint32_t lower = table[2 * (pair - 1) + (j & 1)], upper = table[2 * pair + (j & 1)];
                    const std::int32_t lp = std::int32_t(lower & 0xFFFF), up = std::int32_t(upper & 0xFFFF);
                    const std::int32_t lw = std::int32_t(lower >> 16), uw = std::int32_t(upper >> 16);
                    centres[j] = up == lp ? lw : lw + (uw - lw) * (j - lp) / (up - lp);
                }
                i = end;
                continue;
            }
        }
#endif
        for (int p = 0; p < 2; ++p) {
            const int first = i + ((i & 1) != p ? 1 : 0);
            if (first >= end)
                continue;
            KnotInterpolation k;
            k.Start(table[2 * (pair - 1) + p], table[2 * pair + p], first);
            if (k.flat) {
                for (int j = first; j < end; j += 2)
                    centres[j] = k.lw;
                continue;
            }
            for (int j = first; j < end; j += 2) {
                centres[j] = k.Value();
                k.Next();
            }
        }
        i = end;
    }
}

// One pixel of the row: the weighted sum with the parity's weights, which then advance.
template <bool kBoosted>
[[gnu::always_inline]] inline std::uint16_t DiffusionPixel(ParityWeights& p, std::int32_t centreWeight, int here,
                                                            int left, int right, const std::uint16_t* above,
                                                            const std::uint16_t* below, int i, int shift) {
    const std::int32_t side = p.side >> 16;
    std::int64_t e = std::int64_t(centreWeight) * here + std::int64_t(side) * (left + right);
    if (above)
        e += kBoosted ? Boosted(p.above >> 16, p.boost, above[i], here, shift) : std::int64_t(p.above >> 16) * above[i];
    if (below)
        e += kBoosted ? Boosted(p.below >> 16, p.boost, below[i], here, shift) : std::int64_t(p.below >> 16) * below[i];
    p.Advance();
    return Finish(e, shift);
}

// The same sums with the table's centre weights worked out first and the two parities' weights
// kept apart: pixels in pairs.
template <bool kBoosted>
void DiffusionRow(const DiffusionWeights& w, const std::uint16_t* c, std::uint16_t* out, const std::uint16_t* above,
                  const std::uint16_t* below, int width, int shift, const std::uint32_t* table) {
    if (width < 4) {
        DiffusionRowReference<kBoosted>(w, c, out, above, below, width, shift, table);
        return;
    }
    ParityWeights even =
        Start(w.aboveEven, w.belowEven, w.sideEven, w.verticalStepEven, w.sideStepEven, w.centreEven, w.boostEven);
    ParityWeights odd = Start(w.aboveOdd, w.belowOdd, w.sideOdd, w.verticalStepOdd, w.sideStepOdd, w.centreOdd, w.boostOdd);
    thread_local std::vector<std::int32_t> centres;
    if (table) {
        if (centres.size() < std::size_t(width))
            centres.resize(std::size_t(width));
        TableCentres(table, width, centres.data());
    }
    const std::int32_t* cw = table ? centres.data() : nullptr;
    // Output may alias the centre row: keep the previous centre sample aside. The row ends
    // have no outer neighbour (0).
    int previous = 0;
    int i = 0;
    if constexpr (!kBoosted) {
        DiffusionVectorJob job{&w, c, out, above, below, width, shift, cw, 0};
        i = CorrectLensDiffusionRowSSE2(job);
        if (i > 0) {
            even.Advance(i / 2);
            odd.Advance(i / 2);
            previous = job.previous;
        }
    }
    for (; i + 2 < width; i += 2) {
        const int a = c[i], b = c[i + 1], next = c[i + 2];
        out[i] = DiffusionPixel<kBoosted>(even, cw ? cw[i] : even.centre, a, previous, b, above, below, i, shift);
        out[i + 1] = DiffusionPixel<kBoosted>(odd, cw ? cw[i + 1] : odd.centre, b, a, next, above, below, i + 1, shift);
        previous = b;
    }
    for (; i < width; ++i) {
        ParityWeights& p = (i & 1) ? odd : even;
        const int here = c[i];
        const int right = i + 1 < width ? c[i + 1] : 0;
        out[i] = DiffusionPixel<kBoosted>(p, cw ? cw[i] : p.centre, here, previous, right, above, below, i, shift);
        previous = here;
    }
}

std::int32_t LevelAt(const std::int16_t* set, int r, int n) {
    const std::int32_t t = set[0], m = set[1], b = set[2];
    return t + (4 * m - 3 * t - b) * r / n - ((-2 * (t - 2 * m + b) * r / n) * r / n);
}

}  // namespace

bool DiffusionWeightsFitRow(const DiffusionWeights& w, int width) {
    // Each accumulator moves linearly from its start to its value after the parity's last
    // pixel, so both ends inside the 32-bit range keep every step inside it.
    const auto fits = [](std::int16_t start, std::int16_t step, std::int64_t steps) {
        const std::int64_t end = std::int64_t(start) * 65536 + steps * step;
        return end >= INT32_MIN && end <= INT32_MAX;
    };
    const std::int64_t even = (std::int64_t(std::max(width, 0)) + 1) / 2, odd = std::max(width, 0) / 2;
    return fits(w.aboveEven, w.verticalStepEven, even) && fits(w.belowEven, w.verticalStepEven, even) &&
           fits(w.sideEven, w.sideStepEven, even) && fits(w.aboveOdd, w.verticalStepOdd, odd) &&
           fits(w.belowOdd, w.verticalStepOdd, odd) && fits(w.sideOdd, w.sideStepOdd, odd);
}

namespace {

// A row whose weights leave their range passes unchanged.
bool RefuseRow(const DiffusionWeights& weights, const std::uint16_t* centre, std::uint16_t* out, int width) {
    if (DiffusionWeightsFitRow(weights, width))
        return false;
    if (out != centre && width > 0)
        std::memmove(out, centre, std::size_t(width) * sizeof *out);
    return true;
}

} // namespace

bool CorrectLensDiffusionRow(const DiffusionWeights& weights, const std::uint16_t* centre, std::uint16_t* out,
                             const std::uint16_t* above, const std::uint16_t* below, int width, int shift,
                             const std::uint32_t* centreTable) {
    if (RefuseRow(weights, centre, out, width))
        return false;
    DiffusionRow<false>(weights, centre, out, above, below, width, shift, centreTable);
    return true;
}

bool CorrectLensDiffusionRowBoosted(const DiffusionWeights& weights, const std::uint16_t* centre, std::uint16_t* out,
                                    const std::uint16_t* above, const std::uint16_t* below, int width, int shift,
                                    const std::uint32_t* centreTable) {
    if (RefuseRow(weights, centre, out, width))
        return false;
    DiffusionRow<true>(weights, centre, out, above, below, width, shift, centreTable);
    return true;
}

bool CorrectLensDiffusionRowReference(bool boosted, const DiffusionWeights& weights, const std::uint16_t* centre,
                                      std::uint16_t* out, const std::uint16_t* above, const std::uint16_t* below,
                                      int width, int shift, const std::uint32_t* centreTable) {
    if (RefuseRow(weights, centre, out, width))
        return false;
    if (boosted)
        DiffusionRowReference<true>(weights, centre, out, above, below, width, shift, centreTable);
    else
        DiffusionRowReference<false>(weights, centre, out, above, below, width, shift, centreTable);
    return true;
}

void ApplyDiffusionLevels(int row, int rowCount, DiffusionWeights& weights, const std::int16_t levels[9]) {
    if (rowCount <= 0)
        return;
    const std::int16_t* evenSet = (row & 1) ? levels : levels + 3;
    const std::int16_t* oddSet = (row & 1) ? levels + 3 : levels + 6;
    weights.belowEven = std::int16_t(std::uint16_t(weights.belowEven) - std::uint16_t(LevelAt(evenSet, row, rowCount)));
    weights.belowOdd = std::int16_t(std::uint16_t(weights.belowOdd) - std::uint16_t(LevelAt(oddSet, row, rowCount)));
}
