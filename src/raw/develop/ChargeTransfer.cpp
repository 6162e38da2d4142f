#include "raw/develop/ChargeTransfer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/SystemHelpers.h"
#include "raw/develop/RawCorrectionContext.h"
#include "raw/develop/SensorCorrectionTables.h"

namespace {

constexpr std::uint32_t kSaturationLevel = 65280;

// Integer division by a divisor fixed for a row, truncating toward zero like `/`, through a
// multiply by the reciprocal and one correction step (exact for numerators below 2^52).
class CRowDivider {
public:
    CRowDivider() = default;
    explicit CRowDivider(std::int64_t divisor)
        : m_divisor(divisor > 0 ? divisor : 1), m_inverse(1.0 / static_cast<double>(m_divisor)) {}
    // Without branches: the rounding of the multiply makes the correction's direction random.
    std::int64_t Divide(std::int64_t n) const {
        const std::int64_t sign = n >> 63;  // 0 or -1
        const std::int64_t a = (n ^ sign) - sign;
        auto q = static_cast<std::int64_t>(static_cast<double>(a) * m_inverse);
        const std::int64_t r = a - q * m_divisor;
        q += static_cast<std::int64_t>(r >= m_divisor) - static_cast<std::int64_t>(r < 0);
        return (q ^ sign) - sign;
    }

private:
    std::int64_t m_divisor = 1;
    double m_inverse = 1.0;
};

// A charge-loss curve with its slopes already multiplied by the row and scaled by the height.
struct RowCurve {
    std::int64_t knee1 = kKneeUnset, knee2 = kKneeUnset;
    std::int64_t slope1 = 0, slope2 = 0, slope3 = 0;
    CRowDivider byKnee1, byMiddle, byTop;
};

RowCurve MakeRowCurve(std::int64_t row, int heightShift, std::int32_t k1, std::int32_t k2, std::int32_t s1,
                      std::int32_t s2, std::int32_t s3) {
    RowCurve curve;
    curve.knee1 = k1;
    curve.knee2 = k2;
    curve.slope1 = (row * s1) >> heightShift;
    curve.slope2 = (row * s2) >> heightShift;
    curve.slope3 = (row * s3) >> heightShift;
    curve.byKnee1 = CRowDivider(k1);
    curve.byMiddle = CRowDivider(static_cast<std::int64_t>(k2) - k1);
    curve.byTop = CRowDivider(65536 - static_cast<std::int64_t>(k2));
    return curve;
}

// The loss factor (1.15) of a pixel value on a curve. Each divisor is positive wherever its
// branch is reached.
std::int64_t CurveFactor(const RowCurve& curve, std::int64_t t) {
    if (t < curve.knee1)
        return curve.byKnee1.Divide(curve.slope1 * t);
    if (t < curve.knee2)
        return curve.slope1 + curve.byMiddle.Divide((curve.slope2 - curve.slope1) * (t - curve.knee1));
    return 65536 - curve.knee2 > 0 ? curve.slope2 + curve.byTop.Divide((curve.slope3 - curve.slope2) * (t - curve.knee2))
                                   : curve.slope2;
}

std::int64_t ClampLoss(std::int64_t loss) {
    return std::clamp<std::int64_t>(loss, 0, 65535);
}

// Walks the zones of a model along a row in increasing column order, keeping the row
// curves of the current zone and the next one.
class CZoneWalker {
public:
    CZoneWalker(const SensorModel& model, std::int64_t row, int heightShift)
        : m_model(model), m_row(row), m_heightShift(heightShift) {
        if (model.zoneCount <= 1 || !model.zoneStart)
            m_single = MakeRowCurve(row, heightShift, model.segmentKnee1, model.segmentKnee2, model.segmentSlope1,
                                    model.segmentSlope2, model.segmentSlope3);
    }

    std::int64_t Loss(int column, std::int64_t t) {
        const SensorModel& m = m_model;
        if (m.zoneCount <= 1 || !m.zoneStart) {
            if (m.segmentKnee2 == 1)
                return ClampLoss(((((m_row * m.segmentSlope1) >> m_heightShift) * t) >> 15));
            return ClampLoss((t * CurveFactor(m_single, t)) >> 15);
        }
        Seek(column);
        std::int64_t factor = CurveFactor(m_current, t);
        if (m_zone + 1 < m.zoneCount) {
            const std::int64_t offset = column - m.zoneStart[m_zone];
            if (m_span > 0 && offset > 0)
                factor += m_bySpan.Divide((CurveFactor(m_next, t) - factor) * std::min(offset, m_span));
        }
        return ClampLoss((t * factor) >> 15);
    }

private:
    void Seek(int column) {
        const SensorModel& m = m_model;
        int zone = m_zone < 0 || column < m.zoneStart[std::max(m_zone, 0)] ? 0 : m_zone;
        while (zone + 1 < m.zoneCount && m.zoneStart[zone + 1] <= column)
            ++zone;
        if (zone == m_zone)
            return;
        m_zone = zone;
        m_current = ZoneCurve(zone);
        if (zone + 1 < m.zoneCount) {
            m_next = ZoneCurve(zone + 1);
            m_span = static_cast<std::int64_t>(m.zoneStart[zone + 1]) - m.zoneStart[zone];
            m_bySpan = CRowDivider(m_span);
        }
    }

    RowCurve ZoneCurve(int z) const {
        const SensorModel& m = m_model;
        return MakeRowCurve(m_row, m_heightShift, m.zoneKnee1[z], m.zoneKnee2[z], m.zoneSlope1[z], m.zoneSlope2[z],
                            m.zoneSlope3[z]);
    }

