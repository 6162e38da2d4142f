#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseEnginePasses.h"

namespace {

constexpr std::int32_t kCurveEntries = 65536;

// The curve through seven control points (percent) at the brightness knots 0, 1/256, 1/128,
// 1/64, 1/32, 1/16 and 1/8, clamped to low .. high, for every 16-bit level.
void BuildCurveTable(float* table, const double* curve, double low, double high) {
    double p[7];
    for (int k = 0; k < 7; ++k)
        p[k] = curve[k] / 100.0;
    for (std::int32_t i = 0; i < kCurveEntries; ++i) {
        const double x = i / 65535.0;
        double value;
        if (x >= 1.0 / 8.0) {
            value = p[6];
        } else {
            int j = 5;
            for (int k = 0; k < 5; ++k)
                if (x < std::ldexp(1.0, k - 8)) {
                    j = k;
                    break;
                }
            const double t = j == 0 ? 256.0 * x : (x - std::ldexp(1.0, j - 9)) * std::ldexp(1.0, 9 - j);
            if (j == 0)
                value = EvaluateCurveSegment(t, 2 * p[0] - p[1], p[0], p[1], p[2]);
            else if (j == 5)
                value = EvaluateCurveSegment(t, p[4], p[5], p[6], p[6]);
            else
                value = EvaluateCurveSegment(t, p[j - 1], p[j], p[j + 1], p[j + 2]);
        }
        table[i] = float(std::clamp(value, low, high));
    }
}

// A value's move towards a candidate, kept within the soft band around the threshold z: the
// candidate below z (1 - k), the value itself from z (1 + k) on, blended in between.
float Band(float value, float candidate, float distance, float z, float k) {
    const float low = z * (1.0f - k);
    const float high = z * (1.0f + k);
    if (distance >= high)
        return value;
    if (distance >= low) {
        const float u = (distance - low) / (high - low);
        return (1.0f - u) * candidate + u * value;
    }
    return candidate;
}

// Class means of one window: the samples below the floor of the mean against the rest, or
// all three the mean when a class is empty.
void ClassMeans(std::int32_t sum, std::int32_t lowSum, std::int32_t lowCount, std::int32_t count, float& low,
                float& mean, float& high) {
    mean = float(sum) / float(count);
    if (lowCount > 0 && lowCount < count) {
        low = float(lowSum) / float(lowCount);
        high = float(sum - lowSum) / float(count - lowCount);
    } else {
        low = high = mean;
    }
}

std::int32_t WindowSum(const std::uint16_t* pixel, std::ptrdiff_t pitch, std::int32_t r, int channel) {
    std::int32_t sum = 0;
    for (std::int32_t dy = -r; dy <= r; ++dy)
        for (std::int32_t dx = -r; dx <= r; ++dx)
            sum += pixel[dy * pitch + 4 * dx + channel];
    return sum;
}

// Every quarter pixel's statistics and the quads it covers, with the vector forms or the
// plain ones chosen once for the whole image.
template <bool kVector>
void FilterAllBlocks(BayerNoiseReductionState* state) {
    BayerNoiseReductionState& s = *state;
    const std::int32_t m = s.quarterPadding;
    const std::int32_t side = 2 * m + 1;
    const std::int32_t area = side * side;
    const std::ptrdiff_t pitch = std::ptrdiff_t(s.quarterWidth) * 4;
    const std::ptrdiff_t quadPitch = std::ptrdiff_t(s.quadWidth) * 4;
    const std::int32_t realWidth = (s.quadWidth + 1) / 2;
    const std::int32_t realHeight = (s.quadHeight + 1) / 2;
    for (std::int32_t i = m; i < m + realHeight; ++i) {
        const std::uint16_t* windowTop = s.quarterImage + std::ptrdiff_t(i - m) * pitch;
        // The sums of one window column of each channel, window rows i - m .. i + m.
        const auto columnSum = [windowTop, pitch, side](std::int32_t column, std::int32_t* sums) {
            std::int32_t a = 0, b = 0, c = 0, d = 0;
            const std::uint16_t* p = windowTop + 4 * std::ptrdiff_t(column);
            for (std::int32_t y = 0; y < side; ++y, p += pitch) {
                a += p[0];
                b += p[1];
                c += p[2];
                d += p[3];
            }
            sums[0] = a;
            sums[1] = b;
            sums[2] = c;
            sums[3] = d;
        };
        std::int32_t box[4] = {0, 0, 0, 0};
        for (std::int32_t column = 0; column < side; ++column) {
            std::int32_t sums[4];
            columnSum(column, sums);
            for (int c = 0; c < 4; ++c)
                box[c] += sums[c];
        }
        const std::int32_t quadRow = 2 * (i - m);
        const bool hasBottom = quadRow + 1 < s.quadHeight;
        for (std::int32_t j = m; j < m + realWidth; ++j) {
            if (j > m) {
                std::int32_t leaving[4], entering[4];
                columnSum(j - m - 1, leaving);
                columnSum(j + m, entering);
                for (int c = 0; c < 4; ++c)
                    box[c] += entering[c] - leaving[c];
            }
            std::int32_t means[4];
            for (int c = 0; c < 4; ++c)
                means[c] = box[c] / area;
            const std::int32_t quad = 2 * (j - m);
            std::uint8_t* labels = s.labelMap + quadRow * quadPitch + 4 * std::ptrdiff_t(quad);
            std::int32_t contrast = 0, radius = 0;
            const std::uint16_t* pixel = s.quarterImage + std::ptrdiff_t(i) * pitch + 4 * std::ptrdiff_t(j);
            if constexpr (kVector)
                MeasureQuarterPixelSSE2(state, pixel, pitch, box, labels, contrast, radius);
            else
                MeasureQuarterPixel(state, pixel, pitch, box, labels, contrast, radius);
            std::uint16_t* top = s.image + quadRow * quadPitch + 4 * std::ptrdiff_t(quad);
            const bool hasRight = quad + 1 < s.quadWidth;
            if (hasRight && hasBottom) {
                if constexpr (kVector)
                    FilterQuadBlockSSE2(state, top, top + quadPitch, labels, labels + quadPitch, means, contrast,
                                        radius);
                else
                    FilterQuadBlock(state, top, top + quadPitch, labels, labels + quadPitch, means, contrast,
                                    radius);
                continue;
            }
            FilterQuad(state, top, labels, means, contrast, radius);
            if (hasRight)
                FilterQuad(state, top + 4, labels + 4, means, contrast, radius);
            if (hasBottom)
                FilterQuad(state, top + quadPitch, labels + quadPitch, means, contrast, radius);
        }
    }
}

} // namespace

