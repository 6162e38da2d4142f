// The vector forms of the block filter: the window statistics with one 32-bit lane per
// channel (their sums and class means equal the plain form's), and the quad filter for a
// 2 x 2 block of quads with one register of four floats per quad.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseEnginePasses.h"

namespace {

__m128i LoadPixel(const std::uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

__m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The largest of the four lanes, in every lane.
__m128 LaneMax(__m128 x) {
    x = _mm_max_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_max_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)));
}

// Low, mean and high class means from the integer sums, as the plain form divides them.
void StoreClassMeans(__m128i sum, __m128i lowSum, __m128i lowCount, __m128i count, float* low, float* mean,
                     float* high) {
    const __m128 m = _mm_div_ps(_mm_cvtepi32_ps(sum), _mm_cvtepi32_ps(count));
    const __m128 l = _mm_div_ps(_mm_cvtepi32_ps(lowSum), _mm_cvtepi32_ps(lowCount));
    const __m128 h = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(sum, lowSum)),
                                _mm_cvtepi32_ps(_mm_sub_epi32(count, lowCount)));
    const __m128 split = _mm_castsi128_ps(_mm_andnot_si128(_mm_cmpeq_epi32(lowCount, _mm_setzero_si128()),
                                                           _mm_cmplt_epi32(lowCount, count)));
    _mm_storeu_ps(mean, m);
    _mm_storeu_ps(low, Select(split, l, m));
    _mm_storeu_ps(high, Select(split, h, m));
}

// The band rule for all four lanes: the candidate below z (1 - k), the value from z (1 + k)
// on, blended in between; `distance` per lane or the same in all lanes.
__m128 BandLanes(__m128 value, __m128 candidate, __m128 distance, __m128 z, __m128 one, __m128 k) {
    const __m128 low = _mm_mul_ps(z, _mm_sub_ps(one, k));
    const __m128 high = _mm_mul_ps(z, _mm_add_ps(one, k));
    const __m128 u = _mm_div_ps(_mm_sub_ps(distance, low), _mm_sub_ps(high, low));
    const __m128 blend = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, u), candidate), _mm_mul_ps(u, value));
    return Select(_mm_cmpge_ps(distance, high), value, Select(_mm_cmpge_ps(distance, low), blend, candidate));
}

// What the four quads of a block share: the class means, the noise factors and retention
// shares at the box means, and the constants.
struct BlockShared {
    __m128 low, mean, high, jointLow, jointMean, jointHigh;
    __m128 noise, retention;
    float radiusNoise;
    __m128 one, absMask, edgeFactor, flatFactor, band, mix, edgeRetention;
};

std::uint64_t FilterOneQuad(const BayerNoiseReductionState& s, const BlockShared& b, __m128i samples,
                            const std::uint8_t* labels, std::int32_t contrast, std::int32_t radius) {
    const __m128 o = _mm_cvtepi32_ps(_mm_unpacklo_epi16(samples, _mm_setzero_si128()));
    const __m128i labelLanes = _mm_setr_epi32(labels[0], labels[1], labels[2], labels[3]);
    const __m128 edge = _mm_castsi128_ps(_mm_cmpeq_epi32(labelLanes, _mm_set1_epi32(1)));
    const __m128 absMask = b.absMask;
    const auto abs = [absMask](__m128 x) { return _mm_and_ps(x, absMask); };
    // Per channel.
    const __m128 y = Select(edge, b.edgeFactor, b.flatFactor);
    const __m128 dMean = abs(_mm_sub_ps(o, b.mean));
    const __m128 dLow = abs(_mm_sub_ps(o, b.low));
    const __m128 dHigh = abs(_mm_sub_ps(o, b.high));
    const __m128 reach = _mm_mul_ps(y, dMean);
    const __m128 towardsLow = Select(_mm_cmplt_ps(dLow, reach), b.low, b.mean);
    const __m128 towardsHigh = Select(_mm_cmplt_ps(dHigh, reach), b.high, b.mean);
    const __m128 v = Select(_mm_cmplt_ps(dLow, dHigh), towardsLow, towardsHigh);
    const __m128 thresholds = _mm_setr_ps(s.thresholdTable[labels[0]], s.thresholdTable[labels[1]],
                                          s.thresholdTable[labels[2]], s.thresholdTable[labels[3]]);
    const __m128 p = BandLanes(o, v, abs(_mm_sub_ps(v, o)), _mm_mul_ps(thresholds, b.noise), b.one, b.band);
    // Jointly.
    const __m128 h = LaneMax(abs(_mm_sub_ps(o, b.jointMean)));
    const __m128 g = LaneMax(abs(_mm_sub_ps(o, b.jointLow)));
    const __m128 mHigh = LaneMax(abs(_mm_sub_ps(o, b.jointHigh)));
    const __m128 y2 = labels[contrast] == 1 ? b.edgeFactor : b.flatFactor;
    const __m128 reach2 = _mm_mul_ps(y2, h);
    const __m128 jointTowardsLow = Select(_mm_cmplt_ps(g, reach2), b.jointLow, b.jointMean);
    const __m128 jointTowardsHigh = Select(_mm_cmplt_ps(mHigh, reach2), b.jointHigh, b.jointMean);
    const __m128 j = Select(_mm_cmplt_ps(g, mHigh), jointTowardsLow, jointTowardsHigh);
    const __m128 z2 = _mm_set1_ps(s.thresholdTable[labels[radius]] * b.radiusNoise);
    const __m128 q = BandLanes(o, j, LaneMax(abs(_mm_sub_ps(j, o))), z2, b.one, b.band);
    // Mix, then the retention share.
    const __m128 ep = LaneMax(abs(_mm_sub_ps(p, o)));
    const __m128 eq = LaneMax(abs(_mm_sub_ps(q, o)));
    const __m128 r = Select(_mm_cmpgt_ps(_mm_mul_ps(b.mix, ep), eq), q, p);
    const __m128 share = Select(edge, _mm_mul_ps(b.retention, b.edgeRetention), b.retention);
    const __m128 out = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(b.one, share), r), _mm_mul_ps(share, o));
    // Rounded to nearest, halves to even; the low 16 bits of each.
    __m128i words = _mm_srai_epi32(_mm_slli_epi32(_mm_cvtps_epi32(out), 16), 16);
    words = _mm_packs_epi32(words, words);
    return std::uint64_t(_mm_cvtsi128_si64(words));
}