    const SensorModel& m_model;
    std::int64_t m_row;
    int m_heightShift;
    RowCurve m_single;
    RowCurve m_current, m_next;
    std::int64_t m_span = 0;
    CRowDivider m_bySpan;
    int m_zone = -1;
};

// Takes `loss` from the next-row pixel `u`, never more than it holds.
std::int64_t TakeFromNext(std::int64_t loss, std::uint16_t& u, IRawFrameOwner* owner, int row, int column) {
    if (loss > u) {
        if (u >= kSaturationLevel && owner)
            owner->MarkSaturatedPixel(row, column);
        loss = u;
    }
    u = static_cast<std::uint16_t>(u - loss);
    return loss;
}

std::uint16_t StoreLimited(std::int64_t value) {
    return value >= 65535 ? std::uint16_t{65534} : static_cast<std::uint16_t>(std::max<std::int64_t>(value, 0));
}

// Block index and fraction of a row or column position on the level-gain grid.
void BlockPosition(int position, int origin, int shift, int blocks, int* block, int* fraction) {
    const int d = position - origin - (1 << shift);
    if (d < 0 || blocks <= 0) {
        *block = 0;
        *fraction = 0;
        return;
    }
    *block = d >> shift;
    *fraction = d & ((1 << shift) - 1);
    if (*block >= blocks - 1) {
        *block = std::max(blocks - 1, 0);
        *fraction = 0;
    }
}

// Moves from gain a toward gain b by num / den, in unsigned arithmetic, so that the result
// always lies between the two.
std::uint32_t Toward(std::uint32_t a, std::uint32_t b, std::uint32_t num, std::uint32_t den) {
    return b >= a ? a + (b - a) * num / den : a - (a - b) * num / den;
}
std::uint32_t TowardShift(std::uint32_t a, std::uint32_t b, std::uint32_t num, int shift) {
    return b >= a ? a + (((b - a) * num) >> shift) : a - (((a - b) * num) >> shift);
}

std::int32_t Bilinear(const std::uint16_t* table, const SensorModel& m, int perBlock, int index, int blockX,
                      int blockY, int fractionX, int fractionY, int channel) {
    const int bx1 = std::min(blockX + 1, m.blocksX - 1);
    const int by1 = std::min(blockY + 1, m.blocksY - 1);
    auto at = [&](int by, int bx) -> std::int32_t {
        return table[(static_cast<std::size_t>(by * m.blocksX + bx) * perBlock + index) * 4 + channel];
    };
    const std::int32_t left = at(blockY, blockX) + (((at(by1, blockX) - at(blockY, blockX)) * fractionY) >> m.blockShift);
    const std::int32_t right = at(blockY, bx1) + (((at(by1, bx1) - at(blockY, bx1)) * fractionY) >> m.blockShift);
    return left + (((right - left) * fractionX) >> m.blockShift);
}

// The 1.15 level gain of a pixel value from the gains of its steps (`stepGain(s)`).
template <typename StepGain>
std::uint32_t GainForLevel(const SensorModel& m, std::uint32_t p, int channel, StepGain stepGain) {
    if (m.levelShift != 0) {
        const int shift = m.levelShift;
        const std::uint32_t t = p >> shift;
        if (t == 0)
            return TowardShift(0x8000, stepGain(0), p, shift);
        if (t < static_cast<std::uint32_t>(m.levelSteps))
            return Toward(stepGain(static_cast<int>(t - 1)), stepGain(static_cast<int>(t)), p - (t << shift),
                          (1u << shift) - 1);
        return stepGain(m.levelSteps - 1);
    }
    int i = 0;
    while (i < m.levelSteps && m.levelTable[static_cast<std::size_t>(i) * 4 + channel] < p)
        ++i;
    if (i >= m.levelSteps)
        return stepGain(m.levelSteps - 1);
    const std::uint32_t level = m.levelTable[static_cast<std::size_t>(i) * 4 + channel];
    if (level == p)
        return stepGain(i);
    if (i == 0)
        return level ? Toward(0x8000, stepGain(0), p, level) : stepGain(0);
    const std::uint32_t below = m.levelTable[static_cast<std::size_t>(i - 1) * 4 + channel];
    return level > below ? Toward(stepGain(i - 1), stepGain(i), p - below, level - below) : stepGain(i);
}

bool HasLevelGains(const SensorModel* m) {
    return m && m->levelGains && m->levelSteps > 0 && m->blocksX > 0 && m->blocksY > 0 && m->blockShift >= 0 &&
           m->blockShift < 24 && (m->levelShift != 0 || m->levelTable);
}

// The levelShift 12 loop, with the step width as a constant.
template <int kShift>
void LevelGainPixels(std::uint16_t* pixels, int first, int end, int row, const SensorModel& m, const std::int32_t* rg) {
    const int steps = m.levelSteps;
    const int rowChannel = (row & 1) * 2;
    for (int column = first; column < end; ++column) {
        {
            int bx = 0, fx = 0;
            BlockPosition(column, m.originX, m.blockShift, m.blocksX, &bx, &fx);
            const int bx1 = std::min(bx + 1, m.blocksX - 1);
            const std::int32_t* left = rg + static_cast<std::size_t>(bx) * steps * 4;
            const std::int32_t* right = rg + static_cast<std::size_t>(bx1) * steps * 4;
            const int channel = rowChannel + (column & 1);
            auto stepGain = [&](int s) -> std::uint32_t {
                const std::int32_t a = left[s * 4 + channel];
                return static_cast<std::uint32_t>(a + (((right[s * 4 + channel] - a) * fx) >> m.blockShift));
            };
            const std::uint32_t p = pixels[column];
            std::uint32_t gain;
            if constexpr (kShift != 0) {
                const std::uint32_t t = p >> kShift;
                if (t == 0)
                    gain = TowardShift(0x8000, stepGain(0), p, kShift);
                else if (t < static_cast<std::uint32_t>(steps))
                    gain = Toward(stepGain(static_cast<int>(t - 1)), stepGain(static_cast<int>(t)), p - (t << kShift),
                                  (1u << kShift) - 1);
                else
                    gain = stepGain(steps - 1);
            } else {
                gain = GainForLevel(m, p, channel, stepGain);
            }
            const std::uint64_t product = static_cast<std::uint64_t>(gain) * p;
            pixels[column] = product >= 0x7FFF8000u ? std::uint16_t{65534} : static_cast<std::uint16_t>(product >> 15);
        }
    }
}

// The charge a pixel keeps and gives once its loss is known: the odd pixels of the
// row/column pattern lose the coupling share of the next-row pixel, the loss is taken from
// the next row, and `lost` (what the pixel took from its right-hand neighbour) is added.
void FinishTransferPixel(std::uint16_t* pixels, std::uint16_t* next, int row, int a, std::int64_t t, std::int64_t loss,
                         std::int64_t coupling, std::int64_t lost, IRawFrameOwner* owner) {
    std::int64_t w = t;
    std::int64_t v = loss;
    if (next) {
        if (((row + a) & 1) != 0)
            w = std::max<std::int64_t>(t - ((coupling * next[a]) >> 16), 0);
        v = TakeFromNext(v, next[a], owner, row + 1, a);
    }
    pixels[a] = StoreLimited(w + v + lost);
}

// The horizontal loss chain of a stretch [first, end) of a row: each pixel gives (h x t) >> 20
// of its value t (as left by the pixel before it) to its left-hand neighbour, h growing by
// `step` a column. Runs before the rest of the stretch is corrected, which then reads each
// pixel's t in place. Returns what the stretch's last pixel takes from the column after it.
std::int64_t RunHorizontalChain(std::uint16_t* pixels, int first, int end, std::int64_t h, std::int64_t step) {
    std::int64_t t = pixels[first];
    for (int a = first; a + 1 < end; ++a, h += step) {
        const std::int64_t x = pixels[a + 1];
        t = std::max<std::int64_t>(x - ((h * t) >> 20), 0);
        pixels[a + 1] = static_cast<std::uint16_t>(t);
    }
    return (h * t) >> 20;
}

// The vector forms compute in double lanes: every product and quotient stays below 2^53, so
// products are exact and a quotient truncated toward zero (or floored) equals the integer
// division's. The bounds below keep them there; other tables go through the plain code.
constexpr std::int64_t kLaneValueLimit = std::int64_t{1} << 26;

bool FitsLanes(const RowCurve& curve) {
    auto small = [](std::int64_t v) { return v > -kLaneValueLimit && v < kLaneValueLimit; };
    return small(curve.knee1) && small(curve.knee2) && small(curve.slope1) && small(curve.slope2) &&
           small(curve.slope3);
}

#if defined(__x86_64__)
// The horizontal chain in 32-bit lanes, by sweeps: each sweep computes every pixel from the
// previous sweep's value of the pixel before it, starting from the pixels as they are. Once
// a sweep changes nothing, every pixel follows from the one before it as the serial chain
// computes it, and the chain has only that one solution. A change moves the next pixel by
// h / 2^20 of itself (well under one part in 30 here), so a few sweeps settle a row. After
// the last sweep allowed, the pixels before the first one it changed are settled (each
// follows from a settled one), and the serial chain goes on from there.
std::int32_t* ChainScratch(std::size_t values) {
    thread_local std::vector<std::int32_t> scratch;
    if (scratch.size() < values)
        scratch.resize(values);
    return scratch.data();
}

__attribute__((target("avx2"))) inline __m256i LanesAt(const std::int32_t* v, int i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
}

__attribute__((target("avx2"))) std::int64_t RunHorizontalChainLanes(std::uint16_t* pixels, int first, int end,
                                                                     std::int64_t h, std::int64_t step) {
    constexpr int kMaxSweeps = 12;
    const int n = end - first;
    // h x t must stay below 2^31 for the 32-bit products.
    if (n < 32 || h < 0 || step <= 0 || h + static_cast<std::int64_t>(n) * step >= 32768)
        return RunHorizontalChain(pixels, first, end, h, step);
    std::int32_t* x = ChainScratch(static_cast<std::size_t>(n) * 3);
    std::int32_t* newer = x + n;
    std::int32_t* older = newer + n;
    for (int i = 0; i < n; ++i)
        x[i] = newer[i] = pixels[first + i];
    older[0] = x[0];
    const __m256i zero = _mm256_setzero_si256();
    const __m256i hStart = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int>(h)),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int>(step))));
    const __m256i hStep = _mm256_set1_epi32(static_cast<int>(8 * step));
    bool settled = false;
    for (int sweep = 0; sweep < kMaxSweeps && !settled; ++sweep) {
        std::swap(newer, older);
        __m256i hv = hStart;  // h of pixel i - 1 for lane i
        __m256i changed = zero;
        int i = 1;
        for (; i + 8 <= n; i += 8) {
            const __m256i lost = _mm256_srli_epi32(_mm256_mullo_epi32(hv, LanesAt(older, i - 1)), 20);
            const __m256i t = _mm256_max_epi32(_mm256_sub_epi32(LanesAt(x, i), lost), zero);
            changed = _mm256_or_si256(changed, _mm256_xor_si256(t, LanesAt(older, i)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(newer + i), t);
            hv = _mm256_add_epi32(hv, hStep);
        }
        bool tailChanged = false;
        for (; i < n; ++i) {
            const std::int64_t hi = h + (i - 1) * step;
            newer[i] = static_cast<std::int32_t>(std::max<std::int64_t>(x[i] - ((hi * older[i - 1]) >> 20), 0));
            tailChanged |= newer[i] != older[i];
        }
        settled = !tailChanged && _mm256_testz_si256(changed, changed);
    }
    if (!settled) {
        int i = 1;
        while (i < n && newer[i] == older[i])
            ++i;
        for (; i < n; ++i)
            newer[i] = static_cast<std::int32_t>(
                std::max<std::int64_t>(x[i] - (((h + (i - 1) * step) * newer[i - 1]) >> 20), 0));
    }
    for (int i = 1; i < n; ++i)
        pixels[first + i] = static_cast<std::uint16_t>(newer[i]);
    return ((h + (n - 1) * step) * newer[n - 1]) >> 20;
}