double EvaluateCurveSegment(double t, double q0, double q1, double q2, double q3) {
    return ((q0 + 16 * q1 + q2) + t * (9 * q2 - 9 * q0) + t * t * (15 * q0 - 36 * q1 + 27 * q2 - 6 * q3) +
            t * t * t * (-7 * q0 + 21 * q1 - 21 * q2 + 7 * q3)) /
           18;
}

void BuildRetentionTable(BayerNoiseReductionState* state) {
    if (!state->retentionTable)
        state->retentionTable = new float[kCurveEntries];
    if (state->retentionEnabled)
        BuildCurveTable(state->retentionTable, state->retentionCurve, 0.0, 1.0);
    else
        std::fill(state->retentionTable, state->retentionTable + kCurveEntries, 0.0f);
}

void BuildNoiseFactorTable(BayerNoiseReductionState* state) {
    if (!state->noiseFactorTable)
        state->noiseFactorTable = new float[kCurveEntries];
    if (state->noiseCurveEnabled)
        BuildCurveTable(state->noiseFactorTable, state->noiseCurve, 0.0, 5.0);
    else
        std::fill(state->noiseFactorTable, state->noiseFactorTable + kCurveEntries, 1.0f);
}

void PrepareBlockFilter(BayerNoiseReductionState* state) {
    BayerNoiseReductionState& s = *state;
    // Working copies: the record keeps its preset bases, so a second run scales them afresh.
    float far = s.farThreshold * 25.0f;
    float edge = s.edgeThreshold * 25.0f;
    if (s.strength < 100.0f) {
        far *= s.strength / 100.0f;
        edge *= s.strength / 100.0f;
    }
    const float k = s.softBandPercent / 100.0f;
    const float e = s.edgeRetentionPercent / 100.0f;
    s.mixFactor = s.mixPercent <= 50.0f ? s.mixPercent / 50.0f : (s.mixPercent - 50.0f) / 5.0f + 1.0f;
    BuildRetentionTable(state);
    BuildNoiseFactorTable(state);
    const std::int32_t n = std::clamp(s.labelLevels, 0, kMaxBayerLabels - 2);
    s.radiusTable[0] = s.maxRadius;
    s.radiusTable[1] = s.minRadius;
    s.thresholdTable[0] = far;
    s.thresholdTable[1] = edge;
    for (std::int32_t d = 1; d <= n; ++d) {
        s.radiusTable[1 + d] = (s.maxRadius - s.minRadius) * d / (n + 1) + s.minRadius;
        s.thresholdTable[1 + d] = edge + (far - edge) * float(d) / float(n + 1);
    }
    if (s.useVector) {
        const float band = std::max(k, 0.01f);
        for (int lane = 0; lane < 4; ++lane) {
            s.vZero[lane] = 0.0f;
            s.vOne[lane] = 1.0f;
            s.vAbsMask[lane] = 0x7FFFFFFFu;
            s.vEdgeClassFactor[lane] = s.edgeClassFactor;
            s.vFlatClassFactor[lane] = s.flatClassFactor;
            s.vSoftBand[lane] = band;
            s.vMixFactor[lane] = s.mixFactor;
            s.vEdgeRetention[lane] = e;
        }
    }
}