__m128 LoadLanes(const float* values) {
    return _mm_loadu_ps(values);
}

__m128 Constant(const float* values) {
    return _mm_load_ps(values);
}

} // namespace

void FilterQuadBlockSSE2(BayerNoiseReductionState* state, std::uint16_t* top, std::uint16_t* bottom,
                         const std::uint8_t* topLabels, const std::uint8_t* bottomLabels,
                         const std::int32_t* boxMeans, std::int32_t contrast, std::int32_t radius) {
    const BayerNoiseReductionState& s = *state;
    BlockShared b;
    b.low = LoadLanes(s.lowMeans);
    b.mean = LoadLanes(s.means);
    b.high = LoadLanes(s.highMeans);
    b.jointLow = LoadLanes(s.jointLowMeans);
    b.jointMean = LoadLanes(s.jointMeans);
    b.jointHigh = LoadLanes(s.jointHighMeans);
    b.noise = _mm_setr_ps(s.noiseFactorTable[boxMeans[0]], s.noiseFactorTable[boxMeans[1]],
                          s.noiseFactorTable[boxMeans[2]], s.noiseFactorTable[boxMeans[3]]);
    b.retention = _mm_setr_ps(s.retentionTable[boxMeans[0]], s.retentionTable[boxMeans[1]],
                              s.retentionTable[boxMeans[2]], s.retentionTable[boxMeans[3]]);
    b.radiusNoise = s.noiseFactorTable[boxMeans[radius]];
    b.one = Constant(s.vOne);
    b.absMask = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(s.vAbsMask)));
    b.edgeFactor = Constant(s.vEdgeClassFactor);
    b.flatFactor = Constant(s.vFlatClassFactor);
    b.band = Constant(s.vSoftBand);
    b.mix = Constant(s.vMixFactor);
    b.edgeRetention = Constant(s.vEdgeRetention);
    const __m128i topQuads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i bottomQuads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
    const std::uint64_t results[4] = {
        FilterOneQuad(s, b, topQuads, topLabels, contrast, radius),
        FilterOneQuad(s, b, _mm_srli_si128(topQuads, 8), topLabels + 4, contrast, radius),
        FilterOneQuad(s, b, bottomQuads, bottomLabels, contrast, radius),
        FilterOneQuad(s, b, _mm_srli_si128(bottomQuads, 8), bottomLabels + 4, contrast, radius)};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(top), _mm_set_epi64x(std::int64_t(results[1]), std::int64_t(results[0])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom),
                     _mm_set_epi64x(std::int64_t(results[3]), std::int64_t(results[2])));
}