// A row curve in four double lanes: for each of its three branches the base, the slope, the
// knee the slope starts at and the divisor (the top branch's slope is 0 where 65536 - knee 2
// is not positive, so the factor stays at slope 2 there).
struct CurveLanes {
    __m256d knee1, knee2;
    __m256d base2, base3;
    __m256d slope1, slope2, slope3;
    __m256d divisor1, divisor2, divisor3;
};

__attribute__((target("avx2"))) CurveLanes MakeCurveLanes(const RowCurve& c) {
    const bool top = 65536 - c.knee2 > 0;
    CurveLanes l;
    l.knee1 = _mm256_set1_pd(static_cast<double>(c.knee1));
    l.knee2 = _mm256_set1_pd(static_cast<double>(c.knee2));
    l.base2 = _mm256_set1_pd(static_cast<double>(c.slope1));
    l.base3 = _mm256_set1_pd(static_cast<double>(c.slope2));
    l.slope1 = _mm256_set1_pd(static_cast<double>(c.slope1));
    l.slope2 = _mm256_set1_pd(static_cast<double>(c.slope2 - c.slope1));
    l.slope3 = _mm256_set1_pd(top ? static_cast<double>(c.slope3 - c.slope2) : 0.0);
    l.divisor1 = _mm256_set1_pd(static_cast<double>(c.knee1 > 0 ? c.knee1 : 1));
    l.divisor2 = _mm256_set1_pd(static_cast<double>(c.knee2 - c.knee1 > 0 ? c.knee2 - c.knee1 : 1));
    l.divisor3 = _mm256_set1_pd(static_cast<double>(top ? 65536 - c.knee2 : 1));
    return l;
}

// A constant factor: every t lies on the top branch, whose slope is 0.
__attribute__((target("avx2"))) CurveLanes ConstantCurveLanes(std::int64_t factor) {
    RowCurve c;
    c.knee1 = c.knee2 = -kLaneValueLimit;
    c.slope1 = c.slope2 = c.slope3 = factor;
    return MakeCurveLanes(c);
}

