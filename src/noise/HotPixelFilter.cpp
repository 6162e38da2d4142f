#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "kernels/GenImage.h"
#include "noise/HotPixelBounds.h"
#include "noise/HotPixelJob.h"

namespace hotpixel {

namespace {

// X4 then D4: the same-colour cross and the diagonals of a zero green sample.
constexpr Offset kX4D4[8] = {{-2, 0}, {0, -2}, {2, 0}, {0, 2}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
// The order in which the zero cross neighbours of a cluster are filled.
constexpr Offset kClusterFill[4] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};

// Minimum, maximum and their mean (shifted) of a two-member set.
struct Pair {
    int min;
    int max;
    int avg;
};

Pair PairOf(const Window& w, const Offset* set) {
    const int a = w.At(set[0].dx, set[0].dy);
    const int b = w.At(set[1].dx, set[1].dy);
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    return {lo, hi, (lo + hi) >> 1};
}

// The green neighbourhood: the horizontal and vertical non-green pairs and the sets of the
// same and the other colours around them.
struct GreenSets {
    Pair h2;
    Pair v2;
    SetStats d4;
    SetStats r8;
    SetStats h4;
    SetStats v4;
};

GreenSets SummariseGreen(const Window& w, EMode mode) {
    return {PairOf(w, kH2),
            PairOf(w, kV2),
            Summarise(w, kD4, 4, mode),
            Summarise(w, kR8, 8, mode),
            Summarise(w, kH4, 4, mode),
            Summarise(w, kV4, 4, mode)};
}

// A sample darker than its diagonals that the colours beside it confirm as real detail.
bool IsGreenDarkDetail(const GreenSets& g) {
    return g.d4.min < g.r8.min && g.r8.mean > g.d4.mean && g.v2.min < g.v4.min && g.h2.min < g.h4.min &&
           g.v2.avg < g.v4.mean && g.h2.avg < g.h4.mean;
}

double Trunc(double value) {
    return std::trunc(value);
}

void Write(std::uint16_t* sample, double value) {
    *sample = static_cast<std::uint16_t>(static_cast<int>(value));
}

// Replaces the centre by its own estimate, then fills its zero cross neighbours in turn,
// each from the samples as they are after the fills before it.
void CorrectCluster(std::uint16_t* centre, std::ptrdiff_t stride, bool greenCentre, ERingMode mode) {
    const Window w{centre, stride};
    *centre = static_cast<std::uint16_t>(greenCentre ? GreenFillValue(w) : RingFillValue(w, mode));
    for (const Offset& o : kClusterFill) {
        std::uint16_t* neighbour = centre + o.dy * stride + o.dx;
        if (*neighbour != 0)
            continue;
        const Window n{neighbour, stride};
        *neighbour = static_cast<std::uint16_t>(greenCentre ? RingFillValue(n, mode) : GreenFillValue(n));
    }
}

void CorrectZero(std::uint16_t* sample, std::ptrdiff_t stride, bool green, const HotPixelJob& job,
                 const FilterThresholds& t) {
    const Window w{sample, stride};
    for (const Offset& o : kX4)
        if (w.At(o.dx, o.dy) < t.th)
            return;
    int zeroCross = 0;
    for (const Offset& o : kC4)
        zeroCross += w.At(o.dx, o.dy) == 0;
    if (zeroCross > 2)
        return;
    const SetStats z = Summarise(w, kX4D4, green ? 8 : 4, EMode::ePlain);
    if (Trunc(z.mean - job.zeroLowerSigma * z.s) < 0.0 && Trunc(z.mean + job.zeroUpperSigma * z.s) > 0.0)
        return;
    if (green) {
        if (IsGreenDarkDetail(SummariseGreen(w, EMode::ePlain)))
            return;
    } else {
        const SetStats c4 = Summarise(w, kC4, 4, EMode::ePlain);
        const SetStats k8 = Summarise(w, kK8, 8, EMode::ePlain);
        const SetStats s4 = Summarise(w, kS4, 4, EMode::ePlain);
        if (c4.min < k8.min && c4.mean < k8.mean && Trunc(3.0 * s4.mean) > z.mean && c4.min > 0)
            return;
        if (0.0 > RedBlueDarkBound(w, ERingMode::eTrimmed, job))
            return;
    }
    Write(sample, z.mean);
}

enum class EDecision { eKeep, eReplace, eCluster };

// The last resort of both hot decisions: a sample far enough above the neighbourhood mean.
EDecision ByMeanRatio(int v, const SetStats& nb, const HotPixelJob& job) {
    return v >= Trunc(0.5 * nb.mean * job.inverseWeight) ? EDecision::eReplace : EDecision::eKeep;
}

EDecision DecideGreen(const Window& w, int v, EMode mode, int zeros5, const SetStats& nb,
                      const HotPixelJob& job) {
    const GreenSets g = SummariseGreen(w, mode);
    if (v <= g.d4.max)
        return IsGreenDarkDetail(g) ? EDecision::eKeep : EDecision::eReplace;
    if (g.d4.mean > job.brightLimit)
        return EDecision::eKeep;
    const int zeroMins = (g.h2.min == 0) + (g.v2.min == 0);
    const int n = 5 - zeros5;
    if (zeroMins > 0 && Trunc(g.d4.mean + n * g.d4.s) < v && Trunc(g.d4.mean) < v &&
        Trunc(g.d4.max + n * g.d4.s) < v)
        return EDecision::eCluster;
    if (v < GreenHotBound(w, job))
        return EDecision::eKeep;
    if (v <= g.r8.max)
        return EDecision::eReplace;
    const double brightR8 = OrderedMin(Trunc(0.66 * g.r8.max), double(job.brightLimit));
    if (g.d4.max > brightR8 && g.d4.mean > g.r8.mean && g.h2.min + g.v2.min + g.v2.max + g.h2.max >= 5 &&
        g.v2.max > g.v4.max && g.h2.max > g.h4.max && g.v2.avg > g.v4.mean && g.h2.avg > g.h4.mean)
        return EDecision::eReplace;
    return ByMeanRatio(v, nb, job);
}

EDecision DecideRedBlue(const Window& w, int v, bool bright, EMode mode, ERingMode ringMode,
                        const SetStats& nb, const HotPixelJob& job) {
    const SetStats c4 = Summarise(w, kC4, 4, bright ? EMode::eNonZero : EMode::ePlain);
    const int zerosC4 = bright ? c4.zeros : 0;
    const SetStats k8 = Summarise(w, kK8, 8,
                                  !bright       ? EMode::ePlain
                                  : zerosC4 > 0 ? EMode::eTrimmed
                                                : EMode::eNonZero);
    const SetStats s4 = Summarise(w, kS4, 4, mode);
    if (v <= nb.max) {
        if (Trunc(0.5 * s4.min) < v)
            return EDecision::eKeep;
        if (c4.min < k8.min && c4.mean < k8.mean && Trunc(3.0 * s4.mean) > nb.mean && v < c4.min)
            return EDecision::eKeep;
        return v > RedBlueDarkBound(w, ringMode, job) ? EDecision::eKeep : EDecision::eReplace;
    }
    if (c4.mean > job.brightLimit)
        return EDecision::eKeep;
    const int n = 5 - zerosC4;
    if (zerosC4 > 0 && Trunc(nb.mean + n * nb.s) < v && Trunc(nb.max + n * nb.s) < v)
        return EDecision::eCluster;
    if (v < RedBlueHotBound(w, ringMode, job))
        return EDecision::eKeep;
    if (v <= s4.max || v <= Trunc(0.5 * c4.min))
        return EDecision::eReplace;
    const double brightK8 = OrderedMin(Trunc(0.66 * k8.max), double(job.brightLimit));
    if (c4.max > brightK8 && k8.mean < c4.mean && nb.mean > Trunc(0.66 * s4.mean))
        return EDecision::eReplace;
    return ByMeanRatio(v, nb, job);
}

// The first common test of a bright candidate without zeros around it, which needs only the
// extremes of its neighbourhood (in a set without zeros, those of every mode): most bright
// candidates of a noisy image end here, before any mean is taken.
bool KeptByRange(const Window& w, int v, const Offset* set, int count, double maxFactor, int ta) {
    int low = 65535;
    int high = 0;
    for (int j = 0; j < count; ++j) {
        const int m = w.At(set[j].dx, set[j].dy);
        low = m < low ? m : low;
        high = m > high ? m : high;
    }
    const double b = Trunc(maxFactor * high);
    return (low >> 1) < v && v < (b == 0.0 ? double(ta) : b);
}

// A sample that passed the screening: a bright candidate (above its left same-colour
// neighbour and the bright threshold) or a plain one (far from that neighbour).
void CorrectCandidate(std::uint16_t* sample, std::ptrdiff_t stride, int v, bool bright, bool green,
                      const HotPixelJob& job, const FilterThresholds& t) {
    const Window w{sample, stride};
    const Offset* nbSet = green ? kNB12 : kR8;
    const int nbCount = green ? 12 : 8;
    if (!bright) {
        for (int j = 0; j < nbCount; ++j)
            if (std::abs(v - w.At(nbSet[j].dx, nbSet[j].dy)) < t.ta)
                return;
    }
    int zeros5 = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            zeros5 += w.At(dx, dy) == 0;
    if (bright && zeros5 == 0 && KeptByRange(w, v, nbSet, nbCount, job.maxFactor, t.ta))
        return;
    const EMode mode = !bright ? EMode::ePlain : zeros5 > 0 ? EMode::eTrimmed : EMode::eNonZero;
    const SetStats nb = Summarise(w, nbSet, nbCount, mode);

    const double f = zeros5 > 0 ? job.maxFactorWithZeros : job.maxFactor;
    double b = Trunc(f * nb.max);
    if (b == 0.0)
        b = t.ta;
    if ((nb.min >> 1) < v && v < b)
        return;
    const double g = nb.mean < job.lowSignal ? job.lowMeanFactor : job.meanFactor;
    if (Trunc(nb.mean * job.meanFloorFactor) < v && v < Trunc(nb.mean * g))
        return;
    if (Trunc(nb.mean - job.lowerSigma * nb.s) < v && v < Trunc(nb.mean + job.upperSigma * nb.s))
        return;

    const ERingMode ringMode = zeros5 >= 3 ? ERingMode::eCut : ERingMode::eTrimmed;
    const EDecision decision = green ? DecideGreen(w, v, mode, zeros5, nb, job)
                                     : DecideRedBlue(w, v, bright, mode, ringMode, nb, job);
    if (decision == EDecision::eReplace)
        Write(sample, nb.mean);
    else if (decision == EDecision::eCluster)
        CorrectCluster(sample, stride, green, ringMode);
}

} // namespace

bool BlockNeedsScan(const std::uint16_t* samples, int count, const FilterThresholds& t) {
    unsigned flag = 0;
    for (int i = 0; i < count; ++i) {
        const int v = samples[i];
        const int left = samples[i - 2];
        const int diff = v - left;
        flag |= unsigned(v == 0) | unsigned(diff >= t.tb || -diff >= t.tb) | unsigned(diff > 0 && v > t.tc);
    }
    return flag != 0;
}

FilterThresholds ComputeFilterThresholds(HotPixelJob& job) {
    const int k = int(Trunc((job.level / 2 + 5.0) * job.strength));
    job.threshold = job.baseThreshold - k > 96 ? job.baseThreshold - k : 96;
    FilterThresholds t;
    t.ta = job.threshold < 1900 ? job.threshold : 1900;
    t.tb = (t.ta >> 1) > 96 ? t.ta >> 1 : 96;
    // The gain's limit stays a double until it is bounded by Ta: a tiny gain makes it huge,
    // and a gain that is not a number leaves Ta.
    const double byGain = OrderedMax(96.0, Trunc(65535.0 / (80.0 * job.gain)));
    const int gainLimit = int(OrderedMin(byGain, double(t.ta)));
    t.tc = gainLimit > 96 ? gainLimit : 96;
    t.th = t.ta / 2;
    return t;
}

} // namespace hotpixel