void MeasureQuarterPixelSSE2(BayerNoiseReductionState* state, const std::uint16_t* pixel, std::ptrdiff_t pitch,
                             const std::int32_t* boxSums, const std::uint8_t* labels, std::int32_t& contrast,
                             std::int32_t& radius) {
    BayerNoiseReductionState& s = *state;
    const std::int32_t m = s.quarterPadding;
    alignas(16) std::int32_t r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = s.radiusTable[labels[c]];
    const std::int32_t rMax = std::max(std::max(r[0], r[1]), std::max(r[2], r[3]));
    const bool sameRadius = r[0] == rMax && r[1] == rMax && r[2] == rMax && r[3] == rMax;
    const __m128i radii = _mm_load_si128(reinterpret_cast<const __m128i*>(r));
    const auto at = [pixel, pitch](std::int32_t dy, std::int32_t dx) {
        return LoadPixel(pixel + dy * pitch + 4 * dx);
    };
    // The lanes whose window holds the offset (dy, dx): all of them when the radii agree.
    const __m128i all = _mm_set1_epi32(-1);
    const auto inside = [sameRadius, radii, all](std::int32_t dy, std::int32_t dx) {
        if (sameRadius)
            return all;
        const std::int32_t d = std::max(std::abs(dy), std::abs(dx));
        return _mm_cmplt_epi32(_mm_set1_epi32(d - 1), radii);
    };
    __m128i sums;
    if (sameRadius && rMax == m) {
        sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(boxSums));
    } else {
        sums = _mm_setzero_si128();
        for (std::int32_t dy = -rMax; dy <= rMax; ++dy)
            for (std::int32_t dx = -rMax; dx <= rMax; ++dx)
                sums = _mm_add_epi32(sums, _mm_and_si128(at(dy, dx), inside(dy, dx)));
    }
    alignas(16) std::int32_t sumLanes[4], counts[4], mus[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sumLanes), sums);
    for (int c = 0; c < 4; ++c) {
        counts[c] = (2 * r[c] + 1) * (2 * r[c] + 1);
        mus[c] = sumLanes[c] / counts[c];
    }
    const __m128i mu = _mm_load_si128(reinterpret_cast<const __m128i*>(mus));
    __m128i lowSum = _mm_setzero_si128();
    __m128i lowCount = _mm_setzero_si128();
    for (std::int32_t dy = -rMax; dy <= rMax; ++dy)
        for (std::int32_t dx = -rMax; dx <= rMax; ++dx) {
            const __m128i x = at(dy, dx);
            const __m128i low = _mm_and_si128(_mm_cmplt_epi32(x, mu), inside(dy, dx));
            lowSum = _mm_add_epi32(lowSum, _mm_and_si128(x, low));
            lowCount = _mm_sub_epi32(lowCount, low);
        }
    StoreClassMeans(sums, lowSum, lowCount, _mm_load_si128(reinterpret_cast<const __m128i*>(counts)), s.lowMeans,
                    s.means, s.highMeans);
    contrast = 0;
    float best = std::max(0.0f, s.highMeans[0] - s.lowMeans[0]);
    radius = 0;
    for (int c = 1; c < 4; ++c) {
        if (s.highMeans[c] - s.lowMeans[c] > best) {
            best = s.highMeans[c] - s.lowMeans[c];
            contrast = c;
        }
        if (r[c] < r[radius])
            radius = c;
    }
    // The joint window, split by the contrast channel.
    const std::int32_t rj = r[radius];
    const std::int32_t count = (2 * rj + 1) * (2 * rj + 1);
    __m128i joint;
    if (rj == m) {
        joint = _mm_loadu_si128(reinterpret_cast<const __m128i*>(boxSums));
    } else if (sameRadius) {
        joint = sums;
    } else {
        joint = _mm_setzero_si128();
        for (std::int32_t dy = -rj; dy <= rj; ++dy)
            for (std::int32_t dx = -rj; dx <= rj; ++dx)
                joint = _mm_add_epi32(joint, at(dy, dx));
    }
    alignas(16) std::int32_t jointLanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(jointLanes), joint);
    const std::int32_t jointMu = jointLanes[contrast] / count;
    const __m128i masks[2] = {_mm_setzero_si128(), _mm_set1_epi32(-1)};
    __m128i jointLowSum = _mm_setzero_si128();
    std::int32_t jointLowCount = 0;
    for (std::int32_t dy = -rj; dy <= rj; ++dy) {
        const std::uint16_t* row = pixel + dy * pitch;
        for (std::int32_t dx = -rj; dx <= rj; ++dx) {
            const std::int32_t below = row[4 * dx + contrast] < jointMu ? 1 : 0;
            jointLowSum = _mm_add_epi32(jointLowSum, _mm_and_si128(LoadPixel(row + 4 * dx), masks[below]));
            jointLowCount += below;
        }
    }
    StoreClassMeans(joint, jointLowSum, _mm_set1_epi32(jointLowCount), _mm_set1_epi32(count), s.jointLowMeans,
                    s.jointMeans, s.jointHighMeans);
}