__attribute__((target("avx2"))) inline __m256d CurveFactorLanes(const CurveLanes& c, __m256d t) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d below1 = _mm256_cmp_pd(t, c.knee1, _CMP_LT_OQ);
    const __m256d below2 = _mm256_cmp_pd(t, c.knee2, _CMP_LT_OQ);
    const __m256d base = _mm256_blendv_pd(_mm256_blendv_pd(c.base3, c.base2, below2), zero, below1);
    const __m256d slope = _mm256_blendv_pd(_mm256_blendv_pd(c.slope3, c.slope2, below2), c.slope1, below1);
    const __m256d knee = _mm256_blendv_pd(_mm256_blendv_pd(c.knee2, c.knee1, below2), zero, below1);
    const __m256d divisor = _mm256_blendv_pd(_mm256_blendv_pd(c.divisor3, c.divisor2, below2), c.divisor1, below1);
    const __m256d q = _mm256_div_pd(_mm256_mul_pd(slope, _mm256_sub_pd(t, knee)), divisor);
    return _mm256_add_pd(base, _mm256_round_pd(q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}

// What a stretch [from, to) of one zone needs: its curve, the next zone's curve where the
// factor moves toward it over `span` columns from `zoneStart`, and the row's constants.
struct TransferStretch {
    const CurveLanes* current = nullptr;
    const CurveLanes* following = nullptr;
    double zoneStart = 0.0, span = 1.0;
    std::int64_t firstColumn = 0, horizontalLoss = 0, coupling = 0;
    int row = 0;
};

// Four pixels a step over [from, to), each with a right-hand neighbour in the row.
__attribute__((target("avx2"))) void TransferLanes(std::uint16_t* pixels, std::uint16_t* next, int from, int to,
                                                   const TransferStretch& s, IRawFrameOwner* owner) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d lossLimit = _mm256_set1_pd(65535.0);
    const __m256d storeLimit = _mm256_set1_pd(65534.0);
    const __m256d saturation = _mm256_set1_pd(static_cast<double>(kSaturationLevel));
    const __m256d by15 = _mm256_set1_pd(1.0 / 32768.0);
    const __m256d by16 = _mm256_set1_pd(1.0 / 65536.0);
    const __m256d by20 = _mm256_set1_pd(1.0 / 1048576.0);
    const __m256d coupling = _mm256_set1_pd(static_cast<double>(s.coupling));
    const __m256d zoneStart = _mm256_set1_pd(s.zoneStart);
    const __m256d span = _mm256_set1_pd(s.span);
    const __m256d steps = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    const double hl = static_cast<double>(s.horizontalLoss);
    __m256d column = _mm256_add_pd(_mm256_set1_pd(from), steps);
    __m256d h = _mm256_mul_pd(_mm256_sub_pd(column, _mm256_set1_pd(static_cast<double>(s.firstColumn))),
                              _mm256_set1_pd(hl));
    const __m256d hStep = _mm256_set1_pd(4.0 * hl);
    const __m256d four = _mm256_set1_pd(4.0);
    // Lanes whose row + column is odd lose the coupling share.
    const __m256d odd = ((s.row + from) & 1) != 0 ? _mm256_castsi256_pd(_mm256_setr_epi64x(-1, 0, -1, 0))
                                                  : _mm256_castsi256_pd(_mm256_setr_epi64x(0, -1, 0, -1));
    for (int a = from; a + 4 <= to; a += 4) {
        const __m256d t =
            _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + a))));
        __m256d factor = CurveFactorLanes(*s.current, t);
        if (s.following) {
            const __m256d toward = CurveFactorLanes(*s.following, t);
            const __m256d offset = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(column, zoneStart), zero), span);
            const __m256d q = _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(toward, factor), offset), span);
            factor = _mm256_add_pd(factor, _mm256_round_pd(q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        }
        const __m256d loss = _mm256_min_pd(
            _mm256_max_pd(_mm256_floor_pd(_mm256_mul_pd(_mm256_mul_pd(t, factor), by15)), zero), lossLimit);
        __m256d kept = t, given = loss;
        if (next) {
            const __m256d u = _mm256_cvtepi32_pd(
                _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(next + a))));
            const __m256d share = _mm256_floor_pd(_mm256_mul_pd(_mm256_mul_pd(coupling, u), by16));
            kept = _mm256_blendv_pd(t, _mm256_max_pd(_mm256_sub_pd(t, share), zero), odd);
            given = _mm256_min_pd(loss, u);
            if (owner) {
                const int marks = _mm256_movemask_pd(
                    _mm256_and_pd(_mm256_cmp_pd(loss, u, _CMP_GT_OQ), _mm256_cmp_pd(u, saturation, _CMP_GE_OQ)));
                for (int j = 0; j < 4; ++j)
                    if (marks & (1 << j))
                        owner->MarkSaturatedPixel(s.row + 1, a + j);
            }
            const __m128i left = _mm256_cvttpd_epi32(_mm256_sub_pd(u, given));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(next + a), _mm_packus_epi32(left, left));
        }
        const __m256d lost = _mm256_floor_pd(_mm256_mul_pd(_mm256_max_pd(_mm256_mul_pd(h, t), zero), by20));
        const __m256d out =
            _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(_mm256_add_pd(kept, given), lost), zero), storeLimit);
        const __m128i stored = _mm256_cvttpd_epi32(out);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + a), _mm_packus_epi32(stored, stored));
        column = _mm256_add_pd(column, four);
        h = _mm256_add_pd(h, hStep);
    }
}

constexpr int kMaxLaneZones = 64;

// The row curves of a row in lanes (one per zone, or the single curve); false when a value
// of the model lies outside what the lanes compute exactly. The slopes grow with the row,
// so a model that fits its last row fits every row before it.
bool MakeRowLanes(const RawCorrectionContext& c, const SensorModel& m, int row, CurveLanes* lanes) {
    const bool zoned = m.zoneCount > 1 && m.zoneStart;
    if (c.width >= (1 << 20) || m.horizontalLoss <= -(1 << 10) || m.horizontalLoss >= (1 << 10) ||
        (zoned && m.zoneCount > kMaxLaneZones))
        return false;
    const std::int64_t r = row;
    if (zoned) {
        for (int z = 0; z < m.zoneCount; ++z) {
            const RowCurve curve = MakeRowCurve(r, c.heightShift, m.zoneKnee1[z], m.zoneKnee2[z], m.zoneSlope1[z],
                                                m.zoneSlope2[z], m.zoneSlope3[z]);
            if (!FitsLanes(curve))
                return false;
            if (lanes)
                lanes[z] = MakeCurveLanes(curve);
        }
    } else if (m.segmentKnee2 == 1) {
        const std::int64_t factor = (r * m.segmentSlope1) >> c.heightShift;
        if (factor <= -kLaneValueLimit || factor >= kLaneValueLimit)
            return false;
        if (lanes)
            lanes[0] = ConstantCurveLanes(factor);
    } else {
        const RowCurve single = MakeRowCurve(r, c.heightShift, m.segmentKnee1, m.segmentKnee2, m.segmentSlope1,
                                             m.segmentSlope2, m.segmentSlope3);
        if (!FitsLanes(single))
            return false;
        if (lanes)
            lanes[0] = MakeCurveLanes(single);
    }
    return true;
}