void RunHotPixelFilter(HotPixelJob* job) {
    const hotpixel::FilterThresholds t = hotpixel::ComputeFilterThresholds(*job);
    const CMosaicImage& view = *job->mosaic;
    const int width = view.m_Width;
    const int height = view.m_Height;
    if (width <= 7 || height <= 7)
        return;
    std::uint16_t* const first = view.Samples();
    const std::ptrdiff_t stride = view.m_RowBytes / 2;
    const int phase = view.Phase();
    for (int y = 3; y <= height - 4; ++y) {
        std::uint16_t* const row = first + y * stride;
        const int rowSites = ((y & 1) * 2 + phase) & 3;
        int x = 3;
        while (x <= width - 4) {
            const bool whole = x + hotpixel::kScreenBlock <= width - 3;
            const int blockEnd = whole ? x + hotpixel::kScreenBlock : width - 3;
#ifdef __SSE2__
            const bool needsScan = whole ? hotpixel::BlockNeedsScanSSE2(row + x, t)
                                         : hotpixel::BlockNeedsScan(row + x, blockEnd - x, t);
#else
            const bool needsScan = hotpixel::BlockNeedsScan(row + x, blockEnd - x, t);
#endif
            if (!needsScan) {
                x = blockEnd;
                continue;
            }
            for (; x < blockEnd; ++x) {
                std::uint16_t* const sample = row + x;
                const int v = *sample;
                const int site = (rowSites + (x & 1)) & 3;
                const bool green = site == 1 || site == 2;
                if (v == 0) {
                    hotpixel::CorrectZero(sample, stride, green, *job, t);
                    continue;
                }
                const int left = sample[-2];
                const bool bright = v > left && v > t.tc;
                if (!bright && std::abs(v - left) < t.tb)
                    continue;
                hotpixel::CorrectCandidate(sample, stride, v, bright, green, *job, t);
            }
        }
    }
}