void MeasureQuarterPixel(BayerNoiseReductionState* state, const std::uint16_t* pixel, std::ptrdiff_t pitch,
                         const std::int32_t* boxSums, const std::uint8_t* labels, std::int32_t& contrast,
                         std::int32_t& radius) {
    BayerNoiseReductionState& s = *state;
    const std::int32_t m = s.quarterPadding;
    std::int32_t r[4];
    std::int32_t sums[4];
    for (int c = 0; c < 4; ++c) {
        r[c] = s.radiusTable[labels[c]];
        sums[c] = r[c] == m ? boxSums[c] : WindowSum(pixel, pitch, r[c], c);
        const std::int32_t count = (2 * r[c] + 1) * (2 * r[c] + 1);
        const std::int32_t mu = sums[c] / count;
        std::int32_t lowSum = 0;
        std::int32_t lowCount = 0;
        for (std::int32_t dy = -r[c]; dy <= r[c]; ++dy)
            for (std::int32_t dx = -r[c]; dx <= r[c]; ++dx) {
                const std::int32_t v = pixel[dy * pitch + 4 * dx + c];
                if (v < mu) {
                    lowSum += v;
                    ++lowCount;
                }
            }
        ClassMeans(sums[c], lowSum, lowCount, count, s.lowMeans[c], s.means[c], s.highMeans[c]);
    }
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
    const std::int32_t rj = r[radius];
    const std::int32_t count = (2 * rj + 1) * (2 * rj + 1);
    std::int32_t joint[4];
    for (int c = 0; c < 4; ++c)
        joint[c] = rj == m ? boxSums[c] : rj == r[c] ? sums[c] : WindowSum(pixel, pitch, rj, c);
    const std::int32_t mu = joint[contrast] / count;
    std::int32_t lowSums[4] = {0, 0, 0, 0};
    std::int32_t lowCount = 0;
    for (std::int32_t dy = -rj; dy <= rj; ++dy)
        for (std::int32_t dx = -rj; dx <= rj; ++dx) {
            const std::uint16_t* p = pixel + dy * pitch + 4 * dx;
            if (p[contrast] < mu) {
                for (int c = 0; c < 4; ++c)
                    lowSums[c] += p[c];
                ++lowCount;
            }
        }
    for (int c = 0; c < 4; ++c)
        ClassMeans(joint[c], lowSums[c], lowCount, count, s.jointLowMeans[c], s.jointMeans[c], s.jointHighMeans[c]);
}