// The model road of columns [first, end) of a row whose corrected columns end at rowEnd,
// in vector lanes; false, changing nothing, when the model does not fit the lanes. A stretch
// after the row's first one starts by giving `carryIn` (what the column before it takes from
// its first pixel) and, when the row goes on after it, leaves in *carryOut what its last
// column takes from the next stretch's first pixel.
bool ChargeTransferRowLanes(RawCorrectionContext& c, const SensorModel& m, int row, int firstColumn, int first,
                            int end, int rowEnd, IRawFrameOwner* owner, std::int64_t carryIn = 0,
                            std::int64_t* carryOut = nullptr) {
    CurveLanes lanes[kMaxLaneZones];
    if (!MakeRowLanes(c, m, row, lanes))
        return false;
    const bool zoned = m.zoneCount > 1 && m.zoneStart;

    std::uint16_t* pixels = c.image + static_cast<std::int64_t>(row) * c.width;
    std::uint16_t* next = row + 1 < c.height ? pixels + c.width : nullptr;
    const std::int64_t hl = m.horizontalLoss;
    if (carryIn > 0)
        pixels[first] = static_cast<std::uint16_t>(std::max<std::int64_t>(pixels[first] - carryIn, 0));
    if (carryOut)
        *carryOut = 0;
    if (hl > 0) {
        const std::int64_t carry =
            RunHorizontalChainLanes(pixels, first, end, (first - static_cast<std::int64_t>(firstColumn)) * hl, hl);
        if (carryOut && end < rowEnd)
            *carryOut = carry;
    }

    TransferStretch stretch;
    stretch.firstColumn = firstColumn;
    stretch.horizontalLoss = hl;
    stretch.coupling = (row & 1) ? m.oddRowCoupling : m.evenRowCoupling;
    stretch.row = row;
    CZoneWalker walker(m, row, c.heightShift);
    // The pixels the lanes leave: a stretch's last few and the row's last one.
    auto pixelByPixel = [&](int from, int to) {
        for (int a = from; a < to; ++a) {
            const std::int64_t t = pixels[a];
            const std::int64_t h = (a - static_cast<std::int64_t>(firstColumn)) * hl;
            const std::int64_t lost = a + 1 < rowEnd && h * t > 0xFFFFF ? (h * t) >> 20 : 0;
            FinishTransferPixel(pixels, next, row, a, t, walker.Loss(a, t), stretch.coupling, lost, owner);
        }
    };
    int a = first;
    int zone = 0;
    while (a < end) {
        int stop = end;
        if (zoned) {
            while (zone + 1 < m.zoneCount && m.zoneStart[zone + 1] <= a)
                ++zone;
            if (zone + 1 < m.zoneCount)
                stop = static_cast<int>(std::min<std::int64_t>(m.zoneStart[zone + 1], end));
            stretch.current = &lanes[zone];
            const std::int64_t span =
                zone + 1 < m.zoneCount ? static_cast<std::int64_t>(m.zoneStart[zone + 1]) - m.zoneStart[zone] : 0;
            stretch.following = span > 0 ? &lanes[zone + 1] : nullptr;
            stretch.zoneStart = m.zoneStart[zone];
            stretch.span = span > 0 ? static_cast<double>(span) : 1.0;
        } else {
            stretch.current = &lanes[0];
            stretch.following = nullptr;
        }
        const int laneEnd = a + (std::min(stop, rowEnd - 1) - a) / 4 * 4;
        if (laneEnd > a)
            TransferLanes(pixels, next, a, laneEnd, stretch, owner);
        pixelByPixel(std::max(laneEnd, a), stop);
        a = stop;
    }
    return true;
}

// The level gains of one row from per-block tables of its two channels: for block column
// bx, column parity q and level step t (the pixel's top four bits) entry (bx x 2 + q) x 16 + t
// holds the gains the pixel moves between (from, in tableFrom; toward, in tableTo), each as
// its block's value in the low half and the next block's in the high half.
void BuildLevelGainPairs(const SensorModel& m, int row, int blockFirst, int blockEnd, std::uint32_t* tableFrom,
                         std::uint32_t* tableTo) {
    int by = 0, fy = 0;
    BlockPosition(row, m.originY, m.blockShift, m.blocksY, &by, &fy);
    const int by1 = std::min(by + 1, m.blocksY - 1);
    const std::size_t perRow = static_cast<std::size_t>(m.blocksX) * m.levelSteps * 4;
    const std::uint16_t* top = m.levelGains.get() + static_cast<std::size_t>(by) * perRow;
    const std::uint16_t* bottom = m.levelGains.get() + static_cast<std::size_t>(by1) * perRow;
    const int steps = m.levelSteps;
    auto gain = [&](int bx, int s, int channel) -> std::uint32_t {
        const std::size_t k = (static_cast<std::size_t>(bx) * steps + s) * 4 + channel;
        return static_cast<std::uint32_t>(top[k] + (((static_cast<std::int32_t>(bottom[k]) - top[k]) * fy) >> m.blockShift));
    };
    for (int bx = blockFirst; bx < blockEnd; ++bx) {
        const int bx1 = std::min(bx + 1, m.blocksX - 1);
        for (int q = 0; q < 2; ++q) {
            const int channel = (row & 1) * 2 + q;
            std::uint32_t* from = tableFrom + (static_cast<std::size_t>(bx) * 2 + q) * 16;
            std::uint32_t* to = tableTo + (static_cast<std::size_t>(bx) * 2 + q) * 16;
            std::uint32_t previous = 0x8000u | (0x8000u << 16);
            for (int t = 0; t < 16; ++t) {
                const int s = std::min(t, steps - 1);
                const std::uint32_t pair = gain(bx, s, channel) | (gain(bx1, s, channel) << 16);
                from[t] = t < steps ? previous : pair;
                to[t] = pair;
                previous = pair;
            }
        }
    }
}

// The 1.15 level gain of pixel p of step t between gains a and b: by (p mod 4096) / 4096 of
// the way from step 0's unity gain, by (p mod 4096) / 4095 between later steps. x / 4095 for
// 0 <= x <= 65535 x 4095 is (x + ((x + (x >> 12)) >> 12) + 1) >> 12: with x = 4095q + r
// (0 <= r < 4095) and k = ceil((q - r) / 4096) in [0, 16], x + (x >> 12) = 4096q + r - k,
// whose >> 12 is q less 1 when r < k; the sum is then 4096q + r + 1 less that 1, whose
// remainder by 4096 lies in [0, 4095], so >> 12 gives q.
inline std::uint32_t DivideBy4095(std::uint32_t x) {
    return (x + ((x + (x >> 12)) >> 12) + 1) >> 12;
}

inline std::uint16_t LevelGainPixel(std::uint32_t p, int column, const SensorModel& m, const std::uint32_t* tableFrom,
                                    const std::uint32_t* tableTo) {
    int bx = 0, fx = 0;
    BlockPosition(column, m.originX, m.blockShift, m.blocksX, &bx, &fx);
    const std::size_t k = (static_cast<std::size_t>(bx) * 2 + (column & 1)) * 16 + (p >> 12);
    auto between = [&](std::uint32_t pair) {
        const std::int32_t l = static_cast<std::int32_t>(pair & 0xFFFF), r = static_cast<std::int32_t>(pair >> 16);
        return l + (((r - l) * fx) >> m.blockShift);
    };
    const std::int32_t a = between(tableFrom[k]), b = between(tableTo[k]);
    const std::uint32_t x = static_cast<std::uint32_t>(b >= a ? b - a : a - b) * (p & 0xFFF);
    const std::uint32_t q = (p >> 12) == 0 ? x >> 12 : DivideBy4095(x);
    const std::uint32_t gain = static_cast<std::uint32_t>(b >= a ? a + static_cast<std::int32_t>(q) : a - static_cast<std::int32_t>(q));
    return static_cast<std::uint16_t>(std::min<std::uint32_t>((gain * p) >> 15, 65534u));
}

__attribute__((target("avx2"))) void LevelGainLanes(std::uint16_t* pixels, int first, int end, const SensorModel& m,
                                                    const std::uint32_t* tableFrom, const std::uint32_t* tableTo) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i low12 = _mm256_set1_epi32(0xFFF);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i resultLimit = _mm256_set1_epi32(65534);
    const __m128i blockShift = _mm_cvtsi32_si128(m.blockShift);
    const __m256i fractionMask = _mm256_set1_epi32((1 << m.blockShift) - 1);
    const __m256i lastBlock = _mm256_set1_epi32(std::max(m.blocksX - 1, 0));
    const __m256i beforeLast = _mm256_set1_epi32(m.blocksX - 2);
    const __m256i origin = _mm256_set1_epi32(m.originX + (1 << m.blockShift));
    const __m256i eight = _mm256_set1_epi32(8);
    __m256i column = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    int col = first;
    for (; col + 8 <= end; col += 8) {
        const __m256i p = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + col)));
        const __m256i t = _mm256_srli_epi32(p, 12);
        const __m256i d = _mm256_sub_epi32(column, origin);
        const __m256i before = _mm256_cmpgt_epi32(zero, d);
        __m256i bx = _mm256_sra_epi32(d, blockShift);
        __m256i fx = _mm256_and_si256(d, fractionMask);
        const __m256i last = _mm256_cmpgt_epi32(bx, beforeLast);
        bx = _mm256_andnot_si256(before, _mm256_blendv_epi8(bx, lastBlock, last));
        fx = _mm256_andnot_si256(_mm256_or_si256(before, last), fx);
        const __m256i parity = _mm256_and_si256(column, one);
        const __m256i index = _mm256_add_epi32(_mm256_slli_epi32(_mm256_add_epi32(_mm256_add_epi32(bx, bx), parity), 4), t);
        const __m256i fromPair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(tableFrom), index, 4);
        const __m256i toPair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(tableTo), index, 4);
        const __m256i fromL = _mm256_and_si256(fromPair, low16), fromR = _mm256_srli_epi32(fromPair, 16);
        const __m256i toL = _mm256_and_si256(toPair, low16), toR = _mm256_srli_epi32(toPair, 16);
        const __m256i a = _mm256_add_epi32(fromL, _mm256_sra_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(fromR, fromL), fx), blockShift));
        const __m256i b = _mm256_add_epi32(toL, _mm256_sra_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(toR, toL), fx), blockShift));
        const __m256i difference = _mm256_sub_epi32(b, a);
        const __m256i x = _mm256_mullo_epi32(_mm256_abs_epi32(difference), _mm256_and_si256(p, low12));
        const __m256i by4096 = _mm256_srli_epi32(x, 12);
        const __m256i by4095 = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(_mm256_add_epi32(x, by4096), 12)), one), 12);
        const __m256i q = _mm256_blendv_epi8(by4095, by4096, _mm256_cmpeq_epi32(t, zero));
        const __m256i gain = _mm256_add_epi32(a, _mm256_sign_epi32(q, difference));
        const __m256i r = _mm256_min_epu32(_mm256_srli_epi32(_mm256_mullo_epi32(gain, p), 15), resultLimit);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(r, r), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + col), _mm256_castsi256_si128(packed));
        column = _mm256_add_epi32(column, eight);
    }
    for (; col < end; ++col)
        pixels[col] = LevelGainPixel(pixels[col], col, m, tableFrom, tableTo);
}

// The scratch tables of the calling thread, grown as a model needs.
std::uint32_t* LevelGainScratch(std::size_t values) {
    thread_local std::vector<std::uint32_t> scratch;
    if (scratch.size() < values)
        scratch.resize(values);
    return scratch.data();
}

bool LevelGainRowLanes(SensorModel& m, std::uint16_t* pixels, int row, int first, int end) {
    if (m.levelShift != 12 || m.blockShift > 15 || m.blocksX > 32767)
        return false;
    const std::size_t half = static_cast<std::size_t>(m.blocksX) * 32;
    std::uint32_t* tables = LevelGainScratch(half * 2);
    // Only the block columns of [first, end) are needed.
    int blockFirst = 0, blockLast = 0, fraction = 0;
    BlockPosition(first, m.originX, m.blockShift, m.blocksX, &blockFirst, &fraction);
    BlockPosition(end - 1, m.originX, m.blockShift, m.blocksX, &blockLast, &fraction);
    BuildLevelGainPairs(m, row, blockFirst, blockLast + 1, tables, tables + half);
    LevelGainLanes(pixels, first, end, m, tables, tables + half);
    return true;
}
#endif

}  // namespace

bool HasTransferTables(const RawCorrectionContext* context) {
    return context->image && (context->sensorModel || context->columnGainTableA || context->columnGainTableB);
}

std::uint16_t EvaluateChargeLoss(int row, const RawCorrectionContext* context, int column, int level) {
    if (!context->sensorModel)
        return 0;
    CZoneWalker walker(*context->sensorModel, row, context->heightShift);
    return static_cast<std::uint16_t>(walker.Loss(column, std::clamp(level, 0, 65535)));
}

void CorrectChargeTransferRowReference(RawCorrectionContext* context, int row, int firstColumn, int columnCount,
                                       IRawFrameOwner* frameOwner) {
    RawCorrectionContext& c = *context;
    if (!HasTransferTables(context) || row < 0 || row >= c.height)
        return;
    const int first = std::max(firstColumn, 0);
    const int end = std::min(firstColumn + columnCount, c.width);
    std::uint16_t* pixels = c.image + static_cast<std::int64_t>(row) * c.width;
    std::uint16_t* next = row + 1 < c.height ? pixels + c.width : nullptr;
    if (c.sensorModel) {
        const SensorModel& m = *c.sensorModel;
        CZoneWalker walker(m, row, c.heightShift);
        const std::int64_t coupling = (row & 1) ? m.oddRowCoupling : m.evenRowCoupling;
        for (int a = first; a < end; ++a) {
            const std::int64_t t = pixels[a];
            std::int64_t v = walker.Loss(a, t);
            std::int64_t w = t;
            if (next) {
                if (((row + a) & 1) != 0)
                    w = std::max<std::int64_t>(t - ((coupling * next[a]) >> 16), 0);
                v = TakeFromNext(v, next[a], frameOwner, row + 1, a);
            }
            const std::int64_t h = static_cast<std::int64_t>(a - firstColumn) * m.horizontalLoss;
            if (h * t > 0xFFFFF && a + 1 < end) {
                const std::int64_t lost = (h * t) >> 20;
                pixels[a + 1] = static_cast<std::uint16_t>(std::max<std::int64_t>(pixels[a + 1] - lost, 0));
                v += lost;
            }
            pixels[a] = StoreLimited(w + v);
        }
        return;
    }
    ColumnGainTable* tableA = c.columnGainTableA.get();
    ColumnGainTable* tableB = c.columnGainTableB.get();
    const std::int64_t r = row;
    for (int a = first; a < end; ++a) {
        const std::int64_t t = pixels[a];
        std::int64_t e = 0, f = 0;
        if (tableA && t >= tableA->threshold)
            e = (t * ((r * EvaluateColumnGain(static_cast<int>(t), tableA, a)) >> c.heightShift)) >> 15;
        if (tableB && t >= tableB->threshold)
            f = (t * ((r * EvaluateColumnGain(static_cast<int>(t), tableB, a)) >> c.heightShift)) >> 15;
        if (next && e != 0)
            e = TakeFromNext(e, next[a], frameOwner, row + 1, a);
        pixels[a] = StoreLimited(t + e + f);
    }
}