void FilterQuad(BayerNoiseReductionState* state, std::uint16_t* quad, const std::uint8_t* labels,
                const std::int32_t* boxMeans, std::int32_t contrast, std::int32_t radius) {
    const BayerNoiseReductionState& s = *state;
    const float k = s.softBandPercent / 100.0f;
    const float* noise = s.noiseFactorTable;
    float o[4];
    float p[4];
    for (int c = 0; c < 4; ++c) {
        o[c] = float(quad[c]);
        const float dMean = std::fabs(o[c] - s.means[c]);
        const float dLow = std::fabs(o[c] - s.lowMeans[c]);
        const float dHigh = std::fabs(o[c] - s.highMeans[c]);
        const float y = labels[c] == 1 ? s.edgeClassFactor : s.flatClassFactor;
        float v;
        if (dLow < dHigh)
            v = dLow < y * dMean ? s.lowMeans[c] : s.means[c];
        else
            v = dHigh < y * dMean ? s.highMeans[c] : s.means[c];
        const float z = s.thresholdTable[labels[c]] * noise[boxMeans[c]];
        p[c] = Band(o[c], v, std::fabs(v - o[c]), z, k);
    }
    float h = 0.0f, g = 0.0f, mHigh = 0.0f;
    for (int c = 0; c < 4; ++c) {
        h = std::max(h, std::fabs(o[c] - s.jointMeans[c]));
        g = std::max(g, std::fabs(o[c] - s.jointLowMeans[c]));
        mHigh = std::max(mHigh, std::fabs(o[c] - s.jointHighMeans[c]));
    }
    const float y2 = labels[contrast] == 1 ? s.edgeClassFactor : s.flatClassFactor;
    const float* joint = g < mHigh ? (g < y2 * h ? s.jointLowMeans : s.jointMeans)
                                   : (mHigh < y2 * h ? s.jointHighMeans : s.jointMeans);
    const float z2 = s.thresholdTable[labels[radius]] * noise[boxMeans[radius]];
    float moved = 0.0f, ep = 0.0f;
    for (int c = 0; c < 4; ++c) {
        moved = std::max(moved, std::fabs(joint[c] - o[c]));
        ep = std::max(ep, std::fabs(p[c] - o[c]));
    }
    float q[4];
    float eq = 0.0f;
    for (int c = 0; c < 4; ++c) {
        q[c] = Band(o[c], joint[c], moved, z2, k);
        eq = std::max(eq, std::fabs(q[c] - o[c]));
    }
    const float* r = s.mixFactor * ep > eq ? q : p;
    const float e = s.edgeRetentionPercent / 100.0f;
    for (int c = 0; c < 4; ++c) {
        float share = s.retentionTable[boxMeans[c]];
        if (labels[c] == 1)
            share *= e;
        const float out = std::floor((1.0f - share) * r[c] + share * o[c] + 0.5f);
        quad[c] = std::uint16_t(std::clamp(out, 0.0f, 65535.0f));
    }
}

void FilterQuadBlock(BayerNoiseReductionState* state, std::uint16_t* top, std::uint16_t* bottom,
                     const std::uint8_t* topLabels, const std::uint8_t* bottomLabels, const std::int32_t* boxMeans,
                     std::int32_t contrast, std::int32_t radius) {
    if (state->useVector) {
        FilterQuadBlockSSE2(state, top, bottom, topLabels, bottomLabels, boxMeans, contrast, radius);
        return;
    }
    FilterQuad(state, top, topLabels, boxMeans, contrast, radius);
    FilterQuad(state, top + 4, topLabels + 4, boxMeans, contrast, radius);
    FilterQuad(state, bottom, bottomLabels, boxMeans, contrast, radius);
    FilterQuad(state, bottom + 4, bottomLabels + 4, boxMeans, contrast, radius);
}

std::int32_t RunBlockFilter(BayerNoiseReductionState* state) {
    PrepareBlockFilter(state);
    if (state->useVector)
        FilterAllBlocks<true>(state);
    else
        FilterAllBlocks<false>(state);
    return 0;
}