std::uint16_t EvaluateColumnGain(int level, ColumnGainTable* table, int column) {
    ColumnGainTable& t = *table;
    const int count = t.levelCount;
    if (count <= 0 || t.zoneCount <= 0 || !t.levels || !t.gains)
        return 0;
    int i = t.cachedLevelIndex;
    if (i < 0 || i > count || (i > 0 && t.levels[i - 1] >= level))
        i = 0;
    while (i < count && t.levels[i] < level)
        ++i;
    t.cachedLevelIndex = i;

    // The zone and the fraction (num / den) toward the next zone.
    int zone = 0;
    std::int64_t num = 0, den = 1;
    if (t.zoneStarts) {
        zone = (t.cachedZone >= 0 && t.cachedZone < t.zoneCount && t.zoneStarts[t.cachedZone] <= column) ? t.cachedZone
                                                                                                           : 0;
        while (zone + 1 < t.zoneCount && t.zoneStarts[zone + 1] <= column)
            ++zone;
        t.cachedZone = zone;
        t.cachedZoneStart = t.zoneStarts[zone];
        if (zone + 1 < t.zoneCount) {
            den = std::max<std::int64_t>(t.zoneStarts[zone + 1] - t.zoneStarts[zone], 1);
            num = std::clamp<std::int64_t>(column - t.zoneStarts[zone], 0, den);
        }
    } else if (t.zoneWidth > 0) {
        const int offset = column - t.firstColumn;
        zone = std::clamp(offset / t.zoneWidth, 0, t.zoneCount - 1);
        if (zone + 1 < t.zoneCount) {
            den = t.zoneWidth;
            num = std::clamp<std::int64_t>(offset - static_cast<std::int64_t>(zone) * t.zoneWidth, 0, den);
        }
    }
    auto gainAt = [&](int z) -> std::int64_t {
        const std::uint16_t* g = t.gains.get() + static_cast<std::size_t>(z) * count;
        if (i == 0)
            return g[0];
        if (i >= count)
            return g[count - 1];
        const std::int64_t lo = t.levels[i - 1], hi = t.levels[i];
        if (hi <= lo)
            return g[i];
        return g[i - 1] + (static_cast<std::int64_t>(g[i]) - g[i - 1]) * (level - lo) / (hi - lo);
    };
    std::int64_t gain = gainAt(zone);
    if (num > 0)
        gain += (gainAt(zone + 1) - gain) * num / den;
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(gain, 0, 65535));
}

std::uint16_t LevelGainAt(int blockX, int step, const SensorModel* model, int blockY, int fractionX, int fractionY,
                          int channel) {
    return static_cast<std::uint16_t>(std::clamp(
        Bilinear(model->levelGains.get(), *model, model->levelSteps, step, blockX, blockY, fractionX, fractionY, channel),
        0, 65535));
}

std::uint16_t BlockGainAt(int blockX, int entry, const SensorModel* model, int blockY, int fractionX, int fractionY,
                          int channel) {
    return static_cast<std::uint16_t>(std::clamp(
        Bilinear(model->blockGains.get(), *model, model->levelCount, entry, blockX, blockY, fractionX, fractionY, channel),
        0, 65535));
}

void ApplyLevelGainRowReference(RawCorrectionContext* context, int row, int firstColumn, int columnCount) {
    RawCorrectionContext& c = *context;
    SensorModel* model = c.sensorModel.get();
    if (!c.image || !HasLevelGains(model) || row < 0 || row >= c.height)
        return;
    SensorModel& m = *model;
    const int first = std::max(firstColumn, 0);
    const int end = std::min(firstColumn + columnCount, c.width);
    if (first >= end)
        return;
    int by = 0, fy = 0;
    BlockPosition(row, m.originY, m.blockShift, m.blocksY, &by, &fy);
    const std::size_t perRow = static_cast<std::size_t>(m.blocksX) * m.levelSteps * 4;
    if (!m.rowGains)
        m.rowGains = std::make_unique<std::int32_t[]>(perRow);
    // The gains of every block column at this row, interpolated between the block rows once.
    const int by1 = std::min(by + 1, m.blocksY - 1);
    const std::uint16_t* top = m.levelGains.get() + static_cast<std::size_t>(by) * perRow;
    const std::uint16_t* bottom = m.levelGains.get() + static_cast<std::size_t>(by1) * perRow;
    for (std::size_t k = 0; k < perRow; ++k)
        m.rowGains[k] = top[k] + (((static_cast<std::int32_t>(bottom[k]) - top[k]) * fy) >> m.blockShift);
    std::uint16_t* pixels = c.image + static_cast<std::int64_t>(row) * c.width;
    if (m.levelShift == 12)
        LevelGainPixels<12>(pixels, first, end, row, m, m.rowGains.get());
    else
        LevelGainPixels<0>(pixels, first, end, row, m, m.rowGains.get());
}

void ShiftColumnGains(ColumnGainTable* table, double dB) {
    if (!table || table->state != kColumnTableLoaded)
        return;
    const double add = (dB + 150.0) * 22.5;
    const std::size_t n = static_cast<std::size_t>(table->zoneCount) * table->levelCount;
    for (std::size_t k = 0; k < n; ++k)
        table->gains[k] = static_cast<std::uint16_t>(std::clamp(table->gains[k] + add, 0.0, 65535.0));
    table->state = kColumnTableShifted;
}

double LevelGainFactorAt(int row, int column, const SensorModel* model, int level, int channel) {
    const SensorModel& m = *model;
    const std::uint32_t p = level > 900 ? static_cast<std::uint32_t>(level - 900) : 0;
    int by = 0, fy = 0, bx = 0, fx = 0;
    BlockPosition(row, m.originY, m.blockShift, m.blocksY, &by, &fy);
    BlockPosition(column, m.originX, m.blockShift, m.blocksX, &bx, &fx);
    auto stepGain = [&](int s) -> std::uint32_t { return LevelGainAt(bx, s, model, by, fx, fy, channel); };
    return GainForLevel(m, std::min<std::uint32_t>(p, 65535), channel, stepGain) / 32768.0;
}

void LocateColumnZone(int column, const ColumnGainTable* table, int* zoneStartOut, int* nextZoneStartOut,
                      const std::uint16_t** zoneGainsOut, const std::uint16_t** nextZoneGainsOut) {
    const ColumnGainTable& t = *table;
    const int z = t.zoneWidth != 0 ? (column - t.firstColumn) / t.zoneWidth : 0;
    *zoneStartOut = z * t.zoneWidth + t.firstColumn;
    *nextZoneStartOut = (z + 1) * t.zoneWidth + t.firstColumn;
    const std::uint16_t* gains = t.gains.get();
    *zoneGainsOut = (z >= 0 && z < t.zoneCount && gains) ? gains + static_cast<std::size_t>(z) * t.levelCount : nullptr;
    *nextZoneGainsOut = (z + 1 >= 0 && z + 1 < t.zoneCount && gains)
                            ? gains + static_cast<std::size_t>(z + 1) * t.levelCount
                            : nullptr;
}

int GetZoneCount(const SensorModel* model) {
    return model->zoneCount;
}

void GetZoneCurves(const SensorModel* model, const std::int32_t** knee1Out, const std::int32_t** knee2Out,
                   const std::int32_t** slope1Out, const std::int32_t** slope2Out, const std::int32_t** slope3Out,
                   const std::int32_t** zoneStartOut) {
    *knee1Out = model->zoneKnee1.get();
    *knee2Out = model->zoneKnee2.get();
    *slope1Out = model->zoneSlope1.get();
    *slope2Out = model->zoneSlope2.get();
    *slope3Out = model->zoneSlope3.get();
    *zoneStartOut = model->zoneStart.get();
}

void CorrectChargeTransferRow(RawCorrectionContext* context, int row, int firstColumn, int columnCount,
                              IRawFrameOwner* frameOwner) {
    RawCorrectionContext& c = *context;
    if (!HasTransferTables(context) || row < 0 || row >= c.height)
        return;
#if defined(__x86_64__)
    const int first = std::max(firstColumn, 0);
    const int end = std::min(firstColumn + columnCount, c.width);
    if (c.sensorModel && HasAvx2() &&
        (first >= end || ChargeTransferRowLanes(c, *c.sensorModel, row, firstColumn, first, end, end, frameOwner)))
        return;
#endif
    CorrectChargeTransferRowReference(context, row, firstColumn, columnCount, frameOwner);
}

void ApplyLevelGainRow(RawCorrectionContext* context, int row, int firstColumn, int columnCount) {
    RawCorrectionContext& c = *context;
    SensorModel* model = c.sensorModel.get();
    if (!c.image || !HasLevelGains(model) || row < 0 || row >= c.height)
        return;
    const int first = std::max(firstColumn, 0);
    const int end = std::min(firstColumn + columnCount, c.width);
    if (first >= end)
        return;
#if defined(__x86_64__)
    if (HasAvx2() && LevelGainRowLanes(*model, c.image + static_cast<std::int64_t>(row) * c.width, row, first, end))
        return;
#endif
    ApplyLevelGainRowReference(context, row, firstColumn, columnCount);
}

#if defined(__x86_64__)
namespace {

// Saturation reports of one stretch of a band, handed on in row and column order after
// the band, as the rows one after the other would make them.
class CMarkCollector : public IRawFrameOwner {
public:
    void MarkSaturatedPixel(int row, int column) override { m_marks.emplace_back(row, column); }
    std::vector<std::pair<int, int>> m_marks;
};

struct alignas(64) StretchProgress {
    std::atomic<int> rowsDone{0};
};

void WaitForRows(const std::atomic<int>& rowsDone, int rows) {
    for (int spins = 0; rowsDone.load(std::memory_order_acquire) < rows; ++spins) {
        if (spins < 256)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}

bool LevelGainLanesFit(const SensorModel* m) {
    return !HasLevelGains(m) || (m->levelShift == 12 && m->blockShift <= 15 && m->blocksX <= 32767);
}

constexpr int kMaxStretches = 8;
constexpr int kMinStretchColumns = 512;

}  // namespace
#endif

void CorrectChargeTransferRows(RawCorrectionContext* context, int firstRow, int endRow, int firstColumn,
                               int columnCount, IRawFrameOwner* frameOwner, bool withLevelGains) {
    RawCorrectionContext& c = *context;
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, c.height);
    auto oneAfterAnother = [&] {
        for (int row = firstRow; row < endRow; ++row) {
            CorrectChargeTransferRow(context, row, firstColumn, columnCount, frameOwner);
            if (withLevelGains)
                ApplyLevelGainRow(context, row, firstColumn, columnCount);
        }
    };
#if defined(__x86_64__)
    // The columns are cut into stretches, one thread each. Each row takes from the next
    // one within a column, and a row's horizontal chain runs from stretch to stretch: a
    // stretch hands what its last column takes from the next stretch's first pixel over
    // with its row, and stretch k + 1 starts a row once stretch k has finished it. The
    // stretches run as a wave, each behind the one on its left, and every pixel sees its
    // operations in the order of the rows one after the other.
    const int first = std::max(firstColumn, 0);
    const int end = std::min(firstColumn + columnCount, c.width);
    const unsigned cores = std::thread::hardware_concurrency();
    const int stretches = std::min({kMaxStretches, static_cast<int>(std::max(cores, 1u)),
                                    std::max(end - first, 0) / kMinStretchColumns, (endRow - firstRow) / 4});
    SensorModel* model = c.sensorModel.get();
    if (stretches < 2 || !c.image || !model || !HasAvx2() || !MakeRowLanes(c, *model, endRow - 1, nullptr) ||
        (withLevelGains && !LevelGainLanesFit(model))) {
        oneAfterAnother();
        return;
    }
    const bool levelGains = withLevelGains && HasLevelGains(model);
    StretchProgress progress[kMaxStretches];
    CMarkCollector marks[kMaxStretches];
    // carries[k][row - firstRow]: what stretch k's last column takes from stretch k + 1.
    std::vector<std::int64_t> carries(static_cast<std::size_t>(stretches) * (endRow - firstRow), 0);
    auto run = [&](int k) {
        const int from = first + static_cast<int>(static_cast<std::int64_t>(end - first) * k / stretches);
        const int to = first + static_cast<int>(static_cast<std::int64_t>(end - first) * (k + 1) / stretches);
        IRawFrameOwner* owner = frameOwner ? &marks[k] : nullptr;
        const std::size_t rows = static_cast<std::size_t>(endRow - firstRow);
        for (int row = firstRow; row < endRow; ++row) {
            const int rowsBefore = row - firstRow;
            std::int64_t carryIn = 0;
            if (k > 0) {
                WaitForRows(progress[k - 1].rowsDone, rowsBefore + 1);
                carryIn = carries[(k - 1) * rows + rowsBefore];
            }
            ChargeTransferRowLanes(c, *model, row, firstColumn, from, to, end, owner, carryIn,
                                   &carries[k * rows + rowsBefore]);
            if (levelGains)
                LevelGainRowLanes(*model, c.image + static_cast<std::int64_t>(row) * c.width, row, from, to);
            progress[k].rowsDone.store(rowsBefore + 1, std::memory_order_release);
        }
    };
    // Every thread waits for the word to start, so that a thread that cannot be had leaves
    // the band to the calling thread alone.
    std::atomic<int> start{0};
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(stretches - 1));
    try {
        for (int k = 1; k < stretches; ++k)
            threads.emplace_back([&, k] {
                WaitForRows(start, 1);
                if (start.load(std::memory_order_acquire) == 1)
                    run(k);
            });
    } catch (const std::system_error&) {
        start.store(2, std::memory_order_release);
        for (std::thread& t : threads)
            t.join();
        oneAfterAnother();
        return;
    }
    start.store(1, std::memory_order_release);
    run(0);
    for (std::thread& t : threads)
        t.join();
    if (frameOwner) {
        std::vector<std::pair<int, int>> all;
        for (int k = 0; k < stretches; ++k)
            all.insert(all.end(), marks[k].m_marks.begin(), marks[k].m_marks.end());
        std::sort(all.begin(), all.end());
        for (const auto& [row, column] : all)
            frameOwner->MarkSaturatedPixel(row, column);
    }
#else
    oneAfterAnother();
#endif
}
